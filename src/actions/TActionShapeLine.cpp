/*
 * Ends a line drag by handing the first two inherited points to the engine and then recording the
 * stroke for undo; the constructor selects the engine's shape.
 */
#include "TActionShapeLine.h"

#include "document/TImageContainer.h"

TActionShapeLine::TActionShapeLine(TImageContainer* container, TDataKeeper* keeper) : TActionVectLine(container, keeper) {
    EngineShapeId = kreShapeLine;
    kreSetShape(EngineShapeId);
    AppendPoints = false;
}

bool TActionShapeLine::MouseUp(TShiftState shift, int x, int y) {
    if (!IsDown) return false;   // a release without its press paints nothing
    TActionVectLine::MouseUp(shift, x, y);
    kreDrawLine(Points[0].X, Points[0].Y, Points[1].X, Points[1].Y, 1);
    doUndo();
    return IsDown;
}
