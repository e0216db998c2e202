// A part of the view repainted after its layers changed (a stroke's frame, the release) is
// composed in place in the kept frame, on the calling thread when it is small and through
// the helpers when it is large: either way the view shows, byte for byte, what a whole frame
// composed afresh shows.
#include "TestBitmaps.h"
#include "imaging/view/TImageEnVect.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <random>

namespace {

QImage shown(TImageEnView& v) {
    QImage img(v.viewport()->size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    QPainter p(&img);
    v.PaintTo(p, img.rect());
    return img;
}

}  // namespace

TEST(TImageEnViewParts, PartsOfAnySizeShowWhatAWholeFrameShows) {
    TImageEnVect view, reference;
    for (TImageEnVect* v : {&view, &reference}) {
        v->SetScrollBars(false);
        v->resize(900, 700);
        v->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
        *v->IEBitmap() = pattern(1000, 800, 1);
        // Half transparent, and multiplied with an alpha channel: every layer read at each pixel.
        const int a = v->LayersAdd(pattern(1000, 800, 50));
        v->Layers(a)->Opacity = 0.5;
        TIEBitmap top = pattern(800, 640, 90);
        TIEBitmap* alpha = top.AlphaChannel();
        for (int y = 0; y < alpha->Height(); ++y)
            for (int x = 0; x < alpha->Width(); ++x) alpha->ScanLine(y)[x] = std::uint8_t((x * 3 + y) & 255);
        const int b = v->LayersAdd(std::move(top));
        v->Layers(b)->Operation = ielMul;
        v->Layers(b)->PosX = 40;
        v->Layers(b)->PosY = 30;
        v->SetZoom(100);
        v->Update();
    }
    (void)shown(view);   // the kept frame exists before the parts come
    // Parts from a stroke's narrow strip to most of the view, on the view's edges too.
    const TRect parts[] = {{10, 10, 60, 40},      {100, 50, 176, 1000},  {0, 300, 900, 376},  {50, 50, 450, 450},
                           {200, 100, 850, 520},  {-20, -20, 880, 690},  {300, 0, 810, 512},  {600, 400, 1000, 800}};
    int value = 7;
    for (const TRect& r : parts) {
        for (TImageEnVect* v : {&view, &reference}) {
            TIELayer* l = v->Layers(1);
            TIEBitmap& bmp = *l->Bitmap();
            std::mt19937 local{static_cast<unsigned>(value)};
            for (int y = std::max(0, r.Top); y < std::min(bmp.Height(), r.Bottom); ++y)
                for (int x = std::max(0, r.Left); x < std::min(bmp.Width(), r.Right); ++x) {
                    std::uint8_t* p = bmp.ScanLine(y) + x * 3;
                    p[0] = std::uint8_t(local());
                    p[1] = std::uint8_t(value + x);
                    p[2] = std::uint8_t(value ^ y);
                }
        }
        view.UpdateRect(r);
        reference.Refresh();
        const QImage got = shown(view), want = shown(reference);
        ASSERT_EQ(got.size(), want.size());
        int differ = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) differ += got.pixel(x, y) != want.pixel(x, y);
        EXPECT_EQ(differ, 0) << r.Left << "," << r.Top << " " << r.Width() << "x" << r.Height();
        value += 31;
    }
}
