// The layers panel's commands in the page's history, in the real main window with the real
// engine: merge and stamp keep the picture, every layer command is one step that the bar's
// Undo and Redo (and Ctrl+Z, Ctrl+Y) take back and bring again, the panel follows, and a
// random walk of commands, strokes, undos and redos stays in step with a model.
#include "../app/LayersPanelPage.h"
#include "../app/QuillmoorTestSupport.h"
#include "app/TfrmQuillmoor.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmMenuHolder.h"
#include "actions/TActionBasic.h"
#include "bus/BusMessages.h"
#include "bus/TfrmDialog.h"
#include "controls/TqlButton.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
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
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QListWidgetItem>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <vector>

namespace {

std::vector<std::uint8_t> bytesOf(const TIEBitmap& b) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
    if (const TIEBitmap* a = b.AlphaChannelOrNull())
        for (int y = 0; y < a->Height(); ++y) out.insert(out.end(), a->ScanLine(y), a->ScanLine(y) + a->Width());
    return out;
}

// One layer as the painter sees it and as the page keeps it.
struct Record {
    QString name;
    int x = 0, y = 0, width = 0, height = 0, transparency = 0, operation = 0;
    bool visible = true;
    std::vector<std::uint8_t> pixels;
    bool operator==(const Record&) const = default;
};

std::vector<Record> recordsOf(TImageEnVect* v) {
    std::vector<Record> out;
    for (int i = 0; i < v->LayersCount(); ++i) {
        const TIELayer* l = v->Layers(i);
        out.push_back({l->Name, l->PosX, l->PosY, l->Width(), l->Height(), l->Transparency, int(l->Operation),
                       l->Visible, bytesOf(*l->Bitmap())});
    }
    return out;
}

std::vector<std::uint8_t> flattened(TImageEnVect* v, bool grow = false) {
    TIEBitmap out;
    EXPECT_TRUE(v->DrawLayersTo(out, grow));
    return bytesOf(out);
}

void click(TqlButton* b) {
    const QPoint c = b->rect().center();
    QTest::mousePress(b, Qt::LeftButton, {}, c);
    QTest::mouseRelease(b, Qt::LeftButton, {}, c);
}

struct Window : LayersPanelPage {
    explicit Window(TColor paper = clYellow, int width = 120, int height = 90)
        : LayersPanelPage(paper, width, height) {}
    // A layer through the panel's own command, then placed and blended.
    void add(int width, int height, TColor colour, int x, int y, int op = 0, int transparency = 255,
             bool transparent = false) {
        nextW = width, nextH = height, nextColour = colour, nextTransparent = transparent;
        panel->btnLayerEmtyClick(panel->btnLayerEmty);
        TIELayer* l = view()->CurrentLayer();
        if (x != l->PosX || y != l->PosY) {
            // Placed as a drag on the page places it.
            l->PosX = x;
            l->PosY = y;
            view()->NotifyLayer(view()->LayersCurrent(), ielMoved);
        }
        if (op != 0 || transparency != 255) {
            // A set-up: the blend is given outside the history.
            l->Operation = TIERenderOperation(op);
            l->Transparency = transparency;
            page->ClearLayerHistory();
        }
    }
    void select(const std::vector<int>& layers) {
        panel->PaintLayers->clearSelection();
        for (int l : layers) panel->PaintLayers->item(panel->PaintLayers->EntryOfLayer(l))->setSelected(true);
    }
    void undo() { click(w->toolUndo); }
    void redo() { click(w->toolRedo); }
};

void expectInStep(Window& k) { expectLayersInStep(k.page, k.panel); }

// The layer sets of the table.
enum Set { multiplyHalf, offset, larger, apart };
const char* const SetNames[] = {"two layers, Multiply at 50 %", "an offset layer", "a layer larger than the background",
                                "a non-neighbouring selection"};

std::vector<int> build(Window& k, Set s) {
    switch (s) {
    case multiplyHalf:
        k.add(60, 40, TColor(0xC04080), 10, 10, ielMul, 128);
        k.add(40, 30, TColor(0x30A0F0), 40, 30);
        return {1, 2};
    case offset:
        k.add(50, 60, clBlue, -15, 50, ielScreen, 255);
        k.add(40, 30, clRed, 30, 20, ielNormal, 200);
        return {1, 2};
    case larger:
        k.add(200, 150, TColor(0x406080), -30, -20, ielMul, 255);
        k.add(30, 20, clLime, 50, 40, ielNormal, 160);
        return {1, 2};
    case apart:
        k.add(60, 50, clRed, 5, 5);
        k.add(60, 50, clBlue, 30, 25, ielNormal, 128);
        k.add(60, 50, clLime, 55, 35, ielMul, 200);
        return {1, 3};
    }
    return {};
}

} // namespace

