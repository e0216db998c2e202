#pragma once
#include "TActionVectBox.h"

// Paints a rectangle dragged from corner to corner: Alt makes it a square, Ctrl turns it
// about its centre, Shift moves it; it keeps its turn while moved or resized.
class TActionShapeRectangle : public TActionVectBox {
public:
    TActionShapeRectangle(TImageContainer* container, TDataKeeper* keeper);
    QString ClassName() const override { return QStringLiteral("TActionShapeRectangle"); }
    bool MouseDown(TShiftState shift, int x, int y) override;

    TImageEnVect* RectView = nullptr;
    TPoint Corners[4];
    TPoint Pivot;
    double DragLength = 0.0;
    double RotAngle = 0.0;
    double RefAngle = 0.0;

protected:
    void sizeFigure() override;
    void turnFigure() override;
    void squareFigure() override;
    TRect settleFigure() override;
    void paintFigure() override;

private:
    void drawPolyRectangle(bool fromSquare);
    void showTurnedCorners();
};
