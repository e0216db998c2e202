#include "multi/StrokeRoutes.h"

#include "EngineState.h"
#include "StrokeSession.h"
#include "multi/MarkerStroke.h"
#include "multi/MultiStrokes.h"
#include "multi/NozzleStroke.h"
#include "spread/SpreadStroke.h"

namespace kre {

namespace {

// The engine ends open strokes before the current surface or the action
// changes, a warp begins or a surface goes: ours end with the stroke session's.
void joinEditFinisher()
{
    static bool joined = false;
    if (joined)
        return;
    StrokeSession::get();   // installs the stroke session's own finisher first
    std::function<void()> sessions = openEditFinisher();
    openEditFinisher() = [sessions] {
        if (sessions)
            sessions();
        MultiStrokes::get().finishOpen();
        NozzleStroke::get().finishOpen();
        MarkerStroke::get().finishOpen();
        SpreadStroke::get().finishOpen();
    };
    joined = true;
}

} // namespace

static bool routeHandUnguarded(HandPhase phase, int x, int y, bool& result)
{
    joinEditFinisher();
    EngineState& e = engine();
    MultiStrokes& multi = MultiStrokes::get();
    NozzleStroke& nozzle = NozzleStroke::get();
    MarkerStroke& marker = MarkerStroke::get();
    SpreadStroke& spread = SpreadStroke::get();
    if (phase == HandPhase::Down) {
        // A new press ends whatever stroke of ours is still open.
        if (nozzle.handOpen()) nozzle.handUp(x, y);
        if (marker.handOpen()) marker.handUp(x, y);
        if (spread.handOpen()) spread.handUp(x, y);
        if (e.action == kreActionOrnaments) {
            result = multi.handDown(x, y);
            return true;
        }
        if (multi.handOpen()) multi.handUp(x, y);
        if (e.action == kreActionNozzle) {
            result = nozzle.handDown(x, y);
            return true;
        }
        if (MarkerStroke::claims()) {
            result = marker.handDown(x, y);
            return true;
        }
        if (e.action == kreActionSpread) {
            result = spread.handDown(x, y);
            return true;
        }
        return false;
    }
    const bool up = phase == HandPhase::Up;
    if (multi.handOpen()) {
        result = up ? multi.handUp(x, y) : multi.handMove(x, y);
        return true;
    }
    if (nozzle.handOpen()) {
        result = up ? nozzle.handUp(x, y) : nozzle.handMove(x, y);
        return true;
    }
    if (marker.handOpen()) {
        result = up ? marker.handUp(x, y) : marker.handMove(x, y);
        return true;
    }
    if (spread.handOpen()) {
        result = up ? spread.handUp(x, y) : spread.handMove(x, y);
        return true;
    }
    return false;
}

static bool routeFigureUnguarded(const std::vector<std::pair<double, double>>& path, bool closed, bool outlined,
                                 bool filled, bool& result)
{
    joinEditFinisher();
    EngineState& e = engine();
    if (e.action == kreActionNozzle) {
        result = NozzleStroke::get().figure(path, closed);
        return true;
    }
    if (e.action == kreActionOrnaments) {
        // A figure of the ornament action paints with the current brush by the draw rules.
        result = MultiStrokes::paintFigure(e.currentSlot, e.slot().common, path, closed, outlined, filled);
        return true;
    }
    if (MarkerStroke::claims()) {
        result = MarkerStroke::get().figure(path, closed, outlined, filled);
        return true;
    }
    if (e.action == kreActionSpread) {
        result = SpreadStroke::get().figure(path, closed);
        return true;
    }
    return false;
}

// Out of memory inside a stroke of ours ends it there: the caller gets "nothing
// painted", never an exception through the C interface.
bool routeHand(HandPhase phase, int x, int y, bool& result)
{
    try {
        return routeHandUnguarded(phase, x, y, result);
    } catch (...) {
        result = false;
        return true;
    }
}

bool routeFigure(const std::vector<std::pair<double, double>>& path, bool closed, bool outlined, bool filled, bool& result)
{
    try {
        return routeFigureUnguarded(path, closed, outlined, filled, result);
    } catch (...) {
        result = false;
        return true;
    }
}

} // namespace kre
