// The ornament action through the real page of the real main window: the strokes it makes
// for every kind, their start points and brushes in the engine, the pixels they paint, the
// keys B, E, R, T during a stroke, undo and the tile grid.
#include "PageWindow.h"
#include "actions/TActionOrna.h"
#include "actions/TActionShapeHand.h"
#include "actions/TAssistorGrid.h"
#include "actions/TOrnaMemo.h"
#include "app/TDelegateAction.h"
#include "app/TDelegateLEB.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "controls/TqlSpinSlider.h"
#include "forms/actions/TFormActionOrna.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "vcl/TThread.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

namespace {

// Slot i paints black (slot 2 red) with a round brush of 3 + 2 i pixels, so that a
// multi-stroke's brush tells the slot it came from.
int slotOfSize(int size) { return (size - 3) / 2; }

struct Program : PageWindow {

    explicit Program(int width = 240, int height = 180, int slotSize = -1) : PageWindow(width, height) {
        EXPECT_TRUE(exposed);
        for (int i = 8; i >= 0; --i) {
            kreSelectBrush(i);
            TkreBrushCommon* b = kreGetBrushCommon();
            b->Size = slotSize > 0 ? slotSize : 3 + 2 * i;
            b->Capacity = 100;
            b->SizeVary = b->CapVary = b->ColorVary = 0;
            b->JitterOn = false;
            b->PrimaryColor = i == 2 ? 0x0000FF : 0x000000;
            b->PolyColor = b->PrimaryColor;
            b->PolyColorIndex = 0;
            b->SchemeIndex = 0;
            kreUpdateBrush();
        }
        press(0);
        kreGetDrawParams()->DrawMode = 0;
        w->dataKeeper->RenderParams->RecordUndo = true;
        w->dataKeeper->RenderParams->CommitAfterApply = true;
        w->dataKeeper->RenderParams->NewEditAtStrokeStart = true;
        w->dataKeeper->RenderParams->DrawTipOnMouseDown = true;
        QTest::keyClick(w.get(), Qt::Key_F5);
        QApplication::processEvents();
    }

    // Presses brush slot i in the status bar.
    void press(int slot) {
        w->PressBrushSlot(slot);
        kreSelectBrush(slot);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_LOAD, &slot);
    }

    structOrnaSettings* settings() const { return w->dataKeeper->OrnaSettings; }
    TActionOrna* orna() const { return dynamic_cast<TActionOrna*>(page->CurrentAction); }
    TImageEnVect* view() const { return page->PaintView; }
    QPoint at(int x, int y) const { return QPoint(page->PaintView->XBmp2Scr(x), page->PaintView->YBmp2Scr(y)); }
    void chooseShape(int tag) {
        for (QAction* a : w->menuHolder->popShapeClassic->actions())
            if (TfrmMenuHolder::TagOf(a) == tag) a->trigger();
        QApplication::processEvents();
    }
    void down(int x, int y) { QTest::mousePress(viewport(), Qt::LeftButton, {}, at(x, y)); }
    void move(int x, int y) {
        const QPoint p = at(x, y);
        QMouseEvent e(QEvent::MouseMove, QPointF(p), viewport()->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(viewport(), &e);
    }
    void up(int x, int y) {
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at(x, y));
        QApplication::processEvents();
    }
    // A move handed to the engine before the next (free hand), or a plain move.
    void step(int x, int y) {
        TActionShapeHand* h = hand();
        const int before = h ? h->HandedMoves() : 0;
        move(x, y);
        if (h) waitUntil([&] { return h->HandedMoves() > before && !h->HandData.Pending; }, 3000);
        else QApplication::processEvents();
    }
    void drag(const std::vector<QPoint>& path) {
        down(path.front().x(), path.front().y());
        for (std::size_t i = 1; i < path.size(); ++i) step(path[i].x(), path[i].y());
        up(path.back().x(), path.back().y());
    }
    // The key as the page sends it during a stroke.
    void key(Qt::Key k) {
        page->PaintView->setFocus();
        QTest::keyClick(page->PaintView, k);
        QApplication::processEvents();
    }

    std::vector<std::uint8_t> pixels() const {
        const TIEBitmap* b = layer()->Bitmap;
        std::vector<std::uint8_t> out;
        for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + b->Width() * 3);
        return out;
    }
    const std::uint8_t* px(int x, int y) const { return layer()->Bitmap->ScanLine(y) + 3 * x; }
    bool painted(int x, int y) const { return px(x, y)[1] < 128; }
    int countPainted() const {
        int n = 0;
        for (int y = 0; y < layer()->Bitmap->Height(); ++y)
            for (int x = 0; x < layer()->Bitmap->Width(); ++x) n += painted(x, y);
        return n;
    }
    // Engine slots of the multi-strokes, told by their brush sizes.
    std::vector<int> engineSlots() const {
        std::vector<int> out;
        for (int i = 0; i < kreGetMultiStrokeSize(); ++i) out.push_back(slotOfSize(kreGetMultiBrushCommon(&i)->Size));
        return out;
    }
    std::vector<TPoint> starts() const { return orna()->StrokePoints; }
    int ellipses() const {
        int n = 0;
        for (int i = 0; i < view()->ObjectsCount(); ++i) n += view()->ObjKind(view()->GetObjFromIndex(i)) == iekELLIPSE;
        return n;
    }
};

// Slot 2 red with a soft round tip whose rim covers only in part, for the life of the
// object; the slot comes back as it was.
struct SoftRedSlot {
    TkreBrushCommon savedCommon;
    TkreBrushNeon savedNeon;
    explicit SoftRedSlot(Program& p) {
        kreSelectBrush(2);
        savedCommon = *kreGetBrushCommon();
        kreSetBrush(kbtNeon);
        auto* neon = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
        savedNeon = *neon;
        neon->FallofIndex = 0;
        neon->LinearValue = 50;
        kreGetBrushCommon()->Step = 1;
        kreUpdateBrush();
        p.press(2);
    }
    ~SoftRedSlot() {
        kreSelectBrush(2);
        kreSetBrush(kbtNeon);
        *static_cast<TkreBrushNeon*>(kreGetBrushSpecific()) = savedNeon;
        kreSetBrush(savedCommon.BrushType);
        *kreGetBrushCommon() = savedCommon;
        kreUpdateBrush();
    }
    SoftRedSlot(const SoftRedSlot&) = delete;
    SoftRedSlot& operator=(const SoftRedSlot&) = delete;
};

} // namespace

