#include "SweepMask.h"

#include "PixelIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

// floorIndex and ceilIndex for the row spans, without a call into the maths
// library: where an int64 holds the value, its truncation corrected by one
// is the floor (or the ceiling), exactly.
inline int rowFloor(double v)
{
    if (v > -4e18 && v < 4e18) {
        const double t = static_cast<double>(static_cast<int64_t>(v));
        return indexOf(t > v ? t - 1.0 : t);
    }
    return floorIndex(v);
}

inline int rowCeil(double v)
{
    if (v > -4e18 && v < 4e18) {
        const double t = static_cast<double>(static_cast<int64_t>(v));
        return indexOf(t < v ? t + 1.0 : t);
    }
    return ceilIndex(v);
}

} // namespace

SweepMask::Profile SweepMask::Profile::neon(int falloff, int linear, int trig)
{
    Profile p;
    p.values.resize(kSteps + 1);
    const double full = std::clamp(linear, 0, 100) / 100.0;
    const double shoulder = std::clamp(trig, 0, 100) / 101.0;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = double(i) / kSteps;
        double v;
        switch (falloff) {
        case 1: v = quadraticFalloff(t); break;
        case 2: {
            const double u = std::clamp((t - shoulder) / (1.0 - shoulder), 0.0, 1.0);
            v = 0.5 * (1.0 + std::cos(kPi * u));
            break;
        }
        default: v = t <= full ? 1.0 : (1.0 - t) / (1.0 - full); break;
        }
        p.values[size_t(i)] = static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
    }
    return p;
}

SweepMask::Profile SweepMask::Profile::hard(int blur)
{
    Profile p;
    p.values.assign(kSteps + 1, 255);
    p.rimWidth = 1.0 + 2.0 * std::clamp(blur, 0, 15);
    return p;
}

namespace {

// The tables made last, for the next stroke with the same tip and size: a
// big tip's table takes a good part of a short stroke to make.
struct KeptTable {
    std::vector<uint8_t> values;
    double rimWidth = 0.0;
    double radius = 0.0;
    std::vector<uint8_t> lut;
    double scale = 0.0;
};

std::mutex& keptTablesMutex()
{
    static std::mutex m;
    return m;
}

std::vector<KeptTable>& keptTables()
{
    static std::vector<KeptTable> kept;
    return kept;
}

constexpr size_t kKeptTables = 4;

void padLut(const std::vector<uint8_t>& lut, std::vector<uint8_t>& padded)
{
    padded.assign(lut.size() + 3, 0);
    std::copy(lut.begin(), lut.end(), padded.begin());
}

} // namespace

void SweepMask::Profile::prepare(double r) const
{
    if (r == lutRadius && !lut.empty())
        return;
    {
        std::lock_guard lock(keptTablesMutex());
        std::vector<KeptTable>& kept = keptTables();
        for (size_t k = 0; k < kept.size(); ++k)
            if (kept[k].radius == r && kept[k].rimWidth == rimWidth && kept[k].values == values) {
                lut = kept[k].lut;
                lutScale = kept[k].scale;
                lutRadius = r;
                padLut(lut, lutPadded);
                std::rotate(kept.begin(), kept.begin() + std::ptrdiff_t(k), kept.begin() + std::ptrdiff_t(k) + 1);
                return;
            }
    }
    const double w = std::max(1.0, rimWidth);
    const double R = r + w / 2.0;
    // Fine enough that a pixel half a step off the path is within a level.
    const int n = static_cast<int>(std::clamp(16.0 * R * R, 1024.0, 65536.0));
    lut.resize(size_t(n) + 2);
    lutScale = n / (R * R);
    for (int i = 0; i <= n + 1; ++i) {
        const double d = std::sqrt(std::min(double(i), double(n)) / lutScale);
        const double u = d / r;
        const int k = u >= 1.0 ? kSteps : static_cast<int>(u * kSteps + 0.5);
        const double rim = std::clamp((r - d) / w + 0.5, 0.0, 1.0);
        lut[size_t(i)] = i > n ? 0 : static_cast<uint8_t>(values[size_t(k)] * rim + 0.5);
    }
    lutRadius = r;
    padLut(lut, lutPadded);
    std::lock_guard lock(keptTablesMutex());
    std::vector<KeptTable>& kept = keptTables();
    kept.insert(kept.begin(), KeptTable{values, rimWidth, r, lut, lutScale});
    if (kept.size() > kKeptTables)
        kept.pop_back();
}

bool SweepMask::Profile::prepareDisc(double r, int level, int half) const
{
    prepare(r);
    if (half < 0 || half > kMaxDiscHalf)
        return false;
    if (discRadius == r && discLevel == level && discHalf == half && !disc.empty())
        return true;
    // The same arithmetic render() does for a round end about a whole pixel:
    // there the pixel's offsets from the centre are whole numbers too.
    const float scale = static_cast<float>(lutScale);
    const int n = static_cast<int>(lut.size()) - 2;
    const float dLimit = static_cast<float>((n + 1) / lutScale);
    const int side = 2 * half + 1;
    disc.resize(size_t(side) * size_t(side));
    for (int dy = -half; dy <= half; ++dy) {
        const float py = static_cast<float>(dy);
        uint8_t* row = disc.data() + size_t(dy + half) * size_t(side) + size_t(half);
        for (int dx = -half; dx <= half; ++dx) {
            const float px = static_cast<float>(dx);
            const float d2 = px * px + py * py;
            const int i = !(d2 < dLimit) ? n + 1 : static_cast<int>(d2 * scale + 0.5f);
            row[dx] = level == 255 ? lut[size_t(i)] : static_cast<uint8_t>((lut[size_t(i)] * level + 127) / 255);
        }
    }
    discRadius = r;
    discLevel = level;
    discHalf = half;
    return true;
}

