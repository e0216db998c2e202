#pragma once
// The stroke side of the engine: turns the engine state (current surface,
// action, brush slot, parameter blocks) into strokes, figures and applies of
// the draw action, and keeps the one open hand stroke. Lives in
// engine().strokeData; every call is made with the engine mutex held.
#include "EngineState.h"
#include "paint/ClipWeights.h"
#include "paint/ContourClip.h"
#include "paint/GreyImage.h"
#include "paint/Stroke.h"

#include <krengine.h>

#include <memory>
#include <utility>
#include <vector>

namespace kre {

class StrokeSession {
public:
    using Path = std::vector<std::pair<double, double>>;

    StrokeSession();
    ~StrokeSession();

    // The session of the one engine (made on first use).
    static StrokeSession& get();

    bool handDown(int x, int y);
    bool handMove(int x, int y);
    bool handUp(int x, int y);
    // Whether hand strokes hold back the round end at the pointer between
    // moves until handShow() (see Stroke::holdRoundEnds).
    void holdHandEnds(bool on);
    // Paints what the open hand stroke holds back; whether the layer changed.
    bool handShow();
    // Ends the open hand stroke as a release where it stands would.
    void finishOpenStroke();
    // The open stroke takes up the current slot: its tip when the slot or its
    // type changed, its size, capacity and colours.
    void updateOpenStroke();

    // One complete figure stroke: the outline (closed back to its start when
    // asked) painted when `outlined`, the polygon's interior when `filled`.
    bool drawFigure(const Path& outline, bool closed, bool outlined, bool filled);

    bool applyOnImage(const TkreRect* rect, int where);

    // The number of this stroke among the surface's strokes, from 1: the seed of
    // its chance, so each stroke on a layer scatters anew while the first
    // stroke on a fresh layer always scatters alike.
    std::uint64_t nextStrokeOn(Surface& s);

    // While on, strokes and figures finished on s leave their coverage in place, so the
    // strokes after them build on what they painted as overlapping strokes of one edit
    // would; turning it off empties what they left.
    static void holdCoverage(Surface& s, bool on);

private:
    struct OpenStroke;
    // The apply of the current action alone (applyOnImage adds the mask's bump).
    bool applyAction(const TkreRect* rect, int where);

    // The surface and settings a stroke of the current action would paint with;
    // null when there is nothing to paint on or the action is not one this
    // engine paints.
    Surface* paintableSurface();
    // figureLength: the outline's length for a figure, known before it is
    // painted; 0 for a hand stroke.
    StrokeSettings settingsFor(Surface& s, int pressX, int pressY, double figureLength = 0.0);
    // The tip of a slot's current type; rebuilds the stamp and pump images
    // the tip reads.
    TipSettings tipFor(int slotIndex);
    PaintTarget targetFor(Surface& s) const;
    // Makes the painter fill in the back copy's rows under each dab before it
    // reads them (and, for a filter stroke, make its source ready there).
    static void guardBack(Surface& s, DabPainter& painter, bool filter);
    ZeroedBytes& coverageOf(Surface& s);
    // Points the open stroke at the images as they are now.
    void refreshImages(Surface& s);
    // filteredPerDab: the stroke filters already ran dab by dab.
    void finishStroke(Surface& s, DabPainter& painter, int slotIndex, bool filteredPerDab);
    // The planes that hold a stroke's paint back on this surface.
    void prepareClip(Surface& s);
    // The assistant mask takes up the stroke when the render block asks for it.
    void updateAssistantMask(Surface& s, const DabPainter& painter, bool first);

    std::unique_ptr<OpenStroke> open_;
    // Images the settings point into, rebuilt at each stroke start.
    GreyImage stamp_;
    GreyImage tile_;
    std::unique_ptr<ContourClip> contour_;
    ClipWeights clip_;
    std::unique_ptr<ScratchPattern> scratch_;
    std::vector<GreyImage> pumpFrames_;
    std::vector<bool> pumpSelected_;
    int pumpNext_[kSlotCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The clone offset of "aligned" cloning, fixed by the first stroke after a
    // clone source was picked.
    unsigned cloneGeneration_ = ~0u;
    int cloneOffsetX_ = 0, cloneOffsetY_ = 0;
    uint64_t strokeCount_ = 0;
    bool holdHandEnds_ = false;
};

} // namespace kre
