/*
 * Checks the per-pixel blend operations against a table of expected colours, all for one fixed top
 * and bottom pair. Each table row runs as its own parameterised test: BlendPixel gives the colour,
 * which is compared with the table, and then BlendRow has to agree with BlendPixel at full weight
 * and land midway at half alpha. Separate tests tie the table to the operation enum, check the
 * dependence on row parity, and check that zero alpha or zero weight keeps the bottom pixel.
 */
#include "imaging/TIEBlender.h"
#include "imaging/TIEBitmap.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace {

struct BlendCase {
    // Has to equal the entry's index in Cases, so entries stay in enum order.
    TIERenderOperation op;
    int r, g, b;     // expected, for top RGB(200, 100, 0) over bottom RGB(50, 150, 255) on row 0
    int tolerance;
};

// Values worked out from the usual definitions of each operation.
const BlendCase Cases[] = {
    {ielNormal, 200, 100, 0, 0},      {ielAdd, 250, 250, 255, 0},        {ielSub, 0, 50, 255, 0},
    {ielDiv, 63, 255, 255, 1},        {ielMul, 39, 59, 0, 1},            {ielOR, 250, 246, 255, 0},
    {ielAND, 0, 4, 0, 0},             {ielXOR, 250, 242, 255, 0},        {ielMAX, 200, 150, 255, 0},
    {ielMIN, 50, 100, 0, 0},          {ielAverage, 125, 125, 127, 0},    {ielScreen, 211, 191, 255, 1},
    {ielNegation, 250, 250, 255, 0},  {ielExclusion, 172, 132, 255, 1},  {ielOverlay, 78, 128, 255, 1},
    {ielHardLight, 167, 118, 0, 1},   {ielSoftLight, 73, 137, 255, 1},   {ielXFader, 168, 131, 255, 1},
    {ielColorEdge, 228, 246, 255, 1}, {ielColorBurn, 0, 0, 0, 0},        {ielInverseColorDodge, 248, 241, 255, 1},
    {ielInverseColorBurn, 0, 0, 0, 0}, {ielSoftDodge, 116, 123, 128, 1}, {ielSoftBurn, 124, 121, 255, 1},
    {ielReflect, 45, 145, 255, 1},    {ielGlow, 195, 95, 255, 1},        {ielFreeze, 45, 145, 0, 1},
    {ielEat, 195, 95, 0, 1},          {ielSubtractive, 0, 0, 0, 0},      {ielInterpolation, 126, 124, 128, 1},
    {ielStamp, 194, 94, 0, 0},        {ielRed, 200, 150, 255, 0},        {ielGreen, 50, 100, 255, 0},
    {ielBlue, 50, 150, 0, 0},         {ielHue, 215, 112, 10, 3},         {ielSaturation, 52, 150, 252, 3},
    {ielColor, 213, 113, 13, 3},      {ielLuminosity, 37, 137, 242, 3},  {ielStereoBW, 132, 119, 119, 1},
    {ielStereoColor, 50, 100, 0, 0},  {ielStereoColorDubois, 125, 137, 0, 2}, {ielStereoEven, 200, 100, 0, 0},
    {ielStereoOdd, 50, 150, 255, 0},  {ielLuminosity2, 0, 98, 203, 1},
};

}  // namespace

class BlendOperations : public testing::TestWithParam<BlendCase> {};

TEST_P(BlendOperations, CombinesAKnownPair) {
    const BlendCase c = GetParam();
    // Bytes run blue first, so red is index 2. With ielMul, red is 200 * 50 / 255 = 39.2, listed
    // as 39 with a tolerance of 1 for rounding.
    const std::uint8_t top[3] = {0, 100, 200};      // B, G, R
    const std::uint8_t bottom[3] = {255, 150, 50};
    std::uint8_t out[3];
    TIEBlender::BlendPixel(c.op, top, bottom, out, 0);
    EXPECT_NEAR(out[2], c.r, c.tolerance) << "red of operation " << c.op;
    EXPECT_NEAR(out[1], c.g, c.tolerance) << "green of operation " << c.op;
    EXPECT_NEAR(out[0], c.b, c.tolerance) << "blue of operation " << c.op;

    // The row blender gives the same colour at full weight, and half of the way at 50 %.
    std::uint8_t row[4] = {255, 150, 50, 0xFF};
    TIEBlender::BlendRow(c.op, top, nullptr, 255, row, 4, 1, 0);
    // Compared exactly with BlendPixel's output, not with the table, so both paths must round
    // alike.
    EXPECT_EQ(row[0], out[0]);
    EXPECT_EQ(row[2], out[2]);
    EXPECT_EQ(row[3], 0xFF);  // the frame's fourth byte is left alone
    std::uint8_t half[3] = {255, 150, 50};
    const std::uint8_t alpha = 128;
    TIEBlender::BlendRow(c.op, top, &alpha, 255, half, 3, 1, 0);
    // Alpha 128 is slightly over half of 255, which shifts the result by up to 0.5 before
    // rounding, hence the tolerance of 1. For ielNormal, red is expected near (50 + 200) / 2 =
    // 125.
    EXPECT_NEAR(half[2], (50 + out[2]) / 2.0, 1.0);
    EXPECT_NEAR(half[0], (255 + out[0]) / 2.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(All44, BlendOperations, testing::ValuesIn(Cases));

TEST(TIEBlender, TableCoversEveryOperation) {
    EXPECT_EQ(sizeof(Cases) / sizeof(Cases[0]), std::size_t(RenderOperationCount));
    for (int i = 0; i < RenderOperationCount; ++i) EXPECT_EQ(Cases[i].op, i);
}

TEST(TIEBlender, InterlacedStereoFollowsTheRow) {
    const std::uint8_t top[3] = {1, 2, 3}, bottom[3] = {4, 5, 6};
    std::uint8_t out[3];
    // Row 1 swaps the outcome of the table's row 0: the even operation now gives the bottom pixel
    // and the odd one the top.
    TIEBlender::BlendPixel(ielStereoEven, top, bottom, out, 1);
    EXPECT_EQ(out[0], 4);
    TIEBlender::BlendPixel(ielStereoOdd, top, bottom, out, 1);
    EXPECT_EQ(out[0], 1);
}

TEST(TIEBlender, ZeroWeightOrAlphaLeavesTheBottom) {
    const std::uint8_t top[6] = {9, 9, 9, 9, 9, 9};
    const std::uint8_t alpha[2] = {0, 255};
    std::uint8_t bottom[6] = {1, 2, 3, 1, 2, 3};
    TIEBlender::BlendRow(ielScreen, top, alpha, 255, bottom, 3, 2, 0);
    EXPECT_EQ(bottom[0], 1);
    // Full alpha on the second pixel shows the blend did run: screening 9 over 1 gives about 10.
    EXPECT_NE(bottom[3], 1);
    std::uint8_t other[3] = {1, 2, 3};
    TIEBlender::BlendRow(ielNormal, top, nullptr, 0, other, 3, 1, 0);
    EXPECT_EQ(other[0], 1);
}