namespace {

// An x interval of one row, and the limits a half-plane puts on it.
struct Interval {
    double lo = -1e300, hi = 1e300;
    bool empty() const { return lo > hi; }
    // Keeps the x with k x + c >= 0.
    void atLeast(double k, double c)
    {
        if (std::abs(k) < 1e-12) {
            if (c < 0.0)
                lo = 1e300;
            return;
        }
        if (k > 0.0)
            lo = std::max(lo, -c / k);
        else
            hi = std::min(hi, -c / k);
    }
};

} // namespace

namespace {

// Pieces with at most this many pixels a row on average go the narrow way.
constexpr int kNarrowPerRow = 8;
// Bytes kept after a mask's last row (see sweep()).
constexpr size_t kRowSlack = 8;

// What the row spans of a piece depend on (see sweep()).
struct RowShape {
    double ax, ay, bx, by;   // the piece
    double ux, uy;           // its direction
    double jx, jy;           // the piece before's direction, with hasJoin
    double R;                // the reach of the tip, rim included
    double Lc;               // the piece's length, 0 for a round end alone
    bool hasJoin, endCap;
    int boxLeft, boxRight;   // the box the spans are cut to
};

// What the spans of a piece's rows add up to: the columns and rows that
// hold paint and how many pixels.
struct SpanExtent {
    int x0, x1, firstRow, lastRow, count;
};

// The x range [x0, x1) of row y that holds the piece: the sides, the round
// end and the start (the wedge a turn opens, with a join); {0, 0} for none.
SweepMask::Profile::RowSpan rowSpan(const RowShape& p, int y)
{
    const double ax = p.ax, ay = p.ay, bx = p.bx, by = p.by, ux = p.ux, uy = p.uy, jx = p.jx, jy = p.jy, R = p.R, Lc = p.Lc;
    double lo = 1e300, hi = -1e300;
    auto take = [&](const Interval& i) {
        if (!i.empty()) {
            lo = std::min(lo, i.lo);
            hi = std::max(hi, i.hi);
        }
    };
    auto disc = [&](double cx, double cy, Interval& i) {
        const double h = R * R - (y - cy) * (y - cy);
        if (h < 0.0) {
            i.lo = 1e300;
            return;
        }
        const double s = std::sqrt(h);
        i.lo = std::max(i.lo, cx - s);
        i.hi = std::min(i.hi, cx + s);
    };
    const double py = y - ay;
    if (Lc > 0.0) {
        // The sides: 0 <= (p - A).u <= L, |(p - A) x u| <= R.
        Interval band;
        band.atLeast(ux, -ax * ux + py * uy);
        band.atLeast(-ux, ax * ux - py * uy + Lc);
        band.atLeast(uy, -ax * uy - py * ux + R);
        band.atLeast(-uy, ax * uy + py * ux + R);
        take(band);
    }
    if (p.endCap) {
        Interval cap;
        disc(bx, by, cap);
        if (p.hasJoin || Lc > 0.0)
            cap.atLeast(ux, -bx * ux + (y - by) * uy);
        take(cap);
    }
    if (Lc > 0.0) {
        Interval start;
        disc(ax, ay, start);
        if (p.hasJoin) {
            // Only the wedge beyond the end of the piece before and behind this one.
            start.atLeast(jx, -ax * jx + py * jy);
            start.atLeast(-ux, ax * ux - py * uy);
        }
        take(start);
    }
    SweepMask::Profile::RowSpan sp{0, 0};
    if (lo <= hi) {
        sp.x0 = std::max(p.boxLeft, rowFloor(lo));
        sp.x1 = std::min(p.boxRight, rowCeil(hi) + 1);
    }
    if (sp.x0 >= sp.x1)
        sp = SweepMask::Profile::RowSpan{0, 0};
    return sp;
}

std::atomic<bool>& wideVectorsAllowed()
{
    static std::atomic<bool> allowed{true};
    return allowed;
}

#if defined(__x86_64__)
bool cpuHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// rowSpan() for four rows at once, step for step in the same double
// arithmetic (each lane rounds as the scalar code does; no fused
// multiply-adds), the comparisons picking what std::min, std::max and the
// interval tests pick.
struct Interval4 {
    __m256d lo, hi;
};

#define KRE_AVX2 __attribute__((target("avx2"), always_inline)) inline

KRE_AVX2 __m256d pick4(__m256d no, __m256d yes, __m256d mask) { return _mm256_blendv_pd(no, yes, mask); }

// Interval::atLeast(k, c) in four lanes.
KRE_AVX2 void atLeast4(Interval4& i, double k, __m256d c)
{
    if (std::abs(k) < 1e-12) {
        i.lo = pick4(i.lo, _mm256_set1_pd(1e300), _mm256_cmp_pd(c, _mm256_setzero_pd(), _CMP_LT_OQ));
        return;
    }
    const __m256d v = _mm256_div_pd(_mm256_xor_pd(c, _mm256_set1_pd(-0.0)), _mm256_set1_pd(k));
    if (k > 0.0)
        i.lo = pick4(i.lo, v, _mm256_cmp_pd(i.lo, v, _CMP_LT_OQ));   // std::max(lo, v)
    else
        i.hi = pick4(i.hi, v, _mm256_cmp_pd(v, i.hi, _CMP_LT_OQ));   // std::min(hi, v)
}

// take(): the union's lo and hi grow by i where i is not empty.
KRE_AVX2 void take4(__m256d& lo, __m256d& hi, const Interval4& i)
{
    const __m256d nonEmpty = _mm256_cmp_pd(i.lo, i.hi, _CMP_NGT_UQ);
    const __m256d newLo = pick4(lo, i.lo, _mm256_cmp_pd(i.lo, lo, _CMP_LT_OQ));   // std::min(lo, i.lo)
    const __m256d newHi = pick4(hi, i.hi, _mm256_cmp_pd(hi, i.hi, _CMP_LT_OQ));   // std::max(hi, i.hi)
    lo = pick4(lo, newLo, nonEmpty);
    hi = pick4(hi, newHi, nonEmpty);
}

// The disc about (cx, cy) cut into i.
KRE_AVX2 void disc4(Interval4& i, __m256d yd, double cx, double cy, double R)
{
    const __m256d d = _mm256_sub_pd(yd, _mm256_set1_pd(cy));
    const __m256d h = _mm256_sub_pd(_mm256_set1_pd(R * R), _mm256_mul_pd(d, d));
    const __m256d none = _mm256_cmp_pd(h, _mm256_setzero_pd(), _CMP_LT_OQ);
    const __m256d s = _mm256_sqrt_pd(_mm256_max_pd(h, _mm256_setzero_pd()));
    const __m256d left = _mm256_sub_pd(_mm256_set1_pd(cx), s), right = _mm256_add_pd(_mm256_set1_pd(cx), s);
    const __m256d lo = pick4(i.lo, left, _mm256_cmp_pd(i.lo, left, _CMP_LT_OQ));
    const __m256d hi = pick4(i.hi, right, _mm256_cmp_pd(right, i.hi, _CMP_LT_OQ));
    i.lo = pick4(lo, _mm256_set1_pd(1e300), none);
    i.hi = pick4(hi, i.hi, none);
}

// indexOf(): clamped to the far index, then truncated (the values are whole).
KRE_AVX2 __m128i index4(__m256d v)
{
    const __m256d far = _mm256_set1_pd(kFarIndex), nearFar = _mm256_set1_pd(-kFarIndex);
    v = pick4(v, nearFar, _mm256_cmp_pd(v, nearFar, _CMP_LT_OQ));
    v = pick4(v, far, _mm256_cmp_pd(far, v, _CMP_LT_OQ));
    return _mm256_cvttpd_epi32(v);
}

// Rows from top to bottom, four at a time, into spans; `extent` grows by them.
__attribute__((target("avx2"))) void rowSpansAvx2(const RowShape& p, int top, int bottom, SweepMask::Profile::RowSpan* spans,
                                                  SpanExtent& extent)
{
    const double ax = p.ax, ay = p.ay, bx = p.bx, by = p.by, ux = p.ux, uy = p.uy, jx = p.jx, jy = p.jy, R = p.R, Lc = p.Lc;
    const Interval4 open{_mm256_set1_pd(-1e300), _mm256_set1_pd(1e300)};
    // The terms that do not change along the piece, formed as the scalar
    // code forms them.
    const double sideA = -ax * ux, sideB = ax * ux, sideC = -ax * uy, sideD = ax * uy;
    const double capA = -bx * ux, joinA = -ax * jx;
    const __m128i boxLeft = _mm_set1_epi32(p.boxLeft), boxRight = _mm_set1_epi32(p.boxRight);
    __m128i minX0 = _mm_set1_epi32(extent.x0), maxX1 = _mm_set1_epi32(extent.x1), count = _mm_setzero_si128();
    int y = top;
    // The last group may run past bottom: those rows are worked out (plain
    // arithmetic) and not kept.
    SweepMask::Profile::RowSpan last[4];
    for (; y < bottom; y += 4) {
        SweepMask::Profile::RowSpan* to = y + 4 <= bottom ? spans + (y - top) : last;
        const __m256d yd = _mm256_add_pd(_mm256_set1_pd(double(y)), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
        const __m256d py = _mm256_sub_pd(yd, _mm256_set1_pd(ay));
        __m256d lo = _mm256_set1_pd(1e300), hi = _mm256_set1_pd(-1e300);
        if (Lc > 0.0) {
            Interval4 band = open;
            const __m256d pyUy = _mm256_mul_pd(py, _mm256_set1_pd(uy)), pyUx = _mm256_mul_pd(py, _mm256_set1_pd(ux));
            atLeast4(band, ux, _mm256_add_pd(_mm256_set1_pd(sideA), pyUy));
            atLeast4(band, -ux, _mm256_add_pd(_mm256_sub_pd(_mm256_set1_pd(sideB), pyUy), _mm256_set1_pd(Lc)));
            atLeast4(band, uy, _mm256_add_pd(_mm256_sub_pd(_mm256_set1_pd(sideC), pyUx), _mm256_set1_pd(R)));
            atLeast4(band, -uy, _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(sideD), pyUx), _mm256_set1_pd(R)));
            take4(lo, hi, band);
        }
        if (p.endCap) {
            Interval4 cap = open;
            disc4(cap, yd, bx, by, R);
            if (p.hasJoin || Lc > 0.0)
                atLeast4(cap, ux, _mm256_add_pd(_mm256_set1_pd(capA), _mm256_mul_pd(_mm256_sub_pd(yd, _mm256_set1_pd(by)), _mm256_set1_pd(uy))));
            take4(lo, hi, cap);
        }
        if (Lc > 0.0) {
            Interval4 start = open;
            disc4(start, yd, ax, ay, R);
            if (p.hasJoin) {
                atLeast4(start, jx, _mm256_add_pd(_mm256_set1_pd(joinA), _mm256_mul_pd(py, _mm256_set1_pd(jy))));
                atLeast4(start, -ux, _mm256_sub_pd(_mm256_set1_pd(sideB), _mm256_mul_pd(py, _mm256_set1_pd(uy))));
            }
            take4(lo, hi, start);
        }
        const __m128i some = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
            _mm256_castpd_si256(_mm256_cmp_pd(lo, hi, _CMP_LE_OQ)), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
        const __m128i x0 = _mm_max_epi32(boxLeft, index4(_mm256_floor_pd(lo)));
        const __m128i x1 = _mm_min_epi32(boxRight, _mm_add_epi32(index4(_mm256_ceil_pd(hi)), _mm_set1_epi32(1)));
        const __m128i rows = _mm_cmplt_epi32(_mm_setr_epi32(y, y + 1, y + 2, y + 3), _mm_set1_epi32(bottom));
        const __m128i keep = _mm_and_si128(_mm_and_si128(some, _mm_cmplt_epi32(x0, x1)), rows);
        const __m128i k0 = _mm_and_si128(keep, x0), k1 = _mm_and_si128(keep, x1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi32(k0, k1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2), _mm_unpackhi_epi32(k0, k1));
        if (to == last)
            std::copy_n(last, bottom - y, spans + (y - top));
        const int kept = _mm_movemask_ps(_mm_castsi128_ps(keep));
        if (kept) {
            minX0 = _mm_min_epi32(minX0, _mm_blendv_epi8(minX0, x0, keep));
            maxX1 = _mm_max_epi32(maxX1, _mm_blendv_epi8(maxX1, x1, keep));
            count = _mm_add_epi32(count, _mm_and_si128(keep, _mm_sub_epi32(x1, x0)));
            if (extent.firstRow > y + __builtin_ctz(unsigned(kept)))
                extent.firstRow = y + __builtin_ctz(unsigned(kept));
            extent.lastRow = y + 32 - __builtin_clz(unsigned(kept));
        }
    }
    alignas(16) int lanes[3][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), minX0);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), maxX1);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), count);
    for (int k = 0; k < 4; ++k) {
        extent.x0 = std::min(extent.x0, lanes[0][k]);
        extent.x1 = std::max(extent.x1, lanes[1][k]);
        extent.count += lanes[2][k];
    }
}

