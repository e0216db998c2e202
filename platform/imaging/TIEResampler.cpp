/*
 * Resizes pixel planes by computing, per axis, which source pixels feed each destination index and
 * with what weights, then applying those tables across rows and down columns. Resample does a
 * whole image and ResamplePicked just chosen columns and rows; both build their tables with
 * contributions(), which asks Support how far a kernel reaches and Kernel for its values. Filters
 * without reach copy the nearest pixel, and rfFastLinear goes to OpenCV in Resample but through
 * the tables in ResamplePicked. Work is split by output or source row over TIEParallel, and each
 * row writes its own stretch of memory, so the chunk count does not change the pixels.
 */
#include "imaging/TIEResampler.h"

#include "imaging/TIEParallel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

// The guard matters because a destination centre often falls exactly on a source pixel, and 0/0
// would put a NaN in the weights.
double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= Pi;
    return std::sin(x) / x;
}

double mitchell(double x, double B, double C) {
    x = std::fabs(x);
    const double x2 = x * x, x3 = x2 * x;
    if (x < 1.0)
        return ((12 - 9 * B - 6 * C) * x3 + (-18 + 12 * B + 6 * C) * x2 + (6 - 2 * B)) / 6.0;
    if (x < 2.0)
        return ((-B - 6 * C) * x3 + (6 * B + 30 * C) * x2 + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) /
               6.0;
    return 0.0;
}

// For each destination index: the first source index and the weights that follow it.
struct Contributions {
    // Weight k of destination i sits at weights[offset[i] + k] and applies to source index
    // first[i] + k. The ranges are already cut to the source, so users of the table index pixels
    // without further checks.
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // count[i] weights per destination, at offset[i]
    std::vector<int> offset;
};

// The contributions for destination indices picked (all of 0..dstSize-1 when null).
// Fast linear with noWiden is the plain two-pixel linear.
Contributions contributions(int srcSize, int dstSize, TResampleFilter filter,
                            const std::vector<int>* pickedOrNull = nullptr, bool noWiden = false) {
    Contributions c;
    const int n = pickedOrNull ? int(pickedOrNull->size()) : dstSize;
    c.first.resize(n);
    c.count.resize(n);
    c.offset.resize(n);
    const double scale = double(dstSize) / srcSize;
    // Shrinking stretches the kernel by the inverse scale so no source pixel is skipped. Taking 4
    // pixels to 1 with a linear kernel, the centre is 1.5: widened, all four pixels get weight,
    // while with noWiden just pixels 1 and 2 do, at 0.5 each.
    const double widen = scale < 1.0 && !noWiden ? 1.0 / scale : 1.0;
    const double support = TIEResampler::Support(filter) * widen;
    for (int k = 0; k < n; ++k) {
        const int i = k;
        const int at = pickedOrNull ? (*pickedOrNull)[std::size_t(k)] : k;
        // Pixel centres lie at half positions, hence the two halves: without them the result would
        // shift against the source.
        const double centre = (at + 0.5) / scale - 0.5;
        // Example for 4 pixels to 2 with rfTriangle: widen and support are 2 and index 0 has its
        // centre at 0.5, so the reach is -1 to 2, cut to 0 to 2. The raw weights 0.75, 0.75 and
        // 0.25 sum to 1.75 and become about 0.43, 0.43 and 0.14.
        int lo = int(std::floor(centre - support)) + 1;
        int hi = int(std::floor(centre + support));
        lo = std::max(lo, 0);
        hi = std::min(hi, srcSize - 1);
        // An index whose reach lies wholly outside the source leaves an empty range; it takes the
        // closest edge pixel, so count is at least 1.
        if (hi < lo) lo = hi = std::clamp(int(std::lround(centre)), 0, srcSize - 1);
        c.first[i] = lo;
        c.count[i] = hi - lo + 1;
        c.offset[i] = int(c.weights.size());
        double sum = 0;
        for (int j = lo; j <= hi; ++j) {
            const double w = TIEResampler::Kernel(filter, (j - centre) / widen);
            c.weights.push_back(float(w));
            sum += w;
        }
        if (std::fabs(sum) < 1e-9) {
            // A kernel that is zero over the whole reach falls back to the nearest pixel.
            std::fill(c.weights.begin() + c.offset[i], c.weights.end(), 0.0f);
            const int nearest = std::clamp(int(std::lround(centre)), lo, hi);
            c.weights[c.offset[i] + nearest - lo] = 1.0f;
        } else {
            // Dividing by the sum keeps flat areas at their level, also at the borders where part
            // of the kernel was cut away, and makes up for the unscaled height of a widened
            // kernel.
            for (int k = 0; k < c.count[i]; ++k) c.weights[c.offset[i] + k] = float(c.weights[c.offset[i] + k] / sum);
        }
    }
    return c;
}

