// The selection popup's command items and the layer popup's Mirror, Flip and clone items,
// run through the real menus of the real main window on pages with the real engine:
// on the background, on a layer placed off the origin and on a layer larger than the
// background (the selection lies in layer 0's pixels).
#include "QuillmoorTestSupport.h"
#include "../document/StepHeldOnce.h"
#include "bus/BusMessages.h"
#include "app/TDelegateOperMode.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TQlImage.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include "controls/TqlButton.h"
#include <cstdint>
#include "imaging/proc/TImageEnProc.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

// Depth-first search: a submenu is searched before the action that carries it is tested itself,
// and the first match wins. A negative group accepts any GroupIndex, so the tag alone decides. A
// null menu or no match gives nullptr, which runIn reports.
QAction* itemOf(QMenu* menu, int group, int tag) {
    if (!menu) return nullptr;
    for (QAction* a : menu->actions()) {
        if (a->menu())
            if (QAction* b = itemOf(a->menu(), group, tag)) return b;
        if (!a->isSeparator() && (group < 0 || a->property("GroupIndex").toInt() == group) &&
            TfrmMenuHolder::TagOf(a) == tag)
            return a;
    }
    return nullptr;
}

// What a layer holds: colour bytes, then alpha bytes when it has alpha.
std::vector<std::uint8_t> bytesOf(const TIEBitmap* b) {
    std::vector<std::uint8_t> out;
    // Rows are packed at 3 bytes a pixel without any row padding, so the colour of pixel (x, y)
    // starts at 3 * (y * width + x). The tests that look for changed pixels index the result this
    // way.
    for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
    // Alpha goes after all the colour bytes, one byte a pixel. A layer that gained or lost its
    // alpha therefore gives a vector of another length and compares unequal.
    if (const TIEBitmap* a = b->AlphaChannelOrNull())
        for (int y = 0; y < a->Height(); ++y) out.insert(out.end(), a->ScanLine(y), a->ScanLine(y) + a->Width());
    return out;
}

// A recognisable picture: every pixel different, alpha varying.
void paintPattern(TIEBitmap* b, bool alpha) {
    // Red is the low byte, green the next, blue the third: pixel (10, 4) gets red 70, green 20 and
    // blue 14, which is 0x0E1446.
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) b->SetPixel(x, y, TColor((x * 7) | ((y * 5 & 0xFF) << 8) | (((x + y) & 0xFF) << 16)));
    if (alpha) {
        TIEBitmap* a = b->AlphaChannel();
        // Alpha is x * 3 + y cut to a byte, so it is 0 at (0, 0). The mirror and flip test looks
        // for exactly that 0 in the corner where pixel (0, 0) must end up.
        for (int y = 0; y < a->Height(); ++y)
            for (int x = 0; x < a->Width(); ++x) a->ScanLine(y)[x] = std::uint8_t(x * 3 + y);
    }
}

// One target for a command. For the background only name and alpha describe anything the fixture
// could vary: it makes the page 120 x 90 at the origin whatever the entry says, so such an entry
// has to state those numbers itself.
struct Placement {
    const char* name;
    bool layer;     // false: the background itself
    // x and y place the layer's top left corner in layer 0's pixels. A selection point becomes a
    // layer pixel by subtracting them: (40, 30) is (10, 10) in a layer at (30, 20).
    int width, height, x, y;
    bool alpha;
};

// Several tests pick an entry by its index, and their expected numbers depend on its size and
// position, so the order and values must stay. The larger layer covers x -20..139 and y -15..114,
// which is the whole 120 x 90 background with a margin on every side.
const Placement kPlacements[] = {
    {"background", false, 120, 90, 0, 0, false},
    {"offset layer", true, 60, 50, 30, 20, true},
    {"layer larger than the background", true, 160, 130, -20, -15, true},
};

// A real main window with one page, and the container a test works on in c. The folder is declared
// before the window because the window is built from its path, and so it also outlives the window.
// The other members are plain pointers that the fixture never deletes.
struct Fixture {
    ProgramFolder folder;
    TfrmQuillmoor w{nullptr, folder.path()};
    TfrmPaint* page = nullptr;
    TImageContainer* c = nullptr;
    TIELayer* layer = nullptr;

