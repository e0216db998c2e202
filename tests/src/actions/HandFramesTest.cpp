// A free-hand drag through the real window: every move reaches the engine on the
// user-interface thread and paints what the engine alone paints; the view shows the moves
// at most once per frame, and after each frame (and after the release) it has repainted
// every part of the view whose layer pixels changed, and shows exactly what a view composed
// afresh from the layer shows. The status bar follows the pointer at most once a frame too,
// and ends on the last position.
#include "SoftNeonWindow.h"
#include "PaintedArea.h"
#include "actions/TActionShapeHand.h"
#include "actions/THandThread.h"
#include "controls/ElevatorShape.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "vcl/TThread.h"

#include <QBackingStore>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <map>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The main window with one white page at 100 % and a soft 15 px brush whose dabs overlap,
// so that any change of the handed path shows in the pixels.
struct Window : SoftNeonWindow {
    explicit Window(int width = 360, int height = 240) : SoftNeonWindow(width, height, 15, 70) {
        viewport()->installEventFilter(&counter);
    }

    PaintedArea counter;
    // The layer pixels changed since `before` that no repaint since the last look covered.
    std::string notRepainted(const std::vector<std::uint8_t>& before) const {
        return changedButNotPainted(before, *layer()->Bitmap, counter.painted,
                                    [this](int x, int y) { return at(TPoint(x, y)); });
    }
    // A new look: what the layer holds and the view has painted from here on (a grab paints
    // the whole view, so looks come after grabs).
    std::vector<std::uint8_t> look() {
        counter.painted = QRegion();
        return pixels();
    }
};

// A wavy path of n points, 3 px apart, across the page.
std::vector<TPoint> wave(int n) {
    std::vector<TPoint> p;
    for (int i = 0; i < n; ++i) p.emplace_back(20 + i * 3, 120 + int(std::lround(70.0 * std::sin(i / 9.0))));
    return p;
}

} // namespace

TEST(HandFrames, EveryMoveIsHandedOnTheUserInterfaceThreadAndPaintsWhatTheEngineAlonePaints) {
    Window p;
    ASSERT_NE(p.hand(), nullptr);
    ASSERT_FALSE(p.hand()->HandThread->HandOnWorker.load());
    const std::vector<TPoint> path = wave(100);
    const std::vector<std::uint8_t> blank = p.pixels();
    p.press(path[0]);
    for (std::size_t i = 1; i < path.size(); ++i) ASSERT_TRUE(p.handMove(path[i])) << i;
    p.release(path.back());
    EXPECT_EQ(p.hand()->HandedMoves(), int(path.size()) - 1);
    const std::vector<std::uint8_t> dragged = p.pixels();
    ASSERT_NE(dragged, blank);
    ASSERT_EQ(p.layer()->UndoCount(), 1);
    p.layer()->Undo();
    ASSERT_EQ(p.pixels(), blank);
    // The same points straight into the engine, on the same surface.
    kreSelectSurfaceById(p.layer()->SurfaceId);
    kreSetShape(kreShapeFreeHand);
    kreHandMouseDown(int(TShiftState{TShiftFlag::ssLeft}.Bits()), path[0].X, path[0].Y);
    for (std::size_t i = 1; i < path.size(); ++i)
        kreHandMouseMove(int(TShiftState{TShiftFlag::ssLeft}.Bits()), path[i].X, path[i].Y);
    kreHandMouseUp(0, path.back().X, path.back().Y);
    EXPECT_TRUE(p.pixels() == dragged);
}

