/*
 * Each test here changes a shown TImageEnView (its zoom, scroll, layers, options or pixels) and
 * reads the result back through coordinate conversions or pixels. The fixture rebuilds the same
 * view before each of its tests, so numbers can be worked out by hand: a 200 x 100 client area
 * over a 400 x 300 gradient. Pixels come from CanvasPixel, PaintTo or a grab of the viewport. Zoom
 * is set before the scroll position, because the zoom decides how far the view may scroll. At 100
 * % with scroll (0, 0), client and bitmap coordinates are equal, which many tests rely on.
 */
#include "imaging/TIEResampler.h"
#include "imaging/view/TIECompositor.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/view/TImageEnView.h"
#include "imaging/view/TIECursors.h"
#include "imaging/view/TIEViewOverlay.h"
#include "vcl/TColor.h"

#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The colour encodes the position, so a pixel read back tells which bitmap pixel was drawn. Red
// and green hold the low bytes of x and y, blue the parts above 255: (300, 260) gives RGB(44, 4,
// 17). No two pixels of the 400 x 300 image share a colour.
TIEBitmap gradient(int w, int h) {
    TIEBitmap b(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(x % 256, y % 256, (x / 256) * 16 + (y / 256)));
    return b;
}

// A view with a known client area: 200 x 100, no scroll bars, showing a 400 x 300 gradient.
struct ViewFixture : testing::Test {
    TImageEnView view;
    // The assertions are fatal because the tests state client coordinates for exactly this size.
    // Scroll bars are switched off first, as they would take room from the viewport.
    void SetUp() override {
        view.SetScrollBars(false);
        view.resize(200, 100);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        *view.IEBitmap() = gradient(400, 300);
        view.Update();
        ASSERT_EQ(view.viewport()->width(), 200);
        ASSERT_EQ(view.viewport()->height(), 100);
    }
};

}  // namespace

// Zooms are in percent, the view position is the scroll offset in client pixels, and the bitmap
// position is what the client point must convert to.
struct CoordCase {
    double zoomX, zoomY;
    int viewX, viewY;
    int clientX, clientY;
    int bitmapX, bitmapY;
};

// The expected values follow from (client + scroll - centring offset) * 100 / zoom, rounded down.
// With zoom 200/50, scroll (60, 10) and client (7, 3): 67 / 2 gives 33 and 13 / 0.5 gives 26. Left
// of a centred image the result is negative: at 25 % the image starts at 50, so client 49 is -1 /
// 0.25 = -4.
TEST_F(ViewFixture, ConvertsClientToBitmapAtSeveralZoomsAndScrolls) {
    const CoordCase cases[] = {
        {100, 100, 0, 0, 0, 0, 0, 0},
        {100, 100, 50, 20, 10, 5, 60, 25},
        {200, 200, 100, 40, 0, 0, 50, 20},
        {200, 200, 100, 40, 1, 1, 50, 20},      // two client pixels per bitmap pixel
        {200, 200, 100, 40, 3, 2, 51, 21},
        {50, 50, 0, 30, 10, 10, 20, 80},        // 200 x 150 shown: no horizontal room to centre
        {25, 25, 0, 0, 50, 12, 0, 0},           // 100 x 75 centred in 200 x 100
        {25, 25, 0, 0, 49, 11, -4, -4},         // left of the image: not clipped
        {200, 50, 60, 10, 7, 3, 33, 26},        // separate X and Y zoom
        {300, 300, 1000, 500, 199, 99, 399, 199},
        // Zooms not exact in binary: a whole quotient stays whole (11 / 1.1 is 10, not 9)
        {110, 110, 0, 0, 11, 11, 10, 10},
        {110, 110, 22, 33, 11, 11, 30, 40},
        {7, 7, 0, 0, 93, 53, 100, 200},           // 28 x 21 centred at (86, 39)
    };
    for (const CoordCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoomX << "/" << c.zoomY << " at " << c.viewX << "," << c.viewY);
        view.SetZoomX(c.zoomX);
        view.SetZoomY(c.zoomY);
        // This must follow both zoom calls. The scroll of 1000 in the 300 % case fits only there
        // (1200 - 200); under the zoom of the case before it, 200 % across, it would be cut to
        // 600.
        view.SetViewXY(c.viewX, c.viewY);
        EXPECT_EQ(view.XScr2Bmp(c.clientX), c.bitmapX);
        EXPECT_EQ(view.YScr2Bmp(c.clientY), c.bitmapY);
        // Back to the first client pixel showing that bitmap pixel, and the canvas shows it.
        const int sx = view.XBmp2Scr(c.bitmapX), sy = view.YBmp2Scr(c.bitmapY);
        // The round trip must land on the same bitmap pixel although several client pixels may
        // share it. At 200 % client 1 shows bitmap pixel 50, whose first client pixel is 0, hence
        // less or equal below.
        EXPECT_EQ(view.XScr2Bmp(sx), c.bitmapX);
        EXPECT_LE(sx, c.clientX);
        EXPECT_EQ(view.YScr2Bmp(sy), c.bitmapY);
        // The table leaves the image only to the left and above, so testing for negative
        // coordinates is enough to choose between image and background.
        if (c.bitmapX >= 0 && c.bitmapY >= 0)
            EXPECT_EQ(view.CanvasPixel(c.clientX, c.clientY), view.IEBitmap()->Pixel(c.bitmapX, c.bitmapY));
        else
            EXPECT_EQ(view.CanvasPixel(c.clientX, c.clientY), clWhite);  // the background
    }
}

