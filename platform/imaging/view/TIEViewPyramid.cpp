#include "imaging/view/TIEViewPyramid.h"

#include "imaging/TIEParallel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Pixels are handled two channels at a time: blue and red in one word, green and alpha in
// another, each in a 16-bit lane, so a weighted sum whose weights add up to 256 never
// spills into the next lane.
constexpr std::uint32_t Lanes = 0x00FF00FFu;

// Only the portable loops (for tests, which check the vector ones against them).
bool plainLoopsOnly = false;

#if defined(__x86_64__)
bool useAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && !plainLoopsOnly;
}
#endif

// Picture rows merged at once for the lowest level (or the rows of one level pixel, when
// more): each band is halved as soon as it is merged, while it is still in the cache.
constexpr int BandPictureRows = 64;

inline std::uint32_t mean4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    const std::uint32_t br = (a & Lanes) + (b & Lanes) + (c & Lanes) + (d & Lanes);
    const std::uint32_t ga = ((a >> 8) & Lanes) + ((b >> 8) & Lanes) + ((c >> 8) & Lanes) + ((d >> 8) & Lanes);
    return (((br + 0x00020002u) >> 2) & Lanes) | ((((ga + 0x00020002u) >> 2) & Lanes) << 8);
}

#if defined(__x86_64__)
// Four level pixels from eight of each row, as 16-bit channels (lanes: two pixels each):
// each channel's pair side by side (one byte shuffle), summed across, the rows added and
// rounded.
__attribute__((target("avx2"))) inline __m256i mean4Avx2(const std::uint32_t* upper, const std::uint32_t* lower) {
    const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,
                                           0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i a = _mm256_maddubs_epi16(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper)), pairs), ones);
    const __m256i b = _mm256_maddubs_epi16(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower)), pairs), ones);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(a, b), _mm256_set1_epi16(2)), 2);
}

// Level pixels c0.. eight at a time, packed back to bytes: the same as mean4. Returns where
// it stopped (at most c1).
__attribute__((target("avx2"))) int reduceRowAvx2(const std::uint32_t* upper, const std::uint32_t* lower,
                                                  std::uint32_t* to, int c0, int c1) {
    int c = c0;
    for (; c + 8 <= c1; c += 8) {
        const __m256i lo = mean4Avx2(upper + 2 * c, lower + 2 * c);          // c, c+1 | c+2, c+3
        const __m256i hi = mean4Avx2(upper + 2 * c + 8, lower + 2 * c + 8);  // c+4, c+5 | c+6, c+7
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + c), packed);
    }
    return c;
}

// Four level pixels from eight of each row of 24-bit pixels (B, G, R): each 128-bit lane
// takes four picture pixels (twelve bytes of sixteen read) and gives two level pixels, as
// mean4Avx2 does with their fourth byte left at zero. Reads four bytes past the eight pixels.
__attribute__((target("avx2"))) inline __m256i mean4From24Avx2(const std::uint8_t* upper, const std::uint8_t* lower) {
    const __m256i pairs = _mm256_setr_epi8(0, 3, 1, 4, 2, 5, -1, -1, 6, 9, 7, 10, 8, 11, -1, -1,
                                           0, 3, 1, 4, 2, 5, -1, -1, 6, 9, 7, 10, 8, 11, -1, -1);
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i up = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(upper + 12),
                                           reinterpret_cast<const __m128i*>(upper));
    const __m256i down = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(lower + 12),
                                             reinterpret_cast<const __m128i*>(lower));
    const __m256i a = _mm256_maddubs_epi16(_mm256_shuffle_epi8(up, pairs), ones);
    const __m256i b = _mm256_maddubs_epi16(_mm256_shuffle_epi8(down, pairs), ones);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(a, b), _mm256_set1_epi16(2)), 2);
}

// Level pixels c0.. eight at a time from rows of 24-bit pixels `width` long, whole (their
// fourth byte 255): the same as mean4 of the pixels made 32-bit. Returns where it stopped.
__attribute__((target("avx2"))) int reduce24RowAvx2(const std::uint8_t* upper, const std::uint8_t* lower, int width,
                                                    std::uint32_t* to, int c0, int c1) {
    const __m256i opaque = _mm256_set1_epi32(std::int32_t(0xFF000000u));
    int c = c0;
    // Sixteen picture pixels and the four bytes read past them, inside the row.
    for (; c + 8 <= c1 && 6 * (c + 8) + 4 <= 3 * width; c += 8) {
        const std::size_t at = std::size_t(c) * 6;
        const __m256i lo = mean4From24Avx2(upper + at, lower + at);
        const __m256i hi = mean4From24Avx2(upper + at + 24, lower + at + 24);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + c), _mm256_or_si256(packed, opaque));
    }
    return c;
}
#endif

