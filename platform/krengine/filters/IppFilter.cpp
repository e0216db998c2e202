#include "IppFilter.h"

#include "StoredImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace kre {

namespace {

constexpr std::int32_t kMissingNumber = -999999;

cv::Mat kernelOf(int rows, int cols, std::initializer_list<float> v) {
    cv::Mat k(rows, cols, CV_32F);
    std::copy(v.begin(), v.end(), k.ptr<float>());
    return k;
}

// A square kernel of -1 with `centre` in the middle.
cv::Mat ringKernel(int size, float centre) {
    cv::Mat k(size, size, CV_32F, cv::Scalar(-1));
    k.at<float>(size / 2, size / 2) = centre;
    return k;
}

cv::Mat highPassKernel(bool small) { return small ? ringKernel(3, 8) : ringKernel(5, 24); }

cv::Mat laplaceKernel(bool small) {
    if (small) return kernelOf(3, 3, {0, -1, 0, -1, 4, -1, 0, -1, 0});
    return kernelOf(5, 5, {-1, -3, -4, -3, -1, -3, 0, 6, 0, -3, -4, 6, 20, 6, -4, -3, 0, 6, 0, -3, -1, -3, -4, -3, -1});
}

cv::Mat sharpenKernel(bool small) {
    if (small) return ringKernel(3, 16) / 8.0;
    return ringKernel(5, 56) / 32.0;
}

// Edge kernels answering to vertical edges (a derivative along x); the
// horizontal ones are their transposes.
cv::Mat prewittVertical(bool small) {
    if (small) return kernelOf(3, 3, {-1, 0, 1, -1, 0, 1, -1, 0, 1});
    cv::Mat k(5, 5, CV_32F);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) k.at<float>(r, c) = static_cast<float>(c - 2);
    return k;
}

cv::Mat sobelVertical(bool small) {
    cv::Mat kx, ky;
    cv::getDerivKernels(kx, ky, 1, 0, small ? 3 : 5, false, CV_32F);
    return ky * kx.t();
}

// Turns a kernel given top-down into one for rows stored bottom-up.
cv::Mat storedKernel(const cv::Mat& topDown) {
    cv::Mat k;
    cv::flip(topDown, k, 0);
    return k;
}

} // namespace

std::atomic<bool>& IppFilter::avx2Allowed() {
    static std::atomic<bool> allowed{true};
    return allowed;
}

void IppFilter::allowAvx2(bool on) { avx2Allowed() = on; }

std::atomic<bool>& IppFilter::avx512Allowed() {
    static std::atomic<bool> allowed{true};
    return allowed;
}

void IppFilter::allowAvx512(bool on) { avx512Allowed() = on; }

std::atomic<bool>& IppFilter::avx512VbmiAllowed() {
    static std::atomic<bool> allowed{true};
    return allowed;
}

void IppFilter::allowAvx512Vbmi(bool on) { avx512VbmiAllowed() = on; }

IppFilter::IppFilter(const TkreFilterIppParams& r) : FilterHead(r) {
    id_ = r.FilterId;
    radius_ = std::clamp(r.Radius, 1, 15);
    anchorX_ = std::clamp(r.AnchorX, 0, kernelX_ - 1);
    anchorY_ = std::clamp(r.AnchorY, 0, kernelY_ - 1);
    noise_ = finiteClamp(r.Noise, 0.0, 1.0, 0.1);
    sigmaColor_ = finiteClamp(r.SigmaColor, 0.0, 2000.0, 400.0);
    sigmaSpace_ = finiteClamp(r.SigmaSpace, 0.0, 2000.0, 40.0);
    stdDev_ = finiteClamp(r.StdDev, 0.1, 90.0, 1.35);
    mask3x3_ = byteFlag(r.FixedMask3x3);
    const int fixedHalf = mask3x3_ ? 1 : 2;

    valid_ = id_ >= 0 && id_ <= kConvolution;
    switch (id_) {
    case 0: case 1: case 4: case 5: reach_ = std::max(radiusX_, radiusY_); break;
    case 2: case 3: reach_ = radius_; break;
    case 6: case 7: case 8: case 9: case 10: case 18: case 19: case 20: case 21: case kFixedGaussian:
        reach_ = fixedHalf;
        break;
    case 11: case 12: case 13: case 16: case 17: reach_ = std::max(kernelX_, kernelY_); break;
    case 14: case 15: reach_ = 2 * std::max(kernelX_, kernelY_); break;
    case kConvolution: {
        const int rows = r.ConvRows, cols = r.ConvColumns;
        if (rows < 1 || cols < 1 || rows > 900 || cols > 900 || rows * cols > 900 || r.ConvDiv <= 0 ||
            r.ConvBias == kMissingNumber) {
            valid_ = false;
            break;
        }
        userKernel_.create(rows, cols, CV_32F);
        for (int i = 0; i < rows * cols; ++i)
            userKernel_.ptr<float>()[i] = static_cast<float>(r.ConvKernel[i]) / static_cast<float>(r.ConvDiv);
        userBias_ = std::clamp(r.ConvBias, -100000, 100000);
        reach_ = std::max(rows, cols);
        break;
    }
    default: break;
    }
    if (valid_ && id_ == 2) bilateral_ = std::make_unique<BilateralFilter>(radius_, sigmaColor_, sigmaSpace_);
}

int IppFilter::borderFor(int half, const cv::Mat& src) const {
    switch (border_) {
    case 1: return cv::BORDER_REFLECT_101;
    case 2:
        // Mirror where the image is large enough to mirror the kernel, else replicate.
        return half < std::min(src.rows, src.cols) ? cv::BORDER_REFLECT_101 : cv::BORDER_REPLICATE;
    default: return cv::BORDER_REPLICATE;
    }
}

void IppFilter::convolve(const cv::Mat& src, cv::Mat& dst, const cv::Mat& kernelTopDown, cv::Point anchorTopDown,
                         double delta, int half) const {
    const cv::Mat k = storedKernel(kernelTopDown);
    const cv::Point anchor(anchorTopDown.x, kernelTopDown.rows - 1 - anchorTopDown.y);
    const int border = borderFor(half, src);
    // OpenCV takes a large kernel over a whole matrix through the Fourier
    // transform, which rounds otherwise than the direct sums a piece of a
    // matrix gets. A whole image is filtered in row stripes instead (each
    // reading its neighbours' rows), so any piece of it comes out the same.
    if (src.isSubmatrix() || k.total() < 50 || src.rows < 2) {
        cv::filter2D(src, dst, CV_8U, k, anchor, delta, border);
        return;
    }
    dst.create(src.size(), CV_MAKETYPE(CV_8U, src.channels()));
    const int stripes = std::clamp(src.rows / 32, 2, 4 * std::max(1, cv::getNumThreads()));
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const int y0 = src.rows * i / stripes, y1 = src.rows * (i + 1) / stripes;
            cv::Mat part = dst.rowRange(y0, y1);
            cv::filter2D(src.rowRange(y0, y1), part, CV_8U, k, anchor, delta, border);
        }
    });
}

void IppFilter::absoluteResponse(const cv::Mat& src, cv::Mat& dst, const cv::Mat& kernelTopDown) const {
    cv::Mat response;
    const cv::Mat k = storedKernel(kernelTopDown);
    cv::filter2D(src, response, CV_16S, k, cv::Point(-1, -1), 0, borderFor(k.rows / 2, src));
    cv::convertScaleAbs(response, dst);
}

