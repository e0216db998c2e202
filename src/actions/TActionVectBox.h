#pragma once
#include "TActionVectLine.h"

// The base of the figures dragged out in a box, the rectangle and the ellipse. A drag
// sizes the box from the press to the pointer; Shift moves the figure, Ctrl turns it,
// Alt makes the box a square, and Alt with Ctrl holds it still. The release paints the
// figure only when its box has width and height: a click or a drag along one axis
// paints nothing and makes no step.
class TActionVectBox : public TActionVectLine {
public:
    TActionVectBox(TImageContainer* container, TDataKeeper* keeper);
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(TShiftState shift, int x, int y) override;

protected:
    // The box from the start point to the pointer (after Shift, from the moved start).
    virtual void sizeFigure() = 0;
    // The figure turned by the direction from the start point to the pointer.
    virtual void turnFigure() = 0;
    // The box from the start point, a square of its smaller side.
    virtual void squareFigure() = 0;
    // At the release: gives ShapeParams the figure's centre and turn, and returns the
    // box the figure was dragged in, unturned.
    virtual TRect settleFigure() = 0;
    // Hands the figure to the engine.
    virtual void paintFigure() = 0;
};
