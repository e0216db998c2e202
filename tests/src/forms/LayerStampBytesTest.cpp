// Stamp in the real main window with the real engine: the background ends up holding the
// bytes the view's merge of all layers gives (what the stamp first did: merge into a new
// bitmap, then copy it over the background), whether the merge is drawn straight into the
// background's memory or not; undo gives back the background's bytes and redo the stamp's.
#include "../app/QuillmoorTestSupport.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "controls/TqlButton.h"
#include "bus/BusMessages.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmLayersTool.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIELayerThumbnailView.h"
#include "krengine/Surface.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Every stored byte of a bitmap's rows (the padding after each row's pixels too) and alpha.
std::vector<std::uint8_t> rowBytes(const TIEBitmap* b) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + b->RowLen());
    if (const TIEBitmap* a = b->AlphaChannelOrNull())
        for (int y = 0; y < a->Height(); ++y) out.insert(out.end(), a->ScanLine(y), a->ScanLine(y) + a->Width());
    return out;
}

// A bitmap's pixels, rows top down, packed.
std::vector<std::uint8_t> pixelsOf(const TIEBitmap* b) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
    return out;
}

// The engine's own copy of the bound layer, as an undo record of the whole of it.
std::vector<std::uint8_t> engineBytes() {
    kreSetUndoRect(nullptr, 1);
    const structUndoData* r = kreGetUndo();
    kreSetUndoRect(nullptr, 0);
    if (!r || !r->Pixels) return {};
    return std::vector<std::uint8_t>(r->Pixels, r->Pixels + r->PixelsSize);
}

void click(TqlButton* b) {
    const QPoint c = b->rect().center();
    QTest::mousePress(b, Qt::LeftButton, {}, c);
    QTest::mouseRelease(b, Qt::LeftButton, {}, c);
}

struct StampPage {
    ProgramFolder folder;
    TfrmQuillmoor w{nullptr, folder.path()};
    TfrmPaint* page = nullptr;
    TfrmLayersTool* panel = nullptr;
    std::mt19937 rng{3};
    int nextW = 0, nextH = 0;
    bool nextTransparent = false;

    // scribbled: the background gets random bytes; else it stays the new page's white.
    StampPage(int width, int height, bool scribbled = true) {
        w.show();
        page = w.paintBook->AddImage(width, height, clWhite, false);
        panel = qobject_cast<TfrmLayersTool*>(w.delegateRIB->LayersPanel);
        panel->Confirm = [](const QString&) { return true; };
        panel->AskNewLayer = [this](int& wd, int& ht, unsigned& colour, bool& transparent) {
            wd = nextW, ht = nextH, colour = 0x3060C0, transparent = nextTransparent;
            return true;
        };
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
        if (scribbled) scribble(page->BackgroundContainer);
    }
    TImageEnVect* view() { return page->PaintView; }

    // Random colours (and alpha where the layer has it), given to the engine as the layer's own.
    void scribble(TImageContainer* c) {
        std::uniform_int_distribution<int> d(0, 255);
        TIEBitmap* b = c->Bitmap;
        // The padding after each row's pixels gets a value too: a merge leaves it zero.
        for (int y = 0; y < b->Height(); ++y)
            for (int x = 0; x < b->RowLen(); ++x) b->ScanLine(y)[x] = std::uint8_t(x < b->Width() * 3 ? d(rng) : 0xA5);
        if (TIEBitmap* a = b->HasAlphaChannel() ? b->AlphaChannel() : nullptr)
            for (int y = 0; y < a->Height(); ++y)
                for (int x = 0; x < a->Width(); ++x) a->ScanLine(y)[x] = std::uint8_t(x % 7 == 0 ? 0 : d(rng));
        c->ReCreateQuillmoorImage();
    }
    TIELayer& add(int width, int height, int x, int y, bool transparent) {
        nextW = width, nextH = height, nextTransparent = transparent;
        panel->btnLayerEmtyClick(nullptr);
        scribble(page->CurrentContainer);
        TIELayer& l = *view()->CurrentLayer();
        l.PosX = x;
        l.PosY = y;
        return l;
    }
    // What the stamp first put into the background: the merge into a new bitmap.
    TIEBitmap mergedAsBefore() {
        std::vector<bool> cropped;
        for (int i = 0; i < view()->LayersCount(); ++i) {
            cropped.push_back(view()->Layers(i)->Cropped);
            view()->Layers(i)->Cropped = false;
        }
        TIEBitmap merged;
        EXPECT_TRUE(view()->DrawLayersTo(merged, true));
        for (int i = 0; i < view()->LayersCount(); ++i) view()->Layers(i)->Cropped = cropped[size_t(i)];
        return merged;
    }
};

}  // namespace

