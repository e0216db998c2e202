#include "TActionShapeSpline.h"

#include "document/TImageContainer.h"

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
    if (Container) {
        if (NewUndoGroup) Container->UndoBufferNewGroup();
        Container->UndoBufferTake();
    }
    return IsDown;
}
