/*
 * Keeps a dragged rectangle twice: Corners holds it unturned, and Points holds the copy turned
 * about Pivot that the preview shows. Resizing, squaring and turning change Corners or RotAngle
 * and then rebuild Points through showTurnedCorners. At the end the engine gets the unturned
 * corners with the turn carried in ShapeParams, so settleFigure has to run before paintFigure.
 */
#include "TActionShapeRectangle.h"

#include "document/TCommonFunctions.h"
#include "document/TImageContainer.h"
#include "imaging/view/TImageEnVect.h"

#include <algorithm>
#include <cstdlib>
#include <numbers>

TActionShapeRectangle::TActionShapeRectangle(TImageContainer* container, TDataKeeper* keeper)
    : TActionVectBox(container, keeper) {
    EngineShapeId = kreShapeRectangle;
    kreSetShape(EngineShapeId);
    RectView = container ? container->View : nullptr;
    copyShapeOptions();
    ShapeParams.Rotation = 0.0;
    ShapeParams.Filled = false;
    ShapeParams.Outlined = true;
    ShapeParams.Closed = true;
    PointCount = 4;
}

bool TActionShapeRectangle::MouseDown(TShiftState shift, int x, int y) {
    selectEngineShape();
    removePreviewObject();   // a press after a press without its release starts over
    TActionBasic::MouseDown(shift, x, y);
    RotAngle = 0.0;
    RefAngle = 0.0;   // a figure turned before any plain move turns from the start direction
    ObjectHandle = addPreviewObject();
    for (TPoint& c : Corners) c = StartPoint;
    for (int i = 0; i < 4; ++i) Points[std::size_t(i)] = StartPoint;
    PointCount = 4;
    if (RectView && ObjectHandle != ievNoObject) {
        RectView->SetObjPolylinePoints(ObjectHandle, Points.data(), 3);
        RectView->SetObjPolylineClosed(ObjectHandle, true);
    }
    return IsDown;
}

void TActionShapeRectangle::showTurnedCorners() {
    std::copy(std::begin(Corners), std::end(Corners), Points.begin());
    // Turning a fresh copy of Corners each time keeps rounding errors from adding up over a long
    // drag.
    TCommonFunctions::RotatePoints(Points.data(), 4, &Pivot, -RotAngle);
    if (RectView && ObjectHandle != ievNoObject) RectView->SetObjPolylinePoints(ObjectHandle, Points.data(), 3);
}

void TActionShapeRectangle::drawPolyRectangle(bool fromSquare) {
    if (!fromSquare) {
        const int dx = CurrentPoint.X - PreviousPoint.X, dy = CurrentPoint.Y - PreviousPoint.Y;
        Corners[0] = StartPoint;
        // The far corners move by the last step instead of jumping to the pointer, so a resize
        // after squaring goes on from the square: side 30 and a step of 5 to the right give a
        // width of 35.
        Corners[1].X += dx;
        Corners[1].Y = StartPoint.Y;
        Corners[2].X += dx;
        Corners[2].Y += dy;
        Corners[3].X = StartPoint.X;
        Corners[3].Y += dy;
    }
    kreUtilGetLineData(&DragLength, &RefAngle, &StartPoint.X, &StartPoint.Y, &CurrentPoint.X, &CurrentPoint.Y);
    Pivot = TPoint((Corners[1].X + Corners[0].X) >> 1, (Corners[3].Y + Corners[0].Y) >> 1);
    showTurnedCorners();
}

void TActionShapeRectangle::sizeFigure() { drawPolyRectangle(false); }

void TActionShapeRectangle::turnFigure() {
    double angle = 0.0;
    kreUtilGetLineData(&DragLength, &angle, &StartPoint.X, &StartPoint.Y, &CurrentPoint.X, &CurrentPoint.Y);
    // The turn counts from RefAngle, the drag's direction at the last resize, so a first turn
    // starts from zero instead of jumping to the pointer's angle.
    RotAngle = angle - RefAngle;
    showTurnedCorners();
}

void TActionShapeRectangle::squareFigure() {
    // The shorter reach gives the side: a drag of 50 by 30 makes a square of 30.
    const int d = std::min(std::abs(CurrentPoint.X - StartPoint.X), std::abs(CurrentPoint.Y - StartPoint.Y));
    Corners[0] = StartPoint;
    Corners[1] = TPoint(StartPoint.X + d, StartPoint.Y);
    Corners[2] = TPoint(StartPoint.X + d, StartPoint.Y + d);
    Corners[3] = TPoint(StartPoint.X, StartPoint.Y + d);
    drawPolyRectangle(true);
}

TRect TActionShapeRectangle::settleFigure() {
    ShapeParams.Centre = toKre(Pivot);
    // The turn is kept in radians and handed over in degrees: pi / 2 becomes 90.
    ShapeParams.Rotation = RotAngle * 180.0 / std::numbers::pi;
    return TRect(Corners[0].X, Corners[0].Y, Corners[2].X, Corners[2].Y);
}

void TActionShapeRectangle::paintFigure() {
    kreDrawRectangle(Corners[0].X, Corners[0].Y, Corners[2].X, Corners[2].Y, &ShapeParams, 1);
}
