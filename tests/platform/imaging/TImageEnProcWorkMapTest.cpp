// The work-map operations, each on a small fixture, checked on the property it promises.
#include "imaging/proc/TImageEnProc.h"

#include <gtest/gtest.h>
#include <cmath>
#include <set>

namespace {

// Pixels of a noisy colour picture; alpha in a pattern when asked.
TIEBitmap picture(int w, int h, bool alpha = false) {
    // When alpha is asked for, AlphaChannel() is called on a bitmap that has none yet and has to
    // create it, unlike AlphaChannelOrNull().
    TIEBitmap b(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, RGB((x * 9 + y * 3) % 256, (y * 7 + (x * 13) % 29) % 256, (x * y + 40) % 256));
    if (alpha)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.AlphaChannel()->ScanLine(y)[x] = std::uint8_t((x * 11 + y) % 256);
    return b;
}

std::set<TColor> colours(const TIEBitmap& b) {
    std::set<TColor> s;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) s.insert(b.Pixel(x, y));
    return s;
}

// Returns red, green and blue in that order. The bitmap must not be empty, since the sums are
// divided by the pixel count.
std::array<double, 3> channelMeans(const TIEBitmap& b) {
    std::array<double, 3> m{};
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TColor c = b.Pixel(x, y);
            m[0] += GetRValue(c), m[1] += GetGValue(c), m[2] += GetBValue(c);
        }
    for (double& v : m) v /= double(b.Width()) * b.Height();
    return m;
}

// Uses the mean of the squares minus the square of the mean. On a flat picture rounding can push
// that difference just below zero, and the max keeps the square root from giving NaN.
double greyStdDev(const TIEBitmap& b) {
    double s = 0, s2 = 0;
    const double n = double(b.Width()) * b.Height();
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TColor c = b.Pixel(x, y);
            const double g = TImageEnProc::GrayOf(GetRValue(c), GetGValue(c), GetBValue(c));
            s += g, s2 += g * g;
        }
    return std::sqrt(std::max(0.0, s2 / n - (s / n) * (s / n)));
}

}  // namespace

TEST(WorkMap, BlackAndWhiteLeavesTwoColoursByEveryMethod) {
    // The value -3 is this test's own mark for the ordered method. The others go to the threshold
    // call, where -1 and -2 ask for a computed level and 100 is used directly.
    for (int t : {-3, -2, -1, 100}) {
        TIEBitmap b = picture(40, 30);
        TImageEnProc p(&b);
        ASSERT_TRUE(t == -3 ? p.ConvertToBWOrdered() : p.ConvertToBWThreshold(t));
        const auto cs = colours(b);
        EXPECT_LE(cs.size(), 2u) << t;
        for (TColor c : cs) EXPECT_TRUE(c == clBlack || c == clWhite) << t;
    }
}

TEST(WorkMap, ThresholdLevels) {
    TIEBitmap b(4, 1);
    for (int x = 0; x < 4; ++x) b.SetPixel(x, 0, RGB(x * 60, x * 60, x * 60));   // grey 0, 60, 120, 180
    TImageEnProc p(&b);
    // The level is the mean grey: (0 + 60 + 120 + 180) / 4 = 90. A level that is not negative
    // comes back as given.
    EXPECT_EQ(p.BWThresholdLevel(-1), 90);
    EXPECT_EQ(p.BWThresholdLevel(77), 77);
    ASSERT_TRUE(p.ConvertToBWThreshold(100));
    EXPECT_EQ(b.Pixel(1, 0), clBlack);
    EXPECT_EQ(b.Pixel(2, 0), clWhite);
    // Two clusters: maximum entropy splits between them.
    TIEBitmap two(20, 1);
    // The dark cluster spans 20 to 29 and the bright one 210 to 219, so a level from 29 to 209
    // separates them.
    for (int x = 0; x < 20; ++x) two.SetPixel(x, 0, x < 10 ? RGB(20 + x, 20 + x, 20 + x) : RGB(200 + x, 200 + x, 200 + x));
    TImageEnProc q(&two);
    const int level = q.BWThresholdLevel(-2);
    EXPECT_GE(level, 29);
    EXPECT_LT(level, 210);
}

TEST(WorkMap, IsolatedPixelsAndNoiseGoOnlyUpToTheGroupSize) {
    TIEBitmap b(20, 20);
    b.Fill(clWhite);
    b.SetPixel(3, 3, clBlack);                                        // a lone pixel
    for (int y = 10; y < 14; ++y)
        for (int x = 10; x < 14; ++x) b.SetPixel(x, y, clBlack);     // a 16-pixel group
    // Both operations must start from the same picture, so the copy is taken before the first one
    // runs.
    TIEBitmap c;
    c.Assign(b);
    TImageEnProc p(&b);
    ASSERT_TRUE(p.RemoveIsolatedPixels(0, 1));
    EXPECT_EQ(b.Pixel(3, 3), clWhite);
    EXPECT_EQ(b.Pixel(11, 11), clBlack);
    TImageEnProc q(&c);
    ASSERT_TRUE(q.RemoveNoise(1));
    EXPECT_EQ(c.Pixel(3, 3), clWhite);
    EXPECT_EQ(c.Pixel(12, 12), clBlack);
    // Noise removal on a black and white picture must not bring in grey levels.
    EXPECT_LE(colours(c).size(), 2u);
}