TEST(OrnaAction, F5GivesThePageTheOrnamentActionAndItsFormAndAPressSelectsEngineActionNine) {
    Program p;
    EXPECT_EQ(p.w->dataKeeper->ActionType, 5);
    ASSERT_NE(p.orna(), nullptr);
    EXPECT_EQ(p.orna()->ClassName(), "TActionOrna");
    EXPECT_NE(dynamic_cast<TFormActionOrna*>(p.w->delegateLEB->CurrentForm), nullptr);
    kreSetAction(kreActionDraw);
    p.down(50, 50);
    EXPECT_EQ(kreGetAction(), int(kreActionOrnaments));
    p.up(50, 50);
}

TEST(OrnaAction, EveryKindMakesItsStrokesStartPointsAndBrushes) {
    struct Case {
        const char* name;
        std::function<void(structOrnaSettings&)> set;
        int pressedSlot;
        TPoint at;
        int count;
        std::vector<TPoint> starts;   // empty: not checked
        std::vector<int> engineSlots;       // empty: not checked
    };
    auto centred = [](structOrnaSettings& s, int mode) {
        s = structOrnaSettings();
        s.Mode = mode;
        s.ImageCenter = 2;
        s.CenterX = 100;
        s.CenterY = 50;
    };
    const Case cases[] = {
        {"Mirror X", [&](auto& s) { centred(s, 0); }, 0, {130, 70}, 2, {{130, 70}, {70, 70}}, {0, 0}},
        {"Mirror Y", [&](auto& s) { centred(s, 1); }, 0, {130, 70}, 2, {{130, 70}, {130, 30}}, {}},
        {"Mirror XY", [&](auto& s) { centred(s, 2); }, 0, {130, 70}, 4, {{130, 70}, {130, 30}, {70, 30}, {70, 70}}, {}},
        {"Mirror free at 90", [&](auto& s) { centred(s, 3); s.AngleMirror = 90; }, 0, {130, 70}, 2,
         {{130, 70}, {70, 70}}, {}},
        {"Polar 180", [&](auto& s) { centred(s, 4); }, 0, {130, 70}, 2, {{130, 70}, {70, 30}}, {}},
        {"Polar 90", [&](auto& s) { centred(s, 6); }, 0, {130, 70}, 4, {{130, 70}, {80, 80}, {70, 30}, {120, 20}}, {}},
        {"Polar 60", [&](auto& s) { centred(s, 8); }, 0, {130, 50}, 6, {}, {}},
        {"Polar free, automatic, 50 degrees", [&](auto& s) { centred(s, 9); s.AngleRepeat = 50; }, 0, {130, 50}, 7, {}, {}},
        {"Polar free, manual 3 at 45", [&](auto& s) { centred(s, 9); s.AutoReps = 0; s.ManualReps = 3; }, 0,
         {130, 50}, 3, {{130, 50}, {121, 71}, {100, 80}}, {}},
        {"Polar free, automatic, angle 0", [&](auto& s) { centred(s, 9); s.AngleRepeat = 0; }, 0, {130, 50}, 1,
         {{130, 50}}, {}},
        {"Polar free, automatic, -45", [&](auto& s) { centred(s, 9); s.AngleRepeat = -45; }, 0, {130, 50}, 8, {}, {}},
        {"Polar free, manual 0", [&](auto& s) { centred(s, 9); s.AutoReps = 0; s.ManualReps = 0; }, 0, {130, 50}, 1,
         {}, {}},
        {"Polar free, manual 99", [&](auto& s) { centred(s, 9); s.AutoReps = 0; s.ManualReps = 99; }, 0, {130, 50}, 20,
         {}, {}},
        {"Tiles 3 x 3, Mirror XY inside", [&](auto& s) { centred(s, 10); s.TilesIS = 4; }, 0, {10, 10}, 36, {}, {}},
        {"Tiles 3 x 3", [&](auto& s) { centred(s, 10); }, 0, {10, 10}, 9,
         {{10, 10}, {90, 10}, {170, 10}, {10, 70}, {90, 70}, {170, 70}, {10, 130}, {90, 130}, {170, 130}}, {}},
        {"Tiles 0 x 0", [&](auto& s) { centred(s, 10); s.TilesX = 0; s.TilesY = 0; }, 0, {10, 10}, 1, {{10, 10}}, {}},
        {"Multi-cell, all cells, spacing 30", [&](auto& s) { centred(s, 12); }, 0, {100, 100}, 9,
         {{100, 100}, {79, 79}, {100, 70}, {121, 79}, {130, 100}, {121, 121}, {100, 130}, {79, 121}, {70, 100}}, {}},
        {"Multi-cell, no cell", [&](auto& s) { centred(s, 12); std::fill(std::begin(s.Cells), std::end(s.Cells), 0); },
         0, {100, 100}, 1, {{100, 100}}, {}},
        {"Binary tree", [&](auto& s) { centred(s, 11); }, 0, {100, 100}, 1, {{100, 100}}, {}},
        {"Mandala", [&](auto& s) { centred(s, 14); }, 0, {100, 100}, 1, {{100, 100}}, {}},
        {"Pattern 1,2 with slot 1", [&](auto& s) { centred(s, 0); s.BrushCurrent = 0; }, 0, {130, 70}, 2, {}, {0, 1}},
        {"Pattern 1,2 with slot 2", [&](auto& s) { centred(s, 0); s.BrushCurrent = 0; }, 1, {130, 70}, 2, {}, {1, 0}},
        {"Pattern 1,x,3", [&](auto& s) { centred(s, 0); s.BrushCurrent = 0; s.BrushPattern = "1,x,3"; }, 3, {130, 70},
         2, {}, {0, 0}},
        {"Pattern empty", [&](auto& s) { centred(s, 0); s.BrushCurrent = 0; s.BrushPattern = ""; }, 3, {130, 70}, 2,
         {}, {3, 3}},
        {"Pattern 0,12", [&](auto& s) { centred(s, 0); s.BrushCurrent = 0; s.BrushPattern = "0,12"; }, 4, {130, 70},
         2, {}, {4, 4}},
        {"Current brush, slot 5", [&](auto& s) { centred(s, 2); }, 5, {130, 70}, 4, {}, {5, 5, 5, 5}},
    };
    Program p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(*p.settings());
        p.press(c.pressedSlot);
        const auto before = p.pixels();
        p.down(c.at.X, c.at.Y);
        EXPECT_EQ(p.orna()->StrokeCount, c.count);
        EXPECT_EQ(kreGetMultiStrokeSize(), c.count);
        if (!c.starts.empty()) {
            EXPECT_EQ(p.starts(), c.starts);
        }
        if (!c.engineSlots.empty()) {
            EXPECT_EQ(p.engineSlots(), c.engineSlots);
        }
        const std::vector<TPoint> starts = p.starts();
        p.up(c.at.X, c.at.Y);
        // Every stroke paints a tip at its start (those inside the image).
        for (const TPoint& s : starts)
            if (s.X >= 0 && s.Y >= 0 && s.X < 240 && s.Y < 180) {
                EXPECT_TRUE(p.painted(s.X, s.Y)) << s.X << "," << s.Y;
            }
        if (p.layer()->UndoCount() > 0) p.layer()->Undo();
        EXPECT_EQ(p.pixels(), before);
    }
}

