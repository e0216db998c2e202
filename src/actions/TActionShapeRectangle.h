#pragma once
#include "TActionVectLine.h"

// Paints a rectangle dragged from corner to corner: Alt makes it a square, Ctrl turns it
// about its centre, Shift moves it; it keeps its turn while moved or resized.
class TActionShapeRectangle : public TActionVectLine {
public:
    TActionShapeRectangle(TImageContainer* container, TDataKeeper* keeper);
    QString ClassName() const override { return QStringLiteral("TActionShapeRectangle"); }
    bool MouseDown(TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(TShiftState shift, int x, int y) override;

    TImageEnVect* RectView = nullptr;
    TPoint Corners[4];
    TPoint Pivot;
    double DragLength = 0.0;
    double RotAngle = 0.0;
    double RefAngle = 0.0;

private:
    void drawPolyRectangle(bool fromSquare);
    void showTurnedCorners();
};
