#include "Filter33.h"

#include "StoredImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace kre {

std::atomic<bool>& Filter33::avx2Allowed() {
    static std::atomic<bool> allowed{true};
    return allowed;
}

std::atomic<bool>& Filter33::avx512Allowed() {
    static std::atomic<bool> allowed{true};
    return allowed;
}

void Filter33::allowAvx2(bool on) { avx2Allowed() = on; }
void Filter33::allowAvx512(bool on) { avx512Allowed() = on; }

Filter33::Filter33(const TkreFilter33Params& p) {
    mode_ = p.Mode;
    wrap_ = byteFlag(p.WrapBorder);
    channels_[0] = byteFlag(p.Blue);
    channels_[1] = byteFlag(p.Green);
    channels_[2] = byteFlag(p.Red);
    for (int i = 0; i < 9; ++i) {
        // Binary logic takes the value as a bit pattern; the other modes as a weight.
        kernel_[i] = mode_ == 4 ? p.Kernel[i] : std::clamp(p.Kernel[i], -100, 100);
        logic_[i] = p.LogicOp[i];
        sign_[i] = p.Sign[i] < 0 ? -1 : 1;
    }
    div_ = std::clamp(p.Div, 0, 255);
    if (div_ == 0) div_ = 1;
    bias_ = std::clamp(p.Bias, -255, 255);
    valid_ = byteFlag(p.CodeValid) && mode_ >= 0 && mode_ <= 4 && (channels_[0] || channels_[1] || channels_[2]);
}

void Filter33::paddedRow(const cv::Mat& src, const cv::Rect& area, int j, std::uint8_t* o) const {
    const int w = src.cols, h = src.rows;
    auto mapX = [&](int x) { return wrap_ ? (x % w + w) % w : std::clamp(x, 0, w - 1); };
    auto mapY = [&](int y) { return wrap_ ? (y % h + h) % h : std::clamp(y, 0, h - 1); };
    const std::uint8_t* row = src.ptr<std::uint8_t>(mapY(area.y - 1 + j));
    std::memcpy(o + 3, row + 3 * area.x, static_cast<std::size_t>(area.width) * 3);
    std::memcpy(o, row + 3 * mapX(area.x - 1), 3);
    std::memcpy(o + 3 * (area.width + 1), row + 3 * mapX(area.x + area.width), 3);
}

cv::Mat Filter33::padded(const cv::Mat& src, const cv::Rect& area) const {
    cv::Mat out(area.height + 2, area.width + 2, CV_8UC3);
    for (int j = 0; j < out.rows; ++j) paddedRow(src, area, j, out.ptr<std::uint8_t>(j));
    return out;
}

namespace {

// Truncating division of the sums of the difference and logic modes, |v| <= 25500, by
// 1..255: the float quotient lies within 0.002 of the true one and never
// crosses an integer the true one does not reach, so truncating it is exact,
// and it runs in vector lanes where an integer division does not.
inline int divided(int v, float div) { return static_cast<int>(static_cast<float>(v) / div); }

inline std::uint8_t toByte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The weighted mean of one channel over a row: the sum of k[i] x cell i in
// cell order (cells without positive weight have k 0 and add an exact 0),
// divided by the weight.
KRE_ROW_CLONES
void meanRow(const double* __restrict p0, const double* __restrict p1, const double* __restrict p2,
             const double* __restrict p3, const double* __restrict p4, const double* __restrict p5,
             const double* __restrict p6, const double* __restrict p7, const double* __restrict p8, const double k[9],
             double weight, int width, double* __restrict mean) {
    const double k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6], k7 = k[7], k8 = k[8];
    for (int x = 0; x < width; ++x) {
        double sum = 0.0;
        sum += k0 * p0[x];
        sum += k1 * p1[x];
        sum += k2 * p2[x];
        sum += k3 * p3[x];
        sum += k4 * p4[x];
        sum += k5 * p5[x];
        sum += k6 * p6[x];
        sum += k7 * p7[x];
        sum += k8 * p8[x];
        mean[x] = sum / weight;
    }
}

typedef double Doubles4 __attribute__((vector_size(32)));
typedef long long Masks4 __attribute__((vector_size(32)));

// Four doubles from and to memory of any alignment.
#define KRE_LOAD4(v, p) std::memcpy(&(v), (p), sizeof(Doubles4))
#define KRE_STORE4(p, v) std::memcpy((p), &(v), sizeof(Doubles4))

// One cell of the closest mode over a row: its distance to the mean, summed
// over the enabled channels in channel order as a pixel at a time would sum
// it (a switched-off channel adds an exact 0), and the pick where it is nearer
// than the nearest so far.
KRE_ROW_CLONES
void nearerCell(const double* __restrict p0, const double* __restrict p1, const double* __restrict p2,
                const double* __restrict m0, const double* __restrict m1, const double* __restrict m2, const double e[3],
                int index, int width, double* __restrict best, double* __restrict pick) {
    int x = 0;
    const Doubles4 e0 = {e[0], e[0], e[0], e[0]}, e1 = {e[1], e[1], e[1], e[1]}, e2 = {e[2], e[2], e[2], e[2]};
    const Doubles4 zero = {0.0, 0.0, 0.0, 0.0};
    const double at = index;
    const Doubles4 vIndex = {at, at, at, at};
    for (; x + 4 <= width; x += 4) {
        Doubles4 a0, a1, a2, b0, b1, b2, b, previous;
        KRE_LOAD4(a0, p0 + x);
        KRE_LOAD4(a1, p1 + x);
        KRE_LOAD4(a2, p2 + x);
        KRE_LOAD4(b0, m0 + x);
        KRE_LOAD4(b1, m1 + x);
        KRE_LOAD4(b2, m2 + x);
        KRE_LOAD4(b, best + x);
        KRE_LOAD4(previous, pick + x);
        const Doubles4 t0 = a0 - b0, t1 = a1 - b1, t2 = a2 - b2;
        const Doubles4 d = ((zero + (t0 * t0) * e0) + (t1 * t1) * e1) + (t2 * t2) * e2;
        const Masks4 nearer = d < b;   // all ones where this cell lies nearer
        const Doubles4 newPick = (Doubles4)(((Masks4)vIndex & nearer) | ((Masks4)previous & ~nearer));
        const Doubles4 newBest = (Doubles4)(((Masks4)d & nearer) | ((Masks4)b & ~nearer));
        KRE_STORE4(pick + x, newPick);
        KRE_STORE4(best + x, newBest);
    }
    for (; x < width; ++x) {
        const double t0 = p0[x] - m0[x], t1 = p1[x] - m1[x], t2 = p2[x] - m2[x];
        const double d = ((0.0 + (t0 * t0) * e[0]) + (t1 * t1) * e[1]) + (t2 * t2) * e[2];
        if (d < best[x]) {
            best[x] = d;
            pick[x] = index;
        }
    }
}

