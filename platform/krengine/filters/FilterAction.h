#pragma once
// The filter actions (IPP filters, colour twisting, convolve, compound
// filters) as applies and as strokes. An apply blends the effect into the
// image by the weight of the whole image, the selection, the contour or the
// mask; a stroke reveals the effect under its dabs: the effect is handed to
// the stroke as the colour source each pixel of a dab takes, and is computed
// from the input at the stroke's start tile by tile, where the dabs reach.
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

    // Stroke start on `s` under a filter action: readies the effect (made
    // from the input where the dabs reach, see prepareArea) and turns the stroke's colour source into it (full strength,
    // normal combine). In the slow rendering mode the dabs build up over the
    // output, and the effect is computed again from the output as the stroke
    // goes on, so the filter accumulates along the stroke.
    static void prepareStroke(Surface& s, StrokeSettings& settings);
    // The stroke has ended: its effect's memory goes back to the system, but
    // for a few megabytes the stroke wrote (the next stroke is often there).
    static void finishStroke();
    // The image a running stroke on `s` reads its colours from: the effect
    // while a filter stroke runs on `s`, else `otherwise`. `touched` is what
    // the stroke has painted so far (the slow mode refreshes the effect there
    // and around it).
    static ColourView strokeSource(Surface& s, const ColourView& otherwise, const PaintRect& touched);
    // A dab of the running filter stroke on `s` is about to read `area`
    // (image coordinates): the effect's tiles there are computed now, each
    // once per stroke, from the input as it was at the press.
    static void prepareArea(Surface& s, const PaintRect& area);
    // The width of the effect's tiles (a multiple of 64 pixels; their rows are 16 at the
    // most): at least the layer's width, a dab makes whole rows of the effect at once.
    KRE_PAINT_EXPORT static void setStrokeTileSize(int pixels);
};

} // namespace kre
