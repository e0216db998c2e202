/*
 * Edits a rectangle and a quadrangle by their grips, writing straight into the figure's own point
 * arrays and then moving the vector objects to match. A move without the left button runs the
 * three hit tests and stores their results; a move with it acts on those stored picks, so a
 * picking move has to come before a drag. Objects are changed in the view the figure's handles
 * were recorded in, while the cursor is set on the container's current view.
 */
#include "TActionVectQuadRect.h"

#include "TAssistorQuadRect.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/view/TImageEnVect.h"

#include <cstdlib>
#include <vector>

// Figure is built first because Q and R point into it and must not be used once it is gone. The
// slot is connected only if the signal is registered by now, and m_slotConnected remembers that
// for the destructor.
TActionVectQuadRect::TActionVectQuadRect(TImageContainer* container, TDataKeeper* keeper)
    : TActionBasic(container, keeper) {
    View = container ? container->View : nullptr;
    Figure = new TAssistorQuadRect(container, View, keeper);
    Assistor = Figure;
    Q = Figure->QuadPoints;
    R = Figure->RectPoints;
    if (sigbus::IsSignalRegistered(BUS_SIGNAL_ASSISTOR)) {
        sigbus::Connect(BUS_SIGNAL_ASSISTOR, sigbus::TSlotMethod(this, &TActionVectQuadRect::assistorSlot));
        m_slotConnected = true;
    }
}

TActionVectQuadRect::~TActionVectQuadRect() {
    if (m_slotConnected) sigbus::DeleteSlot(sigbus::TSlotMethod(this, &TActionVectQuadRect::assistorSlot));
}

int TActionVectQuadRect::tolerance() const {
    return Keeper && Keeper->GeneralOptions ? Keeper->GeneralOptions->GripTolerance : 5;
}

int TActionVectQuadRect::gripSize() const {
    return Keeper && Keeper->GeneralOptions ? Keeper->GeneralOptions->GripSize : 10;
}

TImageEnVect* TActionVectQuadRect::view() const {
    // The figure's objects live in the view its handles were recorded in.
    return Figure ? Figure->HandlesView() : nullptr;
}

// Codes other than the refresh are ignored, and the answer is null in either case.
void* TActionVectQuadRect::assistorSlot(int code, void*) {
    if (code == BUS_ASSISTOR_REFRESH && Figure) Figure->Refresh(Container);
    return nullptr;
}

// The test is a square around the corner, not a circle: with tolerance 5 a corner at (100, 100) is
// hit from 95 to 105 on both axes. Where corners overlap, the lowest index wins.
int TActionVectQuadRect::selectPolyQ(int x, int y) const {
    const int t = tolerance();
    for (int i = 0; i < 4; ++i)
        if (std::abs(Q[i].X - x) <= t && std::abs(Q[i].Y - y) <= t) return i;
    return -1;
}

int TActionVectQuadRect::selectPolyR(int x, int y) const {
    const int t = tolerance();
    for (int i = 0; i < 4; ++i)
        if (std::abs(R[i].X - x) <= t && std::abs(R[i].Y - y) <= t) return i;
    return -1;
}

// Edge i runs from corner i to the next one, so edge 3 joins corners 3 and 0. The shift rounds a
// negative difference down: from X 10 to X 5 it gives 10 - 3 = 7. Edges 0 and 2 have their grip
// moved up by the tolerance, edges 1 and 3 to the left.
TPoint TActionVectQuadRect::midGrip(int i) const {
    const int j = (i + 1) % 4;
    TPoint m(Q[i].X + ((Q[j].X - Q[i].X) >> 1), Q[i].Y + ((Q[j].Y - Q[i].Y) >> 1));
    if (i == 0 || i == 2) m.Y -= tolerance();
    else m.X -= tolerance();
    return m;
}

// Measures from the point midGrip returns, with the grip size as reach: at size 10 and a grip at
// (50, 50), 40 to 60 counts as a hit on both axes.
int TActionVectQuadRect::selectPolyC(int x, int y) const {
    const int s = gripSize();
    for (int i = 0; i < 4; ++i) {
        const TPoint m = midGrip(i);
        if (std::abs(m.X - x) <= s && std::abs(m.Y - y) <= s) return i;
    }
    return -1;
}

void TActionVectQuadRect::redrawQuad() {
    TImageEnVect* v = view();
    if (!v) return;
    if (v->ObjectExists(Figure->QuadHandle)) v->SetObjPolylinePoints(Figure->QuadHandle, std::vector<TPoint>(Q, Q + 4));
}

void TActionVectQuadRect::redrawLinks() {
    TImageEnVect* v = view();
    for (int k = 0; k < 4; ++k) {
        // The figure's link points are updated even without a view, so its data stay in step with
        // Q and R.
        Figure->LinkPoints[k][0] = Q[k];
        Figure->LinkPoints[k][1] = R[k];
        if (v && v->ObjectExists(Figure->LinkHandles[k]))
            v->SetObjPolylinePoints(Figure->LinkHandles[k], std::vector<TPoint>{Q[k], R[k]});
    }
}

void TActionVectQuadRect::adjustGripC() {
    TImageEnVect* v = view();
    if (!v) return;
    for (int i = 0; i < 4; ++i) {
        const int h = Figure->MidGripHandles[i];
        if (!v->ObjectExists(h)) continue;
        const TPoint m = midGrip(i);
        v->SetObjTop(h, m.Y);
        v->SetObjLeft(h, m.X);
    }
}