// Every command on every layer set: the picture before and after (merge and stamp keep it),
// then Undo gives back every layer byte for byte and Redo the result again.
TEST(TfrmLayersToolHistory, CommandsOnLayerSetsKeepThePictureAndUndoExactly) {
    enum Command { merge, stamp, del, duplicate, append };
    const char* const names[] = {"merge", "stamp", "delete", "duplicate", "append"};
    for (Set s : {multiplyHalf, offset, larger, apart}) {
        for (Command c : {merge, stamp, del, duplicate, append}) {
            SCOPED_TRACE(std::string(SetNames[s]) + ", " + names[c]);
            Window k;
            const std::vector<int> chosen = build(k, s);
            k.select(chosen);
            const std::vector<Record> before = recordsOf(k.view());
            const std::vector<std::uint8_t> picture = flattened(k.view());
            std::vector<std::uint8_t> whole;
            {
                for (int i = 0; i < k.view()->LayersCount(); ++i) k.view()->Layers(i)->Cropped = false;
                whole = flattened(k.view(), true);
                for (int i = 0; i < k.view()->LayersCount(); ++i) k.view()->Layers(i)->Cropped = true;
            }
            switch (c) {
            case merge: k.panel->btnLayerMergeClick(nullptr); break;
            case stamp: k.panel->btnLayerStampClick(nullptr); break;
            case del: k.panel->btnLayerDeleteClick(nullptr); break;
            case duplicate: k.panel->btnLayerDuplicateClick(nullptr); break;
            case append: k.add(20, 20, clWhite, 0, 0); break;
            }
            expectInStep(k);
            const std::vector<Record> after = recordsOf(k.view());
            ASSERT_NE(after, before);
            if (c == merge) {
                EXPECT_EQ(k.view()->LayersCount(), int(before.size()) - int(chosen.size()) + 1);
                EXPECT_TRUE(flattened(k.view()) == picture);
            }
            if (c == stamp) {
                ASSERT_EQ(k.view()->LayersCount(), 1);
                // Layers reaching past the background are kept whole: the page grows.
                EXPECT_TRUE(bytesOf(*k.view()->Layers(0)->Bitmap()) == whole);
            }
            k.undo();
            expectInStep(k);
            {
                const std::vector<Record> now = recordsOf(k.view());
                EXPECT_EQ(now.size(), before.size());
                for (size_t i = 0; i < std::min(now.size(), before.size()); ++i) {
                    const Record& a = now[i];
                    const Record& b = before[i];
                    EXPECT_TRUE(a == b) << i << " " << a.name.toStdString() << "/" << b.name.toStdString() << " " << a.x
                                        << "," << a.y << "/" << b.x << "," << b.y << " " << a.width << "x" << a.height
                                        << "/" << b.width << "x" << b.height << " t" << a.transparency << "/"
                                        << b.transparency << " op" << a.operation << "/" << b.operation << " px"
                                        << (a.pixels == b.pixels);
                }
            }
            EXPECT_TRUE(flattened(k.view()) == picture);
            k.redo();
            expectInStep(k);
            EXPECT_TRUE(recordsOf(k.view()) == after);
            // And back once more: the redo left everything undoable.
            k.undo();
            EXPECT_TRUE(recordsOf(k.view()) == before);
        }
    }
}

// The yellow page of the report: merging a Multiply 50 % layer with the one above keeps yellow.
TEST(TfrmLayersToolHistory, MergeOfAMultiplyLayerKeepsTheColoursShown) {
    Window k(clYellow, 60, 40);
    k.add(60, 40, TColor(0x202020), 0, 0, ielMul, 128);
    k.add(20, 20, clYellow, 0, 0);
    k.select({1, 2});
    const TColor shownOutside = k.view()->Layers(0)->Bitmap()->Pixel(40, 30);
    TIEBitmap flat;
    ASSERT_TRUE(k.view()->DrawLayersTo(flat));
    const TColor mixed = flat.Pixel(40, 30), top = flat.Pixel(5, 5);
    EXPECT_EQ(shownOutside, clYellow);
    EXPECT_EQ(top, clYellow);
    k.panel->btnLayerMergeClick(nullptr);
    ASSERT_TRUE(k.view()->DrawLayersTo(flat));
    EXPECT_EQ(flat.Pixel(5, 5), clYellow);
    EXPECT_EQ(flat.Pixel(40, 30), mixed);
}

