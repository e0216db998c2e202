// The layers panel in the real main window with real pages and the real engine: every
// command on a table of layer sets, checked on the view's layers, the page's containers,
// their engine surfaces and the flag words; then an edit, undo and redo on every layer.
#include "../app/LayersPanelPage.h"
#include "../app/QuillmoorTestSupport.h"
#include "bus/BusMessages.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "gui/TcxGroupBox.h"
#include <QComboBox>
#include <QLineEdit>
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
#include <QListWidgetItem>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

// Reads each row through ScanLine and takes only 3 bytes per pixel, so row padding can't disturb a
// comparison. Alpha rows follow where there is an alpha channel: a 40 x 30 layer gives 3600 bytes
// without one and 4800 with it. The size itself isn't stored, so a 40 x 30 and a 30 x 40 image of
// one colour compare equal.
std::vector<std::uint8_t> bytesOf(const TIEBitmap* b) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
    if (const TIEBitmap* a = b->AlphaChannelOrNull())
        for (int y = 0; y < a->Height(); ++y) out.insert(out.end(), a->ScanLine(y), a->ScanLine(y) + a->Width());
    return out;
}

// One main window with one 120 x 90 page, built anew for each case. The folder is declared before
// the window because the window is constructed from its path; members are destroyed in reverse, so
// the folder also outlives the window.
struct Page : LayersPanelAnswers {
    ProgramFolder folder;
    TfrmQuillmoor w{nullptr, folder.path()};
    TfrmPaint* page = nullptr;
    std::vector<QString> balloons;

    explicit Page(bool topFirst = false) {
        // The list order is set before the page is added and before the first BUS_IMAGE_CHANGED
        // reaches the panel, so the list is built in the wanted order from the start.
        w.dataKeeper->GeneralOptions->NewLayerOnTop = topFirst ? 1 : 0;
        w.show();
        page = w.paintBook->AddImage(120, 90, clWhite, false);
        answerPanelOf(&w);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
    }
    TImageEnVect* view() { return page->PaintView; }
    // Appends a layer through the panel's own command and places it.
    void add(int width, int height, TColor colour, int x, int y, bool transparent = false) {
        // The next* values have to be in place before the click, because the command makes the
        // layer within that call. The position is written afterwards to CurrentLayer(), which
        // relies on the new layer having become the current one.
        nextW = width, nextH = height, nextColour = colour, nextTransparent = transparent;
        panel->btnLayerEmtyClick(panel->btnLayerEmty);
        view()->CurrentLayer()->PosX = x;
        view()->CurrentLayer()->PosY = y;
    }
    void selectLayers(const std::vector<int>& layers) {
        // The old selection goes first, otherwise entries from an earlier call would be merged
        // too. Layer numbers are turned into entries with EntryOfLayer, since the two differ in a
        // top-first list: with two layers above the background, layer 2 sits in entry 0.
        panel->PaintLayers->clearSelection();
        for (int l : layers) panel->PaintLayers->item(panel->PaintLayers->EntryOfLayer(l))->setSelected(true);
    }
};

void expectInStep(Page& p) { expectLayersInStep(p.page, p.panel); }

// An edit on every layer, undone and redone: each lands on its own layer only.
void expectEditsUndoRedo(Page& p) {
    // Each pass ends with the edit redone, so the layers differ from pass to pass and the snapshot
    // of all containers is taken afresh inside the loop.
    for (int i = 0; i < p.view()->LayersCount(); ++i) {
        SCOPED_TRACE(i);
        // The engine call below names no layer, so the layer to edit has to be made the current
        // one first.
        p.page->SelectLayer(i, false);
        TImageContainer* c = p.page->Containers[i];
        std::vector<std::vector<std::uint8_t>> all;
        for (TImageContainer* o : p.page->Containers) all.push_back(bytesOf(o->Bitmap));
        kreSetUndoRect(nullptr, 1);
        // The undo step is opened and filled before the edit, so that it holds the pixels as they
        // were. Added after the edit, it would hold the changed pixels and Undo would restore
        // nothing.
        c->UndoBufferNewGroup();
        c->UndoBufferAdd();
        ASSERT_TRUE(kreProcArithBool(nullptr, 6, 255));
        c->Commit();
        const std::vector<std::uint8_t> edited = bytesOf(c->Bitmap);
        // Guards the checks that follow: an edit that changed nothing would let Undo and Redo pass
        // without proving anything.
        EXPECT_NE(edited, all[size_t(i)]);
        for (int j = 0; j < p.page->Containers.size(); ++j)
            if (j != i) {
                // An edit that reached the wrong engine surface shows here, as a change in a layer
                // that wasn't selected.
                EXPECT_EQ(bytesOf(p.page->Containers[j]->Bitmap), all[size_t(j)]) << j;
            }
        c->Undo();
        EXPECT_EQ(bytesOf(c->Bitmap), all[size_t(i)]);
        c->Redo();
        EXPECT_EQ(bytesOf(c->Bitmap), edited);
    }
}

} // namespace