namespace {

inline void sort2(std::uint8_t& a, std::uint8_t& b) {
    const std::uint8_t lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

// Median of five and of nine by exchange networks: the same value any sort
// of the values would give, without a branch, so the rows run in vector lanes.
inline std::uint8_t median5(std::uint8_t p0, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4) {
    sort2(p0, p1);
    sort2(p3, p4);
    sort2(p0, p3);
    sort2(p1, p4);
    sort2(p1, p2);
    sort2(p2, p3);
    sort2(p1, p2);
    return p2;
}

inline std::uint8_t median9(std::uint8_t p0, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4,
                            std::uint8_t p5, std::uint8_t p6, std::uint8_t p7, std::uint8_t p8) {
    sort2(p1, p2);
    sort2(p4, p5);
    sort2(p7, p8);
    sort2(p0, p1);
    sort2(p3, p4);
    sort2(p6, p7);
    sort2(p1, p2);
    sort2(p4, p5);
    sort2(p7, p8);
    sort2(p0, p3);
    sort2(p5, p8);
    sort2(p4, p7);
    sort2(p3, p6);
    sort2(p1, p4);
    sort2(p2, p5);
    sort2(p4, p7);
    sort2(p4, p2);
    sort2(p6, p4);
    sort2(p4, p2);
    return p4;
}

} // namespace

namespace {

// Rows a band of the medians takes at once: its padded copy stays small.
constexpr int kBandRows = 32;


// One neighbour of the colour median over a row of three channel planes:
// where its distance to the median is below the best so far, it becomes the pick.
KRE_ROW_CLONES
void nearestOfThree(const std::uint8_t* __restrict p0, const std::uint8_t* __restrict p1, const std::uint8_t* __restrict p2,
                    const std::uint8_t* __restrict t0, const std::uint8_t* __restrict t1, const std::uint8_t* __restrict t2,
                    std::uint16_t index, int width, std::uint16_t* __restrict best, std::uint16_t* __restrict pick) {
    for (int x = 0; x < width; ++x) {
        const std::uint16_t d =
            static_cast<std::uint16_t>(std::abs(p0[x] - t0[x]) + std::abs(p1[x] - t1[x]) + std::abs(p2[x] - t2[x]));
        const std::uint16_t b = best[x];
        // All ones where this neighbour lies nearer than the nearest so far.
        const std::uint16_t nearer = static_cast<std::uint16_t>(-static_cast<std::uint16_t>(d < b));
        pick[x] = static_cast<std::uint16_t>((index & nearer) | (pick[x] & ~nearer));
        best[x] = std::min(d, b);
    }
}

// The cross medians over a row of n bytes: a byte's row neighbours lie cn
// bytes apart, its column's at the same byte of the rows around.
KRE_ROW_CLONES
void crossRow5(const std::uint8_t* __restrict mid, const std::uint8_t* __restrict up1, const std::uint8_t* __restrict down1,
               int cn, int n, std::uint8_t* __restrict out) {
    for (int b = 0; b < n; ++b) out[b] = median5(mid[b - cn], mid[b], mid[b + cn], up1[b], down1[b]);
}

KRE_ROW_CLONES
void crossRow9(const std::uint8_t* __restrict mid, const std::uint8_t* __restrict up2, const std::uint8_t* __restrict up1,
               const std::uint8_t* __restrict down1, const std::uint8_t* __restrict down2, int cn, int n,
               std::uint8_t* __restrict out) {
    for (int b = 0; b < n; ++b)
        out[b] = median9(mid[b - 2 * cn], mid[b - cn], mid[b], mid[b + cn], mid[b + 2 * cn], up2[b], up1[b], down1[b], down2[b]);
}

// The comparators of a network that leaves the median of 25 values in the
// 13th: Batcher's odd-even merge sort of 32 values (the 25, three below and
// four above every byte), without the comparators that meet those seven or
// cannot move the middle value. It was checked on all 2^25 inputs of zeros
// and ones when it was made, which for a comparator network holds it for all
// values; the tests hold the filter to medianBlur's bytes.
#define KRE_MEDIAN25_NETWORK(S) \
    S(1, 2) S(3, 4) S(1, 3) S(2, 4) S(2, 3) S(0, 4) S(0, 2) S(0, 1) S(2, 3) S(5, 6) S(7, 8) S(5, 7) S(6, 8) S(6, 7) \
    S(9, 10) S(11, 12) S(9, 11) S(10, 12) S(10, 11) S(5, 9) S(7, 11) S(7, 9) S(6, 10) S(8, 12) S(8, 10) S(6, 7) \
    S(8, 9) S(10, 11) S(1, 9) S(1, 5) S(3, 11) S(3, 7) S(3, 5) S(7, 9) S(2, 10) S(2, 6) S(0, 8) S(4, 12) S(4, 8) \
    S(0, 2) S(4, 6) S(8, 10) S(0, 1) S(2, 3) S(4, 5) S(6, 7) S(8, 9) S(10, 11) S(13, 14) S(15, 16) S(13, 15) \
    S(14, 16) S(14, 15) S(17, 18) S(19, 20) S(17, 19) S(18, 20) S(18, 19) S(13, 17) S(15, 19) S(15, 17) S(14, 18) \
    S(16, 20) S(16, 18) S(14, 15) S(16, 17) S(18, 19) S(21, 22) S(23, 24) S(21, 23) S(22, 24) S(22, 23) S(13, 21) \
    S(17, 21) S(15, 23) S(19, 23) S(15, 17) S(19, 21) S(14, 22) S(18, 22) S(16, 24) S(20, 24) S(16, 18) S(20, 22) \
    S(14, 15) S(16, 17) S(18, 19) S(20, 21) S(22, 23) S(5, 21) S(5, 13) S(1, 17) S(9, 17) S(9, 13) S(7, 23) S(7, 15) \
    S(3, 19) S(11, 19) S(11, 15) S(11, 13) S(6, 22) S(6, 14) S(2, 18) S(10, 18) S(10, 14) S(0, 16) S(8, 24) S(8, 16) \
    S(4, 20) S(12, 20) S(12, 16) S(12, 14) S(12, 13)

// The 5 x 5 median of every byte of n interleaved bytes: r0 .. r4 are the rows
// two above to two below the output at o, a byte's row neighbours lie cn and
// 2 cn bytes either side (all inside the rows), as for median9Row.
KRE_ROW_CLONES
void median25Row(const std::uint8_t* __restrict r0, const std::uint8_t* __restrict r1, const std::uint8_t* __restrict r2,
                 const std::uint8_t* __restrict r3, const std::uint8_t* __restrict r4, int cn, int n, std::uint8_t* __restrict o) {
    for (int x = 0; x < n; ++x) {
        std::uint8_t p[25];
        const std::uint8_t* const rows[5] = {r0, r1, r2, r3, r4};
        for (int k = 0; k < 5; ++k)
            for (int d = 0; d < 5; ++d) p[5 * k + d] = rows[k][x + (d - 2) * cn];
#define KRE_SORT2(a, b) sort2(p[a], p[b]);
        KRE_MEDIAN25_NETWORK(KRE_SORT2)
#undef KRE_SORT2
        o[x] = p[12];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// median25Row for AVX-512 (BW), 64 bytes at a time (the last block ends at
// the row's end), for rows of at least 64 bytes: the same network on 64
// bytes at once, in registers enough to hold all 25 values.
__attribute__((target("avx512f,avx512bw")))
void median25RowAvx512(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2, const std::uint8_t* r3,
                       const std::uint8_t* r4, int cn, int n, std::uint8_t* o) {
    const std::uint8_t* const rows[5] = {r0, r1, r2, r3, r4};
    for (int start = 0; start < n; start += 64) {
        const int x = std::min(start, n - 64);
        __m512i p[25];
        for (int k = 0; k < 5; ++k)
            for (int d = 0; d < 5; ++d) p[5 * k + d] = _mm512_loadu_si512(static_cast<const void*>(rows[k] + x + (d - 2) * cn));
#define KRE_SORT2(a, b)                                 \
    {                                                   \
        const __m512i lo = _mm512_min_epu8(p[a], p[b]); \
        p[b] = _mm512_max_epu8(p[a], p[b]);             \
        p[a] = lo;                                      \
    }
        KRE_MEDIAN25_NETWORK(KRE_SORT2)
#undef KRE_SORT2
        _mm512_storeu_si512(static_cast<void*>(o + x), p[12]);
    }
}
#endif

inline std::uint8_t median3(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The 3 x 3 median of every byte of n interleaved bytes (see median9RowAvx512),
// one byte at a time.
KRE_ROW_CLONES
void median9Row(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, const std::uint8_t* __restrict c, int cn,
                int n, std::uint8_t* __restrict o) {
    for (int x = 0; x < n; ++x)
        o[x] = median9(a[x - cn], a[x], a[x + cn], b[x - cn], b[x], b[x + cn], c[x - cn], c[x], c[x + cn]);
}

// The channel-wise median of the 3 x 3 windows of a row of one channel
// plane: rows a, b, c of the padded plane, window x at columns x .. x + 2.
// Each column is sorted once (into lo, mid, hi, width + 2 each); a window's
// median is then the median of its columns' largest low, middle median and
// smallest high, which is the median of its nine values.
KRE_ROW_CLONES
void median3x3Row(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, const std::uint8_t* __restrict c,
                  int width, std::uint8_t* __restrict lo, std::uint8_t* __restrict mid, std::uint8_t* __restrict hi,
                  std::uint8_t* __restrict m) {
    for (int x = 0; x < width + 2; ++x) {
        std::uint8_t p = a[x], q = b[x], r = c[x];
        sort2(p, q);
        sort2(q, r);
        sort2(p, q);
        lo[x] = p;
        mid[x] = q;
        hi[x] = r;
    }
    for (int x = 0; x < width; ++x) {
        const std::uint8_t largestLow = std::max(std::max(lo[x], lo[x + 1]), lo[x + 2]);
        const std::uint8_t smallestHigh = std::min(std::min(hi[x], hi[x + 1]), hi[x + 2]);
        m[x] = median3(largestLow, median3(mid[x], mid[x + 1], mid[x + 2]), smallestHigh);
    }
}

// One step of the search: where neighbour (p0, p1, p2) lies nearer the target
// than the nearest so far, it becomes the pick.
inline void nearerPixel(std::uint8_t p0, std::uint8_t p1, std::uint8_t p2, int m0, int m1, int m2, std::uint16_t& best,
                        std::uint8_t& v0, std::uint8_t& v1, std::uint8_t& v2) {
    const std::uint16_t d = static_cast<std::uint16_t>(std::abs(p0 - m0) + std::abs(p1 - m1) + std::abs(p2 - m2));
    const bool nearer = d < best;
    best = nearer ? d : best;
    v0 = nearer ? p0 : v0;
    v1 = nearer ? p1 : v1;
    v2 = nearer ? p2 : v2;
}

// The colour median of a row of 3 x 3 windows over three channel planes:
// r[c][dy] is row dy of the window in plane c, m0..m2 the medians. The nine
// neighbours are tried in window order (rows, then columns) and the first of
// equal distance stays; the picked pixel's channels go to o0..o2.
KRE_ROW_CLONES
void nearestOfNineRow(const std::uint8_t* __restrict r00, const std::uint8_t* __restrict r01, const std::uint8_t* __restrict r02,
                      const std::uint8_t* __restrict r10, const std::uint8_t* __restrict r11, const std::uint8_t* __restrict r12,
                      const std::uint8_t* __restrict r20, const std::uint8_t* __restrict r21, const std::uint8_t* __restrict r22,
                      const std::uint8_t* __restrict m0, const std::uint8_t* __restrict m1, const std::uint8_t* __restrict m2,
                      int width, std::uint8_t* __restrict o0, std::uint8_t* __restrict o1, std::uint8_t* __restrict o2) {
    for (int x = 0; x < width; ++x) {
        const int t0 = m0[x], t1 = m1[x], t2 = m2[x];
        std::uint16_t best = 0xFFFF;   // above any distance (3 x 255)
        std::uint8_t v0 = 0, v1 = 0, v2 = 0;
        nearerPixel(r00[x], r10[x], r20[x], t0, t1, t2, best, v0, v1, v2);
        nearerPixel(r00[x + 1], r10[x + 1], r20[x + 1], t0, t1, t2, best, v0, v1, v2);
        nearerPixel(r00[x + 2], r10[x + 2], r20[x + 2], t0, t1, t2, best, v0, v1, v2);
        nearerPixel(r01[x], r11[x], r21[x], t0, t1, t2, best, v0, v1, v2);
        nearerPixel(r01[x + 1], r11[x + 1], r21[x + 1], t0, t1, t2, best, v0, v1, v2);
        nearerPixel(r01[x + 2], r11[x + 2], r21[x + 2], t0, t1, t2, best, v0, v1, v2);
        nearerPixel(r02[x], r12[x], r22[x], t0, t1, t2, best, v0, v1, v2);
        nearerPixel(r02[x + 1], r12[x + 1], r22[x + 1], t0, t1, t2, best, v0, v1, v2);
        nearerPixel(r02[x + 2], r12[x + 2], r22[x + 2], t0, t1, t2, best, v0, v1, v2);
        o0[x] = v0;
        o1[x] = v1;
        o2[x] = v2;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The 32 cells at (x + dx, row dy), channel by channel, and their byte
// distances from the 32 targets t0..t2.
struct CellsAvx2 {
    __m256i p0, p1, p2, a0, a1, a2;
};
__attribute__((target("avx2"))) inline CellsAvx2 cellsAvx2(const std::uint8_t* const r[3][3], int dy, int dx, int x,
                                                           __m256i t0, __m256i t1, __m256i t2) {
    CellsAvx2 c;
    c.p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[0][dy] + x + dx));
    c.p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[1][dy] + x + dx));
    c.p2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[2][dy] + x + dx));
    c.a0 = _mm256_or_si256(_mm256_subs_epu8(c.p0, t0), _mm256_subs_epu8(t0, c.p0));
    c.a1 = _mm256_or_si256(_mm256_subs_epu8(c.p1, t1), _mm256_subs_epu8(t1, c.p1));
    c.a2 = _mm256_or_si256(_mm256_subs_epu8(c.p2, t2), _mm256_subs_epu8(t2, c.p2));
    return c;
}

// One block of 32 pixels of nearestOfNineRow for AVX2: the differences taken
// in bytes, their sums in 16-bit lanes. The same sums and the same
// first-nearer rule, so the same picks.
__attribute__((target("avx2"))) inline void nearestOfNineBlockAvx2(const std::uint8_t* const r[3][3], __m256i t0, __m256i t1,
                                                                    __m256i t2, int x, __m256i& v0, __m256i& v1, __m256i& v2) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i bestLo = _mm256_set1_epi16(0x7FFF), bestHi = bestLo;
    v0 = zero;
    v1 = zero;
    v2 = zero;
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) {
            const auto [p0, p1, p2, a0, a1, a2] = cellsAvx2(r, dy, dx, x, t0, t1, t2);
            const __m256i dLo = _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi8(a0, zero), _mm256_unpacklo_epi8(a1, zero)),
                                                 _mm256_unpacklo_epi8(a2, zero));
            const __m256i dHi = _mm256_add_epi16(_mm256_add_epi16(_mm256_unpackhi_epi8(a0, zero), _mm256_unpackhi_epi8(a1, zero)),
                                                 _mm256_unpackhi_epi8(a2, zero));
            const __m256i nearer = _mm256_packs_epi16(_mm256_cmpgt_epi16(bestLo, dLo), _mm256_cmpgt_epi16(bestHi, dHi));
            bestLo = _mm256_min_epi16(bestLo, dLo);
            bestHi = _mm256_min_epi16(bestHi, dHi);
            v0 = _mm256_blendv_epi8(v0, p0, nearer);
            v1 = _mm256_blendv_epi8(v1, p1, nearer);
            v2 = _mm256_blendv_epi8(v2, p2, nearer);
        }
}