// Level pixels [0, c1) from two rows of 24-bit pixels (B, G, R) `width` long, as reduceRow
// gives them from those pixels made 32-bit and whole (fourth byte 255).
void reduce24Row(const std::uint8_t* upper, const std::uint8_t* lower, int width, std::uint32_t* to, int c1) {
    int c = 0;
#if defined(__x86_64__)
    if (useAvx2()) c = reduce24RowAvx2(upper, lower, width, to, 0, std::min(c1, width / 2));
#endif
    for (; c < c1; ++c) {
        const std::size_t xa = std::size_t(2 * c) * 3, xb = std::size_t(std::min(2 * c + 1, width - 1)) * 3;
        std::uint32_t p = 0xFF000000u;
        for (std::size_t k = 0; k < 3; ++k)
            p |= ((std::uint32_t(upper[xa + k]) + upper[xb + k] + lower[xa + k] + lower[xb + k] + 2) >> 2) << (8 * k);
        to[c] = p;
    }
}

// Every level row from `from` of level n - 1 (width fromWidth, height fromHeight) averaged
// 2 x 2 into row `to` of level n, columns [c0, c1); a last odd column or row repeats.
void reduceRow(const std::uint32_t* upper, const std::uint32_t* lower, int fromWidth, std::uint32_t* to, int c0,
               int c1) {
    // Every pair whole but, for an odd width, the last.
    const int pairs = std::min(c1, fromWidth / 2);
    int c = c0;
#if defined(__x86_64__)
    if (c < pairs && useAvx2()) c = reduceRowAvx2(upper, lower, to, c, pairs);
#endif
    for (; c < pairs; ++c) to[c] = mean4(upper[2 * c], upper[2 * c + 1], lower[2 * c], lower[2 * c + 1]);
    for (; c < c1; ++c) {
        const int xa = 2 * c, xb = std::min(xa + 1, fromWidth - 1);
        to[c] = mean4(upper[xa], upper[xb], lower[xa], lower[xb]);
    }
}

// Each shown pixel is the mean of the level pixels under its footprint, those cut by its
// edges weighing by the part inside (integer weights adding up to 256); taps outside the
// level fold onto its edge.
struct Taps {
    int count = 1;                        // taps per shown pixel (padded with zero weights)
    std::vector<int> index;               // count per shown pixel
    std::vector<std::uint32_t> weight;    // the same
    // The same by tap, for eight shown pixels at a time: tap k of shown pixel i at
    // k * n + i, its weight in both 16-bit halves. Where the taps of a group of eight
    // (shown pixels 8g to 8g + 7) all lie among the sixteen level pixels from
    // groupStart[g], their indices count from there; elsewhere groupStart[g] is -1.
    std::vector<int> byTapIndex;
    std::vector<std::uint32_t> byTapWeight;
    std::vector<int> groupStart;
};

// Fills t's arrays by tap from its arrays by shown pixel (n shown pixels, from a level
// levelSize pixels long).
Taps& withTapPlanes(Taps& t, int n, int levelSize) {
    const std::size_t count = std::size_t(t.count), size = std::size_t(n) * count;
    t.byTapIndex.resize(size);
    t.byTapWeight.resize(size);
    for (std::size_t i = 0; i < std::size_t(n); ++i)
        for (std::size_t k = 0; k < count; ++k) {
            t.byTapIndex[k * std::size_t(n) + i] = t.index[i * count + k];
            t.byTapWeight[k * std::size_t(n) + i] = t.weight[i * count + k] * 0x00010001u;
        }
    t.groupStart.assign(std::size_t(n / 8), -1);
    for (std::size_t g = 0; g < t.groupStart.size(); ++g) {
        const auto first = t.index.begin() + std::ptrdiff_t(g * 8 * count);
        const auto [lo, hi] = std::minmax_element(first, first + std::ptrdiff_t(8 * count));
        const int start = std::min(*lo, levelSize - 16);
        if (start < 0 || *hi - start >= 16) continue;
        t.groupStart[g] = start;
        for (std::size_t k = 0; k < count; ++k)
            for (std::size_t i = g * 8; i < g * 8 + 8; ++i) t.byTapIndex[k * std::size_t(n) + i] -= start;
    }
    return t;
}