TEST(HandFrames, AQuickDragShowsOnceAFrameNotOnceAMoveAndEachFrameShowsWhatTheLayerHolds) {
    Window p;
    const std::vector<TPoint> path = wave(110);
    p.shown();   // the frame is built before the stroke
    QElapsedTimer clock;
    clock.start();
    p.counter.paints = 0;
    std::vector<std::uint8_t> before = p.look();
    p.press(path[0]);
    int checked = 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        ASSERT_TRUE(p.handMove(path[i])) << i;
        if (i % 35 == 0) {
            // Between two checks the moves come far quicker than frames: most are not shown
            // on their own. Once the frame has come, the view shows the layer exactly.
            const int paints = p.counter.paints;
            const qint64 elapsed = clock.elapsed();
            EXPECT_LE(paints, int(elapsed / THandThread::FrameMs) + 3) << "moves " << i << " in " << elapsed << " ms";
            if (elapsed < 35 * THandThread::FrameMs / 2) {
                EXPECT_LT(paints, 35 / 2) << elapsed << " ms";
            }
            ASSERT_TRUE(waitUntil([&] { return !p.hand()->ShowPending(); }, 5000));
            QApplication::processEvents();
            EXPECT_EQ(p.hand()->ShownMoves(), p.hand()->HandedMoves());
            EXPECT_EQ(p.notRepainted(before), "") << "after move " << i;
            const QImage shown = p.shown();
            EXPECT_TRUE(shown == p.composedAfresh()) << "after move " << i;
            ++checked;
            before = p.look();
            clock.restart();
            p.counter.paints = 0;
        }
    }
    p.release(path.back());
    QApplication::processEvents();
    EXPECT_EQ(checked, 3);
    EXPECT_EQ(p.hand()->ShownMoves(), p.hand()->HandedMoves());
    EXPECT_EQ(p.notRepainted(before), "") << "after the release";
    const QImage shownNow = p.shown();
    EXPECT_TRUE(shownNow == p.composedAfresh());
}

// What the window holds over the view (its backing store, where repaints land) after the
// repaints of a quick drag, whose frames each repaint several boxes at once, and after the
// release: the view composed afresh, so every box landed whole and nothing else changed.
TEST(HandFrames, AfterEachFramesBoxesTheWindowHoldsWhatTheViewComposedAfreshShows) {
    Window p;
    // Repaints of more than one box.
    struct Boxes : QObject {
        int several = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && static_cast<QPaintEvent*>(e)->region().rectCount() > 1) ++several;
            return false;
        }
    } boxes;
    p.viewport()->installEventFilter(&boxes);
    auto held = [&p] {
        QBackingStore* store = p.w->backingStore();
        QPaintDevice* device = store ? store->paintDevice() : nullptr;
        if (!device || device->devType() != QInternal::Image) return QImage();
        const QPoint origin = p.viewport()->mapTo(p.w.get(), QPoint(0, 0));
        return static_cast<QImage*>(device)->copy(QRect(origin, p.viewport()->size())).convertToFormat(QImage::Format_RGB32);
    };
    auto afresh = [&p] { return p.composedAfresh().convertToFormat(QImage::Format_RGB32); };
    const std::vector<TPoint> path = wave(110);
    p.shown();
    QApplication::processEvents();
    p.press(path[0]);
    for (std::size_t i = 1; i < path.size(); ++i) {
        ASSERT_TRUE(p.handMove(path[i])) << i;
        if (i % 35 == 0) {
            ASSERT_TRUE(waitUntil([&] { return !p.hand()->ShowPending(); }, 5000));
            QApplication::processEvents();
            const QImage now = held();
            ASSERT_FALSE(now.isNull());
            EXPECT_TRUE(now == afresh()) << "after move " << i;
            QApplication::processEvents();   // the whole view, repainted by the fresh look
        }
    }
    p.release(path.back());
    QApplication::processEvents();
    const QImage end = held();
    EXPECT_TRUE(end == afresh()) << "after the release";
    EXPECT_GT(boxes.several, 0);
}