// One source row filtered across into n output columns of C channels.
template <int C>
void filterAcrossN(const std::uint8_t* s, const Contributions& cx, int n, float* h) {
    for (int x = 0; x < n; ++x) {
        const float* w = cx.weights.data() + cx.offset[x];
        const std::uint8_t* p = s + cx.first[x] * C;
        float acc[C] = {};
        for (int k = 0; k < cx.count[x]; ++k, p += C)
            for (int c = 0; c < C; ++c) acc[c] += w[k] * p[c];
        for (int c = 0; c < C; ++c) h[x * C + c] = acc[c];
    }
}

// Anything but 1 to 3 is taken as 4 channels, so callers must have checked the range first.
void filterAcross(const std::uint8_t* s, const Contributions& cx, int n, int channels, float* h) {
    switch (channels) {
    case 1: filterAcrossN<1>(s, cx, n, h); break;
    case 2: filterAcrossN<2>(s, cx, n, h); break;
    case 3: filterAcrossN<3>(s, cx, n, h); break;
    default: filterAcrossN<4>(s, cx, n, h); break;
    }
}

void nearest(const TIEResampler::ConstPlane& src, const TIEResampler::Plane& dst, int channels) {
    std::vector<int> xs(dst.width);
    // Source columns are worked out once as byte offsets and reused for each row. Going from 5
    // pixels to 3 picks columns 0, 1 and 3; the 64-bit product keeps large widths from
    // overflowing.
    for (int x = 0; x < dst.width; ++x)
        xs[x] = std::min(int((std::int64_t(x) * src.width) / dst.width), src.width - 1) * channels;
    for (int y = 0; y < dst.height; ++y) {
        const int sy = std::min(int((std::int64_t(y) * src.height) / dst.height), src.height - 1);
        const std::uint8_t* s = src.top + sy * src.step;
        std::uint8_t* d = dst.top + y * dst.step;
        for (int x = 0; x < dst.width; ++x, d += channels)
            for (int c = 0; c < channels; ++c) d[c] = s[xs[x] + c];
    }
}

cv::Mat matOver(const std::uint8_t* top, std::ptrdiff_t step, int w, int h, int channels) {
    // OpenCV needs a positive step: a bottom-up plane is given upside down, which resizing
    // does not mind as long as the destination is upside down too.
    const std::uint8_t* first = step >= 0 ? top : top + (h - 1) * step;
    return cv::Mat(h, w, CV_8UC(channels), const_cast<std::uint8_t*>(first), size_t(std::abs(step)));
}

}  // namespace

// Must agree with Kernel: contributions() looks no further than this, so a value too small would
// cut the kernel off. A result of 0 is also what sends a filter down the nearest-pixel path.
double TIEResampler::Support(TResampleFilter filter) {
    switch (filter) {
    case rfTriangle: case rfLinear: case rfBilinear: case rfFastLinear: case rfHermite: return 1.0;
    case rfBell: return 1.5;
    case rfBSpline: case rfMitchell: case rfBicubic: return 2.0;
    case rfLanczos3: return 3.0;
    default: return 0.0;
    }
}