#undef KRE_LOAD4
#undef KRE_STORE4

typedef std::int16_t Shorts16 __attribute__((vector_size(32)));
typedef std::int32_t Ints8 __attribute__((vector_size(32)));
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
typedef std::int16_t Shorts8 __attribute__((vector_size(16)));

// The closest mode in whole numbers, for kernels whose positive weights add
// up to at most kExactWeight. With S the weighted sum of a channel over the
// window and W the weight, the mean is S / W and a cell's distance to it,
// times W squared, is D = sum over the enabled channels of (W p - S)^2: whole
// numbers below 2^31. The double distances the mode is defined by lie within
// 1e-9 of D / W^2, while two different D / W^2 lie at least 1 / W^2 apart, so
// they order the cells as D does. Only cells of equal D but different colours
// may compare otherwise in doubles; such pixels are marked, and taken again
// the double way.
constexpr int kExactWeight = 104;   // 3 x (255 x 104)^2 < 2^31

struct ClosestCells {
    const std::uint8_t* plane[3][9];   // cell i's values of channel c over the row
    int index[9];                      // the cells of positive weight, in cell order
    std::int16_t weight[9];
    int count = 0;
    std::int16_t total = 0;            // W
    bool enabled[3] = {true, true, true};
};

// 16 bytes from p as 16-bit lanes (a macro: a function handing back a
// 32-byte vector would change its calling convention between the clones).
#define KRE_WIDENED(p) (__extension__({ Bytes16 v_; std::memcpy(&v_, (p), 16); __builtin_convertvector(v_, Shorts16); }))

// A row of at least 16 pixels, 16 at a time: the picked colours into o0..o2,
// and 1 in `unsure` where the pick has to be taken again in doubles.
template <bool kAll>
inline __attribute__((always_inline)) void closestBlocksOf(const ClosestCells& c, int width, std::uint8_t* __restrict o0, std::uint8_t* __restrict o1,
                   std::uint8_t* __restrict o2, std::uint8_t* __restrict unsure) {
    const Shorts16 total = Shorts16{} + c.total;
    for (int start = 0; start < width; start += 16) {
        // The last block ends at the row's end (it may go over pixels done already).
        const int x = std::min(start, width - 16);
        Shorts16 sum[3] = {};
        for (int j = 0; j < c.count; ++j) {
            const int i = c.index[j];
            const Shorts16 k = Shorts16{} + c.weight[j];
            for (int ch = 0; ch < 3; ++ch)
                if (kAll || c.enabled[ch]) sum[ch] += k * KRE_WIDENED(c.plane[ch][i] + x);
        }
        Ints8 bestLo = Ints8{} + 0x7FFFFFFF, bestHi = bestLo;
        Shorts16 pick[3] = {}, doubt = {};
        for (int j = 0; j < c.count; ++j) {
            const int i = c.index[j];
            Ints8 dLo = {}, dHi = {};
            Shorts16 q[3], differs = {};
            for (int ch = 0; ch < 3; ++ch) {
                q[ch] = KRE_WIDENED(c.plane[ch][i] + x);
                if (!kAll && !c.enabled[ch]) continue;
                const Shorts16 e = total * q[ch] - sum[ch];
                Shorts8 l8, h8;
                std::memcpy(&l8, &e, 16);
                std::memcpy(&h8, reinterpret_cast<const char*>(&e) + 16, 16);
                const Ints8 lo = __builtin_convertvector(l8, Ints8), hi = __builtin_convertvector(h8, Ints8);
                dLo += lo * lo;
                dHi += hi * hi;
                differs |= q[ch] != pick[ch];
            }
            const Ints8 nearerLo = dLo < bestLo, nearerHi = dHi < bestHi;
            const Ints8 equalLo = dLo == bestLo, equalHi = dHi == bestHi;
            const Shorts16 nearer = __builtin_convertvector(
                __builtin_shufflevector(nearerLo, nearerHi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                Shorts16);
            const Shorts16 equal = __builtin_convertvector(
                __builtin_shufflevector(equalLo, equalHi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), Shorts16);
            doubt = (doubt | (equal & differs)) & ~nearer;
            bestLo = nearerLo ? dLo : bestLo;
            bestHi = nearerHi ? dHi : bestHi;
            for (int ch = 0; ch < 3; ++ch) pick[ch] = nearer ? q[ch] : pick[ch];
        }
        std::uint8_t* out[3] = {o0, o1, o2};
        for (int ch = 0; ch < 3; ++ch) {
            const Bytes16 b = __builtin_convertvector(pick[ch], Bytes16);
            std::memcpy(out[ch] + x, &b, 16);
        }
        const Bytes16 u = __builtin_convertvector(doubt & 1, Bytes16);
        std::memcpy(unsure + x, &u, 16);
    }
}

KRE_ROW_CLONES
void closestBlocks(const ClosestCells& c, int width, std::uint8_t* __restrict o0, std::uint8_t* __restrict o1,
                   std::uint8_t* __restrict o2, std::uint8_t* __restrict unsure) {
    if (c.enabled[0] && c.enabled[1] && c.enabled[2]) closestBlocksOf<true>(c, width, o0, o1, o2, unsure);
    else closestBlocksOf<false>(c, width, o0, o1, o2, unsure);
}

#undef KRE_WIDENED

#if defined(__x86_64__) && defined(__GNUC__)
// The closest mode for AVX2 over whole pixels in 32-bit lanes. A padded row
// is taken apart once (each row serves three output rows and three columns):
// its colours as keys b | g << 8 | r << 16, the enabled channels as 16-bit
// pairs (b, r) and (g, 0), and q = W (b^2 + g^2 + r^2) over them. With S the
// window's weighted sums, W^2 times a cell's distance to the mean is
// D = W (W |p|^2 - 2 p.S) + |S|^2, where |S|^2 is the same for every cell of
// the window: the cells order (and tie) by t = 2 p.S - q as they do by -D, in
// whole numbers below 2^27. Ties of different colours are marked as in
// closestBlocks.
struct ClosestRow {
    std::uint32_t* key;   // the colour, all three channels
    std::uint32_t* br;    // (b, r) of the enabled channels, 16 bits each
    std::uint32_t* g0;    // (g, 0) of the enabled channel
    std::int32_t* q;      // W (b^2 + g^2 + r^2) over the enabled channels
};

struct ClosestKeys {
    const std::uint32_t* key[9];   // per cell of positive weight, in cell order, at column 0
    const std::uint32_t* br[9];
    const std::uint32_t* g0[9];
    const std::int32_t* q[9];
    std::int16_t weight[9];
    int count = 0;
    std::uint32_t enabled = 0xFFFFFF;   // the key bits of the enabled channels
};

// Padded row `bgr` of pw pixels (readable 8 bytes beyond its end) into r.
__attribute__((target("avx2")))
void closestSplitAvx2(const std::uint8_t* bgr, int pw, std::uint32_t enabled, int weight, const ClosestRow& r) {
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    // Dwords 0-3 and 3-6: each half then holds four whole pixels from its first byte.
    const __m256i toKeys = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7,
                                            8, -1, 9, 10, 11, -1);
    const __m256i en = _mm256_set1_epi32(static_cast<int>(enabled));
    const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF), lowByte = _mm256_set1_epi32(0xFF);
    const __m256i w = _mm256_set1_epi32(weight);
    for (int start = 0; start < pw; start += 8) {
        const int x = std::min(start, std::max(0, pw - 8));
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgr + 3 * x));
        const __m256i key = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(raw, spread), toKeys);
        const __m256i on = _mm256_and_si256(key, en);
        const __m256i br = _mm256_and_si256(on, lowBytes);
        const __m256i g0 = _mm256_and_si256(_mm256_srli_epi32(on, 8), lowByte);
        const __m256i q = _mm256_mullo_epi32(w, _mm256_add_epi32(_mm256_madd_epi16(br, br), _mm256_madd_epi16(g0, g0)));
        const int n = std::min(8, pw - x);
        if (n == 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.key + x), key);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.br + x), br);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.g0 + x), g0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.q + x), q);
        } else {
            alignas(32) std::uint32_t v[4][8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(v[0]), key);
            _mm256_store_si256(reinterpret_cast<__m256i*>(v[1]), br);
            _mm256_store_si256(reinterpret_cast<__m256i*>(v[2]), g0);
            _mm256_store_si256(reinterpret_cast<__m256i*>(v[3]), q);
            std::memcpy(r.key + x, v[0], 4 * static_cast<std::size_t>(n));
            std::memcpy(r.br + x, v[1], 4 * static_cast<std::size_t>(n));
            std::memcpy(r.g0 + x, v[2], 4 * static_cast<std::size_t>(n));
            std::memcpy(r.q + x, v[3], 4 * static_cast<std::size_t>(n));
        }
    }
}

