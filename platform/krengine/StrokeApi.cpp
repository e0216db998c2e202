// The figure strokes, the hand tool and the apply of the draw action. Each
// entry point locks the engine, checks its arguments and hands over to the
// stroke session; the pixels are painted by the classes in paint/.
//
// A stroke reaches the pixels in six hops, each one function a breakpoint can
// stop in:
//   1. TImageEnView's mouse event
//   2. TfrmPaint::StandardMouseDown
//   3. the action's OnMouseDown, bound to its shape (TActionShapeHand::MouseDown)
//   4. kreHandMouseDown here
//   5. the engine's stroke (StrokeSession, Stroke: dabs along the path)
//   6. the surface's front buffer, the TIEBitmap's memory the view paints
// Moves go into THandThread's mailbox, where a newer one replaces one not yet
// taken; the user-interface thread's event loop takes the newest at its next
// pass and calls kreHandMouseMove (TActionShapeHand::handOver). The dab
// spacing carries from move to move. kreHandMouseUp ends the stroke, builds
// the undo record over everything it touched and commits when the render
// block says so.
#include "EngineState.h"
#include "Geometry.h"
#include "StrokeSession.h"
#include "multi/StrokeRoutes.h"

#include <krengine.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

using kre::StrokeSession;

namespace {

StrokeSession::Path pathOf(const std::vector<TkrePoint>& points)
{
    StrokeSession::Path path;
    path.reserve(points.size());
    for (const TkrePoint& p : points)
        path.emplace_back(p.X, p.Y);
    return path;
}

// The caller's points, never more than a figure may hold.
std::vector<TkrePoint> takePoints(const TkrePoint* points, int count)
{
    if (!points || count <= 0)
        return {};
    const size_t n = std::min(static_cast<size_t>(count), kre::kMaxInputPoints);
    return std::vector<TkrePoint>(points, points + n);
}

bool flag(const bool& b)
{
    uint8_t v;
    std::memcpy(&v, &b, 1);
    return v != 0;
}

// Enough points for any outline the engine paints, far more than a utility returns.
constexpr size_t kMaxPaintedSplinePoints = 1u << 20;

double toleranceOf(const TkreShapeParams& shape)
{
    return std::clamp(shape.PolySimplifyDPTolerance, 0, 100000) / 100.0;
}

// Beyond this many pixels off the surface no brush, shadow or blur of any action
// reaches it.
constexpr double kFigureReach = 16384.0;

// The box (left, top, right, bottom) outside which a figure paints nothing: the
// current surface and the reach around it. False without a surface.
bool keepBox(double box[4])
{
    kre::Surface* s = kre::engine().currentBound();
    if (!s)
        return false;
    box[0] = -kFigureReach;
    box[1] = -kFigureReach;
    box[2] = s->width() + kFigureReach;
    box[3] = s->height() + kFigureReach;
    return true;
}

// The path with its detours outside the keep box cut short: a point that lies, with
// the point kept before it and the one after it, beyond the same side of the box is
// dropped. The chord that replaces it stays beyond that side, so neither the outline
// nor the fill changes inside the box, and a figure far off the surface is walked in
// a few steps whatever its size. The ends are kept.
StrokeSession::Path clippedToSurface(const StrokeSession::Path& path)
{
    double box[4];
    if (path.size() < 3 || !keepBox(box))
        return path;
    auto side = [&](const std::pair<double, double>& p) {
        return (p.first < box[0] ? 1 : 0) | (p.first > box[2] ? 2 : 0) | (p.second < box[1] ? 4 : 0) |
               (p.second > box[3] ? 8 : 0);
    };
    StrokeSession::Path out;
    out.reserve(path.size());
    out.push_back(path[0]);
    int kept = side(path[0]);
    for (size_t i = 1; i + 1 < path.size(); ++i) {
        const int here = side(path[i]);
        if (kept & here & side(path[i + 1]))
            continue;
        out.push_back(path[i]);
        kept = here;
    }
    out.push_back(path.back());
    return out;
}

// A spline's outline, reduced to its ends where it runs outside the keep box.
std::vector<TkrePoint> paintedSpline(const std::vector<TkrePoint>& p, bool closed)
{
    double box[4];
    const bool clip = keepBox(box);
    return kre::splinePolyline(p.data(), p.size(), closed, kMaxPaintedSplinePoints, clip ? box : nullptr);
}

// Every figure: the ornament, nozzle and marker strokes go their own way.
bool drawFigure(const StrokeSession::Path& whole, bool closed, bool outlined, bool filled)
{
    const StrokeSession::Path path = clippedToSurface(whole);
    bool result = false;
    if (!path.empty() && kre::routeFigure(path, closed, outlined, filled, result))
        return result;
    return StrokeSession::get().drawFigure(path, closed, outlined, filled);
}

bool drawPath(const std::vector<TkrePoint>& points, bool closed, bool outlined, bool filled)
{
    return drawFigure(pathOf(points), closed, outlined, filled);
}

} // namespace

