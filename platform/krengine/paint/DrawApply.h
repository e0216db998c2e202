#pragma once

#include "ColourScheme.h"
#include "Compositor.h"
#include "PaintExport.h"
#include "PaintRect.h"
#include "PaintTarget.h"

#include <cstdint>

// The draw action applied over a region at once: every pixel moves from the
// base towards its effect by weight x capacity, where the weight is an 8-bit
// plane (selection, contour or mask) or full everywhere. The source colour of
// each pixel comes from the scheme.
struct KRE_PAINT_EXPORT ApplyRequest {
    PaintRect region;                  // already clipped to the target
    const uint8_t* weightTop = nullptr;   // null: full weight
    long weightStride = 0;
    int capacity = 100;
    CombineOptions combine;
};

class KRE_PAINT_EXPORT DrawApply {
public:
    // Returns whether a pixel changed; touched gets the bounding box of the
    // pixels with a non-zero weight.
    static bool run(const PaintTarget& target, const ApplyRequest& request, const ColourScheme& scheme, PaintRect& touched);
    static bool runReference(const PaintTarget& target, const ApplyRequest& request, const ColourScheme& scheme, PaintRect& touched);
    // For tests: off, the blend of one colour runs its AVX2 loop even where the
    // processor has AVX-512, or (allowAvx2 off) its baseline loop; all give
    // the same bytes.
    static void allowAvx2(bool on);
    static void allowAvx512(bool on);
};