// A row of at least 8 pixels, 8 at a time: the picked keys into `pick` and 1
// in `unsure` where the pick has to be taken again in doubles.
template <bool kAll>
__attribute__((target("avx2"))) inline void closestKeysOf(const ClosestKeys& c, int width, std::uint32_t* __restrict pick,
                                                          std::uint8_t* __restrict unsure) {
    const __m256i en = _mm256_set1_epi32(static_cast<int>(c.enabled)), zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi8(1);
    __m256i weight[9];
    for (int j = 0; j < c.count; ++j) weight[j] = _mm256_set1_epi16(c.weight[j]);
#define KRE_AT(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>((p) + x))
    for (int start = 0; start < width; start += 8) {
        // The last block ends at the row's end (it may go over pixels done already).
        const int x = std::min(start, width - 8);
        __m256i sBr = zero, sG = zero;
        for (int j = 0; j < c.count; ++j) {
            __m256i br = KRE_AT(c.br[j]), g = KRE_AT(c.g0[j]);
            if (c.weight[j] != 1) {
                br = _mm256_mullo_epi16(br, weight[j]);
                g = _mm256_mullo_epi16(g, weight[j]);
            }
            sBr = _mm256_add_epi16(sBr, br);
            sG = _mm256_add_epi16(sG, g);
        }
        __m256i best = _mm256_set1_epi32(INT_MIN), p = zero, doubt = zero;
        for (int j = 0; j < c.count; ++j) {
            const __m256i dot = _mm256_add_epi32(_mm256_madd_epi16(sBr, KRE_AT(c.br[j])), _mm256_madd_epi16(sG, KRE_AT(c.g0[j])));
            const __m256i t = _mm256_sub_epi32(_mm256_slli_epi32(dot, 1), KRE_AT(c.q[j]));
            const __m256i nearer = _mm256_cmpgt_epi32(t, best), equal = _mm256_cmpeq_epi32(t, best);
            best = _mm256_max_epi32(best, t);
            const __m256i key = KRE_AT(c.key[j]);
            const __m256i same = kAll ? _mm256_cmpeq_epi32(key, p)
                                      : _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_xor_si256(key, p), en), zero);
            doubt = _mm256_andnot_si256(nearer, _mm256_or_si256(doubt, _mm256_andnot_si256(same, equal)));
            p = _mm256_blendv_epi8(p, key, nearer);
        }
#undef KRE_AT
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pick + x), p);
        const __m256i d16 = _mm256_packs_epi32(doubt, doubt);   // lanes 0-3, 0-3 | 4-7, 4-7
        const __m256i d8 = _mm256_and_si256(_mm256_packs_epi16(d16, d16), one);
        const std::uint64_t lo = static_cast<std::uint32_t>(_mm256_extract_epi32(d8, 0));
        const std::uint64_t hi = static_cast<std::uint32_t>(_mm256_extract_epi32(d8, 4));
        const std::uint64_t marks = lo | hi << 32;
        std::memcpy(unsure + x, &marks, 8);
    }
}

__attribute__((target("avx2")))
void closestKeysAvx2(const ClosestKeys& c, int width, std::uint32_t* __restrict pick, std::uint8_t* __restrict unsure) {
    if (c.enabled == 0xFFFFFF) closestKeysOf<true>(c, width, pick, unsure);
    else closestKeysOf<false>(c, width, pick, unsure);
}

