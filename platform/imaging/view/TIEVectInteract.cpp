/*
 * Turns left-button presses, moves and releases into selecting, moving and reshaping the view's
 * vector objects. A press picks the target handle and either a grip or a plain move, later moves
 * act on it in its layer's pixels, and the release ends the drag and reports the change. Returning
 * false leaves the event to the view's other handlers. ObjectRemoved must hear of removals, so
 * that no drag goes on with a stale handle.
 */
#include "imaging/view/TIEVectInteract.h"

#include "imaging/view/TImageEnVect.h"

#include <cmath>

namespace {
constexpr int CursorSizeAll = -22;
constexpr int CursorGrip = 1786;
}  // namespace

void TIEVectInteract::ObjectRemoved(int handle) {
    if (handle == ievNoObject || handle == m_handle) {
        m_handle = ievNoObject;
        m_grip = -1;
        m_dragging = false;
    }
}

bool TIEVectInteract::MouseDown(TImageEnView&, TIEMouseButton button, TShiftState shift, int x, int y) {
    if (button != mbLeft) return false;
    // A grip of a selected sizeable object first: grips stick out of their objects.
    for (int i = m_view.SelObjectsCount() - 1; i >= 0; --i) {
        // Runs from the end of the selection, so where the grips of two objects overlap, the
        // object selected later in the list gets the press.
        const int h = m_view.SelObjects(i);
        if (!(m_view.ObjStyle(h) & ievsSizeable)) continue;
        const int g = m_view.FindObjGripAt(h, x, y);
        if (g >= 0) {
            m_handle = h;
            m_grip = g;
            m_dragging = true;
            return true;
        }
    }
    const int h = m_view.FindObjectAt(x, y);
    if (h == ievNoObject) {
        if (m_view.SelObjectsCount() > 0) {
            m_view.UnSelAllObjects();
            if (m_view.OnObjectSelect) m_view.OnObjectSelect(&m_view, ievNoObject);
        }
        // Empty space: the view's other interactions and events may use the press.
        return false;
    }
    // A press on an object that is already selected keeps the whole selection, so that a group can
    // be dragged by one of its members.
    if (!shift.Contains(TShiftFlag::ssShift) && !m_view.IsSelObject(h)) m_view.UnSelAllObjects();
    m_view.SelectObject(h);
    if (m_view.OnObjectSelect) m_view.OnObjectSelect(&m_view, h);
    m_handle = h;
    m_grip = -1;
    m_dragging = (m_view.ObjStyle(h) & ievsMoveable) != 0;
    const QTransform toLayer = m_view.LayerToClient(m_view.ObjLayer(h)).inverted();
    m_last = toLayer.map(QPointF(x, y));
    return true;
}

bool TIEVectInteract::MouseMove(TImageEnView&, TShiftState, int x, int y) {
    if (!m_dragging) {
        // Cursor feedback only: the move still reaches the view's handlers.
        int want = 0;
        for (int i = 0; i < m_view.SelObjectsCount() && !want; ++i) {
            const int h = m_view.SelObjects(i);
            if ((m_view.ObjStyle(h) & ievsSizeable) && m_view.FindObjGripAt(h, x, y) >= 0) want = CursorGrip;
        }
        if (!want) {
            const int h = m_view.FindObjectAt(x, y);
            if (h != ievNoObject && (m_view.ObjStyle(h) & ievsMoveable)) want = CursorSizeAll;
        }
        // Saved only at the first change: going straight from an object to a grip would otherwise
        // store the size-all cursor as the one to restore.
        if (want && !m_cursorSet) {
            m_savedCursor = m_view.CursorId();
            m_cursorSet = true;
        }
        if (want) m_view.SetCursorId(want);
        else if (m_cursorSet) {
            m_view.SetCursorId(m_savedCursor);
            m_cursorSet = false;
        }
        return false;
    }
    if (!m_view.ObjectExists(m_handle)) {
        m_dragging = false;
        return false;
    }
    const QTransform toLayer = m_view.LayerToClient(m_view.ObjLayer(m_handle)).inverted();
    const QPointF p = toLayer.map(QPointF(x, y));
    if (m_grip >= 0) {
        m_view.MoveObjGrip(m_handle, m_grip, p.x(), p.y());
    } else {
        const int dx = int(std::lround(p.x() - m_last.x())), dy = int(std::lround(p.y() - m_last.y()));
        if (dx || dy) {
            // Every selected movable object moves along.
            for (int i = 0; i < m_view.SelObjectsCount(); ++i) {
                const int h = m_view.SelObjects(i);
                if (m_view.ObjStyle(h) & ievsMoveable) m_view.MoveObj(h, dx, dy);
            }
            // Advances by the whole pixels moved, not to the pointer, so that fractions add up:
            // 1.4 pixels move the objects by 1 and leave 0.4, and a further 0.2 makes 0.6, which
            // rounds to another 1.
            m_last += QPointF(dx, dy);
        }
    }
    return true;
}

bool TIEVectInteract::MouseUp(TImageEnView&, TIEMouseButton button, TShiftState, int, int) {
    if (button != mbLeft || !m_dragging) return false;
    m_dragging = false;
    m_grip = -1;
    if (m_view.ObjectExists(m_handle) && m_view.OnObjectChange) m_view.OnObjectChange(&m_view, m_handle);
    return true;
}