// What a pixel's value depends on besides its place (see sweep()).
struct PixelShape {
    double ox, oy;
    float fux, fuy, fjx, fjy, jO, tLow, tHigh, cutLow, cutHigh, dLimit, scale;
    bool cutStart, cutEnd, halfCap;
    int n, level;
    const uint8_t* lut;
    const uint8_t* lutPadded;   // lut read four bytes at a time
};

// float(v - o) for eight whole numbers v: each difference rounded once to
// double and once to float, as in the row loop.
KRE_AVX2 __m256 offsetsFrom(const int32_t* v, __m256d o)
{
    const __m128 a = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v))), o));
    const __m128 b = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4))), o));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(a), b, 1);
}

// A piece's numbers in eight lanes each, for the steps from a pixel's offsets
// to its place in the falloff table.
struct PixelLanes {
    __m256 fux, fuy, fjx, low, high, cutLow, cutHigh, limit, scale;
    __m256 startMask, endMask, capMask;
    __m256i off;
};

// All bits of every lane set when on, none when off.
KRE_AVX2 __m256 allLanes(bool on) { return _mm256_castsi256_ps(_mm256_set1_epi32(on ? -1 : 0)); }

KRE_AVX2 PixelLanes pixelLanes(const PixelShape& p)
{
    return PixelLanes{_mm256_set1_ps(p.fux),    _mm256_set1_ps(p.fuy),     _mm256_set1_ps(p.fjx),
                      _mm256_set1_ps(p.tLow),   _mm256_set1_ps(p.tHigh),   _mm256_set1_ps(p.cutLow),
                      _mm256_set1_ps(p.cutHigh), _mm256_set1_ps(p.dLimit), _mm256_set1_ps(p.scale),
                      allLanes(p.cutStart),     allLanes(p.cutEnd),        allLanes(p.halfCap),
                      _mm256_set1_epi32(p.n + 1)};
}

