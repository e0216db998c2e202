#include "controls/TqlPalette.h"
#include <QImage>
#include <QTest>
#include <array>
#include <memory>
#include <gtest/gtest.h>

namespace {

QImage shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(TqlPalette, NewStripIsAGreyRampWhiteAtTheTop) {
    TqlPalette pal;
    ASSERT_EQ(pal.size(), QSize(20, 100));
    const QImage img = shot(pal);
    EXPECT_EQ(img.pixel(10, 0), qRgb(255, 255, 255));
    // Row r shows entry 255 - ceil(r / 0.392...): the last row, 99, entry 2.
    EXPECT_EQ(img.pixel(10, 99), qRgb(2, 2, 2));
    EXPECT_EQ(img.pixel(10, 1), qRgb(252, 252, 252));
    EXPECT_LT(qRed(img.pixel(10, 60)), qRed(img.pixel(10, 40)));   // darker downwards
}

TEST(TqlPalette, GradientEntriesAreSummedInSinglePrecisionAndTruncated) {
    TqlPalette pal;
    pal.SetFGradEndColor(RGB(200, 0, 0));
    struct Case { int index; int red; };
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{128, 100}, Case{255, 200}}) {
        const unsigned char* e = pal.GetPaletteEntry(c.index);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e[2], c.red) << c.index;
        EXPECT_EQ(e[1], 0);
        EXPECT_EQ(e[0], 0);
    }
    // A falling channel ends at its end colour too.
    pal.SetFGradStartColor(RGB(0, 0, 250));
    pal.SetFGradEndColor(RGB(0, 0, 10));
    EXPECT_EQ(pal.GetPaletteEntry(0)[0], 250);
    EXPECT_EQ(pal.GetPaletteEntry(255)[0], 10);
}

TEST(TqlPalette, EntriesOutsideTheTableReadAsNull) {
    TqlPalette pal;
    for (int i : {-1, 256, 100000, -100000}) EXPECT_EQ(pal.GetPaletteEntry(i), nullptr) << i;
    EXPECT_NE(pal.GetPaletteEntry(255), nullptr);
}

TEST(TqlPalette, ExternalPaletteIsCopiedAndOutlivesTheCallersTable) {
    TqlPalette pal;
    auto owner = std::make_unique<std::array<std::array<unsigned char, 3>, 256>>();
    std::array<unsigned char*, 256> pointers{};
    for (int i = 0; i < 256; ++i) {
        (*owner)[size_t(i)] = {(unsigned char)i, 0, (unsigned char)(255 - i)};   // blue rises, red falls
        pointers[size_t(i)] = (*owner)[size_t(i)].data();
    }
    pal.SetExternalPalette(pointers.data());   // taken in the gradient style too
    EXPECT_EQ(pal.GetPaletteEntry(10)[0], 10);
    EXPECT_EQ(pal.GetPaletteEntry(10)[2], 245);
    pal.SetFGradEndColor(clWhite);   // a gradient colour brings the gradient back
    EXPECT_EQ(pal.GetPaletteEntry(10)[0], pal.GetPaletteEntry(10)[2]);
    owner.reset();   // the caller frees its table
    pal.SetFStyle(TqlPalette::palExtDescrete);
    EXPECT_EQ(pal.GetPaletteEntry(10)[0], 10);
    EXPECT_EQ(pal.GetPaletteEntry(10)[2], 245);
    // Gradient colours set in an external style wait for the gradient style.
    pal.SetFGradStartColor(RGB(0, 200, 0));
    EXPECT_EQ(pal.GetPaletteEntry(0)[1], 0);
    pal.SetFStyle(TqlPalette::palGradient);
    EXPECT_EQ(pal.GetPaletteEntry(0)[1], 200);
    // Forgetting the external palette: external styles fall back to the gradient.
    pal.SetExternalPalette(nullptr);
    pal.SetFStyle(TqlPalette::palExtGrid);
    EXPECT_EQ(pal.GetPaletteEntry(0)[1], 200);
}

TEST(TqlPalette, HorizontalStripRunsFromEntryZeroAtTheLeft) {
    TqlPalette pal;
    pal.resize(256, 10);
    pal.SetFOrientation(TqlPalette::otHorizontal);
    pal.SetFGradEndColor(RGB(255, 0, 0));
    const QImage img = shot(pal);
    EXPECT_EQ(img.pixel(0, 5), qRgb(0, 0, 0));
    // Column j shows entry ceil(j / (256 / 255)): 128 shows entry 128.
    EXPECT_EQ(qRed(img.pixel(128, 5)), pal.GetPaletteEntry(128)[2]);
    EXPECT_EQ(qRed(img.pixel(255, 9)), 255);
}

TEST(TqlPalette, ColourTableSetsTheGridCellsAndTheLastRowIsCut) {
    TqlPalette pal;
    pal.resize(209, 461);
    pal.SetFStyle(TqlPalette::palExtGrid);
    std::array<TColor, 256> colours{};
    for (int i = 0; i < 256; ++i) colours[size_t(i)] = RGB(i, 255 - i, 128);
    pal.SetColorPalette(colours.data());
    EXPECT_FALSE(pal.HasExternalPalette());
    const QImage img = shot(pal);
    // Cells 26.125 x 14.46: the top-left cell shows entry 255 and is framed black.
    EXPECT_EQ(img.pixel(13, 7), qRgb(255, 0, 128));
    EXPECT_EQ(img.pixel(0, 7), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(25, 7), qRgb(0, 0, 0));   // right edge of the first cell: floor(26.125) - 1
    // The second cell starts at ceil(26.125) = 27 and shows entry 254.
    EXPECT_EQ(img.pixel(40, 7), qRgb(254, 1, 128));
    // The 32nd row starts at ceil(31 x 14.46) = 449 and would end at 462.8:
    // it is cut at the bottom edge, whose last row carries its frame.
    EXPECT_EQ(img.pixel(13, 455), qRgb(7, 248, 128));
    EXPECT_EQ(img.pixel(13, 460), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(208 - 13, 455), qRgb(0, 255, 128));   // entry 0 at the bottom right
}

TEST(TqlPalette, GridColumnsBelowOneAreRefusedAndHugeGridsPaintQuickly) {
    TqlPalette pal;
    pal.resize(200, 400);
    pal.SetFStyle(TqlPalette::palExtGrid);
    EXPECT_FALSE(pal.SetFGridColumns(0));
    EXPECT_FALSE(pal.SetFGridColumns(-3));
    EXPECT_EQ(pal.GridColumns(), 8);
    // A column count whose product with the height passes the int range.
    EXPECT_TRUE(pal.SetFGridColumns(2000000000));
    (void)shot(pal);
    EXPECT_TRUE(pal.SetFGridColumns(1));
    const QImage img = shot(pal);   // one column: 256 rows of about 1.57 pixels
    EXPECT_EQ(img.pixel(100, 0), qRgb(0, 0, 0));
}

TEST(TqlPalette, DoubleClickIsReported) {
    TqlPalette pal;
    int clicks = 0;
    pal.OnDblClick = [&](QObject* sender) { EXPECT_EQ(sender, &pal); ++clicks; };
    QTest::mouseDClick(&pal, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
}

}  // namespace
