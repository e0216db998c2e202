#pragma once
// The compound-filter action: eight chains of the simple filters.
//   0 max - min: v - min (Min intensity) or max - v (Max intensity)
//   1 min/max of the pixels in the intensity range
//   2 median, then 1     3 box blur, then 1
//   4 blur, then the median of the pixels in the range, taken where it is
//     darker (Min intensity) or lighter (Max intensity)
//   5 erode or dilate of the pixels in the range
//   6 3 x 3 median, then 5 (the radii belong to the other chains)
//   7 unsharp mask v + K (v - blur v), its darkening (Min intensity) or
//     lightening (Max intensity) side
// Radii, kernel sizes, the range and K are clamped to their ranges.
#include "FilterHead.h"

#include <krengine.h>

#include <opencv2/core.hpp>

namespace kre {

class CompoundFilter : public FilterHead {
public:
    explicit CompoundFilter(const TkreCompoundIppParams& record);

    bool valid() const { return mode_ >= 0 && mode_ <= 7; }
    int reach() const;
    const bool* channels() const { return channels_; }
    // src 8-bit, rows stored bottom-up; dst allocated, never sharing src.
    void run(const cv::Mat& src, cv::Mat& dst) const;

private:
    int border(int half, const cv::Mat& src) const;
    void median(const cv::Mat& src, cv::Mat& dst) const;
    void blur(const cv::Mat& src, cv::Mat& dst) const;
    // Pixels whose intensity lies in the range take `replacement`'s value.
    void replaceInRange(const cv::Mat& src, const cv::Mat& replacement, cv::Mat& dst) const;
    bool inRange(int intensity) const;

    int mode_ = 0;
    int low_ = 64, high_ = 191, rangeMode_ = 0;
    double k_ = 1.0;
    bool maximum_ = false;
};

} // namespace kre