TEST(HandFrames, ASlowDragShowsEachMoveWithinAFrameAndNoMoreOftenThanFrames) {
    Window p;
    const std::vector<TPoint> path = wave(60);
    p.shown();
    QElapsedTimer clock;
    clock.start();
    // When each move was reported, and the longest wait until a paint of the view showed it.
    std::vector<qint64> sent;
    std::size_t shown = 0;
    qint64 longest = 0;
    p.counter.onPaint = [&] {
        const qint64 now = clock.nsecsElapsed();
        for (; shown < std::size_t(p.hand()->ShownMoves()) && shown < sent.size(); ++shown)
            longest = std::max(longest, now - sent[shown]);
    };
    p.counter.paints = 0;
    const std::vector<std::uint8_t> before = p.look();
    p.press(path[0]);
    const qint64 start = clock.elapsed();
    for (std::size_t i = 1; i < path.size(); ++i) {
        // A report every 4 ms, about four to a frame; the event loop serves in between.
        sent.push_back(clock.nsecsElapsed());
        ASSERT_TRUE(p.handMove(path[i])) << i;
        waitUntil([&] { return clock.nsecsElapsed() - sent.back() >= 4LL * 1000 * 1000; }, 50);
    }
    ASSERT_TRUE(waitUntil([&] { return shown == sent.size(); }, 5000));
    // The frames alone showed every change (the release repaints the stroke's whole region).
    EXPECT_EQ(p.notRepainted(before), "") << "before the release";
    const qint64 elapsedMs = clock.elapsed() - start;
    const int frames = p.hand()->ShownFrames();
    const int paints = p.counter.paints;
    p.counter.onPaint = nullptr;
    p.release(path.back());
    QApplication::processEvents();
    // Shown within a frame (with room for a busy or instrumented machine: the bench measures
    // the wait), and the shows are paced by the frames, not by the moves.
    EXPECT_LT(longest, 300LL * 1000 * 1000);
    const int moves = int(path.size()) - 1;
    EXPECT_LE(frames, int(elapsedMs / (THandThread::FrameMs - 1)) + 2) << moves << " moves in " << elapsedMs << " ms";
    if (elapsedMs < qint64(moves) * THandThread::FrameMs / 2) {
        EXPECT_LT(frames, moves) << elapsedMs << " ms";
    }
    EXPECT_LE(paints, frames + 3);
    EXPECT_EQ(p.notRepainted(before), "") << "after the release";
    const QImage shownNow = p.shown();
    EXPECT_TRUE(shownNow == p.composedAfresh());
}

TEST(HandFrames, AMoveJustBeforeTheReleaseAndTheStrokesEndShowAtTheRelease) {
    Window p;
    p.shown();
    const std::vector<TPoint> path = wave(40);
    for (int round = 0; round < 2; ++round) {
        const std::vector<std::uint8_t> before = p.look();
        p.press(path[0]);
        for (std::size_t i = 1; i + 1 < path.size(); ++i) ASSERT_TRUE(p.handMove(path[i])) << i;
        // A frame waits (moves came within it; a move that came a frame after the last
        // show was shown at once, so the one after it waits), then one more move and the
        // release before the event loop is back.
        int extra = 0;
        for (; !p.hand()->ShowPending() && extra < 10; ++extra) {
            const TPoint a = path[path.size() - 2];
            ASSERT_TRUE(p.handMove(TPoint(a.X + 1, a.Y)));
            ASSERT_TRUE(p.handMove(a));
        }
        ASSERT_TRUE(p.hand()->ShowPending());
        p.move(path.back());
        const TPoint end(path.back().X + 40 * (round + 1), path.back().Y);
        p.release(end);
        EXPECT_FALSE(p.hand()->ShowPending());
        EXPECT_EQ(p.hand()->ShownMoves(), p.hand()->HandedMoves());
        EXPECT_EQ(p.hand()->HandedMoves(), int(path.size()) - 1 + 2 * extra);
        QApplication::processEvents();
        EXPECT_EQ(p.notRepainted(before), "") << round;
        const QImage shown = p.shown();
        // The last move and the piece to the release point are on the layer and in view.
        // (The piece bends with the path before it: it passes a few pixels off the line.)
        const int x = end.X - 20;
        int darkest = 255, darkestY = end.Y;
        for (int y = end.Y - 12; y <= end.Y + 12; ++y) {
            const int g = p.layer()->Bitmap->ScanLine(y)[3 * x + 1];
            if (g < darkest) darkest = g, darkestY = y;
        }
        EXPECT_LT(darkest, 200);
        EXPECT_EQ(qGreen(shown.pixel(p.at(TPoint(x, darkestY)))), darkest);
        EXPECT_TRUE(shown == p.composedAfresh()) << round;
        // Nothing shows after the release: no frame was left waiting.
        const int paints = p.counter.paints;
        QTest::qWait(2 * THandThread::FrameMs);
        EXPECT_EQ(p.counter.paints, paints);
    }
    EXPECT_EQ(p.layer()->UndoCount(), 2);
}