TEST(OrnaAction, MultiCellOffsetsTurnAtEveryPlacementWithRotateOne) {
    Program p;
    structOrnaSettings& s = *p.settings();
    s.Mode = 12;
    s.CellRotate = 1;
    p.down(100, 100);
    // The press placed once and turned the offsets once.
    p.step(101, 100);
    const std::vector<TPoint> st = p.starts();
    EXPECT_EQ(st[0], TPoint(101, 100));
    EXPECT_EQ(st[1], TPoint(101, 70));    // the cell after the upper left
    EXPECT_EQ(st[8], TPoint(80, 79));     // the upper left came round last
    p.up(101, 100);
}

TEST(OrnaAction, FreeHandArmsAreTheDrawnStrokeUnderTheirMapAndOneUndoTakesThemAll) {
    struct Case {
        const char* name;
        int mode;
        std::function<QPoint(QPoint, int arm)> map;
        int arms;
    };
    const QPoint C(120, 90);
    const Case cases[] = {
        {"Mirror X", 0, [C](QPoint q, int) { return QPoint(2 * C.x() - q.x(), q.y()); }, 2},
        {"Polar 90", 6,
         [C](QPoint q, int arm) {
             for (int i = 0; i < arm; ++i) q = QPoint(C.x() - (q.y() - C.y()), C.y() + (q.x() - C.x()));
             return q;
         },
         4},
    };
    const std::vector<QPoint> path = {{60, 50}, {75, 60}, {90, 55}, {100, 75}, {85, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The drawn stroke alone, with the draw action.
        std::vector<std::uint8_t> plain;
        {
            Program d(240, 180, 9);
            QTest::keyClick(d.w.get(), Qt::Key_F1);
            QApplication::processEvents();
            d.drag(path);
            plain = d.pixels();
        }
        Program p(240, 180, 9);
        structOrnaSettings& s = *p.settings();
        s.Mode = c.mode;
        const auto before = p.pixels();
        p.drag(path);
        ASSERT_EQ(p.layer()->UndoCount(), 1);
        if (qEnvironmentVariableIsSet("ORNA_DUMP")) {
            QImage a(plain.data(), 240, 180, 240 * 3, QImage::Format_BGR888);
            a.save(QStringLiteral("/tmp/orna_plain_%1.png").arg(c.mode));
            const auto o = p.pixels();
            QImage b(o.data(), 240, 180, 240 * 3, QImage::Format_BGR888);
            b.save(QStringLiteral("/tmp/orna_arms_%1.png").arg(c.mode));
        }
        int mismatches = 0, paintedPlain = 0, maxDiff = 0;
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 240; ++x) {
                const std::uint8_t* q = plain.data() + (y * 240 + x) * 3;
                if (q[1] == 255 && q[0] == 255 && q[2] == 255) continue;
                ++paintedPlain;
                for (int arm = 0; arm < c.arms; ++arm) {
                    const QPoint m = c.map(QPoint(x, y), arm);
                    const std::uint8_t* o = p.px(m.x(), m.y());
                    const int d = std::max({std::abs(o[0] - q[0]), std::abs(o[1] - q[1]), std::abs(o[2] - q[2])});
                    mismatches += d != 0;
                    maxDiff = std::max(maxDiff, d);
                }
            }
        EXPECT_GT(paintedPlain, 200);
        EXPECT_EQ(mismatches, 0) << "largest difference " << maxDiff;
        int paintedArms = 0;
        for (const std::uint8_t v : p.pixels()) paintedArms += v != 255;
        int paintedChannels = 0;
        for (const std::uint8_t v : plain) paintedChannels += v != 255;
        EXPECT_EQ(paintedArms, paintedChannels * c.arms);   // nothing else painted
        p.layer()->Undo();
        EXPECT_EQ(p.pixels(), before);
    }
}

TEST(OrnaAction, ArmsGrowDuringTheDragNotOnlyAtTheRelease) {
    Program p;
    p.settings()->Mode = 8;   // Polar 60 about the image centre (120, 90)
    p.down(160, 90);
    p.step(170, 90);
    p.step(180, 95);
    // The arm turned by 180 degrees is on the layer already.
    EXPECT_TRUE(p.painted(80, 90));
    EXPECT_TRUE(p.painted(70, 90));
    p.up(180, 95);
}

