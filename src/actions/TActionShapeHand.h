#pragma once
#include "TActionBasic.h"
#include "THandThread.h"

#include <QElapsedTimer>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QTimer;

// Free hand: the press starts the engine's hand stroke, every move is parked in a mailbox
// that is handed to the engine once the event loop is back (the newest position wins), the
// release ends the stroke and records it for undo. The engine call runs on the user-interface
// thread (or, in the hand thread's worker mode, on the hand thread); either way the view
// shows what it painted at most once per frame, and the release shows the rest at once.
class TActionShapeHand : public TActionBasic {
public:
    TActionShapeHand(TImageContainer* container, TDataKeeper* keeper);
    ~TActionShapeHand() override;
    QString ClassName() const override { return QStringLiteral("TActionShapeHand"); }
    bool MouseDown(TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(TShiftState shift, int x, int y) override;

    // What a stroke's end adds beyond its last piece: a cast shadow along the whole stroke
    // (the keeper's settings, else the engine's), and a stroke filter or bump over what a
    // brush's dabs covered.
    static bool CastsShadow(const TDataKeeper* keeper);
    static bool FiltersAtTheEnd(const TkreBrushCommon& brush) {
        return brush.BlurOn || brush.MedianOn || brush.InvertOn || brush.BumpOn;
    }
    // How far from its path a stroke of this brush can paint: the brush size grown by its
    // size envelope, plus its jitter range. multiIndex: the multi-stroke the record belongs
    // to (null: the current slot's record).
    static int DabReach(const TkreBrushCommon* brush, const int* multiIndex);

    THandThread* HandThread = nullptr;
    THandThread::THandThData HandData;

    // Moves handed to the engine during the open stroke (for the page and the tests; in the
    // worker mode, those shown).
    int HandedMoves() const { return m_handedMoves; }
    // Moves of the open stroke the view has been asked to show (handed over on the
    // user-interface thread, they are shown at the next frame).
    int ShownMoves() const { return m_shownMoves; }
    // Frames shown since the press (the press and the release included).
    int ShownFrames() const { return m_shownFrames; }
    // True while handed-over moves wait for the next frame to be shown.
    bool ShowPending() const { return !m_unshownRects.empty() || m_unshownWhole; }
    // The view rectangle the last hand-over asked to repaint, at once or with the next frame
    // (empty when it asked for the whole view).
    TRect LastRepaint{0, 0, 0, 0};
    // The box (layer pixels, both corners inside) of the stroke's points the last show
    // covered, from the point shown before it.
    TPoint LastSpanMin, LastSpanMax;

    // For an action that wraps the shape and paints further than its brush (a nozzle's
    // cells, an ornament's other strokes): called on the user-interface thread after each
    // hand-over, before its frame is asked for, and at the release for the last piece
    // (LastSpanMin to LastSpanMax), to add what else the move changed with RepaintWithFrame.
    std::function<void()> OnHandedMove;
    // For such an action whose strokes lie far apart (an ornament's copies about the page):
    // called at the release after the last piece; true when it has added with
    // RepaintWithFrame every part of the view the release can have changed, so that the
    // stroke's undo region (the box around all of its strokes) need not be repainted whole.
    std::function<bool()> OnReleaseRegion;
    // Adds a view rectangle (bitmap coordinates; empty: the whole view) to what the next
    // frame shows with the moves; the release shows it at the latest.
    void RepaintWithFrame(const TRect& r) { queueRect(r); }
    // Shows at once what has been gathered for the next frame.
    void ShowGatheredNow() { showFrame(); }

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
    // The view rectangle (bitmap coordinates) that pieces in that box can have changed;
    // empty when the layer is not shown as it is and the whole view must be recomposed.
    TRect spanRect(TPoint low, TPoint high, int bow);
    // Adds a rectangle (empty: the whole view) to what the next frame shows. Overlapping
    // pieces join one rectangle while it stays at least half covered, so each part of the
    // view is recomposed once per frame; at most 32 rectangles wait for a frame.
    void queueRect(const TRect& r);
    // Shows what the frame gathered at once, or starts the frame timer when the last
    // frame was shown less than a frame ago.
    void requestFrame();
    void showFrame();
    struct Gathered {
        TRect Box;
        std::int64_t Covered = 0;   // about how much of it the pieces cover
    };
    std::vector<Gathered> m_unshownRects;   // user-interface thread only, like the fields below
    bool m_unshownWhole = false;
    int m_unshownMoves = 0;
    int m_shownMoves = 0;
    int m_shownFrames = 0;
    QPointer<TImageEnVect> m_frameView;   // the view the gathered rectangles belong to
    std::unique_ptr<QTimer> m_frameTimer;
    QElapsedTimer m_sinceFrame;
    std::atomic<bool> m_strokeOpen{false};
    std::mutex m_spanMutex;   // the fields below, between the hand thread and the user-interface thread
    TPoint m_lastHanded;
    TPoint m_spanLow, m_spanHigh;
    int m_spanBow = 0;
    int m_unshown = 0;
    int m_handedMoves = 0;
};
