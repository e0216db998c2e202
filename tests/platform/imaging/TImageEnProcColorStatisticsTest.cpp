// Colour count, average colour and grey standard deviation over a mask, and the Fourier
// spectrum's size and centre.
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"

#include <gtest/gtest.h>

// Black and white average 127.5, reported as 128. The deviation divides by the number of pixels:
// both lie 127.5 from the mean, which gives 127.5, where dividing by n - 1 would give about 180.3.
TEST(TImageEnProcColorStatistics, OverAllPixelsAndOverAMask) {
    TIEBitmap b(2, 1);
    b.SetPixel(0, 0, clBlack);
    b.SetPixel(1, 0, clWhite);
    TImageEnProc proc(&b);
    int colours = 0;
    TColor average = clNone;
    double sd = -1;
    ASSERT_TRUE(proc.ColorStatistics(nullptr, colours, average, sd));
    EXPECT_EQ(colours, 2);
    EXPECT_EQ(average, RGB(128, 128, 128));
    EXPECT_NEAR(sd, 127.5, 1e-6);
    TIEBitmap mask(2, 1, ie8g);
    // The mask has one byte per pixel; this selects the white pixel alone.
    mask.ScanLine(0)[1] = 255;
    ASSERT_TRUE(proc.ColorStatistics(&mask, colours, average, sd));
    EXPECT_EQ(colours, 1);
    EXPECT_EQ(average, clWhite);
    EXPECT_NEAR(sd, 0.0, 1e-6);
    // Nothing selected, or a mask of another size: nothing set.
    mask.ScanLine(0)[1] = 0;
    // A marker value, to show that a refused call leaves its output alone.
    colours = 7;
    EXPECT_FALSE(proc.ColorStatistics(&mask, colours, average, sd));
    EXPECT_EQ(colours, 7);
    TIEBitmap other(3, 1, ie8g);
    EXPECT_FALSE(proc.ColorStatistics(&other, colours, average, sd));
}

TEST(TImageEnProcColorStatistics, SpectrumOfAFlatImageIsBrightestAtTheCentre) {
    TIEBitmap b(32, 24);
    b.Fill(RGB(90, 90, 90));
    TIEBitmap out;
    ASSERT_TRUE(TImageEnProc(&b).LogMagnitudeSpectrum(out));
    ASSERT_EQ(out.Width(), 32);
    ASSERT_EQ(out.Height(), 24);
    // A flat picture has just the zero frequency, which is shown at half the width and height,
    // (16, 12), and scaled to white.
    EXPECT_EQ(out.Pixel(16, 12), RGB(255, 255, 255));
    EXPECT_EQ(out.Pixel(0, 0), RGB(0, 0, 0));
    TIEBitmap empty;
    EXPECT_FALSE(TImageEnProc(&empty).LogMagnitudeSpectrum(out));
}
