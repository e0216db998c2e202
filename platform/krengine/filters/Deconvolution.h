#pragma once
// Lucy-Richardson deconvolution of a piece of a 24-bit image with a box
// point-spread function; pixels darker than the threshold keep their values.
#include <opencv2/core.hpp>

namespace kre {

class Deconvolution {
public:
    // kernel 1-30, threshold 0-255, iterations 1-200 (clamped).
    static void lucyRichardson(cv::Mat& image, int kernel, int threshold, int iterations);
};

} // namespace kre
