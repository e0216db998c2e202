#include "BilateralFilter.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KRE_BILATERAL_VECTORS
#endif

namespace kre {

namespace {

// Rows are worked out eight floats at a time and padded in whole vectors of
// sixteen.
constexpr int kLanes = 16;
constexpr int kColourWeights = 3 * 255 + 1;
// The forward weights of a band's rows are kept for the rows below that read
// them back; a band's columns are limited so that they stay about this large.
constexpr std::size_t kRingBytes = std::size_t(768) << 10;
// Rows of a band when a large area is split over threads.
constexpr int kBandRows = 64;

} // namespace

BilateralFilter::BilateralFilter(int radius, double sigmaColor, double sigmaSpace) {
    radius_ = std::clamp(radius, 1, 15);
    if (sigmaColor <= 0) sigmaColor = 1;
    if (sigmaSpace <= 0) sigmaSpace = 1;
    const double colourCoeff = -0.5 / (sigmaColor * sigmaColor);
    const double spaceCoeff = -0.5 / (sigmaSpace * sigmaSpace);
    // Room past the last weight for a vector's reach.
    colourWeight_.assign(kColourWeights + kLanes, 0.0f);
    for (int i = 0; i < kColourWeights; ++i) colourWeight_[i] = static_cast<float>(std::exp(i * i * colourCoeff));
    for (int i = -radius_; i <= radius_; ++i)
        for (int j = -radius_; j <= radius_; ++j) {
            const double r = std::sqrt(static_cast<double>(i) * i + static_cast<double>(j) * j);
            if (r > radius_) continue;
            spaceWeight_.push_back(static_cast<float>(std::exp(r * r * spaceCoeff)));
            dy_.push_back(i);
            dx_.push_back(j);
        }
}

bool BilateralFilter::available() {
#ifdef KRE_BILATERAL_VECTORS
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
#else
    return false;
#endif
}

void BilateralFilter::area(const cv::Mat& src, const cv::Rect& area, int border, cv::Mat& out) const {
    CV_Assert(src.type() == CV_8UC3 && available());
    out.create(area.size(), CV_8UC3);
    if (area.empty()) return;
    // Columns of a band: its ring of forward weights stays in the cache.
    const int forward = static_cast<int>(spaceWeight_.size()) / 2;
    const std::size_t columnBytes = static_cast<std::size_t>(radius_ + 1) * forward * sizeof(float);
    const int columns = std::max(64, static_cast<int>(kRingBytes / columnBytes) / kLanes * kLanes);
    const int strips = (area.width + columns - 1) / columns;
    const bool large = static_cast<long long>(area.width) * area.height >= (1 << 16);
    const int bands = large ? (area.height + kBandRows - 1) / kBandRows : 1;
    auto part = [&](int i) {
        const int s = i % strips, b = i / strips;
        const int x0 = area.x + area.width * s / strips, x1 = area.x + area.width * (s + 1) / strips;
        const int y0 = area.y + area.height * b / bands, y1 = area.y + area.height * (b + 1) / bands;
        return cv::Rect(x0, y0, x1 - x0, y1 - y0);
    };
    if (strips * bands == 1) {
        band(src, border, area, area, out);
        return;
    }
    cv::parallel_for_(cv::Range(0, strips * bands), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) band(src, border, part(i), area, out);
    });
}

#ifdef KRE_BILATERAL_VECTORS

