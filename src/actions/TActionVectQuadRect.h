#pragma once
#include "TActionBasic.h"

#include <cstdint>

class TAssistorQuadRect;
class TImageEnVect;

// The grip shape of the quadrangle warp: shows the rectangle and the quadrangle and lets
// the painter drag a quadrangle corner, a rectangle corner (the rectangle stays
// axis-parallel) or a quadrangle edge by its midpoint grip. A move without a button picks,
// a move with the button drags what was picked last (only a drag asks the page to repaint).
// Paints nothing and records nothing:
// the warp form applies the transform.
class TActionVectQuadRect : public TActionBasic {
public:
    TActionVectQuadRect(TImageContainer* container, TDataKeeper* keeper);
    ~TActionVectQuadRect() override;

    QString ClassName() const override { return QStringLiteral("TActionVectQuadRect"); }
    bool MouseDown(TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(TShiftState shift, int x, int y) override;

    // Bus signal 2: code 3 refreshes the figure (which keeps it as it is).
    void* assistorSlot(int code, void* data);
    // Hit tests: quadrangle corner, rectangle corner, edge midpoint grip; -1 for none.
    int selectPolyQ(int x, int y) const;
    int selectPolyR(int x, int y) const;
    int selectPolyC(int x, int y) const;
    // Drag steps: the edge i by the pointer's last movement, the rectangle corner i to
    // the pointer, the midpoint grips to the edges' midpoints.
    void adjustPolyQ(int index);
    void adjustPolyR(int index);
    void adjustGripC();
    // Where edge i's midpoint grip is drawn (its top-left).
    TPoint midGrip(int i) const;

    TAssistorQuadRect* Figure = nullptr;
    TImageEnVect* View = nullptr;
    TPoint* Q = nullptr;   // the figure's quadrangle corners
    TPoint* R = nullptr;   // the figure's rectangle corners
    int SelectedQ = -1;
    int SelectedR = -1;
    int SelectedC = -1;
    std::int16_t ShownCursor = 1784;

private:
    int tolerance() const;
    int gripSize() const;
    TImageEnVect* view() const;
    void redrawQuad();
    void redrawLinks();
    bool m_slotConnected = false;
};