// The largest offset is the shown size less the client size, 400 - 200 = 200 across. Right and
// Bottom of the visible rectangle are exclusive.
TEST_F(ViewFixture, ScrollStaysWithinTheImage) {
    view.SetZoom(100);
    view.SetViewXY(10000, -5);
    EXPECT_EQ(view.ViewX(), 400 - 200);
    EXPECT_EQ(view.ViewY(), 0);
    EXPECT_EQ(view.VisibleBitmapRect(), TRect(200, 0, 400, 100));
}

// Zooms out of range are clamped, one that is not a number is ignored, and conversions
// far outside the image stay within int.
TEST_F(ViewFixture, OddZoomsAreTamed) {
    // A valid zoom that is neither the default 100 nor a limit, so the loop can tell an ignored
    // call from one that reset or clamped the zoom.
    view.SetZoom(250);
    // Comparisons with NaN are false, so it slips through a clamp made of plain comparisons. Both
    // signs are tried, through all three setters.
    for (double z : {std::nan(""), -std::nan("")}) {
        view.SetZoom(z);
        view.SetZoomX(z);
        view.SetZoomY(z);
        EXPECT_DOUBLE_EQ(view.ZoomX(), 250.0);
        EXPECT_DOUBLE_EQ(view.ZoomY(), 250.0);
    }
    view.SetZoom(-5);
    EXPECT_GT(view.Zoom(), 0.0);
    view.SetZoom(std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isfinite(view.Zoom()));
    // At a zoom far below 100 % a client coordinate is divided by a small fraction, so the int
    // limits lead to quotients outside int. The conversions must stop at the limit instead of
    // wrapping round.
    view.SetZoom(0.01);
    EXPECT_EQ(view.XScr2Bmp(std::numeric_limits<int>::max()), std::numeric_limits<int>::max());
    EXPECT_EQ(view.YScr2Bmp(std::numeric_limits<int>::min()), std::numeric_limits<int>::min());
}

TEST_F(ViewFixture, FitShowsTheWholeImage) {
    // Width alone would allow 200 / 400 = 50 %, height only 100 / 300 = 33.3 %. The smaller one
    // wins, or rows would be cut off.
    view.Fit();
    EXPECT_NEAR(view.Zoom(), 100.0 / 3.0, 1e-9);  // 300 rows into 100
    EXPECT_EQ(view.VisibleBitmapRect(), TRect(0, 0, 400, 300));
    EXPECT_EQ(view.XScr2Bmp(view.XBmp2Scr(0)), 0);
    // Only the width counts here, so the bottom of the image may lie outside the view.
    view.FitToWidth();
    EXPECT_DOUBLE_EQ(view.Zoom(), 50.0);
    // A part of 50 x 25 fits 200 x 100 exactly at 400 % both ways, so its corner must come to
    // client (0, 0) with no centring.
    view.SetVisibleBitmapRect(TRect(100, 100, 150, 125));
    EXPECT_DOUBLE_EQ(view.Zoom(), 400.0);
    EXPECT_EQ(view.XScr2Bmp(0), 100);
    EXPECT_EQ(view.YScr2Bmp(0), 100);
}

// Layer a covers columns 20 to 29 and rows 30 to 39, layer b starts at (100, 0). They do not
// overlap, so each blend is checked against the plain background alone.
TEST_F(ViewFixture, ComposesLayersWithOpacityBlendMaskAndVisibility) {
    view.IEBitmap()->Fill(RGB(50, 150, 250));
    TIEBitmap red(10, 10);
    red.Fill(RGB(200, 100, 0));
    const int a = view.LayersAdd(ielkImage, &red);
    view.Layers(a)->PosX = 20;
    view.Layers(a)->PosY = 30;
    view.Layers(a)->Opacity = 0.5;
    const int b = view.LayersAdd(ielkImage, &red);
    view.Layers(b)->PosX = 100;
    view.Layers(b)->Operation = ielMul;
    view.SetZoom(100);
    view.SetViewXY(0, 0);
    // Each channel goes halfway from background to layer: 50 to 200, 150 to 100 and 250 to 0 all
    // give 125. Column 19 is the last one left of the layer.
    EXPECT_EQ(view.CanvasPixel(25, 35), RGB(125, 125, 125));  // half of the way
    EXPECT_EQ(view.CanvasPixel(19, 35), RGB(50, 150, 250));
    // Channels are multiplied, divided by 255 and rounded: 200 * 50 / 255 = 39.2 gives 39, 100 *
    // 150 / 255 = 58.8 gives 59, and 0 stays 0.
    EXPECT_EQ(view.CanvasPixel(105, 5), RGB(39, 59, 0));      // multiply
    view.Layers(b)->Visible = false;
    EXPECT_EQ(view.CanvasPixel(105, 5), RGB(50, 150, 250));
    view.Layers(b)->Visible = true;

    // A mask layer above layer b lets only its white part through.
    TIEBitmap mask(10, 10, ie8g);
    // Only columns 0 to 4 become white. The rest keeps the value the bitmap was allocated with,
    // which has to act as black for the check at column 107.
    mask.FillRect(TRect(0, 0, 5, 10), clWhite);
    const int m = view.LayersAdd(ielkImage, &mask);
    view.Layers(m)->IsMask = true;
    view.Layers(m)->PosX = 100;
    // The mask serves the layer below it and is not painted itself: at 102 the multiplied colour
    // shows, not the white of the mask.
    EXPECT_EQ(view.GetLayerMask(b), view.Layers(m));
    EXPECT_EQ(view.CanvasPixel(102, 5), RGB(39, 59, 0));
    EXPECT_EQ(view.CanvasPixel(107, 5), RGB(50, 150, 250));

    // A shown size larger than the bitmap stretches it.
    view.Layers(a)->SetWidth(40);
    view.Layers(a)->Opacity = 1.0;
    EXPECT_EQ(view.CanvasPixel(55, 35), RGB(200, 100, 0));
    EXPECT_EQ(view.Layers(a)->ConvXScr2Bmp(55), 8);  // (55 - 20) * 10 / 40
    view.LayersFixSizes(a);
    EXPECT_EQ(view.Layers(a)->Bitmap()->Width(), 40);

    // Merging gives what the view shows.
    TIEBitmap merged;
    // The merged bitmap is in bitmap coordinates. Zoom 100 and scroll (0, 0) make these equal to
    // the client coordinates probed above.
    ASSERT_TRUE(view.DrawLayersTo(merged));
    EXPECT_EQ(merged.Pixel(102, 5), RGB(39, 59, 0));
    EXPECT_EQ(merged.Pixel(55, 35), RGB(200, 100, 0));
}

