// The draw action's combine modes: the formulas on known pixel pairs, and the
// fast row paths against the scalar references.
#include "../paint/Compositor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bgr = std::array<uint8_t, 3>;

// One row of the table: the mode's number and the pixel it must give for A as source over B, in
// blue, green, red order.
struct ModeCase {
    int mode;
    Bgr expected;
};

// A = red 200, green 100, blue 50; B = red 30, green 150, blue 100 (bytes blue, green, red).
const Bgr kA{50, 100, 200};
const Bgr kB{100, 150, 30};

class CombineModeTable : public testing::TestWithParam<ModeCase> {};

// Runs one pixel through the scalar reference and through the row path and holds both to the same
// literal, so an error shared by the two paths still shows.
TEST_P(CombineModeTable, GivesTheModesResultForAKnownPair)
{
    const ModeCase& c = GetParam();
    CombineOptions o;
    o.mode = c.mode;
    // Three different values, so that a swapped channel shows; mode 2's row expects exactly 1, 2,
    // 3.
    o.eraseReplace[0] = 1;
    o.eraseReplace[1] = 2;
    o.eraseReplace[2] = 3;
    Compositor comp(o);
    comp.setSource(kA.data());
    Bgr ref{}, fast{};
    comp.effectReference(kB.data(), 0, 0, ref.data());
    comp.effectRow(kB.data(), 1, 0, 0, fast.data());
    EXPECT_EQ(ref, c.expected) << "mode " << c.mode;
    EXPECT_EQ(fast, c.expected) << "mode " << c.mode;
}

// The literals also pin the rounding. In blue, with A = 50 and B = 100, mode 3 gives 50 ^ 100 =
// 86, mode 4 gives 50 & 100 = 32, mode 8 gives 19 from 5000 / 255 = 19.6, and mode 10 gives 33
// from 5000 / 150 = 33.3. Mode 15 has no row here.
INSTANTIATE_TEST_SUITE_P(AllModes, CombineModeTable,
                         testing::Values(ModeCase{0, {50, 100, 200}}, ModeCase{1, {50, 100, 200}}, ModeCase{2, {1, 2, 3}},
                                         ModeCase{3, {86, 242, 214}}, ModeCase{4, {32, 4, 8}}, ModeCase{5, {118, 246, 222}},
                                         ModeCase{6, {150, 250, 230}}, ModeCase{7, {0, 0, 170}}, ModeCase{8, {19, 58, 23}},
                                         ModeCase{9, {25, 75, 30}}, ModeCase{10, {33, 100, 40}}, ModeCase{11, {100, 150, 200}},
                                         ModeCase{12, {50, 100, 30}}, ModeCase{13, {75, 125, 115}}, ModeCase{14, {50, 100, 200}},
                                         ModeCase{16, {63, 104, 86}}, ModeCase{17, {62, 124, 249}}, ModeCase{18, {18, 36, 72}},
                                         ModeCase{19, {45, 68, 13}}, ModeCase{20, {50, 100, 14}}, ModeCase{21, {131, 192, 207}},
                                         ModeCase{22, {0, 0, 0}}, ModeCase{23, {111, 180, 202}}, ModeCase{24, {50, 50, 170}},
                                         ModeCase{25, {111, 133, 183}}));

// The result varies with the position, so no single literal can stand for it. Each pixel must be A
// or B as a whole, never channels of both.
TEST(CombineModes, RandomModeTakesEitherOperandAndBoth)
{
    CombineOptions o;
    o.mode = kModeRandom;
    Compositor comp(o);
    comp.setSource(kA.data());
    int fromA = 0, fromB = 0;
    for (int x = 0; x < 200; ++x) {
        Bgr e{};
        comp.effectReference(kB.data(), x, 7, e.data());
        ASSERT_TRUE(e == kA || e == kB);
        (e == kA ? fromA : fromB)++;
    }
    // An even choice would give about 100 of each in 200 pixels; 40 is a loose bound that still
    // catches a lopsided one.
    EXPECT_GT(fromA, 40);
    EXPECT_GT(fromB, 40);
}

TEST(CombineModes, SourceOptionsChangeTheSourceBeforeCombining)
{
    CombineOptions o;
    o.mode = 6;   // ADD
    o.invertSource = true;
    o.bitShift = -1;
    Compositor comp(o);
    comp.setSource(kA.data());
    Bgr e{};
    comp.effectReference(kB.data(), 0, 0, e.data());
    // A' = (255 - A) >> 1 = 102, 77, 27; plus B.
    EXPECT_EQ(e, (Bgr{202, 227, 57}));

    o.invertSource = false;
    // Red proves that the shift itself saturates: 200 << 2 = 800 would wrap to 32 in a byte, and
    // adding 30 would give 62, not 255.
    o.bitShift = 2;   // saturates
    Compositor shifted(o);
    shifted.setSource(kA.data());
    shifted.effectReference(kB.data(), 0, 0, e.data());
    EXPECT_EQ(e, (Bgr{255, 255, 255}));
}

// The range maps 0 to 255 onto low to high, channel by channel. The higher red is 200, which
// becomes 100 + 200 * 100 / 255 = 178; blue and green keep their default range and pass unchanged.
TEST(CombineModes, ScalingRangeMapsTheResultButNotNormal)
{
    CombineOptions o;
    o.mode = 11;   // Higher
    o.scaleLow[2] = 100;   // red only
    o.scaleHigh[2] = 200;
    Compositor comp(o);
    comp.setSource(kA.data());
    Bgr e{};
    comp.effectReference(kB.data(), 0, 0, e.data());
    EXPECT_EQ(e, (Bgr{100, 150, 100 + 200 * 100 / 255}));

    // The same range is still set, yet red must stay 200 in this mode.
    o.mode = kModeNormal;
    Compositor normal(o);
    normal.setSource(kA.data());
    normal.effectReference(kB.data(), 0, 0, e.data());
    EXPECT_EQ(e, kA);
}

