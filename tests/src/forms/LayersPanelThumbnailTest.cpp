// The layers panel's thumbnails after strokes: a release on the page tells the panel what
// its undo step covers, and the panel makes again only the thumbnail pixels over it. They
// must come out as a thumbnail made afresh from the whole layer, after strokes, undo and
// redo, on the background and on a transparent layer placed off the origin.
#include "../app/LayersPanelPage.h"
#include "../app/QuillmoorTestSupport.h"
#include "actions/TActionBasic.h"
#include "actions/TActionShapeHand.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include <QMenu>
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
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
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A bitmap of the given size with a ramp in it (and a ramp in its alpha channel).
std::unique_ptr<TIEBitmap> ramp(int w, int h, bool alpha, bool grey = false) {
    auto b = std::make_unique<TIEBitmap>(w, h, grey ? ie8g : ie24RGB);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b->ScanLine(y);
        for (int x = 0; x < b->RowLen(); ++x) row[x] = std::uint8_t((x * 7 + y * 13) % 251);
    }
    if (alpha) {
        TIEBitmap* a = b->AlphaChannel();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) a->ScanLine(y)[x] = std::uint8_t((x * 3 + y * 5) % 256);
    }
    return b;
}

// Changes every pixel of r (and its alpha).
void scribble(TIEBitmap& b, const TRect& r, int seed) {
    const int bytes = b.PixelFormat() == ie8g ? 1 : 3;
    for (int y = r.Top; y < r.Bottom; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = r.Left * bytes; x < r.Right * bytes; ++x) row[x] = std::uint8_t(row[x] + 17 + seed + x % 5);
        if (TIEBitmap* a = b.AlphaChannelOrNull() ? b.AlphaChannel() : nullptr)
            for (int x = r.Left; x < r.Right; ++x) a->ScanLine(y)[x] = std::uint8_t(a->ScanLine(y)[x] + 31 + seed);
    }
}

bool sameImage(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.width()) * 4) != 0) return false;
    return true;
}

} // namespace

// A thumbnail made again over a changed region is the thumbnail of the changed bitmap,
// whatever the sizes (thumbnail boxes of uneven widths, a bitmap smaller than the
// thumbnail), the region (a pixel at an edge or a corner, a thin line, all of it) and the
// channels.
TEST(LayersPanelThumbnail, MadeAgainOverARegionIsMadeAfresh) {
    struct Case {
        const char* name;
        int w, h, size;
        bool alpha, grey;
    };
    const Case cases[] = {
        {"wide with alpha", 1003, 397, 96, true, false},
        {"tall", 211, 1500, 80, false, false},
        {"smaller than the thumbnail", 50, 30, 96, true, false},
        {"grey", 640, 480, 64, false, true},
        {"boxes of one pixel and two", 150, 97, 96, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TIEBitmap> b = ramp(c.w, c.h, c.alpha, c.grey);
        std::vector<TRect> regions = {
            TRect(0, 0, 1, 1),
            TRect(c.w - 1, c.h - 1, c.w, c.h),
            TRect(0, c.h - 1, c.w, c.h),
            TRect(c.w / 2, 0, c.w / 2 + 1, c.h),
            TRect(0, 0, c.w, c.h),
            TRect(c.w / 3, c.h / 4, c.w / 3 + 7, c.h / 4 + 5),
        };
        std::mt19937 rnd(7);
        for (int i = 0; i < 20; ++i) {
            const int l = int(rnd() % unsigned(c.w)), t = int(rnd() % unsigned(c.h));
            regions.push_back(TRect(l, t, l + 1 + int(rnd() % 40u), t + 1 + int(rnd() % 40u)));
        }
        int seed = 0, shown = 0;
        for (const TRect& r0 : regions) {
            const TRect r = r0.Intersected(TRect(0, 0, c.w, c.h));
            SCOPED_TRACE(std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Right) + "," +
                         std::to_string(r.Bottom));
            QImage thumbnail = TfrmLayersTool::Thumbnail(*b, c.size);
            const QImage before = thumbnail.copy();
            scribble(*b, r, ++seed);
            TfrmLayersTool::RethumbRegion(*b, thumbnail, r);
            const QImage fresh = TfrmLayersTool::Thumbnail(*b, c.size);
            EXPECT_TRUE(sameImage(thumbnail, fresh));
            if (!sameImage(before, fresh)) ++shown;
        }
        // (A small change may fall between the samples; most show.)
        EXPECT_GT(shown, int(regions.size()) / 2);
        // A region beside the bitmap changes nothing.
        QImage thumbnail = TfrmLayersTool::Thumbnail(*b, c.size);
        const QImage before = thumbnail.copy();
        TfrmLayersTool::RethumbRegion(*b, thumbnail, TRect(c.w, 0, c.w + 10, c.h));
        TfrmLayersTool::RethumbRegion(*b, thumbnail, TRect(-10, -10, 0, 0));
        EXPECT_TRUE(sameImage(thumbnail, before));
    }
}

