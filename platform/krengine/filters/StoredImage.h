#pragma once
// The engine's pixel buffers seen as OpenCV matrices. Every buffer the engine
// works on (the layer, its back copy, a caller's buffer) is stored bottom-up
// with rows padded to 4 bytes, so a matrix over its memory runs in stored
// order: matrix row 0 is the image's bottom row. Filters that are not
// symmetric top to bottom turn their kernels over to match (see IppFilter).
#include "../Surface.h"
#include "../RectUtil.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// The hottest row loops of the filters are built twice, for AVX2 and for the
// baseline, and the loader picks the one the processor runs. Both clones do
// the same integer and double operations (AVX2 brings no fused multiply-add),
// so their results are the same bytes.
#if defined(__x86_64__) && defined(__GNUC__)
#define KRE_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KRE_ROW_CLONES
#endif

namespace kre {

// A matrix over a bottom-up buffer given by its first (bottom) row.
inline cv::Mat storedMat(std::uint8_t* lastRow, int width, int height, int bytesPerPixel) {
    return cv::Mat(height, width, bytesPerPixel == 3 ? CV_8UC3 : CV_8UC1, lastRow,
                   static_cast<std::size_t>(paddedStride(width, bytesPerPixel)));
}
inline cv::Mat frontMat(Surface& s) { return storedMat(s.front(), s.width(), s.height(), 3); }
inline cv::Mat backMat(Surface& s) { return storedMat(s.back(), s.width(), s.height(), 3); }

// A rectangle in image coordinates (y from the top, already clipped) as the
// matrix rectangle of a buffer of `height` rows stored bottom-up.
inline cv::Rect storedRect(const TkreRect& r, int height) {
    return cv::Rect(r.Left, height - r.Bottom, r.Right - r.Left, r.Bottom - r.Top);
}
inline TkreRect imageRect(const cv::Rect& r, int height) {
    return TkreRect{r.x, height - (r.y + r.height), r.x + r.width, height - r.y};
}

// Bytes the program writes into a record's bool fields: any non-zero byte is set.
inline bool byteFlag(const bool& b) {
    std::uint8_t v;
    std::memcpy(&v, &b, 1);
    return v != 0;
}

// A float of a record: NaN and infinities become `fallback`, the rest is clamped.
inline double finiteClamp(float v, double lo, double hi, double fallback) {
    if (!std::isfinite(v)) return fallback;
    return v < lo ? lo : (v > hi ? hi : static_cast<double>(v));
}

// src into dst (same size and type), rows copied in parallel stripes.
inline void copyRowsParallel(const cv::Mat& src, cv::Mat& dst) {
    const std::size_t bytes = static_cast<std::size_t>(src.cols) * src.elemSize();
    cv::parallel_for_(cv::Range(0, src.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) std::memcpy(dst.ptr(y), src.ptr(y), bytes);
    });
}

// A matrix over memory a worker keeps between calls: once the store has been
// as large, the matrix costs no fresh pages (a page fault costs more than a
// filter's pass over the page). Stores are per thread and grow, never shrink;
// callers keep them to a band of rows.
inline cv::Mat keptMat(std::vector<std::uint8_t>& store, int rows, int cols, int type) {
    const std::size_t bytes = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) * CV_ELEM_SIZE(type);
    if (store.size() < bytes) store.resize(bytes);
    return cv::Mat(rows, cols, type, store.data());
}

// A working image kept between calls (every caller holds the engine lock):
// large filters write into memory that is already mapped.
inline cv::Mat& filterScratch() {
    static cv::Mat scratch;
    return scratch;
}

} // namespace kre
