#include "DabPainter.h"

#include <algorithm>
#include <atomic>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif
#include <cstring>

namespace {

inline unsigned div255(unsigned v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

#if defined(__SSE2__)
// Sixteen pixels (48 bytes of blue, green, red) blended from base towards
// colour3 (the colour repeated, or an image's own sixteen pixels) by the tip
// values, each where its covered byte is 0 (the tip rises above the
// coverage); the rest keep their bytes.
// tips3 and keep3 hold each pixel's tip and covered bytes three times over.
// The same arithmetic as div255 over 16-bit lanes, which hold every value
// exactly. Returns whether a byte changed.
inline bool blendExpanded(const __m128i tips3[3], const __m128i keep3[3], const uint8_t* colour3, uint8_t* out, const uint8_t* base)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    int changedBits = 0;
    for (int j = 0; j < 3; ++j) {
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + 16 * j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 16 * j));
        const __m128i tt = tips3[j];
        const __m128i kk = keep3[j];
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour3 + 16 * j));
        auto lanes = [&](__m128i bb, __m128i t16, __m128i a16) {
            __m128i v = _mm_add_epi16(_mm_mullo_epi16(bb, _mm_sub_epi16(full, t16)), _mm_mullo_epi16(a16, t16));
            v = _mm_add_epi16(v, half);
            return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
        };
        const __m128i lo = lanes(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(tt, zero), _mm_unpacklo_epi8(a, zero));
        const __m128i hi = lanes(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(tt, zero), _mm_unpackhi_epi8(a, zero));
        const __m128i v = _mm_packus_epi16(lo, hi);
        const __m128i result = _mm_or_si128(_mm_and_si128(kk, o), _mm_andnot_si128(kk, v));
        changedBits |= ~_mm_movemask_epi8(_mm_cmpeq_epi8(result, o)) & 0xFFFF;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j), result);
    }
    return changedBits != 0;
}

// Sixteen pixels blended by the tip values t where covered is 0: the bytes
// laid out three times over one by one.
bool blendBlockPlain(__m128i t, __m128i covered, const uint8_t* colour3, uint8_t* out, const uint8_t* base)
{
    alignas(16) uint8_t tips[16], keep[16], tips3[48], keep3[48];
    _mm_store_si128(reinterpret_cast<__m128i*>(tips), t);
    _mm_store_si128(reinterpret_cast<__m128i*>(keep), covered);
    for (int k = 0; k < 16; ++k) {
        tips3[3 * k] = tips3[3 * k + 1] = tips3[3 * k + 2] = tips[k];
        keep3[3 * k] = keep3[3 * k + 1] = keep3[3 * k + 2] = keep[k];
    }
    __m128i tt[3], kk[3];
    for (int j = 0; j < 3; ++j) {
        tt[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(tips3 + 16 * j));
        kk[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(keep3 + 16 * j));
    }
    return blendExpanded(tt, kk, colour3, out, base);
}

// The same, the bytes laid out three times over by byte shuffles.
__attribute__((target("ssse3"))) bool blendBlockShuffled(__m128i t, __m128i covered, const uint8_t* colour3, uint8_t* out,
                                                         const uint8_t* base)
{
    const __m128i s0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i s1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i s2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    const __m128i tt[3] = {_mm_shuffle_epi8(t, s0), _mm_shuffle_epi8(t, s1), _mm_shuffle_epi8(t, s2)};
    const __m128i kk[3] = {_mm_shuffle_epi8(covered, s0), _mm_shuffle_epi8(covered, s1), _mm_shuffle_epi8(covered, s2)};
    return blendExpanded(tt, kk, colour3, out, base);
}