namespace {

void click(TqlButton* b) {
    const QPoint c = b->rect().center();
    QTest::mousePress(b, Qt::LeftButton, {}, c);
    QTest::mouseRelease(b, Qt::LeftButton, {}, c);
}

// The main window with a page and the free-hand shape; listens to what the releases tell
// the layer lists.
struct Window : LayersPanelPage {
    bool told = false;        // the last BUS_LAYERS_CHANGED came with what the press changed
    TPressChange change;

    Window() : LayersPanelPage(clWhite, 900, 600) {
        nextW = 500, nextH = 300, nextColour = 0x00FF00, nextTransparent = true;
        sigbus::Connect(BUS_SIGNAL_LAYERS, sigbus::TSlotMethod(this, &Window::heard));
        page->PaintView->SetZoom(50);
        // Free hand, from the shape menu (which turns drawing on).
        w->menuHolder->popShapeClassic->actions()[0]->trigger();
        QApplication::processEvents();
        kreSelectBrush(0);
        TkreBrushCommon* b = kreGetBrushCommon();
        b->Size = 21;
        b->Capacity = 100;
        b->SizeVary = b->CapVary = b->ColorVary = 0;
        b->JitterOn = false;
        b->SchemeIndex = 0;
        b->PrimaryColor = 0x2040C0;
        kreUpdateBrush();
        // The brush panel shows the slot as written (it stores its controls back at a release).
        int pressed = w->PressedBrushSlotIndex();
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_LOAD, &pressed);
        w->dataKeeper->RenderParams->RecordUndo = true;
    }
    ~Window() {
        while (sigbus::DeleteSlot(sigbus::TSlotMethod(this, &Window::heard))) {}
    }
    void* heard(int code, void* data) {
        if (code == BUS_LAYERS_CHANGED) {
            told = data != nullptr;
            if (data) change = *static_cast<const TPressChange*>(data);
        }
        return nullptr;
    }
    // A stroke through the page, from and to bitmap points, each move handed over.
    void stroke(TPoint from, TPoint to, int moves = 12) {
        TImageEnVect* v = page->PaintView;
        auto at = [&](int i) {
            return TPoint(v->XBmp2Scr(from.X + (to.X - from.X) * i / moves), v->YBmp2Scr(from.Y + (to.Y - from.Y) * i / moves));
        };
        const TPoint p0 = at(0);
        page->StandardMouseDown(v, mbLeft, {TShiftFlag::ssLeft}, p0.X, p0.Y);
        for (int i = 1; i <= moves; ++i) {
            const TPoint p = at(i);
            page->StandardMouseMove(v, {TShiftFlag::ssLeft}, p.X, p.Y);
            QApplication::processEvents();
        }
        const TPoint p1 = at(moves);
        page->StandardMouseUp(v, mbLeft, {}, p1.X, p1.Y);
        QApplication::processEvents();
    }
    TIELayerThumbnailView* list() const { return panel->PaintLayers; }
    QImage shown(int layer) const { return list()->ThumbnailImage(list()->EntryOfLayer(layer)); }
    // What the panel shows once it made every thumbnail afresh.
    QImage fresh(int layer) {
        panel->RefreshList(true);
        return shown(layer);
    }
    // Whether the panel shows the thumbnail it would make afresh.
    bool showsFresh(int layer) {
        const QImage now = shown(layer);
        return !now.isNull() && now == fresh(layer);
    }
};

