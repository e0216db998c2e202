#pragma once
// The quadrangle warp of the warp form: the content of a rectangle mapped onto
// a convex quadrangle, or the quadrangle's content mapped onto the rectangle,
// by a perspective (homography) or a bilinear map. Reads the source pixels
// from the given image (the caller passes the back copy, the layer as it was
// before the command, so that transforms of one command never read each
// other's output) and writes the front; pixels outside the target area keep
// their values.
#include "Surface.h"

#include <krengine.h>

#include <cstdint>

namespace kre {

class QuadTransform {
public:
    // False, with nothing changed, for an empty bound, a bound one pixel wide
    // or high, or a quadrangle that is not strictly convex (bow-tie, three
    // points on a line, collapsed to a line or a point).
    // `source` and `sourceAlpha` are last-row addresses laid out like the
    // front (null: the front itself).
    static bool apply(Surface& s, const TkreQuadParams& q, const std::uint8_t* source = nullptr,
                      const std::uint8_t* sourceAlpha = nullptr);

    // Corners top-left, top-right, bottom-left, bottom-right.
    static bool convex(const TkrePoint corners[4]);
};

} // namespace kre
