#pragma once
// Colour-space conversions of 24-bit buffers. The source of a forward
// conversion holds blue, green, red; the converted components are stored in
// bytes 0, 1, 2 in the order of the space's name (H, S, V; X, Y, Z; Y, U, V;
// Y, Cb, Cr; L, a, b; H, L, S), and the backward conversions read them so.
// Hue runs over the whole byte (0-255 for a full turn).
#include <opencv2/core.hpp>

namespace kre {

class ColourConversion {
public:
    // 0 RGB to HSV, 1 back; 2 XYZ, 3; 4 YUV, 5; 6 YCbCr, 7; 8 Lab, 9; 10 HLS, 11.
    static bool known(int conversion) { return conversion >= 0 && conversion <= 11; }
    // src and dst 8UC3 of one size; they may share memory.
    static void convert(int conversion, const cv::Mat& src, cv::Mat& dst);
};

} // namespace kre