std::vector<std::uint8_t> bytesOf(const TIEBitmap& b) {
    std::vector<std::uint8_t> out(b.Bits(), b.Bits() + std::size_t(b.RowLen()) * b.Height());
    if (const TIEBitmap* a = b.AlphaChannelOrNull()) out.insert(out.end(), a->Bits(), a->Bits() + std::size_t(a->RowLen()) * a->Height());
    return out;
}

// The pixels of b that differ from `before` and lie outside r (layer pixels), as a count.
int changedOutside(const std::vector<std::uint8_t>& before, const TIEBitmap& b, const TRect& r) {
    const std::vector<std::uint8_t> now = bytesOf(b);
    if (now.size() != before.size()) return -1;
    const int bytes = b.PixelFormat() == ie24RGB ? 3 : 1;
    int count = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const std::size_t at = std::size_t(b.ScanLine(y) - b.Bits()) + std::size_t(x) * bytes;
            bool same = std::memcmp(&now[at], &before[at], std::size_t(bytes)) == 0;
            if (const TIEBitmap* a = b.AlphaChannelOrNull()) {
                const std::size_t aat = std::size_t(b.RowLen()) * b.Height() + std::size_t(a->ScanLine(y) - a->Bits()) + x;
                same = same && now[aat] == before[aat];
            }
            if (!same && !(x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom)) ++count;
        }
    return count;
}

} // namespace

// Strokes on the background and on a transparent layer off the origin: each release tells
// the panel its layer and a box holding every changed pixel, and the thumbnail shown is the
// one made afresh; so after Undo and Redo. A stroke after the history changed behind the
// panel's back is shown right too (the panel looks at the whole layer then).
TEST(LayersPanelThumbnail, TheThumbnailFollowsStrokesUndoAndRedo) {
    Window k;
    ASSERT_NE(k.page->CurrentAction, nullptr);
    ASSERT_NE(dynamic_cast<TActionShapeHand*>(k.page->CurrentAction->GetSubAction()), nullptr);
    struct Case {
        const char* name;
        int layer;
        TPoint from, to;
    };
    const Case cases[] = {
        {"background, across", 0, TPoint(40, 50), TPoint(700, 420)},
        {"background, a dot at a corner", 0, TPoint(2, 3), TPoint(4, 3)},
        {"background, over the last one", 0, TPoint(600, 100), TPoint(100, 500)},
        {"layer, inside", 1, TPoint(60, 40), TPoint(400, 250)},
        {"layer, out over its edge", 1, TPoint(450, 280), TPoint(560, 350)},
    };
    bool layerMade = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.layer == 1 && !layerMade) {
            k.panel->btnLayerEmtyClick(k.panel->btnLayerEmty);
            TIELayer* l = k.page->PaintView->CurrentLayer();
            l->PosX = 250;
            l->PosY = 170;
            k.page->PaintView->NotifyLayer(k.page->PaintView->LayersCurrent(), ielMoved);
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CLICKED, k.page);
            QApplication::processEvents();
            layerMade = true;
        }
        ASSERT_EQ(k.page->PaintView->LayersCurrent(), c.layer);
        TImageContainer* container = k.page->CurrentContainer;
        const TIEBitmap& b = *container->Bitmap;
        const TIELayer* l = k.page->PaintView->CurrentLayer();
        const TPoint from(c.from.X + l->PosX, c.from.Y + l->PosY), to(c.to.X + l->PosX, c.to.Y + l->PosY);
        const std::vector<std::uint8_t> before = bytesOf(b);
        const QImage thumbBefore = k.shown(c.layer);
        k.stroke(from, to);
        ASSERT_NE(bytesOf(b), before) << "the stroke painted";
        ASSERT_TRUE(k.told);
        EXPECT_EQ(k.change.Container, container);
        EXPECT_EQ(changedOutside(before, b, k.change.Region), 0);
        const QImage afterStroke = k.shown(c.layer);
        EXPECT_NE(afterStroke, thumbBefore);
        EXPECT_TRUE(k.showsFresh(c.layer));
        // The bar's Undo and Redo.
        click(k.w->toolUndo);
        QApplication::processEvents();
        EXPECT_EQ(bytesOf(b), before);
        EXPECT_EQ(k.shown(c.layer), thumbBefore);
        EXPECT_TRUE(k.showsFresh(c.layer));
        click(k.w->toolRedo);
        QApplication::processEvents();
        EXPECT_EQ(k.shown(c.layer), afterStroke);
        EXPECT_TRUE(k.showsFresh(c.layer));
        // A second stroke right after: told again, and still made afresh.
        k.stroke(TPoint(from.X + 30, from.Y), TPoint(to.X + 30, to.Y), 5);
        EXPECT_TRUE(k.told);
        EXPECT_TRUE(k.showsFresh(c.layer));
    }
    // The history emptied behind the panel's back, then the layer painted outside the undo
    // record (a change the panel never heard of), then a stroke: the panel sees its undo
    // position differs from what the press started from and looks at the whole layer.
    TImageContainer* c = k.page->CurrentContainer;
    c->DeleteUndoData(0);
    for (int y = 0; y < 40; ++y) {
        std::memset(c->Bitmap->ScanLine(y), 0x40, 3 * 40);
        if (c->Bitmap->AlphaChannelOrNull()) std::memset(c->Bitmap->AlphaChannel()->ScanLine(y), 255, 40);
    }
    kreSelectSurfaceById(c->SurfaceId);
    c->UpdateSurface();
    k.stroke(TPoint(400, 300), TPoint(420, 320), 3);
    EXPECT_TRUE(k.showsFresh(k.page->PaintView->LayersCurrent()));
}