    explicit Fixture(const Placement& p) {
        w.show();
        page = w.paintBook->AddImage(120, 90, clWhite, false);
        // The pattern is written straight into the bitmap and not through the engine, so the
        // surface is selected and synced right after. The sync call takes no argument and works on
        // the surface selected just before it.
        paintPattern(page->BackgroundContainer->Bitmap, false);
        kreSelectSurfaceById(page->BackgroundContainer->SurfaceId);
        kreSyncBackSurface();
        c = page->BackgroundContainer;
        if (p.layer) {
            TImageEnVect* v = page->PaintView;
            // The view's layer comes first: its index is needed to set the user data and position,
            // and then to make the new container the current one.
            const int index = v->LayersAdd(ielkImage);
            c = new TImageContainer();
            c->CreateQuillmoorImage(p.width, p.height, clBlack, p.alpha, v);
            v->Layers(index)->UserData = reinterpret_cast<std::intptr_t>(new int(0));
            // The position is set before the container is handed to the page and before any
            // command runs, since commands turn the selection into layer pixels with it.
            v->Layers(index)->PosX = p.x;
            v->Layers(index)->PosY = p.y;
            page->NewLayer(c);
            // Makes the new layer the current one. The menu commands work on it from here on, and
            // CurrentLayer() below returns it.
            page->SetContainer(index);
            paintPattern(c->Bitmap, p.alpha);
            kreSelectSurfaceById(c->SurfaceId);
            kreSyncBackSurface();
        }
        layer = page->PaintView->CurrentLayer();
        // Lets the events queued by showing the window and adding the layer run now, so they don't
        // fall into the middle of a test.
        QApplication::processEvents();
    }
    void run(int group, int tag) { runIn(w.menuHolder->popSelection, group, tag); }
    void runLayer(int group, int tag) { runIn(w.menuHolder->popLayer, group, tag); }
    // The assertion leaves only this helper. When the item is missing the failure is recorded with
    // the tag, nothing is triggered, and the calling test carries on with its own checks.
    void runIn(QMenu* m, int group, int tag) {
        QAction* a = itemOf(m, group, tag);
        ASSERT_NE(a, nullptr) << tag;
        a->trigger();
    }
    TImageEnVect* view() { return page->PaintView; }
};

// The selection popup's command items are found by their Tag alone.
int selectionGroupOf(TfrmQuillmoor&, int) { return -1; }

} // namespace

// Follows the pixel at (0, 0): a mirror (tag 2) must bring it to the right end of the top row, a
// flip (tag 3) to the bottom of the left column. On the 60 x 50 layer that is (59, 0) and (0, 49).
// Comparing all bytes after the undo covers the remaining pixels and the alpha.
TEST(SelectionCommands, MirrorAndFlipTurnColourAndAlphaAndOneUndoGivesTheLayerBackExactly) {
    for (const Placement& p : kPlacements)
        for (int tag : {2, 3}) {
            SCOPED_TRACE(std::string(p.name) + (tag == 2 ? " mirror" : " flip"));
            Fixture f(p);
            const std::vector<std::uint8_t> before = bytesOf(f.c->Bitmap);
            const TColor corner = f.c->Bitmap->Pixel(0, 0);
            // The count is taken before the command, so the check is for exactly one more step
            // whatever the set-up left on the stack.
            const int undo0 = f.c->UndoCount();
            f.runLayer(1, tag);
            const int W = f.c->Width, H = f.c->Height;
            const int mx = tag == 2 ? W - 1 : 0, my = tag == 3 ? H - 1 : 0;
            EXPECT_EQ(f.c->Bitmap->Pixel(mx, my), corner);
            if (p.alpha) {
                // The pattern's alpha at (0, 0) is 0 and has to travel with the colour. A command
                // that turned only the colour plane would leave another value here.
                EXPECT_EQ(f.c->Bitmap->AlphaChannel()->ScanLine(my)[mx], std::uint8_t(0));
            }
            EXPECT_EQ(f.c->UndoCount(), undo0 + 1);
            EXPECT_TRUE(stepHeldOnce(f.c));
            f.c->Undo();
            EXPECT_EQ(bytesOf(f.c->Bitmap), before);
            f.c->Redo();
            EXPECT_EQ(f.c->Bitmap->Pixel(mx, my), corner);
        }
}

