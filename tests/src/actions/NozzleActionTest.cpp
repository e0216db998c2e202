// The image nozzle through the real page of the real main window: the action chosen by its
// key, its hand-over to the engine at every press, the pixels the engine stamps and undo.
#include "PageWindow.h"
#include "actions/TActionNozzle.h"
#include "actions/TActionShapeHand.h"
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
#include "forms/actions/TFormActionNozzle.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "vcl/TThread.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

namespace {

// Six cells of solid, distinct colours (opaque), cols x rows of cw x ch.
const QColor kCellColours[6] = {QColor(200, 0, 0), QColor(0, 160, 0), QColor(0, 0, 220),
                                QColor(230, 200, 0), QColor(150, 0, 150), QColor(0, 140, 160)};

// Colours run row by row, so a cell's number picks its colour: in a grid of three columns, row 1,
// column 1 is index 1 * 3 + 1 = 4. Beyond six cells they repeat.
QImage cellGrid(int cols, int rows, int cw, int ch) {
    QImage img(cols * cw, rows * ch, QImage::Format_ARGB32);
    QPainter p(&img);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) p.fillRect(c * cw, r * ch, cw, ch, kCellColours[(r * cols + c) % 6]);
    return img;
}

// The main window on its own program folder, with one white page, the nozzle chosen by F7.
struct Program : PageWindow {

    // F7 goes through the window's own key handling, and the events are processed so that the page
    // has its new action before a test touches it.
    explicit Program(int width = 240, int height = 180) : PageWindow(width, height) {
        EXPECT_TRUE(exposed);
        kreGetDrawParams()->DrawMode = 0;
        w->dataKeeper->RenderParams->RecordUndo = true;
        w->dataKeeper->RenderParams->CommitAfterApply = true;
        QTest::keyClick(w.get(), Qt::Key_F7);
        QApplication::processEvents();
    }

    structNozzleSettings* settings() const { return w->dataKeeper->NozzleSettings; }
    TkreNozzleParams* block() const { return w->dataKeeper->NozzleParams; }
    // Null whenever the page's current action is of another kind, so tests that switch actions
    // check it before use.
    TActionNozzle* nozzle() const { return dynamic_cast<TActionNozzle*>(page->CurrentAction); }

    // Makes `image` the loaded nozzle of cols x rows cells, as the form would.
    void setNozzle(const QImage& image, int cols, int rows) {
        structNozzleSettings* s = settings();
        ASSERT_TRUE(s->SourceBitmap->AssignImage(image));
        // A picture without an alpha channel would be refused at the press, so it is made fully
        // opaque here.
        if (!s->SourceBitmap->HasAlphaChannel()) s->SourceBitmap->AlphaFill(255);
        s->Columns = cols;
        s->Rows = rows;
        s->Valid = 1;
        s->FileName = QStringLiteral("test.png");
    }

    // Turns layer pixels into viewport positions, so tests can give layer coordinates whatever the
    // view's zoom or offset.
    QPoint at(int x, int y) const { return QPoint(page->PaintView->XBmp2Scr(x), page->PaintView->YBmp2Scr(y)); }
    void chooseShape(int tag) {
        for (QAction* a : w->menuHolder->popShapeClassic->actions())
            if (TfrmMenuHolder::TagOf(a) == tag) a->trigger();
    }
    void press(int x, int y) { QTest::mousePress(viewport(), Qt::LeftButton, {}, at(x, y)); }
    void move(int x, int y) {
        const QPoint p = at(x, y);
        // Written out by hand so that the event carries the left button as held and no button as
        // its cause, which is how Qt describes a drag.
        QMouseEvent e(QEvent::MouseMove, QPointF(p), viewport()->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(viewport(), &e);
    }
    void release(int x, int y) { QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at(x, y)); }
    // A free-hand drag through the points, each move handed to the engine before the next.
    void drag(const std::vector<QPoint>& path) {
        press(path.front().x(), path.front().y());
        for (std::size_t i = 1; i < path.size(); ++i) {
            TActionShapeHand* h = hand();
            // Read before the move is sent; read afterwards, it could already include this move
            // and the wait would not be met.
            const int before = h ? h->HandedMoves() : 0;
            move(path[i].x(), path[i].y());
            // The wait needs both a higher count and nothing pending. A refused drag hands over no
            // moves, and other shapes may have no hand object, so those just process events.
            if (h && !nozzle()->DragRefused()) waitUntil([&] { return h->HandedMoves() > before && !h->HandData.Pending; });
            else QApplication::processEvents();
        }
        release(path.back().x(), path.back().y());
        QApplication::processEvents();
    }