// closestKeysOf for AVX-512 (with its whole-number dot products), 16 pixels
// at a time, for rows of at least 16 pixels: the same whole numbers in the
// same order, the comparisons into mask registers.
template <bool kAll>
__attribute__((target("avx512f,avx512bw,avx512vnni"))) inline void closestKeys512Of(const ClosestKeys& c, int width,
                                                                                   std::uint32_t* __restrict pick,
                                                                                   std::uint8_t* __restrict unsure) {
    const __m512i en = _mm512_set1_epi32(static_cast<int>(c.enabled)), zero = _mm512_setzero_si512();
    const __m512i one = _mm512_set1_epi32(1);
    __m512i weight[9];
    for (int j = 0; j < c.count; ++j) weight[j] = _mm512_set1_epi16(c.weight[j]);
#define KRE_AT(p) _mm512_loadu_si512(static_cast<const void*>((p) + x))
    for (int start = 0; start < width; start += 16) {
        // The last block ends at the row's end (it may go over pixels done already).
        const int x = std::min(start, width - 16);
        __m512i sBr = zero, sG = zero;
        for (int j = 0; j < c.count; ++j) {
            __m512i br = KRE_AT(c.br[j]), g = KRE_AT(c.g0[j]);
            if (c.weight[j] != 1) {
                br = _mm512_mullo_epi16(br, weight[j]);
                g = _mm512_mullo_epi16(g, weight[j]);
            }
            sBr = _mm512_add_epi16(sBr, br);
            sG = _mm512_add_epi16(sG, g);
        }
        __m512i best = _mm512_set1_epi32(INT_MIN), p = zero;
        __mmask16 doubt = 0;
        for (int j = 0; j < c.count; ++j) {
            const __m512i dot = _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(zero, sBr, KRE_AT(c.br[j])), sG, KRE_AT(c.g0[j]));
            const __m512i t = _mm512_sub_epi32(_mm512_add_epi32(dot, dot), KRE_AT(c.q[j]));
            const __mmask16 nearer = _mm512_cmpgt_epi32_mask(t, best), equal = _mm512_cmpeq_epi32_mask(t, best);
            best = _mm512_mask_mov_epi32(best, nearer, t);
            const __m512i key = KRE_AT(c.key[j]);
            const __mmask16 differs = kAll ? _mm512_mask_cmpneq_epi32_mask(equal, key, p)
                                           : _mm512_mask_test_epi32_mask(equal, _mm512_xor_si512(key, p), en);
            doubt = static_cast<__mmask16>((doubt | differs) & ~nearer);
            p = _mm512_mask_mov_epi32(p, nearer, key);
        }
#undef KRE_AT
        _mm512_storeu_si512(static_cast<void*>(pick + x), p);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(unsure + x), _mm512_maskz_cvtepi32_epi8(0xFFFF, _mm512_maskz_mov_epi32(doubt, one)));
    }
}

__attribute__((target("avx512f,avx512bw,avx512vnni")))
void closestKeysAvx512(const ClosestKeys& c, int width, std::uint32_t* __restrict pick, std::uint8_t* __restrict unsure) {
    if (c.enabled == 0xFFFFFF) closestKeys512Of<true>(c, width, pick, unsure);
    else closestKeys512Of<false>(c, width, pick, unsure);
}

// Keys b | g << 8 | r << 16 of a row of at least 8 pixels into bytes.
__attribute__((target("avx2")))
void keysToBgrAvx2(const std::uint32_t* keys, int width, std::uint8_t* o) {
    const __m256i toBytes = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9, 10,
                                             12, 13, 14, -1, -1, -1, -1);
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    for (int start = 0; start < width; start += 8) {
        const int x = std::min(start, width - 8);
        const __m256i v = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + x)), toBytes), gather);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3 * x), _mm256_castsi256_si128(v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 3 * x + 16), _mm256_extracti128_si256(v, 1));
    }
}
#define KRE_CLOSEST_AVX2 1
#endif

typedef std::uint8_t Bytes32 __attribute__((vector_size(32)));

// The min/max mode over n bytes: cells[i] are neighbour i's bytes, pos and
// neg the cells of positive and negative weight (at least one of them). Dark
// centres (below 128) take min(smallest positive, largest negative), bright
// ones max(largest positive, smallest negative); a side without cells takes
// the value that leaves the other side's choice as it is. Everything stays in
// registers, 32 bytes at a time.
KRE_ROW_CLONES
void minMaxBytes(const std::uint8_t* const cells[9], const int* pos, int nPos, const int* neg, int nNeg, int n,
                 std::uint8_t* __restrict o) {
    const std::uint8_t* __restrict centre = cells[4];
    int b = 0;
    const Bytes32 ones = Bytes32{} + 255, mid = Bytes32{} + 128;
    for (; b + 32 <= n; b += 32) {
        Bytes32 posLo = ones, posHi = Bytes32{}, negLo = ones, negHi = Bytes32{}, v, c;
        for (int i = 0; i < nPos; ++i) {
            std::memcpy(&v, cells[pos[i]] + b, 32);
            posLo = v < posLo ? v : posLo;
            posHi = v > posHi ? v : posHi;
        }
        for (int i = 0; i < nNeg; ++i) {
            std::memcpy(&v, cells[neg[i]] + b, 32);
            negLo = v < negLo ? v : negLo;
            negHi = v > negHi ? v : negHi;
        }
        if (nNeg == 0) {
            negHi = ones;
            negLo = Bytes32{};
        }
        std::memcpy(&c, centre + b, 32);
        const Bytes32 ifDark = posLo < negHi ? posLo : negHi;
        const Bytes32 ifBright = posHi > negLo ? posHi : negLo;
        const Bytes32 r = c < mid ? ifDark : ifBright;
        std::memcpy(o + b, &r, 32);
    }
    for (; b < n; ++b) {
        std::uint8_t posLo = 255, posHi = 0, negLo = 255, negHi = 0;
        for (int i = 0; i < nPos; ++i) {
            const std::uint8_t v = cells[pos[i]][b];
            posLo = std::min(posLo, v);
            posHi = std::max(posHi, v);
        }
        for (int i = 0; i < nNeg; ++i) {
            const std::uint8_t v = cells[neg[i]][b];
            negLo = std::min(negLo, v);
            negHi = std::max(negHi, v);
        }
        if (nNeg == 0) {
            negHi = 255;
            negLo = 0;
        }
        o[b] = centre[b] < 128 ? std::min(posLo, negHi) : std::max(posHi, negLo);
    }
}