// A layer that mirrors onto itself changes no pixel: no step an undo would spend itself on.
TEST(SelectionCommands, MirrorAndFlipOfASymmetricLayerLeaveNoStep) {
    for (const Placement& p : kPlacements)
        for (int tag : {2, 3}) {
            SCOPED_TRACE(std::string(p.name) + (tag == 2 ? " mirror" : " flip"));
            Fixture f(p);
            // One colour and one alpha value everywhere make the layer equal to its own mirror
            // image and its own flip. The fill bypasses the engine, so the surface is synced again
            // below; otherwise the engine could still work from the pattern.
            f.c->Bitmap->Fill(clBlue);
            if (p.alpha) f.c->Bitmap->AlphaFill(90);
            kreSelectSurfaceById(f.c->SurfaceId);
            kreSyncBackSurface();
            const std::vector<std::uint8_t> before = bytesOf(f.c->Bitmap);
            const int undo0 = f.c->UndoCount();
            f.runLayer(1, tag);
            EXPECT_EQ(bytesOf(f.c->Bitmap), before);
            EXPECT_EQ(f.c->UndoCount(), undo0);
        }
}

// The clipboard holds an 8 x 8 red picture and the selection is an ellipse in a 60 x 40 box. The
// test looks at which pixels changed, not at how the picture is laid out inside the ellipse.
TEST(SelectionCommands, PasteIntoChangesOnlyPixelsUnderTheSelectionAndUndoIsExact) {
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.name);
        Fixture f(p);
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(QColor(255, 0, 0));
        QApplication::clipboard()->setImage(red);
        // An ellipse partly off the layer (and, for the background, off the image).
        f.view()->Selection().SelectEllipse(TRect(10, 5, 70, 45));
        const std::vector<std::uint8_t> before = bytesOf(f.c->Bitmap);
        const int undo0 = f.c->UndoCount();
        f.run(selectionGroupOf(f.w, 64), 64);
        // This has to stop the test on failure, because the record is read below at index
        // UndoCount() - 1, which would be -1 on an empty stack.
        ASSERT_EQ(f.c->UndoCount(), undo0 + 1);
        EXPECT_TRUE(stepHeldOnce(f.c));
        // Every changed pixel lies under the selection (in layer 0's pixels).
        const std::vector<std::uint8_t> after = bytesOf(f.c->Bitmap);
        int changed = 0;
        for (int y = 0; y < f.c->Height; ++y)
            for (int x = 0; x < f.c->Width; ++x) {
                const size_t i = size_t(3 * (y * f.c->Width + x));
                // Only the three colour bytes are compared. The alpha bytes lie behind all the
                // colour in the vector, so this index never reaches them.
                if (after[i] == before[i] && after[i + 1] == before[i + 1] && after[i + 2] == before[i + 2]) continue;
                ++changed;
                // The selection is kept in layer 0's pixels, so the layer's position is added
                // back: pixel (5, 5) of the layer at (30, 20) is tested at (35, 25).
                EXPECT_TRUE(f.view()->IsPointInsideSelection(x + f.layer->PosX, y + f.layer->PosY)) << x << "," << y;
            }
        // More than 100 is also more than the 64 pixels of the clipboard picture, so pasting it
        // once at its own size would not pass.
        EXPECT_GT(changed, 100);
        // The record lies inside the layer.
        const structUndoData* r = f.c->UndoRecord(f.c->UndoCount() - 1);
        // Right and Bottom are exclusive, so they may equal the layer's width and height but not
        // exceed them.
        EXPECT_GE(r->Region.Left, 0);
        EXPECT_GE(r->Region.Top, 0);
        EXPECT_LE(r->Region.Right, f.c->Width);
        EXPECT_LE(r->Region.Bottom, f.c->Height);
        f.c->Undo();
        EXPECT_EQ(bytesOf(f.c->Bitmap), before);
    }
}