    std::vector<std::uint8_t> pixels() const {
        const TIEBitmap* b = layer()->Bitmap;
        std::vector<std::uint8_t> out;
        for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + b->Width() * 3);
        return out;
    }
    // The colours on the layer (as 0xRRGGBB).
    std::set<unsigned> colours() const {
        // The bytes lie blue, green, red and are packed here as 0xRRGGBB, the reverse of a TColor:
        // red 200 is 0xC80000 in this set and 0x0000C8 as a TColor.
        std::set<unsigned> out;
        const TIEBitmap* b = layer()->Bitmap;
        for (int y = 0; y < b->Height(); ++y)
            for (int x = 0; x < b->Width(); ++x) {
                const std::uint8_t* p = b->ScanLine(y) + 3 * x;
                out.insert(unsigned(p[2]) << 16 | unsigned(p[1]) << 8 | p[0]);
            }
        return out;
    }
};

// Packs a colour in the same order as colours(), so the two can be compared directly.
unsigned rgb(const QColor& c) { return unsigned(c.red()) << 16 | unsigned(c.green()) << 8 | unsigned(c.blue()); }

} // namespace

TEST(NozzleAction, F7GivesThePageTheNozzleActionAndItsFormWithTheClassicShapesWithoutTextAndFilledItems) {
    Program p;
    EXPECT_EQ(p.w->dataKeeper->ActionType, 7);
    ASSERT_NE(p.nozzle(), nullptr);
    EXPECT_EQ(p.nozzle()->ClassName(), "TActionNozzle");
    EXPECT_NE(dynamic_cast<TFormActionNozzle*>(p.w->delegateLEB->CurrentForm), nullptr);
    EXPECT_EQ(TDelegateLEB::FormWidth(7), 240);
    EXPECT_EQ(p.w->menuHolder->ShapePopup, p.w->menuHolder->popShapeClassic);
    for (QAction* a : p.w->menuHolder->popShapeClassic->actions()) {
        const int tag = TfrmMenuHolder::TagOf(a);
        // These are the tags of the shapes the nozzle does not offer. The menu is shared, so the
        // items are hidden rather than removed.
        if (tag == 14 || tag == 15 || tag == 16 || tag == 17 || tag == 3 || tag == 4 || tag == 6 || tag == 7 ||
            tag == 11 || tag == 12) {
            EXPECT_FALSE(a->isVisible()) << a->text().toStdString();
        }
    }
    // A press re-selects the engine action, whatever was chosen since.
    p.setNozzle(cellGrid(3, 2, 20, 20), 3, 2);
    // Chooses another engine action behind the page's back. The nozzle set just before is needed,
    // since a press without a valid one is refused.
    kreSetAction(kreActionDraw);
    p.press(50, 50);
    EXPECT_EQ(kreGetAction(), int(kreActionNozzle));
    p.release(50, 50);
}

