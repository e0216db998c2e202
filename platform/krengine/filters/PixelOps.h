#pragma once
// Pixel-by-pixel operations on a piece of a 24-bit image (rows stored
// bottom-up, bytes blue, green, red): palette mappings, grey, mirror and the
// arithmetic and boolean operations with a constant or a second image.
#include <opencv2/core.hpp>

#include <cstdint>

namespace kre {

class PixelOps {
public:
    // palette: `entries` colours 0x00BBGGRR (1-256).
    static void nearestLuminance(cv::Mat& image, const std::uint32_t* palette, int entries);
    static void nearestColour(cv::Mat& image, const std::uint32_t* palette, int entries);
    static void pseudoColour(cv::Mat& image, const std::uint32_t* palette, int entries);
    // grey = red x R + green x G + blue x B, rounded and clamped, in all three channels.
    static void grayscale(cv::Mat& image, double red, double green, double blue);
    // 0 top and bottom change places, 1 left and right, 2 both.
    static void mirror(cv::Mat& image, int kind);
    // Per channel: 0 add, 1 subtract, 2 multiply, 3 divide (value 1-255),
    // 4 and, 5 or, 6 xor; saturated.
    static void arithmetic(cv::Mat& image, int op, int value);
    // b := b op a for two images of one size and type, the same operations
    // (multiply and divide with a's values as they are).
    static void arithmetic(const cv::Mat& a, cv::Mat& b, int op);

    // Luminance of a colour, 0-255 (0.299 R + 0.587 G + 0.114 B).
    static int luminance(int blue, int green, int red) { return (299 * red + 587 * green + 114 * blue + 500) / 1000; }
};

} // namespace kre