// Eight pixels (24 bytes) blended as blendExpanded() blends sixteen, the
// bytes laid out three times over by byte shuffles; t and covered hold the
// pixels' tip and covered bytes in their low eight bytes. Reads and writes
// the eight pixels' bytes only. Returns whether a byte changed.
__attribute__((target("ssse3"))) bool blendEightShuffled(__m128i t, __m128i covered, const uint8_t* colour3, uint8_t* out,
                                                         const uint8_t* base)
{
    const __m128i s0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i s1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    auto lanes = [&](__m128i bb, __m128i t16, __m128i a16) {
        __m128i v = _mm_add_epi16(_mm_mullo_epi16(bb, _mm_sub_epi16(full, t16)), _mm_mullo_epi16(a16, t16));
        v = _mm_add_epi16(v, half);
        return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
    };
    // The first sixteen bytes.
    const __m128i o0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base));
    const __m128i t0 = _mm_shuffle_epi8(t, s0), k0 = _mm_shuffle_epi8(covered, s0);
    const __m128i a0 = _mm_load_si128(reinterpret_cast<const __m128i*>(colour3));
    const __m128i v0 = _mm_packus_epi16(lanes(_mm_unpacklo_epi8(b0, zero), _mm_unpacklo_epi8(t0, zero), _mm_unpacklo_epi8(a0, zero)),
                                        lanes(_mm_unpackhi_epi8(b0, zero), _mm_unpackhi_epi8(t0, zero), _mm_unpackhi_epi8(a0, zero)));
    const __m128i r0 = _mm_or_si128(_mm_and_si128(k0, o0), _mm_andnot_si128(k0, v0));
    // The last eight.
    const __m128i o1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + 16));
    const __m128i b1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + 16));
    const __m128i t1 = _mm_shuffle_epi8(t, s1), k1 = _mm_shuffle_epi8(covered, s1);
    const __m128i a1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(colour3 + 16));
    const __m128i v1 = _mm_packus_epi16(lanes(_mm_unpacklo_epi8(b1, zero), _mm_unpacklo_epi8(t1, zero), _mm_unpacklo_epi8(a1, zero)), zero);
    const __m128i r1 = _mm_or_si128(_mm_and_si128(k1, o1), _mm_andnot_si128(k1, v1));
    const int changedBits = (~_mm_movemask_epi8(_mm_cmpeq_epi8(r0, o0)) & 0xFFFF) | (~_mm_movemask_epi8(_mm_cmpeq_epi8(r1, o1)) & 0xFF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), r0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), r1);
    return changedBits != 0;
}

// The number of bits set in a 16-bit value, in a few instructions (the
// builtin is a library call on processors without a count instruction).
inline int bitsSet16(unsigned v)
{
    v = v - ((v >> 1) & 0x5555u);
    v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
    v = (v + (v >> 4)) & 0x0F0Fu;
    return static_cast<int>((v + (v >> 8)) & 0x1Fu);
}

using BlendBlock = bool (*)(__m128i, __m128i, const uint8_t*, uint8_t*, const uint8_t*);

// The sixteen pixels of a row's part at i (tips, coverage, front and base
// rows at the part's start): passed over where no tip rises above its
// coverage, blended at once towards colour3 (48 bytes) where at most
// mostCovered do not rise, else the rising ones by one(pixel) one at a time.
// Returns whether the block blend changed a byte (one() says so itself).
template <class One>
inline bool blendSixteen(BlendBlock blend, int mostCovered, const uint8_t* tip, uint8_t* cov, int i, const uint8_t* colour3,
                         uint8_t* out, const uint8_t* base, One one)
{
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tip + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + i));
    const __m128i covered = _mm_cmpeq_epi8(_mm_max_epu8(t, c), c);
    unsigned rising = ~unsigned(_mm_movemask_epi8(covered)) & 0xFFFFu;
    if (!rising)
        return false;
    if (16 - bitsSet16(rising) <= mostCovered) {
        const bool changed = blend(t, covered, colour3, out + 3 * i, base + 3 * i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cov + i), _mm_max_epu8(t, c));
        return changed;
    }
    for (; rising; rising &= rising - 1)
        one(i + __builtin_ctz(rising));
    return false;
}

