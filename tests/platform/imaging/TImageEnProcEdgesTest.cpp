// Shen-Castan edges, negative and black-and-white conversion of the processor.
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"

#include <gtest/gtest.h>

namespace {

// A grey picture: background `bg`, a square of `fg` from (x0, y0) to (x1, y1) exclusive.
TIEBitmap square(int w, int h, int x0, int y0, int x1, int y1, std::uint8_t bg, std::uint8_t fg,
                 TIEPixelFormat f = ie8g) {
    TIEBitmap b(w, h, f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t v = (x >= x0 && x < x1 && y >= y0 && y < y1) ? fg : bg;
            if (f == ie8g)
                b.ScanLine(y)[x] = v;
            else
                b.SetPixel(x, y, TColor(v | (v << 8) | (v << 16)));
        }
    return b;
}

int value(TIEBitmap& b, int x, int y) {
    return b.PixelFormat() == ie8g ? b.ScanLine(y)[x] : b.ScanLine(y)[3 * x];
}

}  // namespace

TEST(TImageEnProcEdges, ShenCastanFindsASquaresEdges) {
    for (TIEPixelFormat f : {ie8g, ie24RGB}) {
        for (bool hysteresis : {true, false}) {
            SCOPED_TRACE(testing::Message() << "format " << f << " hysteresis " << hysteresis);
            TIEBitmap b = square(80, 60, 20, 15, 60, 45, 40, 200, f);
            TImageEnProc proc(&b);
            ASSERT_TRUE(proc.EdgeDetect_ShenCastan((255 - 3) / 255.0, 0.9, 7, 0, hysteresis));
            EXPECT_EQ(b.PixelFormat(), f);
            int onEdge = 0;
            int total = 0;
            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < 80; ++x) {
                    const int v = value(b, x, y);
                    ASSERT_TRUE(v == 0 || v == 255);
                    if (!v) continue;
                    ++total;
                    // Every edge pixel lies within two pixels of the square's border.
                    const bool nearX = (x >= 18 && x <= 21) || (x >= 58 && x <= 61);
                    const bool nearY = (y >= 13 && y <= 16) || (y >= 43 && y <= 46);
                    const bool inBand = (nearX && y >= 13 && y <= 46) || (nearY && x >= 18 && x <= 61);
                    if (inBand) ++onEdge;
                }
            EXPECT_GT(total, hysteresis ? 60 : 20);
            EXPECT_EQ(onEdge, total);
            // With hysteresis each side is found along its length; without, only the
            // strongest share of the pixels is kept.
            for (int y = 20; hysteresis && y < 40; y += 5) {
                bool left = false;
                for (int x = 18; x <= 21; ++x) left = left || value(b, x, y) == 255;
                EXPECT_TRUE(left) << "left side at y " << y;
            }
            // Flat areas have none.
            EXPECT_EQ(value(b, 40, 30), 0);
            EXPECT_EQ(value(b, 5, 5), 0);
        }
    }
}

TEST(TImageEnProcEdges, ShenCastanFlatAndEdgeCases) {
    TIEBitmap flat(30, 20, ie8g);
    flat.Fill(0x808080);
    TImageEnProc proc(&flat);
    ASSERT_TRUE(proc.EdgeDetect_ShenCastan(0.99, 0.9, 7, 0, true));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) ASSERT_EQ(flat.ScanLine(y)[x], 0);
    // A single pixel, a single row, a window of 0 and odd parameters run without fault.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 9}, std::pair{9, 1}, std::pair{3, 3}}) {
        TIEBitmap tiny = square(w, h, 0, 0, 1, 1, 0, 255);
        TImageEnProc p(&tiny);
        EXPECT_TRUE(p.EdgeDetect_ShenCastan(0.5, 1.5, 0, 100, true));
    }
    TImageEnProc none;
    EXPECT_FALSE(none.EdgeDetect_ShenCastan(0.99, 0.9, 7, 0, true));
    // Thinning keeps a subset of the unthinned edges.
    TIEBitmap a = square(80, 60, 20, 15, 60, 45, 40, 200);
    TIEBitmap b = square(80, 60, 20, 15, 60, 45, 40, 200);
    TImageEnProc(&a).EdgeDetect_ShenCastan(0.9, 0.9, 7, 0, true);
    TImageEnProc(&b).EdgeDetect_ShenCastan(0.9, 0.9, 7, 100, true);
    int ca = 0, cb = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            ca += a.ScanLine(y)[x] != 0;
            cb += b.ScanLine(y)[x] != 0;
            if (b.ScanLine(y)[x]) {
                EXPECT_TRUE(a.ScanLine(y)[x]);
            }
        }
    EXPECT_LE(cb, ca);
}

TEST(TImageEnProcEdges, NegativeAndThreshold) {
    TIEBitmap g(4, 2, ie8g);
    const std::uint8_t vals[] = {0, 100, 101, 255};
    for (int x = 0; x < 4; ++x) g.ScanLine(0)[x] = g.ScanLine(1)[x] = vals[x];
    TIEBitmap c(4, 1, ie24RGB);
    c.SetPixel(0, 0, 0x000000);
    c.SetPixel(1, 0, 0x0000FF);   // red: grey 76
    c.SetPixel(2, 0, 0x00FF00);   // green: grey 150
    c.SetPixel(3, 0, 0xFFFFFF);
    c.AlphaChannel()->Fill(0x7F7F7F);
    {
        TImageEnProc p(&g);
        ASSERT_TRUE(p.Negative());
        EXPECT_EQ(g.ScanLine(1)[0], 255);
        EXPECT_EQ(g.ScanLine(1)[1], 155);
        EXPECT_EQ(g.ScanLine(1)[3], 0);
        p.Negative();
        ASSERT_TRUE(p.ConvertToBWThreshold(100));
        EXPECT_EQ(g.ScanLine(0)[0], 0);
        EXPECT_EQ(g.ScanLine(0)[1], 0);     // not above the threshold
        EXPECT_EQ(g.ScanLine(0)[2], 255);
        EXPECT_EQ(g.ScanLine(0)[3], 255);
    }
    {
        TImageEnProc p(&c);
        ASSERT_TRUE(p.Negative());
        EXPECT_EQ(c.Pixel(1, 0), TColor(0xFFFF00));
        EXPECT_EQ(c.AlphaChannel()->ScanLine(0)[0], 0x7F) << "alpha stays";
        p.Negative();
        ASSERT_TRUE(p.ConvertToBWThreshold(100));
        EXPECT_EQ(c.PixelFormat(), ie24RGB);
        EXPECT_EQ(c.Pixel(0, 0), TColor(0x000000));
        EXPECT_EQ(c.Pixel(1, 0), TColor(0x000000));
        EXPECT_EQ(c.Pixel(2, 0), TColor(0xFFFFFF));
        EXPECT_EQ(c.Pixel(3, 0), TColor(0xFFFFFF));
    }
    TImageEnProc none;
    EXPECT_FALSE(none.Negative());
    EXPECT_FALSE(none.ConvertToBWThreshold(3));
}