// Byte k of each 16-byte chunk of three interleaved channels: which pixel of
// the half (0-15) channel `c` gives it, or 0x80 (a zero) where another
// channel does. Chunk `part` covers bytes 16 part .. 16 part + 15 of the 48.
constexpr std::uint8_t interleaveIndex(int part, int k, int c) {
    const int n = 16 * part + k;
    return n % 3 == c ? static_cast<std::uint8_t>(n / 3) : 0x80;
}

struct InterleaveMasks {
    alignas(32) std::uint8_t mask[3][3][32];   // [part][channel][byte of both halves]
    constexpr InterleaveMasks() : mask{} {
        for (int part = 0; part < 3; ++part)
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 32; ++k) mask[part][c][k] = interleaveIndex(part, k % 16, c);
    }
};
constexpr InterleaveMasks kInterleave{};

// Channels v0..v2 of 32 pixels as 96 interleaved bytes at o: each 128-bit half
// gives its 16 pixels as three chunks of 16 bytes.
__attribute__((target("avx2"))) inline void storeInterleavedAvx2(std::uint8_t* o, __m256i v0, __m256i v1, __m256i v2) {
    __m256i chunk[3];
    for (int part = 0; part < 3; ++part) {
        const auto* m = kInterleave.mask[part];
        chunk[part] = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(v0, _mm256_load_si256(reinterpret_cast<const __m256i*>(m[0]))),
                            _mm256_shuffle_epi8(v1, _mm256_load_si256(reinterpret_cast<const __m256i*>(m[1])))),
            _mm256_shuffle_epi8(v2, _mm256_load_si256(reinterpret_cast<const __m256i*>(m[2]))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute2x128_si256(chunk[0], chunk[1], 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), _mm256_permute2x128_si256(chunk[2], chunk[0], 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64), _mm256_permute2x128_si256(chunk[1], chunk[2], 0x31));
}

// nearestOfNineRow written out for AVX2, 32 pixels at a time (the last block
// ends at the row's end), for rows of at least 32 pixels, the picked pixels
// straight into the interleaved output row o. The distances are
// first summed in saturating bytes, min(255, d): where the nearest lies below
// 255 every cell at 255 or more is farther than it and the rest are exact, so
// the first nearest is the same. A block where some pixel's nearest lies at
// 255 or more is taken again with whole sums.
__attribute__((target("avx2")))
void nearestOfNineRowAvx2(const std::uint8_t* const r[3][3], const std::uint8_t* m0, const std::uint8_t* m1,
                          const std::uint8_t* m2, int width, std::uint8_t* o) {
    const __m256i zero = _mm256_setzero_si256(), far = _mm256_set1_epi8(-1);
    for (int start = 0; start < width; start += 32) {
        const int x = std::min(start, width - 32);
        const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m0 + x));
        const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m1 + x));
        const __m256i t2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m2 + x));
        __m256i best = far, v0 = zero, v1 = zero, v2 = zero;
        for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 3; ++dx) {
                const auto [p0, p1, p2, a0, a1, a2] = cellsAvx2(r, dy, dx, x, t0, t1, t2);
                const __m256i d = _mm256_adds_epu8(_mm256_adds_epu8(a0, a1), a2);
                const __m256i nearest = _mm256_min_epu8(best, d);
                // All ones where this cell is not nearer than the nearest so far.
                const __m256i keep = _mm256_cmpeq_epi8(nearest, best);
                best = nearest;
                v0 = _mm256_blendv_epi8(p0, v0, keep);
                v1 = _mm256_blendv_epi8(p1, v1, keep);
                v2 = _mm256_blendv_epi8(p2, v2, keep);
            }
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(best, far)) != 0) nearestOfNineBlockAvx2(r, t0, t1, t2, x, v0, v1, v2);
        storeInterleavedAvx2(o + 3 * x, v0, v1, v2);
    }
}
// The wide row loops of the medians are written once over byte vectors of
// N bytes (the compiler's vector extension, whose min and max of unsigned
// bytes are single instructions) and built for AVX2 (32) and AVX-512 (64) by
// the wrappers below that carry the target; inlined there, they are that
// target's instructions. KRE_MIN, KRE_MAX and KRE_MEDIAN3 work on them.
#define KRE_MIN(p, q) ((p) < (q) ? (p) : (q))
#define KRE_MAX(p, q) ((p) < (q) ? (q) : (p))
#define KRE_MEDIAN3(p, q, r) KRE_MAX(KRE_MIN((p), (q)), KRE_MIN(KRE_MAX((p), (q)), (r)))

// Unaligned is the same vector at any address, read or written in place.
template <int N> struct ByteVector {
    typedef std::uint8_t Type __attribute__((vector_size(N)));
    typedef std::uint8_t Unaligned __attribute__((vector_size(N), aligned(1), may_alias));
};
#define KRE_WIDE(p) (*reinterpret_cast<typename ByteVector<N>::Unaligned*>(p))
#define KRE_WIDE_AT(p) (*reinterpret_cast<const typename ByteVector<N>::Unaligned*>(p))

// median3x3Row N bytes at a time (the last block ends at the row's end), for
// rows of at least N pixels: each column sorted by minima and maxima, then
// the same medians of the same values.
template <int N>
__attribute__((always_inline)) inline void median3x3RowWide(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                                                            int width, std::uint8_t* lo, std::uint8_t* mid, std::uint8_t* hi,
                                                            std::uint8_t* m) {
    using V = typename ByteVector<N>::Type;
    for (int start = 0; start < width + 2; start += N) {
        const int x = std::min(start, width + 2 - N);
        const V p = KRE_WIDE_AT(a + x), q = KRE_WIDE_AT(b + x), r = KRE_WIDE_AT(c + x);
        const V s = KRE_MIN(p, q), t = KRE_MAX(p, q);
        const V u = KRE_MAX(s, r);
        KRE_WIDE(lo + x) = KRE_MIN(s, r);
        KRE_WIDE(mid + x) = KRE_MIN(t, u);
        KRE_WIDE(hi + x) = KRE_MAX(t, u);
    }
    for (int start = 0; start < width; start += N) {
        const int x = std::min(start, width - N);
        const V largestLow = KRE_MAX(KRE_MAX(KRE_WIDE_AT(lo + x), KRE_WIDE_AT(lo + x + 1)), KRE_WIDE_AT(lo + x + 2));
        const V smallestHigh = KRE_MIN(KRE_MIN(KRE_WIDE_AT(hi + x), KRE_WIDE_AT(hi + x + 1)), KRE_WIDE_AT(hi + x + 2));
        const V p = KRE_WIDE_AT(mid + x), q = KRE_WIDE_AT(mid + x + 1), r = KRE_WIDE_AT(mid + x + 2);
        const V middle = KRE_MEDIAN3(p, q, r);
        KRE_WIDE(m + x) = KRE_MEDIAN3(largestLow, middle, smallestHigh);
    }
}