Taps tapsFor(int first, int n, double zoom, int view, int offset, int level, int levelSize) {
    const double size = double(1 << level);
    const double footprint = 1.0 / (zoom * size);  // level pixels a shown pixel covers, at least 1
    Taps t;
    t.count = std::max(1, int(std::ceil(footprint)) + 1);
    t.index.assign(std::size_t(n) * std::size_t(t.count), 0);
    t.weight.assign(std::size_t(n) * std::size_t(t.count), 0);
    std::vector<double> w(std::size_t(t.count));
    for (int i = 0; i < n; ++i) {
        const double a = (first + i + view - offset) / zoom / size;
        const double b = a + footprint;
        const int k0 = int(std::floor(a));
        double sum = 0.0;
        for (int k = 0; k < t.count; ++k) {
            const double lo = std::max(a, double(k0 + k)), hi = std::min(b, double(k0 + k + 1));
            w[std::size_t(k)] = hi > lo ? hi - lo : 0.0;
            sum += w[std::size_t(k)];
        }
        if (sum <= 0.0) {
            std::fill(w.begin(), w.end(), 0.0);
            w[0] = 1.0;
            sum = 1.0;
        }
        std::uint32_t* iw = t.weight.data() + std::size_t(i) * std::size_t(t.count);
        int* ix = t.index.data() + std::size_t(i) * std::size_t(t.count);
        int total = 0, largest = 0;
        for (int k = 0; k < t.count; ++k) {
            ix[k] = std::clamp(k0 + k, 0, levelSize - 1);
            iw[k] = std::uint32_t(std::lround(w[std::size_t(k)] / sum * 256.0));
            total += int(iw[k]);
            if (iw[k] > iw[largest]) largest = k;
        }
        iw[largest] = std::uint32_t(int(iw[largest]) + 256 - total);
    }
    // Only as many taps as the widest run of weighing ones: each pixel's run moves to the
    // front, the rest weighs nothing.
    int used = 1;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t* w = t.weight.data() + std::size_t(i) * std::size_t(t.count);
        int lo = 0, hi = t.count - 1;
        while (lo < hi && w[lo] == 0) ++lo;
        while (hi > lo && w[hi] == 0) --hi;
        used = std::max(used, hi - lo + 1);
    }
    if (used < t.count) {
        Taps trimmed;
        trimmed.count = used;
        trimmed.index.assign(std::size_t(n) * std::size_t(used), 0);
        trimmed.weight.assign(std::size_t(n) * std::size_t(used), 0);
        for (int i = 0; i < n; ++i) {
            const std::size_t from = std::size_t(i) * std::size_t(t.count), to = std::size_t(i) * std::size_t(used);
            int k = 0;
            while (k < t.count && t.weight[from + std::size_t(k)] == 0) ++k;
            int m = 0;
            for (; k < t.count && m < used; ++k, ++m) {
                trimmed.index[to + std::size_t(m)] = t.index[from + std::size_t(k)];
                trimmed.weight[to + std::size_t(m)] = t.weight[from + std::size_t(k)];
            }
            for (; m < used; ++m) trimmed.index[to + std::size_t(m)] = trimmed.index[to + std::size_t(m > 0 ? m - 1 : 0)];
        }
        return trimmed;
    }
    return t;
}

template <int Count>
inline std::uint32_t weighed(const std::uint32_t* px, const int* index, const std::uint32_t* weight) {
    std::uint32_t br = 0x00800080u, ga = 0x00800080u;
    for (int k = 0; k < Count; ++k) {
        const std::uint32_t p = px[index[k]];
        br += weight[k] * (p & Lanes);
        ga += weight[k] * ((p >> 8) & Lanes);
    }
    return ((br >> 8) & Lanes) | (ga & 0xFF00FF00u);
}