// Layer sets merged inside the background (drawn in its memory) and ones that grow it or
// need a whole frame (a layer past its edge, a resized or a turned layer), on a background
// whose rows have padding bytes after their pixels.
TEST(LayerStampBytes, BackgroundHoldsTheMergeAndUndoRedoGiveBothSidesBack) {
    struct Case {
        const char* name;
        void (*layers)(StampPage&);
    };
    const Case cases[] = {
        {"see-through, faded, multiplied and hidden layers inside",
         [](StampPage& p) {
             p.add(90, 60, 10, 5, true).Opacity = 0.55;
             TIELayer& m = p.add(50, 80, 70, 10, false);
             m.Operation = ielMul;
             m.Transparency = 190;
             p.add(40, 40, 0, 0, false).Visible = false;
             p.add(30, 20, 85, 70, true).Operation = ielScreen;
         }},
        {"a cropped layer inside", [](StampPage& p) { p.add(60, 40, 20, 30, true).Cropped = true; }},
        {"a layer past the corner", [](StampPage& p) { p.add(40, 30, 110, 80, true); }},
        {"a resized layer inside",
         [](StampPage& p) {
             TIELayer& l = p.add(30, 20, 10, 10, true);
             l.SetWidth(61);
             l.SetHeight(33);
         }},
        {"a turned layer inside", [](StampPage& p) { p.add(40, 30, 40, 30, true).Rotate = 20; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        StampPage p(121, 97);
        k.layers(p);
        TImageContainer* bg = p.page->BackgroundContainer;
        // Undo gives back pixels (the padding is no part of a record).
        const std::vector<std::uint8_t> before = pixelsOf(bg->Bitmap);
        const TIEBitmap merged = p.mergedAsBefore();
        p.panel->btnLayerStampClick(nullptr);
        ASSERT_EQ(p.view()->LayersCount(), 1);
        EXPECT_EQ(rowBytes(bg->Bitmap), rowBytes(&merged));
        kreSelectSurfaceById(bg->SurfaceId);
        EXPECT_EQ(engineBytes(), pixelsOf(&merged));
        bg->Undo();
        EXPECT_EQ(pixelsOf(bg->Bitmap), before);
        bg->Redo();
        EXPECT_EQ(rowBytes(bg->Bitmap), rowBytes(&merged));
        kreSelectSurfaceById(bg->SurfaceId);
        EXPECT_EQ(engineBytes(), pixelsOf(&merged));
    }
}

// A larger white page (the engine's copy holds its rows as bands of one colour, and the
// merge runs on several threads): the stamp's one pass gives the merge's bytes, the engine's
// copy of them, undo and redo as above; bands the merge leaves all white stay held as one
// colour in the engine's copy (no memory for them), the others do not.
TEST(LayerStampBytes, WhitePageStampedInOnePassKeepsItsPlainBands) {
    for (const bool secondStamp : {false, true}) {
        SCOPED_TRACE(secondStamp ? "stamped twice" : "stamped once");
        StampPage p(1203, 517, false);
        TImageContainer* bg = p.page->BackgroundContainer;
        p.add(300, 140, 200, 150, true).Opacity = 0.8;
        p.add(500, 60, 650, 200, false).Operation = ielMul;
        if (secondStamp) {
            // The engine's copy now holds a picture in the middle bands, not one colour.
            p.panel->btnLayerStampClick(nullptr);
            ASSERT_EQ(p.view()->LayersCount(), 1);
            p.add(100, 300, 20, 100, true);
        }
        const std::vector<std::uint8_t> before = pixelsOf(bg->Bitmap);
        const TIEBitmap merged = p.mergedAsBefore();
        p.panel->btnLayerStampClick(nullptr);
        ASSERT_EQ(p.view()->LayersCount(), 1);
        EXPECT_EQ(rowBytes(bg->Bitmap), rowBytes(&merged));
        kreSelectSurfaceById(bg->SurfaceId);
        // Bands of the merge that are one colour throughout, padding included.
        int plain = 0;
        for (int top = 0; top < merged.Height(); top += 64) {
            bool same = true;
            for (int y = top; y < std::min(merged.Height(), top + 64) && same; ++y)
                same = std::memcmp(merged.ScanLine(y), merged.ScanLine(top), std::size_t(merged.RowLen())) == 0 &&
                       std::memcmp(merged.ScanLine(y), merged.ScanLine(y) + 3, std::size_t(merged.Width() - 1) * 3) == 0;
            plain += same;
        }
        EXPECT_GT(plain, 0);
        EXPECT_EQ(kre::currentHeldBackBands(), plain);
        EXPECT_EQ(engineBytes(), pixelsOf(&merged));
        bg->Undo();
        EXPECT_EQ(pixelsOf(bg->Bitmap), before);
        kreSelectSurfaceById(bg->SurfaceId);
        EXPECT_EQ(engineBytes(), before);
        bg->Redo();
        EXPECT_EQ(rowBytes(bg->Bitmap), rowBytes(&merged));
        kreSelectSurfaceById(bg->SurfaceId);
        EXPECT_EQ(engineBytes(), pixelsOf(&merged));
    }
}

// The background's thumbnail in the panel after a stamp (gathered from the merged rows while
// they are drawn, on several threads on the larger pages) holds the bytes of the thumbnail
// made afresh from the stamped background, whatever the page's shape against the
// thumbnail's boxes: smaller than the thumbnail, boxes of uneven widths and heights, a
// thumbnail one pixel high or wide. Undo and redo then show fresh thumbnails as well.
TEST(LayerStampBytes, ThumbnailAfterStampIsTheOneMadeAfresh) {
    const struct {
        int w, h;
    } pages[] = {{121, 97}, {1203, 517}, {181, 2000}, {3001, 7}, {5, 300}, {997, 1001}};
    for (const auto& size : pages) {
        SCOPED_TRACE(testing::Message() << size.w << " x " << size.h);
        StampPage p(size.w, size.h);
        p.add(size.w / 2 + 1, size.h / 2 + 1, size.w / 4, size.h / 4, true).Opacity = 0.7;
        p.add(size.w / 3 + 1, size.h / 3 + 1, size.w / 2, size.h / 3, false).Operation = ielMul;
        TIELayerThumbnailView* list = p.panel->PaintLayers;
        const auto shown = [&] { return list->ThumbnailImage(list->EntryOfLayer(0)); };
        const auto sameBytes = [](const QImage& a, const QImage& b) {
            if (a.isNull() || a.size() != b.size() || a.format() != b.format()) return false;
            for (int y = 0; y < a.height(); ++y)
                if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.bytesPerLine())) != 0)
                    return false;
            return true;
        };
        // What the panel shows is what it shows once it made every thumbnail afresh.
        const auto showsFresh = [&] {
            const QImage now = shown();
            p.panel->RefreshList(true);
            return sameBytes(now, shown());
        };
        p.panel->btnLayerStampClick(nullptr);
        ASSERT_EQ(p.view()->LayersCount(), 1);
        const QImage stamped = shown();
        EXPECT_TRUE(showsFresh());
        click(p.w.toolUndo);
        QApplication::processEvents();
        ASSERT_EQ(p.view()->LayersCount(), 3);
        EXPECT_TRUE(showsFresh());
        EXPECT_FALSE(sameBytes(shown(), stamped));
        click(p.w.toolRedo);
        QApplication::processEvents();
        ASSERT_EQ(p.view()->LayersCount(), 1);
        EXPECT_TRUE(sameBytes(shown(), stamped));
        EXPECT_TRUE(showsFresh());
    }
}
