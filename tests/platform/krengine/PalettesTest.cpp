// The 256-entry palettes of the brush slots.
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The tests fill the palette of a selected brush slot through one of the setters and read all 256
// entries back through this helper. Reading and writing both act on the slot chosen last, so the
// order of the select calls decides which palette is compared.
std::array<TkreColor, 256> palette() {
    std::array<TkreColor, 256> p{};
    kreGetPalette(p.data());
    return p;
}

// Colours hold red in the low byte: shift 0 gives red, 8 green and 16 blue.
int channel(TkreColor c, int shift) { return (c >> shift) & 0xFF; }

TEST(Palettes, ThreeColourRampHitsItsColours) {
    EngineStateGuard guard;
    kreInit();
    ASSERT_TRUE(kreSelectBrush(1));
    kreSetPalette3C(0xFF0000, 0x00FF00, 0x0000FF);
    const auto p = palette();
    EXPECT_EQ(p[0], 0xFF0000);
    // The middle colour sits at entry 127, where the two halves of the ramp meet.
    EXPECT_EQ(p[127], 0x00FF00);
    EXPECT_EQ(p[255], 0x0000FF);
    // Monotonic halves: blue falls over the first half, red rises over the second.
    for (int i = 1; i < 128; ++i) EXPECT_LE(channel(p[i], 16), channel(p[i - 1], 16));
    for (int i = 129; i < 256; ++i) EXPECT_GE(channel(p[i], 0), channel(p[i - 1], 0));
}

TEST(Palettes, PaletteFromShortPaletteSpreadsTheColours) {
    EngineStateGuard guard;
    kreInit();
    ASSERT_TRUE(kreSelectBrush(1));
    const TkreColor three[] = {0x000000, 0xFFFFFF, 0x0000FF};
    kreSetPaletteFromShortPal(three, 3);
    auto p = palette();
    EXPECT_EQ(p[0], 0x000000);
    EXPECT_EQ(p[255], 0x0000FF);
    // Three colours over 256 entries put the middle one at 127.5. Entry 128 is half a step past
    // it, where green has dropped by about 1 from 255.
    EXPECT_NEAR(channel(p[128], 8), 255, 2) << "the middle colour sits in the middle";

    const TkreColor one[] = {0x123456};
    kreSetPaletteFromShortPal(one, 1);
    p = palette();
    for (TkreColor c : p) EXPECT_EQ(c, 0x123456);

    kreSetPaletteFromShortPal(three, 0); // nothing to build from: unchanged
    EXPECT_EQ(palette(), p);
}

TEST(Palettes, EachSlotHasItsOwnPalette) {
    EngineStateGuard guard;
    kreInit();
    std::array<TkreColor, 256> mine{};
    for (int i = 0; i < 256; ++i) mine[i] = i * 0x010101;
    ASSERT_TRUE(kreSelectBrush(2));
    kreSetPalette255C(mine.data());
    ASSERT_TRUE(kreSelectBrush(3));
    // Black goes into slot 3 while slot 2 holds the grey ramp, so a shared palette would show in
    // either of the comparisons below.
    kreSetPalette3C(0, 0, 0);
    ASSERT_TRUE(kreSelectBrush(2));
    EXPECT_EQ(palette(), mine);
    ASSERT_TRUE(kreSelectBrush(3));
    EXPECT_EQ(palette()[200], 0);
}

TEST(Palettes, NullBuffersAreIgnored) {
    EngineStateGuard guard;
    kreInit();
    ASSERT_TRUE(kreSelectBrush(4));
    // A known red fill makes a change by one of the null calls visible.
    kreSetPalette3C(0x0000FF, 0x0000FF, 0x0000FF);
    kreSetPalette255C(nullptr);
    kreGetPalette(nullptr);
    kreSetShortPalette(nullptr, 5);
    kreSetPaletteFromShortPal(nullptr, 5);
    EXPECT_EQ(palette()[10], 0x0000FF);
}

} // namespace