// Eight pixels' places in the falloff table (n + 1 where the piece paints
// nothing), in the single-precision steps of the four-pixel loop of sweep():
// px and py are their offsets, along is py * fuy and join py * fjy + jO.
KRE_AVX2 __m256i pixelIndices(const PixelLanes& v, __m256 px, __m256 py, __m256 along, __m256 join)
{
    const __m256 t = _mm256_add_ps(_mm256_mul_ps(px, v.fux), along);
    const __m256 tc = _mm256_min_ps(v.high, _mm256_max_ps(v.low, t));
    const __m256 ex = _mm256_sub_ps(px, _mm256_mul_ps(tc, v.fux));
    const __m256 ey = _mm256_sub_ps(py, _mm256_mul_ps(tc, v.fuy));
    const __m256 d2 = _mm256_add_ps(_mm256_mul_ps(ex, ex), _mm256_mul_ps(ey, ey));
    const __m256 before = _mm256_cmp_ps(t, v.cutLow, _CMP_LT_OQ);
    const __m256 behindJoin = _mm256_cmp_ps(_mm256_add_ps(_mm256_mul_ps(px, v.fjx), join), _mm256_setzero_ps(), _CMP_LE_OQ);
    __m256 cut = _mm256_and_ps(_mm256_and_ps(before, v.startMask), behindJoin);
    cut = _mm256_or_ps(cut, _mm256_and_ps(_mm256_cmp_ps(t, v.cutHigh, _CMP_GT_OQ), v.endMask));
    cut = _mm256_or_ps(cut, _mm256_and_ps(before, v.capMask));
    cut = _mm256_or_ps(cut, _mm256_cmp_ps(d2, v.limit, _CMP_NLT_UQ));
    const __m256i i = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(d2, v.scale), _mm256_set1_ps(0.5f)));
    return _mm256_blendv_epi8(i, v.off, _mm256_castps_si256(cut));
}

// The table's value at a pixel, at the piece's level.
[[maybe_unused]] inline uint8_t levelled(uint8_t v, int level) { return level == 255 ? v : static_cast<uint8_t>((v * level + 127) / 255); }

