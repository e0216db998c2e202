// Ctrl+Z and Ctrl+Y pressed while a free-hand stroke is being painted, with each hand action
// (Draw, Ornaments, Image nozzle), through the real window, page and engine: the stroke ends
// there and then, nothing is taken back or brought again under it, undoing everything gives
// the picture back byte for byte, and the tab's mark of unsaved changes follows.
#include "PageWindow.h"
#include "actions/TActionShapeHand.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "document/structNozzleSettings.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>
#include <cstdint>
#include <vector>

namespace {

struct Program : PageWindow {
    // The action chosen by its key, free hand, every brush slot an opaque black round
    // brush of 5 px, slot 0 pressed.
    explicit Program(Qt::Key actionKey) : PageWindow(160, 120) {
        EXPECT_TRUE(exposed);
        for (int i = 8; i >= 0; --i) {
            kreSelectBrush(i);
            TkreBrushCommon* b = kreGetBrushCommon();
            b->Size = 5;
            b->Capacity = 100;
            b->SizeVary = b->CapVary = b->ColorVary = 0;
            b->JitterOn = false;
            b->PrimaryColor = b->PolyColor = 0x000000;
            b->PolyColorIndex = 0;
            b->SchemeIndex = 0;
            kreUpdateBrush();
        }
        w->PressBrushSlot(0);
        loadBrush();
        recordStrokes();
        QTest::keyClick(w.get(), actionKey);
        QApplication::processEvents();
        if (actionKey == Qt::Key_F7) {
            // One opaque red cell, stamped every few pixels along the stroke.
            structNozzleSettings* s = w->dataKeeper->NozzleSettings;
            QImage cell(12, 12, QImage::Format_ARGB32);
            cell.fill(QColor(200, 0, 0));
            EXPECT_TRUE(s->SourceBitmap->AssignImage(cell));
            if (!s->SourceBitmap->HasAlphaChannel()) s->SourceBitmap->AlphaFill(255);
            s->Columns = s->Rows = 1;
            s->Valid = 1;
            s->FileName = QStringLiteral("cell.png");
            s->Step = 6;
            s->Capacity = 100;
        }
        for (QAction* a : w->menuHolder->popShapeClassic->actions())
            if (TfrmMenuHolder::TagOf(a) == 1) a->trigger();   // free hand
        QApplication::processEvents();
    }

    std::vector<std::uint8_t> pixels() const {
        const TIEBitmap* b = layer()->Bitmap;
        std::vector<std::uint8_t> out;
        for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + b->Width() * 3);
        return out;
    }
    // A move handed to the engine when a stroke takes it; else served as it comes.
    void step(TPoint p) {
        TActionShapeHand* h = hand();
        if (!h || !page->ButtonDown) {
            move(p);
            QApplication::processEvents();
            return;
        }
        EXPECT_TRUE(handMove(p));
    }
    void stroke(int y) {
        press({20, y});
        for (int x = 30; x <= 140; x += 10) step({x, y + (x / 10) % 3});
        release({140, y});
        QApplication::processEvents();
    }
    void key(Qt::Key k) {
        QApplication::setActiveWindow(w.get());
        QTest::keyClick(w.get(), k, Qt::ControlModifier);
        QApplication::processEvents();
    }
    bool marked() const {
        w->paintBook->RefreshChangeMarks();
        return w->paintBook->tabText(0).endsWith(QStringLiteral(" *"));
    }
};

} // namespace

TEST(UndoDuringStroke, AKeyInTheMiddleOfAStrokeEndsItAndUndoingEverythingGivesThePictureBack) {
    struct Action {
        const char* name;
        Qt::Key key;
    };
    for (const Action action : {Action{"Draw", Qt::Key_F1}, Action{"Ornaments", Qt::Key_F5},
                                Action{"Image nozzle", Qt::Key_F7}})
        for (const Qt::Key mid : {Qt::Key_Z, Qt::Key_Y}) {
            SCOPED_TRACE(action.name);
            SCOPED_TRACE(mid == Qt::Key_Z ? "Ctrl+Z" : "Ctrl+Y");
            Program p(action.key);
            ASSERT_NE(p.page->CurrentAction, nullptr);
            // A page saved to a file: a page without one counts as unsaved from its start.
            p.page->BackgroundContainer->FileName = QStringLiteral("saved.png");
            p.page->BackgroundContainer->NoFile = false;
            p.page->MarkSaved();
            ASSERT_FALSE(p.marked());
            const std::vector<std::uint8_t> original = p.pixels();

            // Two strokes, the second taken back (so that there is a step to redo).
            p.stroke(30);
            const std::vector<std::uint8_t> first = p.pixels();
            ASSERT_FALSE(first == original) << "the stroke painted nothing";
            EXPECT_TRUE(p.marked());
            p.stroke(80);
            ASSERT_FALSE(p.pixels() == first);
            p.key(Qt::Key_Z);
            ASSERT_TRUE(p.pixels() == first);

            // A third stroke across both, the key pressed half-way and the drag going on.
            p.press({80, 10});
            for (int y = 20; y <= 60; y += 10) p.step({80 + y / 4, y});
            p.key(mid);
            EXPECT_FALSE(p.page->ButtonDown) << "the stroke goes on under the key";
            const std::vector<std::uint8_t> atTheKey = p.pixels();
            for (int y = 70; y <= 110; y += 10) p.step({80 + y / 4, y});
            p.release({108, 110});
            QApplication::processEvents();
            // Nothing more is painted once the stroke has ended; Ctrl+Z took that stroke back
            // whole, and Ctrl+Y had nothing to bring again after it.
            EXPECT_TRUE(p.pixels() == atTheKey);
            EXPECT_EQ(p.pixels() == first, mid == Qt::Key_Z);
            EXPECT_TRUE(p.marked());

            // Everything taken back: the picture as it was, and no mark.
            for (int i = 0; i < 6; ++i) p.key(Qt::Key_Z);
            EXPECT_EQ(p.layer()->UndoIndex, -1);
            EXPECT_TRUE(p.pixels() == original) << "paint is left that no undo removes";
            EXPECT_FALSE(p.marked());
            // And brought again: the first stroke and the one the key ended, each one step.
            for (int i = 0; i < 6; ++i) p.key(Qt::Key_Y);
            if (mid == Qt::Key_Y) {
                EXPECT_TRUE(p.pixels() == atTheKey);
            }
            EXPECT_FALSE(p.pixels() == first);
            EXPECT_TRUE(p.marked());
            p.key(Qt::Key_Z);
            EXPECT_TRUE(p.pixels() == first);
        }
}