TEST(TfrmLayersTool, AppendedLayersComeWithContainerSurfaceAndFlagWord) {
    Page p;
    // The commands act on the panel's own Page, so the test stops here if the panel didn't follow
    // the new page.
    ASSERT_EQ(p.panel->Page, p.page);
    p.add(40, 30, clRed, 10, 10);
    p.add(50, 20, clBlue, 60, 50, true);
    EXPECT_EQ(p.view()->LayersCount(), 3);
    // Layer 2 was added as transparent and must carry an alpha channel. It also makes the round
    // trip below compare alpha bytes as well as colours.
    EXPECT_TRUE(p.view()->Layers(2)->Bitmap()->HasAlphaChannel());
    expectInStep(p);
    expectEditsUndoRedo(p);
}

TEST(TfrmLayersTool, AFailedFillTakesTheAppendedViewLayerAwayAgain) {
    Page p;
    p.add(40, 30, clRed, 0, 0);
    p.nextW = 0;   // no image of that size can be made
    p.panel->btnLayerEmtyClick(nullptr);
    // The background and the red layer remain. The view must not keep a layer that got no
    // container, or the indexes of view layers and containers would no longer match.
    EXPECT_EQ(p.view()->LayersCount(), 2);
    expectInStep(p);
}

// Runs every command on its own window and page, then checks the layer count, the agreement of
// view, containers and flags, and an edit round trip on each layer that is left.
TEST(TfrmLayersTool, CommandsOnLayerSetsKeepLayersContainersAndFlagsInStep) {
    enum Command { merge, stamp, del, fix };
    struct Case {
        const char* name;
        Command command;
        bool topFirst;
        int layers;                 // layers above the background
        std::vector<int> selected;  // layers whose entries are selected
        int expectedCount;
    };
    // A merge joins the selected layers above the background into one and needs at least two of
    // them. With layers 0 to 3 and {1, 3} selected, four layers become three. With {0, 1, 2} of
    // three layers, the background is left out and 1 and 2 join, which leaves two. A stamp always
    // ends with one layer, and deleting the background is refused, so that count stays at 3.
    const Case cases[] = {
        {"merge, background only", merge, false, 0, {0}, 1},
        {"merge, two layers, both selected", merge, false, 2, {1, 2}, 2},
        {"merge, one layer selected", merge, false, 2, {2}, 3},
        {"merge, background selected too", merge, false, 2, {0, 1, 2}, 2},
        {"merge, unselected background, non-neighbours", merge, false, 3, {1, 3}, 3},
        {"merge, top-first list", merge, true, 3, {2, 3}, 3},
        {"merge, nothing above the background selected", merge, false, 2, {0}, 3},
        {"stamp, background only", stamp, false, 0, {}, 1},
        {"stamp, three layers", stamp, false, 3, {}, 1},
        {"stamp, top-first list", stamp, true, 2, {}, 1},
        {"delete, background", del, false, 2, {0}, 3},
        {"delete, a layer", del, false, 2, {1}, 2},
        {"fix, nothing to fix", fix, false, 2, {}, 3},
    };
    // One colour for each added layer: the loop below indexes this array with the layer number, so
    // a case may ask for at most three layers unless the array grows too.
    const TColor colours[] = {clRed, clLime, clBlue};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Page p(k.topFirst);
        // Gives 30 x 20 at (10, 5), 40 x 25 at (35, 25) and 50 x 30 at (60, 45). All of them lie
        // within the 120 x 90 page, and the second and third overlap in a small corner.
        for (int i = 0; i < k.layers; ++i) p.add(30 + 10 * i, 20 + 5 * i, colours[i], 10 + 25 * i, 5 + 20 * i);
        expectInStep(p);
        switch (k.command) {
        case merge:
            // Merge takes its layers from the entries selected in the list, while delete below
            // works on the page's current layer. The two cases therefore prepare the panel in
            // different ways.
            p.selectLayers(k.selected);
            p.panel->btnLayerMergeClick(nullptr);
            break;
        case stamp:
            p.panel->btnLayerStampClick(nullptr);
            break;
        case del:
            // Takes the first number of the list, so a delete case must name a layer; an empty
            // list would make front() undefined.
            p.page->SelectLayer(k.selected.front(), false);
            p.panel->btnLayerDeleteClick(nullptr);
            break;
        case fix:
            p.panel->btnLayerFixClick(nullptr);
            break;
        }
        EXPECT_EQ(p.view()->LayersCount(), k.expectedCount);
        expectInStep(p);
        // Proves that the containers still own the right engine surfaces after layers were removed
        // or joined, which the count alone wouldn't show.
        expectEditsUndoRedo(p);
    }
}