TEST_F(ViewFixture, RotatedLayerShowsTurnedAroundItsCentre) {
    view.IEBitmap()->Fill(clWhite);
    TIEBitmap bar(20, 4);
    bar.Fill(clBlack);
    const int l = view.LayersAdd(ielkImage, &bar);
    view.Layers(l)->PosX = 40;
    view.Layers(l)->PosY = 48;  // centre (50, 50)
    // PosX and PosY go on describing the upright layer. Upright the bar covers 40 to 59 by 48 to
    // 51; turned about (50, 50) it covers 48 to 51 by 40 to 59, so the two probes swap colours.
    view.Layers(l)->Rotate = 90;
    view.SetZoom(100);
    view.SetViewXY(0, 0);
    EXPECT_EQ(view.CanvasPixel(50, 42), clBlack);  // now upright
    EXPECT_EQ(view.CanvasPixel(42, 50), clWhite);
    // Fixing turns the pixels themselves and resets Rotate. The bitmap becomes 20 high, and the
    // layer must be placed anew so that its centre stays and the same probes hold.
    view.LayersFixRotations(l);
    EXPECT_EQ(view.Layers(l)->Rotate, 0.0);
    EXPECT_EQ(view.Layers(l)->Bitmap()->Height(), 20);
    EXPECT_EQ(view.CanvasPixel(50, 42), clBlack);
    EXPECT_EQ(view.CanvasPixel(42, 50), clWhite);
}

// The view's rotation options: nearest pixels by default, smoothed edges with the filter
// on preview, and the fix bakes with the view's rotation filter (nearest without antialias).
TEST_F(ViewFixture, RotationFilterOptionsSmoothThePreviewAndTheFix) {
    view.IEBitmap()->Fill(clWhite);
    TIEBitmap square(40, 40);
    square.Fill(clBlack);
    const int l = view.LayersAdd(ielkImage, &square);
    view.Layers(l)->PosX = 30;
    view.Layers(l)->PosY = 30;
    view.Layers(l)->Rotate = 30;
    view.SetZoom(100);
    view.SetViewXY(0, 0);
    // Black and white are the only source colours, so anything else is a blended edge pixel. The
    // range 10 to 89 holds the whole turned square: half its diagonal is about 28 around the
    // centre (50, 50).
    auto greys = [&] {
        int n = 0;
        for (int y = 10; y < 90; ++y)
            for (int x = 10; x < 90; ++x) {
                const TColor c = view.CanvasPixel(x, y);
                if (c != clWhite && c != clBlack) ++n;
            }
        return n;
    };
    view.Update();
    EXPECT_EQ(greys(), 0);
    view.LayersRotationUseFilterOnPreview = true;
    view.Update();
    // The outline is 4 * 40 = 160 pixels long, so more than 40 blended pixels is a loose bound
    // that does not hang on the exact filter.
    EXPECT_GT(greys(), 40);  // the four turned edges fade
    EXPECT_EQ(view.CanvasPixel(50, 50), clBlack);
    // The preview flag stays on: with no filter chosen it must not smooth anything by itself.
    view.LayersRotationFilter = ierNone;
    view.Update();
    EXPECT_EQ(greys(), 0);

    // This comes last because fixing bakes the turn into the bitmap and leaves no live rotation to
    // preview.
    view.LayersRotationAntialias = false;
    view.LayersFixRotations(l);
    const TIEBitmap* a = view.Layers(l)->Bitmap()->AlphaChannelOrNull();
    // The turned square leaves empty corners in its larger bitmap, so an alpha channel is needed
    // to keep them clear. Without antialiasing each alpha value is fully clear or fully opaque.
    ASSERT_NE(a, nullptr);
    int partial = 0;
    for (int y = 0; y < a->Height(); ++y)
        for (int x = 0; x < a->Width(); ++x) partial += a->ScanLine(y)[x] != 0 && a->ScanLine(y)[x] != 255;
    EXPECT_EQ(partial, 0);
}