// Kernels are symmetric, so the sign of x is dropped. The values need not add up to 1 over the
// pixels hit, since contributions() divides by their sum.
double TIEResampler::Kernel(TResampleFilter filter, double x) {
    x = std::fabs(x);
    switch (filter) {
    case rfTriangle: case rfLinear: case rfBilinear: case rfFastLinear: return x < 1.0 ? 1.0 - x : 0.0;
    case rfHermite: return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
    case rfBell:
        if (x < 0.5) return 0.75 - x * x;
        if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
        return 0.0;
    case rfBSpline:
        if (x < 1.0) return 0.5 * x * x * x - x * x + 2.0 / 3.0;
        if (x < 2.0) { const double t = 2.0 - x; return t * t * t / 6.0; }
        return 0.0;
    case rfLanczos3: return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
    case rfMitchell: return mitchell(x, 1.0 / 3.0, 1.0 / 3.0);
    case rfBicubic: return mitchell(x, 0.0, 0.5);
    default: return x < 0.5 ? 1.0 : 0.0;
    }
}

void TIEResampler::Resample(const ConstPlane& src, const Plane& dst, int channels,
                            TResampleFilter filter) {
    // Bad arguments return quietly and leave dst untouched.
    if (!src.top || !dst.top || src.width <= 0 || src.height <= 0 || dst.width <= 0 ||
        dst.height <= 0 || channels < 1 || channels > 4)
        return;
    if (filter == rfNone || filter == rfNearest || Support(filter) == 0.0) {
        nearest(src, dst, channels);
        return;
    }
    if (filter == rfFastLinear) {
        cv::Mat s = matOver(src.top, src.step, src.width, src.height, channels);
        cv::Mat d = matOver(dst.top, dst.step, dst.width, dst.height, channels);
        // When exactly one plane is bottom-up, the two matrices see their rows in opposite orders,
        // so the result goes through a temporary and is turned over. When both are, the two
        // reversals cancel out.
        const bool flipped = (src.step < 0) != (dst.step < 0);
        if (!flipped) {
            // d already has the requested size and type, so OpenCV writes into the caller's memory
            // instead of allocating a new matrix.
            cv::resize(s, d, d.size(), 0, 0, cv::INTER_LINEAR);
        } else {
            cv::Mat tmp;
            cv::resize(s, tmp, d.size(), 0, 0, cv::INTER_LINEAR);
            cv::flip(tmp, d, 0);
        }
        return;
    }
    // Separable pass: rows first into a float buffer, then columns.
    const Contributions cx = contributions(src.width, dst.width, filter);
    const Contributions cy = contributions(src.height, dst.height, filter);
    // Rows are independent in both passes: each pass shares them out over the pool.
    const int rowFloats = dst.width * channels;
    // Holds each source row at destination width, so memory grows with source height times
    // destination width.
    std::vector<float> horiz(std::size_t(src.height) * rowFloats);
    // The weight count of the first column stands in for the cost of one output pixel; it only
    // steers how finely the work is split.
    TIEParallel::ForRows(src.height, TIEParallel::ChunksFor((long long)src.height * dst.width * cx.count[0]),
                         [&](int y0, int y1, int) {
        for (int y = y0; y < y1; ++y)
            filterAcross(src.top + y * src.step, cx, dst.width, channels, horiz.data() + std::size_t(y) * rowFloats);
    });
    // Starts after the first ForRows has finished, because an output row may read any row of
    // horiz.
    TIEParallel::ForRows(dst.height, TIEParallel::ChunksFor((long long)dst.height * dst.width * cy.count[0]),
                         [&](int y0, int y1, int) {
        // Allocated inside the callback so ranges running at the same time do not share a sum.
        std::vector<float> acc(rowFloats);
        for (int y = y0; y < y1; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            const float* w = cy.weights.data() + cy.offset[y];
            for (int k = 0; k < cy.count[y]; ++k) {
                const float* h = horiz.data() + std::size_t(cy.first[y] + k) * rowFloats;
                const float wk = w[k];
                for (int i = 0; i < rowFloats; ++i) acc[i] += wk * h[i];
            }
            // Rounding and clamping wait until here because kernels with negative lobes, such as
            // rfLanczos3, overshoot at sharp edges: -3.2 becomes 0 and 260.7 becomes 255, where a
            // bare cast would wrap.
            std::uint8_t* d = dst.top + y * dst.step;
            for (int i = 0; i < rowFloats; ++i)
                d[i] = std::uint8_t(std::clamp(int(std::lround(acc[i])), 0, 255));
        }
    });
}