TEST(OrnaAction, ALineWithPolarSixtyPaintsSixLinesOnceEach) {
    Program p(240, 180, 5);
    for (int i = 0; i < 9; ++i) {
        kreSelectBrush(i);
        kreGetBrushCommon()->Capacity = 40;   // a line painted twice would be darker
        kreUpdateBrush();
    }
    p.press(0);
    p.settings()->Mode = 8;
    p.chooseShape(13);
    p.drag({{140, 90}, {150, 90}, {180, 90}});
    // The arms of the line from 140 to 180 at 0, 60, ..., 300 degrees about (120, 90).
    std::set<int> greens;
    for (int arm = 0; arm < 6; ++arm) {
        const double a = arm * M_PI / 3.0;
        const int x = int(std::lround(120 + std::cos(a) * 40)), y = int(std::lround(90 + std::sin(a) * 40));
        greens.insert(p.px(x, y)[1]);
        EXPECT_LT(p.px(x, y)[1], 250) << arm;
    }
    EXPECT_EQ(greens.size(), 1u);
    EXPECT_EQ(p.layer()->UndoCount(), 1);
    EXPECT_EQ(p.view()->ObjectsCount(), 0);   // previews and copies gone
}

TEST(OrnaAction, BinaryTreeDoublesTheStrokesAtEachBUpToTenLevels) {
    Program p;
    p.settings()->Mode = 11;
    p.down(120, 150);
    EXPECT_TRUE(p.orna()->ArrowShown);
    EXPECT_EQ(p.view()->ObjectsCount(), 1);   // the arrow
    ASSERT_NE(p.orna()->Memo(), nullptr);
    p.step(120, 130);
    p.key(Qt::Key_B);
    EXPECT_EQ(kreGetMultiStrokeSize(), 2);
    p.step(110, 110);
    p.key(Qt::Key_B);
    p.step(100, 90);
    p.key(Qt::Key_B);
    EXPECT_EQ(kreGetMultiStrokeSize(), 8);
    EXPECT_EQ(p.orna()->Memo()->Text(), QStringLiteral("Depth = 3\r\nPress B for branch"));
    for (int i = 0; i < 7; ++i) p.key(Qt::Key_B);
    EXPECT_EQ(kreGetMultiStrokeSize(), 1024);
    p.key(Qt::Key_B);   // the eleventh
    EXPECT_EQ(kreGetMultiStrokeSize(), 1024);
    p.step(95, 80);
    p.up(95, 80);
    EXPECT_EQ(p.view()->ObjectsCount(), 0);
    EXPECT_EQ(p.orna()->Memo(), nullptr);
    EXPECT_FALSE(p.orna()->ArrowShown);
    EXPECT_EQ(p.layer()->UndoCount(), 1);
    // A B outside a stroke does nothing.
    std::uint16_t b = 'B';
    p.orna()->keystrokeSlot(BUS_KEYSTROKE, &b);
    EXPECT_EQ(p.orna()->TreeLevels.size(), 0u);
}

TEST(OrnaAction, BinaryTreeWithAPolylineToDepthTenThenThePageCloses) {
    Program p;
    p.settings()->Mode = 11;
    p.chooseShape(8);
    p.down(120, 170);
    for (int i = 0; i < 10; ++i) {
        p.step(120 + (i % 2 ? 3 : -3), 165 - 6 * i);
        p.key(Qt::Key_B);
    }
    EXPECT_EQ(p.orna()->AllObjects.size(), 2047u);
    p.step(118, 100);
    p.up(118, 100);
    EXPECT_EQ(p.view()->ObjectsCount(), 0);
    EXPECT_GT(p.countPainted(), 100);
    EXPECT_EQ(p.layer()->UndoCount(), 1);
    p.w->paintBook->ClosePage(p.w->paintBook->currentIndex());
    QApplication::processEvents();
}

TEST(OrnaAction, PatternBrushesTakeOneEntryPerTreeLevel) {
    Program p;
    structOrnaSettings& s = *p.settings();
    s.Mode = 11;
    s.BrushCurrent = 0;
    s.BrushPattern = "1,2,3";
    p.down(120, 150);
    EXPECT_EQ(p.engineSlots(), (std::vector<int>{0}));
    p.step(120, 130);
    p.key(Qt::Key_B);
    EXPECT_EQ(p.engineSlots(), (std::vector<int>{1, 1}));
    p.step(120, 120);
    p.key(Qt::Key_B);
    EXPECT_EQ(p.engineSlots(), (std::vector<int>{2, 2, 2, 2}));
    p.up(120, 120);
}

TEST(OrnaAction, DigitsXAndYUpdateTheStrokesOnlyWithTheCurrentBrush) {
    Program p;
    structOrnaSettings& s = *p.settings();
    s.Mode = 0;
    p.down(60, 60);
    EXPECT_EQ(p.engineSlots(), (std::vector<int>{0, 0}));
    p.key(Qt::Key_4);   // slot 4 pressed during the stroke
    EXPECT_EQ(p.engineSlots(), (std::vector<int>{3, 3}));
    p.up(60, 60);
    s.BrushCurrent = 0;
    p.press(0);
    p.down(60, 60);
    EXPECT_EQ(p.engineSlots(), (std::vector<int>{0, 1}));
    p.key(Qt::Key_4);
    EXPECT_EQ(p.engineSlots(), (std::vector<int>{0, 1}));
    p.up(60, 60);
}

