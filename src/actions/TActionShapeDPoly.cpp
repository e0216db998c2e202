/*
 * Paints the figure held by the base class through the engine, either as a spline or as a plain
 * polygon, and records an undo step when pixels changed.
 */
#include "TActionShapeDPoly.h"

#include "document/TImageContainer.h"
#include "imaging/view/TImageEnVect.h"

TActionShapeDPoly::TActionShapeDPoly(TImageContainer* container, TDataKeeper* keeper)
    : TActionBasicDPoly(container, keeper) {
    kreSetShape(kreShapePoly);
}

bool TActionShapeDPoly::Apply(int code) {
    if (!Figure) return false;
    if (View && View->ObjectExists(FigureHandle)) {
        const int left = View->ObjLeft(FigureHandle), top = View->ObjTop(FigureHandle);
        StartPoint = TPoint(left, top);
        EndPoint = TPoint(left + View->ObjWidth(FigureHandle), top + View->ObjHeight(FigureHandle));
    }
    ShapeParams.Filled = code != 0;
    // Code 0 only outlines, 1 does both, and any other value only fills.
    ShapeParams.Outlined = code == 0 || code == 1;
    // The engine holds one shape for the whole process; another shape may have taken it.
    kreSetShape(kreShapePoly);
    bool changed = false;
    if (SplineMode && Figure->LastIndex > 1) {
        changed = kreDrawPoly(kreCast(Figure->SplinePoints.data()), Figure->SplineCount + 1, &ShapeParams, 1);
    } else {
        // A finished, closed figure passes one point more: LastIndex 3 means four points, or five
        // with the closing entry stored after them.
        const int count = Figure->LastIndex + 1 + ((Figure->Finished && ClosedMode) ? 1 : 0);
        changed = kreDrawPoly(kreCast(Figure->Points.data()), count, &ShapeParams, 1);
    }
    // Only a real change becomes an undo step.
    if (changed) {
        doUndo();
        if (Container && Container->OnImageModified) Container->OnImageModified(nullptr);
    }
    // True means there was a figure to apply, even if nothing changed.
    return true;
}