TEST(WorkMap, RedEyeLowersOnlyDominantRed) {
    TIEBitmap b(2, 1);
    b.SetPixel(0, 0, RGB(220, 40, 30));
    b.SetPixel(1, 0, RGB(120, 110, 100));
    TImageEnProc p(&b);
    ASSERT_TRUE(p.RemoveRedEye());
    // The red of 220 is replaced by the mean of the other two channels, (40 + 30) / 2 = 35. In the
    // second pixel red leads by only 10 and stays.
    EXPECT_EQ(b.Pixel(0, 0), RGB(35, 40, 30));
    EXPECT_EQ(b.Pixel(1, 0), RGB(120, 110, 100));
}

TEST(WorkMap, WallisMovesLocalStatisticsAndThresholds) {
    // A dull picture: grey 100 +- 5.
    TIEBitmap b(48, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            // Blocks of 4 x 4 pixels alternate between 95 and 105, so the deviation starts at 5
            // and must exceed 15 after the filter. A 9 x 9 window is wider than two blocks and
            // therefore sees both greys.
            const int g = 100 + ((x / 4 + y / 4) % 2 ? 5 : -5);
            b.SetPixel(x, y, RGB(g, g, g));
        }
    const double before = greyStdDev(b);
    TIEBitmap bw;
    bw.Assign(b);
    TImageEnProc p(&b);
    ASSERT_TRUE(p.WallisFilter(9, 9, 128, 50, 50, 50, 0, false));
    EXPECT_GT(greyStdDev(b), 3 * before);
    // The three channels are treated alike: a grey picture stays grey.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const TColor c = b.Pixel(x, y);
            ASSERT_TRUE(GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c)) << x << "," << y;
        }
    TImageEnProc q(&bw);
    // With the last argument true the filter leaves a picture of at most two colours instead of an
    // adjusted one.
    ASSERT_TRUE(q.WallisFilter(9, 9, 128, 50, 50, 50, 120, true));
    EXPECT_LE(colours(bw).size(), 2u);
}

TEST(WorkMap, GainAndBalance) {
    TIEBitmap dull(32, 32);
    // Each channel spans only 32 levels, for example red 80 to 111, which keeps the deviation
    // below 10. Passing 40 takes a real stretch of the range.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) dull.SetPixel(x, y, RGB(80 + x, 90 + y, 85 + (x + y) / 2));
    TImageEnProc p(&dull);
    ASSERT_TRUE(p.AdjustGainOffset());
    EXPECT_GT(greyStdDev(dull), 40.0);

    TIEBitmap tinted = picture(30, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const TColor c = tinted.Pixel(x, y);
            // Red is lifted while green and blue are cut by different factors, so the channel
            // means start clearly apart.
            tinted.SetPixel(x, y, RGB(GetRValue(c) / 2 + 60, GetGValue(c) / 2, GetBValue(c) / 3));
        }
    TIEBitmap white;
    white.Assign(tinted);
    TImageEnProc q(&tinted);
    ASSERT_TRUE(q.WhiteBalance_GrayWorld());
    const auto m = channelMeans(tinted);
    // Gray world brings the three channel means together; the tolerance leaves room for rounding
    // and clipping.
    EXPECT_NEAR(m[0], m[1], 1.5);
    EXPECT_NEAR(m[1], m[2], 1.5);
    TImageEnProc r(&white);
    ASSERT_TRUE(r.WhiteBalance_AutoWhite());
    int maxR = 0, maxG = 0, maxB = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const TColor c = white.Pixel(x, y);
            maxR = std::max(maxR, GetRValue(c)), maxG = std::max(maxG, GetGValue(c)), maxB = std::max(maxB, GetBValue(c));
        }
    // Each channel's own maximum has to reach 255, although before the call none could exceed 187,
    // 127 and 85.
    EXPECT_EQ(maxR, 255);
    EXPECT_EQ(maxG, 255);
    EXPECT_EQ(maxB, 255);
}