TEST(OrnaAction, PlantsGrowOnEREAndTDuringFreeHandAndSwitchesComeBackAsFound) {
    Program p;
    structOrnaSettings& s = *p.settings();
    s.Mode = 13;
    s.Iterations = 3;
    s.Length = 6;
    s.Grammar = TFormActionOrna::PresetGrammar(0);
    TkreRenderParams* r = p.w->dataKeeper->RenderParams;
    TkreShadowParams* sh = p.w->dataKeeper->ShadowParams;
    sh->ShadowType = 0;
    p.down(60, 150);
    EXPECT_EQ(kreGetMultiStrokeSize(), 4);   // the drawn stroke and one per iteration
    p.step(60, 140);
    p.step(60, 120);
    const int before = p.countPainted();
    r->CommitAfterApply = true;
    r->RecordUndo = true;
    p.key(Qt::Key_E);
    EXPECT_GT(p.countPainted(), before + 50);
    EXPECT_TRUE(r->CommitAfterApply);
    EXPECT_TRUE(r->RecordUndo);
    EXPECT_TRUE(r->NewEditAtStrokeStart);
    EXPECT_EQ(sh->ShadowType, 0);
    p.step(120, 120);
    p.key(Qt::Key_R);
    p.step(180, 120);
    p.key(Qt::Key_T);
    p.up(180, 120);
    EXPECT_EQ(p.layer()->UndoCount(), 1);
    EXPECT_EQ(p.view()->ObjectsCount(), 0);
    const int grown = p.countPainted();
    EXPECT_GT(grown, before + 150);
    p.layer()->Undo();
    EXPECT_EQ(p.countPainted(), 0);
}

TEST(OrnaAction, PlantsOnALineAreMarkedDuringTheDragAndGrowAtTheRelease) {
    Program p;
    structOrnaSettings& s = *p.settings();
    s.Mode = 13;
    s.Iterations = 3;
    s.Length = 6;
    s.Grammar = TFormActionOrna::PresetGrammar(1);
    p.chooseShape(13);
    p.down(40, 150);
    p.step(60, 120);
    p.key(Qt::Key_E);
    p.step(80, 100);
    p.key(Qt::Key_R);
    p.step(100, 80);
    p.key(Qt::Key_T);
    EXPECT_EQ(p.ellipses(), 3);
    EXPECT_EQ(p.countPainted(), 0);   // nothing painted during the drag
    p.up(100, 80);
    EXPECT_EQ(p.ellipses(), 0);
    EXPECT_EQ(p.view()->ObjectsCount(), 0);
    EXPECT_GT(p.countPainted(), 200);
    EXPECT_EQ(p.layer()->UndoCount(), 1);
    p.layer()->Undo();
    EXPECT_EQ(p.countPainted(), 0);
}

TEST(OrnaAction, PlantSegmentsBelowTheLastLevelPaintWithTheLastStroke) {
    Program p;
    structOrnaSettings& s = *p.settings();
    s.Mode = 13;
    s.Iterations = 3;
    s.Length = 20;
    s.BrushCurrent = 0;
    s.BrushPattern = "2,2,3";   // strokes 1 and 2 black, stroke 3 red
    s.Grammar = QStringLiteral("axiom=A;rule=A=>$$$$$F#####;");
    p.down(100, 100);
    p.key(Qt::Key_T);
    p.up(100, 100);
    // The one segment, at depth 5, goes up from (100, 100) in red.
    const std::uint8_t* q = p.px(100, 88);
    EXPECT_GT(q[2], 200);
    EXPECT_LT(q[1], 60);
}

TEST(OrnaAction, AOnePointPlantPutsTheSwitchesBackAsFound) {
    Program p;
    structOrnaSettings& s = *p.settings();
    s.Mode = 13;
    s.Length = 1;
    s.LengthFactor = 0.05f;   // a guide of one pixel collapses to its start
    s.Grammar = QStringLiteral("axiom=F;rule=F=>FF;");
    TkreRenderParams* r = p.w->dataKeeper->RenderParams;
    p.down(100, 100);
    r->CommitAfterApply = false;
    r->RecordUndo = true;
    r->NewEditAtStrokeStart = true;
    p.w->dataKeeper->ShadowParams->ShadowType = 2;
    p.key(Qt::Key_E);
    EXPECT_FALSE(r->CommitAfterApply);
    EXPECT_TRUE(r->RecordUndo);
    EXPECT_TRUE(r->NewEditAtStrokeStart);
    EXPECT_EQ(p.w->dataKeeper->ShadowParams->ShadowType, 2);
    p.w->dataKeeper->ShadowParams->ShadowType = 0;
    r->CommitAfterApply = true;
    p.up(100, 100);
}

TEST(OrnaAction, AGrammarWithoutAxiomOrAWordPastTheCapIsToldOnce) {
    Program p;
    structOrnaSettings& s = *p.settings();
    s.Mode = 13;
    s.Grammar = QStringLiteral("rule=F=>FF;");
    p.down(100, 100);
    ASSERT_NE(p.orna(), nullptr);
    QStringList told;
    p.orna()->OnNotice = [&](const QString& t) { told << t; };
    p.up(100, 100);
    p.down(100, 100);
    p.key(Qt::Key_E);
    p.up(100, 100);
    EXPECT_TRUE(told.isEmpty());   // told at the first press, before the hook
    EXPECT_TRUE(p.orna()->LastNotice.contains(QStringLiteral("no axiom")));
    s.Grammar = TFormActionOrna::PresetGrammar(0);
    s.Iterations = 10;
    p.down(100, 100);
    p.up(100, 100);
    p.down(100, 100);
    p.up(100, 100);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("of 10 iterations")));
}

TEST(OrnaAction, TileModeShowsTheGridOnlyForTheGridKind) {
    Program p;
    structOrnaSettings& s = *p.settings();
    TActionOrna* a = p.orna();
    char grid[] = "GRID";
    char other[] = "MARK";
    sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_CREATE, grid);
    ASSERT_NE(dynamic_cast<TAssistorGrid*>(a->Assistor), nullptr);
    sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_DELETE, other);
    sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_DELETE, nullptr);
    EXPECT_NE(a->Assistor, nullptr);
    s.TilesX = 5;
    sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_REFRESH, nullptr);
    EXPECT_EQ(static_cast<TAssistorGrid*>(a->Assistor)->BuiltTilesX, 5);
    sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_DELETE, grid);
    EXPECT_EQ(a->Assistor, nullptr);
    sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_CREATE, other);
    EXPECT_EQ(a->Assistor, nullptr);
}