// A turned layer is masked by its mask layer, which stays where it lies: the view shows
// what fixing the rotation gives.
TEST_F(ViewFixture, MaskLayerStaysWhileItsLayerTurns) {
    view.IEBitmap()->Fill(clWhite);
    TIEBitmap square(20, 20);
    square.Fill(clBlack);
    for (int y = 0; y < 20; ++y)
        for (int x = 10; x < 20; ++x) square.SetPixel(x, y, clRed);  // black left, red right
    const int l = view.LayersAdd(ielkImage, &square);
    view.Layers(l)->PosX = 40;
    view.Layers(l)->PosY = 40;  // centre (50, 50)
    TIEBitmap maskBits(20, 20, ie8g);
    maskBits.Fill(0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) maskBits.ScanLine(y)[x] = 255;  // the layer's left half
    const int m = view.LayersAdd(ielkImage, &maskBits);
    view.Layers(m)->PosX = 40;
    view.Layers(m)->PosY = 40;
    // The mask works even though its layer is hidden. It covers columns 40 to 49, so column 55
    // shows the background.
    view.Layers(m)->Visible = false;
    view.Layers(m)->SetIsMask(true);
    view.SetZoom(100);
    view.SetViewXY(0, 0);
    view.Update();
    EXPECT_EQ(view.CanvasPixel(44, 50), clBlack);
    EXPECT_EQ(view.CanvasPixel(55, 50), clWhite);
    // Turned half round: the red half now lies left, inside the mask; the black half lies
    // right, outside it.
    view.Layers(l)->Rotate = 180;
    view.Update();
    EXPECT_EQ(view.CanvasPixel(44, 50), clRed);
    EXPECT_EQ(view.CanvasPixel(55, 50), clWhite);
    // The same as the rotation fixed into the layer's pixels.
    view.LayersRotationAntialias = false;
    view.LayersFixRotations(l);
    view.Update();
    EXPECT_EQ(view.CanvasPixel(44, 50), clRed);
    EXPECT_EQ(view.CanvasPixel(55, 50), clWhite);
}

// Merging keeps what a turned layer shows, and the bounds of all layers hold it turned.
TEST_F(ViewFixture, MergingATurnedLayerKeepsItTurned) {
    view.IEBitmap()->Fill(clWhite);
    TIEBitmap clear(40, 40);
    clear.Fill(clWhite);
    // Fully transparent, this layer adds nothing to the picture but gives the bar something to
    // merge into.
    clear.AlphaFill(0);
    const int under = view.LayersAdd(ielkImage, &clear);
    view.Layers(under)->PosX = 30;
    view.Layers(under)->PosY = 30;
    TIEBitmap bar(20, 4);
    bar.Fill(clBlack);
    const int l = view.LayersAdd(ielkImage, &bar);
    view.Layers(l)->PosX = 40;
    view.Layers(l)->PosY = 48;  // centre (50, 50)
    view.Layers(l)->Rotate = 90;
    view.LayersRotationAntialias = false;
    view.SetZoom(100);
    view.SetViewXY(0, 0);
    const TRect bounds = view.LayersBounds();
    EXPECT_EQ(bounds, TRect(0, 0, 400, 300));
    view.Layers(0)->Visible = false;
    EXPECT_EQ(view.LayersBounds(), TRect(0, 0, 400, 300));  // hidden layers count too
    view.Layers(0)->Visible = true;
    view.Layers(under)->PosX = -100;  // now the bar alone decides the top
    // Upright the bar would start at row -48. Turned, its half length of 10 counts from the
    // centre, -46 - 10 = -56, so bounds taken from the position alone would be too small.
    view.Layers(l)->PosY = -48;       // centre (50, -46): the turned bar reaches up to -56
    EXPECT_EQ(view.LayersBounds().Top, -56);
    view.Layers(under)->PosX = 30;
    view.Layers(l)->PosY = 48;

    // The merged layer takes the lower index, leaving it and the background. Rows 42 and 57 lie on
    // the bar only when it is upright on the screen; column 42 would be black had the turn been
    // lost.
    ASSERT_EQ(view.LayersMerge(under, l), under);
    view.Update();
    EXPECT_EQ(view.LayersCount(), 2);
    EXPECT_EQ(view.CanvasPixel(50, 42), clBlack);
    EXPECT_EQ(view.CanvasPixel(50, 57), clBlack);
    EXPECT_EQ(view.CanvasPixel(42, 50), clWhite);
}

// A cropped layer shows only over layer 0, upright or turned.
TEST_F(ViewFixture, CroppedLayerShowsOnlyOverTheBackground) {
    view.IEBitmap()->Allocate(100, 60);
    view.IEBitmap()->Fill(clWhite);
    // Green tells the area beside the page from the white page itself.
    view.SetBackground(clGreen);
    view.SetZoom(100);  // 100 x 60 centred in 200 x 100: bitmap (0, 0) at client (50, 20)
    TIEBitmap red(40, 40);
    red.Fill(clRed);
    // The layer covers bitmap columns 80 to 119 and rows 10 to 49. Column 90 is over the 100 pixel
    // wide page, column 110 beside it.
    const int l = view.LayersAdd(ielkImage, &red);
    view.Layers(l)->PosX = 80;  // reaches 20 pixels past the right edge
    view.Layers(l)->PosY = 10;
    view.Update();
    const int x0 = view.XBmp2Scr(0), y0 = view.YBmp2Scr(0);
    EXPECT_EQ(view.CanvasPixel(x0 + 90, y0 + 20), clRed);
    EXPECT_EQ(view.CanvasPixel(x0 + 110, y0 + 20), clRed);
    view.Layers(l)->Cropped = true;
    view.Update();
    EXPECT_EQ(view.CanvasPixel(x0 + 90, y0 + 20), clRed);
    EXPECT_EQ(view.CanvasPixel(x0 + 110, y0 + 20), clGreen);
    view.Layers(l)->PosY = 40;  // now also past the bottom edge
    // Half a turn leaves a square on the same area, so the probes stay easy to place: (90, 50) is
    // over the page, row 70 is below its 60 rows, column 110 beyond its right edge.
    view.Layers(l)->Rotate = 180;
    view.Update();
    EXPECT_EQ(view.CanvasPixel(x0 + 90, y0 + 50), clRed);
    EXPECT_EQ(view.CanvasPixel(x0 + 90, y0 + 70), clGreen);
    EXPECT_EQ(view.CanvasPixel(x0 + 110, y0 + 50), clGreen);
}