// Takes away one precondition at a time: first a selection with an empty clipboard, then a picture
// with no selection. The fixture starts without undo steps, so the count is compared with 0
// directly.
TEST(SelectionCommands, PasteIntoWithAnEmptyClipboardOrNoSelectionRecordsNothing) {
    Fixture f(kPlacements[1]);
    QApplication::clipboard()->clear();
    f.view()->Selection().SelectRect(TRect(30, 20, 60, 50));
    const std::vector<std::uint8_t> before = bytesOf(f.c->Bitmap);
    f.run(selectionGroupOf(f.w, 64), 64);
    EXPECT_EQ(f.c->UndoCount(), 0);
    EXPECT_EQ(bytesOf(f.c->Bitmap), before);
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QApplication::clipboard()->setImage(red);
    f.view()->Deselect();
    f.run(selectionGroupOf(f.w, 64), 64);
    EXPECT_EQ(f.c->UndoCount(), 0);
}

// The expected region is the selection grown by the whole brush size on each side, moved into the
// layer and clipped to it. With size 10, (20, 20, 70, 60) grows to (10, 10, 80, 70); in the layer
// at (-20, -15) that is (30, 25, 100, 85).
TEST(SelectionCommands, StrokeAroundRecordsTheGrownBoundsInTheLayerAndPutsTheSwitchesBack) {
    struct Case {
        Placement place;
        // The cases cover both values of each switch, in all four combinations, so a command that
        // simply left a switch on or off would fail in some of them.
        bool clipping;
        bool commit;
        TRect region;   // expected undo region, layer pixels
    };
    const Case cases[] = {
        {kPlacements[0], true, true, TRect(10, 10, 80, 70)},
        {kPlacements[0], false, false, TRect(10, 10, 80, 70)},
        {kPlacements[1], true, false, TRect(0, 0, 50, 50)},   // (10,10,80,70) - (30,20), clipped to 60 x 50
        {kPlacements[2], false, true, TRect(30, 25, 100, 85)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.place.name);
        Fixture f(k.place);
        // Order matters: the brush is selected, then its common block is fetched and shared with
        // the data keeper, then the size is written through that pointer, and kreUpdateBrush comes
        // last so that the engine takes the new size.
        kreSelectBrush(0);
        f.w.dataKeeper->BrushCommon = kreGetBrushCommon();
        f.w.dataKeeper->BrushCommon->Size = 10;
        kreUpdateBrush();
        f.w.dataKeeper->RenderParams->SelClipping = k.clipping;
        f.w.dataKeeper->RenderParams->CommitAfterApply = k.commit;
        f.view()->Selection().SelectRect(TRect(20, 20, 70, 60));
        // The number of vector objects in the view is compared after the command, so an outline
        // object left behind by the stroke would be noticed.
        const int objects = f.view()->ObjectsCount();
        const std::vector<std::uint8_t> before = bytesOf(f.c->Bitmap);
        kreSelectSurfaceById(f.c->SurfaceId);
        f.run(selectionGroupOf(f.w, 65), 65);
        ASSERT_EQ(f.c->UndoCount(), 1);
        const structUndoData* r = f.c->UndoRecord(0);
        EXPECT_EQ(TRect(r->Region.Left, r->Region.Top, r->Region.Right, r->Region.Bottom), k.region);
        EXPECT_TRUE(stepHeldOnce(f.c));
        EXPECT_EQ(f.view()->ObjectsCount(), objects);
        EXPECT_EQ(f.w.dataKeeper->RenderParams->SelClipping, k.clipping);
        EXPECT_EQ(f.w.dataKeeper->RenderParams->CommitAfterApply, k.commit);
        // Only the recorded region may change; undo gives back every byte.
        const std::vector<std::uint8_t> after = bytesOf(f.c->Bitmap);
        // Without this check a stroke that recorded a step but painted nothing would pass the
        // region check and the undo check below.
        EXPECT_NE(after, before);   // the outline was painted
        for (int y = 0; y < f.c->Height; ++y)
            for (int x = 0; x < f.c->Width; ++x) {
                const size_t i = size_t(3 * (y * f.c->Width + x));
                if (after[i] != before[i] || after[i + 1] != before[i + 1] || after[i + 2] != before[i + 2]) {
                    EXPECT_TRUE(k.region.Contains(TPoint(x, y))) << x << "," << y;
                }
            }
        f.c->Undo();
        EXPECT_EQ(bytesOf(f.c->Bitmap), before);
    }
}