// The 3 x 3 median of every byte of n interleaved bytes: a, b and c are the
// rows above, at and below the output at o, a byte's row neighbours lie cn
// bytes either side (all inside the rows). Each of the three columns is
// sorted, and the median is that of the largest low, the median of the
// middles and the smallest high: the median of the nine values. N bytes at a
// time, the last block ending at the row's end; n is at least N.
// The median of nine of N bytes at once: rows a, b and c, each at three
// columns `step` bytes apart (a byte's own column the middle one), into the
// N bytes at out.
template <int N>
__attribute__((always_inline)) inline void median9Of(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, int step,
                                                     std::uint8_t* out) {
    using V = typename ByteVector<N>::Type;
    V lo[3], mid[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        const int at = k * step;
        const V p = KRE_WIDE_AT(a + at), q = KRE_WIDE_AT(b + at), r = KRE_WIDE_AT(c + at);
        const V s = KRE_MIN(p, q), t = KRE_MAX(p, q);
        const V u = KRE_MAX(s, r);
        lo[k] = KRE_MIN(s, r);
        mid[k] = KRE_MIN(t, u);
        hi[k] = KRE_MAX(t, u);
    }
    const V largestLow = KRE_MAX(KRE_MAX(lo[0], lo[1]), lo[2]);
    const V smallestHigh = KRE_MIN(KRE_MIN(hi[0], hi[1]), hi[2]);
    const V middle = KRE_MEDIAN3(mid[0], mid[1], mid[2]);
    KRE_WIDE(out) = KRE_MEDIAN3(largestLow, middle, smallestHigh);
}

template <int N>
__attribute__((always_inline)) inline void median9RowWide(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, int cn,
                                                          int n, std::uint8_t* o) {
    for (int start = 0; start < n; start += N) {
        const int x = std::min(start, n - N);
        median9Of<N>(a + x - cn, b + x - cn, c + x - cn, cn, o + x);
    }
}
#undef KRE_WIDE_AT
#undef KRE_WIDE
#undef KRE_MEDIAN3
#undef KRE_MAX
#undef KRE_MIN

__attribute__((target("avx2")))
void median3x3RowAvx2(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, int width, std::uint8_t* lo,
                      std::uint8_t* mid, std::uint8_t* hi, std::uint8_t* m) {
    median3x3RowWide<32>(a, b, c, width, lo, mid, hi, m);
}

__attribute__((target("avx512f,avx512bw")))
void median3x3RowAvx512(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, int width, std::uint8_t* lo,
                        std::uint8_t* mid, std::uint8_t* hi, std::uint8_t* m) {
    median3x3RowWide<64>(a, b, c, width, lo, mid, hi, m);
}

__attribute__((target("avx2")))
void median9RowAvx2(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, int cn, int n, std::uint8_t* o) {
    median9RowWide<32>(a, b, c, cn, n, o);
}

__attribute__((target("avx512f,avx512bw")))
void median9RowAvx512(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, int cn, int n, std::uint8_t* o) {
    median9RowWide<64>(a, b, c, cn, n, o);
}

// The distances of 64 pixels (p0, p1, p2) from their windows' channel medians
// (t0, t1, t2): the channels' differences summed, saturated at 255.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i difference(__m512i p, __m512i t) {
    return _mm512_sub_epi8(_mm512_max_epu8(p, t), _mm512_min_epu8(p, t));
}

__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i
distance64(__m512i p0, __m512i p1, __m512i p2, __m512i t0, __m512i t1, __m512i t2) {
    return _mm512_adds_epu8(_mm512_adds_epu8(difference(p0, t0), difference(p1, t1)), difference(p2, t2));
}

// One step of the 64-pixel search: where a neighbour (p0, p1, p2) lies nearer
// its window's medians than the nearest so far, it becomes the pick (v0, v1, v2).
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void
nearer64(__m512i p0, __m512i p1, __m512i p2, const __m512i t[3], __m512i& best, __m512i& v0, __m512i& v1, __m512i& v2) {
    const __m512i d = distance64(p0, p1, p2, t[0], t[1], t[2]);
    const __mmask64 nearer = _mm512_cmplt_epu8_mask(d, best);
    best = _mm512_min_epu8(best, d);
    v0 = _mm512_mask_mov_epi8(v0, nearer, p0);
    v1 = _mm512_mask_mov_epi8(v1, nearer, p1);
    v2 = _mm512_mask_mov_epi8(v2, nearer, p2);
}

// nearestOfNineRowAvx2 for AVX-512 (BW), 64 pixels at a time, for rows of at
// least 64 pixels: the same saturated byte sums and the same first-nearer
// rule, the comparisons into mask registers. A block where some pixel's
// nearest lies at 255 or more is taken again, as two blocks, by the AVX2 row.
__attribute__((target("avx512f,avx512bw")))
void nearestOfNineRowAvx512(const std::uint8_t* const r[3][3], const std::uint8_t* m0, const std::uint8_t* m1,
                            const std::uint8_t* m2, int width, std::uint8_t* o) {
    const __m512i zero = _mm512_setzero_si512(), far = _mm512_set1_epi8(-1);
#define KRE_AT(p) _mm512_loadu_si512(static_cast<const void*>(p))
    for (int start = 0; start < width; start += 64) {
        const int x = std::min(start, width - 64);
        const __m512i t[3] = {KRE_AT(m0 + x), KRE_AT(m1 + x), KRE_AT(m2 + x)};
        __m512i best = far, v0 = zero, v1 = zero, v2 = zero;
        for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 3; ++dx)
                nearer64(KRE_AT(r[0][dy] + x + dx), KRE_AT(r[1][dy] + x + dx), KRE_AT(r[2][dy] + x + dx), t, best, v0, v1, v2);
        if (_mm512_cmpeq_epu8_mask(best, far) != 0) {
            const std::uint8_t* shifted[3][3];
            for (int c = 0; c < 3; ++c)
                for (int dy = 0; dy < 3; ++dy) shifted[c][dy] = r[c][dy] + x;
            nearestOfNineRowAvx2(shifted, m0 + x, m1 + x, m2 + x, 64, o + 3 * x);
            continue;
        }
#define KRE_HALF(v, i) _mm512_maskz_extracti64x4_epi64(0xF, (v), (i))
        storeInterleavedAvx2(o + 3 * x, KRE_HALF(v0, 0), KRE_HALF(v1, 0), KRE_HALF(v2, 0));
        storeInterleavedAvx2(o + 3 * x + 96, KRE_HALF(v0, 1), KRE_HALF(v1, 1), KRE_HALF(v2, 1));
#undef KRE_HALF
    }
#undef KRE_AT
}

// Which byte of 192 interleaved bytes (64 pixels) gives pixel i of channel
// c, as the indices of the two byte permutes that gather them: the first
// from bytes 0-127, the second from bytes 128-191 where the mask says.
struct SplitIndices {
    alignas(64) std::uint8_t low[3][64];
    alignas(64) std::uint8_t high[3][64];
    std::uint64_t highMask[3];
    constexpr SplitIndices() : low{}, high{}, highMask{} {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 64; ++i) {
                const int n = 3 * i + c;
                low[c][i] = static_cast<std::uint8_t>(n & 127);
                high[c][i] = static_cast<std::uint8_t>(n & 63);
                if (n >= 128) highMask[c] |= std::uint64_t{1} << i;
            }
    }
};
constexpr SplitIndices kSplit{};

// The three channels of `width` interleaved pixels (at least 64) into the
// planes p0..p2, 64 pixels at a time (the last block ends at the row's end).
__attribute__((target("avx512f,avx512bw,avx512vbmi")))
void splitRowAvx512(const std::uint8_t* in, int width, std::uint8_t* p0, std::uint8_t* p1, std::uint8_t* p2) {
    std::uint8_t* const planes[3] = {p0, p1, p2};
    __m512i low[3], high[3];
    for (int c = 0; c < 3; ++c) {
        low[c] = _mm512_load_si512(static_cast<const void*>(kSplit.low[c]));
        high[c] = _mm512_load_si512(static_cast<const void*>(kSplit.high[c]));
    }
    for (int start = 0; start < width; start += 64) {
        const int x = std::min(start, width - 64);
        const std::uint8_t* at = in + 3 * x;
        const __m512i a = _mm512_loadu_si512(static_cast<const void*>(at));
        const __m512i b = _mm512_loadu_si512(static_cast<const void*>(at + 64));
        const __m512i c = _mm512_loadu_si512(static_cast<const void*>(at + 128));
        for (int k = 0; k < 3; ++k) {
            const __m512i fromAb = _mm512_permutex2var_epi8(a, low[k], b);
            _mm512_storeu_si512(static_cast<void*>(planes[k] + x), _mm512_mask_permutexvar_epi8(fromAb, kSplit.highMask[k], high[k], c));
        }
    }
}

// Channels v0..v2 of 64 pixels as 192 interleaved bytes at o: each 64 bytes
// gathered from two channels by one byte permute and the third merged in by
// another (the split's indices read the other way round).
struct InterleaveIndices {
    alignas(64) std::uint8_t pair[3][64];    // from the two channels the 64 bytes start with
    alignas(64) std::uint8_t third[3][64];   // from the third where the mask says
    std::uint64_t thirdMask[3];
    constexpr InterleaveIndices() : pair{}, third{}, thirdMask{} {
        for (int part = 0; part < 3; ++part)
            for (int k = 0; k < 64; ++k) {
                const int n = 64 * part + k, pixel = n / 3, c = n % 3;
                // Part 0 takes channels 0 and 1 with 2 merged in, part 1
                // channels 1 and 2 with 0, part 2 channels 2 and 0 with 1.
                const int first = part, second = (part + 1) % 3;
                if (c == first) pair[part][k] = static_cast<std::uint8_t>(pixel);
                else if (c == second) pair[part][k] = static_cast<std::uint8_t>(64 + pixel);
                else {
                    third[part][k] = static_cast<std::uint8_t>(pixel);
                    thirdMask[part] |= std::uint64_t{1} << k;
                }
            }
    }
};
constexpr InterleaveIndices kInterleave64{};

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void storeInterleavedAvx512(std::uint8_t* o, __m512i v0, __m512i v1,
                                                                                         __m512i v2) {
    const __m512i v[3] = {v0, v1, v2};
    for (int part = 0; part < 3; ++part) {
        const __m512i pair = _mm512_permutex2var_epi8(v[part], _mm512_load_si512(static_cast<const void*>(kInterleave64.pair[part])),
                                                      v[(part + 1) % 3]);
        const __m512i all = _mm512_mask_permutexvar_epi8(pair, kInterleave64.thirdMask[part],
                                                         _mm512_load_si512(static_cast<const void*>(kInterleave64.third[part])),
                                                         v[(part + 2) % 3]);
        _mm512_storeu_si512(static_cast<void*>(o + 64 * part), all);
    }
}