TEST(OrnaAction, AFreeHandPlantsSegmentsLayerOverEachOtherWithinTheOpenStroke) {
    Program p(240, 180, 9);
    structOrnaSettings& s = *p.settings();
    s.Mode = 13;
    s.Iterations = 1;
    s.Length = 20;
    // Up 20 pixels, then a quarter turn to the left and 20 more.
    s.Grammar = QStringLiteral("leftangle=90;axiom=A;rule=A=>F+F;");
    p.down(100, 100);
    p.key(Qt::Key_T);
    p.up(100, 100);
    int light = 0;
    for (int y = 81; y < 100; ++y) light += p.px(100, y)[1] > 40;
    for (int x = 81; x < 100; ++x) light += p.px(x, 80)[1] > 40;
    EXPECT_EQ(light, 0);
    EXPECT_TRUE(p.painted(80, 80));
    EXPECT_TRUE(p.painted(100, 81));
}

TEST(OrnaAction, TheFormInTheWindowGivesThePageItsTileGridAndOpensWideForPlants) {
    Program p;
    auto* form = dynamic_cast<TFormActionOrna*>(p.w->delegateLEB->CurrentForm);
    ASSERT_NE(form, nullptr);
    form->listBoxModes->List()->setCurrentRow(10);
    auto* grid = dynamic_cast<TAssistorGrid*>(p.orna()->Assistor);
    ASSERT_NE(grid, nullptr);
    EXPECT_GT(p.view()->ObjectsCount(), 0);
    form->editOrnaTilesX->Edit()->setText("4");
    EXPECT_EQ(static_cast<TAssistorGrid*>(p.orna()->Assistor)->BuiltTilesX, 4);
    // A stroke in tile mode paints in every tile and leaves the grid standing.
    const int objects = p.view()->ObjectsCount();
    p.drag({{20, 20}, {30, 25}});
    EXPECT_EQ(kreGetMultiStrokeSize(), 12);
    EXPECT_TRUE(p.painted(20 + 60, 20));
    EXPECT_EQ(p.view()->ObjectsCount(), objects);
    form->listBoxModes->List()->setCurrentRow(13);
    EXPECT_EQ(p.orna()->Assistor, nullptr);
    EXPECT_EQ(p.view()->ObjectsCount(), 0);
    EXPECT_EQ(form->width(), 222);
    // Another action and back: the new form opens in L-system mode at its own width.
    QTest::keyClick(p.w.get(), Qt::Key_F1);
    QApplication::processEvents();
    QTest::keyClick(p.w.get(), Qt::Key_F5);
    QApplication::processEvents();
    auto* again = dynamic_cast<TFormActionOrna*>(p.w->delegateLEB->CurrentForm);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->width(), 222);
    EXPECT_EQ(again->comboSystem->currentText(), "Plant 1");
}

TEST(OrnaAction, TheOrnamentSubActionHasNoPointsAndPaintsNothing) {
    Program p;
    p.settings()->Mode = 8;
    p.w->delegateAction->CreateSubAction(5, p.orna(), p.layer());
    ASSERT_NE(p.orna()->GetSubAction(), nullptr);
    EXPECT_EQ(p.orna()->GetSubAction()->ClassName(), "TActionDraw");
    EXPECT_EQ(p.orna()->GetSubAction()->CursorId, 2101);
    // A click on the page gives the action the shape of the drawing mode again: the
    // stroke goes through the action's own bound methods.
    TActionOrna* a = p.orna();
    a->OnMouseDown(TShiftState(), 60, 60);
    a->OnMouseMove(TShiftState(), 80, 70);
    a->OnMouseMove(TShiftState(), 100, 90);
    a->OnMouseUp(TShiftState(), 100, 90);
    QApplication::processEvents();
    EXPECT_EQ(a->ShapePointCount, 0);
    EXPECT_EQ(p.countPainted(), 0);
    EXPECT_EQ(p.view()->ObjectsCount(), 0);
    EXPECT_EQ(p.layer()->UndoCount(), 0);
}

