#pragma once
// The shadow an object casts on a surface: the object's 8-bit plane shifted by
// the shadow block's offset, blurred, scaled by its capacity and laid on in the
// shadow colour wherever the object itself does not cover. "Simple" blends the
// colour in, "plus" multiplies the image by it (it only ever darkens).
#include "../Surface.h"

#include <krengine.h>

#include <cstdint>

namespace kre {

struct ShadowSettings {
    int type = 0;          // 0 none, 1 simple, 2 plus
    int offsetX = 0;
    int offsetY = 0;
    int blurRadius = 0;    // pixels
    int capacity = 0;      // 0-100
    std::uint8_t colour[3] = {0, 0, 0};   // blue, green, red

    // The block's values, clamped; a blur given in percent is taken of brushSize.
    static ShadowSettings from(const TkreShadowParams& p, int brushSize);
    bool casts() const { return type == 1 || type == 2; }
};

class ShadowCaster {
public:
    // object: width x height bytes, rows top to bottom, lying with its top-left
    // at (left, top) of the surface. Writes the front of `s` over the front;
    // returns the rectangle it changed (empty when nothing).
    static TkreRect cast(Surface& s, const ShadowSettings& settings, const std::uint8_t* object, int width, int height,
                         int left, int top);
};

} // namespace kre
