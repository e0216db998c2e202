#pragma once
// Tone operations on a piece of a 24-bit image (rows stored bottom-up, bytes
// blue, green, red): channel histograms, mapping through channel tables, and
// reducing the levels of each channel with noise and dithering.
#include <opencv2/core.hpp>

#include <cstdint>

namespace kre {

class ToneOps {
public:
    // `levels` bins per channel (bin = v x levels / 256) into out[0..2]
    // (blue, green, red), each written for exactly `levels` entries.
    static void histogram(const cv::Mat& image, int levels, std::int32_t* const out[3]);

    // Entry l of each table is the output for input level l x 255 / (levels - 1);
    // between entries: 0 nearest, 1 linear, 2 cubic; outputs clamped to 0-255.
    // levels must be at least 2.
    static cv::Mat lookupTable(int levels, const std::int32_t* const tables[3], int interpolation);
    static void applyTable(cv::Mat& image, const cv::Mat& table);

    // Each channel reduced to `levels` levels (2-256); noise 0-100 % of a
    // level step; dither 0 none, 1 Floyd-Steinberg, 2 Jarvis-Judice-Ninke,
    // 3 Stucki, 4 Bayer 4 x 4.
    static void reduceBits(cv::Mat& image, int noise, int dither, int levels);
};

} // namespace kre
