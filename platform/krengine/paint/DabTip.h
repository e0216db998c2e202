#pragma once

#include "GreyImage.h"

// The 8-bit coverage of one dab: the tip's pixels and where the dab's centre
// lies inside them (the tip's top-left corner lands on centre - origin).
struct DabTip {
    GreyImage mask;
    int originX = 0;
    int originY = 0;
    // The dab's centre in the mask's pixel coordinates (it may lie between
    // pixels, and outside a mask that holds only part of the tip).
    double centreX = 0.0;
    double centreY = 0.0;
};
