/*
 * Previews and paints an ellipse whose outline points come from the engine. Sizing and squaring
 * rebuild Box from the drag, while turning keeps the last Box and only changes the angle; all
 * three go through drawPolyEllipse. settleFigure then copies centre and rotation into ShapeParams,
 * which paintFigure needs along with Box.
 */
#include "TActionShapeEllipse.h"

#include "imaging/view/TImageEnVect.h"

#include <algorithm>
#include <cstdlib>
#include <numbers>

TActionShapeEllipse::TActionShapeEllipse(TImageContainer* container, TDataKeeper* keeper)
    : TActionVectBox(container, keeper) {
    copyShapeOptions();
    ShapeParams.Closed = true;
    EngineShapeId = kreShapeEllipse;
    kreSetShape(EngineShapeId);
}

bool TActionShapeEllipse::MouseDown(TShiftState shift, int x, int y) {
    selectEngineShape();
    removePreviewObject();   // a press after a press without its release starts over
    TActionBasic::MouseDown(shift, x, y);
    Angle = 0.0;
    ObjectHandle = addPreviewObject();
    if (View && ObjectHandle != ievNoObject) View->SetObjPolylineClosed(ObjectHandle, true);
    PointCount = 0;
    Box = TRect(0, 0, 0, 0);
    return true;
}

// The box is taken by reference, so the swaps also put the caller's Box in order, whichever way
// the drag went.
void TActionShapeEllipse::drawPolyEllipse(TRect& box, bool rotate) {
    if (box.Top > box.Bottom) std::swap(box.Top, box.Bottom);
    if (box.Left > box.Right) std::swap(box.Left, box.Right);
    NormBox = box;
    double length = 0.0;
    if (rotate) {
        // The turn is measured from the line's direction at the last sizing. If that was 30
        // degrees and the pointer now lies at 75, the ellipse turns by 45.
        kreUtilGetLineData(&length, &Angle, &StartPoint.X, &StartPoint.Y, &CurrentPoint.X, &CurrentPoint.Y);
        Angle -= BaseAngle;
    } else {
        Angle = 0.0;
        kreUtilGetLineData(&length, &BaseAngle, &StartPoint.X, &StartPoint.Y, &CurrentPoint.X, &CurrentPoint.Y);
        // Set only while sizing, so the centre stays fixed during a turn. The shift rounds down:
        // edges 10 and 21 give 15.
        EllipseCentre = TPoint((NormBox.Left + NormBox.Right) >> 1, (NormBox.Top + NormBox.Bottom) >> 1);
    }
    AngleDegrees = Angle * 180.0 / std::numbers::pi;
    TkreRect r = toKre(NormBox);
    TkrePoint centre = toKre(EllipseCentre);
    int count = 0;
    TkrePoint* pts = kreUtilGetEllipsePoints(&r, &AngleDegrees, &centre, &count);
    EllipsePoints = reinterpret_cast<TPoint*>(pts);
    // An outline longer than the buffer is cut at its end.
    EllipsePointCount = pts ? std::clamp(count, 0, MaxPoints - 1) : 0;
    if (EllipsePointCount > 0) {
        std::copy(EllipsePoints, EllipsePoints + EllipsePointCount, Points.begin());
        if (View && ObjectHandle != ievNoObject) View->SetObjPolylinePoints(ObjectHandle, Points.data(), EllipsePointCount - 1);
    }
    PointCount = EllipsePointCount;
}

void TActionShapeEllipse::sizeFigure() {
    Box = TRect(StartPoint.X, StartPoint.Y, CurrentPoint.X, CurrentPoint.Y);
    drawPolyEllipse(Box, false);
}

void TActionShapeEllipse::turnFigure() { drawPolyEllipse(Box, true); }

void TActionShapeEllipse::squareFigure() {
    // The shorter extent becomes the side, so a drag of 40 by 25 gives a circle 25 across.
    const int d = std::min(std::abs(CurrentPoint.X - StartPoint.X), std::abs(CurrentPoint.Y - StartPoint.Y));
    Box = TRect(StartPoint.X, StartPoint.Y, StartPoint.X + d, StartPoint.Y + d);
    drawPolyEllipse(Box, false);
}

TRect TActionShapeEllipse::settleFigure() {
    ShapeParams.Centre = toKre(EllipseCentre);
    ShapeParams.Rotation = AngleDegrees;
    return Box;
}

void TActionShapeEllipse::paintFigure() {
    // Box itself is never turned; the rotation reaches the engine through ShapeParams.
    const TkreRect r = toKre(Box);
    kreDrawEllipseRect(&r, &ShapeParams, 1);
}
