#pragma once
// The colours action (engine action 1): fifteen ways of changing each pixel's
// colour, read from the colour block (plus the tone-curve tables and the
// colour statistics) when it is made. Every mode is a function of the pixel
// alone, so a piece of the image comes out as it would in the whole image.
//
//   0 brightness          v + amount % of v (or of 255)
//   1 colour stretch      128 + (v - 128)(1 + amount / 100)
//   2 hue/sat./value      hue turned by amount % of 180 degrees, saturation and
//                         value scaled by 1 + amount / 100 (8-bit HSV, full hue range)
//   3 low/medium/high     shadows, midtones, highlights raised by their amounts
//   4 gamma               255 (v / 255)^(1 / gamma)
//   5 exchange channels   the checked channels swap (two) or rotate (three)
//   6, 7 max / min        the checked channels take their largest / smallest value
//   8 exchange min max    each pixel's largest and smallest channels swap values
//   9 cast colours        each tonal range takes its cast colour's tint
//  10 scale and range     low + v (high - low) / 255
//  11 temperature         channel gains of the black-body colour, luminance kept
//  12 toning              the luminance mapped through a colour ramp
//  13 colour curves       table_c[table_intensity[v]]
//  14 statistical corr.   (v - source mean) * reference dev. / source dev. + reference mean
#include <krengine.h>

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>

namespace kre {

class EngineState;

class ColourActions {
public:
    explicit ColourActions(EngineState& e);

    // False when the block asks for nothing (an unknown mode, fewer than two
    // channels to exchange, no curves, statistics not collected on both sides).
    bool valid() const { return valid_; }

    // The effect over `area` of src (8-bit BGR, any row order); out gets the
    // area's size (it must not share src's memory).
    void compute(const cv::Mat& src, const cv::Rect& area, cv::Mat& out) const;

    // One pixel (blue, green, red), for the tests and the slow paths.
    void pixel(const std::uint8_t in[3], std::uint8_t out[3]) const;

private:
    enum class Kind { Lut, Hsv, Exchange, MaxMin, SwapMinMax, Cast, Toning };

    void buildLut(int mode, const TkreColorParams& p, EngineState& e);

    int mode_ = 0;
    Kind kind_ = Kind::Lut;
    bool valid_ = false;
    // Per channel (blue, green, red) tables of the channel-wise modes.
    std::array<std::array<std::uint8_t, 256>, 3> lut_{};
    // HSV: hue, saturation, value tables (full-range hue).
    std::array<std::array<std::uint8_t, 256>, 3> hsv_{};
    // Exchange, max, min: which pixel channels take part (blue, green, red).
    bool on_[3] = {false, false, false};
    int onCount_ = 0;
    bool takeMax_ = true;
    // Cast colours: per range on, its chroma offset (blue, green, red), borders.
    bool rangeOn_[3] = {false, false, false};
    int castOffset_[3][3] = {};
    int rangeLow_ = 64, rangeHigh_ = 191;
    // Toning: the colour per luminance.
    std::array<std::array<std::uint8_t, 3>, 256> ramp_{};
};

} // namespace kre