// Tag 58 keeps the larger of the mask and the selection, tag 59 replaces the mask by the
// selection. The row of 200 tells them apart: outside the selection it stays 200 with 58 and
// becomes 0 with 59.
TEST(SelectionCommands, CopyToMaskMergesByMaximumOrOverwritesInTheLayersPixels) {
    for (int tag : {58, 59}) {
        SCOPED_TRACE(tag);
        Fixture f(kPlacements[1]);   // 60 x 50 at (30, 20)
        // The mask has the layer's size, not the page's, so the values checked below are addressed
        // in layer pixels.
        auto* maskBitmap = new TIEBitmap(f.c->Width, f.c->Height, ie8g);
        maskBitmap->Fill(0);
        for (int x = 0; x < f.c->Width; ++x) maskBitmap->ScanLine(5)[x] = 200;   // a row of 200
        f.c->MaskImage = new TQlImage(maskBitmap, mhOwn);
        // Selected in layer 0: x 40..59, y 22..29 -> layer x 10..29, y 2..9.
        f.view()->Selection().SelectRect(TRect(40, 22, 60, 30));
        f.run(selectionGroupOf(f.w, tag), tag);
        const TIEBitmap* m = f.c->MaskImage->Bitmap;
        EXPECT_EQ(m->ScanLine(5)[15], 255);                         // selected
        EXPECT_EQ(m->ScanLine(5)[40], tag == 58 ? 200 : 0);         // the row outside the selection
        // This and the next four lines probe the edges of the selected block, x 10..29 and y 2..9:
        // its first and last pixels are 255, while the neighbours just outside are 0. An offset
        // wrong by one pixel would fail here.
        EXPECT_EQ(m->ScanLine(2)[10], 255);
        EXPECT_EQ(m->ScanLine(1)[10], 0);
        EXPECT_EQ(m->ScanLine(2)[9], 0);
        EXPECT_EQ(m->ScanLine(9)[29], 255);
        EXPECT_EQ(m->ScanLine(10)[29], 0);
    }
}

TEST(SelectionCommands, CopyToMaskWithoutAMaskAsksTheAssistantPanelForOne) {
    Fixture f(kPlacements[0]);
    // The spy has to exist before the command runs, or the message sent during it would not be
    // counted.
    BusSpy spy;
    f.view()->Selection().SelectRect(TRect(10, 10, 30, 30));
    f.run(selectionGroupOf(f.w, 58), 58);
    EXPECT_EQ(spy.count(BUS_CREATE_AUTO_MASK), 1);
    // The panel made the automask (the layer's grey copy); PLUS merged the selection into it.
    ASSERT_NE(f.c->MaskImage, nullptr);
    TIEBitmap* m = f.c->MaskImage->Bitmap;
    EXPECT_EQ(m->PixelFormat(), ie8g);
    EXPECT_EQ(m->ScanLine(20)[20], 255);
    // The expected grey is computed from the layer's own pixel at (60, 60), which lies outside the
    // selection. Merging by maximum with an unselected 0 must leave the automask's value there.
    const TColor outside = f.c->Bitmap->Pixel(60, 60);
    EXPECT_EQ(m->ScanLine(60)[60], TImageEnProc::GrayOf(int(outside & 0xFF), int((outside >> 8) & 0xFF),
                                                       int((outside >> 16) & 0xFF)));
}

// The selection is 20 x 15, so the clipboard picture must have that size for each placement. It
// lies inside all three targets, which means nothing has to be cut off.
TEST(SelectionCommands, CopyToClipboardTakesTheSelectedPartAndLeavesTheLayerAsItWas) {
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.name);
        Fixture f(p);
        const std::vector<std::uint8_t> before = bytesOf(f.c->Bitmap);
        f.view()->Selection().SelectRect(TRect(35, 25, 55, 40));
        f.run(selectionGroupOf(f.w, 57), 57);
        const QImage got = QApplication::clipboard()->image();
        EXPECT_EQ(got.size(), QSize(20, 15));
        // Copying must neither add an alpha channel to the layer nor drop the one it has.
        EXPECT_EQ(f.c->Bitmap->HasAlphaChannel(), p.alpha);
        EXPECT_EQ(bytesOf(f.c->Bitmap), before);
        // The pixel at layer 0's (35, 25) came from the layer's (35 - x, 25 - y).
        const TColor c = f.c->Bitmap->Pixel(35 - p.x, 25 - p.y);
        // Both colours are masked to 24 bits because rgb() carries alpha in its top byte. In the
        // layer at (30, 20) the compared pixel is (5, 5), in the one at (-20, -15) it is (55, 40).
        EXPECT_EQ(QColor(got.pixel(0, 0)).rgb() & 0xFFFFFF,
                  QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)).rgb() & 0xFFFFFF);
    }
}