TEST(TfrmLayersTool, MergeJoinsTheSelectedLayersInTheUppersPlaceAndLeavesTheOthers) {
    // The three squares stand side by side in one row, at x 10 to 30, 40 to 60 and 70 to 90, so
    // the gaps and the place of the green one can be told apart in the merged layer.
    Page p;
    p.add(20, 20, clRed, 10, 10);
    p.add(20, 20, clLime, 40, 10);
    p.add(20, 20, clBlue, 70, 10);
    // The name is given to the lower of the two merged layers, so the check below can tell from
    // which one the result takes its name.
    p.view()->Layers(1)->Name = QStringLiteral("lowest");
    p.selectLayers({1, 3});
    p.panel->btnLayerMergeClick(nullptr);
    ASSERT_EQ(p.view()->LayersCount(), 3);
    // The green layer between stays under the merged one, as it was under the blue one.
    EXPECT_EQ(p.view()->Layers(1)->Bitmap()->Pixel(5, 5), clLime);
    EXPECT_EQ(p.view()->Layers(1)->PosX, 40);
    // Layer 1 is gone, so the green layer moves from index 2 to 1 and the merged one, which took
    // the place of the blue layer 3, is now at index 2.
    TIELayer* merged = p.view()->Layers(2);
    EXPECT_EQ(merged->Name, QStringLiteral("lowest"));
    EXPECT_EQ(merged->PosX, 10);
    // The box around both layers runs from x 10 to 90, hence 80 wide. Pixel 5 of it is page column
    // 15, in the red square, and pixel 65 is page column 75, in the blue one.
    EXPECT_EQ(merged->Width(), 80);
    EXPECT_EQ(merged->Bitmap()->Pixel(5, 5), clRed);
    EXPECT_EQ(merged->Bitmap()->Pixel(65, 5), clBlue);
    // Where neither merged layer lay, the merged one is clear.
    ASSERT_TRUE(merged->Bitmap()->HasAlphaChannel());
    // Column 35 is page column 45, where only the green layer lies. It wasn't selected, so it must
    // not have left any coverage here.
    EXPECT_EQ(merged->Bitmap()->AlphaChannelOrNull()->ScanLine(5)[35], 0);
    EXPECT_EQ(merged->Bitmap()->AlphaChannelOrNull()->ScanLine(5)[5], 255);
    EXPECT_EQ(p.view()->LayersCurrent(), 2);
    // The merged layer's history starts empty.
    EXPECT_EQ(p.page->Containers[2]->UndoCount(), 0);
}

TEST(TfrmLayersTool, StampLeavesOneLayerHoldingAllAndOneUndoGivesTheBackgroundBackAtItsSize) {
    Page p;
    p.add(40, 30, clRed, 100, 70);   // reaches past the background's corner
    p.add(30, 30, clBlue, 10, 10);
    p.add(20, 20, clLime, 50, 40, true);
    // The container is held across the stamp, so the checks also rely on the background keeping
    // its container while its size changes.
    TImageContainer* bg = p.page->BackgroundContainer;
    const std::vector<std::uint8_t> before = bytesOf(bg->Bitmap);
    p.panel->btnLayerStampClick(nullptr);
    ASSERT_EQ(p.view()->LayersCount(), 1);
    // The red layer ends at 100 + 40 = 140 and 70 + 30 = 100, so the background grows from 120 x
    // 90 to hold it.
    EXPECT_EQ(bg->Width, 140);
    EXPECT_EQ(bg->Height, 100);
    // (120, 90) is the first pixel beyond the old corner, so it can only come from the enlarged
    // part.
    EXPECT_EQ(bg->Bitmap->Pixel(120, 90), clRed);
    EXPECT_EQ(bg->Bitmap->Pixel(15, 15), clBlue);
    // Growing the canvas and merging the layers must be a single step, because one Undo has to
    // bring back both the old size and the old pixels.
    ASSERT_EQ(bg->UndoCount(), 1);
    bg->Undo();
    EXPECT_EQ(bg->Width, 120);
    EXPECT_EQ(bg->Height, 90);
    EXPECT_EQ(bytesOf(bg->Bitmap), before);
    bg->Redo();
    EXPECT_EQ(bg->Width, 140);
    EXPECT_EQ(bg->Bitmap->Pixel(120, 90), clRed);
}