namespace {

// OpenCV's loop takes 32 pixels of a row at a time (AVX2 byte vectors); the
// last pixels of an image's row, fewer than that, go through its per-pixel
// loop, which adds the weights otherwise (see tailPixel).
constexpr int kOpenCvVectorPixels = 32;

int roundUp(int v, int to) { return (v + to - 1) / to * to; }

// A band's working memory, kept per thread between calls.
struct BandStore {
    std::vector<float> planes;   // blue, green and red planes of the band and its rims
    std::vector<float> ring;     // forward weights of the last radius + 1 rows
    std::vector<float> centre;   // the weight of a pixel with itself, a row of it
    std::vector<std::uint8_t> out;   // an output row's three channel planes
};

BandStore& bandStore() {
    thread_local BandStore store;
    return store;
}

// A pixel at the end of an image's row as OpenCV's per-pixel loop takes it:
// the neighbours four at a time, each four's weights and their products with
// the channel values summed in pairs, the two pairs' sums added, and that
// added to the sums; the neighbours left over one at a time. `centre` is the
// pixel in the blue plane, `offsets` its neighbours' places from it. Built
// for the baseline processor, so no multiply and add is fused.
__attribute__((noinline)) void tailPixel(const float* centre, std::ptrdiff_t plane, const std::ptrdiff_t* offsets,
                                         const float* spaceWeight, const float* colourWeight, int count, std::uint8_t* out) {
    float sum = 0, s0 = 0, s1 = 0, s2 = 0;
    auto weight = [&](int k) {
        const float* n = centre + offsets[k];
        const int d = static_cast<int>(std::fabs(n[0] - centre[0]) + std::fabs(n[plane] - centre[plane]) +
                                       std::fabs(n[2 * plane] - centre[2 * plane]));
        return spaceWeight[k] * colourWeight[d];
    };
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        float w[4], p[3][4];
        for (int i = 0; i < 4; ++i) {
            w[i] = weight(k + i);
            const float* n = centre + offsets[k + i];
            for (int c = 0; c < 3; ++c) p[c][i] = n[c * plane] * w[i];
        }
        sum += (w[0] + w[1]) + (w[2] + w[3]);
        s0 += (p[0][0] + p[0][1]) + (p[0][2] + p[0][3]);
        s1 += (p[1][0] + p[1][1]) + (p[1][2] + p[1][3]);
        s2 += (p[2][0] + p[2][1]) + (p[2][2] + p[2][3]);
    }
    for (; k < count; ++k) {
        const float w = weight(k);
        const float* n = centre + offsets[k];
        sum += w;
        s0 += n[0] * w;
        s1 += n[plane] * w;
        s2 += n[2 * plane] * w;
    }
    const float inverse = 1.0f / sum;
    out[0] = static_cast<std::uint8_t>(std::clamp(std::lrint(s0 * inverse), 0L, 255L));
    out[1] = static_cast<std::uint8_t>(std::clamp(std::lrint(s1 * inverse), 0L, 255L));
    out[2] = static_cast<std::uint8_t>(std::clamp(std::lrint(s2 * inverse), 0L, 255L));
}


__attribute__((target("avx2,fma"), always_inline)) inline __m256 absolute(__m256 v) {
    return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
}

// Weights of the pixels of a row from `from` to `to` (a whole vector past it
// may be written too) with their neighbour at `offset` floats: the space
// weight times the colour weight of their channel differences.
__attribute__((target("avx2,fma"))) void forwardWeights(const float* centre, std::ptrdiff_t plane, std::ptrdiff_t offset,
                                                        float space, const float* colourWeight, int from, int to,
                                                        float* weights) {
    const __m256 s = _mm256_set1_ps(space);
    for (int x = from; x < to; x += 8) {
        const float* c = centre + x;
        const float* n = c + offset;
        const __m256 d = _mm256_add_ps(
            _mm256_add_ps(absolute(_mm256_sub_ps(_mm256_loadu_ps(n), _mm256_loadu_ps(c))),
                          absolute(_mm256_sub_ps(_mm256_loadu_ps(n + plane), _mm256_loadu_ps(c + plane)))),
            absolute(_mm256_sub_ps(_mm256_loadu_ps(n + 2 * plane), _mm256_loadu_ps(c + 2 * plane))));
        const __m256 w = _mm256_i32gather_ps(colourWeight, _mm256_cvttps_epi32(d), 4);
        _mm256_storeu_ps(weights + x, _mm256_mul_ps(s, w));
    }
}

