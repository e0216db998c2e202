#pragma once
// The filter actions (IPP filters, colour twisting, convolve, compound
// filters) as applies and as strokes. An apply blends the effect into the
// image by the weight of the whole image, the selection, the contour or the
// mask; a stroke reveals the effect under its dabs: the effect is computed
// once from the input at the stroke's start and handed to the stroke as the
// colour source each pixel of a dab takes.
#include "../EngineState.h"
#include "../paint/ColourScheme.h"
#include "../paint/Compositor.h"
#include "../paint/Stroke.h"

#include <krengine.h>

namespace kre {

class FilterAction {
public:
    // Whether `action` is one of the filter actions.
    static bool handles(int action);
    // Whether the current action is a filter action with something to apply.
    static bool paints(EngineState& e);

    // The apply on the current surface (where: 0 whole image, 1 selection,
    // 2 contour, 3 mask). Builds the undo record over what it touched, does not
    // commit; true when a pixel changed.
    static bool apply(const TkreRect* rect, int where);

    // Stroke start on `s` under a filter action: computes the effect from the
    // input and turns the stroke's colour source into it (full strength,
    // normal combine). In the slow rendering mode the dabs build up over the
    // output, and the effect is computed again from the output as the stroke
    // goes on, so the filter accumulates along the stroke.
    static void prepareStroke(Surface& s, StrokeSettings& settings);
    // The image a running stroke on `s` reads its colours from: the effect
    // while a filter stroke runs on `s`, else `otherwise`. `touched` is what
    // the stroke has painted so far (the slow mode refreshes the effect there
    // and around it).
    static ColourView strokeSource(Surface& s, const ColourView& otherwise, const PaintRect& touched);
};

} // namespace kre
