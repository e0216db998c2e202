#pragma once
#include "TActionVectLine.h"

// Paints a spline through the points of the drag, previewed while the button is held.
class TActionShapeSpline : public TActionVectLine {
public:
    TActionShapeSpline(TImageContainer* container, TDataKeeper* keeper);
    QString ClassName() const override { return QStringLiteral("TActionShapeSpline"); }
    bool MouseUp(TShiftState shift, int x, int y) override;
};
