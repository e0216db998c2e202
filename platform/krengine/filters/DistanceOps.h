#pragma once
// Distance transforms of the channels of a piece of a 24-bit image: each
// chosen channel becomes the distance of each pixel to the nearest pixel of
// that channel that is 0, saturated to 255.
#include <opencv2/core.hpp>

namespace kre {

class DistanceOps {
public:
    // chosenRgb: red, green, blue (the caller's order). norm 0 infinity,
    // 1 L1, 2 L2 (chamfer with a 3 x 3 or 5 x 5 mask).
    static void chamfer(cv::Mat& image, bool mask5x5, int norm, const bool chosenRgb[3]);
    // Exact Euclidean distance scaled by 255 / radius (radius 1-25).
    static void euclidean(cv::Mat& image, double radius, const bool chosenRgb[3]);
};

} // namespace kre
