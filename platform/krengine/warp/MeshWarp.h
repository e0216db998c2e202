#pragma once
// The two-pass mesh warp of the warp form: the image is deformed so that the
// points of a regular source grid move to the points of a target grid. The
// first pass moves every row horizontally, the second every column
// vertically, each by a one-dimensional map through the grid lines (monotone
// cubics, so the mesh bends smoothly and never folds over itself), so no
// pixel is ever searched for in two dimensions.
#include "Surface.h"

#include <krengine.h>

namespace kre {

class MeshWarp {
public:
    // rows x columns points of each grid, row by row. False, with nothing
    // changed, for fewer than 2 x 2 points, null grids or more points than a
    // mesh can hold. Works in place on the front.
    static bool apply(Surface& s, const TkrePoint* source, const TkrePoint* target, int rows, int columns);
};

} // namespace kre