TEST(TfrmLayersTool, StampIntoANewPageKeepsTheSourceLayersAndShowsTheNewPage) {
    Page p;
    p.add(40, 30, clRed, 10, 10);
    p.add(40, 30, clBlue, 30, 20);
    p.panel->btnLayerStampNewClick(nullptr);
    // The result goes to a second page, while the source page keeps its background and both
    // layers.
    EXPECT_EQ(p.w.paintBook->getPC(), 2);
    EXPECT_EQ(p.view()->LayersCount(), 3);
    TfrmPaint* fresh = p.w.paintBook->ActivePaintForm();
    ASSERT_NE(fresh, p.page);
    EXPECT_EQ(p.panel->Page, fresh);
    // (35, 25) lies in both layers, so the upper blue one must show. (15, 15) lies in the red one
    // only.
    EXPECT_EQ(fresh->BackgroundContainer->Bitmap->Pixel(35, 25), clBlue);
    EXPECT_EQ(fresh->BackgroundContainer->Bitmap->Pixel(15, 15), clRed);
}

TEST(TfrmLayersTool, DeleteRefusesTheBackgroundAndDoesNothingWhenDeclined) {
    Page p;
    p.add(40, 30, clRed, 10, 10);
    BusSpy spy;
    p.page->SelectLayer(0, false);
    p.panel->btnLayerDeleteClick(nullptr);
    // The refusal is recognised by its title in the data keeper, since the layer count alone can't
    // tell a refusal from a command that did nothing.
    EXPECT_EQ(p.w.dataKeeper->HintTitle, QStringLiteral("No way!"));
    EXPECT_EQ(p.view()->LayersCount(), 2);
    p.page->SelectLayer(1, false);
    p.panel->Confirm = [](const QString&) { return false; };
    // Counted only now, after the refusal above, so that just the balloons of the declined delete
    // would make a difference.
    const int shown = spy.count(BUS_SHOW_BALLOON);
    p.panel->btnLayerDeleteClick(nullptr);
    EXPECT_EQ(p.view()->LayersCount(), 2);
    EXPECT_EQ(spy.count(BUS_SHOW_BALLOON), shown);
    p.panel->Confirm = [](const QString&) { return true; };
    p.panel->btnLayerDeleteClick(nullptr);
    EXPECT_EQ(p.view()->LayersCount(), 1);
    EXPECT_EQ(p.w.dataKeeper->HintText, QStringLiteral("Layer 1 deleted."));
}

TEST(TfrmLayersTool, FixResamplesResizedLayersAndTurnsARotatedOneAfterItsSize) {
    Page p;
    p.add(40, 30, clRed, 10, 10);
    p.add(40, 30, clBlue, 50, 40);
    p.add(40, 30, clLime, 70, 10);
    TImageEnVect* v = p.view();
    // Layer 1 moved only, layer 2 resized, layer 3 resized and rotated.
    v->Layers(1)->PosX = 5;
    v->Layers(2)->SetWidth(60);
    v->Layers(2)->SetHeight(45);
    v->NotifyLayer(2, ielResized);
    v->Layers(3)->SetWidth(20);
    v->Layers(3)->SetHeight(15);
    v->NotifyLayer(3, ielResized);
    v->Layers(3)->Rotate = 90;
    v->NotifyLayer(3, ielRotated);
    // Read before the fix to prove that the notices reached the page; without that, the check for
    // 0 afterwards would say nothing.
    ASSERT_EQ(p.page->LayerFlags, 3);
    p.panel->btnLayerFixClick(nullptr);
    EXPECT_EQ(p.w.dataKeeper->HintText, QStringLiteral("Layers succesfully fixed."));
    EXPECT_EQ(p.page->LayerFlags, 0);
    EXPECT_EQ(v->Layers(1)->Bitmap()->Width(), 40);
    EXPECT_EQ(v->Layers(2)->Bitmap()->Width(), 60);
    EXPECT_EQ(v->Layers(2)->Bitmap()->Height(), 45);
    // Turned by a quarter after shrinking to 20 x 15: 15 x 20 (give or take the edge).
    EXPECT_NEAR(v->Layers(3)->Bitmap()->Width(), 15, 2);
    EXPECT_NEAR(v->Layers(3)->Bitmap()->Height(), 20, 2);
    EXPECT_FALSE(v->Layers(3)->IsRotated());
    // UserData of each layer points to an int that holds its flag word. The fix has to clear the
    // words of the layers as well as the page's own.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(*reinterpret_cast<int*>(v->Layers(i)->UserData), 0);
    expectInStep(p);
    // With every flag cleared, a second run finds no work and must say so instead of resampling
    // again.
    p.panel->btnLayerFixClick(nullptr);
    EXPECT_EQ(p.w.dataKeeper->HintText, QStringLiteral("Layers already fixed."));
}

