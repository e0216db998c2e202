/*
 * Lets the user drag the crossings of a mesh that TAssistorMesh holds as grips and target points.
 * A move without the left button picks the grip under the pointer, and a move with it drags that
 * pick, so the press itself selects nothing. Each drag step updates the grip, the view objects
 * drawn for it and the mesh's target point. Bus requests to create or refresh the mesh arrive in
 * assistorSlot, which drops a selection that no longer fits.
 */
#include "TActionVectMesh.h"

#include "TAssistorMesh.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/view/TImageEnVect.h"

#include <cstdlib>
#include <cstring>

TActionVectMesh::TActionVectMesh(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    View = container ? container->View : nullptr;
    Mesh = new TAssistorMesh(container, View, keeper);
    Assistor = Mesh;
    if (sigbus::IsSignalRegistered(BUS_SIGNAL_ASSISTOR)) {
        sigbus::Connect(BUS_SIGNAL_ASSISTOR, sigbus::TSlotMethod(this, &TActionVectMesh::assistorSlot));
        // Remembered so that the destructor removes the slot only if it was connected.
        m_slotConnected = true;
    }
}

TActionVectMesh::~TActionVectMesh() {
    if (m_slotConnected) sigbus::DeleteSlot(sigbus::TSlotMethod(this, &TActionVectMesh::assistorSlot));
}

int TActionVectMesh::tolerance() const {
    return Keeper && Keeper->GeneralOptions ? Keeper->GeneralOptions->GripTolerance : 5;
}

void* TActionVectMesh::assistorSlot(int code, void* data) {
    if (!Mesh) return nullptr;
    if (code == BUS_ASSISTOR_CREATE) {
        // Only the mesh's own request: another assistant's (the ornament grid's, the
        // marker's) must not throw away the moved crossings.
        const char* kind = static_cast<const char*>(data);
        if (kind && std::strcmp(kind, "MESH") == 0) {
            Mesh->Create();
            // The index refers to the grips before Create, so it must not survive.
            SelectedGrip = -1;
        }
    } else if (code == BUS_ASSISTOR_REFRESH) {
        Mesh->Refresh(Container);
        if (SelectedGrip >= Mesh->GripCount) SelectedGrip = -1;
    }
    return nullptr;
}

int TActionVectMesh::selectMeshGrip(int x, int y) const {
    if (!Mesh) return -1;
    const int t = tolerance();
    for (int i = 0; i < Mesh->GripCount; ++i) {
        const structMeshGrip& g = Mesh->Grips[std::size_t(i)];
        // A square test with its edges included: at tolerance 5 a grip at (100, 100) is hit from
        // 95 to 105 on both axes. Where grips overlap, the lowest index wins.
        if (std::abs(g.X - x) <= t && std::abs(g.Y - y) <= t) return i;
    }
    return -1;
}

bool TActionVectMesh::MouseDown(TShiftState shift, int x, int y) {
    TActionBasic::MouseDown(shift, x, y);
    return true;
}

bool TActionVectMesh::MouseMove(TShiftState shift, int x, int y) {
    TActionBasic::MouseMove(shift, x, y);
    if (!Mesh) return true;
    TImageEnVect* view = Container ? Container->View : nullptr;
    if (!shift.Contains(TShiftFlag::ssLeft)) {
        SelectedGrip = selectMeshGrip(x, y);
        ShownCursor = SelectedGrip >= 0 ? -21 : 1784;
        if (view) view->SetCursorId(ShownCursor);
        // A pick changes nothing drawn: the page need not repaint.
        return false;
    }
    if (SelectedGrip < 0 || SelectedGrip >= Mesh->GripCount) return false;
    structMeshGrip& g = Mesh->Grips[std::size_t(SelectedGrip)];
    const int t = tolerance();
    g.X = x;
    g.Y = y;
    const std::size_t c = std::size_t(g.Column);
    const std::size_t r = std::size_t(g.Row);
    if (view && view->ObjectExists(g.Handle)) {
        view->SetCursorId(ShownCursor);
        // The view repaints the part the grip and its four segments covered and now cover.
        view->SetObjStyle(g.Handle, ievsAll);
        view->SetObjTop(g.Handle, y - t);
        view->SetObjLeft(g.Handle, x - t);
        // These two segments end at the grip, so their origin stays and only the extent changes.
        for (int line : {g.LeftLine, g.UpperLine}) {
            if (!view->ObjectExists(line)) continue;
            view->SetObjWidth(line, x - view->ObjLeft(line));
            view->SetObjHeight(line, y - view->ObjTop(line));
        }
        auto startAt = [&](int line, const TPoint& to) {
            if (!view->ObjectExists(line)) return;
            view->SetObjLeft(line, x);
            view->SetObjTop(line, y);
            view->SetObjWidth(line, to.X - x);
            view->SetObjHeight(line, to.Y - y);
        };
        // These two start at the grip and end at the next crossing. The neighbours are indexed
        // before startAt checks the line, so TargetPoints must reach one column and one row beyond
        // the grip.
        startAt(g.RightLine, Mesh->TargetPoints[c + 1][r]);
        startAt(g.LowerLine, Mesh->TargetPoints[c][r + 1]);
    }
    // Done even without a view; a later drag of the left or upper neighbour reads this point as
    // its segment's end.
    Mesh->TargetPoints[c][r] = TPoint(x, y);
    // Only objects changed, and the view repaints them itself: the page need not repaint.
    return false;
}

bool TActionVectMesh::MouseUp(TShiftState shift, int x, int y) {
    TActionBasic::MouseUp(shift, x, y);
    return true;
}
