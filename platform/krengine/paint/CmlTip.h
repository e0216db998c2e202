#pragma once

#include "GreyImage.h"
#include "PaintExport.h"
#include "PaintRandom.h"

#include <cstdint>

// The coupled-map-lattice tip (brush type 8): a small lattice of cells with
// values 0..1, seeded at the seed intensity, run for a few iterations in
// which dead cells are created and live cells destroyed by the two 3 x 3 rule
// matrices (each cell's logic operation combines its neighbour's "alive" bit
// into the rule), and every cell grows by its growth function coupled with
// its neighbours as the lattice type says. The lattice, scaled to the dab
// and cut to the round tip, gives intensities between the minimum and the
// maximum. Mutations turn or shuffle the matrices per dab; "matrix mess"
// changes one rule of each per dab. The lattice has at most 32 x 32 cells and
// 10 iterations, so a tip costs a bounded amount of work besides its scaling.
class KRE_PAINT_EXPORT CmlTip {
public:
    // record: the slot's CML record (its public layout), may be null.
    static void render(const uint8_t* record, int size, PaintRandom& random, GreyImage& out);
};