// levelled() of the table's values at eight places, in the low eight bytes:
// the entries read as the low byte of four, and (v * level + 127) / 255
// worked out in 16-bit lanes as x * 0x8081 >> 23, which is x / 255 for every
// x below 65536.
KRE_AVX2 __m128i tableBytes(const PixelShape& p, __m256i index)
{
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(p.lutPadded), index, 1);
    const __m256i v = _mm256_and_si256(words, _mm256_set1_epi32(0xFF));
    __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    if (p.level != 255) {
        const __m128i x = _mm_add_epi16(_mm_mullo_epi16(w, _mm_set1_epi16(static_cast<short>(p.level))), _mm_set1_epi16(127));
        w = _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
    }
    return _mm_packus_epi16(w, w);
}

// The pixels of a narrow piece, eight at a time whatever row they lie in
// (a piece a pixel or two long holds a few pixels a row across the tip's
// width): each lane takes the steps the four-pixel loop of sweep() takes in
// single precision, from the same offsets. xs, ys and at hold each pixel's
// column, row and place in out; count of them.
__attribute__((target("avx2"))) void narrowPixelsAvx2(const PixelShape& p, const int32_t* xs, const int32_t* ys, const int32_t* at,
                                                      int count, uint8_t* out)
{
    const PixelLanes v = pixelLanes(p);
    const __m256 vfuy = _mm256_set1_ps(p.fuy), vfjy = _mm256_set1_ps(p.fjy), vjO = _mm256_set1_ps(p.jO);
    const __m256d vox = _mm256_set1_pd(p.ox), voy = _mm256_set1_pd(p.oy);
    alignas(16) uint8_t values[16];
    for (int k = 0; k < count; k += 8) {
        const __m256 px = offsetsFrom(xs + k, vox);
        const __m256 py = offsetsFrom(ys + k, voy);
        const __m256 along = _mm256_mul_ps(py, vfuy);
        const __m256 join = _mm256_add_ps(_mm256_mul_ps(py, vfjy), vjO);
        _mm_store_si128(reinterpret_cast<__m128i*>(values), tableBytes(p, pixelIndices(v, px, py, along, join)));
        const int lanes = std::min(8, count - k);
        for (int j = 0; j < lanes; ++j)
            out[at[k + j]] = values[j];
    }
}

// The column, row and place in the image of each pixel in the spans of rows
// firstRow to lastRow, in order, into xs, ys and at (as narrowPixelsAvx2()
// takes them), eight entries stored at a time: each list has room for seven
// past its last pixel.
__attribute__((target("avx2"))) void listPixelsAvx2(const SweepMask::Profile::RowSpan* spans, int firstRow, int lastRow, int32_t stride,
                                                    int originX, int originY, int32_t* xs, int32_t* ys, int32_t* at)
{
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int k = 0;
    for (int y = firstRow; y < lastRow; ++y) {
        const SweepMask::Profile::RowSpan sp = spans[y - firstRow];
        const __m256i row = _mm256_set1_epi32(y), base = _mm256_set1_epi32((y - originY) * stride - originX);
        for (int x = sp.x0; x < sp.x1; x += 8) {
            const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(x), steps);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(xs + k), columns);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(ys + k), row);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + k), _mm256_add_epi32(base, columns));
            k += std::min(8, sp.x1 - x);
        }
    }
}

// The pixels of a piece row by row, eight at a time: the same single-precision
// steps as the four-pixel loop of sweep(), from the same offsets. Row y's
// pixel x is image[(y - originY) * stride + x - originX]; spans[j] is row
// firstRow + j's range.
__attribute__((target("avx2"))) void rowPixelsAvx2(const PixelShape& p, const SweepMask::Profile::RowSpan* spans, int firstRow,
                                                   int lastRow, uint8_t* image, size_t stride, int originX, int originY)
{
    const PixelLanes v = pixelLanes(p);
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256d vox = _mm256_set1_pd(p.ox);
    for (int y = firstRow; y < lastRow; ++y) {
        const SweepMask::Profile::RowSpan sp = spans[y - firstRow];
        if (sp.x0 >= sp.x1)
            continue;
        uint8_t* row = image + size_t(y - originY) * stride - originX;
        const float py = static_cast<float>(y - p.oy);
        const float pyAlong = py * p.fuy, pyJoin = py * p.fjy + p.jO;
        const __m256 vpy = _mm256_set1_ps(py), vAlong = _mm256_set1_ps(pyAlong), vJoin = _mm256_set1_ps(pyJoin);
        for (int x = sp.x0; x < sp.x1; x += 8) {
            const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), steps);
            const __m128 a = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(xs)), vox));
            const __m128 b = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(xs, 1)), vox));
            const __m256 px = _mm256_insertf128_ps(_mm256_castps128_ps256(a), b, 1);
            // Eight bytes stored whatever the span holds: the bytes past it
            // are left to rows below (worked later) or to the slack after
            // the image, and nothing reads out outside the spans.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x), tableBytes(p, pixelIndices(v, px, vpy, vAlong, vJoin)));
        }
    }
}
#undef KRE_AVX2
#endif

} // namespace

void SweepMask::allowWideVectors(bool on)
{
    wideVectorsAllowed() = on;
}

bool SweepMask::bounds(double ax, double ay, double bx, double by, double r, const Profile& profile, int level,
                       const double* joinDir, bool endCap, const PaintRect& clip, PaintRect& box)
{
    GreyImage none;
    int left = 0, top = 0;
    std::vector<int> rowSpans;
    if (!sweep(ax, ay, bx, by, r, profile, level, joinDir, endCap, clip, none, left, top, rowSpans, false))
        return false;
    box = PaintRect{left, top, left + none.width, top + none.height};
    return true;
}

