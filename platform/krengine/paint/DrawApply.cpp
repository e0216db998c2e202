#include "DrawApply.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// 2: AVX-512 where the processor has it, 1: AVX2 at most, 0: the baseline loop.
std::atomic<int>& vectorsAllowed()
{
    static std::atomic<int> level{2};
    return level;
}

inline unsigned div255(unsigned v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

bool scaleCapacity(int capacity, uint8_t lut[256])
{
    capacity = std::clamp(capacity, 0, 100);
    for (int v = 0; v < 256; ++v)
        lut[v] = static_cast<uint8_t>((v * capacity + 50) / 100);
    return capacity > 0;
}

// Bounding box of the non-zero weights inside the region.
PaintRect weightedBox(const ApplyRequest& r)
{
    if (!r.weightTop)
        return r.region;
    PaintRect box;
    for (int y = r.region.top; y < r.region.bottom; ++y) {
        const uint8_t* w = r.weightTop + y * r.weightStride;
        int first = -1, last = -1;
        for (int x = r.region.left; x < r.region.right; ++x)
            if (w[x]) {
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first >= 0)
            box = box.united({first, y, last + 1, y + 1});
    }
    return box;
}

#if defined(__x86_64__) && defined(__GNUC__)
// blendRowLead's whole blocks of 32 bytes; gives how many bytes it did.
__attribute__((target("avx2"))) int blendRowLeadAvx2(const uint8_t* base, const uint16_t* lead, uint16_t iw, int count,
                                                     uint8_t* out)
{
    const __m256i w = _mm256_set1_epi16(static_cast<short>(iw)), m = _mm256_set1_epi16(257);
    int j = 0;
    for (; j + 32 <= count; j += 32) {
        // Bytes 0-15 and 16-31 widened in order, so the pack gives them back in order.
        const __m256i b = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + j)), 0xD8);
        const __m256i lo = _mm256_unpacklo_epi8(b, _mm256_setzero_si256());
        const __m256i hi = _mm256_unpackhi_epi8(b, _mm256_setzero_si256());
        const __m256i vLo = _mm256_add_epi16(_mm256_mullo_epi16(lo, w), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lead + j)));
        const __m256i vHi =
            _mm256_add_epi16(_mm256_mullo_epi16(hi, w), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lead + j + 16)));
        const __m256i r = _mm256_packus_epi16(_mm256_mulhi_epu16(vLo, m), _mm256_mulhi_epu16(vHi, m));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_permute4x64_epi64(r, 0xD8));
    }
    return j;
}

// The same for AVX-512 (BW), 64 bytes at a time. Rows of a large region go
// past the caches (the image is far larger than they are, and a store that
// misses them reads the line first): from the first 64-byte boundary of out,
// each block is streamed.
__attribute__((target("avx512f,avx512bw"))) inline __m512i blendBlockAvx512(const uint8_t* base, const uint16_t* lead,
                                                                             __m512i w)
{
    const __m512i m = _mm512_set1_epi16(257);
    const __m512i lo = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(base)));
    const __m512i hi = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + 32)));
    const __m512i vLo = _mm512_add_epi16(_mm512_mullo_epi16(lo, w), _mm512_loadu_si512(lead));
    const __m512i vHi = _mm512_add_epi16(_mm512_mullo_epi16(hi, w), _mm512_loadu_si512(lead + 32));
    // The pack interleaves the two halves by 8 bytes in each 128-bit lane; the permute puts them back in order.
    const __m512i r = _mm512_packus_epi16(_mm512_mulhi_epu16(vLo, m), _mm512_mulhi_epu16(vHi, m));
    return _mm512_maskz_permutexvar_epi64(0xFF, _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), r);
}

__attribute__((target("avx512f,avx512bw"))) int blendRowLeadAvx512(const uint8_t* base, const uint16_t* lead, uint16_t iw,
                                                                  int count, uint8_t* out, bool stream)
{
    const __m512i w = _mm512_set1_epi16(static_cast<short>(iw));
#define KRE_BLOCK(j) blendBlockAvx512(base + (j), lead + (j), w)
    int j = 0;
    if (stream) {
        const int head = static_cast<int>((64 - reinterpret_cast<std::uintptr_t>(out) % 64) % 64);
        if (head + 64 <= count) {
            // The bytes before the boundary: one unaligned block from the start
            // (its later bytes are written again by the aligned ones, the same values).
            if (head)
                _mm512_storeu_si512(out, KRE_BLOCK(0));
            for (j = head; j + 64 <= count; j += 64)
                _mm512_stream_si512(reinterpret_cast<__m512i*>(out + j), KRE_BLOCK(j));
            return j;
        }
    }
    for (; j + 64 <= count; j += 64)
        _mm512_storeu_si512(out + j, KRE_BLOCK(j));
#undef KRE_BLOCK
    return j;
}
#endif