// Ctrl+Z right after each panel command, with the focus where the command left it, takes it
// back as the bar's Undo does; Ctrl+Y brings it again.
TEST(TfrmLayersToolHistory, CtrlZAfterEveryPanelCommand) {
    struct Case {
        const char* name;
        std::function<void(Window&)> run;
    };
    const Case cases[] = {
        {"append", [](Window& k) { click(k.panel->btnLayerEmty); }},
        {"duplicate", [](Window& k) { click(k.panel->btnLayerDuplicate); }},
        {"merge", [](Window& k) { k.select({1, 2}); click(k.panel->btnLayerMerge); }},
        {"delete", [](Window& k) { click(k.panel->btnLayerDelete); }},
        {"stamp", [](Window& k) { click(k.panel->btnLayerStamp); }},
        {"blend", [](Window& k) { k.panel->comboBlend->setCurrentIndex(ielScreen); }},
        {"transparency",
         [](Window& k) {
             k.panel->editBlend->Edit()->setText(QStringLiteral("90"));
             QTest::keyClick(k.panel->editBlend->Edit(), Qt::Key_Return);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window k;
        k.add(60, 40, clRed, 10, 10, ielMul, 128);
        k.add(40, 30, clBlue, 40, 30);
        k.panel->PaintLayers->SetSelectedImage(k.panel->PaintLayers->EntryOfLayer(2));
        const std::vector<Record> before = recordsOf(k.view());
        c.run(k);
        QApplication::processEvents();
        const std::vector<Record> after = recordsOf(k.view());
        ASSERT_NE(after, before);
        // The focus where a painter leaves it: in the transparency field or in the list.
        QWidget* field = (&c - cases) % 2 || !k.panel->editBlend->Edit()->isEnabled()
                             ? static_cast<QWidget*>(k.panel->PaintLayers)
                             : k.panel->editBlend->Edit();
        field->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), field);
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : k.w.get();
        QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(recordsOf(k.view()) == before);
        expectInStep(k);
        focus = QApplication::focusWidget() ? QApplication::focusWidget() : k.w.get();
        QTest::keyClick(focus, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_TRUE(recordsOf(k.view()) == after);
    }
}

// A slider dragged through many values is one step.
TEST(TfrmLayersToolHistory, TransparencyDraggedThroughManyValuesIsOneStep) {
    Window k;
    k.add(60, 40, clRed, 10, 10);
    const int steps = k.page->LayerStepCount();
    for (int v : {240, 200, 150, 90}) {
        k.panel->editBlend->Edit()->setText(QString::number(v));
        QTest::keyClick(k.panel->editBlend->Edit(), Qt::Key_Return);
    }
    EXPECT_EQ(k.view()->Layers(1)->Transparency, 90);
    EXPECT_EQ(k.page->LayerStepCount(), steps + 1);
    k.undo();
    EXPECT_EQ(k.view()->Layers(1)->Transparency, 255);
    // The panel shows what the layer has again.
    EXPECT_EQ(k.panel->editBlend->IntValue(), 255);
    k.redo();
    EXPECT_EQ(k.panel->editBlend->IntValue(), 90);
    EXPECT_EQ(k.page->LayerStepCount(), steps + 1);
}

// "AL" applies on the layers selected in the panel's list, both and only them; "UL" takes
// both back.
TEST(TfrmLayersToolHistory, ApplyAndUndoOnSelectedLayersFollowTheList) {
    Window k(TColor(0x808080));
    k.add(40, 30, TColor(0x808080), 10, 10);
    k.add(40, 30, TColor(0x808080), 50, 40);
    k.add(40, 30, TColor(0x808080), 70, 10);
    kreSetAction(kreActionDraw);
    kreGetBrushCommon()->PrimaryColor = 0x0000FF;
    kreGetBrushCommon()->Capacity = 100;
    k.select({1, 3});
    const std::vector<Record> before = recordsOf(k.view());
    click(k.w->toolApplyLayers);
    const std::vector<Record> after = recordsOf(k.view());
    for (int i : {0, 2}) EXPECT_TRUE(after[size_t(i)] == before[size_t(i)]) << i;
    for (int i : {1, 3}) {
        EXPECT_FALSE(after[size_t(i)].pixels == before[size_t(i)].pixels) << i;
        EXPECT_EQ(k.view()->Layers(i)->Bitmap()->ScanLine(5)[3 * 5 + 2], 255) << i;
    }
    k.select({1, 3});
    click(k.w->toolUndoLayers);
    EXPECT_TRUE(recordsOf(k.view()) == before);
}

// "UL" on the background right after a stamp leaves the stamp whole: its picture stays, and
// the bar's Undo still takes the whole stamp back, layers and all. A layer stamped into
// nothing else keeps its own last step: "UL" takes that one back as before.
TEST(TfrmLayersToolHistory, UndoOnSelectedLayersLeavesAStampWhole) {
    Window k(TColor(0x808080));
    k.add(40, 30, clRed, 10, 10);
    const std::vector<Record> beforeStamp = recordsOf(k.view());
    k.panel->btnLayerStampClick(nullptr);
    ASSERT_EQ(k.view()->LayersCount(), 1);
    k.add(20, 20, clBlue, 60, 40);
    kreSetAction(kreActionDraw);
    kreGetBrushCommon()->PrimaryColor = 0x00FF00;
    kreGetBrushCommon()->Capacity = 100;
    k.select({1});
    const std::vector<Record> stamped = recordsOf(k.view());
    click(k.w->toolApplyLayers);
    ASSERT_FALSE(recordsOf(k.view()) == stamped);
    k.select({0, 1});
    click(k.w->toolUndoLayers);
    EXPECT_TRUE(recordsOf(k.view()) == stamped) << "the stamp's picture was taken off the background alone";
    // The bar's Undo: the blue layer's move, the layer, then the whole stamp.
    for (int i = 0; i < 3; ++i) k.undo();
    EXPECT_TRUE(recordsOf(k.view()) == beforeStamp);
    expectInStep(k);
}

// The list follows the page: thumbnails after an undo and after a mirror, positions after a
// move, the entries after the bar's Undo and Redo.
TEST(TfrmLayersToolHistory, TheListFollowsUndoRedoMirrorAndMoves) {
    Window k;
    k.add(40, 30, clRed, 10, 10);
    TIELayerThumbnailView* list = k.panel->PaintLayers;
    const int entry = list->EntryOfLayer(1);
    // A move dragged on the page (the view says so when the drag ends).
    k.view()->Layers(1)->PosX = 33;
    k.view()->Layers(1)->PosY = 21;
    k.view()->NotifyLayer(1, ielMoved);
    EXPECT_TRUE(list->ImageBottomText(entry).endsWith(QStringLiteral("33, 21")));
    k.undo();
    EXPECT_EQ(k.view()->Layers(1)->PosX, 10);
    EXPECT_TRUE(list->ImageBottomText(entry).endsWith(QStringLiteral("10, 10")));
    // Mirror from the layer popup, of a half-blue layer: the thumbnail turns.
    TIEBitmap* b = k.view()->Layers(1)->Bitmap();
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < 20; ++x) b->SetPixel(x, y, clBlue);
    k.page->Containers[1]->UpdateSurface();
    sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
    const QImage halves = list->ThumbnailImage(entry);
    QAction* mirror = nullptr;
    for (QAction* a : k.w->findChildren<QAction*>())
        if (a->text() == QStringLiteral("Mirror") && a->property("GroupIndex").toInt() == 1) mirror = a;
    ASSERT_NE(mirror, nullptr);
    mirror->trigger();
    EXPECT_NE(list->ThumbnailImage(entry), halves);
    k.undo();
    EXPECT_EQ(list->ThumbnailImage(entry), halves);
    // The bar's Undo of the appended layer takes its entry away; Redo brings it.
    k.undo();
    k.undo();
    EXPECT_EQ(k.view()->LayersCount(), 1);
    EXPECT_EQ(list->ImageCount(), 1);
    k.redo();
    EXPECT_EQ(list->ImageCount(), 2);
    EXPECT_NE(list->ThumbnailImage(list->EntryOfLayer(1)), QImage());
}

