/*
 * Runs one of eight filter chains on an 8-bit image. The constructor brings the record's numbers
 * into range, and run() then picks the chain by mode_, passing intermediate results through
 * `stage`. Most chains end in replaceInRange, which lets the filtered value through only where the
 * pixel's intensity passes inRange. The flag maximum_ chooses between the lightening and the
 * darkening variant throughout.
 */
#include "CompoundFilter.h"

#include "StoredImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace kre {

CompoundFilter::CompoundFilter(const TkreCompoundIppParams& r) : FilterHead(r) {
    mode_ = r.CompoundMode;
    low_ = std::clamp(r.RangeLow, 0, 255);
    high_ = std::clamp(r.RangeHigh, 0, 255);
    // Bounds given in reverse are accepted: 200 and 50 become the range 50 to 200.
    if (low_ > high_) std::swap(low_, high_);
    rangeMode_ = std::clamp(r.RangeMode, 0, 3);
    k_ = finiteClamp(r.KFactor, 0.0, 1.0, 1.0);
    maximum_ = r.Distance == 1;
}

// How far from a pixel the input can still affect its result. Windows applied one after the other
// add up: with radii 2 and 3, mode 3 gives 6, three for the blur and three for the min/max. Mode 6
// adds the one pixel of its 3 x 3 median to the kernel size.
int CompoundFilter::reach() const {
    const int r = std::max(radiusX_, radiusY_);
    const int k = std::max(kernelX_, kernelY_);
    switch (mode_) {
    case 2: case 3: case 4: return 2 * r;
    case 5: return k;
    case 6: return 1 + k;
    default: return r;
    }
}

int CompoundFilter::border(int half, const cv::Mat& src) const {
    if (border_ == 1) return cv::BORDER_REFLECT_101;
    // Reflection needs more pixels than the half width: a half of 3 reflects on a 4-row image but
    // replicates on a 3-row one.
    if (border_ == 2) return half < std::min(src.rows, src.cols) ? cv::BORDER_REFLECT_101 : cv::BORDER_REPLICATE;
    return cv::BORDER_REPLICATE;
}

// medianBlur has no border argument, so the image is padded by the chosen rule first and the
// padding cut off afterwards. Its window is square, so the larger radius counts: radii 1 and 3
// give 7 x 7.
void CompoundFilter::median(const cv::Mat& src, cv::Mat& dst) const {
    const int r = std::max(radiusX_, radiusY_);
    cv::Mat padded, filtered;
    cv::copyMakeBorder(src, padded, r, r, r, r, border(r, src));
    cv::medianBlur(padded, filtered, 2 * r + 1);
    filtered(cv::Rect(r, r, src.cols, src.rows)).copyTo(dst);
}

void CompoundFilter::blur(const cv::Mat& src, cv::Mat& dst) const {
    cv::blur(src, dst, cv::Size(2 * radiusX_ + 1, 2 * radiusY_ + 1), cv::Point(-1, -1),
             border(std::max(radiusX_, radiusY_), src));
}

// Mode 1 is the exact complement of the default, which includes both bounds. With the range 64 to
// 191, the value 64 passes only in the default mode.
bool CompoundFilter::inRange(int v) const {
    switch (rangeMode_) {
    case 1: return v < low_ || v > high_;
    case 2: return v > high_;
    case 3: return v < low_;
    default: return v >= low_ && v <= high_;
    }
}

void CompoundFilter::replaceInRange(const cv::Mat& src, const cv::Mat& replacement, cv::Mat& dst) const {
    src.copyTo(dst);
    const int cn = src.channels();
    for (int y = 0; y < src.rows; ++y) {
        const std::uint8_t* s = src.ptr<std::uint8_t>(y);
        const std::uint8_t* r = replacement.ptr<std::uint8_t>(y);
        std::uint8_t* d = dst.ptr<std::uint8_t>(y);
        for (int x = 0; x < src.cols; ++x) {
            // The intensity is the channels' mean, rounded down: 10, 20, 31 gives 20. It decides
            // for the whole pixel, so channels are never replaced separately.
            int sum = 0;
            for (int c = 0; c < cn; ++c) sum += s[x * cn + c];
            if (inRange(sum / cn))
                for (int c = 0; c < cn; ++c) d[x * cn + c] = r[x * cn + c];
        }
    }
}