TEST_F(ViewFixture, LayerListKeepsCurrentAndReportsSelection) {
    std::vector<std::pair<int, TIELayerEvent>> events;
    view.OnLayerNotify = [&](TImageEnView*, int layer, TIELayerEvent e) { events.emplace_back(layer, e); };
    EXPECT_EQ(view.LayersCount(), 1);
    EXPECT_EQ(view.LayersAdd(), 1);
    EXPECT_EQ(view.LayersCurrent(), 1);
    EXPECT_EQ(view.Layers(1)->Bitmap()->Width(), 400);  // sized like the background, transparent
    EXPECT_EQ(view.CanvasPixel(0, 0), view.Layers(0)->Bitmap()->Pixel(0, 0));
    view.Layers(1)->Name = "top";
    view.Layers(1)->UserData = 42;
    EXPECT_EQ(view.LayersInsert(1), 1);
    EXPECT_EQ(view.Layers(2)->Name, "top");
    view.SetLayersCurrent(2);
    // The handler was set before the layers were added, so a single event shows that adding and
    // inserting report no selection; only SetLayersCurrent does.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::make_pair(2, ielSelected));
    // Removing a layer below the current one lowers the index, so that the same layer stays
    // current. UserData 42 identifies it.
    EXPECT_TRUE(view.LayersRemove(1));
    EXPECT_EQ(view.LayersCurrent(), 1);
    EXPECT_EQ(view.CurrentLayer()->UserData, 42);
    EXPECT_FALSE(view.LayersRemove(7));
    view.LayersClear();
    EXPECT_FALSE(view.LayersRemove(0));  // the background stays
    EXPECT_EQ(view.LayersCount(), 1);
}

TEST_F(ViewFixture, ATakenLayerComesBackWithItsBitmapAndPlace) {
    view.LayersAdd();
    view.LayersAdd();
    view.LayersAdd();
    for (int i = 1; i < 4; ++i) view.Layers(i)->UserData = 10 * i;
    view.SetLayersCurrent(3);
    // The pointer is kept to show later that taking and putting back moves the layer without
    // allocating a new bitmap.
    TIEBitmap* bitmap = view.Layers(2)->Bitmap();
    EXPECT_EQ(view.LayersTake(0), nullptr);   // the background stays
    EXPECT_EQ(view.LayersTake(4), nullptr);
    // The caller owns the layer until it is handed to LayersPut. Dropping the pointer instead
    // would destroy the layer together with its bitmap.
    std::unique_ptr<TIELayer> taken = view.LayersTake(2);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(view.LayersCount(), 3);
    EXPECT_EQ(view.LayersCurrent(), 2);   // the same layer, one lower
    EXPECT_EQ(view.CurrentLayer()->UserData, 30);
    EXPECT_EQ(view.LayersPut(2, std::move(taken)), 2);
    EXPECT_EQ(view.LayersCount(), 4);
    // The layer put back becomes the current one. The layer with UserData 30, current until now,
    // moves up to index 3.
    EXPECT_EQ(view.LayersCurrent(), 2);
    EXPECT_EQ(view.Layers(2)->Bitmap(), bitmap);   // the very bitmap, not a copy
    EXPECT_EQ(view.Layers(2)->UserData, 20);
    EXPECT_EQ(view.Layers(3)->UserData, 30);
    EXPECT_EQ(view.LayersPut(0, view.LayersTake(1)), 1);   // never under the background
    EXPECT_EQ(view.LayersPut(1, nullptr), -1);
}

TEST_F(ViewFixture, ExternalBitmapIsShownNotCopied) {
    TIEBitmap outside = gradient(50, 40);
    view.SetExternalBitmap(&outside);
    EXPECT_EQ(view.IEBitmap(), &outside);
    EXPECT_EQ(view.IdealImageWidth(), 50);
    outside.SetPixel(0, 0, clRed);
    view.SetZoom(100);
    EXPECT_EQ(view.CanvasPixel(view.XBmp2Scr(0), view.YBmp2Scr(0)), clRed);
    // The view only refers to the caller's bitmap, so it is detached before the local one goes out
    // of scope; the fixture's view outlives it.
    view.SetExternalBitmap(nullptr);
    EXPECT_NE(view.IEBitmap(), &outside);
}

TEST_F(ViewFixture, UpdateLocksAreCounted) {
    view.LockUpdate();
    view.LockUpdate();
    EXPECT_EQ(view.LockUpdateCount(), 2);
    // Locks nest: the view stays locked until each LockUpdate has its UnLockUpdate. Painting has a
    // counter of its own.
    view.UnLockUpdate();
    EXPECT_EQ(view.LockUpdateCount(), 1);
    view.UnLockUpdate();
    view.UnLockUpdate();  // one too many does not go below zero
    EXPECT_EQ(view.LockUpdateCount(), 0);
    view.LockPaint();
    EXPECT_EQ(view.LockPaintCount(), 1);
    view.UnLockPaint();
    EXPECT_EQ(view.LockPaintCount(), 0);
}