// A figure drawn on the page with the mouse in the page's own colour changes nothing and
// leaves no step; in another colour it leaves one.
TEST(TfrmLayersToolHistory, AStrokeThatChangesNothingLeavesNoStep) {
    Window k(clWhite, 60, 40);
    k.w->menuHolder->popShapeClassic->actions()[0]->trigger();
    for (QAction* a : k.w->menuHolder->popShapeClassic->actions())
        if (TfrmMenuHolder::TagOf(a) == 3) a->trigger();
    ASSERT_NE(k.page->CurrentAction, nullptr);
    TImageContainer* c = k.page->BackgroundContainer;
    auto figure = [&](TColor colour) {
        kreGetBrushCommon()->PrimaryColor = colour;
        kreGetBrushCommon()->PolyColor = colour;
        kreGetBrushCommon()->PolyColorIndex = 0;
        TImageEnVect* v = k.view();
        const int x0 = v->XBmp2Scr(5), y0 = v->YBmp2Scr(5), x1 = v->XBmp2Scr(30), y1 = v->YBmp2Scr(25);
        k.page->StandardMouseDown(v, mbLeft, {TShiftFlag::ssLeft}, x0, y0);
        k.page->StandardMouseMove(v, {TShiftFlag::ssLeft}, (x0 + x1) / 2, (y0 + y1) / 2);
        k.page->StandardMouseMove(v, {TShiftFlag::ssLeft}, x1, y1);
        k.page->StandardMouseUp(v, mbLeft, {}, x1, y1);
    };
    const std::vector<std::uint8_t> blank = bytesOf(*c->Bitmap);
    figure(clWhite);
    EXPECT_TRUE(bytesOf(*c->Bitmap) == blank);
    EXPECT_EQ(c->UndoCount(), 0);
    figure(clRed);
    EXPECT_FALSE(bytesOf(*c->Bitmap) == blank);
    EXPECT_EQ(c->UndoCount(), 1);
    k.undo();
    EXPECT_TRUE(bytesOf(*c->Bitmap) == blank);
}

// A step recorded around nothing is dropped; one around a change is kept.
TEST(TfrmLayersToolHistory, AStepOnlyWhenSomethingChanged) {
    Window k(TColor(0x808080));
    TImageContainer* c = k.page->BackgroundContainer;
    kreSelectSurfaceById(c->SurfaceId);
    const TkreRect r{10, 10, 30, 30};
    kreSetUndoRect(&r, 1);
    c->UndoBufferNewGroup();
    c->UndoBufferAdd();
    EXPECT_TRUE(c->DropUnchangedStep());
    EXPECT_EQ(c->UndoCount(), 0);
    EXPECT_EQ(c->UndoIndex, -1);
    kreSetUndoRect(&r, 1);
    c->UndoBufferNewGroup();
    c->UndoBufferAdd();
    c->Bitmap->SetPixel(15, 15, clRed);
    EXPECT_FALSE(c->DropUnchangedStep());
    EXPECT_EQ(c->UndoCount(), 1);
}

