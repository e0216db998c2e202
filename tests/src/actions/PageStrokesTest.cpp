// Strokes painted through the real page of the real main window: mouse events on the
// page's view, the action factory, the stroke shapes, the hand thread, the engine and
// the layer's undo.
#include "PageWindow.h"
#include "actions/TActionBasic.h"
#include "actions/TActionShapeHand.h"
#include "actions/TActionVectLine.h"
#include "actions/TBrushThread.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "app/TDelegateAction.h"
#include "bus/TfrmDialog.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "bus/sigbus.h"
#include "document/BrushDataStruct.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "vcl/TThread.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// The main window on its own program folder, with one white page at 100 %.
struct Program : PageWindow {

    explicit Program(int width = 240, int height = 180) : PageWindow(width, height) {
        EXPECT_TRUE(exposed);
        // An opaque black round brush of 7 px in the pressed slot.
        TkreBrushCommon* b = kreGetBrushCommon();
        b->Size = 7;
        b->Capacity = 100;
        b->SizeVary = b->CapVary = b->ColorVary = 0;
        b->JitterOn = false;
        b->PrimaryColor = 0x000000;
        b->PolyColor = 0x000000;
        b->PolyColorIndex = 0;
        b->SchemeIndex = 0;
        loadBrush();
        recordStrokes();
    }

    QPoint at(int x, int y) const { return QPoint(page->PaintView->XBmp2Scr(x), page->PaintView->YBmp2Scr(y)); }

    // Drags from (x, 150) to the right in `moves` steps of `step` px, wobbling over rows
    // 150-154. Every eighth move, once its frame has shown, and after the release, notes how
    // many painted pixels the view doesn't show (the last note is the release's). False when
    // a move isn't handed over or its frame doesn't show.
    bool wobblyDrag(int x, int moves, int step, std::vector<int>& unshown) {
        press(x, 150);
        for (int k = 1; k <= moves; ++k) {
            if (!handMove(x + step * k, 150 + (k % 5))) return false;
            if (k % 8 == 0) {
                if (!waitUntil([&] { return !hand()->ShowPending(); }, 5000)) return false;
                QApplication::processEvents();
                unshown.push_back(paintedUnshown());
            }
        }
        release(x + step * moves, 150);
        QApplication::processEvents();
        unshown.push_back(paintedUnshown());
        return true;
    }

    void chooseShape(int tag) {
        for (QAction* a : w->menuHolder->popShapeClassic->actions())
            if (TfrmMenuHolder::TagOf(a) == tag) a->trigger();
    }

    void press(int x, int y, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(viewport(), Qt::LeftButton, mods, at(x, y));
    }
    void move(int x, int y, Qt::KeyboardModifiers mods = {}) {
        const QPoint p = at(x, y);
        QMouseEvent e(QEvent::MouseMove, QPointF(p), viewport()->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                      mods);
        QApplication::sendEvent(viewport(), &e);
    }
    void release(int x, int y, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseRelease(viewport(), Qt::LeftButton, mods, at(x, y));
    }

    // A move that waits until the hand thread has handed it to the engine.
    bool handMove(int x, int y) {
        TActionShapeHand* h = hand();
        const int before = h ? h->HandedMoves() : 0;
        move(x, y);
        return h && waitUntil([&] { return h->HandedMoves() > before && !h->HandData.Pending; });
    }

    std::vector<std::uint8_t> pixels() const {
        const TIEBitmap* b = layer()->Bitmap;
        std::vector<std::uint8_t> out;
        for (int y = 0; y < b->Height(); ++y)
            out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + b->Width() * 3);
        return out;
    }
    bool painted(int x, int y) const { return layer()->Bitmap->ScanLine(y)[3 * x + 1] < 128; }
    // The bounding box of the pixels that differ from `before` (empty when none).
    QRect changedSince(const std::vector<std::uint8_t>& before) const {
        const std::vector<std::uint8_t> now = pixels();
        const int w = layer()->Width;
        QRect r;
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i] != before[i]) r |= QRect(int(i / 3) % w, int(i / 3) / w, 1, 1);
        return r;
    }
    // How the view shows a bitmap point now (the frame the user sees).
    QRgb shown(int x, int y) const { return page->PaintView->viewport()->grab().toImage().pixel(at(x, y)); }
    int objectsNamed(const QString& name) const {
        int n = 0;
        for (int i = 0; i < page->PaintView->ObjectsCount(); ++i)
            n += page->PaintView->ObjName(page->PaintView->GetObjFromIndex(i)) == name;
        return n;
    }
    void undoByKey() {
        QApplication::setActiveWindow(w.get());
        QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    }
};

double distanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

} // namespace

TEST(PageStrokes, FreeHandDragShowsWhileDraggingPaintsOnlyAlongItsPathAndUndoesExactly) {
    Program p;
    ASSERT_NE(p.hand(), nullptr);
    ASSERT_NE(p.page->CurrentAction->DrawParams->DrawingMode, 0);
    const std::vector<std::uint8_t> blank = p.pixels();
    const std::vector<QPoint> path = {{20, 40}, {60, 50}, {100, 70}, {140, 100}, {180, 120}, {210, 150}};
    p.press(path[0].x(), path[0].y());
    for (std::size_t i = 1; i < path.size(); ++i) {
        // Every 4 px along the segment, as a pointer reports it.
        const QPoint a = path[i - 1], b = path[i];
        const int steps = int(std::ceil(std::hypot(b.x() - a.x(), b.y() - a.y()) / 4.0));
        for (int k = 1; k <= steps; ++k)
            ASSERT_TRUE(p.handMove(a.x() + (b.x() - a.x()) * k / steps, a.y() + (b.y() - a.y()) * k / steps));
        if (i == 2) {
            // Still dragging: the layer already holds the stroke, and the view shows it
            // within a frame.
            EXPECT_TRUE(p.painted(40, 45));
            EXPECT_TRUE(waitUntil([&] { return !p.hand()->ShowPending(); }, 5000));
            QApplication::processEvents();
            EXPECT_LT(qGray(p.shown(40, 45)), 128);
            EXPECT_FALSE(p.painted(180, 120));
        }
    }
    p.release(path.back().x(), path.back().y());
    // Along the path painted, and nothing further than the brush's radius from it.
    for (const QPoint& q : path) EXPECT_TRUE(p.painted(q.x(), q.y())) << q.x() << "," << q.y();
    const std::vector<std::uint8_t> now = p.pixels();
    int far = 0;
    for (int y = 0; y < p.layer()->Height; ++y)
        for (int x = 0; x < p.layer()->Width; ++x) {
            if (now[std::size_t(y * p.layer()->Width + x) * 3 + 1] == blank[std::size_t(y * p.layer()->Width + x) * 3 + 1])
                continue;
            double d = 1e9;
            for (std::size_t i = 1; i < path.size(); ++i)
                d = std::min(d, distanceToSegment(x, y, path[i - 1].x(), path[i - 1].y(), path[i].x(), path[i].y()));
            far += d > 3.5 + 1.5;
        }
    EXPECT_EQ(far, 0);
    ASSERT_EQ(p.layer()->UndoCount(), 1);
    p.undoByKey();
    EXPECT_EQ(p.pixels(), blank);
}

