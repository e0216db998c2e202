#pragma once

#include "GreyImage.h"
#include "PaintExport.h"
#include "PaintRect.h"

#include <utility>
#include <vector>

// The coverage of a filled figure's interior, in image coordinates (y from the top).
class KRE_PAINT_EXPORT PolygonFill {
public:
    using Point = std::pair<double, double>;
    using Path = std::vector<Point>;

    // Antialiased coverage (0-255) of the polygon's interior, cut to clip. left
    // and top give where the mask lies; blur softens the edge by that many
    // pixels (0-15). False when nothing of it lies inside clip.
    static bool mask(const Path& polygon, const PaintRect& clip, int blur, GreyImage& mask, int& left, int& top);
};