typedef float Floats16 __attribute__((vector_size(64)));
typedef std::int32_t Ints16 __attribute__((vector_size(64)));

// The largest-difference mode over n bytes: cells[at[i]] with weight k[i] for
// the nCells cells of non-zero weight (the centre not among them), in cell
// order. Each byte takes the weighted difference of largest magnitude (the
// first of equal magnitudes; 16-bit products wrap as the scalar loop's do),
// divided and offset. Everything stays in registers, 16 bytes at a time.
void largestDifferenceBytes(const std::uint8_t* const cells[9], const int* at, const std::int16_t* k, int nCells, int n,
                            float div, int bias, std::uint8_t* __restrict o) {
    const std::uint8_t* __restrict centre = cells[4];
    int b = 0;
    for (; b + 16 <= n; b += 16) {
        Bytes16 raw;
        std::memcpy(&raw, centre + b, 16);
        const Shorts16 c = __builtin_convertvector(raw, Shorts16);
        Shorts16 best{}, mag{};
        for (int i = 0; i < nCells; ++i) {
            std::memcpy(&raw, cells[at[i]] + b, 16);
            const Shorts16 d = (__builtin_convertvector(raw, Shorts16) - c) * k[i];
            const Shorts16 minus = -d;
            const Shorts16 a = d > minus ? d : minus;
            const auto larger = a > mag;
            best = larger ? d : best;
            mag = larger ? a : mag;
        }
        const Floats16 q = __builtin_convertvector(best, Floats16) / div;
        Ints16 v = __builtin_convertvector(q, Ints16) + __builtin_convertvector(c, Ints16) + bias;
        v = v < 0 ? 0 : v;
        v = v > 255 ? 255 : v;
        const Bytes16 r = __builtin_convertvector(v, Bytes16);
        std::memcpy(o + b, &r, 16);
    }
    for (; b < n; ++b) {
        std::int16_t best = 0, mag = 0;
        for (int i = 0; i < nCells; ++i) {
            const std::int16_t d = static_cast<std::int16_t>(k[i] * static_cast<std::int16_t>(cells[at[i]][b] - centre[b]));
            const std::int16_t a = std::max(d, static_cast<std::int16_t>(-d));
            if (a > mag) best = d;
            mag = std::max(a, mag);
        }
        o[b] = toByte(centre[b] + divided(best, div) + bias);
    }
}

#ifdef KRE_CLOSEST_AVX2
// largestDifferenceBytes for AVX2, 16 bytes at a time, the same whole numbers
// and the same float quotients; the sums are brought to bytes by saturating
// packs (int32 to int16 to 0..255), which clamp as toByte does.
// Eight of the differences d16 divided, plus their centres (the low 8 bytes of
// c8) and the bias, in 32-bit lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i differencePlusCentre(__m128i d16, __m128i c8, __m256 divisor,
                                                                                   __m256i offset) {
    const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(d16)), divisor));
    return _mm256_add_epi32(_mm256_add_epi32(q, _mm256_cvtepu8_epi32(c8)), offset);
}

__attribute__((target("avx2")))
void largestDifferenceAvx2(const std::uint8_t* const cells[9], const int* at, const std::int16_t* k, int nCells, int n,
                           float div, int bias, std::uint8_t* __restrict o) {
    const std::uint8_t* __restrict centre = cells[4];
    const __m256 divisor = _mm256_set1_ps(div);
    const __m256i offset = _mm256_set1_epi32(bias);
    __m256i weights[9];
    for (int i = 0; i < nCells; ++i) weights[i] = _mm256_set1_epi16(k[i]);
    int b = 0;
    for (; b + 16 <= n; b += 16) {
        const __m128i c8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + b));
        const __m256i c = _mm256_cvtepu8_epi16(c8);
        __m256i best = _mm256_setzero_si256(), mag = _mm256_setzero_si256();
        for (int i = 0; i < nCells; ++i) {
            const __m256i p = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells[at[i]] + b)));
            const __m256i d = _mm256_mullo_epi16(_mm256_sub_epi16(p, c), weights[i]);
            const __m256i a = _mm256_abs_epi16(d);   // -32768 stays -32768, as max(d, -d) in 16 bits
            const __m256i larger = _mm256_cmpgt_epi16(a, mag);
            best = _mm256_blendv_epi8(best, d, larger);
            mag = _mm256_max_epi16(a, mag);
        }
        const __m256i lo = differencePlusCentre(_mm256_castsi256_si128(best), c8, divisor, offset);
        const __m256i hi = differencePlusCentre(_mm256_extracti128_si256(best, 1), _mm_srli_si128(c8, 8), divisor, offset);
        // packs work within 128-bit lanes: order the words, then the bytes.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + b), _mm256_castsi256_si128(bytes));
    }
    if (b < n) {
        const std::uint8_t* rest[9];
        for (int i = 0; i < 9; ++i) rest[i] = cells[i] + b;
        largestDifferenceBytes(rest, at, k, nCells, n - b, div, bias, o + b);
    }
}
#endif

} // namespace

// Row buffers of one worker. Kept per thread between calls (they only grow):
// a wide row's doubles take fresh pages otherwise, on every call. Every mode
// writes what it reads of them first.
struct Filter33::RowScratch {
    void prepare(int width, int mode) {
        const std::size_t n = static_cast<std::size_t>(width) * 3;
        auto atLeast = [](auto& v, std::size_t size) {
            if (v.size() < size) v.resize(size);
        };
        switch (mode) {
        case 1:
            atLeast(mean, n);
            atLeast(best, n / 3);
            atLeast(pick, n / 3);
            break;
        case 4: atLeast(values, n); break;
        default: break;
        }
    }
    std::vector<std::int16_t> values;
    std::vector<double> mean, best, pick;
};

// The largest weighted difference to a neighbour (the first of equal
// magnitudes), over the row's n bytes at once.
void Filter33::largestDifferenceRow(const std::uint8_t* const cells[9], int n, std::uint8_t* o) const {
    int at[9];
    std::int16_t k[9];
    int nCells = 0;
    for (int i = 0; i < 9; ++i) {
        if (i == 4 || kernel_[i] == 0) continue;
        at[nCells] = i;
        k[nCells++] = static_cast<std::int16_t>(kernel_[i]);
    }
#ifdef KRE_CLOSEST_AVX2
    if (avx2Allowed().load(std::memory_order_relaxed) && __builtin_cpu_supports("avx2")) {
        largestDifferenceAvx2(cells, at, k, nCells, n, static_cast<float>(div_), bias_, o);
        return;
    }
#endif
    largestDifferenceBytes(cells, at, k, nCells, n, static_cast<float>(div_), bias_, o);
}