namespace {

// A model of the page's layers and history, by the page's own rule: Undo takes back the
// newer of the page's newest layer step and the current layer's newest pixel step; Redo
// brings back the older of the next ones. A new layer step drops the redo steps of every
// layer, those it takes away included; redoing a step that holds pixels of a layer first
// brings that layer forward to where the step was made. Pixels a command makes (a new or
// merged layer, a stroke) are read from the page once; after that the model alone says what
// every undo and redo must give.
struct Model {
    struct Props {
        QString name;
        int x = 0, y = 0, width = 0, height = 0, transparency = 255, operation = 0;
        bool visible = true;
        bool operator==(const Props&) const = default;
    };
    struct PixelEvent {
        long seq = 0;
        std::vector<std::uint8_t> before, after;
        int width0 = 0, height0 = 0, width1 = 0, height1 = 0;
        long layerEvent = 0;   // the layer step it belongs to, 0 none
    };
    struct Layer {
        std::vector<std::uint8_t> pixels;
        int bw = 0, bh = 0;
        std::vector<PixelEvent> events;
        int done = -1;   // index of the newest done event
    };
    struct State {
        std::vector<int> order;
        std::vector<Props> props;
        int current = 0;
    };
    struct LayerEvent {
        long seq = 0;
        State before, after;
        int key = 0;
        int pixelLayer = -1;   // a layer whose pixel step belongs to it
    };
    std::vector<Layer> layers;   // by id
    std::vector<int> order;
    std::vector<Props> props;    // by position in order
    int current = 0;
    std::vector<LayerEvent> events;
    int done = -1;
    long clock = 0;

