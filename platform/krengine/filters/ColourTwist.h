#pragma once
// The colour-twist action: every pixel through a 3 x 4 matrix whose rows give
// the blue, green and red outputs from the blue, green and red inputs plus an
// offset in column 3, then out = Scale x (matrix result) + Bias, rounded and
// clamped to 0-255.
#include <krengine.h>

#include <opencv2/core.hpp>

namespace kre {

class ColourTwist {
public:
    explicit ColourTwist(const TkreColorTwistIppParams& record);

    // Nothing is applied while the selected entry's code did not parse.
    bool valid() const { return valid_; }
    // src 8-bit, three channels; dst allocated, never sharing src's memory.
    void run(const cv::Mat& src, cv::Mat& dst) const;

private:
    cv::Matx34f matrix_;
    bool valid_ = false;
};

} // namespace kre