// Keeps the rectangle axis-parallel: corners 0 and 1 share Y, 1 and 2 share X, 2 and 3 share Y, 3
// and 0 share X. Dragging corner 0 from (10, 10) to (15, 12) therefore adds 2 to the Y of corner 1
// and 5 to the X of corner 3, and leaves corner 2 alone.
void TActionVectQuadRect::adjustPolyR(int i) {
    if (i < 0 || i > 3) return;
    const int dx = CurrentPoint.X - R[i].X;
    const int dy = CurrentPoint.Y - R[i].Y;
    R[i].X += dx;
    R[i].Y += dy;
    switch (i) {
    case 0: R[1].Y += dy; R[3].X += dx; break;
    case 1: R[0].Y += dy; R[2].X += dx; break;
    case 2: R[1].X += dx; R[3].Y += dy; break;
    default: R[0].X += dx; R[2].Y += dy; break;
    }
    TImageEnVect* v = view();
    if (v && v->ObjectExists(Figure->RectHandle)) v->SetObjPolylinePoints(Figure->RectHandle, std::vector<TPoint>(R, R + 4));
    redrawLinks();
    if (!v) return;
    const int t = tolerance();
    for (int k = 0; k < 4; ++k) {
        const int h = Figure->RectGripHandles[k];
        if (!v->ObjectExists(h)) continue;
        v->SetObjTop(h, R[k].Y - t);
        v->SetObjLeft(h, R[k].X - t);
    }
}

// Adds the step from PreviousPoint to CurrentPoint to both ends of the edge, so it must run once
// per move; a second call would apply the same step again.
void TActionVectQuadRect::adjustPolyQ(int i) {
    if (i < 0 || i > 3) return;
    const int dx = CurrentPoint.X - PreviousPoint.X;
    const int dy = CurrentPoint.Y - PreviousPoint.Y;
    const int j = (i + 1) % 4;
    Q[i].X += dx;
    Q[i].Y += dy;
    Q[j].X += dx;
    Q[j].Y += dy;
    redrawQuad();
    redrawLinks();
    if (TImageEnVect* v = view()) {
        const int t = tolerance();
        for (int k = 0; k < 4; ++k) {
            const int h = Figure->QuadGripHandles[k];
            if (!v->ObjectExists(h)) continue;
            v->SetObjTop(h, Q[k].Y - t);
            v->SetObjLeft(h, Q[k].X - t);
        }
    }
    adjustGripC();
}

// Picks nothing itself: the drag that follows uses what the last move without a button found.
bool TActionVectQuadRect::MouseDown(TShiftState shift, int x, int y) {
    TActionBasic::MouseDown(shift, x, y);
    return true;
}

bool TActionVectQuadRect::MouseMove(TShiftState shift, int x, int y) {
    TActionBasic::MouseMove(shift, x, y);
    if (!Figure) return true;
    TImageEnVect* v = view();
    if (v && v->ObjectExists(Figure->RectHandle)) v->SetObjStyle(Figure->RectHandle, ievsAll);
    TImageEnVect* cursorView = Container ? Container->View : nullptr;
    if (!shift.Contains(TShiftFlag::ssLeft)) {
        SelectedQ = selectPolyQ(x, y);
        SelectedR = selectPolyR(x, y);
        SelectedC = selectPolyC(x, y);
        ShownCursor = (SelectedQ >= 0 || SelectedR >= 0 || SelectedC >= 0) ? -21 : 1784;
        if (cursorView) cursorView->SetCursorId(ShownCursor);
        // A pick changes nothing drawn: the page need not repaint.
        return false;
    }
    if (cursorView) cursorView->SetCursorId(ShownCursor);
    // The lock spans all object changes of one drag step, so each branch below has to reach the
    // unlock.
    if (v) v->LockPaint();
    // All three picks can be set at once; a quadrangle corner wins over a rectangle corner, and
    // that over an edge grip.
    if (SelectedQ >= 0) {
        const int i = SelectedQ;
        // The corner goes to the pointer itself, not by a difference. One link and one grip depend
        // on it, so these are moved alone, while the edge grips are all placed again.
        Q[i] = TPoint(x, y);
        redrawQuad();
        Figure->LinkPoints[i][0] = Q[i];
        Figure->LinkPoints[i][1] = R[i];
        if (v && v->ObjectExists(Figure->LinkHandles[i]))
            v->SetObjPolylinePoints(Figure->LinkHandles[i], std::vector<TPoint>{Q[i], R[i]});
        if (v && v->ObjectExists(Figure->QuadGripHandles[i])) {
            v->SetObjTop(Figure->QuadGripHandles[i], Q[i].Y - tolerance());
            v->SetObjLeft(Figure->QuadGripHandles[i], Q[i].X - tolerance());
        }
        adjustGripC();
    } else if (SelectedR >= 0) {
        adjustPolyR(SelectedR);
    } else if (SelectedC >= 0) {
        adjustPolyQ(SelectedC);
    }
    if (v) v->UnLockPaint();
    return true;
}

bool TActionVectQuadRect::MouseUp(TShiftState shift, int x, int y) {
    TActionBasic::MouseUp(shift, x, y);
    return true;
}
