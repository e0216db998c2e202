#pragma once
#include "TActionVectBox.h"

// Paints an ellipse inscribed in the dragged box: Alt makes it a circle, Ctrl turns it,
// Shift moves it (and drops the turn).
class TActionShapeEllipse : public TActionVectBox {
public:
    TActionShapeEllipse(TImageContainer* container, TDataKeeper* keeper);
    QString ClassName() const override { return QStringLiteral("TActionShapeEllipse"); }
    bool MouseDown(TShiftState shift, int x, int y) override;
    void drawPolyEllipse(TRect& box, bool rotate);

    TPoint EllipseCentre;
    double AngleDegrees = 0.0;
    TRect Box{0, 0, 0, 0};
    TRect NormBox{0, 0, 0, 0};
    TPoint* EllipsePoints = nullptr;
    int EllipsePointCount = 0;
    double Angle = 0.0;
    double BaseAngle = 0.0;

protected:
    void sizeFigure() override;
    void turnFigure() override;
    void squareFigure() override;
    TRect settleFigure() override;
    void paintFigure() override;
};