namespace {

// Counts the pointer reports that reach the main window's channel.
struct MoveReports {
    int moves = 0;
    MoveReports() { sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(this, &MoveReports::onGlobal)); }
    ~MoveReports() {
        while (sigbus::DeleteSlot(sigbus::TSlotMethod(this, &MoveReports::onGlobal))) {}
    }
    void* onGlobal(int code, void*) {
        if (code == BUS_MOUSE_MOVE_DATA) ++moves;
        return nullptr;
    }
};

} // namespace

TEST(HandFrames, TheStatusBarShowsThePointerAtMostOnceAFrameAndTheLastPositionAtTheEnd) {
    Window p;
    MoveReports reports;
    const std::vector<TPoint> path = wave(80);
    auto dragging = [&](TPoint at) {
        return QStringLiteral("<B>Xd:</B> %1 <B>X:</B> %2<BR><B>Yd:</B> %3 <B>Y:</B> %4")
            .arg(path[0].X)
            .arg(at.X)
            .arg(path[0].Y)
            .arg(at.Y);
    };
    auto hovering = [](TPoint at) { return QStringLiteral("<B>X:</B> %1<BR><B>Y:</B> %2").arg(at.X).arg(at.Y); };
    p.press(path[0]);
    EXPECT_EQ(p.w->htmlMousePos->text(), dragging(path[0]));   // the press shows at once
    QElapsedTimer clock;
    clock.start();
    for (std::size_t i = 1; i < path.size(); ++i) ASSERT_TRUE(p.handMove(path[i])) << i;
    const qint64 elapsed = clock.elapsed();
    // Moves come far quicker than frames: the status takes them once a frame...
    EXPECT_LE(reports.moves, int(elapsed / (THandThread::FrameMs - 1)) + 2) << path.size() - 1 << " moves in " << elapsed << " ms";
    if (elapsed < qint64(path.size() - 1) * THandThread::FrameMs / 2) {
        EXPECT_LT(reports.moves, int(path.size() - 1) / 2) << elapsed << " ms";
    }
    // ...and the frame after the last one shows where the pointer is, with no further report.
    EXPECT_TRUE(waitUntil([&] { return p.w->htmlMousePos->text() == dragging(path.back()); }, 5000))
        << p.w->htmlMousePos->text().toStdString();
    // A move and the release at once after it: the release shows its own point at once, and
    // no waiting move shows after it.
    const TPoint a(path.back().X + 5, path.back().Y + 3), end(path.back().X + 9, path.back().Y - 4);
    p.move(a);
    p.release(end);
    EXPECT_EQ(p.w->htmlMousePos->text(), hovering(end));
    QTest::qWait(3 * THandThread::FrameMs);
    EXPECT_EQ(p.w->htmlMousePos->text(), hovering(end));
    // Hovering: the newest position shows within a frame.
    const int before = reports.moves;
    for (int i = 1; i <= 20; ++i) p.move(TPoint(end.X - i, end.Y));
    EXPECT_LE(reports.moves - before, 2);
    EXPECT_TRUE(waitUntil([&] { return p.w->htmlMousePos->text() == hovering(TPoint(end.X - 20, end.Y)); }, 5000))
        << p.w->htmlMousePos->text().toStdString();
    EXPECT_EQ(p.layer()->UndoCount(), 1);
}