// Eight pixels with at least this many rising are blended at once.
constexpr int kRisingForEight = 3;

// Byte shuffles where the processor has them; the tests turn them off to
// hold the two ways equal.
std::atomic<bool>& shufflesAllowed()
{
    static std::atomic<bool> allowed{true};
    return allowed;
}

BlendBlock blendBlockFunction()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has && shufflesAllowed().load(std::memory_order_relaxed) ? blendBlockShuffled : blendBlockPlain;
}
#endif

} // namespace

void DabPainter::allowShuffles(bool on)
{
#if defined(__SSE2__)
    shufflesAllowed() = on;
#else
    (void)on;
#endif
}

DabPainter::DabPainter(const PaintTarget& target, ZeroedBytes& coverage, const Compositor& compositor,
                       const ColourScheme* positionalScheme, bool buildUp)
    : m_target(target)
    , m_coverage(coverage)
    , m_compositor(compositor)
    , m_scheme(positionalScheme && positionalScheme->positional() ? positionalScheme : nullptr)
    , m_buildUp(buildUp)
{
    const size_t need = size_t(std::max(0, target.width)) * size_t(std::max(0, target.height));
    // Zero pages until a dab writes them: the first stroke on a large layer
    // does not clear its whole size.
    zeroedOfSize(m_coverage, need);
}

PaintRect DabPainter::clippedBox(const GreyImage& mask, int left, int top) const
{
    if (!m_target.valid() || mask.empty())
        return {};
    const PaintRect box{left, top, left + mask.width, top + mask.height};
    return box.intersected({0, 0, m_target.width, m_target.height})
        .intersected(m_target.baseCovers);
}

void DabPainter::paintDab(const GreyImage& mask, int left, int top, int capacity, const uint8_t colour[3], int cx, int cy,
                          const int* spans)
{
    paintDabPixels(mask, left, top, capacity, colour, cx, cy, spans);
    if (m_afterDab && capacity > 0) {
        const PaintRect box = clippedBox(mask, left, top);
        if (!box.empty())
            m_afterDab(box);
    }
}

void DabPainter::touch(const PaintRect& maskBox, int capacity)
{
    if (!m_target.valid() || maskBox.empty())
        return;
    const PaintRect box = maskBox.intersected({0, 0, m_target.width, m_target.height}).intersected(m_target.baseCovers);
    if (box.empty() || std::clamp(capacity, 0, 100) == 0)
        return;
    prepareBox(box);
    m_touched = m_touched.united(box);
}

bool DabPainter::touchToEdge(const PaintRect& reach, bool right, int edge, int capacity)
{
    // Only where preparing is by rows: a positional source (a filter's
    // effect) is prepared by areas, which a box known on one side cannot say.
    const PaintRect surface{0, 0, m_target.width, m_target.height};
    if (!m_target.valid() || m_scheme || m_touched.empty() || m_target.baseCovers.intersected(surface).width() != surface.width() ||
        m_target.baseCovers.intersected(surface).height() != surface.height())
        return false;
    const PaintRect area = reach.intersected(surface);
    if (area.empty())
        return false;
    if (area.top < m_touched.top || area.bottom > m_touched.bottom || (right ? area.left < m_touched.left : area.right > m_touched.right))
        return false;
    if (area.top < m_preparedTop || area.bottom > m_preparedBottom)
        return false;
    if (std::clamp(capacity, 0, 100) == 0)
        return true;
    // The box lies within area: its rows are prepared, and the region grows
    // by its edge on the free side alone.
    if (right)
        m_touched.right = std::max(m_touched.right, std::min(edge, area.right));
    else
        m_touched.left = std::min(m_touched.left, std::max(edge, area.left));
    return true;
}