TEST(NozzleAction, CellSizesAndResamplingFollowScaleOrSize) {
    struct Case {
        const char* name;
        int cols, rows, cw, ch;
        bool useScale;
        int scale, size, cellNumber;
        int sentW, sentH;
        bool resampled;
        float cellW, cellH;
    };
    // By Size, the factor is Size over the longer cell side: 30 / 60 halves a 30 x 60 cell to 15 x
    // 30. By Scale it is a percentage: 10 % of a 99 x 45 sheet is 9.9 x 4.5, sent as 10 x 4.
    const Case cases[] = {
        {"300x200, 3 x 2, Size 50", 3, 2, 100, 100, false, 100, 50, 1, 150, 100, true, 50.0f, 50.0f},
        {"Scale 100 sends the source", 3, 2, 100, 100, true, 100, 50, 2, 300, 200, false, 100.0f, 100.0f},
        {"Size equal to the longer cell side", 4, 1, 30, 60, false, 100, 60, 3, 120, 60, false, 30.0f, 60.0f},
        {"Size halves a tall cell", 4, 1, 30, 60, false, 100, 30, 4, 60, 30, true, 15.0f, 30.0f},
        {"Scale 150", 3, 2, 20, 20, true, 150, 60, 6, 90, 60, true, 30.0f, 30.0f},
        {"Scale 10 of odd cells", 3, 1, 33, 45, true, 10, 60, 1, 10, 4, true, 3.3f, 4.5f},
    };
    Program p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.setNozzle(cellGrid(c.cols, c.rows, c.cw, c.ch), c.cols, c.rows);
        structNozzleSettings* s = p.settings();
        s->UseScale = c.useScale;
        // Scale and Size are both set in every case, but UseScale decides which one counts: the
        // first case has Scale 100 and still halves its cells.
        s->Scale = c.scale;
        s->Size = c.size;
        s->CellNumber = c.cellNumber;
        s->PaintingStyle = 1;
        s->Step = 17;
        s->Capacity = 80;
        p.press(100, 90);
        p.release(100, 90);
        const TIEBitmap* sent = p.nozzle()->SentImage();
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->Width(), c.sentW);
        EXPECT_EQ(sent->Height(), c.sentH);
        // At a factor of one the source bitmap itself is handed over; otherwise a resampled
        // picture is sent and the source keeps its size.
        EXPECT_EQ(sent == s->SourceBitmap, !c.resampled);
        EXPECT_TRUE(sent->HasAlphaChannel());
        const TkreNozzleParams* b = p.block();
        // Cell sizes come from the source cell times the factor and keep their fraction. In the
        // last case that is 3.3, not the rounded sheet's 10 / 3.
        EXPECT_FLOAT_EQ(b->CellWidth, c.cellW);
        EXPECT_FLOAT_EQ(b->CellHeight, c.cellH);
        EXPECT_EQ(b->Rows, c.rows);
        EXPECT_EQ(b->Columns, c.cols);
        // The setting counts cells from 1 and the engine from 0.
        EXPECT_EQ(b->CellIndex, c.cellNumber - 1);
        EXPECT_EQ(b->PaintingStyle, 1);
        EXPECT_EQ(b->Step, 17);
        EXPECT_EQ(b->Capacity, 80);
    }
}

TEST(NozzleAction, ASingleCellStrokePaintsThatCellsColoursAlongFreeHandLineAndPolyline) {
    // A new program for each shape, so the colour set and the undo count belong to one stroke.
    for (const int mode : {1, 13, 8}) {
        SCOPED_TRACE(mode);
        Program p;
        p.chooseShape(mode);
        p.setNozzle(cellGrid(3, 2, 16, 16), 3, 2);
        structNozzleSettings* s = p.settings();
        s->PaintingStyle = 2;
        s->CellNumber = 5;
        s->UseScale = 1;
        // At 100 the picture is not resampled, so no mixed colours can arise at the borders
        // between cells.
        s->Scale = 100;
        s->Step = 12;
        s->Capacity = 100;
        p.drag({{30, 40}, {80, 60}, {130, 90}, {180, 120}});
        const std::set<unsigned> cols = p.colours();
        // Cell 5 is index 4. The exact set, white and that one colour, rules out both neighbouring
        // cells and blended edges.
        EXPECT_EQ(cols, (std::set<unsigned>{0xFFFFFF, rgb(kCellColours[4])}));
        // The whole drag makes one undo step, however many points it passes.
        ASSERT_EQ(p.layer()->UndoCount(), 1);
    }
}

TEST(NozzleAction, EveryValidPressHandsTheEngineTheNozzleAgain) {
    Program p;
    p.setNozzle(cellGrid(1, 1, 20, 20), 1, 1);   // one red cell
    p.settings()->Scale = 100;
    p.drag({{30, 30}, {60, 30}});
    EXPECT_EQ(p.colours(), (std::set<unsigned>{0xFFFFFF, rgb(kCellColours[0])}));
    // Nothing but the pixels changes: the next press paints with the new ones.
    p.settings()->SourceBitmap->Fill(TColor(0xDC0000));   // blue
    p.drag({{30, 120}, {60, 120}});
    EXPECT_TRUE(p.colours().count(0x0000DC));
    // The first stroke keeps its red of 200: the new picture affects later strokes and not what is
    // already on the layer.
    EXPECT_EQ(p.layer()->Bitmap->Pixel(45, 30), TColor(0x0000C8));
    EXPECT_EQ(p.layer()->Bitmap->Pixel(45, 120), TColor(0xDC0000));
    EXPECT_EQ(p.layer()->UndoCount(), 2);
    // One undo for each stroke brings back the plain white page.
    p.layer()->Undo();
    p.layer()->Undo();
    EXPECT_EQ(p.colours(), std::set<unsigned>{0xFFFFFF});
}

