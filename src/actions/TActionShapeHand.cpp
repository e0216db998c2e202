#include "TActionShapeHand.h"

#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Whether a plain stroke's release paints only about the pointer, where the last piece's
// repaint shows it: no cast shadow and no stroke filter or bump (those run over the whole
// stroke at its end), and a layer shown as it is (the last piece then has a box of its own).
// A mask following the stroke takes the stroke into the assistant's mask, not the layer,
// and the page does not show that mask.
bool releasePaintsAtThePointer(const TDataKeeper* keeper, const TRect& lastPiece) {
    if (lastPiece.Right <= lastPiece.Left || lastPiece.Bottom <= lastPiece.Top) return false;
    const TkreBrushCommon* b = kreGetBrushCommon();
    if (TActionShapeHand::CastsShadow(keeper) || !b) return false;
    return !TActionShapeHand::FiltersAtTheEnd(*b);
}

}  // namespace

bool TActionShapeHand::CastsShadow(const TDataKeeper* keeper) {
    const TkreShadowParams* shadow = keeper && keeper->ShadowParams ? keeper->ShadowParams : kreGetShadowParams();
    return !shadow || shadow->ShadowType != 0;
}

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
    m_frameTimer = std::make_unique<QTimer>();
    m_frameTimer->setSingleShot(true);
    m_frameTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_frameTimer.get(), &QTimer::timeout, [this] { showFrame(); });
}

TActionShapeHand::~TActionShapeHand() {
    // The worker stops first, so no hand-over can run on a half-destroyed shape.
    delete HandThread;
    HandThread = nullptr;
    // A shape destroyed while the button is held ends its engine stroke.
    if (m_strokeOpen) {
        m_strokeOpen = false;
        kreHandMouseUp(int(Shift.Bits()), CurrentPoint.X, CurrentPoint.Y);
        kreHandHoldRoundEnd(false);
    }
    // Moves handed over but waiting for their frame are shown, if the view is still there.
    if (ShowPending()) showFrame();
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
    // Anything a stroke left unshown was shown at its release; a new stroke starts afresh.
    // A press within a stroke (an ornament's branch) shows first what its moves changed.
    if (ShowPending()) showFrame();
    m_frameTimer->stop();
    m_unshownRects.clear();
    m_unshownWhole = false;
    m_unshownMoves = m_shownMoves = m_shownFrames = 0;
    m_strokeOpen = true;
    // A shape of its own painting for its view: the engine holds back the round end at
    // the pointer until the view reads the layer, once a frame however often the pointer
    // reports (the view then shows the same pixels).
    TImageEnView* view = Container ? Container->View : nullptr;
    const bool hold = view && !OnHandedMove && !OnReleaseRegion;
    if (hold) view->OnBeforeLayersRead = [](TImageEnView*) { kreHandShowStroke(); };
    kreHandHoldRoundEnd(hold);
    kreHandMouseDown(int(shift.Bits()), x, y);
    // The tip painted at the press shows before the first move.
    const TkreRenderParams* r = Keeper ? Keeper->RenderParams : kreGetRenderParams();
    if (r && r->DrawTipOnMouseDown) {
        repaintSpan(TPoint(x, y), TPoint(x, y));
        showFrame();
    }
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
    // Shown with the other moves of this frame: a pointer reports far more often than a
    // display shows, and each repaint recomposes part of the view.
    repaintSpan(from, to);
    ++m_unshownMoves;
    if (OnHandedMove) OnHandedMove();
    requestFrame();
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
    m_unshownMoves += moves;
    if (OnHandedMove) OnHandedMove();
    showFrame();   // the hand thread already paces these to a frame
}