    State state() const { return {order, props, current}; }
    void setState(const State& s) {
        order = s.order;
        props = s.props;
        current = s.current;
    }
    static Props propsOf(const TIELayer* l) {
        return {l->Name, l->PosX, l->PosY, l->Width(), l->Height(), l->Transparency, int(l->Operation), l->Visible};
    }
    // Takes everything from the page (the start, and pixels a command made).
    int newLayerFrom(const TIELayer* l) {
        Layer m;
        m.pixels = bytesOf(*l->Bitmap());
        m.bw = l->Bitmap()->Width();
        m.bh = l->Bitmap()->Height();
        layers.push_back(std::move(m));
        return int(layers.size()) - 1;
    }
    void dropLayerRedo() {
        if (done + 1 < int(events.size())) events.erase(events.begin() + (done + 1), events.end());
    }
    void dropPixelRedo(int id) {
        Layer& l = layers[size_t(id)];
        if (l.done + 1 < int(l.events.size())) l.events.erase(l.events.begin() + (l.done + 1), l.events.end());
    }
    // A pixel step on layer id; the page reads after.
    void pixelStep(int id, const TIEBitmap& after, long layerEvent = 0) {
        Layer& l = layers[size_t(id)];
        dropPixelRedo(id);
        PixelEvent e;
        e.seq = ++clock;
        e.before = l.pixels;
        e.width0 = l.bw;
        e.height0 = l.bh;
        e.after = bytesOf(after);
        e.width1 = after.Width();
        e.height1 = after.Height();
        e.layerEvent = layerEvent;
        l.pixels = e.after;
        l.bw = e.width1;
        l.bh = e.height1;
        l.events.push_back(std::move(e));
        l.done = int(l.events.size()) - 1;
        if (!layerEvent) dropLayerRedo();
    }
    // A layer step from before to now; key joins steps as the page does.
    void layerStep(const State& before, int key = 0, int pixelLayer = -1) {
        const State after = state();
        if (after.order == before.order && after.props == before.props && pixelLayer < 0) return;
        if (key != 0 && done >= 0 && done == int(events.size()) - 1) {
            LayerEvent& last = events.back();
            bool join = last.key == key && last.pixelLayer < 0 && last.after.current == before.current &&
                        last.after.order == after.order;
            for (int id : order) {
                const Layer& l = layers[size_t(id)];
                if (l.done >= 0 && l.events[size_t(l.done)].seq > last.seq) join = false;
            }
            if (join) {
                last.after = after;
                return;
            }
        }
        dropLayerRedo();
        // One line of history: every layer's redo steps go, on the layers the command took
        // away too (undo brings those back without them).
        for (int id : order) dropPixelRedo(id);
        for (int id : before.order) dropPixelRedo(id);
        LayerEvent e;
        e.seq = ++clock;
        e.before = before;
        e.after = after;
        e.key = key;
        e.pixelLayer = pixelLayer;
        events.push_back(std::move(e));
        done = int(events.size()) - 1;
    }
    void applyPixel(int id, bool back) {
        Layer& l = layers[size_t(id)];
        if (back) {
            const PixelEvent& e = l.events[size_t(l.done)];
            l.pixels = e.before;
            l.bw = e.width0;
            l.bh = e.height0;
            --l.done;
        } else {
            ++l.done;
            const PixelEvent& e = l.events[size_t(l.done)];
            l.pixels = e.after;
            l.bw = e.width1;
            l.bh = e.height1;
        }
    }
    void undo() {
        const int cur = order[size_t(current)];
        Layer& l = layers[size_t(cur)];
        const long pixel = l.done >= 0 ? l.events[size_t(l.done)].seq : 0;
        const LayerEvent* e = done >= 0 ? &events[size_t(done)] : nullptr;
        bool layerFirst = e && e->seq > pixel;
        if (e && pixel && l.events[size_t(l.done)].layerEvent == e->seq) layerFirst = true;
        if (layerFirst) {
            if (e->pixelLayer >= 0) {
                Layer& p = layers[size_t(e->pixelLayer)];
                if (p.done >= 0 && p.events[size_t(p.done)].layerEvent == e->seq) applyPixel(e->pixelLayer, true);
            }
            setState(e->before);
            --done;
        } else if (pixel) {
            applyPixel(cur, true);
        }
    }
    void redo() {
        const int cur = order[size_t(current)];
        Layer& l = layers[size_t(cur)];
        const long pixel = l.done + 1 < int(l.events.size()) ? l.events[size_t(l.done + 1)].seq : 0;
        const LayerEvent* e = done + 1 < int(events.size()) ? &events[size_t(done + 1)] : nullptr;
        bool layerFirst = e && (pixel == 0 || e->seq < pixel);
        if (e && pixel && l.events[size_t(l.done + 1)].layerEvent == e->seq) layerFirst = true;
        if (layerFirst) {
            ++done;
            setState(e->after);
            if (e->pixelLayer >= 0) {
                // The command's layer comes forward to where the command was made (its own
                // steps taken back since come again), then takes the command's pixels.
                Layer& p = layers[size_t(e->pixelLayer)];
                int own = -1;
                for (size_t j = 0; j < p.events.size(); ++j)
                    if (p.events[j].layerEvent == e->seq) own = int(j);
                while (own > p.done) applyPixel(e->pixelLayer, false);
            }
        } else if (pixel) {
            applyPixel(cur, false);
        }
    }
};

void expectAsModel(Window& k, const Model& m, int step) {
    SCOPED_TRACE(step);
    TImageEnVect* v = k.view();
    ASSERT_EQ(v->LayersCount(), int(m.order.size()));
    EXPECT_EQ(v->LayersCurrent(), m.current);
    for (int i = 0; i < v->LayersCount(); ++i) {
        SCOPED_TRACE(i);
        const TIELayer* l = v->Layers(i);
        EXPECT_TRUE(Model::propsOf(l) == m.props[size_t(i)]);
        const Model::Layer& ml = m.layers[size_t(m.order[size_t(i)])];
        ASSERT_EQ(l->Bitmap()->Width(), ml.bw);
        ASSERT_EQ(l->Bitmap()->Height(), ml.bh);
        ASSERT_TRUE(bytesOf(*l->Bitmap()) == ml.pixels);
    }
    expectInStep(k);
}

// Two hundred layer commands, strokes, undos and redos on three layers, each followed by a
// check of every layer against the model.
void randomWalk(unsigned seed) {
    Window k(clYellow, 90, 70);
    k.w->dataKeeper->GeneralOptions->UndoBufferSize = 1000;
    for (TImageContainer* c : k.page->Containers) c->GeneralOptions = k.w->dataKeeper->GeneralOptions;
    k.add(50, 40, clRed, 5, 5, ielMul, 128);
    k.add(40, 30, clBlue, 30, 20);
    k.add(60, 50, clLime, -10, 30, ielScreen, 200, true);
    QAction* mirror = nullptr;
    for (QAction* a : k.w->findChildren<QAction*>())
        if (a->text() == QStringLiteral("Mirror") && a->property("GroupIndex").toInt() == 1) mirror = a;
    ASSERT_NE(mirror, nullptr);
    k.page->ClearLayerHistory();
    for (TImageContainer* c : k.page->Containers) c->DeleteUndoData(0);

    Model m;
    for (int i = 0; i < k.view()->LayersCount(); ++i) {
        m.order.push_back(m.newLayerFrom(k.view()->Layers(i)));
        m.props.push_back(Model::propsOf(k.view()->Layers(i)));
    }
    m.current = k.view()->LayersCurrent();
    expectAsModel(k, m, -1);

    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % unsigned(std::max(1, n))); };
    auto sync = [&] {
        m.props.clear();
        for (int i = 0; i < k.view()->LayersCount(); ++i) m.props.push_back(Model::propsOf(k.view()->Layers(i)));
        m.current = k.view()->LayersCurrent();
    };
    // A stroke: every pixel of the current layer turned.
    auto stroke = [&](int cur) {
        TImageContainer* c = k.page->CurrentContainer;
        kreSelectSurfaceById(c->SurfaceId);
        kreSetUndoRect(nullptr, 1);
        c->UndoBufferNewGroup();
        c->UndoBufferAdd();
        ASSERT_TRUE(kreProcArithBool(nullptr, 6, 255));
        c->Commit();
        sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
        m.pixelStep(m.order[size_t(cur)], *c->Bitmap);
    };
    int counts[14] = {};
    std::string trail;
    for (int step = 0; step < 100; ++step) {
        const int n = k.view()->LayersCount();
        const int cur = k.view()->LayersCurrent();
        int what = pick(14);
        ++counts[what];
        const Model::State before = m.state();
        switch (what) {
        case 0: {   // append, then placed by a drag
            k.add(10 + pick(60), 10 + pick(50), TColor(rng() & 0xFFFFFF), 0, 0, 0, 255, pick(2) == 0);
            const int added = k.view()->LayersCount() - 1;
            m.order.push_back(m.newLayerFrom(k.view()->Layers(added)));
            sync();
            m.layerStep(before);
            const Model::State placed = m.state();
            TIELayer* l = k.view()->Layers(added);
            l->PosX = pick(80) - 10;
            l->PosY = pick(60) - 10;
            k.view()->NotifyLayer(added, ielMoved);
            sync();
            m.layerStep(placed);
            break;
        }
        case 1:   // duplicate
            k.panel->btnLayerDuplicateClick(nullptr);
            m.order.push_back(m.newLayerFrom(k.view()->Layers(k.view()->LayersCount() - 1)));
            EXPECT_TRUE(m.layers[size_t(m.order.back())].pixels == m.layers[size_t(before.order[size_t(cur)])].pixels);
            sync();
            m.layerStep(before);
            break;
        case 2:   // delete
            if (cur == 0) break;
            k.panel->btnLayerDeleteClick(nullptr);
            m.order.erase(m.order.begin() + cur);
            sync();
            m.layerStep(before);
            break;
        case 3: {   // merge two or three layers
            if (n < 3) break;
            std::set<int> chosen;
            const int count = 2 + (n > 3 ? pick(2) : 0);
            while (int(chosen.size()) < count) chosen.insert(1 + pick(n - 1));
            k.select(std::vector<int>(chosen.begin(), chosen.end()));
            // Choosing in the list makes one of them current.
            m.current = k.view()->LayersCurrent();
            const Model::State chosenState = m.state();
            k.panel->btnLayerMergeClick(nullptr);
            std::vector<int> order;
            int top = *chosen.rbegin();
            for (int i = 0; i < n; ++i) {
                if (i == top) order.push_back(-1);
                else if (!chosen.count(i)) order.push_back(m.order[size_t(i)]);
            }
            for (int& id : order)
                if (id == -1) id = m.newLayerFrom(k.view()->Layers(int(&id - order.data())));
            m.order = order;
            sync();
            m.layerStep(chosenState);
            break;
        }
        case 4: {   // stamp, now and then; sometimes after a stroke on the background, then
                    // taken back, the stroke taken back too and the stamp brought again
            if (pick(3) != 0 || n < 2) break;
            const bool round = pick(2) == 0;
            if (round) {
                k.panel->PaintLayers->SetSelectedImage(k.panel->PaintLayers->EntryOfLayer(0));
                m.current = k.view()->LayersCurrent();
                stroke(0);
            }
            const Model::State stamped = m.state();
            k.panel->btnLayerStampClick(nullptr);
            m.order.resize(1);
            sync();
            m.layerStep(stamped, 0, m.order[0]);
            m.pixelStep(m.order[0], *k.view()->Layers(0)->Bitmap(), m.events.back().seq);
            if (!round) break;
            k.undo();
            m.undo();
            k.panel->PaintLayers->SetSelectedImage(k.panel->PaintLayers->EntryOfLayer(0));
            m.current = k.view()->LayersCurrent();
            k.undo();
            m.undo();
            k.panel->PaintLayers->SetSelectedImage(k.panel->PaintLayers->EntryOfLayer(k.view()->LayersCount() - 1));
            m.current = k.view()->LayersCurrent();
            k.redo();
            m.redo();
            break;
        }
        case 5: {   // move
            if (cur == 0) break;
            TIELayer* l = k.view()->CurrentLayer();
            l->PosX += pick(21) - 10;
            l->PosY += pick(21) - 10;
            k.view()->NotifyLayer(cur, ielMoved);
            sync();
            m.layerStep(before);
            break;
        }
        case 6: {   // mirror; one that changes no pixel (a layer of one colour) leaves no step,
                    // though its redo history goes as for any change
            mirror->trigger();
            const int id = m.order[size_t(cur)];
            const TIEBitmap& mirrored = *k.view()->Layers(cur)->Bitmap();
            if (bytesOf(mirrored) != m.layers[size_t(id)].pixels) {
                m.pixelStep(id, mirrored);
            } else {
                m.dropPixelRedo(id);
                m.dropLayerRedo();
            }
            break;
        }
        case 7: {   // transparency
            if (cur == 0) break;
            const int value = 20 + pick(236);
            k.panel->editBlend->Edit()->setText(QString::number(value));
            QTest::keyClick(k.panel->editBlend->Edit(), Qt::Key_Return);
            sync();
            m.layerStep(before, 1);
            break;
        }
        case 8: {   // blend
            if (cur == 0) break;
            k.panel->comboBlend->setCurrentIndex(pick(12));
            sync();
            m.layerStep(before, 2);
            break;
        }
        case 9:   // a stroke
            stroke(cur);
            break;
        case 10:   // select another layer in the list
            k.panel->PaintLayers->SetSelectedImage(k.panel->PaintLayers->EntryOfLayer(pick(n)));
            m.current = k.view()->LayersCurrent();
            break;
        case 11:   // undo, through the bar or Ctrl+Z
            if (pick(2)) k.undo();
            else QTest::keyClick(k.w.get(), Qt::Key_Z, Qt::ControlModifier);
            m.undo();
            break;
        case 12:   // redo
            k.redo();
            m.redo();
            break;
        case 13: {   // a stroke taken back, the layer deleted with it waiting to be redone,
                     // the delete taken back and brought again
            if (cur == 0) break;
            stroke(cur);
            QTest::keyClick(k.w.get(), Qt::Key_Z, Qt::ControlModifier);
            m.undo();
            const Model::State undone = m.state();
            k.panel->btnLayerDeleteClick(nullptr);
            m.order.erase(m.order.begin() + cur);
            sync();
            m.layerStep(undone);
            QTest::keyClick(k.w.get(), Qt::Key_Z, Qt::ControlModifier);
            m.undo();
            QTest::keyClick(k.w.get(), Qt::Key_Y, Qt::ControlModifier);
            m.redo();
            break;
        }
        }
        trail += std::to_string(what) + "(" + std::to_string(n) + "," + std::to_string(cur) + "->" +
                 std::to_string(k.view()->LayersCurrent()) + ") ";
        SCOPED_TRACE(trail);
        expectAsModel(k, m, step * 100 + what);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
    }
    // Every command came up.
    for (int i = 0; i < 14; ++i) EXPECT_GT(counts[i], 0) << i;
    // All the way back, and forward again.
    for (int i = 0; i < 600; ++i) {
        k.undo();
        m.undo();
    }
    expectAsModel(k, m, 1000);
    for (int i = 0; i < 600; ++i) {
        k.redo();
        m.redo();
    }
    expectAsModel(k, m, 2000);
}

} // namespace