void DabPainter::prepareBox(const PaintRect& box)
{
    prepare(box);
    if (box.empty())
        return;
    if (m_preparedTop >= m_preparedBottom || box.bottom < m_preparedTop || box.top > m_preparedBottom) {
        // A run apart from the one noted: the longer is kept.
        if (box.height() > m_preparedBottom - m_preparedTop) {
            m_preparedTop = box.top;
            m_preparedBottom = box.bottom;
        }
        return;
    }
    m_preparedTop = std::min(m_preparedTop, box.top);
    m_preparedBottom = std::max(m_preparedBottom, box.bottom);
}

void DabPainter::paintDabPixels(const GreyImage& mask, int left, int top, int capacity, const uint8_t colour[3], int cx, int cy,
                                const int* spans)
{
    const PaintRect box = clippedBox(mask, left, top);
    capacity = std::clamp(capacity, 0, 100);
    if (box.empty() || capacity == 0)
        return;
    prepareBox(box);
    m_touched = m_touched.united(box);
    const uint8_t* capLut = capacityLut(capacity);

    const int mode = m_compositor.options().mode;
    const bool erase = m_compositor.isErase();
    const bool alpha = m_target.hasAlpha();
    const int boxWidth = box.width();
    const size_t W = size_t(m_target.width);
    if (!m_scheme)
        m_compositor.setSource(colour);
    // The part of row y to paint: the box, cut to the row's span when given.
    auto rowPart = [&](int y, int& x0) {
        x0 = box.left;
        int x1 = box.right;
        if (spans) {
            x0 = std::max(x0, spans[2 * (y - top)]);
            x1 = std::min(x1, spans[2 * (y - top) + 1]);
        }
        return std::max(0, x1 - x0);
    };

    // Row y's part in normal mode: its first column and length, the tips
    // (scaled by the capacity), and the coverage, front and base from there.
    struct NormalPart {
        int x0 = 0, n = 0;
        const uint8_t* tip = nullptr;
        uint8_t* cov = nullptr;
        uint8_t* out = nullptr;
        const uint8_t* base = nullptr;
    };
    auto normalPart = [&](int y) {
        NormalPart p;
        p.n = rowPart(y, p.x0);
        if (p.n == 0)
            return p;
        p.tip = mask.row(y - top) + (p.x0 - left);
        if (capacity != 100) {
            for (int i = 0; i < p.n; ++i)
                m_scaled[size_t(i)] = capLut[p.tip[i]];
            p.tip = m_scaled.data();
        }
        p.cov = m_coverage.data() + size_t(y) * W + size_t(p.x0);
        p.out = m_target.frontRow(y) + 3 * p.x0;
        p.base = m_target.basePixel(p.x0, y);
        return p;
    };

    // An aligned image (a filter stroke's effect) in the same setting: each
    // pixel blends towards the image's own bytes.
    if (mode == kModeNormal && m_scheme && !m_buildUp && !alpha && !m_clip && !m_restamp &&
        m_scheme->alignedSpan(box.left, box.top, boxWidth) && m_scheme->alignedSpan(box.left, box.bottom - 1, boxWidth)) {
        bool changed = false;
        m_scaled.resize(size_t(boxWidth));
#if defined(__SSE2__)
        const BlendBlock blendBlock = blendBlockFunction();
        const int mostCovered = blendBlock == blendBlockShuffled ? 13 : 8;
#endif
        for (int y = box.top; y < box.bottom; ++y) {
            // Plain names, not a structured binding: the lambdas below capture
            // them, which clang 14 refuses for bindings.
            const NormalPart part = normalPart(y);
            const int x0 = part.x0, n = part.n;
            const uint8_t* const tip = part.tip;
            uint8_t* const cov = part.cov;
            uint8_t* const out = part.out;
            const uint8_t* const base = part.base;
            if (n == 0)
                continue;
            const uint8_t* src = m_scheme->alignedSpan(x0, y, n);
            // One pixel whose tip rises above its coverage.
            auto blendOne = [&](int i) __attribute__((always_inline)) {
                const unsigned t = tip[i];
                cov[i] = static_cast<uint8_t>(t);
                const unsigned it = 255 - t;
                uint8_t* o = out + 3 * i;
                const uint8_t* b = base + 3 * i;
                const uint8_t* a = src + 3 * i;
                const uint8_t v0 = static_cast<uint8_t>(div255(b[0] * it + a[0] * t));
                const uint8_t v1 = static_cast<uint8_t>(div255(b[1] * it + a[1] * t));
                const uint8_t v2 = static_cast<uint8_t>(div255(b[2] * it + a[2] * t));
                changed |= (o[0] != v0) | (o[1] != v1) | (o[2] != v2);
                o[0] = v0;
                o[1] = v1;
                o[2] = v2;
            };
            int i = 0;
#if defined(__SSE2__)
            // The pixels tested sixteen at a time: blocks under earlier dabs
            // passed over, those where enough rise blended at once towards
            // the image's own sixteen pixels, the few others one by one.
            for (; i + 16 <= n; i += 16)
                changed |= blendSixteen(blendBlock, mostCovered, tip, cov, i, src + 3 * i, out, base, blendOne);
#endif
            for (; i < n; ++i)
                if (tip[i] > cov[i])
                    blendOne(i);
        }
        m_changed |= changed;
        return;
    }

    // The common case: normal mode, one colour, blending over the back copy.
    if (mode == kModeNormal && !m_scheme && !m_buildUp && !alpha && !m_clip && !m_restamp) {
        const unsigned a0 = colour[0], a1 = colour[1], a2 = colour[2];
#if defined(__SSE2__)
        const BlendBlock blendBlock = blendBlockFunction();
        // Shuffled blocks cost little more than a few pixels one by one.
        const int mostCovered = blendBlock == blendBlockShuffled ? 13 : 8;
        // The colour laid out sixteen times over, kept while the colour stays.
        if (!m_haveColour3 || std::memcmp(m_colour3, colour, 3) != 0) {
            for (int k = 0; k < 48; k += 3)
                std::memcpy(m_colour3 + k, colour, 3);
            m_haveColour3 = true;
        }
        const uint8_t* const colour3 = m_colour3;
#endif
        bool changed = false;
        // Once a pixel of the stroke has changed, whether more do is not asked.
        const bool changedBefore = m_changed;
        m_scaled.resize(size_t(boxWidth));
#if defined(__SSE2__)
        // Where a row's tips and coverage can be read to (past a row's part).
        const uint8_t* const maskEnd = capacity != 100 ? m_scaled.data() + m_scaled.size() : mask.pixels.data() + mask.pixels.size();
        const uint8_t* const coverageEnd = m_coverage.data() + m_coverage.size();
#endif
        // One pixel whose tip rises above its coverage.
        auto blendOne = [&](const uint8_t* tip, uint8_t* cov, uint8_t* out, const uint8_t* base, int i) __attribute__((always_inline)) {
            const unsigned t = tip[i];
            cov[i] = static_cast<uint8_t>(t);
            const unsigned it = 255 - t;
            uint8_t* o = out + 3 * i;
            const uint8_t* b = base + 3 * i;
            const uint8_t v0 = static_cast<uint8_t>(div255(b[0] * it + a0 * t));
            const uint8_t v1 = static_cast<uint8_t>(div255(b[1] * it + a1 * t));
            const uint8_t v2 = static_cast<uint8_t>(div255(b[2] * it + a2 * t));
            if (!changedBefore)
                changed |= (o[0] != v0) | (o[1] != v1) | (o[2] != v2);
            o[0] = v0;
            o[1] = v1;
            o[2] = v2;
        };
        for (int y = box.top; y < box.bottom; ++y) {
            // Plain names, not a structured binding: the lambdas below capture
            // them, which clang 14 refuses for bindings.
            const NormalPart part = normalPart(y);
            const int n = part.n;
            const uint8_t* const tip = part.tip;
            uint8_t* const cov = part.cov;
            uint8_t* const out = part.out;
            const uint8_t* const base = part.base;
            if (n == 0)
                continue;
#if defined(__SSE2__)
            if (blendBlock == blendBlockShuffled) {
                // The pixels tested sixteen, eight or four at a time (never
                // read past the row's part); the few that rise blended one
                // by one, more of them at once.
                int i = 0;
                for (; i + 16 <= n; i += 16)
                    changed |= blendSixteen(blendBlockShuffled, mostCovered, tip, cov, i, colour3, out, base,
                                            [&](int k) { blendOne(tip, cov, out, base, k); });
                if (i + 8 <= n) {
                    const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tip + i));
                    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cov + i));
                    const __m128i covered = _mm_cmpeq_epi8(_mm_max_epu8(t, c), c);
                    unsigned rising = ~unsigned(_mm_movemask_epi8(covered)) & 0xFFu;
                    if (bitsSet16(rising) >= kRisingForEight) {
                        changed |= blendEightShuffled(t, covered, colour3, out + 3 * i, base + 3 * i);
                        _mm_storel_epi64(reinterpret_cast<__m128i*>(cov + i), _mm_max_epu8(t, c));
                    } else {
                        for (; rising; rising &= rising - 1)
                            blendOne(tip, cov, out, base, i + __builtin_ctz(rising));
                    }
                    i += 8;
                }
                // The last few pixels (a narrow piece's whole row) tested at
                // once where eight bytes can be read from both rows: the
                // bytes past the part are read and left alone.
                if (i < n && maskEnd - (tip + i) >= 8 && coverageEnd - (cov + i) >= 8) {
                    const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tip + i));
                    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cov + i));
                    unsigned rising = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(t, c), c))) & ((1u << (n - i)) - 1u);
                    for (; rising; rising &= rising - 1)
                        blendOne(tip, cov, out, base, i + __builtin_ctz(rising));
                    continue;
                }
                if (i + 4 <= n) {
                    int32_t tw, cw;
                    std::memcpy(&tw, tip + i, 4);
                    std::memcpy(&cw, cov + i, 4);
                    const __m128i t = _mm_cvtsi32_si128(tw), c = _mm_cvtsi32_si128(cw);
                    unsigned rising = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(t, c), c))) & 0xFu;
                    for (; rising; rising &= rising - 1)
                        blendOne(tip, cov, out, base, i + __builtin_ctz(rising));
                    i += 4;
                }
                for (; i < n; ++i)
                    if (tip[i] > cov[i])
                        blendOne(tip, cov, out, base, i);
                continue;
            }