// The channel planes of a band as the AVX-512 colour median loops read
// them: row dy of plane c starts at at + c * plane + dy * row. One pointer
// and two steps instead of a table of row pointers, which leaves the loops
// enough registers to address every cell without reloading pointers.
struct PlaneRows {
    const std::uint8_t* at;
    std::ptrdiff_t row, plane;
    const std::uint8_t* cell(int c, int dy) const { return at + c * plane + dy * row; }
    PlaneRows down(int dy) const { return {at + dy * row, row, plane}; }
};

// The search of nearestOfNineRowAvx512 for the 64 windows at x whose top
// rows are rows 0 of r, with their channel medians t, the picked pixels
// interleaved into o.
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline void
nearestOfNineBlockAvx512(const PlaneRows& r, int x, const __m512i t[3], std::uint8_t* o) {
    const __m512i far = _mm512_set1_epi8(-1);
#define KRE_AT(p) _mm512_loadu_si512(static_cast<const void*>(p))
    // The first cell is the pick so far: where it lies 255 or more away the
    // block is taken again below whatever the other cells give, and
    // elsewhere it is what the first step from nothing would pick.
    __m512i v0 = KRE_AT(r.cell(0, 0) + x), v1 = KRE_AT(r.cell(1, 0) + x), v2 = KRE_AT(r.cell(2, 0) + x);
    __m512i best = distance64(v0, v1, v2, t[0], t[1], t[2]);
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = dy ? 0 : 1; dx < 3; ++dx)
            nearer64(KRE_AT(r.cell(0, dy) + x + dx), KRE_AT(r.cell(1, dy) + x + dx), KRE_AT(r.cell(2, dy) + x + dx), t, best, v0, v1, v2);
    if (_mm512_cmpeq_epu8_mask(best, far) != 0) {
        // Some nearest lies 255 or more away: the block again in whole sums.
        alignas(64) std::uint8_t m[3][64];
        for (int c = 0; c < 3; ++c) _mm512_store_si512(static_cast<void*>(m[c]), t[c]);
        const std::uint8_t* shifted[3][3];
        for (int c = 0; c < 3; ++c)
            for (int dy = 0; dy < 3; ++dy) shifted[c][dy] = r.cell(c, dy) + x;
        nearestOfNineRowAvx2(shifted, m[0], m[1], m[2], 64, o);
        return;
    }
    storeInterleavedAvx512(o, v0, v1, v2);
#undef KRE_AT
}

// The colour median of a row in one go for AVX-512 with byte permutes, 64
// pixels at a time, for rows of at least 64 pixels: a block's 27 cells give
// its three channel medians (median9Of: each column sorted, then the median
// of the largest low, the middle median and the smallest high, as
// median3x3Row), and the same cells then give the nearest colour as
// nearestOfNineRowAvx512 finds it. The same medians and the same picks,
// without the rows of sorted columns and medians in memory between them.
// Non-null, `ahead` (a row of interleaved pixels) is fetched into the
// second-level cache and `nextOut` (the next output row) for writing, the
// part under each block as the block is worked out.
__attribute__((target("avx512f,avx512bw,avx512vbmi,prfchw")))
void colourMedianRowAvx512(const PlaneRows& r, int width, std::uint8_t* o, const std::uint8_t* ahead, std::uint8_t* nextOut) {
    for (int start = 0; start < width; start += 64) {
        const int x = std::min(start, width - 64);
        if (ahead) {
            _mm_prefetch(reinterpret_cast<const char*>(ahead + 3 * x), _MM_HINT_T1);
            _mm_prefetch(reinterpret_cast<const char*>(ahead + 3 * x + 64), _MM_HINT_T1);
            _mm_prefetch(reinterpret_cast<const char*>(ahead + 3 * x + 128), _MM_HINT_T1);
        }
        if (nextOut) {
            __builtin_prefetch(nextOut + 3 * x, 1, 3);
            __builtin_prefetch(nextOut + 3 * x + 64, 1, 3);
            __builtin_prefetch(nextOut + 3 * x + 128, 1, 3);
        }
        alignas(64) std::uint8_t medians[3][64];
        __m512i t[3];
        for (int c = 0; c < 3; ++c) {
            median9Of<64>(r.cell(c, 0) + x, r.cell(c, 1) + x, r.cell(c, 2) + x, 1, medians[c]);
            t[c] = _mm512_load_si512(static_cast<const void*>(medians[c]));
        }
        nearestOfNineBlockAvx512(r, x, t, o + 3 * x);
    }
}

// The padded channel planes of rows [y0, y0 + rows) of src (three channels,
// at least 64 pixels wide), one row after another into planes[c]: the bytes
// copyMakeBorder of the band, one pixel around, and a split would give. The
// rows and columns around the band come from the image src lies in where it
// has them (as copyMakeBorder reads them), the border rule only past that
// image's edges; with one pixel around, the rule then gives the same rows
// and columns from that image as from the band widened into it.
void bandPlanesAvx512(const cv::Mat& src, int y0, int rows, int border, std::uint8_t* const planes[3], std::size_t planeStep) {
    cv::Size whole;
    cv::Point ofs;
    src.locateROI(whole, ofs);
    const int width = src.cols;
    // Row or column i of src (-1 or one past the end may lie outside it), the border rule applied in the image.
    auto inImage = [border](int i, int offset, int size) {
        const int at = offset + i;
        return (at < 0 || at >= size ? cv::borderInterpolate(at, size, border) : at) - offset;
    };
    const int left = inImage(-1, ofs.x, whole.width), right = inImage(width, ofs.x, whole.width);
    for (int i = 0; i < rows + 2; ++i) {
        const std::uint8_t* row =
            src.data + static_cast<std::ptrdiff_t>(inImage(y0 - 1 + i, ofs.y, whole.height)) * static_cast<std::ptrdiff_t>(src.step[0]);
        std::uint8_t* p[3];
        for (int c = 0; c < 3; ++c) p[c] = planes[c] + static_cast<std::size_t>(i) * planeStep;
        splitRowAvx512(row, width, p[0] + 1, p[1] + 1, p[2] + 1);
        for (int c = 0; c < 3; ++c) {
            p[c][0] = row[3 * left + c];
            p[c][width + 1] = row[3 * right + c];
        }
    }
}

// Byte indices of _mm512_permutex2var_epi8 that shift a row of bytes by one
// pixel of cn bytes across two blocks: before[i] picks byte i - cn of the
// stream (the block before, then the block), after[i] byte i + cn (the
// block, then the block after).
struct PixelShift {
    alignas(64) std::uint8_t before[64];
    alignas(64) std::uint8_t after[64];
    explicit PixelShift(int cn) {
        for (int i = 0; i < 64; ++i) {
            before[i] = static_cast<std::uint8_t>(i < cn ? 64 - cn + i : 64 + i - cn);
            after[i] = static_cast<std::uint8_t>(i < 64 - cn ? i + cn : 64 + i - (64 - cn));
        }
    }
};

const PixelShift& pixelShift(int cn) {
    static const PixelShift shifts[4] = {PixelShift(1), PixelShift(2), PixelShift(3), PixelShift(4)};
    return shifts[cn - 1];
}

// A block of 64 bytes of three rows with each byte's column sorted: low, middle, high.
struct SortedColumns {
    __m512i lo, mid, hi;
};

// The sorted columns of a block for two rows: rows p, q, r (s0) and q, r, w
// (s1), the shared pair q, r ordered once.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void sortTwoBlocks(__m512i p, __m512i q, __m512i r, __m512i w,
                                                                                   SortedColumns& s0, SortedColumns& s1) {
    const __m512i lo = _mm512_min_epu8(q, r), hi = _mm512_max_epu8(q, r);
    s0.lo = _mm512_min_epu8(lo, p);
    s0.mid = _mm512_max_epu8(lo, _mm512_min_epu8(hi, p));
    s0.hi = _mm512_max_epu8(hi, p);
    s1.lo = _mm512_min_epu8(lo, w);
    s1.mid = _mm512_max_epu8(lo, _mm512_min_epu8(hi, w));
    s1.hi = _mm512_max_epu8(hi, w);
}

// The medians of a block from its sorted columns and those of the blocks
// either side (the columns one pixel before and after, by the permutes).
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline __m512i
medianOfSorted(const SortedColumns& prev, const SortedColumns& cur, const SortedColumns& next, __m512i before, __m512i after) {
#define KRE_MEDIAN3(p, q, r) _mm512_max_epu8(_mm512_min_epu8((p), (q)), _mm512_min_epu8(_mm512_max_epu8((p), (q)), (r)))
    const __m512i largestLow = _mm512_max_epu8(_mm512_max_epu8(_mm512_permutex2var_epi8(prev.lo, before, cur.lo), cur.lo),
                                               _mm512_permutex2var_epi8(cur.lo, after, next.lo));
    const __m512i smallestHigh = _mm512_min_epu8(_mm512_min_epu8(_mm512_permutex2var_epi8(prev.hi, before, cur.hi), cur.hi),
                                                 _mm512_permutex2var_epi8(cur.hi, after, next.hi));
    const __m512i middle =
        KRE_MEDIAN3(_mm512_permutex2var_epi8(prev.mid, before, cur.mid), cur.mid, _mm512_permutex2var_epi8(cur.mid, after, next.mid));
    return KRE_MEDIAN3(largestLow, middle, smallestHigh);
#undef KRE_MEDIAN3
}

