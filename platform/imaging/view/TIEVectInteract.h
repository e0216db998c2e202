#pragma once
#include "imaging/view/TIEViewOverlay.h"

#include <QPointF>

class TImageEnVect;

// The vector-object mouse interaction of a TImageEnVect: a click selects the topmost
// selectable object under the pointer (Shift adds it to the selection, a click on empty
// space deselects all); dragging a grip of a selected sizeable object moves that grip,
// dragging a movable object moves it. Cursors: size-all over a movable object, the
// grip cursor over a grip.
class TIEVectInteract : public TIEViewOverlay {
public:
    explicit TIEVectInteract(TImageEnVect& view) : m_view(view) {}

    void Paint(QPainter&, TImageEnView&) override {}
    bool MouseDown(TImageEnView& view, TIEMouseButton button, TShiftState shift, int x, int y) override;
    bool MouseMove(TImageEnView& view, TShiftState shift, int x, int y) override;
    bool MouseUp(TImageEnView& view, TIEMouseButton button, TShiftState shift, int x, int y) override;

    // Forgets a removed object (ievNoObject: all of them).
    void ObjectRemoved(int handle);

private:
    TImageEnVect& m_view;
    int m_handle = -99;
    int m_grip = -1;
    bool m_dragging = false;
    QPointF m_last;
    int m_savedCursor = 0;
    bool m_cursorSet = false;
};
