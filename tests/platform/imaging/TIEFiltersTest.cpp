// Edge detection, negative, blur and the median-cut grey conversion, on small bitmaps
// made here.
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TIEFilters.h"

#include <gtest/gtest.h>

namespace {

// Left half black, right half white, in the given format.
TIEBitmap step(int w, int h, TIEPixelFormat format) {
    // Integer halving puts the first white column at w / 2: with w = 20, columns 0 to 9 are black
    // and 10 to 19 white, so the edge lies between 9 and 10.
    TIEBitmap b(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, x < w / 2 ? 0 : 0xFFFFFF);
    return b;
}

TEST(IEFilters, EmptyOrOtherFormatsAreRefusedUntouched) {
    TIEBitmap empty;
    EXPECT_FALSE(TIEFilters::Sobel(empty));
    EXPECT_FALSE(TIEFilters::ShenCastan(empty, 0.99, 0.9, 7, 0, true));
    EXPECT_FALSE(TIEFilters::Negative(empty));
    EXPECT_FALSE(TIEFilters::Blur(empty, 1));
    EXPECT_FALSE(TIEFilters::ConvertTo8GrayMedianCut(empty));
    // This bitmap has pixels, so only its format can be the reason for the refusal.
    TIEBitmap f(4, 4, ie32f);
    EXPECT_FALSE(TIEFilters::Negative(f));
}

TEST(IEFilters, EdgesFollowTheStepInBothFormats) {
    for (TIEPixelFormat format : {ie24RGB, ie8g}) {
        SCOPED_TRACE(format);
        TIEBitmap sobel = step(20, 10, format);
        ASSERT_TRUE(TIEFilters::Sobel(sobel));
        EXPECT_EQ(sobel.PixelFormat(), format);
        EXPECT_EQ(sobel.Pixel(2, 5), TColor(0)) << "flat areas have no edge";
        EXPECT_EQ(sobel.Pixel(17, 5), TColor(0));
        // Column 9 is still black itself, but its right-hand neighbour, column 10, is white.
        EXPECT_EQ(sobel.Pixel(9, 5), TColor(0xFFFFFF)) << "the step is a strong edge";
        EXPECT_EQ(sobel.Pixel(10, 0), TColor(0xFFFFFF)) << "borders are mirrored, not a false edge";
        EXPECT_EQ(sobel.Pixel(0, 5), TColor(0));

        TIEBitmap sc = step(20, 10, format);
        ASSERT_TRUE(TIEFilters::ShenCastan(sc, 0.99, 0.9, 7, 0, true));
        // Columns 6, 7, 12 and 13 count in neither total, which leaves the detector some slack in
        // where it puts the line. The ten rows need ten edge pixels in columns 8 to 11, an average
        // of one per row.
        int edgeColumns = 0, far = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool on = sc.Pixel(x, y) == TColor(0xFFFFFF);
                EXPECT_TRUE(on || sc.Pixel(x, y) == TColor(0)) << "binary result";
                if (on && x >= 8 && x <= 11) ++edgeColumns;
                if (on && (x < 6 || x > 13)) ++far;
            }
        EXPECT_GE(edgeColumns, 10) << "the step is found along its length";
        EXPECT_EQ(far, 0) << "nothing far from the step";
    }
    // A flat image has no edges at all.
    TIEBitmap flat(8, 8);
    flat.Fill(0x404040);
    ASSERT_TRUE(TIEFilters::ShenCastan(flat, 0.99, 0.9, 7, 0, true));
    EXPECT_EQ(flat.Pixel(4, 4), TColor(0));
}

TEST(IEFilters, NegativeAndBlur) {
    TIEBitmap b(5, 3);
    b.Fill(RGB(10, 200, 255));
    b.AlphaFill(77);
    ASSERT_TRUE(TIEFilters::Negative(b));
    // Each channel becomes 255 minus itself: 10 gives 245, 200 gives 55 and 255 gives 0. Three
    // different values also show up swapped channels.
    EXPECT_EQ(b.Pixel(4, 2), TColor(RGB(245, 55, 0)));
    EXPECT_EQ(b.AlphaChannelOrNull()->ScanLine(0)[0], 77) << "alpha is kept";

    TIEBitmap dot(21, 21);
    dot.Fill(0);
    dot.SetPixel(10, 10, 0xFFFFFF);
    TIEBitmap same;
    same.Assign(dot);
    ASSERT_TRUE(TIEFilters::Blur(same, 0.0));
    EXPECT_EQ(same.Pixel(10, 10), TColor(0xFFFFFF)) << "radius 0 leaves the image";
    int peak1 = 0, peak3 = 0;
    // Both radii start from the untouched dot, so the second blur isn't laid over the first and
    // the two peaks can be compared.
    for (double r : {1.0, 3.0}) {
        TIEBitmap c;
        c.Assign(dot);
        ASSERT_TRUE(TIEFilters::Blur(c, r));
        // The index counts bytes, three to a pixel: 30 is the first byte of column 10, and 30 - 3
        // and 30 + 3 are the same byte in columns 9 and 11.
        const int centre = c.ScanLine(10)[30];
        EXPECT_EQ(c.ScanLine(10)[30 - 3], c.ScanLine(10)[30 + 3]) << "symmetric";
        EXPECT_GT(c.ScanLine(10)[30 + 3], 0) << "spreads to the neighbours";
        (r == 1.0 ? peak1 : peak3) = centre;
    }
    EXPECT_GT(peak1, peak3) << "a larger radius spreads further";
}

TEST(IEFilters, MedianCutGreyKeepsTheGreyValues) {
    TIEBitmap b(256, 2);
    for (int x = 0; x < 256; ++x) {
        b.SetPixel(x, 0, RGB(x, x, x));
        // Pure red reaches only grey 76 (255 * 299 + 500 = 76745, divided by 1000), so this row
        // adds no level that the ramp above lacks.
        b.SetPixel(x, 1, RGB(x, 0, 0));
    }
    b.AlphaFill(9);
    ASSERT_TRUE(TIEFilters::ConvertTo8GrayMedianCut(b));
    EXPECT_EQ(b.PixelFormat(), ie8g);
    for (int x = 0; x < 256; ++x) {
        ASSERT_EQ(b.ScanLine(0)[x], x) << "with at most 256 levels every grey stays";
        // Adding 500 rounds to nearest: x = 2 gives 1098 / 1000 = 1, where plain truncation would
        // give 0.
        ASSERT_EQ(b.ScanLine(1)[x], (x * 299 + 500) / 1000) << "grey weights 0.299, 0.587, 0.114";
    }
    EXPECT_EQ(b.AlphaChannelOrNull()->ScanLine(0)[5], 9);
    // The bitmap is already ie8g here, so this call covers grey input.
    ASSERT_TRUE(TIEFilters::ConvertTo8GrayMedianCut(b)) << "grey stays grey";
    EXPECT_EQ(b.ScanLine(0)[200], 200);
}

} // namespace