// A stroke that changes no pixel (white on the white background) leaves no undo step, and
// its release tells the panel so: the thumbnail shown stays as it was, not made again, and
// still is the one made afresh. A stroke that paints after it is shown as before, and the
// bar's Undo then takes back the last stroke that changed pixels.
TEST(LayersPanelThumbnail, AStrokeThatChangesNothingKeepsTheThumbnail) {
    Window k;
    auto colour = [&k](TColor c) {
        kreGetBrushCommon()->PrimaryColor = c;
        kreUpdateBrush();
        int pressed = k.w->PressedBrushSlotIndex();
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_LOAD, &pressed);
    };
    TImageContainer* c = k.page->CurrentContainer;
    const TIEBitmap& b = *c->Bitmap;
    const std::vector<std::uint8_t> blank = bytesOf(b);
    colour(0x2040C0);
    k.stroke(TPoint(40, 50), TPoint(400, 300));
    ASSERT_TRUE(k.told);
    const std::vector<std::uint8_t> painted = bytesOf(b);
    ASSERT_NE(painted, blank);
    const int steps = c->UndoCount();
    const QImage shown = k.shown(0);
    ASSERT_TRUE(k.showsFresh(0));
    const qint64 key = k.shown(0).cacheKey();
    ASSERT_EQ(k.shown(0), shown);

    colour(0xFFFFFF);
    k.stroke(TPoint(500, 100), TPoint(800, 500));
    EXPECT_EQ(bytesOf(b), painted) << "white on white changes nothing";
    EXPECT_EQ(c->UndoCount(), steps);
    ASSERT_TRUE(k.told);
    EXPECT_EQ(k.change.Container, c);
    EXPECT_TRUE(k.change.Region.IsEmpty());
    EXPECT_EQ(k.shown(0).cacheKey(), key) << "the thumbnail was made again";
    EXPECT_TRUE(k.showsFresh(0));

    colour(0x2040C0);
    k.stroke(TPoint(600, 500), TPoint(850, 200));
    ASSERT_TRUE(k.told);
    EXPECT_FALSE(k.change.Region.IsEmpty());
    EXPECT_NE(k.shown(0), shown);
    EXPECT_TRUE(k.showsFresh(0));
    click(k.w->toolUndo);
    QApplication::processEvents();
    EXPECT_EQ(bytesOf(b), painted);
    EXPECT_EQ(k.shown(0), shown);
    EXPECT_TRUE(k.showsFresh(0));
}