bool SweepMask::heldEndEdge(double x, double y, double r, const Profile& profile, const double dir[2], const PaintRect& clip,
                            PaintRect& reach, int& edge)
{
    if (!(r > 0.0) || profile.values.size() != size_t(Profile::kSteps + 1) || clip.empty() || !dir)
        return false;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r))
        return false;
    const double ux = dir[0], uy = dir[1];
    if (!(std::abs(ux) >= 1e-12))
        return false;
    // The box and the row shape sweep() makes for a piece of no length
    // with a join: the half disc ahead of dir.
    const double w = std::max(1.0, profile.rimWidth);
    const double R = r + w / 2.0;
    reach = PaintRect{rowFloor(x - R), rowFloor(y - R), rowCeil(x + R) + 1, rowCeil(y + R) + 1}.intersected(clip);
    if (reach.empty())
        return false;
    const RowShape shape{x, y, x, y, ux, uy, ux, uy, R, 0.0, true, true, reach.left, reach.right};
    // Facing right, the half-plane limits each row's left end only, so the
    // right end of row y is the disc's, cx + s(y), cut to the box; s(y) falls
    // (rounding included) as y - cy grows either way, so no row reaches
    // further right than the row or two nearest the centre. Facing left, the
    // same for the left end.
    const int rows[2] = {rowFloor(y), rowCeil(y)};
    for (int k = 0; k < (rows[1] != rows[0] ? 2 : 1); ++k) {
        if (rows[k] < reach.top || rows[k] >= reach.bottom)
            return false;
        const Profile::RowSpan sp = rowSpan(shape, rows[k]);
        if (sp.x0 >= sp.x1)
            return false;
        const int at = ux > 0.0 ? sp.x1 : sp.x0;
        edge = k == 0 ? at : ux > 0.0 ? std::max(edge, at) : std::min(edge, at);
    }
    return true;
}

bool SweepMask::render(double ax, double ay, double bx, double by, double r, const Profile& profile, int level,
                       const double* joinDir, bool endCap, const PaintRect& clip, GreyImage& out, int& left, int& top,
                       std::vector<int>& rowSpans)
{
    return sweep(ax, ay, bx, by, r, profile, level, joinDir, endCap, clip, out, left, top, rowSpans, true);
}

bool SweepMask::renderMeasured(double ax, double ay, double bx, double by, double r, const Profile& profile, int level,
                               const double* joinDir, bool endCap, const PaintRect& clip, GreyImage& out, int& left, int& top,
                               std::vector<int>& rowSpans, PieceLength& length)
{
    return sweep(ax, ay, bx, by, r, profile, level, joinDir, endCap, clip, out, left, top, rowSpans, true, &length);
}

bool SweepMask::sweep(double ax, double ay, double bx, double by, double r, const Profile& profile, int level,
                      const double* joinDir, bool endCap, const PaintRect& clip, GreyImage& out, int& left, int& top,
                      std::vector<int>& rowSpans, bool pixels, PieceLength* length)
{
    if (!(r > 0.0) || profile.values.size() != size_t(Profile::kSteps + 1) || clip.empty() || level <= 0)
        return false;
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by) || !std::isfinite(r))
        return false;
    const double w = std::max(1.0, profile.rimWidth);
    // Beyond R nothing is painted: the rim ramp ends half its width outside r.
    const double R = r + w / 2.0;
    const double dx = bx - ax, dy = by - ay;
    const double L = length ? (*length)(dx, dy) : std::hypot(dx, dy);
    double ux = 1.0, uy = 0.0;
    bool hasJoin = joinDir != nullptr;
    double jx = 0.0, jy = 0.0;
    if (hasJoin) {
        jx = joinDir[0];
        jy = joinDir[1];
    }
    if (L > 1e-9) {
        ux = dx / L;
        uy = dy / L;
    } else if (hasJoin) {
        // A cap: the half disc ahead of the piece before.
        ux = jx;
        uy = jy;
        endCap = true;
    } else {
        endCap = true;
    }
    const double Lc = L > 1e-9 ? L : 0.0;

    const PaintRect box = PaintRect{floorIndex(std::min(ax, bx) - R), floorIndex(std::min(ay, by) - R),
                                    ceilIndex(std::max(ax, bx) + R) + 1, ceilIndex(std::max(ay, by) + R) + 1}
                              .intersected(clip);
    if (box.empty())
        return false;

    // Each row's x interval: the union of the parts the piece paints.
    using Span = Profile::RowSpan;
    std::vector<Span>& spans = profile.spans;
    spans.resize(size_t(box.height()));
    const RowShape shape{ax, ay, bx, by, ux, uy, jx, jy, R, Lc, hasJoin, endCap, box.left, box.right};
    SpanExtent extent{box.right, box.left, box.bottom, box.top, 0};
    bool spansDone = false;
#if defined(__x86_64__)
    if (wideVectorsAllowed().load(std::memory_order_relaxed) && cpuHasAvx2()) {
        rowSpansAvx2(shape, box.top, box.bottom, spans.data(), extent);
        spansDone = true;
    }