TEST(CombineModes, EraseMatchesWithinTheTolerance)
{
    CombineOptions o;
    o.mode = kModeErase;
    o.eraseAll = false;
    o.eraseTolerance = 10;
    o.eraseMatch[0] = 100;
    o.eraseMatch[1] = 100;
    o.eraseMatch[2] = 100;
    Compositor comp(o);
    // The tolerance is inclusive and holds for each channel by itself: near is off by 10, 10 and 5
    // and matches, while far is off by 11 in blue alone and does not.
    const Bgr near{110, 90, 105}, far{111, 100, 100};
    EXPECT_TRUE(comp.erasesReference(near.data()));
    EXPECT_FALSE(comp.erasesReference(far.data()));
    // With eraseAll set, the match colour and tolerance no longer matter.
    o.eraseAll = true;
    EXPECT_TRUE(Compositor(o).erasesReference(far.data()));
}

// The block stores its channels red first, while the option arrays are indexed blue, green, red,
// so the order is reversed on reading.
TEST(CombineModes, DrawBlockIsReadInItsChannelOrderAndClamped)
{
    std::vector<uint8_t> block(0x100, 0);
    // Writes a 32-bit value at a byte offset; memcpy needs no alignment and keeps the machine's
    // byte order.
    auto put = [&](int off, int32_t v) { std::memcpy(block.data() + off, &v, 4); };
    put(0x00, 99);          // unknown mode: normal
    put(0x10, -40);         // bit shift clamped to -7
    put(0x14, 10);          // ScaleHigh red
    put(0x18, 20);          // green
    put(0x1C, 300);         // blue, clamped
    // The erase tolerance, clamped to 255.
    put(0x38, 1000);
    // Red is the lowest byte, so 0x11 must arrive at index 2 and 0x33 at index 0.
    put(0x3C, 0x00332211);  // match colour: red 0x11, green 0x22, blue 0x33
    const CombineOptions o = CombineOptions::fromDrawBlock(block.data());
    EXPECT_EQ(o.mode, kModeNormal);
    EXPECT_EQ(o.bitShift, -7);
    EXPECT_EQ(o.scaleHigh[2], 10);
    EXPECT_EQ(o.scaleHigh[1], 20);
    EXPECT_EQ(o.scaleHigh[0], 255);
    EXPECT_EQ(o.eraseTolerance, 255);
    EXPECT_EQ(o.eraseMatch[0], 0x33);
    EXPECT_EQ(o.eraseMatch[2], 0x11);
}

TEST(CombineModes, FastRowsEqualTheReferenceInEveryMode)
{
    std::mt19937 rng(5);
    // 257 pixels, one more than 256, so that a path working in blocks of a power of two has a
    // pixel left over.
    std::vector<uint8_t> row(3 * 257), fast(row.size()), ref(row.size());
    for (auto& v : row)
        v = static_cast<uint8_t>(rng());
    for (int mode = 0; mode < kModeCount; ++mode)
        for (int variant = 0; variant < 4; ++variant) {
            // Variant 0 leaves source and range as they are. Variants 1 and 3 invert, 2 shifts
            // left by 3 and 3 shifts right by 2, and the range narrows with the number: variant 3
            // has a low of 60 in blue and a high of 165 in green.
            CombineOptions o;
            o.mode = mode;
            o.invertSource = variant & 1;
            o.bitShift = variant == 2 ? 3 : variant == 3 ? -2 : 0;
            o.scaleLow[0] = variant * 20;
            o.scaleHigh[1] = static_cast<uint8_t>(255 - variant * 30);
            o.randomSeed = 17;
            Compositor comp(o);
            const uint8_t a[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
            comp.setSource(a);
            // The row starts at x = 3, so its pixel i must equal the reference at 3 + i; modes
            // that depend on the position agree only if both count alike.
            comp.effectRow(row.data(), 257, 3, 9, fast.data());
            for (int i = 0; i < 257; ++i)
                comp.effectReference(row.data() + 3 * i, 3 + i, 9, ref.data() + 3 * i);
            ASSERT_EQ(fast, ref) << "mode " << mode << " variant " << variant;
        }
}

// Goes through all 256 * 256 * 256 combinations of base, effect and coverage. Each row holds one
// base and one coverage with all 256 effect values.
TEST(CombineModes, FastBlendEqualsTheRoundedReferenceForAllValues)
{
    std::vector<uint8_t> base(3 * 256), effect(3 * 256), out(3 * 256), cov(256);
    for (int b = 0; b < 256; ++b)
        for (int c = 0; c < 256; ++c) {
            for (int e = 0; e < 256; ++e) {
                base[3 * e] = base[3 * e + 1] = base[3 * e + 2] = static_cast<uint8_t>(b);
                effect[3 * e] = effect[3 * e + 1] = effect[3 * e + 2] = static_cast<uint8_t>(e);
                cov[e] = static_cast<uint8_t>(c);
            }
            Compositor::blendRow(base.data(), effect.data(), cov.data(), 256, out.data());
            for (int e = 0; e < 256; ++e)
                ASSERT_EQ(out[3 * e], Compositor::blendReference(b, e, c)) << b << " " << e << " " << c;
            // The same coverage passed as one value instead of a row must give the same bytes.
            Compositor::blendRowConstant(base.data(), effect.data(), static_cast<uint8_t>(c), 256, out.data());
            for (int e = 0; e < 256; ++e)
                ASSERT_EQ(out[3 * e + 2], Compositor::blendReference(b, e, c));
        }
}

} // namespace