// Dark centres take the smallest value of the cells of positive weight, bright
// ones the largest; cells of negative weight take the opposite choice.
void Filter33::minMaxRow(const std::uint8_t* const cells[9], int n, std::uint8_t* o) const {
    int pos[9], neg[9], nPos = 0, nNeg = 0;
    for (int i = 0; i < 9; ++i) {
        if (kernel_[i] > 0) pos[nPos++] = i;
        else if (kernel_[i] < 0) neg[nNeg++] = i;
    }
    if (nPos + nNeg == 0) {
        std::memcpy(o, cells[4], static_cast<std::size_t>(n));
        return;
    }
    minMaxBytes(cells, pos, nPos, neg, nNeg, n, o);
}

// The centre plus each cell's logic result, signed; the bytes of a cell's
// operation depend only on the low byte of its operand.
void Filter33::logicRow(const std::uint8_t* const cells[9], int n, std::uint8_t* o, RowScratch& s) const {
    std::int16_t* __restrict acc = s.values.data();
    const std::uint8_t* __restrict centre = cells[4];
    for (int b = 0; b < n; ++b) acc[b] = centre[b];
    for (int i = 0; i < 9; ++i) {
        const int op = logic_[i];
        if (op < 0 || op > 5) continue;   // an operation the code did not name
        const std::uint8_t k = static_cast<std::uint8_t>(static_cast<unsigned>(kernel_[i]) & 0xFFu);
        const std::uint8_t flip = op >= 3 ? 0xFF : 0;
        const std::uint8_t* __restrict p = cells[i];
        // r or its negation, as 16-bit: (r ^ s) - s with s = 0 or -1.
        const std::int16_t sign = sign_[i] < 0 ? -1 : 0;
        auto add = [&](auto op8) {
            for (int b = 0; b < n; ++b) {
                const std::int16_t r = static_cast<std::uint8_t>(op8(p[b]) ^ flip);
                acc[b] = static_cast<std::int16_t>(acc[b] + ((r ^ sign) - sign));
            }
        };
        switch (op % 3) {
        case 0: add([k](std::uint8_t a) { return static_cast<std::uint8_t>(a & k); }); break;
        case 1: add([k](std::uint8_t a) { return static_cast<std::uint8_t>(a | k); }); break;
        default: add([k](std::uint8_t a) { return static_cast<std::uint8_t>(a ^ k); }); break;
        }
    }
    const float div = static_cast<float>(div_);
    for (int b = 0; b < n; ++b) o[b] = toByte(divided(acc[b], div) + bias_);
}

// The weighted mean of the cells with positive weight, then the cell whose
// colour (the enabled channels) lies nearest it, the first of equal
// distances. The distances are the same double sums, in the same order, as
// one pixel at a time would take.
void Filter33::closestRow(const double* const planeCells[3][9], const std::uint8_t* const cells[9], int width,
                          std::uint8_t* o, RowScratch& s) const {
    int weight = 0;
    for (int i = 0; i < 9; ++i)
        if (kernel_[i] > 0) weight += kernel_[i];
    if (weight <= 0) {
        std::memcpy(o, cells[4], static_cast<std::size_t>(width) * 3);
        return;
    }
    const double w = weight;
    double* best = s.best.data();
    double* pick = s.pick.data();   // the index of the nearest cell so far
    std::fill(best, best + width, 1e18);
    std::fill(pick, pick + width, 4.0);
    double k[9];
    for (int i = 0; i < 9; ++i) k[i] = kernel_[i] > 0 ? kernel_[i] : 0;
    double* m[3];
    for (int c = 0; c < 3; ++c) {
        m[c] = s.mean.data() + static_cast<std::size_t>(c) * width;
        const double* const* p = planeCells[c];
        meanRow(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], k, w, width, m[c]);
    }
    const double enabled[3] = {channels_[0] ? 1.0 : 0.0, channels_[1] ? 1.0 : 0.0, channels_[2] ? 1.0 : 0.0};
    for (int i = 0; i < 9; ++i)
        if (kernel_[i] > 0)
            nearerCell(planeCells[0][i], planeCells[1][i], planeCells[2][i], m[0], m[1], m[2], enabled, i, width, best, pick);
    for (int x = 0; x < width; ++x) std::memcpy(o + 3 * x, cells[static_cast<int>(pick[x])] + 3 * x, 3);
}

