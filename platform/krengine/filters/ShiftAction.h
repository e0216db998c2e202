#pragma once
// Pixel shifting (engine action 2), read from the shift block when made: each
// pixel B is combined with the input pixel A that lies shifted from it, so
// the image's content moves right by ShiftX and up by ShiftY (plus a random
// displacement of up to ShiftRandom, fixed per position), edges replicated.
// Modes 0 and 3-25 combine as the draw action's modes of the same codes
// (with the block's invert, bit shift and ranges); 26 lightens the brush
// colour and 27 the image pixel by (I(A) - I(B)) x BumpScale: a relief.
#include "../paint/Compositor.h"

#include <krengine.h>

#include <opencv2/core.hpp>

#include <cstdint>

namespace kre {

class ShiftAction {
public:
    ShiftAction(const TkreShiftParams& p, TkreColor brushColour);

    bool valid() const { return valid_; }
    // How far from a pixel its source can lie.
    long long reach() const;

    // The effect over `area` of src (8-bit BGR, rows stored bottom-up; the
    // whole image, which the shift reads from); out gets the area's size.
    void compute(const cv::Mat& src, const cv::Rect& area, cv::Mat& out) const;

private:
    CombineOptions combine_;
    int mode_ = 0;
    int shiftX_ = 0, shiftY_ = 0;
    int random_ = 0;
    double bumpScale_ = 1.0;
    std::uint8_t brush_[3] = {0, 0, 0};
    bool valid_ = false;
};

} // namespace kre