#endif
    if (!spansDone)
        for (int row = box.top; row < box.bottom; ++row) {
            const Span sp = spans[size_t(row - box.top)] = rowSpan(shape, row);
            if (sp.x0 < sp.x1) {
                extent.x0 = std::min(extent.x0, sp.x0);
                extent.x1 = std::max(extent.x1, sp.x1);
                extent.firstRow = std::min(extent.firstRow, row);
                extent.lastRow = row + 1;
                extent.count += sp.x1 - sp.x0;
            }
        }
    const int x0All = extent.x0, x1All = extent.x1, firstRow = extent.firstRow, lastRow = extent.lastRow;
    const int count = extent.count;   // pixels in the spans
    (void)count;   // read by the wide paths only
    if (x0All >= x1All)
        return false;

    left = x0All;
    top = firstRow;
    out.width = x1All - x0All;
    out.height = lastRow - firstRow;
    if (!pixels)
        return true;
    // Only grown: out is written inside the spans alone, so a piece after a
    // larger one need not clear the bytes it will not use. Eight bytes of
    // slack after the last row take the whole groups of eight the row loops
    // store.
    if (out.pixels.size() < size_t(out.width) * size_t(out.height) + kRowSlack)
        out.pixels.resize(size_t(out.width) * size_t(out.height) + kRowSlack);
    uint8_t* const image = out.pixels.data();
    const size_t stride = size_t(out.width);
    const int originX = left, originY = firstRow;
    // Row y's pixel x is rowAt(y)[x].
    auto rowAt = [&](int y) { return image + size_t(y - originY) * stride - originX; };
    rowSpans.resize(size_t(out.height) * 2);
    for (int y = firstRow; y < lastRow; ++y) {
        const Span sp = spans[size_t(y - box.top)];
        rowSpans[size_t(y - firstRow) * 2] = sp.x0;
        rowSpans[size_t(y - firstRow) * 2 + 1] = sp.x1;
    }

    profile.prepare(r);
    if (profile.lutPadded.size() != profile.lut.size() + 3)
        padLut(profile.lut, profile.lutPadded);
    const uint8_t* lut = profile.lut.data();
    const float scale = static_cast<float>(profile.lutScale);
    const int n = static_cast<int>(profile.lut.size()) - 2;
    const int lv = std::clamp(level, 0, 255);
    // Pixels are measured from the point of the piece nearest the rows
    // painted, so single precision holds even for ends far off the image.
    const double midX = (x0All + x1All) / 2.0, midY = (firstRow + lastRow) / 2.0;
    const double tO = std::clamp((midX - ax) * ux + (midY - ay) * uy, 0.0, Lc);
    const double ox = ax + tO * ux, oy = ay + tO * uy;
    const float fux = static_cast<float>(ux), fuy = static_cast<float>(uy);
    const float tLow = static_cast<float>(-tO), tHigh = static_cast<float>(Lc - tO);
    // A pixel on a piece's very end belongs to that piece, not to the next:
    // rounding must not hand it over.
    constexpr float kTie = 1.0f / 256.0f;
    const float cutLow = tLow - kTie, cutHigh = tHigh + kTie;
    const float fjx = static_cast<float>(jx), fjy = static_cast<float>(jy);
    // The join test measures from the piece's start.
    const float jO = static_cast<float>((ox - ax) * jx + (oy - ay) * jy);
    const float dLimit = static_cast<float>((n + 1) / profile.lutScale);
    const bool cutStart = hasJoin && Lc > 0.0;   // behind the start only the wedge
    const bool cutEnd = !endCap;
    const bool halfCap = hasJoin && Lc <= 0.0;

    // A round end about a whole pixel (where the pointer reported) takes its
    // values from the disc kept for this radius: each pixel's offsets are
    // whole numbers, so its distance, and so its value, is the disc's. Only
    // the half ahead of the piece before is kept.
    if (halfCap && std::abs(ax) < 1e8 && std::abs(ay) < 1e8 && ax == std::floor(ax) && ay == std::floor(ay) &&
        std::abs(jx) <= 2.0 && std::abs(jy) <= 2.0) {
        const int cx = static_cast<int>(ax), cy = static_cast<int>(ay);
        const int half = ceilIndex(R) + 2;
        if (x0All - cx >= -half && x1All - 1 - cx <= half && firstRow - cy >= -half && lastRow - 1 - cy <= half &&
            profile.prepareDisc(r, lv, half)) {
            const size_t side = size_t(2 * half + 1);
            for (int y = firstRow; y < lastRow; ++y) {
                const Span sp = spans[size_t(y - box.top)];
                if (sp.x0 >= sp.x1)
                    continue;
                uint8_t* row = rowAt(y);
                const uint8_t* values = profile.disc.data() + size_t(y - cy + half) * side;
                const float pyAlong = static_cast<float>(y - cy) * fuy;
                // Behind the piece before (t < cutLow) the end paints nothing.
                // t only grows with x when fux >= 0 (and only falls when it
                // is negative), rounding included, so each row is one run
                // behind and one ahead, split where the same test turns.
                auto behind = [&](int x) { return static_cast<float>(x - cx) * fux + pyAlong < cutLow; };
                int split = sp.x0;
                if (fux != 0.0f) {
                    const double guess = cx + (double(cutLow) - double(pyAlong)) / double(fux);
                    split = static_cast<int>(std::clamp(std::floor(guess), double(sp.x0), double(sp.x1)));
                }
                const bool rising = fux >= 0.0f;
                // The first x whose test differs from the row's start (rising:
                // the first ahead; falling: the first behind).
                auto turned = [&](int x) { return rising ? !behind(x) : behind(x); };
                while (split > sp.x0 && turned(split - 1))
                    --split;
                while (split < sp.x1 && !turned(split))
                    ++split;
                const int aheadFrom = rising ? split : sp.x0;
                const int aheadTo = rising ? sp.x1 : split;
                std::memset(row + sp.x0, 0, size_t(sp.x1 - sp.x0));
                if (aheadFrom < aheadTo)
                    std::memcpy(row + aheadFrom, values + (aheadFrom - cx + half), size_t(aheadTo - aheadFrom));
            }
            return true;
        }
    }

