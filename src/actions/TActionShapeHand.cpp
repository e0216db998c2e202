#include "TActionShapeHand.h"

#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <algorithm>
#include <cstdlib>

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
    // The tip painted at the press shows before the first move.
    const TkreRenderParams* r = Keeper ? Keeper->RenderParams : kreGetRenderParams();
    if (r && r->DrawTipOnMouseDown) repaintSpan(m_lastHanded, m_lastHanded);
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
    const TPoint to(HandData.X, HandData.Y);
    kreHandMouseMove(int(HandData.Shift.Bits()), to.X, to.Y);
    ++m_handedMoves;
    repaintSpan(m_lastHanded, to);
    m_lastHanded = to;
}

void TActionShapeHand::repaintSpan(TPoint from, TPoint to) {
    TImageEnVect* view = Container ? Container->View : nullptr;
    if (!view) return;
    const TIELayer* layer = view->CurrentLayer();
    // A layer shown as it is (not turned or stretched) repaints only the part this piece
    // of the stroke can have changed; any other goes through the whole frame.
    const bool plain = layer && !layer->IsRotated() && layer->Bitmap() && layer->Width() == layer->Bitmap()->Width() &&
                       layer->Height() == layer->Bitmap()->Height();
    if (!plain) {
        LastRepaint = TRect(0, 0, 0, 0);
        view->Update();
        return;
    }
    // The dabs of this piece lie within half a brush of the segment; scattered or
    // jittered brushes may reach further, so the whole brush size counts.
    const TkreBrushCommon* b = kreGetBrushCommon();
    // A piece of a quick flick is a curve that may bow out of the segment's box (by a few
    // pixels on a long piece): a sixteenth of its length covers it.
    const int bow = std::max(std::abs(to.X - from.X), std::abs(to.Y - from.Y)) / 16;
    const int reach = (b ? std::max(1, b->Size) : 1) + 4 + bow;
    const TRect r(std::min(from.X, to.X) - reach + layer->PosX, std::min(from.Y, to.Y) - reach + layer->PosY,
                  std::max(from.X, to.X) + reach + 1 + layer->PosX, std::max(from.Y, to.Y) + reach + 1 + layer->PosY);
    LastRepaint = r;
    view->UpdateRect(r);
}

bool TActionShapeHand::MouseUp(TShiftState shift, int x, int y) {
    TActionBasic::MouseUp(shift, x, y);
    // A move still waiting goes to the engine before the stroke ends, never after.
    if (HandData.Pending.exchange(false)) handOver();
    m_strokeOpen = false;
    kreHandMouseUp(int(shift.Bits()), x, y);
    // The last piece, to the release point, and the stroke's end.
    repaintSpan(m_lastHanded, TPoint(x, y));
    // What the release adds away from the pointer (a cast shadow along the whole stroke, a
    // filter over it) lies within the stroke's undo region: shown whole, not only at the end.
    if (TImageEnVect* view = Container ? Container->View : nullptr) {
        const structUndoData* u = kreGetUndo();
        const TIELayer* layer = view->CurrentLayer();
        if (u && layer && u->Region.Right > u->Region.Left && u->Region.Bottom > u->Region.Top)
            view->UpdateRect(TRect(u->Region.Left + layer->PosX, u->Region.Top + layer->PosY,
                                   u->Region.Right + layer->PosX, u->Region.Bottom + layer->PosY));
    }
    doUndo();
    return IsDown;
}
