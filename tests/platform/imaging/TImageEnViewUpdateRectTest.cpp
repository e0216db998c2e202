// An area of the view repainted after its layers changed (a stroke's frame, the release) is
// composed in place in the kept frame, on the calling thread when it is small and through
// the helpers when it is large: either way the view shows, byte for byte, what a whole frame
// composed afresh shows.
#include "ViewPages.h"
#include "TestBitmaps.h"
#include "imaging/view/TImageEnVect.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <random>

TEST(TImageEnViewUpdateRect, AreasOfAnySizeShowWhatAWholeFrameShows) {
    TImageEnVect view, reference;
    for (TImageEnVect* v : {&view, &reference}) {
        showThreeLayers(*v, {900, 700}, {1000, 800}, {800, 640}, {40, 30});
        if (HasFatalFailure()) return;
    }
    (void)shown(view);   // the kept frame exists before the areas come
    // Areas from a stroke's narrow strip to most of the view, on the view's edges too.
    const TRect areas[] = {{10, 10, 60, 40},      {100, 50, 176, 1000},  {0, 300, 900, 376},  {50, 50, 450, 450},
                           {200, 100, 850, 520},  {-20, -20, 880, 690},  {300, 0, 810, 512},  {600, 400, 1000, 800}};
    int value = 7;
    for (const TRect& r : areas) {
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
