/*
 * Catches a stroke's coverage by pointing the surface's mask at a private plane while
 * StrokeSession paints an ordinary figure, then merges it into the marker. All painting goes
 * through capture: figure runs it once, a hand stroke once per segment, with bounds_ growing until
 * the stroke ends. Only then are the empty undo record and the final stroke bounds set. A hand
 * stroke belongs to the surface that was current at handDown.
 */
#include "multi/MarkerStroke.h"

#include "StrokeSession.h"
#include "multi/ByteFlags.h"
#include "multi/ScopeExit.h"

#include <algorithm>
#include <cstring>

namespace kre {

namespace {

constexpr int kMarkerScheme = 29;

} // namespace

MarkerStroke& MarkerStroke::get()
{
    static MarkerStroke marker;
    return marker;
}

bool MarkerStroke::claims()
{
    EngineState& e = engine();
    return e.action == kreActionDraw && e.slot().common.SchemeIndex == kMarkerScheme;
}

bool MarkerStroke::capture(const std::vector<std::pair<double, double>>& path, bool closed, bool outlined, bool filled)
{
    EngineState& e = engine();
    Surface* s = e.currentBound();
    if (!s || !s->marker || path.empty())
        return false;
    const int stride = s->maskStride();
    const size_t planeSize = size_t(stride) * size_t(s->height());
    // Comparing the size is enough to reuse the plane, as the merge below zeroes the cells it
    // reads.
    if (coverage_.size() != planeSize)
        coverage_.assign(planeSize, 0);

    // The stroke is painted as an ordinary one whose coverage the assistant
    // mask update catches in our plane; nothing of it may stay on the image.
    TkreBrushCommon& common = e.slot().common;
    TkreRenderParams& render = e.render();
    TkreShadowParams& shadow = e.shadow();
    const int scheme = common.SchemeIndex;
    const std::uint8_t commit = saveFlag(render.CommitAfterApply), autoMask = saveFlag(render.MaskAutoUpdate),
                       lastShape = saveFlag(render.MaskLastShape);
    const int shadowType = shadow.ShadowType;
    std::uint8_t* mask = s->mask;
    {
        // Runs before the merge. The mask pointer must not outlive the figure, because a later
        // assign may move the plane's memory.
        const ScopeExit restore([&] {
            s->mask = mask;
            shadow.ShadowType = shadowType;
            setFlag(render.MaskLastShape, lastShape);
            setFlag(render.MaskAutoUpdate, autoMask);
            setFlag(render.CommitAfterApply, commit);
            common.SchemeIndex = scheme;
        });
        // With another scheme in the slot, claims() is false while the figure is painted.
        common.SchemeIndex = 0;
        render.CommitAfterApply = false;
        render.MaskAutoUpdate = true;
        render.MaskLastShape = false;
        shadow.ShadowType = 0;
        s->mask = coverage_.data();
        // Cleared first, so a figure that sets no bounds leaves nothing to merge rather than the
        // previous stroke's area.
        s->lastStrokeBounds = {0, 0, 0, 0};
        StrokeSession::get().drawFigure(path, closed, outlined, filled);
    }

    const TkreRect touched = intersected(s->lastStrokeBounds, s->bounds());
    s->copyBackToFront(touched);
    bool changed = false;
    for (int y = touched.Top; y < touched.Bottom; ++y) {
        // Both planes are bottom-up with the mask's row length.
        const size_t row = size_t(s->height() - 1 - y) * size_t(stride);
        // With height 100, y = 0 is row 99 and y = 99 is row 0.
        std::uint8_t* m = s->marker + row;
        std::uint8_t* c = coverage_.data() + row;
        for (int x = touched.Left; x < touched.Right; ++x) {
            // Marker 180 under coverage 120 stays 180; coverage 200 raises it and counts as a
            // change. Painting the same spot again at equal strength therefore reports no change.
            if (c[x] > m[x]) {
                m[x] = c[x];
                changed = true;
            }
            c[x] = 0;
        }
    }
    bounds_ = united(bounds_, touched);
    return changed;
}

bool MarkerStroke::figure(const std::vector<std::pair<double, double>>& path, bool closed, bool outlined, bool filled)
{
    EngineState& e = engine();
    Surface* s = e.currentBound();
    bounds_ = {0, 0, 0, 0};
    const bool changed = capture(path, closed, outlined, filled);
    if (s) {
        e.buildUndoRecord(*s, {0, 0, 0, 0});
        s->lastStrokeBounds = bounds_;
    }
    return changed;
}

bool MarkerStroke::handDown(int x, int y)
{
    EngineState& e = engine();
    StrokeSession::get().finishOpenStroke();
    Surface* s = e.currentBound();
    open_ = s != nullptr;
    if (!s)
        return false;
    surfaceId_ = s->id();
    bounds_ = {0, 0, 0, 0};
    lastX_ = x;
    lastY_ = y;
    painted_ = false;
    // With the tip switched off painted_ stays false, which tells handUp that a plain click still
    // needs its mark.
    if (!byteFlag(e.render().DrawTipOnMouseDown))
        return false;
    painted_ = true;
    return capture({{x, y}, {x, y}}, false, true, false);
}

bool MarkerStroke::handMove(int x, int y)
{
    EngineState& e = engine();
    Surface* s = e.currentBound();
    if (!open_ || !s || s->id() != surfaceId_)
        return false;
    if (x == lastX_ && y == lastY_)
        return false;
    // Neighbouring segments share a point, but taking the maximum keeps the coverage there from
    // adding up.
    const bool changed = capture({{lastX_, lastY_}, {x, y}}, false, true, false);
    lastX_ = x;
    lastY_ = y;
    painted_ = true;
    return changed;
}

bool MarkerStroke::handUp(int x, int y)
{
    EngineState& e = engine();
    Surface* s = e.currentBound();
    if (!open_ || !s || s->id() != surfaceId_) {
        open_ = false;
        return false;
    }
    // Paints the last segment if the hand moved, and sets painted_ so that no extra dab follows.
    bool changed = handMove(x, y);
    if (!painted_)
        changed |= capture({{x, y}, {x, y}}, false, true, false);   // a click leaves a mark
    open_ = false;
    e.buildUndoRecord(*s, {0, 0, 0, 0});
    // Must come after the last capture, which leaves only its own segment's bounds here.
    s->lastStrokeBounds = bounds_;
    return changed;
}

} // namespace kre
