/*
 * Keeps a dragged figure as a list of points and mirrors it in a polyline on the vector view. A
 * press resets the list and makes the polyline. A plain move changes the points and shows them
 * again, while Shift or Ctrl changes the polyline and reads the points back. The release removes
 * the polyline and leaves its bounds in StartPoint and EndPoint. Points is filled one entry past
 * PointCount, because PointCount is also passed to the view as the last index.
 */
#include "TActionVectLine.h"

#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/view/TImageEnVect.h"

#include <algorithm>

TActionVectLine::TActionVectLine(TImageContainer* container, TDataKeeper* keeper)
    : TActionBasic(container, keeper), View(container ? container->View : nullptr) {
    copyShapeOptions();
    ShapeParams.Rotation = 0.0;
    ShapeParams.Centre = TkrePoint{0, 0};
    ShapeParams.Filled = false;
    ShapeParams.Outlined = true;
    ShapeParams.Closed = false;
}

// Without a keeper or its options the five fields keep their initial values.
void TActionVectLine::copyShapeOptions() {
    const structGeneralOptions* g = Keeper ? Keeper->GeneralOptions : nullptr;
    if (!g) return;
    ShapeParams.PolySimplifyPolyline = g->PolySimplifyPolyline != 0;
    ShapeParams.PolySimplifyAlgorithm = g->PolySimplifyAlgorithm;
    ShapeParams.PolySimplifyDPTolerance = g->PolySimplifyDPTolerance;
    ShapeParams.PolySimplifyExtra = g->PolySimplifyExtra;
    ShapeParams.PolygonModification = g->PolygonModification;
}

int TActionVectLine::addPreviewObject() {
    if (!View) return ievNoObject;
    const int h = View->AddNewObject();
    View->SetObjLayer(h, View->LayersCurrent());
    View->SetObjKind(h, iekPOLYLINE);
    View->SetObjLeft(h, StartPoint.X);
    View->SetObjTop(h, StartPoint.Y);
    View->SetObjWidth(h, 0);
    View->SetObjHeight(h, 0);
    // A PreviewPenWidth of zero or less selects the brush size of the pressed slot instead.
    View->SetObjPenWidth(h, PreviewPenWidth > 0 ? PreviewPenWidth : pressedSlotBrushSize());
    const structGeneralOptions* g = Keeper ? Keeper->GeneralOptions : nullptr;
    View->SetObjPenColor(h, g ? g->PreviewPenColor : TColor(255));
    View->SetObjBrushStyle(h, bsClear);
    View->SetObjStyle(h, ievsVisible);
    View->SetObjName(h, QStringLiteral("VectLine"));
    return h;
}

void TActionVectLine::showPoints(const TPoint* points, int lastIndex) {
    if (View && ObjectHandle != ievNoObject) View->SetObjPolylinePoints(ObjectHandle, points, lastIndex);
}

void TActionVectLine::removePreviewObject() {
    if (!View || ObjectHandle == ievNoObject || !View->ObjectExists(ObjectHandle)) {
        ObjectHandle = ievNoObject;
        return;
    }
    // The bounds are read before RemoveObject, after which the handle no longer names an object.
    const TRect r = View->ObjRect(ObjectHandle);
    StartPoint = TPoint(r.Left, r.Top);
    EndPoint = TPoint(r.Right, r.Bottom);
    View->RemoveObject(ObjectHandle);
    ObjectHandle = ievNoObject;
    // Repainted once control is back in the event loop: the shape paints its figure
    // right after this, and the view must show it, not the frame without the band.
    View->Refresh();
}

void TActionVectLine::selectEngineShape() const {
    if (EngineShapeId > 0) kreSetShape(EngineShapeId);
}

bool TActionVectLine::MouseDown(TShiftState shift, int x, int y) {
    selectEngineShape();
    removePreviewObject();   // a press after a press without its release starts over
    // Must follow the removal, which overwrites StartPoint and EndPoint, and precede
    // addPreviewObject, which places the polyline at StartPoint.
    TActionBasic::MouseDown(shift, x, y);
    ObjectHandle = addPreviewObject();
    FirstMove = true;
    PointCount = 2;
    Points[0] = Points[1] = Points[2] = StartPoint;
    showPoints(Points.data(), PointCount);
    return IsDown;
}

bool TActionVectLine::MouseMove(TShiftState shift, int x, int y) {
    // The figure is made between a press and its release: a move outside them (the page
    // hands moves on without a press in some modes) has no point to move.
    if (!IsDown || PointCount < 1) return false;
    if (!TActionBasic::MouseMove(shift, x, y)) return false;
    const bool alt = shift.Contains(TShiftFlag::ssAlt), ctrl = shift.Contains(TShiftFlag::ssCtrl);
    if (alt && ctrl) return false;
    const int dx = CurrentPoint.X - PreviousPoint.X, dy = CurrentPoint.Y - PreviousPoint.Y;
    if (shift.Contains(TShiftFlag::ssShift) || ctrl) {
        if (!View || ObjectHandle == ievNoObject) return false;
        if (shift.Contains(TShiftFlag::ssShift)) {
            View->MoveObj(ObjectHandle, dx, dy);
        } else {
            View->SetObjWidth(ObjectHandle, View->ObjWidth(ObjectHandle) + dx);
            View->SetObjHeight(ObjectHandle, View->ObjHeight(ObjectHandle) + dy);
        }
        // The view has moved or stretched the polyline, so its points are the current ones. The
        // entry at PointCount is not copied; the next plain move rewrites it.
        const std::vector<TPoint> moved = View->GetObjPolylinePoints(ObjectHandle);
        const int n = std::min<int>(PointCount, int(moved.size()));
        for (int i = 0; i < n; ++i) Points[std::size_t(i)] = moved[std::size_t(i)];
        if (shift.Contains(TShiftFlag::ssShift)) MouseTranslate();
        return true;
    }
    // Without AppendPoints the last point just follows the pointer: a press at (10, 10) dragged to
    // (50, 30) leaves (10, 10), (50, 30), (50, 30) with PointCount 2.
    Points[std::size_t(PointCount - 1)] = CurrentPoint;
    if (AppendPoints) {
        if (FirstMove) FirstMove = false;
        else if (PointCount < MaxPoints - 1) ++PointCount;   // a full buffer keeps moving its last point
    }
    // Stays inside the array, since PointCount stops growing at MaxPoints - 1, which is 99999.
    Points[std::size_t(PointCount)] = CurrentPoint;
    showPoints(Points.data(), PointCount);
    return true;
}

bool TActionVectLine::MouseUp(TShiftState shift, int x, int y) {
    if (!IsDown) return false;
    TActionBasic::MouseUp(shift, x, y);
    removePreviewObject();
    return IsDown;
}

TPoint* TActionVectLine::GetPolyPts(int& count) {
    count = PointCount;
    // The caller gets this object's own array, which the next press or move overwrites.
    return Points.data();
}
