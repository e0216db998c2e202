#include "TActionShapeHand.h"

#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <algorithm>

TActionShapeHand::TActionShapeHand(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    HandData.Shift = TShiftState();
    kreSetShape(kreShapeFreeHand);
    HandData.Pending = false;
    HandThread = new THandThread(false, &HandData, container ? container->View : nullptr);
    HandThread->OnHandMove = [this] { handOver(); };
}

TActionShapeHand::~TActionShapeHand() {
    // The worker stops first, so no hand-over can run on a half-destroyed shape.
    delete HandThread;
    HandThread = nullptr;
    // A shape destroyed while the button is held ends its engine stroke.
    if (m_strokeOpen) {
        m_strokeOpen = false;
        kreHandMouseUp(int(Shift.Bits()), CurrentPoint.X, CurrentPoint.Y);
    }
}

bool TActionShapeHand::MouseDown(TShiftState shift, int x, int y) {
    TActionBasic::MouseDown(shift, x, y);
    HandData.Pending = false;
    // The engine's shape is global: another page's shape may have been selected since.
    kreSetShape(kreShapeFreeHand);
    m_handedMoves = 0;
    m_lastHanded = TPoint(x, y);
    m_strokeOpen = true;
    kreHandMouseDown(int(shift.Bits()), x, y);
    const TkreRenderParams* r = Keeper ? Keeper->RenderParams : kreGetRenderParams();
    TImageEnVect* view = Container ? Container->View : nullptr;
    if (r && r->DrawTipOnMouseDown && view) view->Update();
    return IsDown;
}

bool TActionShapeHand::MouseMove(TShiftState shift, int x, int y) {
    if (!TActionBasic::MouseMove(shift, x, y)) return false;
    HandData.Shift = shift;
    HandData.X = x;
    HandData.Y = y;
    HandData.Pending = true;
    return false;
}

void TActionShapeHand::handOver() {
    // A hand-over that comes after the release belongs to no stroke.
    if (!m_strokeOpen) return;
    const int x = HandData.X, y = HandData.Y;
    TImageEnVect* view = Container ? Container->View : nullptr;
    const TIELayer* layer = view ? view->CurrentLayer() : nullptr;
    // A layer shown as it is (not turned or stretched) repaints only the part this move
    // can have changed; any other goes through the whole frame once.
    const bool plain = layer && !layer->IsRotated() && layer->Bitmap() && layer->Width() == layer->Bitmap()->Width() &&
                       layer->Height() == layer->Bitmap()->Height();
    if (view && !plain) view->LockUpdate();
    kreHandMouseMove(int(HandData.Shift.Bits()), x, y);
    ++m_handedMoves;
    if (!view) return;
    if (!plain) {
        view->UnLockUpdate();
        return;
    }
    // The dabs of this move lie within half a brush of the segment; scattered or
    // jittered brushes may reach further, so the whole brush size counts.
    const TkreBrushCommon* b = kreGetBrushCommon();
    const int reach = (b ? std::max(1, b->Size) : 1) + 4;
    const TRect r(std::min(m_lastHanded.X, x) - reach + layer->PosX, std::min(m_lastHanded.Y, y) - reach + layer->PosY,
                  std::max(m_lastHanded.X, x) + reach + 1 + layer->PosX,
                  std::max(m_lastHanded.Y, y) + reach + 1 + layer->PosY);
    m_lastHanded = TPoint(x, y);
    LastRepaint = r;
    view->UpdateRect(r);
}

bool TActionShapeHand::MouseUp(TShiftState shift, int x, int y) {
    TActionBasic::MouseUp(shift, x, y);
    // A move still waiting goes to the engine before the stroke ends, never after.
    if (HandData.Pending.exchange(false)) handOver();
    m_strokeOpen = false;
    kreHandMouseUp(int(shift.Bits()), x, y);
    doUndo();
    return IsDown;
}