TEST(NozzleAction, ARefusedPressSwallowsItsDragAndLeavesPixelsAndUndoAsTheyWere) {
    struct Case {
        const char* name;
        std::function<void(Program&)> set;
    };
    // Each entry spoils one condition of a nozzle that has just painted. With 61 columns on a
    // sheet 60 pixels wide, a cell is narrower than one pixel.
    const Case cases[] = {
        {"no nozzle", [](Program& p) { p.settings()->Valid = 0; }},
        {"no rows", [](Program& p) { p.settings()->Rows = 0; }},
        {"cells narrower than a pixel", [](Program& p) { p.settings()->Columns = 61; }},
        {"grey picture without alpha",
         [](Program& p) {
             p.settings()->SourceBitmap->Allocate(60, 40, ie8g);
         }},
        {"a size that leaves no pixel across",
         [](Program& p) {
             // Size 10 against the longer side of 400 gives a factor of 0.025, and the width of 2
             // shrinks to 0.05, which leaves no pixel.
             p.setNozzle(cellGrid(1, 1, 2, 400), 1, 1);
             p.settings()->UseScale = 0;
             p.settings()->Size = 10;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        p.setNozzle(cellGrid(3, 2, 20, 20), 3, 2);
        // Gives the layer pixels and an undo step of its own, which the refused drag could
        // otherwise damage unnoticed.
        p.drag({{20, 20}, {60, 20}});   // a stroke that counts
        const std::vector<std::uint8_t> before = p.pixels();
        ASSERT_EQ(p.layer()->UndoCount(), 1);
        c.set(p);
        const int handed = p.hand()->HandedMoves();
        p.press(40, 100);
        // The refusal lasts for the whole drag: the moves are swallowed and the hand shape does
        // not even count as down.
        EXPECT_TRUE(p.nozzle()->DragRefused());
        p.move(80, 110);
        p.move(120, 120);
        QApplication::processEvents();
        EXPECT_EQ(p.hand()->HandedMoves(), handed);
        EXPECT_FALSE(p.hand()->IsDown);
        p.release(120, 120);
        QApplication::processEvents();
        // The release ends the refusal, so the next press is judged afresh.
        EXPECT_FALSE(p.nozzle()->DragRefused());
        EXPECT_EQ(p.pixels(), before);
        EXPECT_EQ(p.layer()->UndoCount(), 1);
    }
}

TEST(NozzleAction, ChangingNozzlesBetweenStrokesSwitchingToDrawAndBackAndClosingThePage) {
    Program p;
    p.setNozzle(cellGrid(3, 2, 20, 20), 3, 2);
    p.drag({{20, 20}, {80, 40}, {140, 60}});
    p.setNozzle(cellGrid(2, 2, 40, 30), 2, 2);
    p.settings()->UseScale = 0;
    // The longer side of the 40 x 30 cells is brought to 25, a factor of 0.625, so this stroke
    // uses a resampled picture after an unscaled one.
    p.settings()->Size = 25;
    p.drag({{20, 120}, {80, 140}});
    EXPECT_EQ(p.layer()->UndoCount(), 2);
    QTest::keyClick(p.w.get(), Qt::Key_F1);   // Draw
    QApplication::processEvents();
    EXPECT_EQ(p.page->CurrentAction->ClassName(), "TActionDraw");
    QTest::keyClick(p.w.get(), Qt::Key_F7);
    QApplication::processEvents();
    ASSERT_NE(p.nozzle(), nullptr);
    // The form listed the program's (empty) nozzle folder: nothing is loaded now.
    p.press(100, 100);
    // The settings no longer hold a valid nozzle after the switch, so the press is refused until
    // one is set again below.
    EXPECT_TRUE(p.nozzle()->DragRefused());
    p.release(100, 100);
    p.setNozzle(cellGrid(3, 2, 20, 20), 3, 2);
    p.drag({{150, 150}, {200, 160}});
    // Three strokes, three steps: switching actions kept the earlier steps, and the refused press
    // added none.
    EXPECT_EQ(p.layer()->UndoCount(), 3);
    // The page closes while the nozzle action is still current. Processing the events afterwards
    // lets anything posted by the close run before the window goes.
    p.w->paintBook->ClosePage(p.w->paintBook->ActivePageIndex());
    QApplication::processEvents();
}