// A locked view shows the frame it held; when the view changes size meanwhile, that frame
// moves with the picture (here centred afresh) instead of staying where it was.
TEST_F(ViewFixture, ALockedViewThatChangesSizeShowsThePictureInItsNewPlace) {
    *view.IEBitmap() = gradient(100, 60);
    view.SetCenter(true);
    view.SetZoom(100);
    view.Update();
    // Lets pending paint events run, so there is a frame to hold before the lock.
    QApplication::processEvents();
    const int leftBefore = view.XBmp2Scr(0);
    view.LockUpdate();
    view.resize(300, 100);
    // The new size may reach the viewport only through the event loop. The 100 pixel wide picture
    // then moves from client column 50 to 100.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.viewport()->width() == 300; }, 5000)) << view.viewport()->width();
    ASSERT_NE(view.XBmp2Scr(0), leftBefore) << "the picture is centred afresh";
    const QImage shown = view.viewport()->grab().toImage();
    int wrong = 0;
    for (int y = 0; y < 60; y += 3)
        for (int x = 0; x < 100; x += 3) {
            // Each gradient pixel has its own colour, so a frame shifted by even one pixel is
            // caught, although only every third pixel is read.
            const QRgb s = shown.pixel(view.XBmp2Scr(x), view.YBmp2Scr(y));
            wrong += QRgbToTColor(s) != view.IEBitmap()->Pixel(x, y);
        }
    EXPECT_EQ(wrong, 0);
    view.UnLockUpdate();
}

TEST_F(ViewFixture, MouseKeyAndWheelEventsReachTheHandlers) {
    struct Seen { TIEMouseButton button; TShiftState shift; int x, y; };
    std::vector<Seen> downs, ups;
    std::vector<QPoint> moves;
    view.OnMouseDown = [&](TImageEnView*, TIEMouseButton b, TShiftState s, int x, int y) { downs.push_back({b, s, x, y}); };
    view.OnMouseUp = [&](TImageEnView*, TIEMouseButton b, TShiftState s, int x, int y) { ups.push_back({b, s, x, y}); };
    view.OnMouseMove = [&](TImageEnView*, TShiftState, int x, int y) { moves.emplace_back(x, y); };
    // Mouse events go to the viewport because handlers get client coordinates; the key further
    // down goes to the view itself.
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 40));
    QTest::mouseMove(view.viewport(), QPoint(35, 45));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(35, 45));
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].x, 30);
    EXPECT_EQ(downs[0].y, 40);
    EXPECT_TRUE(downs[0].shift.Contains(TShiftFlag::ssShift));
    // The button being pressed already counts as held on the way down, and no longer counts when
    // it is released.
    EXPECT_TRUE(downs[0].shift.Contains(TShiftFlag::ssLeft));
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_FALSE(ups[0].shift.Contains(TShiftFlag::ssLeft));  // released
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), QPoint(35, 45));

    int keySeen = 0;
    view.OnKeyDown = [&](TImageEnView*, int& key, TShiftState) { keySeen = key; };
    QTest::keyClick(&view, Qt::Key_A);
    EXPECT_EQ(keySeen, int(Qt::Key_A));

    // The wheel zooms around the pointer: the bitmap pixel under it stays.
    view.SetZoom(100);
    const QPoint at(60, 50);
    const int bx = view.XScr2Bmp(at.x()), by = view.YScr2Bmp(at.y());
    // An angle of 120 is one notch of a usual wheel, and one notch up multiplies the zoom by 1.25.
    QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_DOUBLE_EQ(view.Zoom(), 125.0);
    // The scroll offset is in whole client pixels, so the pixel under the pointer may shift by
    // one.
    EXPECT_NEAR(view.XScr2Bmp(at.x()), bx, 1);
    EXPECT_NEAR(view.YScr2Bmp(at.y()), by, 1);
    view.MouseWheelZoom = false;
    const int scrolledFrom = view.ViewY();
    QWheelEvent down(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &down);
    EXPECT_DOUBLE_EQ(view.Zoom(), 125.0);
    EXPECT_GT(view.ViewY(), scrolledFrom);  // scrolls instead
    // With the wheel action switched off the wheel does nothing at all.
    view.MouseWheelScroll = false;
    const int before = view.ViewY();
    QApplication::sendEvent(view.viewport(), &down);
    EXPECT_EQ(view.ViewY(), before);
    EXPECT_DOUBLE_EQ(view.Zoom(), 125.0);
}

namespace {
// An overlay that takes left presses and draws a red pixel at (0, 0).
struct ProbeOverlay : TIEViewOverlay {
    int presses = 0;
    void Paint(QPainter& p, TImageEnView&) override { p.fillRect(QRect(0, 0, 1, 1), Qt::red); }
    // Returning true keeps the press from the view. A right press returns false, so it is counted
    // here and still reaches OnMouseDown.
    bool MouseDown(TImageEnView&, TIEMouseButton b, TShiftState, int, int) override {
        ++presses;
        return b == mbLeft;
    }
};
}  // namespace

