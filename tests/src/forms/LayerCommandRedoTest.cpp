// Redo after a layer command was taken back, in the real main window with the real engine:
// the bar's Redo brings the command again, with the pixels the layers had when it was
// made, and a step undone before the command never comes back into a layer. And what
// Undo and Redo leave, by design, to the layer they act on.
#include "../app/LayersPanelPage.h"
#include "../app/QuillmoorTestSupport.h"
#include "app/TDelegateLEB.h"
#include "app/TDelegateRIB.h"
#include "actions/TActionBasic.h"
#include "actions/TActionMarker.h"
#include "actions/TAssistorMarker.h"
#include "forms/actions/TFormActionMarker.h"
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
#include <functional>
#include <memory>
#include <string>
#include <utility>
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

struct Page : LayersPanelPage {
    Page() : LayersPanelPage(clYellow, 120, 90) {}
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
    // Ctrl+Z and Ctrl+Y as the painter types them.
    void ctrl(Qt::Key key) {
        QTest::keyClick(w.get(), key, Qt::ControlModifier);
        QApplication::processEvents();
    }
    // A real drag on the page's view, between two points of the image.
    void drag(QPoint from, QPoint to) {
        QWidget* port = view()->viewport();
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons bs) {
            const QPointF q(view()->XBmp2Scr(at.x()), view()->YBmp2Scr(at.y()));
            QMouseEvent e(type, q, port->mapToGlobal(q), b, bs, Qt::NoModifier);
            QApplication::sendEvent(port, &e);
            QApplication::processEvents();
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 8; ++i) send(QEvent::MouseMove, from + (to - from) * i / 8, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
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

// A band painted on a layer, then a command that takes the layer away; the command undone and
// the band taken back on its own (it waits on the layer to be redone). The command redone from
// the background and undone again: the layer comes back still holding the band to redo, and
// Ctrl+Y on it brings the band.
TEST(LayerCommandRedo, ALayerTakenAwayByARedoneCommandKeepsTheStepItWaitsToRedo) {
    for (Command command : {del, merge, stamp}) {
        SCOPED_TRACE(names[command]);
        Page p;
        p.add(clRed, 10, 10);
        p.add(clBlue, 30, 20);
        p.choose(2);
        const std::vector<Shown> unpainted = shownLayers(p.view());
        p.paint(4);
        const std::vector<Shown> painted = shownLayers(p.view());
        p.command(command);
        const std::vector<Shown> after = shownLayers(p.view());
        ASSERT_NE(after, painted);
        p.ctrl(Qt::Key_Z);
        ASSERT_TRUE(shownLayers(p.view()) == painted);
        p.choose(2);
        p.ctrl(Qt::Key_Z);
        ASSERT_TRUE(shownLayers(p.view()) == unpainted);
        p.choose(0);
        p.ctrl(Qt::Key_Y);
        EXPECT_LT(p.view()->LayersCount(), 3) << "Redo did not bring the " << names[command] << " again";
        p.ctrl(Qt::Key_Z);
        ASSERT_TRUE(shownLayers(p.view()) == unpainted);
        p.choose(2);
        p.ctrl(Qt::Key_Y);
        EXPECT_TRUE(shownLayers(p.view()) == painted) << "the band waiting on the layer was lost";
    }
}

// The page has an action after each layer command that takes the action's layer away, and
// after the command's undo and redo: the action panels' commands
// (markers, warp grips) and the shape popup reach it without a press on the page first.
TEST(LayerCommandRedo, ThePageHasItsActionAfterEveryLayerCommandAndItsUndoAndRedo) {
    for (Command command : {del, merge, stamp}) {
        SCOPED_TRACE(names[command]);
        Page p;
        p.add(clRed, 10, 10);
        p.add(clBlue, 30, 20);
        p.choose(2);
        // A click on the page binds the action to the layer chosen.
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CLICKED, p.page);
        ASSERT_NE(p.page->CurrentAction, nullptr);
        ASSERT_EQ(p.page->CurrentAction->Container, p.page->Containers[2]);
        // Bound to a layer of the page; a layer the step makes current gets it at the next
        // press, as a layer chosen in the list does.
        auto expectBound = [&](const char* when) {
            ASSERT_NE(p.page->CurrentAction, nullptr) << when;
            EXPECT_TRUE(p.page->Containers.contains(p.page->CurrentAction->Container)) << when;
        };
        p.command(command);
        expectBound("after the command");
        p.ctrl(Qt::Key_Z);
        expectBound("after its undo");
        // Bound to a layer the redo takes away again.
        p.choose(2);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CLICKED, p.page);
        p.ctrl(Qt::Key_Y);
        expectBound("after its redo");
    }
}