__attribute__((target("avx2,fma"), always_inline)) inline void storeBytes(__m256 v, std::uint8_t* to) {
    const __m256i i = _mm256_cvtps_epi32(v);
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(words, words));
}

// One output row: for each pixel, its neighbours in order, each weight added
// to the sum of weights and multiplied into the channel sums; then the sums
// through the reciprocal of the weights' sum, rounded to the nearest (even)
// byte, into three channel planes of the row.
__attribute__((target("avx2,fma"))) void accumulateRow(const float* const* weights, const float* const* values,
                                                       std::ptrdiff_t plane, int count, int width, std::uint8_t* b,
                                                       std::uint8_t* g, std::uint8_t* r) {
    for (int x = 0; x < width; x += 8) {
        __m256 sum = _mm256_setzero_ps(), s0 = sum, s1 = sum, s2 = sum;
        for (int k = 0; k < count; ++k) {
            const __m256 w = _mm256_loadu_ps(weights[k] + x);
            const float* v = values[k] + x;
            sum = _mm256_add_ps(sum, w);
            s0 = _mm256_fmadd_ps(_mm256_loadu_ps(v), w, s0);
            s1 = _mm256_fmadd_ps(_mm256_loadu_ps(v + plane), w, s1);
            s2 = _mm256_fmadd_ps(_mm256_loadu_ps(v + 2 * plane), w, s2);
        }
        const __m256 inverse = _mm256_div_ps(_mm256_set1_ps(1.0f), sum);
        storeBytes(_mm256_mul_ps(s0, inverse), b + x);
        storeBytes(_mm256_mul_ps(s1, inverse), g + x);
        storeBytes(_mm256_mul_ps(s2, inverse), r + x);
    }
}

} // namespace

