/*
 * Turns the modifier keys of a drag into one figure hook each, and the release into settling,
 * painting and one undo step.
 */
#include "TActionVectBox.h"

TActionVectBox::TActionVectBox(TImageContainer* container, TDataKeeper* keeper)
    : TActionVectLine(container, keeper) {}

bool TActionVectBox::MouseMove(TShiftState shift, int x, int y) {
    if (!IsDown) return false;   // the figure is made between a press and its release
    if (!TActionBasic::MouseMove(shift, x, y)) return false;
    const bool alt = shift.Contains(TShiftFlag::ssAlt), ctrl = shift.Contains(TShiftFlag::ssCtrl);
    if (alt && ctrl) return false;
    if (shift.Contains(TShiftFlag::ssShift)) {
        // Shift moves the start point first, because sizeFigure measures the box from it.
        MouseTranslate();
        sizeFigure();
    } else if (ctrl) {
        turnFigure();
    } else if (alt) {
        squareFigure();
    } else {
        sizeFigure();
    }
    return true;
}

bool TActionVectBox::MouseUp(TShiftState shift, int x, int y) {
    if (!IsDown) return false;   // a release without its press paints nothing
    TActionBasic::MouseUp(shift, x, y);
    removePreviewObject();
    // Settled after the preview has gone, since that removal writes the preview's bounds into
    // StartPoint and EndPoint.
    const TRect box = settleFigure();
    if (box.Right != box.Left && box.Bottom != box.Top) {
        paintFigure();
        doUndo();
    }
    return false;
}
