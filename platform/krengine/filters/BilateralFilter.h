#pragma once
// The bilateral filter of an 8-bit three-channel image over an area of it:
// each pixel becomes the mean of the pixels within the radius around it,
// weighted by their distance and by how far their colour lies from its own.
// The weights, their order and their arithmetic are those of
// cv::bilateralFilter (single floats, each weight added to the sum of weights
// and multiplied into the channel sums by a fused multiply-add, the sums
// divided through the sum's reciprocal), so the bytes are the ones it gives
// over the whole image. The weight between two pixels is the same either way
// round: each is looked up once and read again by the other pixel.
#include "../paint/PaintExport.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <vector>

namespace kre {

class KRE_PAINT_EXPORT BilateralFilter {
public:
    // radius 1 to 15; sigmas of 0 or less count as 1 (as OpenCV takes them).
    BilateralFilter(int radius, double sigmaColor, double sigmaSpace);

    // Whether this processor runs the filter's loops (AVX2 with fused
    // multiply-add); elsewhere cv::bilateralFilter is the way.
    static bool available();

    // The filter over `area` of src (CV_8UC3, the whole image: the pixels
    // around the area are read from src, and `border` (replicate or mirror
    // without the edge) gives them only past src's edges) into out, which
    // gets the area's size and keeps its memory when it has it; out must not
    // share src's memory. A large area is filtered in bands on OpenCV's threads.
    void area(const cv::Mat& src, const cv::Rect& area, int border, cv::Mat& out) const;

private:
    void band(const cv::Mat& src, int border, const cv::Rect& part, const cv::Rect& area, cv::Mat& out) const;

    int radius_ = 1;
    std::vector<float> colourWeight_;   // by the sum of the three channel differences, 0-765
    std::vector<float> spaceWeight_;    // by neighbour, rows then columns, the centre in the middle
    std::vector<int> dy_, dx_;          // the neighbours' offsets in that order
};

} // namespace kre