#if defined(__x86_64__)
    // A piece a pixel or two long (the pointer reporting every pixel) holds
    // a few pixels a row: its pixels go eight at a time across the rows.
    if (wideVectorsAllowed().load(std::memory_order_relaxed) && cpuHasAvx2()) {
        if (count <= kNarrowPerRow * (lastRow - firstRow)) {
            std::vector<int32_t>& list = profile.pixelList;
            list.resize(size_t(count) * 3 + 24);
            int32_t* xs = list.data();
            int32_t* ys = xs + count + 8;
            int32_t* at = ys + count + 8;
            listPixelsAvx2(spans.data() + (firstRow - box.top), firstRow, lastRow, int32_t(stride), originX, originY, xs, ys, at);
            // The lanes past the last pixel are worked out and not stored.
            for (int j = 0; j < 8; ++j) {
                xs[count + j] = xs[count > 0 ? count - 1 : 0];
                ys[count + j] = ys[count > 0 ? count - 1 : 0];
            }
            const PixelShape shape{ox, oy, fux, fuy, fjx, fjy, jO, tLow, tHigh, cutLow, cutHigh, dLimit, scale,
                                   cutStart, cutEnd, halfCap, n, lv, lut, profile.lutPadded.data()};
            narrowPixelsAvx2(shape, xs, ys, at, count, image);
            return true;
        }
        const PixelShape shape{ox, oy, fux, fuy, fjx, fjy, jO, tLow, tHigh, cutLow, cutHigh, dLimit, scale,
                               cutStart, cutEnd, halfCap, n, lv, lut, profile.lutPadded.data()};
        rowPixelsAvx2(shape, spans.data() + (firstRow - box.top), firstRow, lastRow, image, stride, originX, originY);
        return true;
    }
#endif
    for (int y = firstRow; y < lastRow; ++y) {
        const Span sp = spans[size_t(y - box.top)];
        if (sp.x0 >= sp.x1)
            continue;
        uint8_t* row = rowAt(y);
        const float py = static_cast<float>(y - oy);
        const float pyAlong = py * fuy, pyJoin = py * fjy + jO;
        int x = sp.x0;
#if defined(__SSE2__)
        // Four pixels at a time with the same single-precision steps as the
        // loop below (max and min picked so that ties keep t as clamp does);
        // the lanes past the span are worked out and not stored.
        {
            const __m128 vfux = _mm_set1_ps(fux), vfuy = _mm_set1_ps(fuy), vpy = _mm_set1_ps(py);
            const __m128 vAlong = _mm_set1_ps(pyAlong), vJoin = _mm_set1_ps(pyJoin), vfjx = _mm_set1_ps(fjx);
            const __m128 vLow = _mm_set1_ps(tLow), vHigh = _mm_set1_ps(tHigh);
            const __m128 vCutLow = _mm_set1_ps(cutLow), vCutHigh = _mm_set1_ps(cutHigh);
            const __m128 vLimit = _mm_set1_ps(dLimit), vScale = _mm_set1_ps(scale), vHalf = _mm_set1_ps(0.5f);
            const __m128 vZero = _mm_setzero_ps();
            const __m128 startMask = _mm_castsi128_ps(_mm_set1_epi32(cutStart ? -1 : 0));
            const __m128 endMask = _mm_castsi128_ps(_mm_set1_epi32(cutEnd ? -1 : 0));
            const __m128 capMask = _mm_castsi128_ps(_mm_set1_epi32(halfCap ? -1 : 0));
            const __m128i vOff = _mm_set1_epi32(n + 1);
            const __m128d vox = _mm_set1_pd(ox);
            alignas(16) int index[4];
            for (; x < sp.x1; x += 4) {
                const __m128d lo = _mm_sub_pd(_mm_set_pd(double(x + 1), double(x)), vox);
                const __m128d hi = _mm_sub_pd(_mm_set_pd(double(x + 3), double(x + 2)), vox);
                const __m128 px = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
                const __m128 t = _mm_add_ps(_mm_mul_ps(px, vfux), vAlong);
                const __m128 tc = _mm_min_ps(vHigh, _mm_max_ps(vLow, t));
                const __m128 ex = _mm_sub_ps(px, _mm_mul_ps(tc, vfux));
                const __m128 ey = _mm_sub_ps(vpy, _mm_mul_ps(tc, vfuy));
                const __m128 d2 = _mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey));
                const __m128 before = _mm_cmplt_ps(t, vCutLow);
                const __m128 behindJoin = _mm_cmple_ps(_mm_add_ps(_mm_mul_ps(px, vfjx), vJoin), vZero);
                __m128 cut = _mm_and_ps(_mm_and_ps(before, startMask), behindJoin);
                cut = _mm_or_ps(cut, _mm_and_ps(_mm_cmpgt_ps(t, vCutHigh), endMask));
                cut = _mm_or_ps(cut, _mm_and_ps(before, capMask));
                cut = _mm_or_ps(cut, _mm_cmpnlt_ps(d2, vLimit));
                const __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(d2, vScale), vHalf));
                const __m128i c = _mm_castps_si128(cut);
                _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_or_si128(_mm_and_si128(c, vOff), _mm_andnot_si128(c, i)));
                const int lanes = std::min(4, sp.x1 - x);
                for (int k = 0; k < lanes; ++k) {
                    const uint8_t v = lut[index[k]];
                    row[x + k] = lv == 255 ? v : static_cast<uint8_t>((v * lv + 127) / 255);
                }
            }
        }
#endif
        for (; x < sp.x1; ++x) {
            const float px = static_cast<float>(x - ox);
            const float t = px * fux + pyAlong;
            const float tc = std::clamp(t, tLow, tHigh);
            const float ex = px - tc * fux, ey = py - tc * fuy;
            const float d2 = ex * ex + ey * ey;
            const bool cut = (t < cutLow && cutStart && px * fjx + pyJoin <= 0.0f) || (t > cutHigh && cutEnd) || (halfCap && t < cutLow) ||
                             !(d2 < dLimit);
            const int i = cut ? n + 1 : static_cast<int>(d2 * scale + 0.5f);
            row[x] = lv == 255 ? lut[i] : static_cast<uint8_t>((lut[i] * lv + 127) / 255);
        }
    }
    return true;
}