#endif
            int i = 0;
            while (i < n) {
#if defined(__SSE2__)
                // Along a stroke most of a dab lies under its predecessors:
                // blocks that raise no coverage are passed over whole.
                if (i + 16 <= n) {
                    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tip + i));
                    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + i));
                    const __m128i covered = _mm_cmpeq_epi8(_mm_max_epu8(t, c), c);
                    const int coveredBits = _mm_movemask_epi8(covered);
                    if (coveredBits == 0xFFFF) {
                        i += 16;
                        continue;
                    }
                    // Where a dab's end reaches past the strokes before (the
                    // round end at every pointer report), most of a block rises:
                    // the block is blended at once, with the same arithmetic.
                    if (bitsSet16(unsigned(coveredBits)) <= mostCovered) {
                        changed |= blendBlock(t, covered, colour3, out + 3 * i, base + 3 * i);
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(cov + i), _mm_max_epu8(t, c));
                        i += 16;
                        continue;
                    }
                }
#endif
                const int end = std::min(n, i + 16);
                for (; i < end; ++i)
                    if (tip[i] > cov[i])
                        blendOne(tip, cov, out, base, i);
            }
        }
        m_changed |= changed;
        return;
    }

    m_effect.resize(size_t(3) * size_t(boxWidth));
    m_weights.resize(size_t(boxWidth));
    for (int y = box.top; y < box.bottom; ++y) {
        int x0;
        const int n = rowPart(y, x0);
        if (n == 0)
            continue;
        if (m_clip)
            m_clip->row(y, x0, n, m_weights.data());
        const uint8_t* tip = mask.row(y - top) + (x0 - left);
        uint8_t* cov = m_coverage.data() + size_t(y) * W + size_t(x0);
        uint8_t* out = m_target.frontRow(y) + 3 * x0;
        const uint8_t* base = m_buildUp ? out : m_target.basePixel(x0, y);
        const uint8_t* operand = m_target.operandRow(y) + 3 * x0;
        uint8_t* outA = alpha ? m_target.frontAlphaRow(y) + x0 : nullptr;
        const uint8_t* baseA = alpha ? (m_buildUp ? outA : m_target.baseAlphaRow(y) + x0) : nullptr;
        if (!m_scheme)
            m_compositor.effectRow(operand, n, x0, y, m_effect.data());
        // An aligned image laid on as it is: its bytes are the effect.
        const uint8_t* direct = m_scheme && mode == kModeNormal ? m_scheme->alignedSpan(x0, y, n) : nullptr;
        for (int i = 0; i < n; ++i) {
            const unsigned t = m_clip ? capLut[tip[i]] * m_weights[size_t(i)] / 255 : capLut[tip[i]];
            if (m_restamp) {
                // The strongest dab wins, and among equals the one whose
                // centre is nearest: the pixel shows that dab's colours.
                if (t == 0 || t < cov[i])
                    continue;
                uint16_t& stored = nearAt(x0 + i, y);
                const uint16_t near = nearness(x0 + i - cx, y - cy);
                if (t == cov[i] && near < stored)
                    continue;
                stored = near;
                cov[i] = static_cast<uint8_t>(t);
            } else if (m_buildUp) {
                if (t == 0)
                    continue;
                cov[i] = std::max<uint8_t>(cov[i], static_cast<uint8_t>(t));
            } else {
                if (t <= cov[i])
                    continue;
                cov[i] = static_cast<uint8_t>(t);
            }
            const uint8_t* b = operand + 3 * i;
            if (erase && !m_compositor.erasesReference(b))
                continue;
            uint8_t* o = out + 3 * i;
            const uint8_t* bs = base + 3 * i;
            const unsigned c = t;
            const unsigned it = 255 - c;
            if (erase && alpha) {
                // Erasing a layer with alpha makes it transparent and keeps its colour.
                const uint8_t va = static_cast<uint8_t>(div255(baseA[i] * it));
                m_changed |= outA[i] != va || o[0] != bs[0] || o[1] != bs[1] || o[2] != bs[2];
                outA[i] = va;
                std::memmove(o, bs, 3);
                continue;
            }
            uint8_t e[3];
            const uint8_t* eff = m_effect.data() + 3 * i;
            if (direct) {
                eff = direct + 3 * i;
            } else if (m_scheme) {
                uint8_t a[3];
                m_scheme->pixelColour(x0 + i, y, cx, cy, a);
                m_compositor.effectWithSource(a, b, x0 + i, y, e);
                eff = e;
            }
            for (int k = 0; k < 3; ++k) {
                const uint8_t v = static_cast<uint8_t>(div255(bs[k] * it + eff[k] * c));
                m_changed |= o[k] != v;
                o[k] = v;
            }
            if (alpha) {
                const uint8_t va = std::max<uint8_t>(baseA[i], static_cast<uint8_t>(c));
                m_changed |= outA[i] != va;
                outA[i] = va;
            }
        }
    }
}