// Each position the status bar shows paints its two rich-text labels once, not twice (a
// label that lays a new text out while it paints asks for another paint of itself and of the
// bar under it), and its colour swatch only when the colour changes.
TEST(HandFrames, EachPositionTheStatusBarShowsPaintsItsLabelsOnce) {
    Window p;
    struct Paints : QObject {
        std::map<QObject*, int> n;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++n[o];
            return false;
        }
    } paints;
    QLabel* labels[] = {p.w->htmlMousePos, p.w->htmlMouseColor};
    QString shown[2];
    int changes[2] = {0, 0};
    // Serves the status bar's frame and what it asks for, then notes the texts that changed.
    auto settle = [&] {
        QTest::qWait(THandThread::FrameMs + 4);
        QApplication::processEvents();
        for (int i = 0; i < 2; ++i)
            if (labels[i]->text() != shown[i]) {
                shown[i] = labels[i]->text();
                ++changes[i];
            }
    };
    const std::vector<TPoint> path = wave(30);
    p.move(TPoint(path[0].X - 5, path[0].Y));
    settle();
    for (QLabel* l : labels) l->installEventFilter(&paints);
    p.w->shapeMouseColor->installEventFilter(&paints);
    changes[0] = changes[1] = 0;
    p.press(path[0]);
    settle();
    for (std::size_t i = 1; i < path.size(); i += 3) {
        ASSERT_TRUE(p.handMove(path[i])) << i;
        settle();
    }
    p.release(path.back());
    settle();
    EXPECT_GT(changes[0], 5);
    EXPECT_GT(changes[1], 0);   // white, then the stroke's colour under the pointer
    for (int i = 0; i < 2; ++i) EXPECT_EQ(paints.n[labels[i]], changes[i]) << labels[i]->objectName().toStdString();
    // The colour swatch beside them repaints when its colour changes (and at the press, which
    // shows the page as clicked), not at every position.
    EXPECT_LE(paints.n[p.w->shapeMouseColor], changes[1] + 1);
    // Laid out before it paints or while it paints, the bar shows the same pixels.
    const QImage laidOutFirst = p.w->panStatusLeft->grab().toImage();
    for (QLabel* l : labels) {
        const QString text = l->text();
        l->setText(QString());
        l->setText(text);
    }
    EXPECT_TRUE(p.w->panStatusLeft->grab().toImage() == laidOutFirst);
}