extern "C" {

bool kreDrawLine(int x0, int y0, int x1, int y1, int /*rec*/)
{
    std::lock_guard lock(kre::engineMutex());
    return drawPath({{x0, y0}, {x1, y1}}, false, true, false);
}

bool kreDrawPoly(const TkrePoint* points, int count, const TkreShapeParams* shape, int /*rec*/)
{
    std::lock_guard lock(kre::engineMutex());
    std::vector<TkrePoint> p = takePoints(points, count);
    if (p.empty() || !shape)
        return false;
    if (flag(shape->PolySimplifyPolyline))
        p = kre::simplifyPolyline(p.data(), p.size(), toleranceOf(*shape));
    if (flag(shape->Closed) && p.size() >= 3) {
        if (shape->PolygonModification == 1)
            p = kre::simplifyPolyline(p.data(), p.size(), toleranceOf(*shape));
        else if (shape->PolygonModification == 2)
            p = paintedSpline(p, true);
    }
    return drawPath(p, flag(shape->Closed), flag(shape->Outlined), flag(shape->Filled));
}

bool kreDrawSpline(const TkrePoint* points, int count, const TkreShapeParams* shape, int /*rec*/)
{
    std::lock_guard lock(kre::engineMutex());
    const std::vector<TkrePoint> p = takePoints(points, count);
    if (p.empty() || !shape)
        return false;
    return drawPath(paintedSpline(p, flag(shape->Closed)), flag(shape->Closed), flag(shape->Outlined), flag(shape->Filled));
}

bool kreDrawRectangle(int x0, int y0, int x2, int y2, const TkreShapeParams* shape, int /*rec*/)
{
    std::lock_guard lock(kre::engineMutex());
    if (!shape)
        return false;
    const int l = std::min(x0, x2), r = std::max(x0, x2), t = std::min(y0, y2), b = std::max(y0, y2);
    StrokeSession::Path corners{{l, t}, {r, t}, {r, b}, {l, b}};
    for (auto& c : corners)
        kre::rotateAbout(c.first, c.second, shape->Centre.X, shape->Centre.Y, shape->Rotation);
    return drawFigure(corners, true, flag(shape->Outlined), flag(shape->Filled));
}

bool kreDrawEllipseRect(const TkreRect* box, const TkreShapeParams* shape, int /*rec*/)
{
    std::lock_guard lock(kre::engineMutex());
    if (!box || !shape)
        return false;
    const TkreRect b = kre::normalized(*box);
    if (kre::isEmpty(b))
        return false;
    double keep[4];
    const bool clip = keepBox(keep);
    return drawPath(kre::ellipseOutline(b, shape->Rotation, shape->Centre, clip ? keep : nullptr), true, flag(shape->Outlined),
                    flag(shape->Filled));
}

bool kreDrawPolySimple(const TkrePoint* points, int count, int /*rec*/)
{
    std::lock_guard lock(kre::engineMutex());
    const std::vector<TkrePoint> p = takePoints(points, count);
    return !p.empty() && drawPath(p, false, true, false);
}

bool kreDrawSplineSimple(const TkrePoint* points, int count, int /*rec*/)
{
    std::lock_guard lock(kre::engineMutex());
    const std::vector<TkrePoint> p = takePoints(points, count);
    return !p.empty() && drawPath(paintedSpline(p, false), false, true, false);
}

bool kreHandMouseDown(int /*shift*/, int x, int y)
{
    std::lock_guard lock(kre::engineMutex());
    bool routed = false;
    if (kre::routeHand(kre::HandPhase::Down, x, y, routed))
        return routed;
    return StrokeSession::get().handDown(x, y);
}

bool kreHandMouseMove(int /*shift*/, int x, int y)
{
    std::lock_guard lock(kre::engineMutex());
    bool routed = false;
    if (kre::routeHand(kre::HandPhase::Move, x, y, routed))
        return routed;
    return StrokeSession::get().handMove(x, y);
}

bool kreHandMouseUp(int /*shift*/, int x, int y)
{
    std::lock_guard lock(kre::engineMutex());
    bool routed = false;
    if (kre::routeHand(kre::HandPhase::Up, x, y, routed))
        return routed;
    return StrokeSession::get().handUp(x, y);
}

void kreHandHoldRoundEnd(bool hold)
{
    std::lock_guard lock(kre::engineMutex());
    StrokeSession::get().holdHandEnds(hold);
}

bool kreHandShowStroke(void)
{
    std::lock_guard lock(kre::engineMutex());
    return StrokeSession::get().handShow();
}

bool kreApplyOnImage(const TkreRect* rect, int where)
{
    std::lock_guard lock(kre::engineMutex());
    return StrokeSession::get().applyOnImage(rect, where);
}

} // extern "C"