void CompoundFilter::run(const cv::Mat& src, cv::Mat& dst) const {
    if (!valid() || src.empty()) {
        src.copyTo(dst);
        return;
    }
    const int r = std::max(radiusX_, radiusY_);
    const cv::Mat radiusRect = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radiusX_ + 1, 2 * radiusY_ + 1));
    const cv::Mat kernelRect = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kernelX_, kernelY_));
    // The range is tested on `in`, so after a median or blur it applies to the smoothed values,
    // not to the original ones.
    auto minMax = [&](const cv::Mat& in, cv::Mat& out) {
        cv::Mat extreme;
        if (maximum_)
            cv::dilate(in, extreme, radiusRect, cv::Point(-1, -1), 1, border(r, in));
        else
            cv::erode(in, extreme, radiusRect, cv::Point(-1, -1), 1, border(r, in));
        replaceInRange(in, extreme, out);
    };
    // For odd kernel sizes the anchor is the middle cell; for a height of 4 it is row 1 rather
    // than 2.
    auto erodeDilate = [&](const cv::Mat& in, cv::Mat& out) {
        cv::Mat extreme;
        const int half = std::max(kernelX_, kernelY_);
        // The kernel's centre as the image sees it (rows stored bottom-up).
        const cv::Point anchor(kernelX_ / 2, kernelY_ - 1 - kernelY_ / 2);
        if (maximum_)
            cv::dilate(in, extreme, kernelRect, anchor, 1, border(half, in));
        else
            cv::erode(in, extreme, kernelRect, anchor, 1, border(half, in));
        replaceInRange(in, extreme, out);
    };
    cv::Mat stage;
    switch (mode_) {
    case 0: {
        // The spread max - min, split at the pixel: its distance down to the
        // local minimum, or up to the local maximum.
        cv::Mat extreme;
        // The window contains the pixel itself, so neither difference can fall below zero. The
        // intensity range plays no part here.
        if (maximum_) {
            cv::dilate(src, extreme, radiusRect, cv::Point(-1, -1), 1, border(r, src));
            cv::subtract(extreme, src, dst);
        } else {
            cv::erode(src, extreme, radiusRect, cv::Point(-1, -1), 1, border(r, src));
            cv::subtract(src, extreme, dst);
        }
        break;
    }
    case 1: minMax(src, dst); break;
    case 2: median(src, stage); minMax(stage, dst); break;
    case 3: blur(src, stage); minMax(stage, dst); break;
    case 4: {
        // The median of the blurred pixels in the range, kept only where it
        // darkens (min) or lightens (max) them.
        cv::Mat filtered, extreme;
        // The median takes whole windows of the blurred image; the range then decides which pixels
        // are replaced.
        blur(src, stage);
        median(stage, filtered);
        if (maximum_) cv::max(stage, filtered, extreme);
        else cv::min(stage, filtered, extreme);
        replaceInRange(stage, extreme, dst);
        break;
    }
    case 5: erodeDilate(src, dst); break;
    case 6: {
        // The radii are not this chain's: a 3 x 3 median ahead of the kernel.
        cv::Mat padded, filtered;
        cv::copyMakeBorder(src, padded, 1, 1, 1, 1, border(1, src));
        cv::medianBlur(padded, filtered, 3);
        filtered(cv::Rect(1, 1, src.cols, src.rows)).copyTo(stage);
        erodeDilate(stage, dst);
        break;
    }
    case 7: {
        // The sharpening's dark side (min) or light side (max).
        cv::Mat sharp;
        blur(src, stage);
        // This equals v + K (v - blur). With K 1, v 100 and blur 80 the sharpened value is 120:
        // max keeps 120, min stays at 100.
        cv::addWeighted(src, 1.0 + k_, stage, -k_, 0.0, sharp);
        if (maximum_) cv::max(src, sharp, dst);
        else cv::min(src, sharp, dst);
        break;
    }
    default: src.copyTo(dst); break;
    }
}

} // namespace kre