TEST(OrnaAction, ArmsOfAJitteredOrEnvelopedBrushShowEverythingTheyPaint) {
    // Jittered copies and envelope-grown dabs of the mirrored arm lie far from its path:
    // whatever the layer holds, the view shows, during the drag and after the release.
    struct Case {
        const char* name;
        int jitter;
        const char* envelope;
    } cases[] = {{"jitter 60", 60, ""}, {"size envelope", 0, "1000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p(400, 300, 5);
        kreSelectBrush(0);
        TkreBrushCommon* b = kreGetBrushCommon();
        b->JitterOn = c.jitter > 0;
        b->JitterRange = c.jitter;
        b->JitterLoop = 4;
        b->JitterConnected = false;
        b->EnvelopeSizeOn = *c.envelope != 0;
        p.w->brushSlots[0]->SizeEnvelope = QString::fromLatin1(c.envelope);
        kreUpdateBrush();
        p.press(0);
        p.settings()->Mode = 0;   // Mirror X about the image centre
        p.view()->grab();         // the frame is built before the stroke
        const auto allShown = [&](const char* when) { EXPECT_EQ(p.paintedUnshown(), 0) << when; };
        p.down(60, 150);
        for (int k = 1; k <= 20; ++k) {
            p.step(60 + 4 * k, 150 + (k % 5));
            if (k % 10 == 0) {
                ASSERT_TRUE(waitUntil([&] { return !p.hand()->ShowPending(); }, 5000));
                QApplication::processEvents();
                allShown("dragging");
            }
        }
        p.up(140, 150);
        allShown("released");
        EXPECT_GT(p.countPainted(), 400);
    }
}

// What the stroke painted before a branch or a plant stays as it was where the stroke goes
// on over it: the later pieces build on it, as arms crossing each other do.
TEST(OrnaAction, PiecesAfterABranchOrAPlantBuildOnWhatTheStrokePaintedBefore) {
    struct Case {
        const char* name;
        int mode;
        Qt::Key key;
        int top;   // the solid column at x 120 reaches up to here: the plant grows 20 pixels up
    };
    const Case cases[] = {{"branch", 11, Qt::Key_B, 102}, {"plant", 13, Qt::Key_T, 82}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p(240, 180, 9);
        SoftRedSlot red(p);
        structOrnaSettings& s = *p.settings();
        s.Mode = c.mode;
        s.Iterations = 1;
        s.Length = 20;
        s.Grammar = QStringLiteral("axiom=A;rule=A=>F;");
        // Up the page to (120, 100), the branch or the plant there, then on to the left.
        p.down(120, 150);
        for (int y = 145; y >= 100; y -= 5) p.step(120, y);
        p.key(c.key);
        for (int x = 115; x >= 80; x -= 5) p.step(x, 100 - (120 - x) / 2);
        p.up(80, 80);
        // The trunk's solid red below the turn, and the plant's, are still solid red.
        for (int y = c.top; y <= 148; ++y) {
            SCOPED_TRACE(y);
            const std::uint8_t* q = p.px(120, y);
            EXPECT_EQ(q[2], 255);
            EXPECT_LE(q[1], 2);
            EXPECT_LE(q[0], 2);
        }
        EXPECT_EQ(p.layer()->UndoCount(), 1);
        p.layer()->Undo();
        EXPECT_EQ(p.countPainted(), 0);
        // Nothing of the edit is left behind: the next stroke on the same way paints in full.
        p.drag({{120, 150}, {120, 130}, {120, 110}});
        for (int y = 112; y <= 148; ++y) {
            SCOPED_TRACE(y);
            EXPECT_EQ(p.px(120, y)[2], 255);
            EXPECT_LE(p.px(120, y)[1], 2);
        }
    }
}

// The stroke goes on over a plant of several segments, crossing it here and there: where
// the plant's soft rims overlap, and where the stroke's rim passes over the plant, nothing
// turns paler than the plant alone left it (no light lines cut through it).
TEST(OrnaAction, TheStrokeGoingOnOverAPlantNeverMakesItPaler) {
    const std::vector<QPoint> trunk = {{120, 150}, {120, 140}, {120, 130}, {120, 120}, {120, 110}, {120, 100}};
    // Up 20 pixels, a branch to each side there, and on up 20 more.
    const auto grow = [&](Program& p) {
        structOrnaSettings& s = *p.settings();
        s.Mode = 13;
        s.Iterations = 1;
        s.Length = 20;
        s.RandAngle = 0.0f;
        s.Grammar = QStringLiteral("leftangle=35;rightangle=35;axiom=A;rule=A=>F[+F][-F]F;");
        p.down(trunk.front().x(), trunk.front().y());
        for (std::size_t i = 1; i < trunk.size(); ++i) p.step(trunk[i].x(), trunk[i].y());
        p.key(Qt::Key_T);
    };
    std::vector<std::uint8_t> plant;
    {
        Program p(240, 180, 9);
        SoftRedSlot red(p);
        grow(p);
        p.up(120, 100);
        plant = p.pixels();
    }
    Program p(240, 180, 9);
    SoftRedSlot red(p);
    grow(p);
    // Across the plant to and fro, through its branches and its top.
    for (const QPoint q : {QPoint(140, 95), QPoint(150, 85), QPoint(90, 78), QPoint(80, 70), QPoint(150, 64),
                           QPoint(150, 55), QPoint(95, 50), QPoint(100, 40), QPoint(120, 30)})
        p.step(q.x(), q.y());
    p.up(120, 30);
    const std::vector<std::uint8_t> over = p.pixels();
    ASSERT_EQ(over.size(), plant.size());
    int paler = 0, palest = 0;
    for (std::size_t i = 0; i < over.size(); i += 3) {
        // Red paint: green and blue fall as the paint covers more; the red stays.
        const int lighter = std::max(int(over[i]) - int(plant[i]), int(over[i + 1]) - int(plant[i + 1]));
        if (lighter > 1) {
            ++paler;
            palest = std::max(palest, lighter);
        }
    }
    EXPECT_EQ(paler, 0) << "up to " << palest << " lighter";
    int plantPixels = 0;
    for (std::size_t i = 0; i < plant.size(); i += 3) plantPixels += plant[i + 1] < 128;
    EXPECT_GT(plantPixels, 300);
}

// A long plant grows in steps: the window repaints and runs its timers all along, Escape
// stops the plant where it stands, and a release during the growth still ends the stroke,
// all of it one undo step.
TEST(OrnaAction, ALongPlantGrowsInStepsTheWindowShowsAndEscapeStopsIt) {
    struct Case {
        const char* name;
        bool escape;
    };
    int whole = 0;
    for (const Case c : {Case{"grown whole", false}, Case{"stopped", true}}) {
        SCOPED_TRACE(c.name);
        Program p(1000, 800, 15);
        structOrnaSettings& s = *p.settings();
        s.Mode = 13;
        s.Iterations = 10;
        s.Length = 12;
        s.Grammar = TFormActionOrna::PresetGrammar(0);
        p.down(500, 700);
        p.step(500, 690);
        // Ticks every 10 ms tell how long the window went without handling its events.
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0;
        int paints = 0;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        ticks.start(10);
        struct PaintCounter : QObject {
            int* n;
            explicit PaintCounter(int* count) : n(count) {}
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++*n;
                return false;
            }
        } counter(&paints);
        p.viewport()->installEventFilter(&counter);
        if (c.escape)
            QTimer::singleShot(150, [&] {
                QTest::keyClick(p.page->PaintView, Qt::Key_Escape);
                // The release comes while the plant still grows.
                QTest::mouseRelease(p.viewport(), Qt::LeftButton, {}, p.at(500, 690));
            });
        last = clock.elapsed();
        p.key(Qt::Key_E);
        const qint64 took = clock.elapsed();
        longest = std::max(longest, clock.elapsed() - last);
        ticks.stop();
        p.viewport()->removeEventFilter(&counter);
        EXPECT_LT(longest, 500) << "the key took " << took << " ms";
        EXPECT_GT(paints, 1);
        if (!c.escape) {
            p.up(500, 690);
            whole = p.countPainted();
        } else {
            // The release waited for the growth and ends the stroke now.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !p.orna()->SubAction->IsDown; }, 3000));
            const int stopped = p.countPainted();
            EXPECT_GT(stopped, 0);
            EXPECT_LT(stopped, whole * 9 / 10);
        }
        EXPECT_EQ(p.layer()->UndoCount(), 1);
        EXPECT_EQ(p.view()->ObjectsCount(), 0);
        p.layer()->Undo();
        EXPECT_EQ(p.countPainted(), 0);
    }
}

