/*
 * Ends a drag by handing all PointCount inherited points to the engine in one call and then
 * recording the result for undo; AppendPoints is on.
 */
#include "TActionShapePoly.h"

#include "document/TImageContainer.h"

TActionShapePoly::TActionShapePoly(TImageContainer* container, TDataKeeper* keeper) : TActionVectLine(container, keeper) {
    EngineShapeId = kreShapePoly;
    kreSetShape(EngineShapeId);
    AppendPoints = true;
}

bool TActionShapePoly::MouseUp(TShiftState shift, int x, int y) {
    if (!IsDown) return false;   // a release without its press paints nothing
    TActionVectLine::MouseUp(shift, x, y);
    kreDrawPoly(kreCast(Points.data()), PointCount, &ShapeParams, 1);
    doUndo();
    return IsDown;
}
