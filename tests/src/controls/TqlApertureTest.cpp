#include "controls/TqlAperture.h"
#include <QImage>
#include <gtest/gtest.h>

namespace {

QImage shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(TqlAperture, NewGridAlternatesWhiteAndRed) {
    TqlAperture ap;
    ASSERT_EQ(ap.EntryCount(), 25);
    EXPECT_EQ(ap.ApertureColor(0), clWhite);
    EXPECT_EQ(ap.ApertureColor(1), clRed);
    const QImage img = shot(ap);   // 100 x 100, cells of 20: top-left shows entry 24 (white)
    EXPECT_EQ(img.pixel(10, 10), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(30, 10), qRgb(255, 0, 0));   // entry 23
    EXPECT_EQ(img.pixel(19, 10), qRgb(0, 0, 0));     // frame of the first cell
}

TEST(TqlAperture, CellsAreReversedWithFloatEdges) {
    TqlAperture ap;
    ASSERT_TRUE(ap.SetFGridColumns(9));
    ASSERT_TRUE(ap.SetFGridRows(19));
    ap.resize(345, 400);
    ASSERT_EQ(ap.EntryCount(), 171);
    for (int i = 0; i < 171; ++i) ap.SetApertureColor(i, RGB(i, 0, 255 - i));
    const QImage img = shot(ap);
    // The first cell spans 0..38 x 0..21 (exclusive) and shows entry 170.
    EXPECT_EQ(img.pixel(19, 10), qRgb(170, 0, 85));
    EXPECT_EQ(img.pixel(37, 10), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(19, 20), qRgb(0, 0, 0));
    EXPECT_NE(img.pixel(38, 10), qRgb(170, 0, 85));
    EXPECT_EQ(img.pixel(19, 21), img.pixel(38, 10)) << "the gaps show the background";
    // The next cell starts at ceil(38.33) = 39 and shows entry 169; the
    // bottom-right cell shows entry 0.
    EXPECT_EQ(img.pixel(50, 10), qRgb(169, 0, 86));
    EXPECT_EQ(img.pixel(330, 390), qRgb(0, 0, 255));
    // Row 2 starts with entry 170 - 9.
    EXPECT_EQ(img.pixel(19, 30), qRgb(161, 0, 94));
}

TEST(TqlAperture, BadSizesAndIndexesChangeNothing) {
    TqlAperture ap;
    ap.SetApertureColor(3, clBlue);
    for (int bad : {0, -1}) {
        EXPECT_FALSE(ap.SetFGridColumns(bad));
        EXPECT_FALSE(ap.SetFGridRows(bad));
    }
    EXPECT_EQ(ap.ApertureColor(3), clBlue);
    for (int i : {-1, 25}) ap.SetApertureColor(i, clBlue);
    EXPECT_EQ(ap.ApertureColor(24), clWhite);
    // A table too large to hold is refused and the grid keeps its cells.
    EXPECT_FALSE(ap.SetFGridColumns(2000000000));
    EXPECT_EQ(ap.GridColumns(), 5);
    EXPECT_EQ(ap.ApertureColor(3), clBlue);
    // The same size again still resets every colour.
    EXPECT_TRUE(ap.SetFGridColumns(5));
    EXPECT_EQ(ap.ApertureColor(3), clRed);
}

TEST(TqlAperture, ManyCellsOnFewPixelsPaintQuickly) {
    TqlAperture ap;
    ASSERT_TRUE(ap.SetFGridColumns(2048));
    ASSERT_TRUE(ap.SetFGridRows(2048));
    ap.resize(50, 50);
    (void)shot(ap);
    ap.resize(0, 50);
    (void)shot(ap);
}

}  // namespace
