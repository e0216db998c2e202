#pragma once
#include "TActionBasic.h"
#include "THandThread.h"

#include <memory>

// Free hand: the press starts the engine's hand stroke, every move is parked in a mailbox
// that the hand thread hands to the engine (the newest position wins), the release ends
// the stroke and records it for undo.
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

    // Moves handed to the engine during the open stroke (for the page and the tests).
    int HandedMoves() const { return m_handedMoves; }
    // The view rectangle the last hand-over repainted (empty when it repainted all).
    TRect LastRepaint{0, 0, 0, 0};

private:
    // On the user-interface thread: the newest position to the engine, then a repaint of
    // only the part of the view the move can have changed.
    void handOver();
    // Repaints the part of the view a stroke piece from `from` to `to` can have changed.
    void repaintSpan(TPoint from, TPoint to);
    bool m_strokeOpen = false;
    TPoint m_lastHanded;
    int m_handedMoves = 0;
};