// The 3 x 3 medians of two rows at once: rows a, b, c give output row o0, rows
// b, c, d output row o1; a byte's row neighbours lie cn bytes either side
// (1 to 4; all inside the rows, as for median9RowAvx512), n is at least 64.
// The pair b, c both windows share is ordered once, and each block's columns
// are sorted once: the columns one pixel before and after a byte come from
// the blocks either side by byte permutes instead of being sorted again.
// The median of the largest low, the median of the middles and the smallest
// high is the median of the nine values, as in median9RowAvx512. The first
// and the last blocks (and rows shorter than three blocks) go through that loop.
__attribute__((target("avx512f,avx512bw,avx512vbmi")))
void median9TwoRowsAvx512(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, const std::uint8_t* d, int cn, int n,
                          std::uint8_t* o0, std::uint8_t* o1) {
    if (n < 192) {
        median9RowAvx512(a, b, c, cn, n, o0);
        median9RowAvx512(b, c, d, cn, n, o1);
        return;
    }
#define KRE_LOAD(p) _mm512_loadu_si512(static_cast<const void*>(p))
    const PixelShift& shift = pixelShift(cn);
    const __m512i before = _mm512_load_si512(static_cast<const void*>(shift.before));
    const __m512i after = _mm512_load_si512(static_cast<const void*>(shift.after));
    median9RowAvx512(a, b, c, cn, 64, o0);
    median9RowAvx512(b, c, d, cn, 64, o1);
    SortedColumns prev0, prev1, cur0, cur1, next0, next1;
    sortTwoBlocks(KRE_LOAD(a), KRE_LOAD(b), KRE_LOAD(c), KRE_LOAD(d), prev0, prev1);
    sortTwoBlocks(KRE_LOAD(a + 64), KRE_LOAD(b + 64), KRE_LOAD(c + 64), KRE_LOAD(d + 64), cur0, cur1);
    int x = 64;
    for (; x + 128 <= n; x += 64) {
        const int at = x + 64;
        sortTwoBlocks(KRE_LOAD(a + at), KRE_LOAD(b + at), KRE_LOAD(c + at), KRE_LOAD(d + at), next0, next1);
        _mm512_storeu_si512(static_cast<void*>(o0 + x), medianOfSorted(prev0, cur0, next0, before, after));
        _mm512_storeu_si512(static_cast<void*>(o1 + x), medianOfSorted(prev1, cur1, next1, before, after));
        prev0 = cur0;
        prev1 = cur1;
        cur0 = next0;
        cur1 = next1;
    }
    // From 64 to 127 bytes left.
    median9RowAvx512(a + x, b + x, c + x, cn, n - x, o0 + x);
    median9RowAvx512(b + x, c + x, d + x, cn, n - x, o1 + x);
#undef KRE_LOAD
}
#define KRE_COLOUR_MEDIAN_AVX2 1
#endif

} // namespace

// Both medians run over bands of rows, the bands on all cores. A band's
// padded copy takes the rows and columns around it from the image as the
// padded copy of the whole image would (copyMakeBorder reads beyond a piece
// what its parent holds, and applies the border rule only past the parent's
// edges), so every band comes out as in one pass over the image.
template <class Band>
void forEachBand(int rows, Band band) {
    const int bands = (rows + kBandRows - 1) / kBandRows;
    if (bands <= 1) {
        if (bands == 1) band(0);
        return;
    }
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) band(i * kBandRows);
    });
}

void IppFilter::medianCross(const cv::Mat& src, cv::Mat& dst) const {
    const int h = mask3x3_ ? 1 : 2;
    dst.create(src.size(), src.type());
    const int cn = src.channels();
    const int n = src.cols * cn;
    forEachBand(src.rows, [&](int y0) {
        thread_local std::vector<std::uint8_t> store;
        const int rows = std::min(kBandRows, src.rows - y0);
        cv::Mat padded = keptMat(store, rows + 2 * h, src.cols + 2 * h, src.type());
        cv::copyMakeBorder(src.rowRange(y0, y0 + rows), padded, h, h, h, h, borderFor(h, src));
        // Byte b of an output row: its row's neighbours lie cn bytes apart, its
        // column's at the same byte of the rows around.
        for (int y = 0; y < rows; ++y) {
            std::uint8_t* out = dst.ptr<std::uint8_t>(y0 + y);
            const std::uint8_t* mid = padded.ptr<std::uint8_t>(y + h) + h * cn;
            const std::uint8_t* up1 = padded.ptr<std::uint8_t>(y + h - 1) + h * cn;
            const std::uint8_t* down1 = padded.ptr<std::uint8_t>(y + h + 1) + h * cn;
            if (h == 1) {
                crossRow5(mid, up1, down1, cn, n, out);
            } else {
                crossRow9(mid, padded.ptr<std::uint8_t>(y) + h * cn, up1, down1, padded.ptr<std::uint8_t>(y + 4) + h * cn, cn, n,
                          out);
            }
        }
    });
}

bool IppFilter::plainMedian() const {
    if (!valid_ || id_ != 1) return false;
    const int r = std::max(radiusX_, radiusY_);
    if (r == 1) return true;
#ifdef KRE_COLOUR_MEDIAN_AVX2
    return r == 2 && avx2Allowed().load(std::memory_order_relaxed) && avx512Allowed().load(std::memory_order_relaxed) &&
           __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}

bool IppFilter::filtersArea(const cv::Mat& src) const {
    if (src.isSubmatrix()) return false;
    if (bilateral_) return src.type() == CV_8UC3 && BilateralFilter::available();
    return plainMedian();
}

void IppFilter::areaRun(const cv::Mat& src, const cv::Rect& area, cv::Mat& out) const {
    if (bilateral_) bilateral_->area(src, area, borderFor(radius_, src), out);
    else medianArea(src, area, out);
}

// The 5 x 5 median over a piece, as medianArea reads it: the rows two above
// to two below each output row, and each pixel's two neighbours either side,
// from src, the border rule only past src's edges.
void IppFilter::median5Area(const cv::Mat& src, const cv::Rect& area, cv::Mat& out) const {
    const int border = borderFor(2, src);
    const int cn = src.channels();
    const int width = area.width;
    // The pixels whose two neighbours on both sides lie in src's row; the
    // others take the columns the border rule gives.
    const int first = std::min(width, std::max(0, 2 - area.x));
    const int last = std::max(first, std::min(width, src.cols - 2 - area.x));   // one past
    const int n = (last - first) * cn;
#ifdef KRE_COLOUR_MEDIAN_AVX2
    const bool avx512 = avx2Allowed().load(std::memory_order_relaxed) && avx512Allowed().load(std::memory_order_relaxed) &&
                        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif
    auto rowAt = [&](int y) { return src.ptr<std::uint8_t>(cv::borderInterpolate(area.y + y, src.rows, border)); };
    forEachBand(area.height, [&](int y0) {
        const int rows = std::min(kBandRows, area.height - y0);
        for (int y = y0; y < y0 + rows; ++y) {
            const std::uint8_t* r[5];
            for (int k = 0; k < 5; ++k) r[k] = rowAt(y + k - 2);
            std::uint8_t* o = out.ptr<std::uint8_t>(y);
            for (int x = 0; x < width; ++x) {
                if (x == first && n > 0) {
                    const std::size_t at = static_cast<std::size_t>(area.x + first) * cn;
                    std::uint8_t* to = o + static_cast<std::size_t>(first) * cn;
#ifdef KRE_COLOUR_MEDIAN_AVX2
                    if (avx512 && n >= 64) median25RowAvx512(r[0] + at, r[1] + at, r[2] + at, r[3] + at, r[4] + at, cn, n, to);
                    else
#endif
                        median25Row(r[0] + at, r[1] + at, r[2] + at, r[3] + at, r[4] + at, cn, n, to);
                    x = last - 1;
                    continue;
                }
                int column[5];
                for (int d = 0; d < 5; ++d) column[d] = cv::borderInterpolate(area.x + x + d - 2, src.cols, border) * cn;
                for (int c = 0; c < cn; ++c) {
                    std::uint8_t p[25];
                    for (int k = 0; k < 5; ++k)
                        for (int d = 0; d < 5; ++d) p[5 * k + d] = r[k][column[d] + c];
#define KRE_SORT2(a, b) sort2(p[a], p[b]);
                    KRE_MEDIAN25_NETWORK(KRE_SORT2)
#undef KRE_SORT2
                    o[x * cn + c] = p[12];
                }
            }
        }
    });
}