TEST(PageStrokes, EachHandOverRepaintsOnlyAroundWhatTheEngineChanged) {
    Program p(400, 300);
    kreGetBrushCommon()->Size = 21;
    kreUpdateBrush();
    // Quick flicks with sharp turns: the smoothed path bends between the points.
    const std::vector<QPoint> path = {{40, 150}, {120, 60}, {200, 240}, {120, 250}, {300, 50}, {330, 280},
                                      {60, 270}, {380, 20},  {370, 290}, {40, 20},   {200, 150}};
    p.press(path[0].x(), path[0].y());
    for (std::size_t i = 1; i < path.size(); ++i) {
        const std::vector<std::uint8_t> before = p.pixels();
        ASSERT_TRUE(p.handMove(path[i].x(), path[i].y()));
        const QRect changed = p.changedSince(before);
        const TRect r = p.hand()->LastRepaint;
        const QRect repainted(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
        EXPECT_TRUE(repainted.contains(changed)) << i << ": changed " << changed.x() << "," << changed.y() << " "
                                                 << changed.width() << "x" << changed.height() << " repainted "
                                                 << repainted.x() << "," << repainted.y() << " " << repainted.width()
                                                 << "x" << repainted.height();
        // No more than a brush's width around what changed, and the room a smoothed piece
        // may bow out by (a sixteenth of its length on each side).
        const int bow = std::max(std::abs(path[i].x() - path[i - 1].x()), std::abs(path[i].y() - path[i - 1].y())) / 16;
        EXPECT_LE(repainted.width(), changed.width() + 2 * 21 + 12 + 2 * bow) << i;
        EXPECT_LE(repainted.height(), changed.height() + 2 * 21 + 12 + 2 * bow) << i;
    }
    p.release(path.back().x(), path.back().y());
}

TEST(PageStrokes, TheTipAndTheLastPieceToTheReleaseShowAtOnce) {
    Program p;
    p.page->PaintView->grab();   // the frame is built before the stroke
    p.w->dataKeeper->RenderParams->DrawTipOnMouseDown = true;
    p.press(30, 30);
    QApplication::processEvents();
    EXPECT_LT(qGray(p.shown(30, 30)), 128);   // the tip, before any move
    ASSERT_TRUE(p.handMove(60, 30));
    // Released far from the last handed-over move: the engine paints the last piece at
    // the release, and the view shows it without waiting for another repaint.
    p.release(150, 30);
    QApplication::processEvents();
    EXPECT_TRUE(p.painted(120, 30));
    EXPECT_LT(qGray(p.shown(120, 30)), 128);
    EXPECT_LT(qGray(p.shown(150, 30)), 128);
}

TEST(PageStrokes, JitteredDabsFarFromThePathShowDuringTheDragAndAfterTheRelease) {
    // Copies of the dab scattered up to the jitter range from the path: whatever the layer
    // holds, the view shows.
    struct Case {
        const char* name;
        int size, jitterRange;
    } cases[] = {{"jitter 60", 5, 60}, {"jitter 200", 9, 200}};
    for (const Case& c : cases) {
        Program p(400, 300);
        TkreBrushCommon* b = kreGetBrushCommon();
        b->Size = c.size;
        b->JitterOn = c.jitterRange > 0;
        b->JitterRange = c.jitterRange;
        b->JitterLoop = 4;
        b->JitterConnected = false;
        p.loadBrush();
        p.page->PaintView->grab();   // the frame is built before the stroke
        std::vector<int> unshown;
        ASSERT_TRUE(p.wobblyDrag(150, 25, 4, unshown)) << c.name;
        for (std::size_t k = 0; k < unshown.size(); ++k)
            EXPECT_EQ(unshown[k], 0) << c.name << ", " << (k + 1 < unshown.size() ? "dragging" : "released");
    }
}

TEST(PageStrokes, DabsGrownByTheSizeEnvelopeShowDuringTheDragAndAfterTheRelease) {
    // A size envelope makes dabs up to ten times the brush size: whatever the layer holds,
    // the view shows.
    struct Case {
        const char* name;
        const char* envelope;
        bool repeat;
    } cases[] = {{"grown tenfold", "1000", false}, {"growing", "100,400,1000", false}, {"pulsing", "1000,100", true}};
    for (const Case& c : cases) {
        Program p(400, 300);
        TkreBrushCommon* b = kreGetBrushCommon();
        b->Size = 5;
        b->EnvelopeSizeOn = true;
        b->EnvelopeSizeRepeat = c.repeat;
        p.w->brushSlots[p.w->PressedBrushSlotIndex()]->SizeEnvelope = QString::fromLatin1(c.envelope);
        p.loadBrush();
        p.page->PaintView->grab();   // the frame is built before the stroke
        std::vector<int> unshown;
        ASSERT_TRUE(p.wobblyDrag(100, 40, 5, unshown)) << c.name;
        for (std::size_t k = 0; k < unshown.size(); ++k)
            EXPECT_EQ(unshown[k], 0) << c.name << ", " << (k + 1 < unshown.size() ? "dragging" : "released");
        // The envelope did grow the dabs: paint lies further from the path (rows 150-154)
        // than the brush size and more.
        bool far = false;
        for (int x = 0; x < p.layer()->Width; ++x) far = far || p.painted(x, 168);
        EXPECT_TRUE(far) << c.name;
    }
}

TEST(PageStrokes, ARightClickOnThePageOpensTheShapeMenuUnlessItIsSwitchedOff) {
    Program p;
    QMenu* shapes = p.w->menuHolder->ShapePopup;
    ASSERT_NE(shapes, nullptr);
    ASSERT_EQ(p.page->PopupMenu, shapes);
    auto rightClick = [&] {
        QContextMenuEvent e(QContextMenuEvent::Mouse, p.at(50, 50), p.viewport()->mapToGlobal(p.at(50, 50)));
        QApplication::sendEvent(p.viewport(), &e);
        QApplication::processEvents();
    };
    rightClick();
    EXPECT_TRUE(shapes->isVisible());
    shapes->hide();
    // The warp modes without the immediate/delayed choice switch it off.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SHAPE_MENU_OFF, nullptr);
    rightClick();
    EXPECT_FALSE(shapes->isVisible());
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SHAPE_MENU_ON, nullptr);
    rightClick();
    EXPECT_TRUE(shapes->isVisible());
    shapes->hide();
}

