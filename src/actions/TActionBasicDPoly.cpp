/*
 * Turns presses, moves and double clicks into a figure kept twice: as points in Figure and as
 * objects in the vector view. A press goes through createObject, which starts a figure or reports
 * that one exists, and then appends a point. Moves drag the rubber point, or edit the figure once
 * a double click has set Finished. Changed points reach the view through showShape and showGrippy,
 * whose objects share one ID by which removeFigure finds them again. Without a view no figure is
 * made.
 */
#include "TActionBasicDPoly.h"

#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/view/TImageEnVect.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {
// Each shape marks its figure's objects with an ID of its own.
int nextObjectId() {
    // The counter is raised before it is returned, so the first shape gets 0x51000001; being
    // atomic, it gives two threads different values.
    static std::atomic<int> next{0x51000000};
    return ++next;
}
constexpr std::int16_t kHandPointCursor = -21;
constexpr std::int16_t kCrossCursor = 1784;
} // namespace

// showGrippy makes a grip where it finds ievNoObject, so an unused slot must hold that value from
// the start.
DPolyFigure::DPolyFigure() { GripHandles.fill(ievNoObject); }

// The guard is declared after View and so is initialised from the pointer already set. Without
// general options the simplification fields keep the zeros of ShapeParams' own initialiser.
TActionBasicDPoly::TActionBasicDPoly(TImageContainer* container, TDataKeeper* keeper)
    : TActionBasic(container, keeper), View(container ? container->View : nullptr), m_objectId(nextObjectId()),
      m_viewGuard(View) {
    const structGeneralOptions* g = Keeper ? Keeper->GeneralOptions : nullptr;
    ShapeParams.PolySimplifyPolyline = false;
    if (g) {
        ShapeParams.PolySimplifyAlgorithm = g->PolySimplifyAlgorithm;
        ShapeParams.PolySimplifyDPTolerance = g->PolySimplifyDPTolerance;
        ShapeParams.PolySimplifyExtra = g->PolySimplifyExtra;
        ShapeParams.PolygonModification = g->PolygonModification;
    }
    ShapeParams.Rotation = 0.0;
    ShapeParams.Centre = TkrePoint{0, 0};
    ShapeParams.Filled = false;
    ShapeParams.Outlined = true;
    ShapeParams.Closed = false;
}

// The guard turns null when the view is destroyed while View keeps the old address, so a
// difference between the two means the view is gone. removeFigure then only frees the record.
TActionBasicDPoly::~TActionBasicDPoly() {
    // The view goes before the action when the page closes: then there is nothing to remove.
    if (m_viewGuard.data() != View) View = nullptr;
    removeFigure();
}

int TActionBasicDPoly::gripTolerance() const {
    const structGeneralOptions* g = Keeper ? Keeper->GeneralOptions : nullptr;
    return g ? g->GripTolerance : 5;
}

// True means a new figure was made. The drawing mode is read again on each call that has a view,
// so a later press can still change it.
bool TActionBasicDPoly::createObject(bool showGrips) {
    if (!View) return false;
    const bool existed = FigureHandle != ievNoObject && View->ObjectExists(FigureHandle);
    // A figure whose polyline went from the view starts over, grips and all.
    if (!existed && Figure) removeFigure();
    if (!existed) FigureHandle = View->AddNewObject();
    View->SetObjLayer(FigureHandle, View->LayersCurrent());
    // Mode 33 gives a spline closed by a copied point, mode 34 one that the engine closes as well;
    // a value outside 30 to 34 keeps ClosedMode and SplineMode as they were.
    switch (DrawParams ? DrawParams->DrawingMode : 0) {
    case 30: ClosedMode = false; SplineMode = false; EngineClosed = false; break;
    case 31: ClosedMode = true; SplineMode = false; EngineClosed = false; break;
    case 32: ClosedMode = false; SplineMode = true; EngineClosed = false; break;
    case 33: ClosedMode = true; SplineMode = true; EngineClosed = false; break;
    case 34: ClosedMode = true; SplineMode = true; EngineClosed = true; break;
    default: EngineClosed = false; break;
    }
    View->SetObjKind(FigureHandle, iekPOLYLINE);
    if (existed) return false;
    View->SetObjID(FigureHandle, m_objectId);
    View->SetObjLeft(FigureHandle, StartPoint.X);
    View->SetObjTop(FigureHandle, StartPoint.Y);
    View->SetObjWidth(FigureHandle, 0);
    View->SetObjHeight(FigureHandle, 0);
    View->SetObjPenWidth(FigureHandle, PreviewPenWidth > 0 ? PreviewPenWidth : pressedSlotBrushSize());
    const structGeneralOptions* g = Keeper ? Keeper->GeneralOptions : nullptr;
    View->SetObjPenColor(FigureHandle, g ? g->PreviewPenColor : TColor(255));
    View->SetObjStyle(FigureHandle, ievsVisible);
    View->SetObjName(FigureHandle, QStringLiteral("TEMP"));
    delete Figure;
    Figure = new DPolyFigure();
    // Point 0 is fixed and point 1 starts on top of it as the rubber point, matching a LastIndex
    // of 1.
    Figure->Points[0] = Figure->Points[1] = StartPoint;
    showShape(false);
    if (showGrips) showGrippy();
    return true;
}

