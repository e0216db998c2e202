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
    HandThread->OnEngineMove = [this](TShiftState s, int x, int y) { engineMove(s, x, y); };
    HandThread->OnHandMove = [this] {
        if (HandThread->HandOnWorker) showHanded();
        else handOver();
    };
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
    if (HandThread) HandThread->Discard();
    HandData.Pending = false;
    // The engine's shape is global: another page's shape may have been selected since.
    kreSetShape(kreShapeFreeHand);
    m_handedMoves = 0;
    {
        std::lock_guard lock(m_spanMutex);
        m_lastHanded = TPoint(x, y);
        m_unshown = 0;
    }
    m_strokeOpen = true;
    kreHandMouseDown(int(shift.Bits()), x, y);
    // The tip painted at the press shows before the first move.
    const TkreRenderParams* r = Keeper ? Keeper->RenderParams : kreGetRenderParams();
    if (r && r->DrawTipOnMouseDown) repaintSpan(TPoint(x, y), TPoint(x, y));
    return IsDown;
}

bool TActionShapeHand::MouseMove(TShiftState shift, int x, int y) {
    if (!TActionBasic::MouseMove(shift, x, y)) return false;
    if (HandThread) {
        HandThread->Post(shift, x, y);
    } else {
        HandData.Shift = shift;
        HandData.X = x;
        HandData.Y = y;
        HandData.Pending = true;
    }
    return false;
}

void TActionShapeHand::handOver() {
    // A hand-over that comes after the release belongs to no stroke.
    if (!m_strokeOpen) return;
    const TPoint to(HandData.X, HandData.Y);
    kreHandMouseMove(int(HandData.Shift.Bits()), to.X, to.Y);
    ++m_handedMoves;
    TPoint from;
    {
        std::lock_guard lock(m_spanMutex);
        from = m_lastHanded;
        m_lastHanded = to;
    }
    LastSpanMin = TPoint(std::min(from.X, to.X), std::min(from.Y, to.Y));
    LastSpanMax = TPoint(std::max(from.X, to.X), std::max(from.Y, to.Y));
    repaintSpan(from, to);
}

void TActionShapeHand::engineMove(TShiftState shift, int x, int y) {
    // A move that comes after the release belongs to no stroke.
    if (!m_strokeOpen) return;
    kreHandMouseMove(int(shift.Bits()), x, y);
    const TPoint to(x, y);
    std::lock_guard lock(m_spanMutex);
    const TPoint from = m_lastHanded;
    if (m_unshown == 0) {
        m_spanLow = m_spanHigh = from;
        m_spanBow = 0;
    }
    m_spanLow = TPoint(std::min(m_spanLow.X, to.X), std::min(m_spanLow.Y, to.Y));
    m_spanHigh = TPoint(std::max(m_spanHigh.X, to.X), std::max(m_spanHigh.Y, to.Y));
    m_spanBow = std::max(m_spanBow, std::max(std::abs(to.X - from.X), std::abs(to.Y - from.Y)) / 16);
    m_lastHanded = to;
    ++m_unshown;
}

void TActionShapeHand::showHanded() {
    TPoint low, high;
    int bow = 0, moves = 0;
    {
        std::lock_guard lock(m_spanMutex);
        moves = m_unshown;
        low = m_spanLow;
        high = m_spanHigh;
        bow = m_spanBow;
        m_unshown = 0;
    }
    if (moves == 0) return;
    m_handedMoves += moves;
    LastSpanMin = low;
    LastSpanMax = high;
    repaintBox(low, high, bow);
}

void TActionShapeHand::repaintSpan(TPoint from, TPoint to) {
    // A piece of a quick flick is a curve that may bow out of the segment's box (by a few
    // pixels on a long piece): a sixteenth of its length covers it.
    const int bow = std::max(std::abs(to.X - from.X), std::abs(to.Y - from.Y)) / 16;
    repaintBox(TPoint(std::min(from.X, to.X), std::min(from.Y, to.Y)), TPoint(std::max(from.X, to.X), std::max(from.Y, to.Y)),
               bow);
}

void TActionShapeHand::repaintBox(TPoint low, TPoint high, int bow) {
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
    const int reach = (b ? std::max(1, b->Size) : 1) + 4 + bow;
    const TRect r(low.X - reach + layer->PosX, low.Y - reach + layer->PosY, high.X + reach + 1 + layer->PosX,
                  high.Y + reach + 1 + layer->PosY);
    LastRepaint = r;
    view->UpdateRect(r);
}

bool TActionShapeHand::MouseUp(TShiftState shift, int x, int y) {
    TActionBasic::MouseUp(shift, x, y);
    // A move still waiting goes to the engine before the stroke ends, never after.
    if (HandThread && HandThread->HandOnWorker) {
        HandThread->Flush();   // the hand thread is idle from here on
        HandThread->ShowNow();
    } else if (HandData.Pending.exchange(false)) {
        handOver();
    }
    m_strokeOpen = false;
    kreHandMouseUp(int(shift.Bits()), x, y);
    TPoint last;
    {
        std::lock_guard lock(m_spanMutex);
        last = m_lastHanded;
    }
    // The last piece, to the release point, and the stroke's end.
    repaintSpan(last, TPoint(x, y));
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