// Several walks: one alone seldom takes a layer with steps to redo away and back.
TEST(TfrmLayersToolHistory, RandomWalkStaysWithTheModel) {
    for (unsigned seed : {4711u, 1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        randomWalk(seed);
        if (::testing::Test::HasFailure()) return;
    }
}

// Adding a layer and painting on it are two steps whatever came after them: three layers
// each with a Draw stroke dragged through the window, Layer 1 deleted (the question answered
// yes) and brought back by Ctrl+Z; then each Ctrl+Z takes back one stroke or one layer, the
// top layer's stroke before the layer, and each Ctrl+Y brings one again. The brush, the
// action's shape and the draw mode are set here, whatever earlier tests left.
TEST(TfrmLayersToolHistory, AddingALayerAndAStrokeOnItStayTwoStepsAfterALayerDeleteIsUndone) {
    Window k(clWhite, 80, 60);
    k.w->resize(900, 700);
    QApplication::processEvents();
    TImageEnVect* v = k.view();
    TkreBrushCommon* b = kreGetBrushCommon();
    b->Size = 5;
    b->Capacity = 100;
    b->SizeVary = b->CapVary = b->ColorVary = 0;
    b->JitterOn = false;
    b->PrimaryColor = clBlack;
    kreUpdateBrush();
    int pressed = k.w->PressedBrushSlotIndex();
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_LOAD, &pressed);
    kreGetDrawParams()->DrawMode = 0;
    k.w->dataKeeper->RenderParams->RecordUndo = true;
    k.w->dataKeeper->RenderParams->CommitAfterApply = true;
    for (QAction* a : k.w->menuHolder->popShapeClassic->actions())
        if (TfrmMenuHolder::TagOf(a) == 1) a->trigger();   // free hand

    QWidget* port = v->viewport();
    auto at = [&](int x, int y) { return QPoint(v->XBmp2Scr(x), v->YBmp2Scr(y)); };
    auto drawStroke = [&] {
        QTest::mousePress(port, Qt::LeftButton, {}, at(3, 10));
        for (int x = 6; x <= 36; x += 3) {
            const QPoint p = at(x, 10 + x / 4);
            QMouseEvent e(QEvent::MouseMove, QPointF(p), port->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
            QApplication::sendEvent(port, &e);
            QApplication::processEvents();
        }
        QTest::mouseRelease(port, Qt::LeftButton, {}, at(36, 19));
        QApplication::processEvents();
    };
    auto key = [&](Qt::Key code) {
        QApplication::setActiveWindow(k.w.get());
        QTest::keyClick(k.w.get(), code, Qt::ControlModifier);
        QApplication::processEvents();
    };

    // What the page shows after each step: an empty layer added, then a stroke on it.
    std::vector<std::vector<Record>> states{recordsOf(v)};
    for (int layer = 1; layer <= 3; ++layer) {
        SCOPED_TRACE(layer);
        k.add(40, 30, clWhite, 0, 0);
        ASSERT_EQ(v->LayersCurrent(), layer);
        states.push_back(recordsOf(v));
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CLICKED, k.page);
        drawStroke();
        ASSERT_FALSE(recordsOf(v) == states.back()) << "the stroke painted nothing";
        states.push_back(recordsOf(v));
    }
    k.panel->PaintLayers->SetSelectedImage(k.panel->PaintLayers->EntryOfLayer(1));
    ASSERT_EQ(v->LayersCurrent(), 1);
    k.panel->btnLayerDeleteClick(k.panel->btnLayerDelete);
    ASSERT_EQ(v->LayersCount(), 3);
    key(Qt::Key_Z);
    ASSERT_TRUE(recordsOf(v) == states.back()) << "the delete was not taken back";
    expectInStep(k);

    for (int step = int(states.size()) - 2; step >= 0; --step) {
        SCOPED_TRACE("undo to step " + std::to_string(step));
        key(Qt::Key_Z);
        ASSERT_TRUE(recordsOf(v) == states[size_t(step)])
            << v->LayersCount() << " layers, " << int(states[size_t(step)].size()) << " expected";
        expectInStep(k);
    }
    for (size_t step = 1; step < states.size(); ++step) {
        SCOPED_TRACE("redo to step " + std::to_string(step));
        key(Qt::Key_Y);
        ASSERT_TRUE(recordsOf(v) == states[step]);
        expectInStep(k);
    }
    key(Qt::Key_Y);
    EXPECT_EQ(v->LayersCount(), 3) << "the delete came again";
}