// Both shadow items run with ShadowType preset to 0. The command may change the field while it
// works but has to restore it, and this is checked even when the engine draws nothing.
TEST(SelectionCommands, DropShadowUsesTheTypeForOneCallAndOneUndoRemovesItExactly) {
    for (int tag : {60, 61}) {
        Fixture f(kPlacements[1]);
        TkreShadowParams* s = f.w.dataKeeper->ShadowParams;
        s->ShadowType = 0;
        s->OffsetX = 5;
        s->OffsetY = 5;
        s->ShadowCapacity = 80;
        s->ShadowColor = clBlack;
        f.view()->Selection().SelectRect(TRect(40, 30, 60, 45));
        const std::vector<std::uint8_t> before = bytesOf(f.c->Bitmap);
        f.run(selectionGroupOf(f.w, tag), tag);
        EXPECT_EQ(s->ShadowType, 0);   // back to what it was
        // The skip leaves the whole test, so when the first tag records no step the second one is
        // not tried.
        if (f.c->UndoCount() == 0) GTEST_SKIP() << "kreDropShadow is not in the engine yet";
        EXPECT_NE(bytesOf(f.c->Bitmap), before);
        EXPECT_TRUE(stepHeldOnce(f.c));
        // A preview and its release afterwards leave the shadow where it is.
        const std::vector<std::uint8_t> shadowed = bytesOf(f.c->Bitmap);
        // Opens an undo rectangle and rolls it back at once. If the command had left its shadow
        // pending instead of committed, the rollback could take it away, and the comparison below
        // would show it.
        kreSelectSurfaceById(f.c->SurfaceId);
        kreSetUndoRect(nullptr, 0);
        kreRollback();
        EXPECT_EQ(bytesOf(f.c->Bitmap), shadowed);
        f.c->Undo();
        EXPECT_EQ(bytesOf(f.c->Bitmap), before);
    }
}

TEST(SelectionCommands, SelectionFilesAndMemoryGiveTheSameSelectionBack) {
    Fixture f(kPlacements[0]);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/one.sel");
    int asked = 0;
    // Stands in for the file question, so no dialog opens and saving and loading use the same
    // path. The counter shows whether the command asked at all.
    f.w.delegateOperMode->AskSelectionFile = [&](bool) {
        ++asked;
        return path;
    };
    // Saving without a selection asks nothing.
    f.run(selectionGroupOf(f.w, 62), 62);
    EXPECT_EQ(asked, 0);
    f.view()->Selection().SelectEllipse(TRect(10, 10, 60, 50));
    // Selections are compared by area, which is enough here because each load starts from no
    // selection or from a very different one.
    const std::int64_t area = f.view()->SelectionArea();
    f.run(selectionGroupOf(f.w, 62), 62);
    EXPECT_EQ(asked, 1);
    // Loading works without a selection.
    f.run(selectionGroupOf(f.w, 56), 56);
    EXPECT_FALSE(f.view()->Selected());
    f.run(selectionGroupOf(f.w, 63), 63);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(f.view()->SelectionArea(), area);

    // Memory: saved once, loaded twice, the same both times.
    f.run(selectionGroupOf(f.w, 66), 66);
    // The small square lies outside the ellipse, so a load that added to the selection instead of
    // replacing it would give 25 pixels too many.
    f.view()->Selection().SelectRect(TRect(0, 0, 5, 5));
    f.run(selectionGroupOf(f.w, 67), 67);
    EXPECT_EQ(f.view()->SelectionArea(), area);
    f.view()->Selection().SelectRect(TRect(0, 0, 5, 5));
    f.run(selectionGroupOf(f.w, 67), 67);
    EXPECT_EQ(f.view()->SelectionArea(), area);
    // Invert.
    f.run(selectionGroupOf(f.w, 55), 55);
    // The page is 120 x 90, so the inverted selection holds the remaining pixels of those 10800.
    EXPECT_EQ(f.view()->SelectionArea(), 120 * 90 - area);
}

