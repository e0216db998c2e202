// The image nozzle and the ornament wrap the free-hand shape and paint further than its
// brush (whole cells, the other strokes of an ornament). Through the real window: a quick
// drag with them is shown at most once a frame, not once a move; once a frame has come,
// and after the release, the view shows exactly what a view composed afresh shows; the
// layer holds the same bytes as before the view was paced.
#include "PageWindow.h"
#include "PaintedArea.h"
#include "actions/TActionNozzle.h"
#include "actions/TActionOrna.h"
#include "actions/TActionShapeHand.h"
#include "actions/THandThread.h"
#include "app/TfrmMenuHolder.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "vcl/TThread.h"

#include <QAction>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

enum class Kind { Nozzle, Ornament };

// The main window with a white page and the nozzle (F7: six 16 px cells, the fifth one
// stamped every 12 px) or the ornament (F5: Polar 60 about the page centre, a 9 px round
// brush), with the free-hand shape.
struct Window : PageWindow {
    Kind kind;
    explicit Window(Kind k) : PageWindow(360, 240), kind(k) {
        EXPECT_TRUE(exposed);
        kreSelectBrush(0);
        saved = *kreGetBrushCommon();
        TkreBrushCommon* b = kreGetBrushCommon();
        b->Size = 9;
        b->Capacity = 100;
        b->SizeVary = b->CapVary = b->ColorVary = 0;
        b->JitterOn = false;
        b->PrimaryColor = b->PolyColor = 0x2040C0;
        b->PolyColorIndex = 0;
        b->SchemeIndex = 0;
        kreUpdateBrush();
        w->PressBrushSlot(0);
        int slot = 0;
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_LOAD, &slot);
        recordStrokes();
        w->dataKeeper->RenderParams->NewEditAtStrokeStart = true;
        w->dataKeeper->RenderParams->DrawTipOnMouseDown = true;
        if (kind == Kind::Nozzle) {
            QTest::keyClick(w.get(), Qt::Key_F7);
            structNozzleSettings* s = w->dataKeeper->NozzleSettings;
            QImage cells(3 * 16, 2 * 16, QImage::Format_ARGB32);
            QPainter painter(&cells);
            const QColor colours[6] = {QColor(200, 0, 0), QColor(0, 160, 0), QColor(0, 0, 220),
                                       QColor(230, 200, 0), QColor(150, 0, 150), QColor(0, 140, 160)};
            for (int i = 0; i < 6; ++i) painter.fillRect((i % 3) * 16, (i / 3) * 16, 16, 16, colours[i]);
            painter.end();
            EXPECT_TRUE(s->SourceBitmap->AssignImage(cells));
            if (!s->SourceBitmap->HasAlphaChannel()) s->SourceBitmap->AlphaFill(255);
            s->Columns = 3;
            s->Rows = 2;
            s->Valid = 1;
            s->FileName = QStringLiteral("test.png");
            s->PaintingStyle = 2;
            s->CellNumber = 5;
            s->UseScale = 1;
            s->Scale = 300;   // 48 px cells reach further than the brush
            s->Step = 12;
            s->Capacity = 100;
        } else {
            QTest::keyClick(w.get(), Qt::Key_F5);
            *w->dataKeeper->OrnaSettings = structOrnaSettings();
            w->dataKeeper->OrnaSettings->Mode = 8;
        }
        QApplication::processEvents();
        for (QAction* a : w->menuHolder->popShapeClassic->actions())
            if (TfrmMenuHolder::TagOf(a) == 1) a->trigger();
        QApplication::processEvents();
        viewport()->installEventFilter(&counter);
    }
    ~Window() {
        kreSelectBrush(0);
        *kreGetBrushCommon() = saved;
        kreUpdateBrush();
    }
    TkreBrushCommon saved{};
    PaintedArea counter;

    // Points the frames must have repainted by now, away from the drawn stroke's brush: a
    // point of the nozzle's cell ahead of the pointer, the other strokes' ends.
    std::vector<TPoint> beyondTheBrush(TPoint last) const {
        if (kind == Kind::Nozzle) return {TPoint(last.X + 20, last.Y)};
        std::vector<TPoint> out;
        if (const auto* orna = dynamic_cast<TActionOrna*>(page->CurrentAction))
            for (std::size_t i = 1; i < orna->StrokePoints.size(); ++i) {
                const TPoint q = orna->StrokePoints[i];
                if (q.X >= 0 && q.Y >= 0 && q.X < layer()->Bitmap->Width() && q.Y < layer()->Bitmap->Height())
                    out.push_back(q);   // on the page
            }
        return out;
    }
    bool wrapped() const {
        return kind == Kind::Nozzle ? dynamic_cast<TActionNozzle*>(page->CurrentAction) != nullptr
                                    : dynamic_cast<TActionOrna*>(page->CurrentAction) != nullptr;
    }
    // The layer pixels changed since `before` that no repaint since covered.
    std::string notRepainted(const std::vector<std::uint8_t>& before) const {
        return changedButNotPainted(before, *layer()->Bitmap, counter.painted,
                                    [this](int x, int y) { return at(TPoint(x, y)); });
    }
    std::uint64_t layerHash() const {
        const TIEBitmap* b = layer()->Bitmap;
        std::uint64_t h = 1469598103934665603ull;
        for (int y = 0; y < b->Height(); ++y)
            for (int i = 0; i < b->Width() * 3; ++i) h = (h ^ b->ScanLine(y)[i]) * 1099511628211ull;
        return h;
    }
};

