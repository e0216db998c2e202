#pragma once

#include <cstdint>

// Read access to a 24-bit image (bytes blue, green, red) whatever its row
// order: top is the address of the top row, stride the signed distance from a
// row to the one below it (negative for the engine's bottom-up buffers).
struct ColourView {
    const uint8_t* top = nullptr;
    int width = 0;
    int height = 0;
    long stride = 0;

    bool empty() const { return !top || width <= 0 || height <= 0; }
    const uint8_t* pixel(int x, int y) const { return top + y * stride + long(x) * 3; }

    // A view over a bottom-up buffer given by its first (bottom) row.
    static ColourView bottomUp(const uint8_t* lastRow, int width, int height, int stride)
    {
        ColourView v;
        if (!lastRow || width <= 0 || height <= 0)
            return v;
        v.top = lastRow + long(height - 1) * stride;
        v.width = width;
        v.height = height;
        v.stride = -long(stride);
        return v;
    }
};