// One row of Compositor::blendRowConstant with the effect's side taken once
// per row: lead[j] = effect[j] * c + 128, so that
//   out = (v + (v >> 8)) >> 8,  v = base * (255 - c) + lead  (below 65536).
// (v + (v >> 8)) >> 8 equals (v * 257) >> 16 for every 16-bit v (with v =
// 256 a + b: both are a plus the carry of a + b past 255), one high multiply.
// `stream`: out may be written past the caches (see blendRowLeadAvx512; the
// caller fences its rows with streamed().
void blendRowLead(const uint8_t* __restrict base, const uint16_t* __restrict lead, uint16_t iw, int count,
                  uint8_t* __restrict out, bool stream)
{
    int j = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (vectorsAllowed() > 1 && __builtin_cpu_supports("avx512bw"))
        j = blendRowLeadAvx512(base, lead, iw, count, out, stream);
    else if (vectorsAllowed() > 0 && __builtin_cpu_supports("avx2"))
        j = blendRowLeadAvx2(base, lead, iw, count, out);
#else
    (void)stream;
#endif
    for (; j < count; ++j) {
        const uint32_t v = static_cast<uint32_t>(base[j] * iw + lead[j]);
        out[j] = static_cast<uint8_t>((v * 257u) >> 16);
    }
}

// Orders the streamed stores of this thread before what follows.
inline void streamed()
{
#if defined(__x86_64__) && defined(__GNUC__)
    _mm_sfence();
#endif
}

// Common start of both applies: the capacity table and the rectangle that the
// weights reach. False when there is nothing to paint.
bool prepare(const PaintTarget& t, const ApplyRequest& r, uint8_t lut[256], PaintRect& touched)
{
    touched = {};
    if (!t.valid() || r.region.empty() || !scaleCapacity(r.capacity, lut))
        return false;
    touched = weightedBox(r);
    return !touched.empty();
}

} // namespace

void DrawApply::allowAvx2(bool on)
{
    vectorsAllowed() = on ? std::max(1, vectorsAllowed().load()) : 0;
}

void DrawApply::allowAvx512(bool on)
{
    vectorsAllowed() = on ? 2 : std::min(1, vectorsAllowed().load());
}

