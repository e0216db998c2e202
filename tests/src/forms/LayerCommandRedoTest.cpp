// Redo after a layer command was taken back, in the real main window with the real engine:
// the bar's Redo brings the command again, with the pixels the layers had when it was
// made, and a step undone before the command never comes back into a layer. And what
// Undo and Redo leave, by design, to the layer they act on.
#include "../app/QuillmoorTestSupport.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "document/TDataKeeper.h"
#include "bus/BusMessages.h"
#include "bus/TfrmDialog.h"
#include "controls/TqlButton.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmLayersTool.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIELayerThumbnailView.h"

#include <QApplication>
#include <QListWidgetItem>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// One layer as the painter sees it: place, size and every colour and alpha byte.
struct Shown {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    bool operator==(const Shown&) const = default;
};

std::vector<Shown> shownLayers(TImageEnVect* v) {
    std::vector<Shown> out;
    for (int i = 0; i < v->LayersCount(); ++i) {
        const TIELayer* l = v->Layers(i);
        const TIEBitmap* b = l->Bitmap();
        Shown s{l->PosX, l->PosY, b->Width(), b->Height(), {}};
        for (int y = 0; y < b->Height(); ++y) s.pixels.insert(s.pixels.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
        if (const TIEBitmap* a = b->AlphaChannelOrNull())
            for (int y = 0; y < a->Height(); ++y) s.pixels.insert(s.pixels.end(), a->ScanLine(y), a->ScanLine(y) + a->Width());
        out.push_back(std::move(s));
    }
    return out;
}

void click(TqlButton* b) {
    const QPoint c = b->rect().center();
    QTest::mousePress(b, Qt::LeftButton, {}, c);
    QTest::mouseRelease(b, Qt::LeftButton, {}, c);
}

enum Command { del, merge, stamp };
const char* const names[] = {"delete", "merge", "stamp"};

struct Page {
    ProgramFolder folder;
    std::unique_ptr<TfrmQuillmoor> w;
    TfrmPaint* page = nullptr;
    TfrmLayersTool* panel = nullptr;
    int nextW = 40, nextH = 30;
    TColor nextColour = clRed;
    bool nextTransparent = false;

    Page() {
        w = std::make_unique<TfrmQuillmoor>(nullptr, folder.path());
        new TfrmDialog(w.get());
        w->show();
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        page = w->paintBook->AddImage(120, 90, clYellow, false);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CLICKED, page);
        panel = qobject_cast<TfrmLayersTool*>(w->delegateRIB->LayersPanel);
        panel->Confirm = [](const QString&) { return true; };
        panel->AskNewLayer = [this](int& width, int& height, unsigned& colour, bool& transparent) {
            width = nextW, height = nextH, colour = nextColour, transparent = nextTransparent;
            return true;
        };
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
    }
    TImageEnVect* view() const { return page->PaintView; }
    // A new layer through the panel, then moved on the page as a drag moves it.
    void add(TColor colour, int x, int y) {
        nextColour = colour;
        panel->btnLayerEmtyClick(panel->btnLayerEmty);
        view()->CurrentLayer()->PosX = x;
        view()->CurrentLayer()->PosY = y;
        view()->NotifyLayer(view()->LayersCurrent(), ielMoved);
    }
    // The layer chosen in the panel's list.
    void choose(int layer) { panel->PaintLayers->SetSelectedImage(panel->PaintLayers->EntryOfLayer(layer)); }
    // One undoable edit of the current layer: a band of it turned to its opposite colours.
    void paint(int top) {
        TImageContainer* c = page->CurrentContainer;
        ASSERT_NE(c, nullptr);
        kreSelectSurfaceById(c->SurfaceId);
        const TkreRect band{0, top, c->Width, top + 6};
        kreSetUndoRect(&band, 1);
        c->UndoBufferNewGroup();
        c->UndoBufferAdd();
        ASSERT_TRUE(kreProcArithBool(&band, 6, 255));
        c->Commit();
        sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
    }
    void undo() { click(w->toolUndo); }
    void redo() { click(w->toolRedo); }
    // A panel command that takes layers away: delete (the current one), merge (1 and 2), stamp.
    void command(Command c) {
        switch (c) {
        case del: panel->btnLayerDeleteClick(nullptr); break;
        case merge:
            panel->PaintLayers->clearSelection();
            for (int l : {1, 2}) panel->PaintLayers->item(panel->PaintLayers->EntryOfLayer(l))->setSelected(true);
            panel->btnLayerMergeClick(nullptr);
            break;
        case stamp: panel->btnLayerStampClick(nullptr); break;
        }
    }
};

} // namespace

