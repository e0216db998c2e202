#pragma once

#include <algorithm>
#include <cmath>

// Coordinates of the painting code turned into pixel indices. The value is
// clamped while it is still floating point, so a point far beyond any surface
// (or not a number at all) gives a far index, never an out-of-range
// conversion. A billion pixels is beyond every surface and leaves room to add
// a brush's size without overflowing an int.
constexpr double kFarIndex = 1e9;

inline int indexOf(double v)
{
    if (!(v == v))
        return 0;
    return static_cast<int>(std::clamp(v, -kFarIndex, kFarIndex));
}

inline int floorIndex(double v) { return indexOf(std::floor(v)); }
inline int ceilIndex(double v) { return indexOf(std::ceil(v)); }
// Rounds half away from zero, as std::lround does.
inline int roundIndex(double v) { return indexOf(std::round(v)); }