void TActionShapeHand::repaintSpan(TPoint from, TPoint to) {
    // A piece of a quick flick is a curve that may bow out of the segment's box (by a few
    // pixels on a long piece): a sixteenth of its length covers it.
    const int bow = std::max(std::abs(to.X - from.X), std::abs(to.Y - from.Y)) / 16;
    repaintBox(TPoint(std::min(from.X, to.X), std::min(from.Y, to.Y)), TPoint(std::max(from.X, to.X), std::max(from.Y, to.Y)),
               bow);
}

void TActionShapeHand::repaintBox(TPoint low, TPoint high, int bow) {
    if (!Container || !Container->View) return;
    const TRect r = spanRect(low, high, bow);
    LastRepaint = r;
    queueRect(r);
}

int TActionShapeHand::DabReach(const TkreBrushCommon* b, const int* multiIndex) {
    if (!b) return 1;
    // The dabs of a stroke lie within half a brush of its path; scattered brushes may reach
    // further, so the whole brush size counts. A size envelope grows the dabs up to its
    // largest entry (the engine caps a dab at 4000 px), and jittered copies of a dab lie up
    // to the jitter range away from it on each axis.
    int size = std::max(1, b->Size);
    if (b->EnvelopeSizeOn) {
        const int peak = std::clamp(kreGetSizeEnvelopePeak(multiIndex), 100, 1000);
        size = std::max(size, int(std::min<std::int64_t>(4000, (std::int64_t(size) * peak + 99) / 100)));
    }
    return size + (b->JitterOn ? std::clamp(b->JitterRange, 0, 200) : 0);
}

TRect TActionShapeHand::spanRect(TPoint low, TPoint high, int bow) {
    TImageEnVect* view = Container ? Container->View : nullptr;
    const TIELayer* layer = view ? view->CurrentLayer() : nullptr;
    // A layer shown as it is (not turned or stretched) repaints only the part this piece
    // of the stroke can have changed; any other goes through the whole frame.
    const bool plain = layer && !layer->IsRotated() && layer->Bitmap() && layer->Width() == layer->Bitmap()->Width() &&
                       layer->Height() == layer->Bitmap()->Height();
    if (!plain) return TRect(0, 0, 0, 0);
    const int reach = DabReach(kreGetBrushCommon(), nullptr) + 4 + bow;
    return TRect(low.X - reach + layer->PosX, low.Y - reach + layer->PosY, high.X + reach + 1 + layer->PosX,
                 high.Y + reach + 1 + layer->PosY);
}

void TActionShapeHand::queueRect(const TRect& r) {
    TImageEnVect* view = Container ? Container->View : nullptr;
    if (!view) return;
    if (m_frameView != view) {
        // Rectangles gathered for another view belong to it: shown there, then dropped here.
        if (m_frameView) showFrame();
        m_unshownRects.clear();
        m_unshownWhole = false;
        m_frameView = view;
    }
    if (m_unshownWhole) return;
    if (r.IsEmpty()) {
        m_unshownWhole = true;
        m_unshownRects.clear();
        return;
    }
    // The pieces of a stroke overlap: a piece joins a rectangle already gathered when the
    // rectangle stays at least half covered by pieces, so that each part of the view is
    // recomposed once per frame and a diagonal scribble does not recompose its whole box.
    auto area = [](const TRect& q) { return q.IsEmpty() ? std::int64_t(0) : std::int64_t(q.Width()) * q.Height(); };
    Gathered add{r, area(r)};
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < m_unshownRects.size(); ++i) {
            const Gathered& g = m_unshownRects[i];
            const TRect both = g.Box.United(add.Box);
            const std::int64_t covered = g.Covered + add.Covered - area(g.Box.Intersected(add.Box));
            if (area(both) <= 2 * covered) {
                // The joined one may now meet another: look again.
                add = Gathered{both, std::max(covered, std::max(g.Covered, add.Covered))};
                m_unshownRects.erase(m_unshownRects.begin() + std::ptrdiff_t(i));
                joined = true;
                break;
            }
        }
    }
    m_unshownRects.push_back(add);
    // A long scribble in one frame: the two that together waste least become one.
    constexpr std::size_t most = 32;
    while (m_unshownRects.size() > most) {
        std::size_t bi = 0, bj = 1;
        std::int64_t least = -1;
        for (std::size_t i = 0; i < m_unshownRects.size(); ++i)
            for (std::size_t j = i + 1; j < m_unshownRects.size(); ++j) {
                const std::int64_t waste = area(m_unshownRects[i].Box.United(m_unshownRects[j].Box)) -
                                           m_unshownRects[i].Covered - m_unshownRects[j].Covered;
                if (least < 0 || waste < least) least = waste, bi = i, bj = j;
            }
        m_unshownRects[bi] = Gathered{m_unshownRects[bi].Box.United(m_unshownRects[bj].Box),
                                      m_unshownRects[bi].Covered + m_unshownRects[bj].Covered};
        m_unshownRects.erase(m_unshownRects.begin() + std::ptrdiff_t(bj));
    }
}

