#pragma once

#include "GreyImage.h"

// The 8-bit coverage of one dab: the tip's pixels and where the dab's centre
// lies inside them (the tip's top-left corner lands on centre - origin).
struct DabTip {
    GreyImage mask;
    int originX = 0;
    int originY = 0;
};
