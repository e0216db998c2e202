#pragma once
#include "imaging/IETypes.h"
#include <cstdint>

// The one blender behind layer composition, bitmap rendering and bitmap objects: the 44
// render operations on B, G, R pixels. "top" is the pixel drawn, "bottom" the pixel under it.
class TIEBlender {
public:
    // The blended colour before alpha: out = op(top, bottom). row is the destination row,
    // used by the interlaced stereo operations (even rows take top for ielStereoEven).
    static void BlendPixel(TIERenderOperation op, const std::uint8_t* top,
                           const std::uint8_t* bottom, std::uint8_t* out, int row);

    // Blends n pixels of top (3 bytes each, B G R) onto bottom (bottomStep bytes each,
    // 3 or 4, B G R first) in place. Each pixel weighs alpha[i] (255 when alpha is null)
    // x weight / 255, weight 0-255; bottom + (op(top, bottom) - bottom) x that weight.
    static void BlendRow(TIERenderOperation op, const std::uint8_t* top,
                         const std::uint8_t* alphaOrNull, int weight, std::uint8_t* bottom,
                         int bottomStep, int n, int row);

    // The same, with pixel i taken from topRow[index[i]] (and alphaRowOrNull[index[i]]):
    // a scaled row is blended straight from its source without a copy.
    static void BlendRowIndexed(TIERenderOperation op, const std::uint8_t* topRow, const int* index,
                                const std::uint8_t* alphaRowOrNull, int weight, std::uint8_t* bottom, int bottomStep,
                                int n, int row);

    // True for the operations that work channel by channel.
    static bool IsSeparable(TIERenderOperation op) { return op <= ielStamp; }
    // For a separable operation, its 256 x 256 results: [top x 256 + bottom].
    static const std::uint8_t* SeparableTable(TIERenderOperation op);
};