TEST(WorkMap, EnhancementsRaiseContrastOrLightness) {
    // The values stay within 60 to 75, 50 to 65 and 55 to 62, leaving much room for contrast and
    // lightness to grow.
    auto dull = [] {
        TIEBitmap b(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) b.SetPixel(x, y, RGB(60 + x / 4, 50 + y / 4, 55 + (x ^ y) % 8));
        return b;
    };
    TIEBitmap a = dull(), b2 = dull(), c = dull();
    const double sd = greyStdDev(a);
    TImageEnProc(&a).AutoImageEnhance1(16, 40, 25, 2);
    EXPECT_GT(greyStdDev(a), sd);
    TImageEnProc(&b2).AutoImageEnhance2(3, 2, 1.8, 200, true);
    EXPECT_GT(greyStdDev(b2), sd);
    // Index 1 is the green mean. A gamma of 0.4 lightens, so it must rise by more than 20.
    const double meanBefore = channelMeans(c)[1];
    TImageEnProc(&c).AutoImageEnhance3(0.4, 0);
    EXPECT_GT(channelMeans(c)[1], meanBefore + 20);
    // Gamma 1 and no saturation change keep the picture (up to rounding of the colour model).
    TIEBitmap same = picture(20, 20), ref = picture(20, 20);
    TImageEnProc(&same).AutoImageEnhance3(1.0, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(same.ScanLine(y)[3 * x + k], ref.ScanLine(y)[3 * x + k], 3);
}

TEST(WorkMap, SharpnessKeepsFlatAndSteepensEdges) {
    TIEBitmap flat(20, 20);
    flat.Fill(RGB(100, 120, 140));
    TImageEnProc(&flat).AutoSharp(68, 0.035);
    EXPECT_EQ(colours(flat).size(), 1u);
    TIEBitmap edge(20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) edge.SetPixel(x, y, x < 10 ? RGB(80, 80, 80) : RGB(160, 160, 160));
    TImageEnProc(&edge).AutoSharp(68, 0.035);
    // Columns 9 and 10 straddle the step from 80 to 160. Sharpening pushes the dark side below 80
    // and the bright side above 160.
    EXPECT_LT(GetRValue(edge.Pixel(9, 10)), 80);
    EXPECT_GT(GetRValue(edge.Pixel(10, 10)), 160);
}

TEST(WorkMap, ColourOperationsLeaveAlphaAndTransparentColourSetsIt) {
    TIEBitmap b = picture(24, 24, true);
    std::vector<std::uint8_t> alpha;
    // Copies the 24 alpha bytes of each row, so any padding at the row ends stays out of the
    // comparison.
    for (int y = 0; y < 24; ++y) alpha.insert(alpha.end(), b.AlphaChannel()->ScanLine(y), b.AlphaChannel()->ScanLine(y) + 24);
    TImageEnProc p(&b);
    // The five operations run one after another on the same bitmap and alpha is compared once at
    // the end. A mismatch shows that one of them touched it, not which.
    p.ConvertToBWOrdered();
    p.WallisFilter(5, 5, 100, 40, 50, 10, 50, false);
    p.WhiteBalance_GrayWorld();
    p.AutoImageEnhance2(2, 0, 1.5, 40, false);
    p.AutoSharp(50, 0.1);
    std::vector<std::uint8_t> after;
    for (int y = 0; y < 24; ++y) after.insert(after.end(), b.AlphaChannel()->ScanLine(y), b.AlphaChannel()->ScanLine(y) + 24);
    EXPECT_EQ(after, alpha);

    TIEBitmap t(3, 1);
    t.SetPixel(0, 0, RGB(10, 20, 30));
    t.SetPixel(1, 0, RGB(10, 20, 31));
    t.SetPixel(2, 0, RGB(10, 20, 30));
    ASSERT_FALSE(t.HasAlphaChannel());
    // Equal lower and upper bounds match a single colour. The middle pixel differs by 1 in blue
    // and stays opaque, which also shows that the newly created channel starts at 255.
    ASSERT_TRUE(TImageEnProc(&t).SetTransparentColors(RGB(10, 20, 30), RGB(10, 20, 30), 0));
    ASSERT_TRUE(t.HasAlphaChannel());
    EXPECT_EQ(t.AlphaChannel()->ScanLine(0)[0], 0);
    EXPECT_EQ(t.AlphaChannel()->ScanLine(0)[1], 255);
    EXPECT_EQ(t.AlphaChannel()->ScanLine(0)[2], 0);
}

TEST(WorkMap, RefuseWithoutA24BitBitmap) {
    TImageEnProc none;
    EXPECT_FALSE(none.ConvertToBWOrdered());
    EXPECT_FALSE(none.WallisFilter(3, 3, 1, 1, 1, 1, 1, false));
    // An 8-bit grey bitmap is refused just like a missing one, since these operations work on
    // 24-bit pixels.
    TIEBitmap grey(4, 4, ie8g);
    TImageEnProc g(&grey);
    EXPECT_FALSE(g.RemoveRedEye());
    EXPECT_FALSE(g.AutoSharp(10, 0.1));
}