TEST_F(ViewFixture, OverlaysPaintAndTakeEventsFirst) {
    ProbeOverlay probe;
    view.AddOverlay(&probe);
    int viewDowns = 0;
    view.OnMouseDown = [&](TImageEnView*, TIEMouseButton, TShiftState, int, int) { ++viewDowns; };
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(probe.presses, 2);
    EXPECT_EQ(viewDowns, 1);
    QImage shot(200, 100, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&shot);
        view.PaintTo(p, QRect(0, 0, 200, 100));
    }
    EXPECT_EQ(shot.pixel(0, 0), qRgb(255, 0, 0));
    // The overlay is registered by pointer and is local to this test, while the fixture's view
    // lives on. It must be removed before it goes out of scope.
    view.RemoveOverlay(&probe);
}

// metaObject reports the derived name only when the class carries its own Q_OBJECT; without it the
// name of the base class would come back.
TEST(TImageEnVect, KeepsItsClassName) {
    TImageEnVect vect;
    EXPECT_STREQ(vect.metaObject()->className(), "TImageEnVect");
    EXPECT_STREQ(vect.metaObject()->superClass()->className(), "TImageEnView");
}

namespace {
// Paints the client area as PaintTo delivers it. The image is not cleared first, so the view has
// to cover all of it.
QImage paintOf(TImageEnView& view) {
    QImage shot(view.viewport()->size(), QImage::Format_RGB32);
    QPainter p(&shot);
    view.PaintTo(p, shot.rect());
    return shot;
}
}  // namespace

TEST_F(ViewFixture, ChangedPixelsShowAfterUpdateOrUpdateRect) {
    view.SetZoom(100);
    view.SetViewXY(0, 0);
    // Painting once gives the view a frame, so the later checks show that changed pixels replace
    // what was already drawn.
    paintOf(view);
    view.IEBitmap()->SetPixel(10, 10, clRed);
    view.IEBitmap()->SetPixel(150, 50, clRed);
    // The rectangle covers just the pixel (10, 10), as Right and Bottom are exclusive. The second
    // changed pixel lies outside it and is checked only after the full Update.
    view.UpdateRect(TRect(10, 10, 11, 11));
    QImage shot = paintOf(view);
    EXPECT_EQ(shot.pixel(10, 10), qRgb(255, 0, 0));
    view.Update();
    shot = paintOf(view);
    EXPECT_EQ(shot.pixel(150, 50), qRgb(255, 0, 0));
    EXPECT_EQ(QRgbToTColor(shot.pixel(11, 10)), view.IEBitmap()->Pixel(11, 10));
}

TEST_F(ViewFixture, ZoomFilterAveragesWhereNearestPicks) {
    TIEBitmap checker(400, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) checker.SetPixel(x, y, (x + y) % 2 ? clWhite : clBlack);
    *view.IEBitmap() = std::move(checker);
    view.Update();
    view.SetZoom(50);
    // At 50 % nearest picks one source pixel, pure black or white. A filter averages as many of
    // one as of the other and comes near 128.
    const int v0 = qRed(paintOf(view).pixel(100, 50));
    EXPECT_TRUE(v0 == 0 || v0 == 255);
    view.SetZoomFilter(rfTriangle);
    EXPECT_NEAR(qRed(paintOf(view).pixel(100, 50)), 128, 10);
    // Held back while the view moves, when delayed.
    view.SetDelayZoomFilter(true);
    view.SetViewXY(10, 10);
    const int moving = qRed(paintOf(view).pixel(100, 50));
    EXPECT_TRUE(moving == 0 || moving == 255);
    // Filtered once the view has stood still a while.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(qRed(paintOf(view).pixel(100, 50)) - 128) <= 10; }, 5000));
}

// With a zoom filter the view shows the visible part merged and resized with that filter:
// the same pixels as resizing the whole merged part, though it computes only those shown.
TEST_F(ViewFixture, ZoomFilterShowsTheMergedPartResized) {
    TIEBitmap top(120, 90);
    // Large steps between neighbouring pixels make a filter that is off by a single pixel visible.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) top.SetPixel(x, y, RGB((x * 37) % 256, (y * 53) % 256, (x * y) % 256));
    const int l = view.LayersAdd(ielkImage, &top);
    view.Layers(l)->PosX = 30;
    view.Layers(l)->PosY = 20;
    view.Layers(l)->Opacity = 0.6;
    view.SetZoomFilter(rfLanczos3);
    // One case narrower than the view and so centred, one enlarged and one reduced, both scrolled.
    // At 250 % a scroll of 93 falls inside a bitmap pixel (93 / 2.5 = 37.2), so the visible part
    // begins partly outside the view.
    struct { double zoom; int vx, vy; } cases[] = {{37.0, 0, 0}, {250.0, 93, 71}, {61.0, 40, 30}};
    for (const auto& c : cases) {
        view.SetZoom(c.zoom);
        view.SetViewXY(c.vx, c.vy);
        const QImage shot = paintOf(view);
        const TRect vis = view.VisibleBitmapRect();
        // A QRect made from two points includes both corners, hence the -1 after converting the
        // exclusive Right and Bottom.
        const QRect client(QPoint(view.XBmp2Scr(vis.Left), view.YBmp2Scr(vis.Top)),
                           QPoint(view.XBmp2Scr(vis.Right) - 1, view.YBmp2Scr(vis.Bottom) - 1));
        std::vector<const TIELayer*> layers{view.Layers(0), view.Layers(l)};
        TIEBitmap merged, resized(client.width(), client.height());
        ASSERT_TRUE(TIECompositor::ComposeToBitmap(layers, vis, view.Background(), merged));
        // ScanLine(0) is the top row and rows lie bottom-up in memory, so the step to the next row
        // is negative. The whole part is resized here as the reference.
        TIEResampler::Resample({merged.ScanLine(0), -std::ptrdiff_t(merged.RowLen()), merged.Width(), merged.Height()},
                               {resized.ScanLine(0), -std::ptrdiff_t(resized.RowLen()), resized.Width(), resized.Height()},
                               3, rfLanczos3);
        // Bitmap pixels cut by the view's edge make the reference reach past the client area, so
        // only the common part is compared.
        const QRect shown = client.intersected(shot.rect());
        ASSERT_FALSE(shown.isEmpty());
        for (int y = shown.top(); y <= shown.bottom(); y += 3)
            for (int x = shown.left(); x <= shown.right(); x += 3)
                ASSERT_EQ(QRgbToTColor(shot.pixel(x, y)), resized.Pixel(x - client.left(), y - client.top()))
                    << "zoom " << c.zoom << " at " << x << ", " << y;
    }
}