// A layer placed and turned by drags on the page, then fixed with the panel's Fix (its pixels
// turned, its place moved to hold them), then a new layer. Every undo and redo leaves the fixed
// layer unturned (the turn is in its pixels now, never shown twice) and keeps the fix's move:
// undoing the placement takes the layer back by the distance it was dragged, not to a place the
// fix no longer matches; redo-all gives the page as it was.
TEST(LayerCommandRedo, UndoAndRedoAfterAFixKeepTheFixedLayerAsFixed) {
    Page p;
    p.add(clRed, 40, 30);
    TIELayer* fixedLayer = p.view()->Layers(1);
    const int placedX = fixedLayer->PosX, placedY = fixedLayer->PosY;
    p.view()->SetMouseInteract(miRotateLayers);
    p.drag({100, 20}, {100, 80});
    ASSERT_NE(fixedLayer->Rotate, 0.0) << "the drag did not turn the layer";
    click(p.panel->btnLayerFix);
    ASSERT_EQ(fixedLayer->Rotate, 0.0);
    const std::vector<Shown> fixed = shownLayers(p.view());
    ASSERT_NE(fixed[1].width, 40) << "the fix did not turn the pixels";
    ASSERT_NE(std::make_pair(fixed[1].x, fixed[1].y), std::make_pair(placedX, placedY)) << "the fix kept the place";
    p.add(clBlue, 5, 5);
    const std::vector<Shown> added = shownLayers(p.view());
    auto expectUnturned = [&](const char* when) { EXPECT_EQ(fixedLayer->Rotate, 0.0) << when; };
    // The new layer's placement and the layer itself.
    p.ctrl(Qt::Key_Z);
    p.ctrl(Qt::Key_Z);
    EXPECT_TRUE(shownLayers(p.view()) == fixed);
    // The fixed layer's placement: back by the distance it was dragged.
    p.ctrl(Qt::Key_Z);
    expectUnturned("after undoing the placement");
    EXPECT_EQ(fixedLayer->PosX, fixed[1].x - placedX);
    EXPECT_EQ(fixedLayer->PosY, fixed[1].y - placedY);
    p.ctrl(Qt::Key_Z);
    EXPECT_EQ(p.view()->LayersCount(), 1);
    p.ctrl(Qt::Key_Y);
    p.ctrl(Qt::Key_Y);
    expectUnturned("after redoing the placement");
    EXPECT_TRUE(shownLayers(p.view()) == fixed) << "the fixed layer left its place";
    p.ctrl(Qt::Key_Y);
    p.ctrl(Qt::Key_Y);
    expectUnturned("after redo-all");
    EXPECT_TRUE(shownLayers(p.view()) == added);
    EXPECT_EQ(p.page->LayerStepIndex(), p.page->LayerStepCount() - 1);
}