// At its release a plain stroke paints only its last piece and its end, and repaints no more
// than that, also when the assistant's mask follows the stroke (the mask takes the stroke,
// the layer nothing more); a stroke filter, a bump or a cast shadow change pixels along the
// whole stroke then, and the release shows those as well. After each
// release every changed layer pixel was repainted and the view shows what a view composed
// afresh shows.
TEST(HandFrames, TheReleaseShowsWhatItChangedWithAndWithoutTheStrokesExtras) {
    struct Case {
        const char* name;
        std::function<void(TkreBrushCommon&, TkreShadowParams&, TkreRenderParams&)> set;
        bool plain;
    };
    const Case cases[] = {
        {"plain", [](TkreBrushCommon&, TkreShadowParams&, TkreRenderParams&) {}, true},
        {"blur", [](TkreBrushCommon& b, TkreShadowParams&, TkreRenderParams&) { b.BlurOn = true, b.BlurValue = 3; }, false},
        {"median", [](TkreBrushCommon& b, TkreShadowParams&, TkreRenderParams&) { b.MedianOn = true, b.MedianValue = 2; }, false},
        {"invert", [](TkreBrushCommon& b, TkreShadowParams&, TkreRenderParams&) { b.InvertOn = true, b.InvertValue = 90; }, false},
        {"bump", [](TkreBrushCommon& b, TkreShadowParams&, TkreRenderParams&) { b.BumpOn = true; }, false},
        {"cast shadow",
         [](TkreBrushCommon&, TkreShadowParams& s, TkreRenderParams&) {
             s.ShadowType = 1, s.OffsetX = 25, s.OffsetY = 18, s.ShadowCapacity = 80;
         },
         false},
        {"mask follows the stroke", [](TkreBrushCommon&, TkreShadowParams&, TkreRenderParams& r) { r.MaskAutoUpdate = true; }, true},
        {"mask holds only the last stroke",
         [](TkreBrushCommon&, TkreShadowParams&, TkreRenderParams& r) { r.MaskAutoUpdate = r.MaskLastShape = true; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window p;
        TkreShadowParams* shadow = p.w->dataKeeper->ShadowParams ? p.w->dataKeeper->ShadowParams : kreGetShadowParams();
        TkreRenderParams* render = p.w->dataKeeper->RenderParams;
        ASSERT_NE(shadow, nullptr);
        const TkreShadowParams savedShadow = *shadow;
        const TkreRenderParams savedRender = *render;
        // Earlier tests of the process may have left any of these on.
        TkreBrushCommon* b = kreGetBrushCommon();
        b->BlurOn = b->MedianOn = b->InvertOn = b->BumpOn = false;
        shadow->ShadowType = 0;
        render->MaskAutoUpdate = render->MaskLastShape = false;
        c.set(*b, *shadow, *render);
        kreUpdateBrush();
        std::vector<std::uint8_t> maskBefore;
        if (render->MaskAutoUpdate) {
            // The assistant's own mask of the page, made from the image, then blank but for a
            // mark away from the stroke.
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_CREATE_AUTO_MASK, nullptr);
            QApplication::processEvents();
            ASSERT_TRUE(p.layer()->MaskImage && p.layer()->MaskImage->Bitmap);
            TIEBitmap* m = p.layer()->MaskImage->Bitmap;
            for (int y = 0; y < m->Height(); ++y) std::memset(m->ScanLine(y), y >= 10 && y < 20 ? 200 : 0, std::size_t(m->Width()));
            maskBefore = layerBytes(*m);
        }
        int pressed = p.w->PressedBrushSlotIndex();
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_LOAD, &pressed);
        p.shown();
        const std::vector<TPoint> path = wave(40);
        p.press(path[0]);
        for (std::size_t i = 1; i < path.size(); ++i) ASSERT_TRUE(p.handMove(path[i])) << i;
        ASSERT_TRUE(waitUntil([&] { return !p.hand()->ShowPending(); }));
        QApplication::processEvents();
        const std::vector<std::uint8_t> before = p.look();
        p.release(path.back());
        QApplication::processEvents();
        EXPECT_EQ(p.notRepainted(before), "");
        const QRegion released = p.counter.painted;   // (before the grab, which paints the whole view)
        const QImage shownNow = p.shown();
        EXPECT_TRUE(shownNow == p.composedAfresh());
        const structUndoData* u = p.layer()->UndoRecord(p.layer()->UndoIndex);
        ASSERT_NE(u, nullptr);
        if (c.plain) {
            const QRect region = QRect(p.at(TPoint(u->Region.Left, u->Region.Top)), p.at(TPoint(u->Region.Right, u->Region.Bottom)))
                                     .normalized()
                                     .intersected(p.viewport()->rect());
            qint64 area = 0;
            for (const QRect& q : released.intersected(p.viewport()->rect())) area += qint64(q.width()) * q.height();
            EXPECT_LT(area, qint64(region.width()) * region.height() / 4);
        }
        if (!maskBefore.empty()) {
            // The mask took the stroke, and kept the mark unless it holds only the last stroke.
            const TIEBitmap* m = p.layer()->MaskImage->Bitmap;
            EXPECT_NE(layerBytes(*m), maskBefore);
            EXPECT_EQ(m->ScanLine(15)[5], render->MaskLastShape ? 0 : 200);
        }
        *shadow = savedShadow;
        *render = savedRender;
    }
}