// The 3 x 3 or 5 x 5 median over a piece, band by band, read in place from
// src: a row's neighbours are src's rows around it, its pixels' neighbours
// the pixels beside them, and only past src's edges the border rule gives
// the row or column (as a padded copy of the whole image would). The median
// of nine or 25 values is one value however it is found, so these are
// medianBlur's bytes.
void IppFilter::medianArea(const cv::Mat& src, const cv::Rect& area, cv::Mat& out) const {
    out.create(area.size(), src.type());
    if (area.empty()) return;
    if (std::max(radiusX_, radiusY_) == 2) return median5Area(src, area, out);
    const int border = borderFor(1, src);
    const int cn = src.channels();
    const int width = area.width;
#ifdef KRE_COLOUR_MEDIAN_AVX2
    const bool avx2 = avx2Allowed().load(std::memory_order_relaxed) && __builtin_cpu_supports("avx2");
    const bool avx512 = avx2 && avx512Allowed().load(std::memory_order_relaxed) && __builtin_cpu_supports("avx512f") &&
                        __builtin_cpu_supports("avx512bw");
    const bool vbmi = avx512 && cn <= 4 && avx512VbmiAllowed().load(std::memory_order_relaxed) && __builtin_cpu_supports("avx512vbmi");
#endif
    // The pixels whose neighbours on both sides lie in src's row: all but a
    // first or last pixel on src's left or right edge, which take the column
    // the border rule gives.
    const int first = area.x == 0 ? 1 : 0;
    const int last = area.x + width == src.cols ? width - 1 : width;   // one past
    const int leftColumn = cv::borderInterpolate(area.x - 1, src.cols, border);
    const int rightColumn = cv::borderInterpolate(area.x + width, src.cols, border);
    const int n = std::max(0, last - first) * cn;
    auto rowAt = [&](int y) {
        return src.ptr<std::uint8_t>(cv::borderInterpolate(area.y + y, src.rows, border));
    };
    // One output row's pixels on src's edges, from rows a, b, c of src.
    auto edges = [&](const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* o) {
        for (int x : {0, width - 1}) {
            if (x >= first && x < last) continue;
            const int column = area.x + x;
            const int left = (x == 0 ? leftColumn : column - 1) * cn;
            const int right = (x == width - 1 ? rightColumn : column + 1) * cn;
            for (int k = 0; k < cn; ++k) {
                const int at = column * cn + k;
                o[x * cn + k] = median9(a[left + k], a[at], a[right + k], b[left + k], b[at], b[right + k], c[left + k], c[at], c[right + k]);
            }
            if (width == 1) break;
        }
    };
    auto oneRow = [&](const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* o) {
        edges(a, b, c, o);
        if (n == 0) return;
        const std::size_t at = static_cast<std::size_t>(area.x + first) * cn;
        a += at;
        b += at;
        c += at;
        o += static_cast<std::size_t>(first) * cn;
#ifdef KRE_COLOUR_MEDIAN_AVX2
        if (avx512 && n >= 64) return median9RowAvx512(a, b, c, cn, n, o);
        if (avx2 && n >= 32) return median9RowAvx2(a, b, c, cn, n, o);
#endif
        median9Row(a, b, c, cn, n, o);
    };
    forEachBand(area.height, [&](int y0) {
        const int rows = std::min(kBandRows, area.height - y0);
        int y = 0;
#ifdef KRE_COLOUR_MEDIAN_AVX2
        if (vbmi && n >= 64) {
            // Two rows at a time, which share two of their three rows.
            for (; y + 2 <= rows; y += 2) {
                const std::uint8_t* a = rowAt(y0 + y - 1);
                const std::uint8_t* b = rowAt(y0 + y);
                const std::uint8_t* c = rowAt(y0 + y + 1);
                const std::uint8_t* d = rowAt(y0 + y + 2);
                std::uint8_t* o0 = out.ptr<std::uint8_t>(y0 + y);
                std::uint8_t* o1 = out.ptr<std::uint8_t>(y0 + y + 1);
                edges(a, b, c, o0);
                edges(b, c, d, o1);
                const std::size_t at = static_cast<std::size_t>(area.x + first) * cn;
                const std::size_t to = static_cast<std::size_t>(first) * cn;
                median9TwoRowsAvx512(a + at, b + at, c + at, d + at, cn, n, o0 + to, o1 + to);
            }
        }
#endif
        for (; y < rows; ++y) oneRow(rowAt(y0 + y - 1), rowAt(y0 + y), rowAt(y0 + y + 1), out.ptr<std::uint8_t>(y0 + y));
    });
}

namespace {

// Row y of m (which may lie outside m, in the image m is a piece of), or null
// where the image has no such row: an address only to fetch ahead from.
const std::uint8_t* rowInMemory(const cv::Mat& m, int y) {
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(m.datastart), end = reinterpret_cast<std::uintptr_t>(m.dataend);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(m.data) + static_cast<std::uintptr_t>(static_cast<std::ptrdiff_t>(y) *
                                                                                                    static_cast<std::ptrdiff_t>(m.step[0]));
    if (at < start || at >= end || end - at < m.cols * m.elemSize()) return nullptr;
    return reinterpret_cast<const std::uint8_t*>(at);
}

} // namespace

// The neighbour whose colour lies nearest the channel-wise median: a median
// that only ever gives colours of the image. The first neighbour of equal
// distance (rows from the top of the window, then columns) wins.
void IppFilter::colourMedian(const cv::Mat& src, cv::Mat& dst) const {
    const int h = mask3x3_ ? 1 : 2;
    dst.create(src.size(), src.type());
    const int cn = src.channels();
    const int width = src.cols;
    const int side = 2 * h + 1;
    if (h == 1 && cn == 3) {
#ifdef KRE_COLOUR_MEDIAN_AVX2
        const bool avx2 = avx2Allowed().load(std::memory_order_relaxed) && __builtin_cpu_supports("avx2");
        const bool avx512 = avx2 && width >= 64 && avx512Allowed().load(std::memory_order_relaxed) &&
                            __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
        // With byte permutes: the band's channel planes straight from the
        // image (no padded copy between), and each row in one pass.
        const bool vbmi = avx512 && avx512VbmiAllowed().load(std::memory_order_relaxed) && __builtin_cpu_supports("avx512vbmi");
#endif
        // The 3 x 3 colour median of three channels in one pass over a band's
        // channel planes: a row's medians, then the search of its nine
        // neighbours, which carries the picked colour along instead of its index.
        forEachBand(src.rows, [&](int y0) {
            thread_local std::vector<std::uint8_t> paddedStore, planeStore, outStore, medianRow;
            const int rows = std::min(kBandRows, src.rows - y0);
            const int pr = rows + 2, pc = width + 2;
#ifdef KRE_COLOUR_MEDIAN_AVX2
            if (vbmi) {
                // The band's channel planes straight from the image (no padded
                // copy between), each row with its first pixel (column 1 of the
                // padded row) on a 64-byte boundary: a block's middle column is
                // then read without crossing a cache line.
                thread_local std::vector<std::uint8_t> alignedStore;
                const std::ptrdiff_t rowStep = (pc + 63) / 64 * 64, planeStep = rowStep * pr;
                const std::size_t bytes = static_cast<std::size_t>(3 * planeStep) + 64;
                if (alignedStore.size() < bytes) alignedStore.resize(bytes);
                std::uint8_t* base = alignedStore.data() + ((63 - reinterpret_cast<std::uintptr_t>(alignedStore.data())) & 63);
                std::uint8_t* const to[3] = {base, base + planeStep, base + 2 * planeStep};
                bandPlanesAvx512(src, y0, rows, borderFor(1, src), to, static_cast<std::size_t>(rowStep));
                const PlaneRows band{base, rowStep, planeStep};
                for (int y = 0; y < rows; ++y) {
                    // While the row is worked out, the next band's input row and this
                    // band's next output row are fetched (the band's split reads
                    // its input in one go and would otherwise wait on memory).
                    colourMedianRowAvx512(band.down(y), width, dst.ptr<std::uint8_t>(y0 + y), rowInMemory(src, y0 + rows + 1 + y),
                                          const_cast<std::uint8_t*>(rowInMemory(dst, y0 + y + 1)));
                }
                return;
            }
#endif
            medianRow.resize(static_cast<std::size_t>(width) * 3 + static_cast<std::size_t>(width + 2) * 3);
            std::uint8_t* m[3] = {medianRow.data(), medianRow.data() + width, medianRow.data() + 2 * width};
            std::uint8_t* sorted = medianRow.data() + 3 * width;   // a row's columns sorted: lows, middles, highs
            const cv::Mat planes = keptMat(planeStore, 3 * pr, pc, CV_8UC1);
#ifdef KRE_COLOUR_MEDIAN_AVX2
            const bool wide = avx2 && width >= 32;   // the picks go straight into dst
#else
            const bool wide = false;
#endif
            const cv::Mat outPlanes = wide ? cv::Mat() : keptMat(outStore, 3 * rows, width, CV_8UC1);
            cv::Mat paddedPlanes[3], picked[3];
            for (int c = 0; c < 3; ++c) {
                paddedPlanes[c] = planes.rowRange(c * pr, (c + 1) * pr);
                if (!wide) picked[c] = outPlanes.rowRange(c * rows, (c + 1) * rows);
            }
            {
                cv::Mat padded = keptMat(paddedStore, pr, pc, src.type());
                cv::copyMakeBorder(src.rowRange(y0, y0 + rows), padded, 1, 1, 1, 1, borderFor(1, src));
                cv::split(padded, paddedPlanes);
            }
            for (int y = 0; y < rows; ++y) {
                const std::uint8_t* r[3][3];
                for (int c = 0; c < 3; ++c)
                    for (int dy = 0; dy < 3; ++dy) r[c][dy] = paddedPlanes[c].ptr<std::uint8_t>(y + dy);
                for (int c = 0; c < 3; ++c) {
#ifdef KRE_COLOUR_MEDIAN_AVX2
                    if (avx512) {
                        median3x3RowAvx512(r[c][0], r[c][1], r[c][2], width, sorted, sorted + (width + 2),
                                           sorted + 2 * (width + 2), m[c]);
                        continue;
                    }
                    if (wide) {
                        median3x3RowAvx2(r[c][0], r[c][1], r[c][2], width, sorted, sorted + (width + 2), sorted + 2 * (width + 2),
                                         m[c]);
                        continue;
                    }
#endif
                    median3x3Row(r[c][0], r[c][1], r[c][2], width, sorted, sorted + (width + 2), sorted + 2 * (width + 2), m[c]);
                }
#ifdef KRE_COLOUR_MEDIAN_AVX2
                if (avx512) {
                    nearestOfNineRowAvx512(r, m[0], m[1], m[2], width, dst.ptr<std::uint8_t>(y0 + y));
                    continue;
                }
                if (wide) {
                    nearestOfNineRowAvx2(r, m[0], m[1], m[2], width, dst.ptr<std::uint8_t>(y0 + y));
                    continue;
                }
#endif
                nearestOfNineRow(r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2], m[0], m[1],
                                 m[2], width, picked[0].ptr<std::uint8_t>(y), picked[1].ptr<std::uint8_t>(y),
                                 picked[2].ptr<std::uint8_t>(y));
            }
            if (!wide) {
                cv::Mat band = dst.rowRange(y0, y0 + rows);
                cv::merge(picked, 3, band);
            }
        });
        return;
    }
    // Other sizes and one channel: the median by medianBlur, then the
    // distances of a row taken one neighbour at a time over the channel planes.
    forEachBand(src.rows, [&](int y0) {
        thread_local std::vector<std::uint8_t> paddedStore, medianStore, planeStore;
        thread_local std::vector<std::uint16_t> best, pick;
        best.resize(static_cast<std::size_t>(width));
        pick.resize(static_cast<std::size_t>(width));
        const int rows = std::min(kBandRows, src.rows - y0);
        const int pr = rows + 2 * h, pc = width + 2 * h;
        cv::Mat padded = keptMat(paddedStore, pr, pc, src.type());
        cv::Mat median = keptMat(medianStore, pr, pc, src.type());
        cv::copyMakeBorder(src.rowRange(y0, y0 + rows), padded, h, h, h, h, borderFor(h, src));
        // Only the band's own pixels are read from the median, and their windows lie inside the padded band.
        cv::medianBlur(padded, median, side);
        const cv::Mat planes = keptMat(planeStore, 2 * cn * pr, pc, CV_8UC1);
        cv::Mat paddedPlanes[3], medianPlanes[3];
        for (int c = 0; c < cn; ++c) {
            paddedPlanes[c] = planes.rowRange(c * pr, (c + 1) * pr);
            medianPlanes[c] = planes.rowRange((cn + c) * pr, (cn + c + 1) * pr);
        }
        cv::split(padded, paddedPlanes);
        cv::split(median, medianPlanes);
        for (int y = 0; y < rows; ++y) {
            std::uint16_t* __restrict bs = best.data();
            std::uint16_t* __restrict pk = pick.data();
            std::fill(bs, bs + width, std::uint16_t{0xFFFF});   // above any distance (3 x 255)
            std::fill(pk, pk + width, std::uint16_t{0});
            const std::uint8_t* target[3] = {};
            for (int c = 0; c < cn; ++c) target[c] = medianPlanes[c].ptr<std::uint8_t>(y + h) + h;
            for (int k = 0; k < side * side; ++k) {
                const int dy = k / side, dx = k % side;
                const std::uint16_t index = static_cast<std::uint16_t>(k);
                const std::uint8_t* __restrict p0 = paddedPlanes[0].ptr<std::uint8_t>(y + dy) + dx;
                const std::uint8_t* __restrict t0 = target[0];
                if (cn == 3) {
                    nearestOfThree(p0, paddedPlanes[1].ptr<std::uint8_t>(y + dy) + dx, paddedPlanes[2].ptr<std::uint8_t>(y + dy) + dx,
                                   t0, target[1], target[2], index, width, bs, pk);
                } else {
                    for (int x = 0; x < width; ++x) {
                        const std::uint16_t d = static_cast<std::uint16_t>(std::abs(p0[x] - t0[x]));
                        const std::uint16_t b = bs[x];
                        // All ones where this neighbour lies nearer than the nearest so far.
                        const std::uint16_t nearer = static_cast<std::uint16_t>(-static_cast<std::uint16_t>(d < b));
                        pk[x] = static_cast<std::uint16_t>((index & nearer) | (pk[x] & ~nearer));
                        bs[x] = std::min(d, b);
                    }
                }
            }
            // The picked neighbour's pixel: neighbour k lies k / side rows and k % side columns into the window.
            const std::uint8_t* from[25];
            for (int k = 0; k < side * side; ++k) from[k] = padded.ptr<std::uint8_t>(y + k / side) + (k % side) * cn;
            std::uint8_t* out = dst.ptr<std::uint8_t>(y0 + y);
            if (cn == 3) {
                for (int x = 0; x < width; ++x) std::memcpy(out + 3 * x, from[pk[x]] + 3 * x, 3);
            } else {
                for (int x = 0; x < width; ++x) out[x] = from[pk[x]][x];
            }
        }
    });
}