void TIEResampler::ResamplePicked(const ConstPlane& src, int channels, TResampleFilter filter, int dstWidth,
                                  int dstHeight, const std::vector<int>& cols, const std::vector<int>& rows,
                                  const Plane& out) {
    // The size of out must match the two lists exactly, as their lengths drive the writes below.
    if (!src.top || !out.top || src.width <= 0 || src.height <= 0 || dstWidth <= 0 || dstHeight <= 0 ||
        channels < 1 || channels > 4 || cols.empty() || rows.empty() || out.width != int(cols.size()) ||
        out.height != int(rows.size()))
        return;
    if (filter == rfNone || filter == rfNearest || Support(filter) == 0.0) {
        for (std::size_t j = 0; j < rows.size(); ++j) {
            // The same mapping as nearest(), using the full destination size, so a picked pixel
            // equals the one in the whole image.
            const int sy = std::min(int((std::int64_t(rows[j]) * src.height) / dstHeight), src.height - 1);
            const std::uint8_t* s = src.top + sy * src.step;
            std::uint8_t* d = out.top + std::ptrdiff_t(j) * out.step;
            for (std::size_t i = 0; i < cols.size(); ++i, d += channels) {
                const int sx = std::min(int((std::int64_t(cols[i]) * src.width) / dstWidth), src.width - 1);
                for (int c = 0; c < channels; ++c) d[c] = s[sx * channels + c];
            }
        }
        return;
    }
    const bool plainLinear = filter == rfFastLinear;
    // The tables are indexed by position in cols and rows, not by the destination index itself.
    const Contributions cx = contributions(src.width, dstWidth, filter, &cols, plainLinear);
    const Contributions cy = contributions(src.height, dstHeight, filter, &rows, plainLinear);
    // The same two passes as Resample, so the pixels are the same: each source row needed is
    // filtered across once into a ring of rows; the rows asked for climb, so a row whose
    // slot is taken again is no longer needed. Ranges of output rows go to the pool, each
    // with its own ring.
    const int rowFloats = out.width * channels;
    // As many slots as the tallest column of weights, so the consecutive source rows behind one
    // output row never collide in the ring.
    const int ringSlots = std::max(1, *std::max_element(cy.count.begin(), cy.count.end()));
    TIEParallel::ForRows(out.height, TIEParallel::ChunksFor((long long)out.height * out.width * ringSlots),
                         [&](int j0, int j1, int) {
        std::vector<float> ring(std::size_t(ringSlots) * rowFloats);
        // -1 matches no source row, so each slot is filled on first use.
        std::vector<int> ringRow(std::size_t(ringSlots), -1);
        // Returns source row y filtered across, reusing it if its slot still holds it. With 3
        // slots, rows 4, 5 and 6 sit in slots 1, 2 and 0; when the next output row needs 5, 6 and
        // 7, only 7 is computed, replacing 4. The pointer is good until the slot is taken again,
        // so it is used up at once.
        auto horizontal = [&](int y) -> const float* {
            float* h = ring.data() + std::size_t(y % ringSlots) * rowFloats;
            if (ringRow[std::size_t(y % ringSlots)] == y) return h;
            ringRow[std::size_t(y % ringSlots)] = y;
            filterAcross(src.top + y * src.step, cx, out.width, channels, h);
            return h;
        };
        std::vector<float> acc(rowFloats);
        for (int j = j0; j < j1; ++j) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            const float* w = cy.weights.data() + cy.offset[j];
            for (int k = 0; k < cy.count[j]; ++k) {
                const float* h = horizontal(cy.first[j] + k);
                const float wk = w[k];
                for (int i = 0; i < rowFloats; ++i) acc[i] += wk * h[i];
            }
            std::uint8_t* d = out.top + std::ptrdiff_t(j) * out.step;
            for (int i = 0; i < rowFloats; ++i) d[i] = std::uint8_t(std::clamp(int(std::lround(acc[i])), 0, 255));
        }
    });
}