void Filter33::compute(const cv::Mat& src, const cv::Rect& roi, cv::Mat& out) const {
    const cv::Rect area = roi & cv::Rect(0, 0, src.cols, src.rows);
    if (!valid_ || area.empty()) {
        src(area).copyTo(out);
        return;
    }
    // The kernel in stored order: image row above = stored row below.
    int k[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) k[(2 - r) * 3 + c] = kernel_[r * 3 + c];
    if (mode_ == 0 && !wrap_) {
        cv::Mat kernel(3, 3, CV_32F);
        for (int i = 0; i < 9; ++i) kernel.at<float>(i / 3, i % 3) = static_cast<float>(k[i]) / static_cast<float>(div_);
        out.create(area.height, area.width, CV_8UC3);
        cv::filter2D(src(area), out, CV_8U, kernel, cv::Point(-1, -1), bias_, cv::BORDER_REPLICATE);
        return;
    }
    if (mode_ == 0) {
        const cv::Mat pad = padded(src, area);
        cv::Mat kernel(3, 3, CV_32F);
        for (int i = 0; i < 9; ++i) kernel.at<float>(i / 3, i % 3) = static_cast<float>(k[i]) / static_cast<float>(div_);
        cv::Mat full;
        cv::filter2D(pad, full, CV_8U, kernel, cv::Point(-1, -1), bias_, cv::BORDER_ISOLATED | cv::BORDER_REPLICATE);
        full(cv::Rect(1, 1, area.width, area.height)).copyTo(out);
        return;
    }
    out.create(area.height, area.width, CV_8UC3);
    const int n = area.width * 3;
    const int lineBytes = (area.width + 2) * 3;
    // Neighbour i of stored row j: image orientation i = r * 3 + c, r = 0 the
    // row above (stored row j + 1, padded row j + 2). Each mode runs over whole
    // rows, one neighbour at a time. A stripe of rows keeps the three padded
    // rows it reads in a ring (and their channel planes for the closest mode):
    // no padded copy of the image is made.
    const int stripes = std::min(area.height, 4 * std::max(1, cv::getNumThreads()));
    if (mode_ == 1) {
        // (The weights of this mode lie within -100..100; binary logic keeps whole bit patterns.)
        int positiveWeight = 0;
        for (int i = 0; i < 9; ++i) positiveWeight += std::max(0, kernel_[i]);
        if (positiveWeight > 0 && positiveWeight <= kExactWeight) {
            closestExact(src, area, out, positiveWeight, stripes);
            return;
        }
    }
    if (mode_ == 3) {
        // The min/max mode reads its neighbours straight from the image: the
        // columns whose neighbours lie inside it in one pass over the row,
        // the edge columns through their border cells.
        const int w = src.cols, h = src.rows;
        auto mapX = [&](int x) { return wrap_ ? (x % w + w) % w : std::clamp(x, 0, w - 1); };
        auto mapY = [&](int y) { return wrap_ ? (y % h + h) % h : std::clamp(y, 0, h - 1); };
        const int x0 = area.x == 0 ? 1 : 0;
        const int x1 = std::max(x0, area.x + area.width == w ? area.width - 1 : area.width);
        cv::parallel_for_(cv::Range(0, area.height), [&](const cv::Range& rows) {
            for (int j = rows.start; j < rows.end; ++j) {
                const std::uint8_t* line[3] = {src.ptr<std::uint8_t>(mapY(area.y + j + 1)), src.ptr<std::uint8_t>(area.y + j),
                                               src.ptr<std::uint8_t>(mapY(area.y + j - 1))};
                std::uint8_t* o = out.ptr<std::uint8_t>(j);
                const std::uint8_t* cells[9];
                if (x1 > x0) {
                    for (int i = 0; i < 9; ++i) cells[i] = line[i / 3] + 3 * (area.x + x0 - 1 + i % 3);
                    minMaxRow(cells, 3 * (x1 - x0), o + 3 * x0);
                }
                auto edge = [&](int x) {
                    std::uint8_t around[9][3];
                    for (int i = 0; i < 9; ++i) {
                        std::memcpy(around[i], line[i / 3] + 3 * mapX(area.x + x - 1 + i % 3), 3);
                        cells[i] = around[i];
                    }
                    minMaxRow(cells, 3, o + 3 * x);
                };
                for (int x = 0; x < x0; ++x) edge(x);
                for (int x = x1; x < area.width; ++x) edge(x);
            }
        }, stripes);
        return;
    }
    cv::parallel_for_(cv::Range(0, area.height), [&](const cv::Range& rows) {
        thread_local RowScratch scratch;
        thread_local std::vector<std::uint8_t> ring;
        thread_local std::vector<double> planeRing;
        scratch.prepare(area.width, mode_);
        if (ring.size() < static_cast<std::size_t>(lineBytes) * 3) ring.resize(static_cast<std::size_t>(lineBytes) * 3);
        if (mode_ == 1 && planeRing.size() < static_cast<std::size_t>(lineBytes) * 3)
            planeRing.resize(static_cast<std::size_t>(lineBytes) * 3);
        auto slot = [&](int padRow) { return ring.data() + static_cast<std::size_t>(padRow % 3) * lineBytes; };
        auto planeSlot = [&](int padRow, int c) {
            return planeRing.data() + static_cast<std::size_t>(padRow % 3) * lineBytes + static_cast<std::size_t>(c) * (area.width + 2);
        };
        auto load = [&](int padRow) {
            std::uint8_t* o = slot(padRow);
            paddedRow(src, area, padRow, o);
            if (mode_ != 1) return;
            double* planes[3] = {planeSlot(padRow, 0), planeSlot(padRow, 1), planeSlot(padRow, 2)};
            for (int x = 0; x < area.width + 2; ++x)
                for (int c = 0; c < 3; ++c) planes[c][x] = o[3 * x + c];
        };
        for (int j = rows.start; j < rows.end; ++j) {
            if (j == rows.start) {
                load(j);
                load(j + 1);
            }
            load(j + 2);
            const std::uint8_t* line[3] = {slot(j + 2), slot(j + 1), slot(j)};
            std::uint8_t* o = out.ptr<std::uint8_t>(j);
            const std::uint8_t* cells[9];
            for (int i = 0; i < 9; ++i) cells[i] = line[i / 3] + 3 * (i % 3);
            switch (mode_) {
            case 1: {
                const double* planeCells[3][9];
                for (int c = 0; c < 3; ++c)
                    for (int i = 0; i < 9; ++i) planeCells[c][i] = planeSlot(j + 2 - i / 3, c) + i % 3;
                closestRow(planeCells, cells, area.width, o, scratch);
                break;
            }
            case 2: largestDifferenceRow(cells, n, o); break;
            case 3: minMaxRow(cells, n, o); break;
            case 4: logicRow(cells, n, o, scratch); break;
            default: std::memcpy(o, cells[4], static_cast<std::size_t>(n)); break;
            }
        }
    }, stripes);
}

