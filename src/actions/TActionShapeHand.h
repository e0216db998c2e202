#pragma once
#include "TActionBasic.h"
#include "THandThread.h"

#include <atomic>
#include <memory>
#include <mutex>

// Free hand: the press starts the engine's hand stroke, every move is parked in a mailbox
// that the hand thread hands to the engine (the newest position wins), the release ends
// the stroke and records it for undo. The engine call runs on the hand thread; the view
// shows what it painted at most once per frame.
class TActionShapeHand : public TActionBasic {
public:
    TActionShapeHand(TImageContainer* container, TDataKeeper* keeper);
    ~TActionShapeHand() override;
    QString ClassName() const override { return QStringLiteral("TActionShapeHand"); }
    bool MouseDown(TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(TShiftState shift, int x, int y) override;

    THandThread* HandThread = nullptr;
    THandThread::THandThData HandData;

    // Moves handed to the engine and shown during the open stroke (for the page and the tests).
    int HandedMoves() const { return m_handedMoves; }
    // The view rectangle the last show repainted (empty when it repainted all).
    TRect LastRepaint{0, 0, 0, 0};
    // The box (layer pixels, both corners inside) of the stroke's points the last show
    // covered, from the point shown before it.
    TPoint LastSpanMin, LastSpanMax;

private:
    // On the user-interface thread, when the hand thread hands over there: the newest
    // position to the engine, then a repaint of only the part of the view the move can
    // have changed.
    void handOver();
    // On the hand thread (or at the release): one position to the engine.
    void engineMove(TShiftState shift, int x, int y);
    // On the user-interface thread: repaints what the moves handed over since the last
    // show can have changed.
    void showHanded();
    // Repaints the part of the view a stroke piece from `from` to `to` can have changed.
    void repaintSpan(TPoint from, TPoint to);
    // The same for pieces whose points lie in the box from `low` to `high`, the longest
    // bowing out by `bow`.
    void repaintBox(TPoint low, TPoint high, int bow);
    std::atomic<bool> m_strokeOpen{false};
    std::mutex m_spanMutex;   // the fields below, between the hand thread and the user-interface thread
    TPoint m_lastHanded;
    TPoint m_spanLow, m_spanHigh;
    int m_spanBow = 0;
    int m_unshown = 0;
    int m_handedMoves = 0;
};