// The page keeping three layer steps: two layers, then three drags of the top one, all three
// taken back (the layers' appends fell out of the history). A command then taking a layer
// away is undone: the layer comes back (it was freed with the dropped steps, and the command's
// undo found nothing to bring back), and redone.
TEST(LayerCommandRedo, ACommandRightAfterEveryStepWasUndoneCanBeUndone) {
    for (Command command : {del, merge, stamp}) {
        SCOPED_TRACE(names[command]);
        Page p;
        p.page->LayerStepLimit = 3;
        p.add(clRed, 10, 10);
        p.add(clBlue, 30, 20);
        p.view()->SetMouseInteract(miMoveLayers);
        for (int i = 0; i < 3; ++i) p.drag({40 + 4 * i, 25}, {44 + 4 * i, 27});
        ASSERT_EQ(p.view()->Layers(2)->PosX, 42) << "the drags did not move the layer";
        ASSERT_EQ(p.page->LayerStepCount(), 3);
        // (A drag also leaves the action's press on the layer when the action paints.)
        for (int i = 0; i < 12 && p.page->LayerStepIndex() >= 0; ++i) p.ctrl(Qt::Key_Z);
        ASSERT_EQ(p.page->LayerStepIndex(), -1);
        ASSERT_EQ(p.view()->LayersCount(), 3);
        const std::vector<Shown> before = shownLayers(p.view());
        p.command(command);
        const std::vector<Shown> after = shownLayers(p.view());
        ASSERT_NE(after, before);
        p.ctrl(Qt::Key_Z);
        EXPECT_TRUE(shownLayers(p.view()) == before) << "Undo did not bring the layers back";
        p.ctrl(Qt::Key_Y);
        EXPECT_TRUE(shownLayers(p.view()) == after);
    }
}

// The marker panel's commands work through the page's action on the layer it is bound to. The
// current layer changed without a press on the page (chosen in the list, or by the undo or redo
// of a layer step): "Selection -> Marker" marks the layer now current, so the action followed it.
TEST(LayerCommandRedo, TheActionFollowsTheLayerChosenInTheListOrByUndoAndRedo) {
    Page p;
    QTest::keyClick(p.w.get(), Qt::Key_F9);   // the marker action and its panel
    QApplication::processEvents();
    auto* form = dynamic_cast<TFormActionMarker*>(p.w->delegateLEB->CurrentForm);
    ASSERT_NE(form, nullptr);
    p.add(clRed, 10, 10);
    p.add(clBlue, 30, 20);
    p.choose(2);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CLICKED, p.page);
    ASSERT_NE(p.page->CurrentAction, nullptr);
    ASSERT_EQ(p.page->CurrentAction->Container, p.page->Containers[2]);
    struct Change {
        const char* name;
        std::function<void()> make;
        int current;
    };
    const Change changes[] = {
        {"a layer chosen in the list", [&] { p.choose(1); }, 1},
        {"the undo of the other layer's placement", [&] { p.ctrl(Qt::Key_Z); }, 2},
        {"the undo of the other layer itself", [&] { p.ctrl(Qt::Key_Z); }, 1},
        {"its redo", [&] { p.ctrl(Qt::Key_Y); }, 2},
        {"the background chosen", [&] { p.choose(0); }, 0},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        ASSERT_EQ(p.view()->LayersCurrent(), change.current);
        TImageContainer* layer = p.page->Containers[change.current];
        const TIELayer* shown = p.view()->Layers(change.current);
        // A square inside the layer now current.
        p.view()->Selection().SelectRect(TRect(shown->PosX + 5, shown->PosY + 5, shown->PosX + 15, shown->PosY + 15));
        ASSERT_TRUE(p.view()->Selected());
        click(form->btnMarkerFromSelection);
        auto* marker = dynamic_cast<TActionMarker*>(p.page->CurrentAction);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->Container, layer) << "the action stayed on another layer";
        EXPECT_FALSE(p.view()->Selected()) << "the selection did not become the marker";
        TAssistorMarker* assistor = marker->MarkerAssistor();
        ASSERT_NE(assistor, nullptr);
        const TIEBitmap* alpha = assistor->MarkerAlpha();
        ASSERT_NE(alpha, nullptr);
        EXPECT_EQ(alpha->ScanLine(10)[10], 255);
        sigbus::Emit(BUS_SIGNAL_HELPER, BUS_MARKER_CLEAR, layer);
    }
}