namespace {

struct FigureCase {
    int mode;
    const char* name;
    std::vector<QPoint> drag;   // corners of the drag; the pointer passes every pixel between
    QPoint band;                // a point on the rubber band at the end of the drag
    std::vector<QPoint> inked, clean;
};

} // namespace

TEST(PageStrokes, EachFigureModePaintsItsFigureWithARubberBandOnlyDuringTheDrag) {
    Program p;
    const FigureCase cases[] = {
        {2, "rectangle outlined", {{40, 30}, {200, 150}}, {120, 30}, {{40, 90}, {200, 90}, {120, 30}, {120, 150}},
         {{120, 90}, {20, 20}, {220, 170}}},
        {3, "rectangle filled", {{40, 30}, {200, 150}}, {40, 90}, {{120, 90}, {40, 30}, {200, 150}},
         {{20, 20}, {220, 170}}},
        {4, "rectangle filled without border", {{40, 30}, {200, 150}}, {200, 90}, {{120, 90}, {45, 35}},
         {{20, 20}, {220, 170}}},
        {5, "ellipse outlined", {{40, 30}, {200, 150}}, {120, 30}, {{40, 90}, {200, 90}, {120, 30}, {120, 150}},
         {{120, 90}, {44, 34}, {196, 146}}},
        {6, "ellipse filled", {{40, 30}, {200, 150}}, {200, 90}, {{120, 90}, {40, 90}}, {{44, 34}, {196, 146}}},
        {8, "polyline", {{30, 30}, {200, 30}, {200, 150}}, {110, 30}, {{110, 30}, {200, 90}},
         {{110, 90}, {110, 150}}},
        {11, "polygon filled", {{30, 30}, {200, 30}, {200, 150}, {30, 150}}, {200, 90}, {{110, 90}, {30, 90}},
         {{10, 10}, {220, 170}}},
        {13, "line", {{20, 20}, {120, 90}, {220, 160}}, {120, 90}, {{20, 20}, {120, 90}, {220, 160}},
         {{220, 20}, {20, 160}}},
        {9, "spline", {{30, 30}, {120, 30}, {200, 100}}, {120, 30}, {{120, 30}}, {{30, 150}, {200, 20}}},
    };
    for (const FigureCase& f : cases) {
        SCOPED_TRACE(f.name);
        p.chooseShape(f.mode);
        ASSERT_NE(p.page->CurrentAction, nullptr);
        ASSERT_NE(dynamic_cast<TActionVectLine*>(p.page->CurrentAction->GetSubAction()), nullptr);
        const std::vector<std::uint8_t> blank = p.pixels();
        p.press(f.drag[0].x(), f.drag[0].y());
        for (std::size_t i = 1; i < f.drag.size(); ++i) {
            const QPoint a = f.drag[i - 1], b = f.drag[i];
            const int steps = std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
            for (int k = 1; k <= steps; k += 2)
                p.move(a.x() + (b.x() - a.x()) * k / steps, a.y() + (b.y() - a.y()) * k / steps);
            p.move(b.x(), b.y());
        }
        // The rubber band is on the view and shows; nothing is painted yet.
        EXPECT_EQ(p.objectsNamed(QStringLiteral("VectLine")), 1);
        EXPECT_EQ(p.pixels(), blank);
        QApplication::processEvents();
        EXPECT_NE(p.shown(f.band.x(), f.band.y()), qRgb(255, 255, 255));
        p.release(f.drag.back().x(), f.drag.back().y());
        EXPECT_EQ(p.objectsNamed(QStringLiteral("VectLine")), 0);
        for (const QPoint& q : f.inked) EXPECT_TRUE(p.painted(q.x(), q.y())) << q.x() << "," << q.y();
        for (const QPoint& q : f.clean) EXPECT_FALSE(p.painted(q.x(), q.y())) << q.x() << "," << q.y();
        // The view shows the painted figure, not the frame of the moment the band went.
        QApplication::processEvents();
        for (const QPoint& q : f.inked) EXPECT_LT(qGray(p.shown(q.x(), q.y())), 128) << "shown " << q.x() << "," << q.y();
        // One undo step, which takes the figure off exactly; redo puts it back.
        const std::vector<std::uint8_t> figure = p.pixels();
        EXPECT_GE(p.layer()->UndoCount(), 1);
        p.undoByKey();
        EXPECT_EQ(p.pixels(), blank);
        QTest::keyClick(p.w.get(), Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(p.pixels(), figure);
        p.undoByKey();
        EXPECT_EQ(p.pixels(), blank);
    }
}

TEST(PageStrokes, HeldBrushKeysStepWithinBoundsAndAutoRepeatKeepsTheThread) {
    Program p;
    p.page->PaintView->setFocus();
    const int slot = std::max(0, p.w->PressedBrushSlotIndex());
    ASSERT_NE(p.w->brushSlots[slot], nullptr);
    // The slot's own record, or the engine's brush while the brush panel has bound none.
    TkreBrushCommon* c = p.w->brushSlots[slot]->BrushCommon ? p.w->brushSlots[slot]->BrushCommon : kreGetBrushCommon();
    const int maxSize = p.w->dataKeeper->GeneralOptions->MaxBrushSize;
    struct Case {
        Qt::Key key;
        int size, capacity;
        int sizeStep, capacityStep;   // what one step of the held key does (before the bounds)
    };
    const Case cases[] = {
        {Qt::Key_W, 20, 50, +1, 0},            // grows by one a step
        {Qt::Key_W, maxSize - 1, 50, +1, 0},   // one step, then it stays
        {Qt::Key_Q, 1, 50, -1, 0},             // stays at 1
        {Qt::Key_A, 20, 1, 0, -1},             // stays at 1
        {Qt::Key_S, 20, 99, 0, +1},            // stops at 100
        {Qt::Key_A, 20, 60, 0, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.key));
        c->Size = k.size;
        c->Capacity = k.capacity;
        QWidget* target = p.page->PaintView;
        QElapsedTimer held;
        held.start();
        QKeyEvent down(QEvent::KeyPress, k.key, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
        TBrushThread* thread = p.w->brushThread;
        ASSERT_NE(thread, nullptr);
        const auto bounded = [](int v, int lo, int hi) { return std::clamp(v, lo, hi); };
        // Two steps, as far as the bounds let the value go: the key is held until they are
        // seen (however slowly a loaded machine serves the thread) and for 300 ms at least.
        const int twoSize = bounded(k.size + 2 * k.sizeStep, 1, maxSize);
        const int twoCapacity = bounded(k.capacity + 2 * k.capacityStep, 1, 100);
        const auto twoSteps = [&] {
            return (k.sizeStep > 0 ? c->Size >= twoSize : c->Size <= twoSize) &&
                   (k.capacityStep > 0 ? c->Capacity >= twoCapacity : c->Capacity <= twoCapacity);
        };
        // Auto-repeat as X11 sends it: release and press pairs while the key is held.
        while (held.elapsed() < 300 || (!twoSteps() && held.elapsed() < 10000)) {
            QTest::qWait(30);
            QKeyEvent up(QEvent::KeyRelease, k.key, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(target, &up);
            EXPECT_EQ(p.w->brushThread, thread);
            QKeyEvent again(QEvent::KeyPress, k.key, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(target, &again);
            EXPECT_EQ(p.w->brushThread, thread);
        }
        QKeyEvent up(QEvent::KeyRelease, k.key, Qt::NoModifier);
        QApplication::sendEvent(target, &up);
        EXPECT_EQ(p.w->brushThread, nullptr);
        // At least two steps, and never more than one every 100 ms: the bounds follow the
        // time the key really was held.
        const int most = int(held.elapsed() / 100) + 1;
        const int sizeB = bounded(k.size + k.sizeStep * most, 1, maxSize);
        const int capB = bounded(k.capacity + k.capacityStep * most, 1, 100);
        EXPECT_GE(c->Size, std::min(twoSize, sizeB));
        EXPECT_LE(c->Size, std::max(twoSize, sizeB));
        EXPECT_GE(c->Capacity, std::min(twoCapacity, capB));
        EXPECT_LE(c->Capacity, std::max(twoCapacity, capB));
    }
    // With a modifier held no thread starts (Shift: Ctrl+S would save).
    QKeyEvent ctrlS(QEvent::KeyPress, Qt::Key_S, Qt::ShiftModifier);
    QApplication::sendEvent(p.page->PaintView, &ctrlS);
    EXPECT_EQ(p.w->brushThread, nullptr);
    QKeyEvent ctrlSUp(QEvent::KeyRelease, Qt::Key_S, Qt::ShiftModifier);
    QApplication::sendEvent(p.page->PaintView, &ctrlSUp);
}

TEST(PageStrokes, ThreadsStopWithoutDeadlockWhileStrokesAndKeysAreUnderWay) {
    Program p;
    QElapsedTimer t;
    t.start();
    // Brush keys tapped faster than the thread's pace: each stop waits for a worker that
    // may be blocked in its call onto this thread.
    for (int i = 0; i < 15; ++i) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier);
        QApplication::sendEvent(p.page->PaintView, &down);
        QTest::qWait(i % 3 == 0 ? 105 : 1);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier);
        QApplication::sendEvent(p.page->PaintView, &up);
        EXPECT_EQ(p.w->brushThread, nullptr);
    }
    // A free-hand stroke under way when the shape is replaced by another drawing mode, and
    // when the page closes with the button still down and a move waiting.
    p.press(20, 20);
    p.handMove(60, 60);
    p.move(80, 70);
    p.chooseShape(13);
    p.chooseShape(1);
    p.release(90, 80);
    p.press(20, 100);
    p.handMove(60, 120);
    p.move(90, 130);
    ASSERT_TRUE(p.w->paintBook->ClosePage(0));
    EXPECT_LT(t.elapsed(), 5000);
    // The engine's stroke was ended: a new page paints at once.
    TfrmPaint* next = p.w->paintBook->AddImage(80, 80, clWhite, false);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, next);
    EXPECT_TRUE(kreDrawLine(10, 10, 60, 10, 1));
}

