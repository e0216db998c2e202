#pragma once
// The quadrangle warp of the warp form: the content of a rectangle mapped onto
// a convex quadrangle, or the quadrangle's content mapped onto the rectangle,
// by a perspective (homography) or a bilinear map. Works in place on the
// front of a surface; pixels outside the target area keep their values.
#include "Surface.h"

#include <krengine.h>

namespace kre {

class QuadTransform {
public:
    // False, with nothing changed, for an empty bound, a bound one pixel wide
    // or high, or a quadrangle that is not strictly convex (bow-tie, three
    // points on a line, collapsed to a line or a point).
    static bool apply(Surface& s, const TkreQuadParams& q);

    // Corners top-left, top-right, bottom-left, bottom-right.
    static bool convex(const TkrePoint corners[4]);
};

} // namespace kre