// A wavy path of n points, 2 px apart, right of the page centre (the ornament's arms stay
// on the page).
std::vector<TPoint> wave(int n) {
    std::vector<TPoint> p;
    for (int i = 0; i < n; ++i) p.emplace_back(200 + i * 2, 120 + int(std::lround(40.0 * std::sin(i / 8.0))));
    return p;
}

struct Case {
    Kind kind;
    const char* name;
    std::uint64_t hash;   // the layer after the drag, recorded before the view was paced
};

} // namespace

TEST(WrappedHandFrames, AQuickDragShowsOnceAFrameAndTheReleaseShowsWhatTheLayerHolds) {
    const Case cases[] = {
        {Kind::Nozzle, "nozzle", 0xa2416007f3a21ead},
        {Kind::Ornament, "ornament", 0x5e32307ab39d44fdull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window p(c.kind);
        ASSERT_TRUE(p.wrapped());
        ASSERT_NE(p.hand(), nullptr);
        const std::vector<TPoint> path = wave(70);
        p.shown();   // the frame is built before the stroke
        p.counter.paints = 0;
        p.counter.painted = QRegion();
        std::vector<std::uint8_t> before = layerBytes(*p.layer()->Bitmap);
        QElapsedTimer clock;
        clock.start();
        p.press(path[0]);
        int strokePaints = 0, checked = 0;
        for (std::size_t i = 1; i < path.size(); ++i) {
            ASSERT_TRUE(p.handMove(path[i])) << i;
            if (i % 23 == 0) {
                // The moves came far quicker than frames: most were not shown on their own.
                const int moves = 23;
                const int paints = p.counter.paints;
                const qint64 elapsed = clock.elapsed();
                EXPECT_LE(paints, int(elapsed / THandThread::FrameMs) + 3) << "moves " << i << " in " << elapsed << " ms";
                if (elapsed < moves * THandThread::FrameMs / 2) {
                    EXPECT_LT(paints, moves / 2) << elapsed << " ms";
                }
                // Once the frame has come, the view shows the layer exactly, the cells or the
                // other strokes included.
                ASSERT_TRUE(waitUntil([&] { return !p.hand()->ShowPending(); }, 5000));
                QApplication::processEvents();
                strokePaints += p.counter.paints;
                const std::vector<TPoint> beyond = p.beyondTheBrush(path[i]);
                EXPECT_FALSE(beyond.empty());
                for (const TPoint& b : beyond)
                    EXPECT_TRUE(p.counter.painted.contains(p.at(b))) << "move " << i << " at " << b.X << ", " << b.Y;
                EXPECT_EQ(p.notRepainted(before), "") << "after move " << i;
                const QImage shownNow = p.shown();
                EXPECT_TRUE(shownNow == p.composedAfresh()) << "after move " << i;
                ++checked;
                p.counter.paints = 0;
                p.counter.painted = QRegion();
                before = layerBytes(*p.layer()->Bitmap);
                clock.restart();
            }
        }
        p.release(path.back());
        QApplication::processEvents();
        strokePaints += p.counter.paints;
        std::printf("[ %s ] %d moves, %d paints of the view\n", c.name, int(path.size()) - 1, strokePaints);
        EXPECT_EQ(checked, 3);
        EXPECT_FALSE(p.hand()->ShowPending());
        EXPECT_EQ(p.notRepainted(before), "") << "after the release";
        const QImage shownNow = p.shown();
        EXPECT_TRUE(shownNow == p.composedAfresh());
        EXPECT_EQ(p.layer()->UndoCount(), 1);
        std::printf("[ %s ] layer 0x%016llx\n", c.name, static_cast<unsigned long long>(p.layerHash()));
        EXPECT_EQ(p.layerHash(), c.hash);
    }
}

TEST(WrappedHandFrames, AMoveJustBeforeTheReleaseShowsAtTheReleaseAndNothingAfter) {
    for (const Kind kind : {Kind::Nozzle, Kind::Ornament}) {
        SCOPED_TRACE(kind == Kind::Nozzle ? "nozzle" : "ornament");
        Window p(kind);
        p.shown();
        p.counter.painted = QRegion();
        const std::vector<std::uint8_t> before = layerBytes(*p.layer()->Bitmap);
        const std::vector<TPoint> path = wave(30);
        p.press(path[0]);
        for (std::size_t i = 1; i + 1 < path.size(); ++i) ASSERT_TRUE(p.handMove(path[i])) << i;
        // Moves until one waits for its frame, then one more and the release before the
        // event loop is back.
        for (int extra = 0; !p.hand()->ShowPending() && extra < 10; ++extra) {
            const TPoint a = path[path.size() - 2];
            ASSERT_TRUE(p.handMove(TPoint(a.X + 1, a.Y)));
            ASSERT_TRUE(p.handMove(a));
        }
        ASSERT_TRUE(p.hand()->ShowPending());
        p.send(QEvent::MouseMove, path.back(), Qt::NoButton, Qt::LeftButton);
        const TPoint end(path.back().X + 30, path.back().Y + 10);
        p.release(end);
        EXPECT_FALSE(p.hand()->ShowPending());
        EXPECT_EQ(p.hand()->ShownMoves(), p.hand()->HandedMoves());
        QApplication::processEvents();
        EXPECT_EQ(p.notRepainted(before), "");
        const QImage shownNow = p.shown();
        EXPECT_TRUE(shownNow == p.composedAfresh());
        const int paints = p.counter.paints;
        QTest::qWait(2 * THandThread::FrameMs);
        EXPECT_EQ(p.counter.paints, paints);
        EXPECT_EQ(p.layer()->UndoCount(), 1);
    }
}

// The ornament's release repaints the strokes' last pieces, not the box around all six arms
// that the undo region is; with a stroke filter the arms change again at the release and
// each arm's box is shown again, and with a cast shadow (which falls beside the arms) the
// whole undo region is. With the layer's mask following the strokes (added to, or cleared
// first) the release writes the mask, not the layer. Each way the view then shows exactly
// what the layer holds.
TEST(WrappedHandFrames, TheOrnamentsReleaseRepaintsItsStrokesNotTheBoxAroundThem) {
    struct Case {
        const char* name;
        int shadowType;
        bool blur;
        bool bounded;   // the release repaints well under the undo region
        int mask = 0;   // 1: the mask follows the strokes, 2: and holds only the last ones
    };
    const Case cases[] = {
        {"plain", 0, false, true},
        {"a stroke filter", 0, true, false},
        {"a cast shadow", 1, false, false},
        {"the mask following the strokes", 0, false, true, 1},
        {"the mask holding only the last strokes", 0, false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window p(Kind::Ornament);
        TkreShadowParams* shadow = p.w->dataKeeper->ShadowParams;
        ASSERT_NE(shadow, nullptr);
        const TkreShadowParams savedShadow = *shadow;
        TkreRenderParams* render = p.w->dataKeeper->RenderParams;
        const TkreRenderParams savedRender = *render;
        std::vector<std::uint8_t> maskBefore;
        if (c.mask) {
            // The assistant's own mask of the page, made from the image and then blank.
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_CREATE_AUTO_MASK, nullptr);
            QApplication::processEvents();
            ASSERT_TRUE(p.layer()->MaskImage && p.layer()->MaskImage->Bitmap);
            TIEBitmap* m = p.layer()->MaskImage->Bitmap;
            // A mark away from the strokes, which the last-strokes-only mask loses.
            for (int y = 0; y < m->Height(); ++y) std::memset(m->ScanLine(y), 0, std::size_t(m->Width()));
            for (int y = 10; y < 30; ++y) std::memset(m->ScanLine(y) + 10, 200, 20);
            maskBefore = layerBytes(*m);
            render->MaskAutoUpdate = true;
            render->MaskLastShape = c.mask == 2;
        }
        shadow->ShadowType = c.shadowType;
        shadow->OffsetX = 25;
        shadow->OffsetY = 18;
        shadow->ShadowCapacity = 80;
        TkreBrushCommon* b = kreGetBrushCommon();
        b->BlurOn = c.blur;
        b->BlurValue = 3;
        kreUpdateBrush();
        int slot = 0;
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_LOAD, &slot);
        p.shown();
        const std::vector<TPoint> path = wave(40);
        p.press(path[0]);
        for (std::size_t i = 1; i < path.size(); ++i) ASSERT_TRUE(p.handMove(path[i])) << i;
        ASSERT_TRUE(waitUntil([&] { return !p.hand()->ShowPending(); }, 5000));
        QApplication::processEvents();
        const std::vector<std::uint8_t> before = layerBytes(*p.layer()->Bitmap);
        p.counter.painted = QRegion();
        p.release(path.back());
        QApplication::processEvents();
        EXPECT_EQ(p.notRepainted(before), "") << "after the release";
        const QRegion released = p.counter.painted;   // (a grab paints the whole view)
        const QImage shownNow = p.shown();
        EXPECT_TRUE(shownNow == p.composedAfresh());
        // The stroke's step, as the history holds it (the engine's record went into it).
        const structUndoData* u = p.layer()->UndoRecord(p.layer()->UndoIndex);
        ASSERT_NE(u, nullptr);
        const QRect region(p.at(TPoint(u->Region.Left, u->Region.Top)), p.at(TPoint(u->Region.Right, u->Region.Bottom)));
        const QRegion undoRegion = QRegion(region.normalized()).intersected(p.viewport()->rect());
        auto area = [](const QRegion& r) {
            qint64 a = 0;
            for (const QRect& q : r) a += qint64(q.width()) * q.height();
            return a;
        };
        const qint64 painted = area(released.intersected(p.viewport()->rect()));
        std::printf("[ %s ] release repainted %lld px, undo region %lld px\n", c.name, static_cast<long long>(painted),
                    static_cast<long long>(area(undoRegion)));
        if (c.bounded) {
            EXPECT_LT(painted, area(undoRegion) / 4);
        } else if (c.shadowType != 0) {
            EXPECT_TRUE(released.contains(region.normalized().intersected(p.viewport()->rect())));
        }
        if (c.mask) {
            // The mask took the strokes (and lost the old mark when it holds only them).
            const TIEBitmap* m = p.layer()->MaskImage->Bitmap;
            EXPECT_NE(layerBytes(*m), maskBefore);
            EXPECT_EQ(m->ScanLine(20)[20], c.mask == 2 ? 0 : 200);
        }
        *render = savedRender;
        *shadow = savedShadow;
        b->BlurOn = false;
        kreUpdateBrush();
    }
}