TEST(TfrmLayersTool, LayerFromSelectionTakesTheMaskTimesTheLayersAlpha) {
    Page p;
    p.add(60, 50, clRed, 20, 10, true);   // alpha 0 everywhere ...
    TIEBitmap* lb = p.view()->Layers(1)->Bitmap();
    lb->AlphaFillRect(TRect(0, 0, 30, 50), 200);   // ... but its left half at 200
    // The alpha was written straight into the bitmap, so the container is committed before the
    // command and expectInStep rely on it.
    p.page->Containers[1]->Commit();
    p.view()->Selection().SelectEllipse(TRect(30, 20, 70, 50));
    p.panel->btnLayerSelectionClick(nullptr);
    ASSERT_EQ(p.view()->LayersCount(), 3);
    TIEBitmap* fresh = p.view()->Layers(2)->Bitmap();
    // The new layer is the box of the ellipse, x 30 to 70, so its pixel (0, 0) is page pixel (30,
    // 20).
    ASSERT_EQ(fresh->Width(), 40);
    ASSERT_TRUE(fresh->HasAlphaChannel());
    const TIEBitmap* a = fresh->AlphaChannelOrNull();
    // New layer (5, 15) is page (35, 35) and pixel (15, 25) of layer 1, in its left half: full
    // mask times 200 gives 200. Column 30 is column 40 of layer 1, in the clear half, which gives
    // 0.
    EXPECT_EQ(a->ScanLine(15)[5], 200);   // layer 0 (35, 35): inside, the layer's alpha
    EXPECT_EQ(a->ScanLine(15)[30], 0);    // layer 0 (60, 35): inside, but the layer is clear there
    EXPECT_EQ(a->ScanLine(0)[0], 0);      // the ellipse's corner: outside the selection
    expectInStep(p);
}

TEST(TfrmLayersTool, BlendControlsWriteTheCurrentLayerAndTheListShowsEachLayer) {
    Page p(true);
    p.add(40, 30, clRed, 10, 10);
    p.add(40, 30, clBlue, 30, 20);
    // Top first: entry 0 shows layer 2.
    EXPECT_EQ(p.panel->PaintLayers->LayerOfEntry(0), 2);
    p.panel->PaintLayers->SetSelectedImage(2);   // the background
    EXPECT_EQ(p.view()->LayersCurrent(), 0);
    // The blend controls are disabled for the background and enabled again once a layer above it
    // is selected.
    EXPECT_FALSE(p.panel->panBlender->isEnabled());
    p.panel->PaintLayers->SetSelectedImage(1);   // layer 1
    EXPECT_EQ(p.view()->LayersCurrent(), 1);
    EXPECT_EQ(p.page->CurrentContainer, p.page->Containers[1]);
    EXPECT_TRUE(p.panel->panBlender->isEnabled());
    // The combo's index is the number of the render operation, so the order of its entries must
    // match TIERenderOperation.
    p.panel->comboBlend->setCurrentIndex(4);
    EXPECT_EQ(p.view()->Layers(1)->Operation, TIERenderOperation(4));
    p.panel->editBlend->Edit()->setText(QStringLiteral("100"));
    // The typed number is confirmed with Return, as a user would do it. Layer 2 keeps 255, which
    // shows that only the current layer is written.
    QTest::keyClick(p.panel->editBlend->Edit(), Qt::Key_Return);
    EXPECT_EQ(p.view()->Layers(1)->Transparency, 100);
    EXPECT_EQ(p.view()->Layers(2)->Transparency, 255);
    // Drag-reordering is off.
    EXPECT_EQ(p.panel->PaintLayers->dragDropMode(), QAbstractItemView::NoDragDrop);
}