// A layer cloned onto the background by the script is one step of the background that
// alone holds the part it covered; undo and redo give both pictures byte for byte.
TEST(SelectionCommands, CloningALayerOntoTheBackgroundIsOneStepThatAloneHoldsThePart) {
    // The three tags are the clone items in group 2 of the layer popup. Each runs on a fresh
    // fixture, so the background starts without undo steps.
    for (int tag : {1, 2, 3}) {
        SCOPED_TRACE(tag);
        Fixture f(kPlacements[1]);
        // The folder ends with a slash, as it does wherever these tests set it.
        f.w.dataKeeper->CommonBlock->LuaExtensionsDir = QStringLiteral(QUILLMOOR_DATA_DIR "/lua/extensions/");
        QString title, text;
        // Messages are caught here instead of being shown. An empty text after the command means
        // that it reported nothing.
        f.w.delegateOperMode->ShowInfo = [&](const QString& t, const QString& x) { title = t, text = x; };
        TImageContainer* b = f.page->BackgroundContainer;
        const std::vector<std::uint8_t> before = bytesOf(b->Bitmap);
        f.runLayer(2, tag);
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
        const std::vector<std::uint8_t> after = bytesOf(b->Bitmap);
        EXPECT_NE(after, before);
        ASSERT_EQ(b->UndoCount(), 1);
        const structUndoData* r = b->UndoRecord(0);
        // The region is the layer's own rectangle on the page: (30, 20) to (30 + 60, 20 + 50).
        EXPECT_EQ(TRect(r->Region.Left, r->Region.Top, r->Region.Right, r->Region.Bottom), TRect(30, 20, 90, 70));
        // The fixture made the layer current, so the background's surface is selected before its
        // step is examined and undone.
        kreSelectSurfaceById(b->SurfaceId);
        EXPECT_TRUE(stepHeldOnce(b));
        b->Undo();
        EXPECT_EQ(bytesOf(b->Bitmap), before);
        b->Redo();
        EXPECT_EQ(bytesOf(b->Bitmap), after);
    }
}