bool TActionBasicDPoly::MouseDown(TShiftState shift, int x, int y) {
    TActionBasic::MouseDown(shift, x, y);
    if (createObject(true)) return true;
    if (!Figure) return true;
    if (Figure->Finished) {
        if (View) View->SetCursorId(HoverCursor);
        return true;
    }
    // A figure holds at most MaxPoints points, the closing copy of a polygon included: a
    // press beyond that adds nothing.
    if (Figure->LastIndex + 1 >= DPolyFigure::MaxPoints - 1) return true;
    // The old rubber point stays where it was and a new one starts at the press. LastIndex can
    // reach 1022 here, so the closing copy still fits in slot 1023.
    Figure->LastIndex += 1;
    Figure->Points[std::size_t(Figure->LastIndex)] = StartPoint;
    showShape(false);
    return true;
}

bool TActionBasicDPoly::MouseMove(TShiftState shift, int x, int y) {
    TActionBasic::MouseMove(shift, x, y);
    if (!Figure) return false;
    DPolyFigure& f = *Figure;
    const bool down = shift.Contains(TShiftFlag::ssLeft);
    if (shift.Contains(TShiftFlag::ssShift)) {
        if (down && f.Finished) {
            const int dx = CurrentPoint.X - PreviousPoint.X, dy = CurrentPoint.Y - PreviousPoint.Y;
            // The closing copy lies one past LastIndex and must move along, or the polygon would
            // come apart at its first point.
            const int last = f.LastIndex + (ClosedMode ? 1 : 0);
            for (int i = 0; i <= last; ++i) {
                f.Points[std::size_t(i)].X += dx;
                f.Points[std::size_t(i)].Y += dy;
            }
            showShape(true);
            MouseTranslate();
            // The view repaints what the figure's objects covered and cover now.
            return false;
        }
        return true;
    }
    if (f.Finished) {
        if (down) {
            // The point was picked by the last move without the button, so a drag keeps its point
            // however fast the pointer runs.
            if (f.SelectedPoint >= 0) {
                f.Points[std::size_t(f.SelectedPoint)] = CurrentPoint;
                if (ClosedMode && f.SelectedPoint == 0) f.Points[std::size_t(f.LastIndex + 1)] = CurrentPoint;
                showShape(true);
                return false;
            }
            return true;
        }
        const int t = gripTolerance();
        // With a tolerance of 5 a point at x 100 is hit from 95 to 105, and likewise in y. The
        // lowest index wins where points overlap.
        f.SelectedPoint = -1;
        for (int i = 0; i <= f.LastIndex; ++i) {
            if (std::abs(f.Points[std::size_t(i)].X - x) <= t && std::abs(f.Points[std::size_t(i)].Y - y) <= t) {
                f.SelectedPoint = i;
                break;
            }
        }
        HoverCursor = f.SelectedPoint >= 0 ? kHandPointCursor : kCrossCursor;
        if (View) View->SetCursorId(HoverCursor);
        return true;
    }
    f.Points[std::size_t(f.LastIndex)] = CurrentPoint;
    showShape(true);
    return true;
}

bool TActionBasicDPoly::MouseUp(TShiftState shift, int x, int y) { return TActionBasic::MouseUp(shift, x, y); }