inline std::uint32_t weighed(const std::uint32_t* px, const int* index, const std::uint32_t* weight, int count) {
    std::uint32_t br = 0, ga = 0;
    for (int k = 0; k < count; ++k) {
        const std::uint32_t p = px[index[k]];
        br += weight[k] * (p & Lanes);
        ga += weight[k] * ((p >> 8) & Lanes);
    }
    return (((br + 0x00800080u) >> 8) & Lanes) | (((ga + 0x00800080u) & 0xFF00FF00u));
}

#if defined(__x86_64__)
// Sums of eight pixels weighed in 16-bit lanes, as weighed does in 32-bit words: blue and
// red in one register, green and alpha in the other, each started at the rounding half.
struct Sums8 {
    __m256i br, ga;
};

__attribute__((target("avx2"))) inline Sums8 startSums() {
    return {_mm256_set1_epi32(0x00800080), _mm256_set1_epi32(0x00800080)};
}

__attribute__((target("avx2"))) inline void addWeighed(Sums8& s, __m256i pixels, __m256i weight) {
    const __m256i lanes = _mm256_set1_epi32(std::int32_t(Lanes));
    s.br = _mm256_add_epi16(s.br, _mm256_mullo_epi16(_mm256_and_si256(pixels, lanes), weight));
    s.ga = _mm256_add_epi16(s.ga, _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(pixels, 8), lanes), weight));
}

__attribute__((target("avx2"))) inline __m256i finishSums(const Sums8& s) {
    return _mm256_or_si256(_mm256_srli_epi16(s.br, 8),
                           _mm256_and_si256(s.ga, _mm256_set1_epi32(std::int32_t(0xFF00FF00u))));
}

// Shown pixels [0, n) of one level row filtered across, eight at a time: each tap's eight
// level pixels picked from the sixteen the group's taps lie among, or gathered where they
// lie further apart. Returns where it stopped.
__attribute__((target("avx2"))) int acrossAvx2(const std::uint32_t* src, const Taps& t, int n, std::uint32_t* to) {
    const int* index = t.byTapIndex.data();
    const std::uint32_t* weight = t.byTapWeight.data();
    const auto* base = reinterpret_cast<const int*>(src);
    const __m256i seven = _mm256_set1_epi32(7);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const int start = t.groupStart[std::size_t(i / 8)];
        __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
        if (start >= 0) {
            low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + start));
            high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + start + 8));
        }
        auto tap = [&](std::size_t at) __attribute__((target("avx2"))) {
            const __m256i ix = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + at));
            if (start < 0) return _mm256_i32gather_epi32(base, ix, 4);
            return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, ix), _mm256_permutevar8x32_epi32(high, ix),
                                      _mm256_cmpgt_epi32(ix, seven));
        };
        __m256i out;
        if (t.count == 1) {
            out = tap(std::size_t(i));
        } else {
            Sums8 s = startSums();
            for (int k = 0; k < t.count; ++k) {
                const std::size_t at = std::size_t(k) * std::size_t(n) + std::size_t(i);
                addWeighed(s, tap(at), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + at)));
            }
            out = finishSums(s);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), out);
    }
    return i;
}

// Shown pixels [0, n) of one frame row from `count` filtered rows and their weights,
// eight at a time. Returns where it stopped.
__attribute__((target("avx2"))) int downAvx2(const std::uint32_t* const* rows, const std::uint32_t* weights, int count,
                                             int n, std::uint32_t* out) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        Sums8 s = startSums();
        for (int k = 0; k < count; ++k)
            addWeighed(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i)),
                       _mm256_set1_epi32(std::int32_t(weights[k] * 0x00010001u)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), finishSums(s));
    }
    return i;
}
#endif

}  // namespace

void TIEViewPyramid::UsePlainLoopsOnly(bool on) { plainLoopsOnly = on; }

void TIEViewPyramid::Invalidate() {
    m_all = true;
    m_dirty.clear();
}

void TIEViewPyramid::Invalidate(const TRect& rect) {
    if (m_all) return;
    const TRect r = rect.Normalized();
    const QRect q = QRect(r.Left, r.Top, r.Width(), r.Height()).intersected(QRect(0, 0, m_width, m_height));
    if (q.isEmpty()) return;
    // Many pieces (a long stroke while the picture is shown at 100 %) become their bounds.
    constexpr std::size_t MostPieces = 64;
    if (m_dirty.size() >= MostPieces) {
        QRect all = q;
        for (const QRect& d : m_dirty) all = all.united(d);
        m_dirty.assign(1, all);
        return;
    }
    m_dirty.push_back(q);
}