void DabPainter::paintDabReference(const GreyImage& mask, int left, int top, int capacity, const uint8_t colour[3], int cx, int cy)
{
    const PaintRect box = clippedBox(mask, left, top);
    capacity = std::clamp(capacity, 0, 100);
    if (box.empty() || capacity == 0)
        return;
    prepareBox(box);
    m_touched = m_touched.united(box);
    if (!m_scheme)
        m_compositor.setSource(colour);
    const bool alpha = m_target.hasAlpha();
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
            uint8_t t = scaledTip(mask.row(y - top)[x - left], capacity);
            if (m_clip)
                t = static_cast<uint8_t>(t * m_clip->at(x, y) / 255);
            uint8_t& cov = m_coverage[size_t(y) * size_t(m_target.width) + size_t(x)];
            if (m_restamp) {
                if (t == 0 || t < cov)
                    continue;
                uint16_t& stored = nearAt(x, y);
                const uint16_t near = nearness(x - cx, y - cy);
                if (t == cov && near < stored)
                    continue;
                stored = near;
            } else if (m_buildUp ? t == 0 : t <= cov) {
                continue;
            }
            cov = std::max(cov, t);
            uint8_t* o = m_target.frontRow(y) + 3 * x;
            uint8_t baseCopy[3];
            std::memcpy(baseCopy, m_buildUp ? o : m_target.basePixel(x, y), 3);
            const uint8_t* b = m_target.operandRow(y) + 3 * x;
            uint8_t* oa = alpha ? m_target.frontAlphaRow(y) + x : nullptr;
            const uint8_t baseA = alpha ? (m_buildUp ? *oa : m_target.baseAlphaRow(y)[x]) : 0;
            if (m_compositor.isErase() && !m_compositor.erasesReference(b))
                continue;
            uint8_t before[4] = {o[0], o[1], o[2], oa ? *oa : uint8_t(0)};
            if (m_compositor.isErase() && alpha) {
                *oa = Compositor::blendReference(baseA, 0, t);
                std::memcpy(o, baseCopy, 3);
            } else {
                uint8_t e[3];
                if (m_scheme) {
                    uint8_t a[3];
                    m_scheme->pixelColour(x, y, cx, cy, a);
                    m_compositor.effectWithSource(a, b, x, y, e);
                } else {
                    m_compositor.effectReference(b, x, y, e);
                }
                for (int c = 0; c < 3; ++c)
                    o[c] = Compositor::blendReference(baseCopy[c], e[c], t);
                if (alpha)
                    *oa = std::max(baseA, t);
            }
            m_changed |= before[0] != o[0] || before[1] != o[1] || before[2] != o[2] || (oa && before[3] != *oa);
        }
    }
}

const uint8_t* DabPainter::capacityLut(int capacity)
{
    if (capacity != m_lutCapacity) {
        for (int v = 0; v < 256; ++v)
            m_capLut[v] = scaledTip(static_cast<uint8_t>(v), capacity);
        m_lutCapacity = capacity;
    }
    return m_capLut;
}

void DabPainter::mergeCoverageInto(uint8_t* mask, long stride) const
{
    if (!mask)
        return;
    for (int y = m_touched.top; y < m_touched.bottom; ++y) {
        const uint8_t* cov = m_coverage.data() + size_t(y) * size_t(m_target.width);
        uint8_t* row = mask + y * stride;
        int x = m_touched.left;
#if defined(__SSE2__)
        for (; x + 16 <= m_touched.right; x += 16) {
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_max_epu8(m, c));
        }
#endif
        for (; x < m_touched.right; ++x)
            row[x] = std::max(row[x], cov[x]);
    }
}

void DabPainter::finish()
{
    for (int y = m_touched.top; y < m_touched.bottom; ++y)
        std::memset(m_coverage.data() + size_t(y) * size_t(m_target.width) + size_t(m_touched.left), 0, size_t(m_touched.width()));
}
