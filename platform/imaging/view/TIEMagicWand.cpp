#include "imaging/view/TIEMagicWand.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TIE_WAND_SSSE3 1
#endif

namespace {

// The fill works on one byte per pixel, in the result mask itself: a row is classified the
// first time the fill reaches it (Open for a pixel the fill may take, 0 for one it may not),
// then the fill turns the pixels it takes into Filled.
constexpr std::uint8_t Open = 1;
constexpr std::uint8_t Filled = 255;
constexpr std::uint64_t AllOpen = 0x0101010101010101ull;

struct Span {
    int y, l, r;    // r inclusive
    int dir;        // the row this span was reached from lies at y - dir (0 for a seed)
    int pl, pr;     // that parent span
};

inline std::uint64_t load8(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Scan-line fill of the 4-connected Open pixels over a byte plane. rowOf(y) gives the bytes
// of row y, classify(y, row) writes Open/0 into a row the first time it is needed. Each
// run is filled whole, then the rows above and below are searched once per run; towards the
// parent row only the parts beyond the parent span's ends are searched.
template <class RowOf, class Classify>
class ByteFlood {
public:
    ByteFlood(int w, int h, RowOf rowOf, Classify classify, std::vector<Span>& stack)
        : m_w(w), m_h(h), m_rowOf(rowOf), m_classify(classify), m_ready(std::size_t(h), 0), m_stack(stack) {}

    std::uint8_t* row(int y) {
        std::uint8_t* r = m_rowOf(y);
        if (!m_ready[std::size_t(y)]) {
            m_classify(y, r);
            m_ready[std::size_t(y)] = 1;
        }
        return r;
    }
    bool ready(int y) const { return m_ready[std::size_t(y)] != 0; }

    void fill(int sx, int sy) {
        std::uint8_t* r = row(sy);
        if (r[sx] != Open) return;
        fillSpan(sy, r, sx, 0, 0, -1);
        while (!m_stack.empty()) {
            const Span s = m_stack.back();
            m_stack.pop_back();
            for (int dir = -1; dir <= 1; dir += 2) {
                const int ny = s.y + dir;
                if (ny < 0 || ny >= m_h) continue;
                if (s.dir != 0 && dir == -s.dir) {
                    if (s.l < s.pl) scan(ny, s.l, s.pl - 1, dir, s);
                    if (s.r > s.pr) scan(ny, s.pr + 1, s.r, dir, s);
                } else {
                    scan(ny, s.l, s.r, dir, s);
                }
            }
        }
    }

private:
    // Fills the run of Open pixels through x and returns its right end.
    int fillSpan(int y, std::uint8_t* r, int x, int dir, int pl, int pr) {
        int l = x, e = x;
        while (l >= 8 && load8(r + l - 8) == AllOpen) l -= 8;
        while (l > 0 && r[l - 1] == Open) --l;
        while (e + 8 < m_w && load8(r + e + 1) == AllOpen) e += 8;
        while (e + 1 < m_w && r[e + 1] == Open) ++e;
        std::memset(r + l, Filled, std::size_t(e - l + 1));
        m_stack.push_back({y, l, e, dir, pl, pr});
        return e;
    }

    void scan(int ny, int from, int to, int dir, const Span& parent) {
        std::uint8_t* r = row(ny);
        const std::uint8_t* end = r + to + 1;
        const std::uint8_t* p = r + from;
        while (p < end) {
            p = static_cast<const std::uint8_t*>(std::memchr(p, Open, std::size_t(end - p)));
            if (!p) return;
            p = r + fillSpan(ny, r, int(p - r), dir, parent.l, parent.r) + 2;
        }
    }

    int m_w, m_h;
    RowOf m_rowOf;
    Classify m_classify;
    std::vector<std::uint8_t> m_ready;
    std::vector<Span>& m_stack;
};

#ifdef TIE_WAND_SSSE3
// Classifies 16 RGB pixels (48 bytes) at a time and returns how many pixels it did. Each
// byte's distance beyond the channel's range is taken with saturating arithmetic (0 when
// within), the three bytes of a pixel are or-ed together by shifting the stream by one and
// two bytes, and a shuffle gathers every third byte into one byte per pixel.
__attribute__((target("ssse3"))) int classifyRgbSsse3(const std::uint8_t* lo, const std::uint8_t* range,
                                                       const std::uint8_t* px, std::uint8_t* out, int w,
                                                       std::uint8_t yes) {
    alignas(16) std::uint8_t l[48], r[48], pick[3][16];
    for (int j = 0; j < 48; ++j) {
        l[j] = lo[j % 3];
        r[j] = range[j % 3];
    }
    for (int i = 0; i < 16; ++i)
        for (int v = 0; v < 3; ++v) {
            const int b = 3 * i - 16 * v;
            pick[v][i] = b >= 0 && b < 16 ? std::uint8_t(b) : 0x80;
        }
    const __m128i la = _mm_load_si128(reinterpret_cast<const __m128i*>(l));
    const __m128i lb = _mm_load_si128(reinterpret_cast<const __m128i*>(l + 16));
    const __m128i lc = _mm_load_si128(reinterpret_cast<const __m128i*>(l + 32));
    const __m128i ra = _mm_load_si128(reinterpret_cast<const __m128i*>(r));
    const __m128i rb = _mm_load_si128(reinterpret_cast<const __m128i*>(r + 16));
    const __m128i rc = _mm_load_si128(reinterpret_cast<const __m128i*>(r + 32));
    const __m128i pa = _mm_load_si128(reinterpret_cast<const __m128i*>(pick[0]));
    const __m128i pb = _mm_load_si128(reinterpret_cast<const __m128i*>(pick[1]));
    const __m128i pc = _mm_load_si128(reinterpret_cast<const __m128i*>(pick[2]));
    const __m128i zero = _mm_setzero_si128(), mark = _mm_set1_epi8(char(yes));
    int x = 0;
    for (; x + 16 <= w; x += 16, px += 48) {
        const __m128i* p = reinterpret_cast<const __m128i*>(px);
        const __m128i a = _mm_subs_epu8(_mm_sub_epi8(_mm_loadu_si128(p), la), ra);
        const __m128i b = _mm_subs_epu8(_mm_sub_epi8(_mm_loadu_si128(p + 1), lb), rb);
        const __m128i c = _mm_subs_epu8(_mm_sub_epi8(_mm_loadu_si128(p + 2), lc), rc);
        const __m128i ga = _mm_or_si128(a, _mm_or_si128(_mm_alignr_epi8(b, a, 1), _mm_alignr_epi8(b, a, 2)));
        const __m128i gb = _mm_or_si128(b, _mm_or_si128(_mm_alignr_epi8(c, b, 1), _mm_alignr_epi8(c, b, 2)));
        const __m128i gc = _mm_or_si128(c, _mm_or_si128(_mm_srli_si128(c, 1), _mm_srli_si128(c, 2)));
        const __m128i miss = _mm_or_si128(_mm_shuffle_epi8(ga, pa),
                                          _mm_or_si128(_mm_shuffle_epi8(gb, pb), _mm_shuffle_epi8(gc, pc)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(_mm_cmpeq_epi8(miss, zero), mark));
    }
    return x;
}
#endif

// Closeness to the seed colour on every channel: c - lo <= range, in unsigned bytes.
template <int N>
struct Similar {
    std::uint8_t lo[N], range[N];
    // Writes yes for the similar pixels of a row and 0 for the others.
    void classify(const std::uint8_t* px, std::uint8_t* out, int w, std::uint8_t yes) const {
        if constexpr (N == 1) {
            const std::uint8_t l = lo[0], rg = range[0];
            for (int x = 0; x < w; ++x) out[x] = std::uint8_t(px[x] - l) <= rg ? yes : 0;
        } else {
            int x = 0;
#ifdef TIE_WAND_SSSE3
            static const bool ssse3 = __builtin_cpu_supports("ssse3");
            if (ssse3) x = classifyRgbSsse3(lo, range, px, out, w, yes);
            px += 3 * x;
#endif
            const std::uint8_t l0 = lo[0], l1 = lo[1], l2 = lo[2];
            const std::uint8_t r0 = range[0], r1 = range[1], r2 = range[2];
            for (; x < w; ++x, px += 3) {
                const bool ok = (std::uint8_t(px[0] - l0) <= r0) & (std::uint8_t(px[1] - l1) <= r1) &
                                (std::uint8_t(px[2] - l2) <= r2);
                out[x] = ok ? yes : 0;
            }
        }
    }
};

template <int N>
Similar<N> similarTo(const std::uint8_t* seed, int tolerance) {
    Similar<N> c;
    for (int k = 0; k < N; ++k) {
        const int lo = std::max(0, seed[k] - tolerance), hi = std::min(255, seed[k] + tolerance);
        c.lo[k] = std::uint8_t(lo);
        c.range[k] = std::uint8_t(hi - lo);
    }
    return c;
}

// Leaves 255 on the filled pixels of a plane and 0 everywhere else.
void keepFilled(std::uint8_t* r, int w) {
    for (int x = 0; x < w; ++x) r[x] = r[x] == Filled ? 255 : 0;
}

// Open where a mask row is 0.
void openWhereClear(const std::uint8_t* __restrict m, std::uint8_t* __restrict out, int w) {
    for (int x = 0; x < w; ++x) out[x] = m[x] ? 0 : Open;
}

// 255 on every pixel the outside fill did not reach.
void insideOf(const std::uint8_t* __restrict outside, std::uint8_t* __restrict m, int w) {
    for (int x = 0; x < w; ++x) m[x] = outside[x] == Filled ? 0 : 255;
}

// Fills the holes of a 0/255 mask: every 0 pixel that cannot reach the image border through
// 0 pixels becomes 255.
void fillHoles(TIEBitmap& mask, std::vector<Span>& stack) {
    const int w = mask.Width(), h = mask.Height();
    TIEBitmap outside;
    if (!outside.Allocate(w, h, ie8g)) return;
    auto rowOf = [&](int y) { return outside.ScanLine(y); };
    auto classify = [&](int y, std::uint8_t* out) { openWhereClear(mask.ScanLine(y), out, w); };
    ByteFlood flood(w, h, rowOf, classify, stack);
    for (int x = 0; x < w; ++x) {
        flood.fill(x, 0);
        flood.fill(x, h - 1);
    }
    for (int y = 1; y + 1 < h; ++y) {
        flood.fill(0, y);
        flood.fill(w - 1, y);
    }
    for (int y = 0; y < h; ++y) insideOf(flood.row(y), mask.ScanLine(y), w);
}

}  // namespace

bool TIEMagicWand::Select(const TIEBitmap& image, int x, int y, int tolerance, TIEMagicWandMode mode,
                          bool maxFilter, TIEBitmap& mask) {
    const TIEPixelFormat f = image.PixelFormat();
    if (image.IsEmpty() || (f != ie24RGB && f != ie8g) || x < 0 || y < 0 || x >= image.Width() ||
        y >= image.Height()) {
        mask.FreeImage();
        return false;
    }
    if (mask.Width() != image.Width() || mask.Height() != image.Height() || mask.PixelFormat() != ie8g) {
        if (!mask.Allocate(image.Width(), image.Height(), ie8g)) return false;
    }
    tolerance = std::clamp(tolerance, 0, 255);
    const int w = image.Width(), h = image.Height();
    std::vector<Span> stack;
    stack.reserve(4096);
    const std::uint8_t* seed = image.ScanLine(y) + x * (f == ie24RGB ? 3 : 1);
    auto run = [&](const auto& similar) {
        if (mode == iewGlobal) {
            for (int r = 0; r < h; ++r) similar.classify(image.ScanLine(r), mask.ScanLine(r), w, 255);
            return;
        }
        // Every row the fill reaches is written whole by classify; the others are cleared.
        auto rowOf = [&](int r) { return mask.ScanLine(r); };
        auto classify = [&](int r, std::uint8_t* out) { similar.classify(image.ScanLine(r), out, w, Open); };
        ByteFlood flood(w, h, rowOf, classify, stack);
        flood.fill(x, y);
        for (int r = 0; r < h; ++r) {
            std::uint8_t* m = mask.ScanLine(r);
            if (flood.ready(r)) keepFilled(m, w);
            else std::memset(m, 0, std::size_t(w));
        }
    };
    if (f == ie24RGB) run(similarTo<3>(seed, tolerance));
    else run(similarTo<1>(seed, tolerance));

    if (mode == iewInclusive) fillHoles(mask, stack);
    if (maxFilter) {
        // A symmetric 3 x 3 maximum does not care that the rows are bottom-up.
        cv::Mat m(h, w, CV_8UC1, mask.Bits(), std::size_t(mask.RowLen()));
        cv::dilate(m, m, cv::Mat::ones(3, 3, CV_8U));
    }
    return true;
}