void TActionShapeHand::requestFrame() {
    if (m_frameTimer->isActive()) return;   // the frame already waits
    // A frame after the last one (to the millisecond below, so that a move never waits
    // longer than a frame of a 60 Hz display).
    constexpr qint64 frameNs = qint64(THandThread::FrameMs) * 1000 * 1000;
    const qint64 since = m_sinceFrame.isValid() ? m_sinceFrame.nsecsElapsed() : frameNs;
    const int wait = int((frameNs - since) / (1000 * 1000));
    if (wait <= 0) showFrame();
    else m_frameTimer->start(wait);
}

void TActionShapeHand::showFrame() {
    m_frameTimer->stop();
    const bool whole = m_unshownWhole;
    std::vector<Gathered> rects;
    rects.swap(m_unshownRects);
    m_unshownWhole = false;
    m_shownMoves += m_unshownMoves;
    m_unshownMoves = 0;
    TImageEnVect* view = m_frameView.data();
    if (!view || (!whole && rects.empty())) return;
    m_sinceFrame.start();
    ++m_shownFrames;
    if (whole) {
        view->Update();
        return;
    }
    for (const Gathered& g : rects) view->UpdateRect(g.Box);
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
    kreHandHoldRoundEnd(false);
    if (Container && Container->View) Container->View->OnBeforeLayersRead = nullptr;
    TPoint last;
    {
        std::lock_guard lock(m_spanMutex);
        last = m_lastHanded;
    }
    // The last piece, to the release point, and the stroke's end, with whatever the last
    // frame had not shown yet: all at once, not at the next frame. A wrapping action adds
    // what it paints further along that piece.
    repaintSpan(last, TPoint(x, y));
    LastSpanMin = TPoint(std::min(last.X, x), std::min(last.Y, y));
    LastSpanMax = TPoint(std::max(last.X, x), std::max(last.Y, y));
    if (OnHandedMove) OnHandedMove();
    // A shape of its own (no wrapping action painting along) shows a plain release with the
    // last piece.
    const bool covered = OnReleaseRegion ? OnReleaseRegion()
                                         : !OnHandedMove && releasePaintsAtThePointer(Keeper, LastRepaint);
    showFrame();
    // What the release adds away from the pointer (a cast shadow along the whole stroke, a
    // filter over it) lies within the stroke's undo region: shown whole, not only at the end
    // (unless the wrapping action showed it part by part).
    if (TImageEnVect* view = covered ? nullptr : Container ? Container->View : nullptr) {
        const structUndoData* u = kreGetUndo();
        const TIELayer* layer = view->CurrentLayer();
        if (u && layer && u->Region.Right > u->Region.Left && u->Region.Bottom > u->Region.Top)
            view->UpdateRect(TRect(u->Region.Left + layer->PosX, u->Region.Top + layer->PosY,
                                   u->Region.Right + layer->PosX, u->Region.Bottom + layer->PosY));
    }
    doUndo();
    return IsDown;
}