// A band painted on a layer and taken back, then a command that removes that layer (delete,
// merge, stamp): the command is the newest step. Undo takes the command back; Redo must bring
// the command again, not the band the painter had dropped before it, and Undo after that
// gives the layer back as it was when the command was made.
TEST(LayerCommandRedo, RedoAfterUndoOfACommandBringsTheCommandNotAStepDroppedBeforeIt) {
    for (Command command : {del, merge, stamp}) {
        SCOPED_TRACE(names[command]);
        Page p;
        p.add(clRed, 10, 10);
        p.add(clBlue, 30, 20);
        p.choose(1);
        p.paint(4);
        p.undo();
        ASSERT_EQ(p.page->CurrentContainer->UndoIndex, -1);
        ASSERT_EQ(p.page->CurrentContainer->UndoCount(), 1);   // the band, to redo
        const std::vector<Shown> before = shownLayers(p.view());
        p.command(command);
        const std::vector<Shown> after = shownLayers(p.view());
        ASSERT_NE(after, before);
        p.undo();
        EXPECT_TRUE(shownLayers(p.view()) == before);
        p.redo();
        EXPECT_TRUE(shownLayers(p.view()) == after) << "Redo did not bring the " << names[command] << " again";
        p.undo();
        EXPECT_TRUE(shownLayers(p.view()) == before);
        // Nothing but the command is left to redo.
        p.redo();
        EXPECT_TRUE(shownLayers(p.view()) == after);
        p.redo();
        EXPECT_TRUE(shownLayers(p.view()) == after);
    }
}

// A stamp taken back, then a step of the background made before the stamp taken back too
// (the background chosen for it), then Redo on the other layer: the stamp comes again whole,
// its merged picture on the background, never the layers gone over a background without it.
TEST(LayerCommandRedo, RedoOfAStampBringsItsPictureWhenTheBackgroundWasTakenFurtherBack) {
    Page p;
    p.add(clRed, 10, 10);
    p.choose(0);
    p.paint(10);
    p.choose(1);
    const std::vector<Shown> before = shownLayers(p.view());
    p.panel->btnLayerStampClick(nullptr);
    const std::vector<Shown> after = shownLayers(p.view());
    ASSERT_EQ(after.size(), 1u);
    p.undo();
    ASSERT_TRUE(shownLayers(p.view()) == before);
    ASSERT_EQ(p.view()->LayersCurrent(), 1);
    // The background's band, made before the stamp, taken back as well.
    p.choose(0);
    p.undo();
    EXPECT_FALSE(shownLayers(p.view()) == before);
    p.choose(1);
    p.redo();
    EXPECT_TRUE(shownLayers(p.view()) == after) << "the stamp came back without its picture";
    p.undo();
    EXPECT_TRUE(shownLayers(p.view()) == before);
    p.redo();
    EXPECT_TRUE(shownLayers(p.view()) == after);
}

// By design Undo and Redo act on the current layer and on the page's layer commands: a
// step of another layer waits until that layer is chosen. Undo all from the background
// takes back its later band, the new layer (its move, then itself), then its first band;
// Redo all from there stops on the new layer, which has nothing to redo, and the
// background's later band comes back once the background is chosen.
TEST(LayerCommandRedo, RedoAllLeavesOtherLayersStepsUntilTheLayerIsChosen) {
    Page p;
    p.page->SelectLayer(0, false);
    p.paint(10);
    p.add(clRed, 10, 10);
    p.choose(0);
    p.paint(40);
    const std::vector<Shown> end = shownLayers(p.view());
    int undos = 0, redos = 0;
    while (p.page->Undo()) ++undos;
    EXPECT_EQ(undos, 4);   // the later band, the move, the new layer, the first band
    EXPECT_EQ(p.view()->LayersCount(), 1);
    while (p.page->Redo()) ++redos;
    EXPECT_EQ(redos, 3);
    EXPECT_EQ(p.view()->LayersCount(), 2);
    EXPECT_EQ(p.view()->LayersCurrent(), 1);
    EXPECT_FALSE(shownLayers(p.view()) == end);
    p.choose(0);
    EXPECT_TRUE(p.page->Redo());
    EXPECT_TRUE(shownLayers(p.view()) == end);
    EXPECT_FALSE(p.page->Redo());
}

