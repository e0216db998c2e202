#pragma once
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIESelection.h"

// The magic wand: the pixels whose colour lies within tolerance of the seed pixel's, on
// every channel (|c - seed| <= tolerance). Exclusive takes the 4-connected region around the
// seed, inclusive also fills the holes that region encloses, global takes every similar
// pixel of the image. The maximum filter widens the result by one pixel (3 x 3 maximum),
// which closes the one-pixel gaps an anti-aliased edge leaves.
class TIEMagicWand {
public:
    // Writes 255 for selected and 0 for other pixels into mask (made ie8g, the image's
    // size). False, with mask empty, when the image is empty or not 24-bit/grey, or the
    // seed lies outside it.
    static bool Select(const TIEBitmap& image, int x, int y, int tolerance, TIEMagicWandMode mode,
                       bool maxFilter, TIEBitmap& mask);
};
