#include "vcl/TColor.h"
#include <gtest/gtest.h>

// TColor keeps red in the low byte: 0x00BBGGRR.
struct ColorCase { TColor color; int r, g, b; };
class TColorChannels : public testing::TestWithParam<ColorCase> {};

TEST_P(TColorChannels, ByteOrderMatchesQt) {
    const auto [color, r, g, b] = GetParam();
    EXPECT_EQ(GetRValue(color), r);
    EXPECT_EQ(GetGValue(color), g);
    EXPECT_EQ(GetBValue(color), b);
    EXPECT_EQ(RGB(r, g, b), color);
    const QColor q = TColorToQColor(color);
    EXPECT_EQ(q.red(), r);
    EXPECT_EQ(q.green(), g);
    EXPECT_EQ(q.blue(), b);
    EXPECT_EQ(q.alpha(), 255);
    EXPECT_EQ(QColorToTColor(q), color);
    EXPECT_EQ(TColorToQRgb(color), qRgb(r, g, b));
    EXPECT_EQ(QRgbToTColor(qRgb(r, g, b)), color);
}

INSTANTIATE_TEST_SUITE_P(Colors, TColorChannels, testing::Values(
    ColorCase{0x00FFFF, 255, 255, 0},      // yellow
    ColorCase{0xFF0000, 0, 0, 255},        // blue
    ColorCase{0x0000FF, 255, 0, 0},        // red
    ColorCase{0x00A5FF, 255, 165, 0},      // orange
    ColorCase{0x13458B, 139, 69, 19},
    ColorCase{0x000000, 0, 0, 0},
    ColorCase{0xFFFFFF, 255, 255, 255}));

TEST(TColor, NoneIsTransparentBothWays) {
    EXPECT_EQ(clNone, 0x1FFFFFFF);
    EXPECT_EQ(clDefault, clNone);
    EXPECT_EQ(TColorToQColor(clNone).alpha(), 0);
    EXPECT_EQ(qAlpha(TColorToQRgb(clNone)), 0);
    EXPECT_EQ(QColorToTColor(QColor(10, 20, 30, 0)), clNone);
    EXPECT_EQ(QColorToTColor(QColor()), clNone);
    // "No colour" is not white, although its low bytes are all set.
    EXPECT_NE(TColorToQColor(clNone), QColor(Qt::white));
}

TEST(TColor, PartlyTransparentAndNonRgbColoursKeepTheirRgb) {
    EXPECT_EQ(QColorToTColor(QColor(10, 20, 30, 128)), RGB(10, 20, 30));
    EXPECT_EQ(QColorToTColor(QColor::fromHsv(0, 255, 255)), clRed);
    // A pixel read with alpha 0 still gives its colour.
    EXPECT_EQ(QRgbToTColor(qRgba(1, 2, 3, 0)), RGB(1, 2, 3));
}

TEST(TColor, SettingsValueWithTopByteKeepsItsBits) {
    // Colours are stored as the signed decimal of their 32 bits.
    const TColor c = TColor(0xFF000000u);
    EXPECT_EQ(c, -16777216);
    EXPECT_EQ(GetRValue(c), 0);
    EXPECT_EQ(GetBValue(c), 0);
}