void TActionBasicDPoly::MouseDblClick(QObject*) {
    if (!Figure) return;
    DPolyFigure& f = *Figure;
    // The first double click drops the rubber point; each further one the last point,
    // while the figure keeps at least two.
    if (!f.Finished) {
        f.Finished = true;
        // After presses at A, B and C the points are A, B, C and a rubber point with LastIndex 3;
        // dropping it leaves 2, the index of C.
        if (f.LastIndex > 0) f.LastIndex -= 1;
    } else if (f.LastIndex > 1) {
        f.LastIndex -= 1;
    }
    if (ClosedMode) {
        f.Points[std::size_t(f.LastIndex + 1)] = f.Points[0];
        if (View) View->SetObjPolylineClosed(FigureHandle, true);
    }
    // A grip past the last point has no point any more.
    for (int i = f.LastIndex + 1; i < DPolyFigure::MaxPoints; ++i) {
        int& h = f.GripHandles[std::size_t(i)];
        // Grips are made from index 0 upwards without gaps, so the first empty slot ends the
        // search.
        if (h == ievNoObject) break;
        if (View) View->RemoveObject(h);
        h = ievNoObject;
    }
    showShape(true);
}

void TActionBasicDPoly::showShape(bool showGrips) {
    if (!Figure || !View) return;
    DPolyFigure& f = *Figure;
    // A spline needs three points; with fewer the plain polyline is shown.
    if (SplineMode && f.LastIndex > 1) {
        const bool closedFinished = ClosedMode && f.Finished;
        // The count covers points 0 to LastIndex, plus the closing copy of a finished closed
        // figure: for LastIndex 4 that is 5 or 6.
        const int c = closedFinished ? 2 : 1;
        const bool closed = closedFinished && EngineClosed;
        f.SplineCount = f.LastIndex + c;
        std::copy_n(f.Points.begin(), f.SplineCount, f.SplinePoints.begin());
        // The curve replaces its input and the count in place, which is why it works on a copy:
        // Points must keep the control points for editing.
        kreUtilGetSplinePoly(kreCast(f.SplinePoints.data()), &f.SplineCount, closed);
        f.SplineCount = std::clamp(f.SplineCount, 0, DPolyFigure::MaxSplinePoints - 1);
        View->SetObjPolylinePoints(FigureHandle, f.SplinePoints.data(), f.SplineCount);
    } else {
        View->SetObjPolylinePoints(FigureHandle, f.Points.data(), f.LastIndex);
    }
    if (showGrips) showGrippy();
}

void TActionBasicDPoly::showGrippy() {
    if (!Figure || !View) return;
    DPolyFigure& f = *Figure;
    const structGeneralOptions* g = Keeper ? Keeper->GeneralOptions : nullptr;
    // The box is placed one tolerance left of and above its point, so it is centred when the size
    // is twice the tolerance, as with the defaults 10 and 5.
    const int size = g ? g->GripSize : 10;
    const int t = gripTolerance();
    // The rubber point gets no grip while the figure is being drawn.
    const int last = f.Finished ? f.LastIndex : f.LastIndex - 1;
    for (int i = 0; i <= last; ++i) {
        int& h = f.GripHandles[std::size_t(i)];
        if (h == ievNoObject || !View->ObjectExists(h)) {
            h = View->AddNewObject();
            View->SetObjLayer(h, View->LayersCurrent());
            View->SetObjWidth(h, size);
            View->SetObjHeight(h, size);
            View->SetObjPenWidth(h, 1);
            View->SetObjPenColor(h, clBlack);
            View->SetObjBrushColor(h, TColor(0x00FFFF));
            View->SetObjBrushStyle(h, bsSolid);
            View->SetObjName(h, QStringLiteral("SPEC_GRIPS"));
            View->SetObjKind(h, iekBOX);
            View->SetObjStyle(h, ievsVisible);
            View->SetObjID(h, m_objectId);
        }
        // Only grips whose point moved are touched: a drag moves one of a thousand.
        const int x = f.Points[std::size_t(i)].X - t, y = f.Points[std::size_t(i)].Y - t;
        if (View->ObjLeft(h) != x) View->SetObjLeft(h, x);
        if (View->ObjTop(h) != y) View->SetObjTop(h, y);
    }
}

void TActionBasicDPoly::removeFigure() {
    if (!Figure) return;
    if (View) {
        // Each removal is followed by a fresh search, until neither the polyline nor a grip with
        // this ID is left.
        for (int h = View->FindObjectByID(m_objectId); h != ievNoObject; h = View->FindObjectByID(m_objectId))
            View->RemoveObject(h);
    }
    delete Figure;
    Figure = nullptr;
    FigureHandle = ievNoObject;
}

bool TActionBasicDPoly::Reset() {
    if (!Figure) return false;
    removeFigure();
    return true;
}
