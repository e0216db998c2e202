// The image-processing calls on the current surface: palette mappings, grey,
// mirror and the arithmetic and boolean operations.
#include "FilterTestImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace {

// Fixture that gives each test a freshly filled 33 by 25 layer, attached as the current surface,
// and a known five-colour palette. The tests call the engine, which writes straight into the
// layer's pixels, and then read those pixels back. Where one test runs several operations,
// kreRollback puts the starting pixels back between them.
class Processing : public testing::Test {
protected:
    // Both sizes are odd, so a mirror has a middle column and row that map onto themselves.
    TestLayer layer{33, 25, false};

    void SetUp() override
    {
        resetPaintState();
        fillPhoto(layer);
        // A fatal failure here makes gtest skip the test body, so no test runs without its
        // surface.
        ASSERT_TRUE(layer.attach(testSurfaceId()));
        // Slot 0's palette: black, red, green, blue, white, then black again.
        kreSelectBrush(0);
        // Red sits in the low byte of a TkreColor: 0x0000FF is red and 0xFF0000 blue.
        TkreColor colours[5] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
        std::vector<TkreColor> palette(256, 0);
        std::copy(colours, colours + 5, palette.begin());
        kreSetPalette255C(palette.data());
    }

    // The distinct colours in the layer. Pixels are stored blue, green, red, so the bytes are
    // repacked with red lowest to compare directly with TkreColor values.
    std::set<std::uint32_t> colours()
    {
        std::set<std::uint32_t> s;
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x) {
                const std::uint8_t* p = layer.at(x, y);
                s.insert(static_cast<std::uint32_t>(p[2] | (p[1] << 8) | (p[0] << 16)));
            }
        return s;
    }
};