void TIEViewPyramid::Clear() {
    m_levels.clear();
    m_sizes.clear();
    m_width = m_height = 0;
    m_lowest = 1;
    m_all = true;
    m_dirty.clear();
}

const QImage* TIEViewPyramid::Level(int n) const {
    return n >= 1 && n <= LevelCount() && !m_levels[std::size_t(n - 1)].isNull() ? &m_levels[std::size_t(n - 1)]
                                                                                  : nullptr;
}

std::size_t TIEViewPyramid::Bytes() const {
    std::size_t bytes = 0;
    for (const QImage& l : m_levels) bytes += std::size_t(l.sizeInBytes());
    return bytes;
}

int TIEViewPyramid::LevelFor(double zoomX, double zoomY) {
    const double z = std::max(zoomX, zoomY);
    if (!(z > 0.0) || z > 0.5) return 0;
    return std::max(1, int(std::floor(std::log2(1.0 / z) + 1e-9)));
}

void TIEViewPyramid::Prepare(int width, int height, const MergeFn& merge, int lowest, const OpaqueRowFn& opaqueRow) {
    if (width <= 0 || height <= 0) { Clear(); return; }
    if (width != m_width || height != m_height || m_levels.empty()) {
        // Sizes only: the levels are made from the lowest one wanted up.
        m_levels.clear();
        int w = width, h = height;
        do {
            w = (w + 1) / 2;
            h = (h + 1) / 2;
            m_levels.emplace_back();
            m_sizes.resize(m_levels.size());
            m_sizes.back() = QSize(w, h);
        } while (w > 1 || h > 1);
        m_sizes.resize(m_levels.size());
        m_width = width;
        m_height = height;
        m_lowest = LevelCount() + 1;
        m_all = true;
    }
    lowest = std::clamp(lowest, 1, LevelCount());
    if (lowest < m_lowest) {
        // A level lower than any kept: all of them are made again from it.
        for (int n = lowest; n <= LevelCount(); ++n) {
            QImage& l = m_levels[std::size_t(n - 1)];
            if (l.isNull()) l = QImage(m_sizes[std::size_t(n - 1)], QImage::Format_RGB32);
            if (l.isNull()) { Clear(); return; }
        }
        m_lowest = lowest;
        m_all = true;
    }
    std::vector<QRect> parts;
    if (m_all) parts.assign(1, QRect(0, 0, m_width, m_height));
    else parts.swap(m_dirty);
    m_all = false;
    m_dirty.clear();
    for (const QRect& part : parts) {
        // The part in the lowest level, then in each level above: whole pixels covering it.
        QRect area(QPoint(part.left() >> m_lowest, part.top() >> m_lowest),
                   QPoint(part.right() >> m_lowest, part.bottom() >> m_lowest));
        makeLowest(area, merge, opaqueRow);
        for (int n = m_lowest + 1; n <= LevelCount(); ++n) {
            area = QRect(QPoint(area.left() / 2, area.top() / 2), QPoint(area.right() / 2, area.bottom() / 2));
            reduce(n, area);
        }
    }
}