// Layers resized or turned, painted, and fixed with the panel's Fix: each layer keeps its own
// steps, done and undone, as fixed. Four layers alike, given the same size and turn: the first
// painted with two bands, the second band taken back; the second with the first band only; the
// third not at all; the fourth with both. Fixed at once, the first shows the second's
// pixels; Ctrl+Y on it gives the fourth's, then Ctrl+Z the second's and the third's. The fix
// was no step: the bands were.
TEST(LayerCommandRedo, AFixKeepsTheLayersOwnStepsFixedTheSameWay) {
    struct Case {
        const char* name;
        int width, height;
        double turn;
    };
    const Case cases[] = {{"resized", 61, 22, 0.0}, {"turned", 40, 30, 30.0}, {"resized and turned", 56, 44, 75.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Page p;
        for (int i = 0; i < 4; ++i) p.add(clRed, 10 + 10 * i, 10 + 10 * i);
        TImageEnVect* v = p.view();
        for (int i = 1; i <= 4; ++i) {
            TIELayer* l = v->Layers(i);
            if (k.width != 40 || k.height != 30) {
                l->SetWidth(k.width);
                l->SetHeight(k.height);
                v->NotifyLayer(i, ielResized);
            }
            if (k.turn != 0.0) {
                l->Rotate = k.turn;
                v->NotifyLayer(i, ielRotated);
            }
        }
        // (A layer step ends what the layers could redo: the bands come after the turns.)
        for (int layer : {1, 4}) {
            p.choose(layer);
            p.paint(4);
            p.paint(14);
        }
        p.choose(2);
        p.paint(4);
        p.choose(1);
        p.ctrl(Qt::Key_Z);
        const int steps = p.page->LayerStepCount();
        click(p.panel->btnLayerFix);
        ASSERT_EQ(p.page->LayerFlags, 0);
        auto picture = [&](int layer) {
            Shown s = shownLayers(v)[size_t(layer)];
            s.x = s.y = 0;
            return s;
        };
        const Shown once = picture(2), none = picture(3), both = picture(4);
        ASSERT_NE(both.width, 40) << "the fix did not size or turn the pixels";
        ASSERT_EQ(both.width, none.width);
        ASSERT_FALSE(both == once);
        ASSERT_FALSE(once == none);
        EXPECT_TRUE(picture(1) == once);
        const std::vector<Shown> fixed = shownLayers(v);
        p.choose(1);
        p.ctrl(Qt::Key_Y);
        EXPECT_TRUE(picture(1) == both) << "the second band's undone step was lost";
        p.ctrl(Qt::Key_Z);
        EXPECT_TRUE(picture(1) == once);
        p.ctrl(Qt::Key_Z);
        EXPECT_TRUE(picture(1) == none) << "the first band's step was lost";
        // Only the layer's own steps went: the other layers and the places are as fixed.
        std::vector<Shown> now = shownLayers(v);
        for (size_t i : {size_t(0), size_t(2), size_t(3), size_t(4)}) EXPECT_TRUE(now[i] == fixed[i]) << i;
        EXPECT_EQ(now[1].x, fixed[1].x);
        EXPECT_EQ(now[1].y, fixed[1].y);
        EXPECT_EQ(p.page->LayerStepCount(), steps - (k.turn != 0.0 ? 4 : 0) - (k.width != 40 ? 4 : 0));
        p.ctrl(Qt::Key_Y);
        EXPECT_TRUE(picture(1) == once);
        p.ctrl(Qt::Key_Y);
        EXPECT_TRUE(picture(1) == both);
        EXPECT_FALSE(p.page->Redo());
        // And the page shows what the layers hold.
        QWidget* port = v->viewport();
        QApplication::processEvents();
        const QImage shownNow = port->grab().toImage();
        v->Update();
        EXPECT_TRUE(shownNow == port->grab().toImage());
    }
}