TEST_F(Processing, NegativeTwiceRestoresTheImage)
{
    const auto before = layer.snapshot();
    const std::uint8_t v = layer.at(4, 4)[1];
    // Operation 6 is an exclusive or; with 255 it turns each byte v into 255 - v, so a second pass
    // cancels the first.
    ASSERT_TRUE(kreProcArithBool(nullptr, 6, 255));
    EXPECT_EQ(layer.at(4, 4)[1], 255 - v);
    ASSERT_TRUE(kreProcArithBool(nullptr, 6, 255));
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(Processing, ArithmeticSaturatesAndStaysInsideTheRectangle)
{
    layer.paint({0, 0, layer.width, layer.height}, 10, 100, 250);
    // Takes the painted colour into the back copy, so that each kreRollback below returns to 10,
    // 100, 250 and not to the photo.
    kreSyncBackSurface();
    const TkreRect r{2, 2, 10, 10};
    struct Case {
        int op, value;
        std::uint8_t b, g, red;
    };
    // Operations 0 to 6 are add, subtract, multiply, divide, and, or, exclusive or. Adding 20 to
    // red 250 stops at 255, and taking 20 from blue 10 stops at 0. For the and, 100 is 0x64, and
    // 0x64 & 0x0F leaves 4.
    for (const Case c : {Case{0, 20, 30, 120, 255}, Case{1, 20, 0, 80, 230}, Case{2, 2, 20, 200, 255}, Case{3, 3, 3, 33, 83},
                         Case{4, 0x0F, 10, 4, 10}, Case{5, 0x0F, 15, 111, 255}, Case{6, 0xFF, 245, 155, 5}}) {
        ASSERT_TRUE(kreProcArithBool(&r, c.op, c.value));
        EXPECT_EQ(layer.at(5, 5)[0], c.b) << c.op;
        EXPECT_EQ(layer.at(5, 5)[1], c.g) << c.op;
        EXPECT_EQ(layer.at(5, 5)[2], c.red) << c.op;
        EXPECT_EQ(layer.at(15, 5)[0], 10);   // outside the rectangle
        kreRollback();
    }
    EXPECT_FALSE(kreProcArithBool(&r, 3, 0));   // no division by zero
    EXPECT_FALSE(kreProcArithBool(&r, 7, 1));
    EXPECT_FALSE(kreProcArithBool(&r, -1, 1));
    // Left equals right, so the rectangle has no width and the call is refused.
    const TkreRect empty{5, 5, 5, 9};
    EXPECT_FALSE(kreProcArithBool(&empty, 0, 1));
}

TEST_F(Processing, GrayscaleWeightsGiveEqualChannels)
{
    const std::uint8_t* p = layer.at(7, 3);
    // Worked out before the call, because p points into the live layer and the grey overwrites
    // those bytes.
    const int expected = static_cast<int>(std::lround(0.30 * p[2] + 0.58 * p[1] + 0.11 * p[0]));
    ASSERT_TRUE(kreProcGrayscale(nullptr, 0.30, 0.58, 0.11));
    EXPECT_NEAR(layer.at(7, 3)[0], expected, 1);
    EXPECT_EQ(layer.at(7, 3)[0], layer.at(7, 3)[1]);
    EXPECT_EQ(layer.at(7, 3)[1], layer.at(7, 3)[2]);
    kreRollback();
    // Weights beyond reason are clamped; NaN counts as 0.
    ASSERT_TRUE(kreProcGrayscale(nullptr, std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300));
}

TEST_F(Processing, PaletteMappingsUseOnlyTheFirstEntries)
{
    for (int mapping = 0; mapping < 3; ++mapping) {
        const bool ok = mapping == 0   ? kreProcPalNearestLuminance(nullptr, 5)
                        : mapping == 1 ? kreProcPalNearestColor(nullptr, 5)
                                       : kreProcPalPseudoColor(nullptr, 5);
        ASSERT_TRUE(ok);
        for (std::uint32_t c : colours())
            EXPECT_TRUE(c == 0x000000 || c == 0x0000FF || c == 0x00FF00 || c == 0xFF0000 || c == 0xFFFFFF) << mapping << " " << std::hex << c;
        kreRollback();
    }
    // Nearest colour by hand: a dark red pixel goes to red, a pale one to white.
    layer.paint({0, 0, 1, 1}, 20, 10, 200);
    layer.paint({1, 0, 2, 1}, 230, 220, 240);
    // The first pixel's red 200, green 10, blue 20 is 55, 10 and 20 away from pure red, but 200,
    // 10 and 20 away from black.
    ASSERT_TRUE(kreProcPalNearestColor(nullptr, 5));
    EXPECT_EQ(layer.at(0, 0)[2], 255);
    EXPECT_EQ(layer.at(0, 0)[0], 0);
    EXPECT_EQ(layer.at(1, 0)[1], 255);
    // Pseudo-colour: the darkest grey picks entry 0, the brightest the last one.
    layer.paint({0, 0, 1, 1}, 0, 0, 0);
    layer.paint({1, 0, 2, 1}, 255, 255, 255);
    // No rollback came before this, so the rest of the layer still holds the nearest-colour
    // result; only the two repainted pixels are checked.
    ASSERT_TRUE(kreProcPalPseudoColor(nullptr, 5));
    EXPECT_EQ(layer.at(0, 0)[0], 0);
    EXPECT_EQ(layer.at(1, 0)[0], 255);
    EXPECT_FALSE(kreProcPalPseudoColor(nullptr, 0));
    EXPECT_TRUE(kreProcPalNearestColor(nullptr, 100000));   // clamped to 256 entries
}

TEST_F(Processing, MirrorTwiceRestoresAndNeedsASurface)
{
    const auto before = layer.snapshot();
    const std::uint8_t corner = layer.at(0, 0)[0];
    // Mode 2 flips both axes: the pixel at (0, 0) lands at (32, 24).
    ASSERT_TRUE(kreProcMirror(nullptr, 2));
    EXPECT_EQ(layer.at(layer.width - 1, layer.height - 1)[0], corner);
    ASSERT_TRUE(kreProcMirror(nullptr, 2));
    EXPECT_EQ(layer.snapshot(), before);
    EXPECT_FALSE(kreProcMirror(nullptr, 5));
    // Deselects the surface for all the calls that follow, so this has to stay last in the test.
    kreSelectSurfaceById(-12345);   // no current surface
    EXPECT_FALSE(kreProcMirror(nullptr, 0));
    EXPECT_FALSE(kreProcArithBool(nullptr, 6, 255));
    EXPECT_FALSE(ippApplyReduceBits(nullptr, 0, 1, 2));
}

TEST_F(Processing, ProcessingGrowsThePendingRegionSoRollbackUndoesIt)
{
    const auto before = layer.snapshot();
    const TkreRect r{3, 3, 12, 9};
    kreSetUndoRect(&r, 1);
    ASSERT_TRUE(kreProcArithBool(&r, 0, 50));
    // Copied before the commit, so the test holds its own record of the pending change. Restoring
    // from it must then undo a change that is already committed.
    CopiedUndo record(kreGetUndo());
    kreCommit();
    EXPECT_NE(layer.snapshot(), before);
    kreRestoreUndo(&record.record);
    EXPECT_EQ(layer.snapshot(), before);
}

} // namespace
