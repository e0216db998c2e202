#pragma once
#include "TActionVectLine.h"

// Paints a polyline or polygon through the points of the drag, previewed while the button is held.
class TActionShapePoly : public TActionVectLine {
public:
    TActionShapePoly(TImageContainer* container, TDataKeeper* keeper);
    QString ClassName() const override { return QStringLiteral("TActionShapePoly"); }
    bool MouseUp(TShiftState shift, int x, int y) override;
};