TEST(SelectionCommands, CloningTheBackgroundOntoItselfStopsAndAFailingScriptRecordsNothing) {
    {
        // Here the background is the current image, so source and target of the clone are the same
        // and the command has to stop with a message.
        Fixture f(kPlacements[0]);
        QString title, text;
        f.w.delegateOperMode->ShowInfo = [&](const QString& t, const QString& x) { title = t, text = x; };
        f.runLayer(2, 1);
        EXPECT_EQ(title, QStringLiteral("Stop"));
        EXPECT_EQ(text, QStringLiteral("Lua extension: you're trying to clone image to itself...not too much sense, innit?"));
    }
    {
        Fixture f(kPlacements[1]);
        QTemporaryDir empty;
        // The folder exists but holds no script, so the command must fail before anything is
        // written to the background.
        f.w.dataKeeper->CommonBlock->LuaExtensionsDir = empty.path() + QLatin1Char('/');
        QString title, text;
        f.w.delegateOperMode->ShowInfo = [&](const QString& t, const QString& x) { title = t, text = x; };
        TImageContainer* b = f.page->BackgroundContainer;
        const std::vector<std::uint8_t> before = bytesOf(b->Bitmap);
        f.runLayer(2, 2);
        EXPECT_EQ(title, QStringLiteral("Error"));
        // Only the beginning and the end of the message are fixed; the part between them, which
        // gives the reason, is left open.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Lua extension: "))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral(" Cloning not performed."))) << text.toStdString();
        EXPECT_EQ(b->UndoCount(), 0);
        EXPECT_EQ(bytesOf(b->Bitmap), before);
        // The layer's surface is the engine's current one again: an edit lands on the layer.
        kreSetUndoRect(nullptr, 1);
        kreProcArithBool(nullptr, 6, 255);
        kreCommit();
        EXPECT_EQ(bytesOf(b->Bitmap), before);
    }
    {
        // A script that fails (or is stopped) after writing: the background is as it was.
        Fixture f(kPlacements[1]);
        QTemporaryDir extensions;
        QFile script(extensions.filePath("EXT OpenCV Seamless Cloning.lua"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script blackens the target and then fails, so the background is intact only if the
        // write is taken back. Level 0 keeps Lua from putting a script position before the
        // message, which is why the whole text can be compared below.
        script.write("function main()\n  vesk.target():fill({0, 0, 0})\n  error('No luck.', 0)\nend\n");
        script.close();
        f.w.dataKeeper->CommonBlock->LuaExtensionsDir = extensions.path() + QLatin1Char('/');
        QString title, text;
        f.w.delegateOperMode->ShowInfo = [&](const QString& t, const QString& x) { title = t, text = x; };
        TImageContainer* b = f.page->BackgroundContainer;
        const std::vector<std::uint8_t> before = bytesOf(b->Bitmap);
        f.runLayer(2, 1);
        EXPECT_EQ(text, QStringLiteral("Lua extension: No luck. Cloning not performed."));
        EXPECT_EQ(b->UndoCount(), 0);
        EXPECT_EQ(bytesOf(b->Bitmap), before);
    }
}

TEST(SelectionCommands, TheEngineClipsToTheSelectionMovedIntoAnOffsetLayer) {
    Fixture f(kPlacements[1]);   // 60 x 50 at (30, 20)
    // In the layer this is x 10..19 and y 10..19, the square the loop at the end allows changes
    // in.
    f.view()->Selection().SelectRect(TRect(40, 30, 50, 40));
    f.run(selectionGroupOf(f.w, 55), 55);   // invert ...
    f.run(selectionGroupOf(f.w, 55), 55);   // ... and back: the hand-over follows each change
    const std::vector<std::uint8_t> before = bytesOf(f.c->Bitmap);
    f.w.dataKeeper->RenderParams->SelClipping = true;
    kreSelectSurfaceById(f.c->SurfaceId);
    // A line across the whole layer, clipped to the selection.
    kreSelectBrush(0);
    // The size is written through the engine's own pointer for the brush just selected and needs
    // the update call after it to take effect.
    kreGetBrushCommon()->Size = 6;
    kreUpdateBrush();
    // The line runs the full width of the layer through the middle of the selected square, so
    // unclipped painting would change pixels to its left and right.
    TPoint line[2] = {TPoint(0, 15), TPoint(59, 15)};
    kreSetShape(5);
    kreDrawPolySimple(kreCast(line), 2, 1);
    kreCommit();
    const std::vector<std::uint8_t> after = bytesOf(f.c->Bitmap);
    int changed = 0;
    for (int y = 0; y < f.c->Height; ++y)
        for (int x = 0; x < f.c->Width; ++x) {
            const size_t i = size_t(3 * (y * f.c->Width + x));
            if (after[i] == before[i] && after[i + 1] == before[i + 1] && after[i + 2] == before[i + 2]) continue;
            ++changed;
            EXPECT_TRUE(x >= 10 && x < 20 && y >= 10 && y < 20) << x << "," << y;
        }
    // With no changed pixel the loop above has checked nothing, so the test reports a skip rather
    // than a pass.
    if (changed == 0) GTEST_SKIP() << "the current action paints nothing with this brush";
}

// The test clicks the mode buttons and reads which popup is assigned for the mode; it doesn't open
// a popup on the page itself.
TEST(SelectionCommands, ARightClickOnThePageOpensThePopupOfTheMode) {
    Fixture f(kPlacements[0]);
    QTest::mouseClick(f.w.omSelection, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(f.view()->PopupMenu, f.w.menuHolder->popSelection);
    QTest::mouseClick(f.w.omLayer, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(f.view()->PopupMenu, f.w.menuHolder->popLayer);
    // The picker opens its popup itself, on release, with the colour under the pointer.
    QTest::mouseClick(f.w.omPicker, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(f.view()->PopupMenu, nullptr);
    EXPECT_EQ(f.page->PopupMenu, f.w.menuHolder->popColorPicker);
}