TEST(TfrmLayersTool, OptionsChangeTheKeeperOnlyWithAPage) {
    // The window is built by hand because Page would already add a page, and the first half needs
    // a window without one.
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    auto* panel = qobject_cast<TfrmLayersTool*>(w.delegateRIB->LayersPanel);
    QTest::mouseClick(panel->chkDrawBox, Qt::LeftButton);
    EXPECT_TRUE(panel->chkDrawBox->Checked());
    // Without a page the label changes its own state but nothing is stored.
    EXPECT_EQ(w.dataKeeper->LayerOptions->DrawBox, 0);
    w.show();
    w.paintBook->AddImage(50, 50, clWhite, false);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
    QTest::mouseClick(panel->chkDrawOuter, Qt::LeftButton);
    EXPECT_EQ(w.dataKeeper->LayerOptions->DrawOuter, 1);
    // Only DrawOuter was clicked this time, yet DrawBox is stored as well: the click writes the
    // state of the other option along with its own.
    EXPECT_EQ(w.dataKeeper->LayerOptions->DrawBox, 1);
    // The bus also works as a query: the panel answers with its list widget as the result of Emit.
    EXPECT_EQ(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_LAYER_LIST, nullptr), panel->PaintLayers);
}

TEST(TfrmLayersTool, ImportAddsOneLayerAlsoFromALayeredFileAndNothingFromABrokenOne) {
    QTemporaryDir dir;
    const QString png = dir.path() + QStringLiteral("/small.png");
    QImage picture(33, 22, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    ASSERT_TRUE(picture.save(png));
    const QString broken = dir.path() + QStringLiteral("/broken.png");
    {
        // The file lives in its own block so that it is closed, and its text written to disk,
        // before the import reads it.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    const QString ora = QStringLiteral(QUILLMOOR_INTEROP_DIR) + QStringLiteral("/ora/smallimage.ora");
    struct Case {
        QString file;
        int layers;
    };
    // The counts include the background: a readable file adds exactly one layer, also when the
    // file itself has several, and the broken one adds none.
    for (const Case& k : {Case{png, 2}, Case{broken, 1}, Case{ora, 2}}) {
        SCOPED_TRACE(k.file.toStdString());
        if (k.file == ora && !QFile::exists(ora)) continue;   // the interop files live beside the checkout
        Page p;
        // The hook holds k by reference. That works because the page and its panel are built
        // inside the loop and are gone before k moves on.
        p.panel->AskImportFile = [&k](int& frame) {
            frame = 0;
            return k.file;
        };
        p.panel->btnLayerImportClick(nullptr);
        EXPECT_EQ(p.view()->LayersCount(), k.layers);
        if (k.file == png) {
            EXPECT_EQ(p.view()->Layers(1)->Bitmap()->Width(), 33);
        }
        expectInStep(p);
        expectEditsUndoRedo(p);
    }
}

// Each command button shows its own picture (no clipped letters), named after it, with
// its hint.
TEST(TfrmLayersTool, EachCommandButtonShowsItsOwnGlyph) {
    Page p(true);
    const QList<TqlButton*> buttons = {p.panel->btnLayerEmty,     p.panel->btnLayerImport, p.panel->btnLayerPaste,
                                       p.panel->btnLayerSelection, p.panel->btnLayerFix,   p.panel->btnLayerStamp,
                                       p.panel->btnLayerStampNew,  p.panel->btnLayerMerge, p.panel->btnLayerDuplicate,
                                       p.panel->btnLayerDelete};
    // A set keeps equal images only once, so two buttons sharing a glyph make it smaller than the
    // list of ten buttons.
    std::set<QByteArray> pictures;
    for (TqlButton* b : buttons) {
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->objectName().startsWith(QStringLiteral("btnLayer")));
        EXPECT_FALSE(b->Glyph().isNull()) << b->objectName().toStdString();
        EXPECT_TRUE(b->Caption().isEmpty()) << b->objectName().toStdString();
        EXPECT_FALSE(b->toolTip().isEmpty());
        // One common format makes the bytes comparable. At 4 bytes per pixel the rows have no
        // padding, so only real pixels go into the set.
        const QImage g = b->Glyph().convertToFormat(QImage::Format_ARGB32);
        pictures.insert(QByteArray(reinterpret_cast<const char*>(g.constBits()), int(g.sizeInBytes())));
    }
    EXPECT_EQ(pictures.size(), size_t(buttons.size()));
}