bool DrawApply::run(const PaintTarget& t, const ApplyRequest& r, const ColourScheme& scheme, PaintRect& touched)
{
    uint8_t lut[256];
    if (!prepare(t, r, lut, touched))
        return false;
    Compositor comp(r.combine);
    const bool simple = !scheme.positional() && !comp.isErase() && !t.hasAlpha() && !r.weightTop;
    // Schemes that give every pixel one colour let the compositor use its tables;
    // the others take their colour pixel by pixel.
    if (!scheme.uniformOverRegion())
        return runReference(t, r, scheme, touched);
    {
        uint8_t colour[3];
        scheme.applyColour(touched.left, touched.top, touched.left, touched.right, colour);
        comp.setSource(colour);
    }

    const int n = touched.width();
    const size_t rowBytes = 3 * static_cast<size_t>(n);
    const uint8_t c = lut[255];
    // Regions far larger than the caches.
    const bool stream = static_cast<long long>(rowBytes) * touched.height() >= (8LL << 20);
    std::atomic<bool> anyChange{false};
    // Rows y0..y1 with buffers of their own: stripes of rows run at once, each
    // saying whether it changed a pixel.
    auto paintRows = [&](int y0, int y1) {
        std::vector<uint8_t> effect(rowBytes), temp(rowBytes);
        std::vector<uint16_t> lead(simple && c != 255 ? rowBytes : 0);
        bool changed = false;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* base = t.basePixel(touched.left, y);
            const uint8_t* operand = t.operandRow(y) + 3 * touched.left;
            uint8_t* out = t.frontRow(y) + 3 * touched.left;
            // Normal mode gives every pixel the source colour: one row serves all.
            if (comp.options().mode != kModeNormal || y == y0) {
                comp.effectRow(operand, n, touched.left, y, effect.data());
                for (size_t j = 0; j < lead.size(); ++j)
                    lead[j] = static_cast<uint16_t>(effect[j] * c + 128);
            }
            if (simple) {
                // Once a change is known the result goes straight into the image.
                uint8_t* dst = changed ? out : temp.data();
                if (c == 255)
                    Compositor::blendRowConstant(base, effect.data(), c, n, dst);
                else
                    blendRowLead(base, lead.data(), static_cast<uint16_t>(255 - c), 3 * n, dst, stream && changed);
                if (!changed) {
                    changed = std::memcmp(dst, out, rowBytes) != 0;
                    std::memcpy(out, dst, rowBytes);
                }
                continue;
            }
            const uint8_t* w = r.weightTop ? r.weightTop + y * r.weightStride + touched.left : nullptr;
            uint8_t* outA = t.hasAlpha() ? t.frontAlphaRow(y) + touched.left : nullptr;
            const uint8_t* baseA = t.hasAlpha() ? t.baseAlphaRow(y) + touched.left : nullptr;
            for (int i = 0; i < n; ++i) {
                const unsigned k = w ? lut[w[i]] : c;
                if (k == 0)
                    continue;
                const uint8_t* b = operand + 3 * i;
                if (comp.isErase() && !comp.erasesReference(b))
                    continue;
                uint8_t* o = out + 3 * i;
                const uint8_t* bs = base + 3 * i;
                if (comp.isErase() && outA) {
                    const uint8_t va = static_cast<uint8_t>(div255(baseA[i] * (255 - k)));
                    changed |= outA[i] != va || std::memcmp(o, bs, 3) != 0;
                    outA[i] = va;
                    std::memmove(o, bs, 3);
                    continue;
                }
                for (int ch = 0; ch < 3; ++ch) {
                    const uint8_t v = static_cast<uint8_t>(div255(bs[ch] * (255 - k) + effect[size_t(3 * i + ch)] * k));
                    changed |= o[ch] != v;
                    o[ch] = v;
                }
                if (outA) {
                    const uint8_t va = std::max<uint8_t>(baseA[i], static_cast<uint8_t>(k));
                    changed |= outA[i] != va;
                    outA[i] = va;
                }
            }
        }
        if (stream)
            streamed();
        if (changed)
            anyChange = true;
    };
    // Every row depends only on its own pixels (and on its coordinates), so a
    // large region is painted in stripes of rows on all cores.
    const int rows = touched.height();
    if (static_cast<long long>(n) * rows >= (1 << 16) && rows >= 2) {
        const int stripes = std::min(rows, 4 * std::max(1, cv::getNumThreads()));
        cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i)
                paintRows(touched.top + int(static_cast<long long>(rows) * i / stripes),
                          touched.top + int(static_cast<long long>(rows) * (i + 1) / stripes));
        });
    } else {
        paintRows(touched.top, touched.bottom);
    }
    return anyChange;
}

bool DrawApply::runReference(const PaintTarget& t, const ApplyRequest& r, const ColourScheme& scheme, PaintRect& touched)
{
    uint8_t lut[256];
    if (!prepare(t, r, lut, touched))
        return false;
    const Compositor comp(r.combine);
    bool changed = false;
    for (int y = touched.top; y < touched.bottom; ++y)
        for (int x = touched.left; x < touched.right; ++x) {
            const uint8_t k = lut[r.weightTop ? r.weightTop[y * r.weightStride + x] : 255];
            if (k == 0)
                continue;
            const uint8_t* b = t.operandRow(y) + 3 * x;
            if (comp.isErase() && !comp.erasesReference(b))
                continue;
            uint8_t* o = t.frontRow(y) + 3 * x;
            uint8_t base[3];
            std::memcpy(base, t.basePixel(x, y), 3);
            uint8_t before[3];
            std::memcpy(before, o, 3);
            uint8_t* oa = t.hasAlpha() ? t.frontAlphaRow(y) + x : nullptr;
            const uint8_t baseA = oa ? t.baseAlphaRow(y)[x] : 0;
            const uint8_t beforeA = oa ? *oa : 0;
            if (comp.isErase() && oa) {
                *oa = Compositor::blendReference(baseA, 0, k);
                std::memcpy(o, base, 3);
            } else {
                uint8_t a[3], e[3];
                scheme.applyColour(x, y, touched.left, touched.right, a);
                comp.effectWithSource(a, b, x, y, e);
                for (int ch = 0; ch < 3; ++ch)
                    o[ch] = Compositor::blendReference(base[ch], e[ch], k);
                if (oa)
                    *oa = std::max(baseA, k);
            }
            changed |= std::memcmp(before, o, 3) != 0 || (oa && beforeA != *oa);
        }
    return changed;
}
