#pragma once
// Writes one warp into the front of a surface over a region, sampling the
// back copy (the image as it was when the warp began) where the field says.
#include "Surface.h"
#include "WarpField.h"

#include <cstdint>

namespace kre {

struct WarpOptions {
    bool antialias = true;       // bilinear samples, else nearest
    bool channel[3] = {true, true, true};   // blue, green, red warped
    int capacity = 100;          // 0-100: the warped image blended over the input
    // The selection in memory row order (row 0 is the image's bottom row),
    // null for none; mode 0 limits the written pixels, 1 the sampled ones, 2 both.
    const std::uint8_t* selection = nullptr;
    long selectionStride = 0;
    int selectionMode = 0;
};

// region must lie inside the surface. Colour and alpha are warped alike.
void renderWarp(Surface& s, const WarpField& field, const TkreRect& region, const WarpOptions& options);

} // namespace kre
