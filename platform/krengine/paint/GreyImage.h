#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// An 8-bit image held top row first without padding: the engine's own copy of a
// stamp, a pump frame or a tip.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    bool empty() const { return width <= 0 || height <= 0 || pixels.size() < size_t(width) * size_t(height); }
    const uint8_t* row(int y) const { return pixels.data() + size_t(y) * size_t(width); }
    uint8_t* row(int y) { return pixels.data() + size_t(y) * size_t(width); }
};