// A layer painted twice, then taken away by a command; the command undone, redone and undone
// again: the layer comes back with both its steps, and Undo on it takes them back in turn.
TEST(LayerCommandRedo, ALayerTakenAwayByARedoneCommandComesBackWithItsSteps) {
    for (Command command : {del, merge, stamp}) {
        SCOPED_TRACE(names[command]);
        Page p;
        p.add(clRed, 10, 10);
        p.add(clBlue, 30, 20);
        p.choose(2);
        const std::vector<Shown> unpainted = shownLayers(p.view());
        p.paint(4);
        const std::vector<Shown> once = shownLayers(p.view());
        p.paint(14);
        const std::vector<Shown> before = shownLayers(p.view());
        p.command(command);
        const std::vector<Shown> after = shownLayers(p.view());
        ASSERT_NE(after, before);
        p.undo();
        ASSERT_TRUE(shownLayers(p.view()) == before);
        p.redo();
        ASSERT_TRUE(shownLayers(p.view()) == after);
        p.undo();
        ASSERT_TRUE(shownLayers(p.view()) == before);
        p.choose(2);
        p.undo();
        EXPECT_TRUE(shownLayers(p.view()) == once) << "the layer's second band was lost";
        p.undo();
        EXPECT_TRUE(shownLayers(p.view()) == unpainted) << "the layer's first band was lost";
    }
}

// A stroke dragged on a new transparent layer, the layers stamped, the stamp taken back and
// brought again by the bar's buttons: the stamped picture (the stroke on the background) comes
// back each time, in the layers and on screen (the view once showed the background without it).
TEST(LayerCommandRedo, RedoOfAStampAfterAStrokeDraggedOnANewLayerShowsTheStroke) {
    Page p;
    p.nextW = 120, p.nextH = 90, p.nextTransparent = true;
    p.panel->btnLayerEmtyClick(p.panel->btnLayerEmty);
    ASSERT_EQ(p.view()->LayersCount(), 2);
    p.w->dataKeeper->RenderParams->RecordUndo = true;
    p.w->dataKeeper->RenderParams->CommitAfterApply = true;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, p.page);
    p.view()->SetZoom(100);
    p.view()->SetViewXY(0, 0);
    QApplication::processEvents();
    kreSetAction(kreActionDraw);
    kreGetBrushCommon()->PrimaryColor = 0x0000FF;
    kreGetBrushCommon()->Capacity = 100;
    QWidget* port = p.view()->viewport();
    auto send = [&](QEvent::Type type, int x, int y, Qt::MouseButton b, Qt::MouseButtons bs) {
        const QPointF q(p.view()->XBmp2Scr(x), p.view()->YBmp2Scr(y));
        QMouseEvent e(type, q, port->mapToGlobal(q), b, bs, Qt::NoModifier);
        QApplication::sendEvent(port, &e);
        QApplication::processEvents();
    };
    send(QEvent::MouseButtonPress, 10, 10, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 30; ++i) send(QEvent::MouseMove, 10 + 3 * i, 10 + 2 * i, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, 100, 70, Qt::LeftButton, Qt::NoButton);
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    const std::vector<Shown> stroked = shownLayers(p.view());
    ASSERT_EQ(p.page->CurrentContainer->UndoCount(), 1) << "the drag made no stroke";
    p.panel->btnLayerStampClick(nullptr);
    const std::vector<Shown> after = shownLayers(p.view());
    ASSERT_EQ(after.size(), 1u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        p.undo();
        EXPECT_TRUE(shownLayers(p.view()) == stroked);
        p.redo();
        EXPECT_TRUE(shownLayers(p.view()) == after) << "the stamp came back without its picture";
        QApplication::processEvents();
        const QImage shown = port->grab().toImage();
        p.view()->Update();
        EXPECT_TRUE(shown == port->grab().toImage()) << "the view does not show the stamp brought back";
    }
}
