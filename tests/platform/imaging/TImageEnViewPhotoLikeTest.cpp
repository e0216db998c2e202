// The photo-like background, the zoom floor and the smooth reduction below 100 %.
#include "imaging/view/TImageEnView.h"
#include "vcl/TColor.h"
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A view 200 x 160 without scroll bars over a white image of w x h.
struct WhiteView {
    TImageEnView view;
    WhiteView(int w, int h) {
        view.SetScrollBars(false);
        view.resize(200, 160);
        view.SetBackground(clWhite);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.IEBitmap()->Allocate(w, h);
        view.IEBitmap()->Fill(clWhite);
        view.Update();
    }
    TColor at(int x, int y) { return view.CanvasPixel(x, y); }
};

int grey(TColor c) { return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3; }

}  // namespace

TEST(TImageEnViewPhotoLike, AWhitePageStandsOutFramedWithAShadow) {
    WhiteView v(100, 80);   // centred: image at client (50, 40) - (149, 119)
    ASSERT_EQ(v.view.XBmp2Scr(0), 50);
    ASSERT_EQ(v.view.YBmp2Scr(0), 40);
    // Solid: all white, the page cannot be told from the view.
    EXPECT_EQ(v.at(10, 10), clWhite);
    EXPECT_EQ(v.at(49, 60), clWhite);
    v.view.SetBackgroundStyle(TImageEnView::iebsPhotoLike);
    v.view.Update();
    // The image's own pixels are untouched, up to its edges.
    for (const QPoint p : {QPoint(50, 40), QPoint(149, 119), QPoint(100, 80), QPoint(149, 40), QPoint(50, 119)})
        EXPECT_EQ(v.at(p.x(), p.y()), clWhite) << p.x() << "," << p.y();
    // A frame just outside it, on a darker backdrop.
    for (const QPoint p : {QPoint(49, 60), QPoint(150, 60), QPoint(100, 39), QPoint(100, 120)})
        EXPECT_EQ(v.at(p.x(), p.y()), TImageEnView::PhotoFrame) << p.x() << "," << p.y();
    EXPECT_EQ(v.at(5, 5), v.view.PhotoBackdrop());
    EXPECT_LT(grey(v.view.PhotoBackdrop()), 160);
    // The shadow falls below and to the right, fading outwards.
    const int nearShadow = grey(v.at(153, 100)), farShadow = grey(v.at(160, 100));
    const int above = grey(v.at(100, 35));
    EXPECT_LT(nearShadow, farShadow);
    EXPECT_LT(nearShadow, above);
    EXPECT_EQ(v.at(170, 100), v.view.PhotoBackdrop());
    // A partial update near the edge keeps the backdrop.
    v.view.UpdateRect(TRect(90, 70, 100, 80));
    EXPECT_EQ(v.at(150, 60), TImageEnView::PhotoFrame);
    EXPECT_EQ(v.at(100, 120), TImageEnView::PhotoFrame);
}

TEST(TImageEnViewPhotoLike, ZoomKeepsThePageAFewPixelsAcross) {
    struct Case { int w, h; double floor; };
    const Case cases[] = {{400, 300, 4.0}, {100, 1600, 1.0}, {10, 10, 100.0}, {16, 4, 100.0}};
    for (const Case& c : cases) {
        WhiteView v(c.w, c.h);
        EXPECT_DOUBLE_EQ(v.view.MinimumZoom(), c.floor) << c.w << "x" << c.h;
        v.view.SetZoom(0.01);
        EXPECT_DOUBLE_EQ(v.view.Zoom(), c.floor);
        for (int i = 0; i < 20; ++i) v.view.ZoomOut();
        EXPECT_DOUBLE_EQ(v.view.Zoom(), c.floor);
        EXPECT_GE(std::max(c.w, c.h) * v.view.Zoom() / 100.0, std::min(std::max(c.w, c.h), TImageEnView::MinShownSide) - 1e-9);
    }
}

TEST(TImageEnViewPhotoLike, ThinLinesSurviveAReductionWithTheZoomOutFilter) {
    // Black one-pixel vertical lines every 4 pixels on white, shown at 78 %.
    auto darkColumns = [](TResampleFilter zoomOut) {
        WhiteView v(200, 100);
        for (int x = 1; x < 200; x += 4)
            for (int y = 0; y < 100; ++y) v.view.IEBitmap()->SetPixel(x, y, clBlack);
        v.view.SetZoomOutFilter(zoomOut);
        v.view.SetZoom(78);
        v.view.Update();
        // Every line must leave a mark on the row through the middle of the image, as shown.
        const QImage shown = v.view.viewport()->grab().toImage();
        int marked = 0;
        const int y = v.view.YBmp2Scr(50);
        for (int x = 1; x < 200; x += 4) {
            int darkest = 255;
            for (int cx = v.view.XBmp2Scr(x) - 1; cx <= v.view.XBmp2Scr(x + 1); ++cx)
                darkest = std::min(darkest, qGray(shown.pixel(cx, y)));
            marked += darkest < 200;
        }
        return marked;
    };
    EXPECT_LT(darkColumns(rfNone), 50);    // nearest pixel drops some lines
    EXPECT_EQ(darkColumns(rfTriangle), 50);
    // At 100 % and above the zoom-out filter is not used.
    WhiteView v(50, 50);
    v.view.SetZoomOutFilter(rfTriangle);
    v.view.SetZoom(100);
    EXPECT_EQ(v.view.EffectiveZoomFilter(), rfNone);
    v.view.SetZoom(50);
    EXPECT_EQ(v.view.EffectiveZoomFilter(), rfTriangle);
    v.view.SetZoomFilter(rfBicubic);   // a zoom filter of its own wins
    EXPECT_EQ(v.view.EffectiveZoomFilter(), rfBicubic);
}