// The lowest level over area (its own pixels): the picture merged at 1:1 in bands of rows,
// each band halved as often as the level is below the picture as soon as it is merged. A
// band starts on a whole level pixel, so it halves exactly as the whole picture would.
// An opaque picture read from its own rows is halved from them two rows at a time, the
// first halving already into the band.
void TIEViewPyramid::makeLowest(const QRect& area, const MergeFn& merge, const OpaqueRowFn& opaqueRow) {
    QImage& level = m_levels[std::size_t(m_lowest - 1)];
    const int f = 1 << m_lowest;
    const int x0 = f * area.left(), x1 = std::min(m_width, f * (area.right() + 1));
    const int bandWidth = x1 - x0;
    const int bandRows = std::max(1, BandPictureRows / f);  // level rows a band gives
    TIEParallel::ForRows(area.height(), TIEParallel::ChunksFor((long long)bandWidth * area.height() * f),
                         [&](int j0, int j1, int) {
        // The merge of a band stays on this thread: the bands are shared out already.
        const TIEParallel::KeepSmallWorkHere here(1LL << 40);
        // One buffer for the band, halved in place: each halved row lies before the rows it
        // is made from (rows packed, as wide as they are), and a row's pixels before theirs.
        // Kept by the thread between calls: fresh memory costs a page fault every 4 KB.
        thread_local std::vector<std::uint32_t> memory;
        for (int j = j0; j < j1; j += bandRows) {
            const int rows = std::min(bandRows, j1 - j);
            const int y0 = f * (area.top() + j), y1 = std::min(m_height, f * (area.top() + j + rows));
            int w = bandWidth, h = y1 - y0, step = 0;
            const std::size_t pixels = std::size_t(bandWidth) * std::size_t(opaqueRow ? (h + 1) / 2 : h);
            if (memory.size() < pixels) memory.resize(pixels);
            std::uint32_t* bits = memory.data();
            if (opaqueRow) {
                const int nw = (w + 1) / 2, nh = (h + 1) / 2;
                for (int r = 0; r < nh; ++r) {
                    const int ya = y0 + 2 * r, yb = std::min(ya + 1, y1 - 1);
                    reduce24Row(opaqueRow(ya) + std::size_t(x0) * 3, opaqueRow(yb) + std::size_t(x0) * 3, w,
                                bits + std::size_t(r) * std::size_t(nw), nw);
                }
                w = nw;
                h = nh;
                step = 1;
            } else {
                QImage band(reinterpret_cast<uchar*>(bits), bandWidth, h, qsizetype(bandWidth) * 4,
                            QImage::Format_RGB32);
                merge(band, x0, y0);
            }
            for (; step < m_lowest; ++step) {
                const int nw = (w + 1) / 2, nh = (h + 1) / 2;
                for (int r = 0; r < nh; ++r) {
                    const int ya = 2 * r, yb = std::min(ya + 1, h - 1);
                    reduceRow(bits + std::size_t(ya) * std::size_t(w), bits + std::size_t(yb) * std::size_t(w), w,
                              bits + std::size_t(r) * std::size_t(nw), 0, nw);
                }
                w = nw;
                h = nh;
            }
            const int width = std::min(w, area.width());
            for (int r = 0; r < rows && r < h; ++r)
                std::memcpy(level.scanLine(area.top() + j + r) + std::size_t(area.left()) * 4,
                            bits + std::size_t(r) * std::size_t(w), std::size_t(width) * 4);
        }
    });
}

void TIEViewPyramid::reduce(int n, const QRect& area) {
    const QImage& from = m_levels[std::size_t(n - 2)];
    QImage& to = m_levels[std::size_t(n - 1)];
    TIEParallel::ForRows(area.height(), TIEParallel::ChunksFor((long long)area.width() * area.height() * 4),
                         [&](int j0, int j1, int) {
        for (int j = j0; j < j1; ++j) {
            const int y = area.top() + j;
            const int ya = 2 * y, yb = std::min(ya + 1, from.height() - 1);
            reduceRow(reinterpret_cast<const std::uint32_t*>(from.constScanLine(ya)),
                      reinterpret_cast<const std::uint32_t*>(from.constScanLine(yb)), from.width(),
                      reinterpret_cast<std::uint32_t*>(to.scanLine(y)), area.left(), area.right() + 1);
        }
    });
}