// Each step of a plant's growth repaints only the part of the view the step's segments can
// have changed, not the whole view: on a large picture fitted in the view a step then costs
// what it costs on a small one.
TEST(OrnaAction, APlantGrowingOnALargePictureRepaintsOnlyWhereItGrew) {
    Program p(3600, 2400, 15);
    p.view()->Fit(true);
    QApplication::processEvents();
    structOrnaSettings& s = *p.settings();
    s.Mode = 13;
    s.Iterations = 4;
    s.Length = 12;
    s.Grammar = TFormActionOrna::PresetGrammar(0);
    p.down(1800, 2300);
    p.step(1800, 2290);
    QApplication::processEvents();
    struct PaintRects : QObject {
        std::vector<QRect> rects;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(e)->rect());
            return false;
        }
    } paints;
    p.viewport()->installEventFilter(&paints);
    const int before = p.countPainted();
    p.key(Qt::Key_E);
    p.viewport()->removeEventFilter(&paints);
    EXPECT_GT(p.countPainted(), before + 2000);
    ASSERT_GE(paints.rects.size(), 2u);
    const QRect whole = p.viewport()->rect();
    for (const QRect& r : paints.rects) EXPECT_NE(r, whole);
    // Everything the plant painted is shown: the view as composed afresh.
    QApplication::processEvents();
    const QImage shown = p.shown();
    EXPECT_TRUE(shown == p.composedAfresh());
    p.up(1800, 2290);
}

// The direction memo holds its lines, the cap notice too, and lies wholly in the part of
// the picture the view shows, wherever the stroke starts.
TEST(OrnaAction, TheDirectionMemoFitsItsLinesAndStaysInTheView) {
    struct Case {
        const char* name;
        int mode;
        QPoint press;
        QPoint move;
    };
    const Case cases[] = {
        {"plant at the bottom right", 13, {636, 476}, {638, 478}},
        {"plant at the top left", 13, {2, 2}, {1, 1}},
        {"tree at the right edge", 11, {638, 240}, {639, 210}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p(640, 480);
        structOrnaSettings& s = *p.settings();
        s.Mode = c.mode;
        s.Iterations = 10;   // past the length cap: the notice joins the memo
        s.Grammar = TFormActionOrna::PresetGrammar(0);
        p.down(c.press.x(), c.press.y());
        p.step(c.move.x(), c.move.y());
        if (c.mode == 11) p.key(Qt::Key_B);
        const TOrnaMemo* memo = p.orna()->Memo();
        ASSERT_NE(memo, nullptr);
        const QFontMetrics fm(memo->Font());
        QString text = memo->Text();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QStringList lines = text.split(QLatin1Char('\n'));
        if (c.mode == 13) {
            EXPECT_TRUE(text.contains(QStringLiteral("iterations:\nmore would be too large")));
        }
        const QRect r = memo->ClientRect();
        for (const QString& line : lines) EXPECT_LE(fm.horizontalAdvance(line), r.width()) << line.toStdString();
        EXPECT_GE(r.height(), fm.height() * lines.size());
        // The picture lies wholly in the view at 100 %.
        const QRect picture(p.at(0, 0), p.at(640, 480) - QPoint(1, 1));
        EXPECT_TRUE(picture.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        p.up(c.move.x(), c.move.y());
        EXPECT_EQ(p.orna()->Memo(), nullptr);
    }
}

// Whatever the zoom, the memo's text stands as tall on the screen: on a large picture
// fitted in the view, as at 100 %.
TEST(OrnaAction, TheDirectionMemoReadsAtOneSizeOnTheScreenAtAnyZoom) {
    Program p(3600, 2400);
    structOrnaSettings& s = *p.settings();
    s.Mode = 13;
    s.Iterations = 1;
    s.Grammar = TFormActionOrna::PresetGrammar(0);
    // The rows of the view below and right of the pointer that show the memo's red text
    // (the arrow points up from the pointer).
    const auto textRows = [&](QPoint pointer) {
        const QImage shown = p.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int first = -1, last = -1;
        for (int y = pointer.y() + 3; y < std::min(shown.height(), pointer.y() + 200); ++y)
            for (int x = pointer.x() + 1; x < std::min(shown.width(), pointer.x() + 300); ++x) {
                const QColor q = shown.pixelColor(x, y);
                if (q.red() > 180 && q.green() < 120 && q.blue() < 120) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
            }
        return first < 0 ? 0 : last - first + 1;
    };
    struct Zoom {
        const char* name;
        bool fit;
        QPoint press;
    };
    int heights[2] = {};
    int k = 0;
    for (const Zoom z : {Zoom{"100 %", false, {100, 100}}, Zoom{"fitted", true, {1800, 1200}}}) {
        SCOPED_TRACE(z.name);
        if (z.fit) p.view()->Fit(true);
        else p.view()->SetZoom(100);
        QApplication::processEvents();
        EXPECT_EQ(p.view()->Zoom() < 50, z.fit);
        p.down(z.press.x(), z.press.y());
        QApplication::processEvents();
        heights[k++] = textRows(p.at(z.press.x(), z.press.y()));
        p.up(z.press.x(), z.press.y());
    }
    // Three lines of text.
    EXPECT_GE(heights[0], 36);
    EXPECT_NEAR(heights[1], heights[0], 2);
}