// The filter over `part` (inside `area`, whose output out holds). The part
// and its rims, radius pixels each way, go into float channel planes (the
// rims from src where it has them, else by the border rule). Then row by
// row, from radius rows above the part: the weights of each row's pixels
// with their forward neighbours (those below, and those to the right in the
// same row) are worked out and kept for radius + 1 rows; a pixel's weight
// with a neighbour behind it is the one that neighbour kept for it.
void BilateralFilter::band(const cv::Mat& src, int border, const cv::Rect& part, const cv::Rect& area, cv::Mat& out) const {
    const int r = radius_;
    const int count = static_cast<int>(spaceWeight_.size());
    const int centreIndex = count / 2, forward = count / 2;
    const int width = part.width, height = part.height;
    BandStore& store = bandStore();

    // Planes: rows -r .. height + r, columns -r .. width + r of the part, and
    // zeros past them for the vectors' reach.
    const int stride = roundUp(width + 2 * r + 2 * kLanes, kLanes);
    const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(stride) * (height + 2 * r);
    store.planes.resize(static_cast<std::size_t>(3 * plane));
    std::vector<int> column(static_cast<std::size_t>(width + 2 * r));
    for (int x = 0; x < width + 2 * r; ++x) column[x] = 3 * cv::borderInterpolate(part.x - r + x, src.cols, border);
    const int inside0 = std::clamp(r - part.x, 0, width + 2 * r);                       // first column read in place
    const int inside1 = std::clamp(src.cols - part.x + r, inside0, width + 2 * r);      // one past the last
    for (int y = 0; y < height + 2 * r; ++y) {
        const std::uint8_t* row = src.ptr<std::uint8_t>(cv::borderInterpolate(part.y - r + y, src.rows, border));
        float* p0 = store.planes.data() + static_cast<std::ptrdiff_t>(y) * stride;
        float* p1 = p0 + plane;
        float* p2 = p1 + plane;
        for (int x = 0; x < inside0; ++x) {
            const std::uint8_t* px = row + column[x];
            p0[x] = px[0], p1[x] = px[1], p2[x] = px[2];
        }
        const std::uint8_t* in = row + 3 * (part.x - r);
        for (int x = inside0; x < inside1; ++x) {
            p0[x] = in[3 * x], p1[x] = in[3 * x + 1], p2[x] = in[3 * x + 2];
        }
        for (int x = inside1; x < width + 2 * r; ++x) {
            const std::uint8_t* px = row + column[x];
            p0[x] = px[0], p1[x] = px[1], p2[x] = px[2];
        }
        for (float* p : {p0, p1, p2}) std::fill(p + width + 2 * r, p + stride, 0.0f);
    }

    // The ring: per row slot and forward neighbour, the weights of columns
    // -r .. width + r (index x + r).
    const int slots = r + 1;
    const std::size_t slotFloats = static_cast<std::size_t>(stride);
    store.ring.resize(static_cast<std::size_t>(slots) * forward * slotFloats);
    auto weightsOf = [&](int row, int m) {
        const int slot = ((row % slots) + slots) % slots;
        return store.ring.data() + (static_cast<std::size_t>(slot) * forward + m) * slotFloats + r;
    };
    const float centreWeight = spaceWeight_[centreIndex] * colourWeight_[0];
    store.centre.assign(static_cast<std::size_t>(roundUp(width, kLanes)), centreWeight);
    store.out.resize(static_cast<std::size_t>(3 * roundUp(width, kLanes)));
    std::uint8_t* ob = store.out.data();
    std::uint8_t* og = ob + roundUp(width, kLanes);
    std::uint8_t* orr = og + roundUp(width, kLanes);

    std::vector<const float*> weights(count), values(count);
    std::vector<std::ptrdiff_t> offsets(count);
    for (int k = 0; k < count; ++k) offsets[k] = static_cast<std::ptrdiff_t>(dy_[k]) * stride + dx_[k];
    // The part's columns from the start of OpenCV's per-pixel loop on.
    const int tail = std::clamp(src.cols / kOpenCvVectorPixels * kOpenCvVectorPixels - part.x, 0, width);
    for (int y = -r; y < height; ++y) {
        const float* centre = store.planes.data() + static_cast<std::ptrdiff_t>(y + r) * stride + r;
        for (int m = 0; m < forward; ++m) {
            const int k = centreIndex + 1 + m, dy = dy_[k], dx = dx_[k];
            int from, to;   // the columns whose weight a pixel of the part reads
            if (y >= 0) {
                from = std::min(0, -dx);
                to = std::max(width, width - dx);
            } else {
                if (y + dy < 0) continue;
                from = -dx;
                to = width - dx;
            }
            const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(dy) * stride + dx;
            forwardWeights(centre, plane, offset, spaceWeight_[k], colourWeight_.data(), from, to, weightsOf(y, m));
        }
        if (y < 0) continue;
        for (int k = 0; k < count; ++k) {
            if (k < centreIndex) weights[k] = weightsOf(y + dy_[k], centreIndex - 1 - k) + dx_[k];
            else if (k == centreIndex) weights[k] = store.centre.data();
            else weights[k] = weightsOf(y, k - centreIndex - 1);
            values[k] = centre + static_cast<std::ptrdiff_t>(dy_[k]) * stride + dx_[k];
        }
        accumulateRow(weights.data(), values.data(), plane, count, width, ob, og, orr);
        std::uint8_t* o = out.ptr<std::uint8_t>(part.y - area.y + y) + 3 * (part.x - area.x);
        for (int x = 0; x < tail; ++x) {
            o[3 * x] = ob[x];
            o[3 * x + 1] = og[x];
            o[3 * x + 2] = orr[x];
        }
        for (int x = tail; x < width; ++x)
            tailPixel(centre + x, plane, offsets.data(), spaceWeight_.data(), colourWeight_.data(), count, o + 3 * x);
    }
}

#else

void BilateralFilter::band(const cv::Mat&, int, const cv::Rect&, const cv::Rect&, cv::Mat&) const {}

#endif

} // namespace kre