TEST(PageStrokes, FactoryGivesEachLayerItsOwnActionAndKeepsTheEngineShapeOfThePressedPage) {
    Program p;
    // IPP filters and convolution share the engine action but not the class.
    TDelegateAction* factory = p.w->delegateAction;
    TActionBasic* ipp = factory->CreateAction(10, p.page);
    ASSERT_NE(ipp, nullptr);
    EXPECT_EQ(ipp->ClassName(), QStringLiteral("TActionFilterIpp"));
    EXPECT_EQ(kreGetAction(), kreActionFilterIpp);
    TActionBasic* conv = factory->CreateAction(12, p.page);
    EXPECT_EQ(conv->ClassName(), QStringLiteral("TActionConvolve"));
    EXPECT_EQ(kreGetAction(), kreActionFilterIpp);
    EXPECT_EQ(p.page->CurrentAction, conv);
    EXPECT_EQ(factory->CreateAction(12, p.page), conv);   // same class, same layer: kept
    EXPECT_EQ(conv->ActionType, 12);

    // The same type on another layer's container: a new action with a new shape.
    TActionBasic* shapeBefore = conv->GetSubAction();
    TImageContainer other;
    TImageContainer* own = p.page->CurrentContainer;
    p.page->CurrentContainer = &other;
    TActionBasic* onOther = factory->CreateAction(12, p.page);
    EXPECT_NE(onOther->GetSubAction(), nullptr);
    EXPECT_EQ(onOther->Container, &other);
    EXPECT_EQ(onOther->GetSubAction()->Container, &other);
    EXPECT_NE(onOther->GetSubAction(), shapeBefore);
    p.page->CurrentContainer = own;
    factory->CreateAction(1, p.page);
    ASSERT_EQ(p.page->CurrentAction->Container, own);

    // Two pages: the rectangle page's press paints a rectangle even after the other page
    // selected the free-hand shape in the engine.
    p.chooseShape(3);
    TfrmPaint* second = p.w->paintBook->AddImage(120, 90, clWhite, false);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, second);
    kreSetShape(kreShapeFreeHand);
    p.w->paintBook->SetActivePaintForm(p.page);
    p.press(40, 40);
    EXPECT_EQ(kreSetShape(kreShapeRectangle), kreShapeRectangle);
    p.move(60, 60);
    p.move(80, 70);
    p.release(80, 70);
    EXPECT_TRUE(p.painted(60, 55));   // filled: the inside is painted
}