// Adaptive Wiener smoothing: each pixel moves towards its window's mean by
// how little the window varies beyond the noise power (Noise 1 = a noise
// deviation of 64 levels).
void IppFilter::wiener(const cv::Mat& src, cv::Mat& dst) const {
    cv::Mat f, mean, sq, meanSq;
    src.convertTo(f, CV_32F);
    const cv::Size ksize(kernelX_, kernelY_);
    const cv::Point anchor(anchorX_, kernelY_ - 1 - anchorY_);
    const int border = borderFor(std::max(kernelX_, kernelY_), src);
    cv::boxFilter(f, mean, CV_32F, ksize, anchor, true, border);
    cv::multiply(f, f, sq);
    cv::boxFilter(sq, meanSq, CV_32F, ksize, anchor, true, border);
    const float noise = static_cast<float>((noise_ * 64.0) * (noise_ * 64.0));
    cv::Mat out(f.size(), f.type());
    for (int y = 0; y < src.rows; ++y) {
        const float* pf = f.ptr<float>(y);
        const float* pm = mean.ptr<float>(y);
        const float* pq = meanSq.ptr<float>(y);
        float* po = out.ptr<float>(y);
        for (int i = 0; i < src.cols * src.channels(); ++i) {
            const float var = std::max(0.0f, pq[i] - pm[i] * pm[i]);
            const float gain = std::max(0.0f, var - noise) / std::max({var, noise, 1e-6f});
            po[i] = pm[i] + gain * (pf[i] - pm[i]);
        }
    }
    out.convertTo(dst, CV_8U);
}

void IppFilter::morphology(const cv::Mat& src, cv::Mat& dst, int op) const {
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kernelX_, kernelY_));
    // The anchors are the Wiener filter's; the morphology is centred on the kernel.
    const cv::Point anchor(kernelX_ / 2, kernelY_ - 1 - kernelY_ / 2);
    cv::morphologyEx(src, dst, op, element, anchor, 1, borderFor(std::max(kernelX_, kernelY_), src));
}

void IppFilter::run(const cv::Mat& src, cv::Mat& dst) const {
    // dst keeps its memory when it has src's size and type: fresh memory for
    // every call of a large filter costs more than the filter.
    if (!valid_ || src.empty()) {
        src.copyTo(dst);
        return;
    }
    const int fixedHalf = mask3x3_ ? 1 : 2;
    const int fixedSize = 2 * fixedHalf + 1;
    switch (id_) {
    case 0:
        cv::blur(src, dst, cv::Size(2 * radiusX_ + 1, 2 * radiusY_ + 1), cv::Point(-1, -1), borderFor(reach_, src));
        break;
    case 1: {
        const int r = std::max(radiusX_, radiusY_);
        if (border_ == 0) {
            cv::medianBlur(src, dst, 2 * r + 1);
        } else {
            cv::Mat padded, filtered;
            cv::copyMakeBorder(src, padded, r, r, r, r, borderFor(r, src));
            cv::medianBlur(padded, filtered, 2 * r + 1);
            filtered(cv::Rect(r, r, src.cols, src.rows)).copyTo(dst);
        }
        break;
    }
    case 2:
        cv::bilateralFilter(src, dst, 2 * radius_ + 1, sigmaColor_, sigmaSpace_, borderFor(radius_, src));
        break;
    case 3:
        // Isolated: a piece of the image is blurred by the same exact integer
        // code as the whole image (the border rows come with the piece).
        cv::GaussianBlur(src, dst, cv::Size(2 * radius_ + 1, 2 * radius_ + 1), stdDev_, stdDev_,
                         borderFor(radius_, src) | cv::BORDER_ISOLATED);
        break;
    case 4:
    case 5: {
        const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radiusX_ + 1, 2 * radiusY_ + 1));
        if (id_ == 4)
            cv::dilate(src, dst, element, cv::Point(-1, -1), 1, borderFor(reach_, src));
        else
            cv::erode(src, dst, element, cv::Point(-1, -1), 1, borderFor(reach_, src));
        break;
    }
    case 6: medianCross(src, dst); break;
    case 7: colourMedian(src, dst); break;
    case 8: convolve(src, dst, highPassKernel(mask3x3_), {fixedHalf, fixedHalf}, 0, fixedHalf); break;
    case 9: convolve(src, dst, laplaceKernel(mask3x3_), {fixedHalf, fixedHalf}, 0, fixedHalf); break;
    case 10: convolve(src, dst, sharpenKernel(mask3x3_), {fixedHalf, fixedHalf}, 0, fixedHalf); break;
    case 11: wiener(src, dst); break;
    case 12: morphology(src, dst, cv::MORPH_DILATE); break;
    case 13: morphology(src, dst, cv::MORPH_ERODE); break;
    case 14: morphology(src, dst, cv::MORPH_CLOSE); break;
    case 15: morphology(src, dst, cv::MORPH_OPEN); break;
    case 16: morphology(src, dst, cv::MORPH_TOPHAT); break;
    case 17: morphology(src, dst, cv::MORPH_GRADIENT); break;
    case 18: absoluteResponse(src, dst, prewittVertical(mask3x3_)); break;
    case 19: absoluteResponse(src, dst, prewittVertical(mask3x3_).t()); break;
    case 20: absoluteResponse(src, dst, sobelVertical(mask3x3_)); break;
    case 21: absoluteResponse(src, dst, sobelVertical(mask3x3_).t()); break;
    case kFixedGaussian:
        cv::GaussianBlur(src, dst, cv::Size(fixedSize, fixedSize), 0, 0, borderFor(fixedHalf, src) | cv::BORDER_ISOLATED);
        break;
    case kConvolution:
        convolve(src, dst, userKernel_, {userKernel_.cols / 2, userKernel_.rows / 2}, userBias_,
                 std::max(userKernel_.rows, userKernel_.cols) / 2);
        break;
    default: src.copyTo(dst); break;
    }
}

void IppFilter::keepChannels(const cv::Mat& src, cv::Mat& dst, const bool on[3]) {
    if (src.channels() != 3 || (on[0] && on[1] && on[2])) return;
    for (int y = 0; y < src.rows; ++y) {
        const std::uint8_t* s = src.ptr<std::uint8_t>(y);
        std::uint8_t* d = dst.ptr<std::uint8_t>(y);
        for (int x = 0; x < src.cols; ++x)
            for (int c = 0; c < 3; ++c)
                if (!on[c]) d[3 * x + c] = s[3 * x + c];
    }
}

} // namespace kre