void TIEViewPyramid::Draw(QImage& frame, const QRect& shown, const TIEViewGeometry& g) const {
    if (shown.isEmpty() || m_levels.empty() || m_lowest > LevelCount()) return;
    const int n = std::clamp(LevelFor(g.ZoomX, g.ZoomY), m_lowest, LevelCount());
    const QImage& level = m_levels[std::size_t(n - 1)];
    Taps across = tapsFor(shown.left(), shown.width(), g.ZoomX, g.ViewX, g.OffsetX, n, level.width());
#if defined(__x86_64__)
    const bool vectors = useAvx2();
    if (vectors) withTapPlanes(across, shown.width(), level.width());
#endif
    const Taps down = tapsFor(shown.top(), shown.height(), g.ZoomY, g.ViewY, g.OffsetY, n, level.height());
    const int width = shown.width();
    // At a zoom whose shown pixels are the level's own (a power of two), each shown row
    // across is a run of a level row as it is.
    bool straight = across.count == 1;
    for (int i = 1; i < width && straight; ++i) straight = across.index[std::size_t(i)] == across.index[0] + i;
    const qsizetype bpl = frame.bytesPerLine();
    std::uint8_t* bits = frame.bits();
    // Each range of shown rows filters the level rows it needs across once, into a ring (the
    // rows asked for climb, so a slot taken again is no longer wanted), then down.
    TIEParallel::ForRows(shown.height(), TIEParallel::ChunksFor((long long)width * shown.height() * 2),
                         [&](int j0, int j1, int) {
        const int ringSize = down.count + 1;
        std::vector<std::uint32_t> ring(straight ? 0 : std::size_t(ringSize) * std::size_t(width));
        std::vector<int> ringRow(std::size_t(ringSize), -1);
        std::vector<const std::uint32_t*> rows(std::size_t(down.count));
        std::vector<std::uint32_t> usedWeight(std::size_t(down.count));
        std::vector<std::uint32_t> br(static_cast<std::size_t>(width)), ga(static_cast<std::size_t>(width));
        auto across1 = [&](int y) -> const std::uint32_t* {
            if (straight) return reinterpret_cast<const std::uint32_t*>(level.constScanLine(y)) + across.index[0];
            std::uint32_t* h = ring.data() + std::size_t(y % ringSize) * std::size_t(width);
            if (ringRow[std::size_t(y % ringSize)] == y) return h;
            ringRow[std::size_t(y % ringSize)] = y;
            const auto* src = reinterpret_cast<const std::uint32_t*>(level.constScanLine(y));
            const int* ix = across.index.data();
            const std::uint32_t* iw = across.weight.data();
            int i = 0;
#if defined(__x86_64__)
            if (vectors) i = acrossAvx2(src, across, width, h);
#endif
            switch (across.count) {
            case 1:
                for (; i < width; ++i) h[i] = src[ix[i]];
                break;
            case 2:
                for (; i < width; ++i) h[i] = weighed<2>(src, ix + 2 * i, iw + 2 * i);
                break;
            case 3:
                for (; i < width; ++i) h[i] = weighed<3>(src, ix + 3 * i, iw + 3 * i);
                break;
            case 4:
                for (; i < width; ++i) h[i] = weighed<4>(src, ix + 4 * i, iw + 4 * i);
                break;
            default:
                for (; i < width; ++i)
                    h[i] = weighed(src, ix + std::size_t(i) * std::size_t(across.count),
                                   iw + std::size_t(i) * std::size_t(across.count), across.count);
            }
            return h;
        };
        for (int j = j0; j < j1; ++j) {
            const int* ix = down.index.data() + std::size_t(j) * std::size_t(down.count);
            const std::uint32_t* w = down.weight.data() + std::size_t(j) * std::size_t(down.count);
            int used = 0;
            for (int k = 0; k < down.count; ++k) {
                if (w[k] == 0) continue;
                rows[std::size_t(used)] = across1(ix[k]);
                usedWeight[std::size_t(used++)] = w[k];
            }
            auto* out = reinterpret_cast<std::uint32_t*>(bits + (shown.top() + j) * bpl) + shown.left();
            if (used == 1) {
                std::copy_n(rows[0], width, out);
                continue;
            }
            int done = 0;
#if defined(__x86_64__)
            if (vectors) done = downAvx2(rows.data(), usedWeight.data(), used, width, out);
            if (done == width) continue;
#endif
            // Row by row over the whole width, so that the sums run over plain arrays.
            std::fill(br.begin(), br.end(), 0x00800080u);
            std::fill(ga.begin(), ga.end(), 0x00800080u);
            for (int k = 0; k < used; ++k) {
                const std::uint32_t* r = rows[std::size_t(k)];
                const std::uint32_t wk = usedWeight[std::size_t(k)];
                std::uint32_t* b = br.data();
                std::uint32_t* g = ga.data();
                for (int i = done; i < width; ++i) {
                    b[i] += wk * (r[i] & Lanes);
                    g[i] += wk * ((r[i] >> 8) & Lanes);
                }
            }
            for (int i = done; i < width; ++i) out[i] = ((br[std::size_t(i)] >> 8) & Lanes) | (ga[std::size_t(i)] & 0xFF00FF00u);
        }
    });
}
