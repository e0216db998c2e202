#include "TActionShapeSpline.h"

#include "document/TImageContainer.h"
#include "document/TUndoStep.h"

TActionShapeSpline::TActionShapeSpline(TImageContainer* container, TDataKeeper* keeper) : TActionVectLine(container, keeper) {
    EngineShapeId = kreShapeSpline;
    kreSetShape(EngineShapeId);
    AppendPoints = true;
}

bool TActionShapeSpline::MouseUp(TShiftState shift, int x, int y) {
    if (!IsDown) return false;   // a release without its press paints nothing
    TActionVectLine::MouseUp(shift, x, y);
    kreDrawSpline(kreCast(Points.data()), PointCount, &ShapeParams, 1);
    // A spline always lands in the history, whatever the render block says.
    TUndoStep step;
    step.BeginRecorded(Container, {.JoinGroup = !NewUndoGroup});
    step.Commit({.Surface = false, .DropUnchanged = false, .Report = false});
    return IsDown;
}