TEST_F(ViewFixture, StretchedLayerUsesItsOwnFilter) {
    view.IEBitmap()->Fill(clWhite);
    TIEBitmap pair(2, 1);
    pair.SetPixel(0, 0, clBlack);
    pair.SetPixel(1, 0, clWhite);
    const int l = view.LayersAdd(ielkImage, &pair);
    view.Layers(l)->SetWidth(20);
    view.Layers(l)->SetHeight(4);
    view.SetZoom(100);
    view.SetViewXY(0, 0);
    // Two pixels stretched to 20 columns give ten each, so column 9 is the last black one. With
    // the triangle filter its centre lies at 9.5 / 10 - 0.5 = 0.45 of the way to white, about 115,
    // well inside the bounds below.
    EXPECT_EQ(view.CanvasPixel(9, 1), clBlack);  // nearest: the left half is black
    view.Layers(l)->UseResampleFilter = true;
    view.Layers(l)->ResampleFilter = rfTriangle;
    const int mid = GetRValue(view.CanvasPixel(9, 1));
    EXPECT_GT(mid, 60);
    EXPECT_LT(mid, 200);
}

TEST_F(ViewFixture, MergingTwoLayersKeepsWhatTheyShowAndTheirTransparency) {
    view.IEBitmap()->Fill(clWhite);
    TIEBitmap red(10, 10), blue(10, 10);
    red.Fill(clRed);
    red.AlphaFill(255);
    blue.Fill(clBlue);
    const int a = view.LayersAdd(ielkImage, &red);
    view.Layers(a)->PosX = 10;
    view.Layers(a)->PosY = 10;
    view.Layers(a)->Name = "red";
    const int b = view.LayersAdd(ielkImage, &blue);
    view.Layers(b)->PosX = 15;
    view.Layers(b)->PosY = 10;
    view.Layers(b)->Opacity = 0.5;
    view.SetZoom(100);
    view.SetViewXY(0, 0);
    // Taken before the merge, as the merged layer must reproduce both colours over the same
    // background.
    const TColor overlap = view.CanvasPixel(17, 12), blueOnly = view.CanvasPixel(22, 12);
    EXPECT_EQ(view.LayersMerge(a, b), a);
    ASSERT_EQ(view.LayersCount(), 2);
    const TIELayer* m = view.Layers(a);
    EXPECT_EQ(m->Name, "red");
    // The union of both layers: columns 10 to 19 and 15 to 24, with the same rows.
    EXPECT_EQ(m->Rect(), TRect(10, 10, 25, 20));
    EXPECT_EQ(view.CanvasPixel(12, 12), clRed);
    EXPECT_EQ(view.CanvasPixel(17, 12), overlap);
    EXPECT_EQ(view.CanvasPixel(22, 12), blueOnly);
    // Where only the half-transparent blue was, the merged layer is blue at half alpha.
    EXPECT_EQ(m->Bitmap()->Pixel(12, 2), clBlue);
    EXPECT_NEAR(GetRValue(m->Bitmap()->AlphaChannelOrNull()->Pixel(12, 2)), 128, 1);
    EXPECT_EQ(view.LayersMerge(0, 5), -1);

    // Everything is flattened into the background, so blue is now stored as blended with white.
    view.LayersMergeAll();
    EXPECT_EQ(view.LayersCount(), 1);
    EXPECT_EQ(view.IEBitmap()->Pixel(12, 12), clRed);
    EXPECT_EQ(view.IEBitmap()->Pixel(22, 12), blueOnly);
}

TEST_F(ViewFixture, ScrollBarsMoveTheViewAndCursorsComeById) {
    view.SetScrollBars(true);
    view.SetZoom(100);
    // Lets the layout settle with the bars in place, so that their ranges fit the zoom before a
    // value is set.
    QApplication::processEvents();
    // Bar and view position are tied both ways: setting the bar moves the view, and SetViewY below
    // moves the bar.
    view.horizontalScrollBar()->setValue(37);
    EXPECT_EQ(view.ViewX(), 37);
    EXPECT_EQ(view.XScr2Bmp(0), 37);
    view.SetViewY(12);
    EXPECT_EQ(view.verticalScrollBar()->value(), 12);

    view.SetCursorId(-21);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
    view.SetCursorId(1786);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::SizeAllCursor);
    view.SetCursorId(1784);  // no grip under the pointer: the plain cross
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::CrossCursor);
    TIECursors::Register(2040, QCursor(Qt::CrossCursor));
    view.SetCursorId(2040);
    EXPECT_EQ(view.CursorId(), 2040);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::CrossCursor);
}