// The closest mode in whole numbers (see closestBlocks and closestKeysOf),
// over a ring of three padded rows per stripe of rows, taken apart into
// channel planes or (AVX2) into keys.
void Filter33::closestExact(const cv::Mat& src, const cv::Rect& area, cv::Mat& out, int weight, int stripes) const {
    const int width = area.width, pw = width + 2;
    const int lineBytes = pw * 3;
#ifdef KRE_CLOSEST_AVX2
    const bool keys = avx2Allowed().load(std::memory_order_relaxed) && __builtin_cpu_supports("avx2") && width >= 8;
    const bool wide = keys && width >= 16 && avx512Allowed().load(std::memory_order_relaxed) &&
                      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vnni");
#else
    const bool keys = false;
#endif
    std::uint32_t enabled = 0;
    for (int c = 0; c < 3; ++c)
        if (channels_[c]) enabled |= 0xFFu << (8 * c);
    cv::parallel_for_(cv::Range(0, area.height), [&](const cv::Range& rows) {
        // The rows' bytes (with room for vector reads past the end), and their
        // planes or keys. Kept per thread between calls: the keys of a wide
        // row take fresh pages otherwise, and a page fault costs more than a row.
        thread_local std::vector<std::uint8_t> ring, planeRing, picked;
        thread_local std::vector<std::uint32_t> keyRing, pickedKeys;
        auto atLeast = [](auto& v, std::size_t n) {
            if (v.size() < n) v.resize(n);
        };
        atLeast(ring, static_cast<std::size_t>(lineBytes) * 3 + 32);
        atLeast(picked, static_cast<std::size_t>(width) * 4);
        if (keys) {
            atLeast(keyRing, static_cast<std::size_t>(pw) * 12);
            atLeast(pickedKeys, static_cast<std::size_t>(width));
        } else {
            atLeast(planeRing, static_cast<std::size_t>(lineBytes) * 3);
        }
        auto slot = [&](int padRow) { return ring.data() + static_cast<std::size_t>(padRow % 3) * lineBytes; };
        auto planeSlot = [&](int padRow, int c) {
            return planeRing.data() + static_cast<std::size_t>(padRow % 3) * lineBytes + static_cast<std::size_t>(c) * pw;
        };
        auto keySlot = [&](int padRow, int part) {
            return keyRing.data() + static_cast<std::size_t>(padRow % 3) * 4 * pw + static_cast<std::size_t>(part) * pw;
        };
        auto load = [&](int padRow) {
            std::uint8_t* o = slot(padRow);
            paddedRow(src, area, padRow, o);
#ifdef KRE_CLOSEST_AVX2
            if (keys) {
                const ClosestRow r{keySlot(padRow, 0), keySlot(padRow, 1), keySlot(padRow, 2),
                                   reinterpret_cast<std::int32_t*>(keySlot(padRow, 3))};
                closestSplitAvx2(o, pw, enabled, weight, r);
                return;
            }
#endif
            cv::Mat planes[3];
            for (int c = 0; c < 3; ++c) planes[c] = cv::Mat(1, pw, CV_8UC1, planeSlot(padRow, c));
            cv::split(cv::Mat(1, pw, CV_8UC3, o), planes);
        };
        ClosestCells cells;
        ClosestKeys cellKeys;
        for (int i = 0; i < 9; ++i)
            if (kernel_[i] > 0) {
                cells.index[cells.count] = i;
                cells.weight[cells.count++] = static_cast<std::int16_t>(kernel_[i]);
                cellKeys.weight[cellKeys.count++] = static_cast<std::int16_t>(kernel_[i]);
            }
        cells.total = static_cast<std::int16_t>(weight);
        for (int c = 0; c < 3; ++c) cells.enabled[c] = channels_[c];
        cellKeys.enabled = enabled;
        std::uint8_t* pick[3] = {picked.data(), picked.data() + width, picked.data() + 2 * width};
        std::uint8_t* unsure = picked.data() + 3 * width;
        for (int j = rows.start; j < rows.end; ++j) {
            if (j == rows.start) {
                load(j);
                load(j + 1);
            }
            load(j + 2);
            const std::uint8_t* line[3] = {slot(j + 2), slot(j + 1), slot(j)};
            std::uint8_t* o = out.ptr<std::uint8_t>(j);
#ifdef KRE_CLOSEST_AVX2
            if (keys) {
                for (int k = 0; k < cells.count; ++k) {
                    const int i = cells.index[k];
                    const int padRow = j + 2 - i / 3;
                    cellKeys.key[k] = keySlot(padRow, 0) + i % 3;
                    cellKeys.br[k] = keySlot(padRow, 1) + i % 3;
                    cellKeys.g0[k] = keySlot(padRow, 2) + i % 3;
                    cellKeys.q[k] = reinterpret_cast<const std::int32_t*>(keySlot(padRow, 3)) + i % 3;
                }
                if (wide) closestKeysAvx512(cellKeys, width, pickedKeys.data(), unsure);
                else closestKeysAvx2(cellKeys, width, pickedKeys.data(), unsure);
                keysToBgrAvx2(pickedKeys.data(), width, o);
            } else
#endif
            {
                for (int c = 0; c < 3; ++c)
                    for (int i = 0; i < 9; ++i) cells.plane[c][i] = planeSlot(j + 2 - i / 3, c) + i % 3;
                if (width >= 16) {
                    closestBlocks(cells, width, pick[0], pick[1], pick[2], unsure);
                    cv::Mat planes[3] = {cv::Mat(1, width, CV_8UC1, pick[0]), cv::Mat(1, width, CV_8UC1, pick[1]),
                                         cv::Mat(1, width, CV_8UC1, pick[2])};
                    cv::Mat row(1, width, CV_8UC3, o);
                    cv::merge(planes, 3, row);
                } else {
                    std::fill(unsure, unsure + width, std::uint8_t{1});
                }
            }
            // Pixels of tied distances the double way, one at a time (the
            // marks read eight at a time: most rows have none).
            for (int x = 0; x < width; ++x) {
                if ((x & 7) == 0 && x + 8 <= width) {
                    std::uint64_t marks;
                    std::memcpy(&marks, unsure + x, 8);
                    if (!marks) {
                        x += 7;
                        continue;
                    }
                }
                if (!unsure[x]) continue;
                auto cell = [&](int i) { return line[i / 3] + 3 * (x + i % 3); };
                double mean[3];
                for (int c = 0; c < 3; ++c) {
                    double sum = 0.0;
                    for (int i = 0; i < 9; ++i) sum += (kernel_[i] > 0 ? kernel_[i] : 0) * static_cast<double>(cell(i)[c]);
                    mean[c] = sum / weight;
                }
                const double e[3] = {channels_[0] ? 1.0 : 0.0, channels_[1] ? 1.0 : 0.0, channels_[2] ? 1.0 : 0.0};
                double best = 1e18;
                int at = 4;
                for (int i = 0; i < 9; ++i) {
                    if (kernel_[i] <= 0) continue;
                    const double t0 = cell(i)[0] - mean[0], t1 = cell(i)[1] - mean[1], t2 = cell(i)[2] - mean[2];
                    const double d = ((0.0 + (t0 * t0) * e[0]) + (t1 * t1) * e[1]) + (t2 * t2) * e[2];
                    if (d < best) {
                        best = d;
                        at = i;
                    }
                }
                std::memcpy(o + 3 * x, cell(at), 3);
            }
        }
    }, stripes);
}

} // namespace kre