// The page hands the engine the view's selection (moved into the current layer when that
// is another size or place) and reads the mask again only when the view reported a change:
// after each change of the selection, and after the layer moved, a stroke across the page
// paints exactly where the selection now is.
TEST(LayersPanelThumbnail, StrokesFollowEveryChangeOfTheSelection) {
    Window k;
    k.w->dataKeeper->RenderParams->SelClipping = true;
    TImageEnVect* v = k.page->PaintView;
    struct Step {
        const char* name;
        std::function<void()> change;
        TRect inside;   // page pixels where the stroke may paint; empty: no selection
    };
    auto select = [&](TRect r) { return [&v, r] { v->Selection().SelectRect(r); }; };
    const std::vector<Step> steps = {
        {"a rectangle", select(TRect(100, 100, 300, 400)), TRect(100, 100, 300, 400)},
        {"another rectangle", select(TRect(500, 50, 700, 550)), TRect(500, 50, 700, 550)},
        {"none", [&] { v->Deselect(); }, TRect()},
        {"a rectangle again", select(TRect(200, 200, 650, 260)), TRect(200, 200, 650, 260)},
        {"a layer off the origin", [&] {
             k.panel->btnLayerEmtyClick(k.panel->btnLayerEmty);
             v->CurrentLayer()->PosX = 150;
             v->CurrentLayer()->PosY = 120;
             v->NotifyLayer(v->LayersCurrent(), ielMoved);
         }, TRect(200, 200, 650, 260)},
        {"the layer moved", [&] {
             v->CurrentLayer()->PosX = 330;
             v->CurrentLayer()->PosY = 90;
             v->NotifyLayer(v->LayersCurrent(), ielMoved);
         }, TRect(330, 200, 650, 260)},
        {"a rectangle on the layer", select(TRect(400, 150, 600, 350)), TRect(400, 150, 600, 350)},
        {"inverted", [&] { v->InvertSelection(); }, TRect()},
        {"none on the layer", [&] { v->Deselect(); }, TRect()},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CLICKED, k.page);
        QApplication::processEvents();
        const TIELayer* l = v->CurrentLayer();
        const TIEBitmap& b = *k.page->CurrentContainer->Bitmap;
        const std::vector<std::uint8_t> before = bytesOf(b);
        // Across the whole layer, through the middle of every rectangle above.
        k.stroke(TPoint(l->PosX + 5, 230), TPoint(l->PosX + b.Width() - 5, 230), 30);
        ASSERT_NE(bytesOf(b), before) << "the stroke painted";
        if (!s.inside.IsEmpty()) {
            const TRect inLayer(s.inside.Left - l->PosX, s.inside.Top - l->PosY, s.inside.Right - l->PosX,
                                s.inside.Bottom - l->PosY);
            EXPECT_EQ(changedOutside(before, b, inLayer), 0);
        } else if (std::string(s.name) == "inverted") {
            // Everything but the rectangle: the stroke paints on both sides of it, never in it.
            const TRect hole(400 - l->PosX, 150 - l->PosY, 600 - l->PosX, 350 - l->PosY);
            EXPECT_GT(changedOutside(before, b, hole), 0);
            const std::vector<std::uint8_t> now = bytesOf(b);
            for (int y = hole.Top; y < hole.Bottom; ++y)
                ASSERT_EQ(std::memcmp(b.ScanLine(y) + 3 * hole.Left, before.data() + (b.ScanLine(y) - b.Bits()) + 3 * hole.Left,
                                      std::size_t(3 * hole.Width())), 0) << y;
        } else {
            // No selection: the stroke paints the whole way, at both ends.
            EXPECT_GT(changedOutside(before, b, TRect(0, 0, 60, b.Height())), 0);
            EXPECT_GT(changedOutside(before, b, TRect(b.Width() - 60, 0, b.Width(), b.Height())), 0);
        }
    }
}
