// Filter strokes make their effect tile by tile where the dabs reach: the
// painted pixels must be those of the effect made over the whole layer at the
// press, byte for byte, for every filter action, and undo restores the input.
#include "../extras/StrokeExtras.h"
#include "../filters/FilterAction.h"
#include "FilterTestImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Each case pairs a name with a function that puts one action and its parameters into the engine's
// global state. tileCases() builds the list, and strokeWithTiles() resets that state, makes a new
// layer, runs a case's set() and paints one stroke with a chosen tile size. The tests paint the
// same stroke twice, once with small tiles and once with a tile larger than the layer, and compare
// the snapshots. The last test does this for the brush's own filters, with its own painting lambda
// and tile setting. Tile sizes are global too, so both painters put 128 back before they return.
struct TileCase {
    std::string name;
    std::function<void()> set;   // chooses the action and fills its block
};

// The three channels get different amounts, 30, 10 and -10, so an effect that swaps or mixes up
// channels cannot give the same pixels by chance.
TkreColorParams colourBlock(int mode)
{
    TkreColorParams p{};
    p.ColorMode = mode;
    p.ChannelOn[0] = p.ChannelOn[1] = p.ChannelOn[2] = true;
    p.PercentOfPixel = true;
    for (int i = 0; i < 3; ++i) {
        p.ChannelAmount[i] = 30 - 20 * i;
        p.Gamma[i] = 1.4f;
        p.RangeOn[i] = true;
        p.ScaleLow[i] = 10;
        p.ScaleHigh[i] = 240;
    }
    p.RangeLow = 40;
    p.RangeHigh = 200;
    p.Temperature = 4500;
    p.CastColor[0] = 0x3080C0;
    p.CastColor[1] = 0x104020;
    p.CastColor[2] = 0xC0C0F0;
    return p;
}

// The kernel loop takes its length from the list, so the list must fit Kernel; a shorter one
// leaves the remaining weights at the zeros set by f{}. Sign is filled for all nine places
// whatever the list's length.
TkreFilter33Params filter33Block(std::initializer_list<int> kernel, int div, int bias, int mode)
{
    TkreFilter33Params f{};
    f.CodeValid = true;
    f.Blue = f.Green = f.Red = true;
    f.Mode = mode;
    int i = 0;
    for (int k : kernel) f.Kernel[i++] = k;
    for (int j = 0; j < 9; ++j) f.Sign[j] = 1;
    f.Div = div;
    f.Bias = bias;
    return f;
}

// Gives 124 cases: 72 Ipp, 7 Compound, 1 Twist, 15 Colours, 26 Shift and 3 Filter33. The lambdas
// capture their loop variables by value because they run long after the loops have ended. Names
// serve as gtest parameter names, so they must stay unique and hold only letters, digits or
// underscores.
std::vector<TileCase> tileCases()
{
    std::vector<TileCase> cases;
    // Every IPP filter and the convolution, with each border rule.
    for (int id = 0; id <= 23; ++id)
        for (int border = 0; border <= 2; ++border)
            cases.push_back({"Ipp" + std::to_string(id) + "Border" + std::to_string(border), [id, border] {
                                 kreSetAction(kreActionFilterIpp);
                                 // The record is built in a local copy and stored whole at the
                                 // end, so no field survives from an earlier case.
                                 TkreFilterIppParams r = plainFilterRecord(id);
                                 r.Border = border;
                                 r.RadiusX = 3;
                                 r.RadiusY = 2;
                                 r.Radius = 4;
                                 r.KernelX = 5;
                                 r.KernelY = 4;
                                 // The anchor lies off the centre of the 5 x 4 kernel, so the
                                 // filter reaches further to one side than to the other. A tile
                                 // margin that assumed equal reach would show as differing bytes.
                                 r.AnchorX = 1;
                                 r.AnchorY = 3;
                                 // Borders 0 and 2 run with the fixed mask on and border 1 with it
                                 // off, so both settings are met without another loop.
                                 r.FixedMask3x3 = border != 1;
                                 r.SigmaColor = 60;
                                 r.SigmaSpace = 8;
                                 r.StdDev = 2.0f;
                                 r.Noise = 0.2f;
                                 if (id == 23) {
                                     // A 15 x 15 kernel that is not symmetric.
                                     r.ConvRows = r.ConvColumns = 15;
                                     // Weights cycle from -2 to 4. Entry 1 is -1 while its
                                     // opposite, entry 223, is 4, so a kernel applied the wrong
                                     // way round changes the result. The weights add up to 222,
                                     // against a divisor of 40.
                                     for (int i = 0; i < 225; ++i) r.ConvKernel[i] = (i % 7) - 2;
                                     r.ConvDiv = 40;
                                     r.ConvBias = 12;
                                 }
                                 *kreGetFilterIppParams() = r;
                             }});
    for (int mode = 1; mode <= 7; ++mode)
        cases.push_back({"Compound" + std::to_string(mode), [mode] {
                             kreSetAction(kreActionCompound);
                             TkreCompoundIppParams& p = *kreGetCompoundIppParams();
                             p = TkreCompoundIppParams{};
                             p.ChannelBlue = p.ChannelGreen = p.ChannelRed = true;
                             p.CompoundMode = mode;
                             p.RadiusX = 2;
                             p.RadiusY = 3;
                             p.KernelX = 4;
                             p.KernelY = 5;
                             p.RangeLow = 60;
                             p.RangeHigh = 180;
                             p.Distance = 1;
                             p.KFactor = 0.7f;
                         }});
    cases.push_back({"Twist", [] {
                         kreSetAction(kreActionTwister);
                         TkreColorTwistIppParams& t = *kreGetColorTwistIppParams();
                         t.CodeValid = true;
                         t.Scale = 1;
                         t.Bias = 5;
                         const float m[12] = {0.2f, 0.5f, 0.3f, 4, 0, 1, 0, 0, 0.9f, 0, 0.3f, -8};
                         std::copy(m, m + 12, t.Matrix);
                     }});
    for (int mode = 0; mode <= 14; ++mode)
        cases.push_back({"Colours" + std::to_string(mode), [mode] {
                             kreSetAction(kreActionColors);
                             *kreGetColorParams() = colourBlock(mode);
                         }});
    // Modes 1 and 2 are not in this list.
    for (int mode : {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27})
        cases.push_back({"Shift" + std::to_string(mode), [mode] {
                             kreSetAction(kreActionShift);
                             TkreShiftParams& s = *kreGetShiftParams();
                             s = TkreShiftParams{};
                             s.ShiftMode = mode;
                             // The two offsets differ in size and sign, so source pixels come from
                             // across tile edges on both axes.
                             s.ShiftX = 7;
                             s.ShiftY = -5;
                             s.BumpScale = 1.5f;
                             for (int i = 0; i < 3; ++i) s.ScaleHigh[i] = 255;
                             // Only mode 0 gets a random amount, and its tiled and whole strokes
                             // must still agree byte for byte.
                             s.ShiftRandom = mode == 0 ? 20 : 0;
                         }});
    for (int mode = 0; mode <= 2; ++mode)
        cases.push_back({"Filter33Mode" + std::to_string(mode), [mode] {
                             kreSetAction(kreActionFilter33);
                             *kreGetFilter33Params() = filter33Block({1, 2, 1, 0, 3, -1, 2, 1, 1}, 9, 4, mode);
                         }});
    return cases;
}

// A soft stroke across the layer (over many small tiles, along two of its
// edges), by hand or as a figure, with the effect made in tiles of `tile` pixels.
TestLayer::Snapshot strokeWithTiles(const TileCase& c, int tile, bool figure, int renderingMode, TestLayer::Snapshot* before,
                                    int brushSize = 23)
{
    // Resetting the state and filling a new layer with the same arguments makes calls independent
    // of each other. Results can therefore be compared whatever order the calls ran in.
    resetPaintState();
    TestLayer layer(300, 220, false);
    fillPhoto(layer, 11);
    EXPECT_TRUE(layer.attach(testSurfaceId()));
    kreGetRenderParams()->RenderingMode = renderingMode;
    kreSelectBrush(0);
    kreGetBrushCommon()->Size = brushSize;
    kreGetBrushCommon()->Capacity = 80;
    static_cast<TkreBrushNeon*>(kreGetBrushSpecific())->LinearValue = 40;
    // Runs after the reset and the brush setup, and before the first dab, so the stroke starts
    // with the case's action in place.
    c.set();
    kre::FilterAction::setStrokeTileSize(tile);
    if (before)
        *before = layer.snapshot();
    if (figure) {
        kreDrawLine(2, 3, 297, 150, 1);
    } else {
        // The path starts in a corner and passes close to the right and bottom edges of the 300 x
        // 220 layer, so dabs spill over the border and the border rules come into play.
        kreHandMouseDown(0, 1, 2);
        kreHandMouseMove(0, 80, 70);
        kreHandMouseMove(0, 190, 40);
        kreHandMouseMove(0, 298, 140);
        kreHandMouseMove(0, 200, 218);
        kreHandMouseUp(0, 30, 180);
    }
    // Must be taken before the undo below, which overwrites the painted pixels.
    const TestLayer::Snapshot after = layer.snapshot();
    if (before) {
        // The record covers what the stroke painted: undo gives the input back.
        CopiedUndo copy(kreGetUndo());
        kreRestoreUndo(&copy.record);
        EXPECT_EQ(layer.snapshot(), *before) << "undo";
    }
    // The setting outlives this call. A failed EXPECT does not return, so this line is reached
    // even when the undo check fails.
    kre::FilterAction::setStrokeTileSize(128);
    return after;
}

// gtest finds this by argument lookup, so it must stay in TileCase's namespace. Without it a
// failure would print the struct as raw bytes.
void PrintTo(const TileCase& c, std::ostream* os) { *os << c.name; }

// Packs two figures into one for the failure message: 12 differing bytes, the worst off by 3, give
// 12003. Only the common length is compared, so snapshots of unequal size can give 0; the verdict
// comes from the snapshots' own comparison.
int differingBytes(const TestLayer::Snapshot& a, const TestLayer::Snapshot& b)
{
    int n = 0, worst = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        if (a.pixels[i] != b.pixels[i]) {
            ++n;
            worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
        }
    return n * 1000 + worst;
}

class FilterStrokeTiles : public testing::TestWithParam<TileCase> {};

TEST_P(FilterStrokeTiles, EqualTheWholeLayerEffectByteForByteAndUndoExactly)
{
    const TileCase& c = GetParam();
    TestLayer::Snapshot before;
    // A side of 1 << 20, or 1048576 pixels, exceeds both layer sides, so this run stands for the
    // effect made over the whole layer.
    const TestLayer::Snapshot whole = strokeWithTiles(c, 1 << 20, false, 2, nullptr);
    // Only this run passes `before`, so undo is checked for the tiled stroke.
    const TestLayer::Snapshot tiled = strokeWithTiles(c, 64, false, 2, &before);
    EXPECT_EQ(tiled, whole) << differingBytes(tiled, whole);
    // Two colour modes want curves or a histogram this block does not give.
    if (c.name != "Colours13" && c.name != "Colours14") {
        // Two strokes that painted nothing would also be equal, so the match above proves
        // something only if the layer changed.
        EXPECT_NE(tiled, before) << "the stroke painted nothing";
    }
    EXPECT_EQ(strokeWithTiles(c, 64, true, 2, nullptr), strokeWithTiles(c, 1 << 20, true, 2, nullptr)) << "figure";
}

// Building the list calls nothing in the engine; each case's settings are applied only when set()
// runs inside a test.
INSTANTIATE_TEST_SUITE_P(EveryFilterAction, FilterStrokeTiles, testing::ValuesIn(tileCases()),
                         [](const testing::TestParamInfo<TileCase>& i) { return i.param.name; });

TEST(FilterStrokeTilesSlowMode, FilteringAgainWhatWasPaintedGivesTheWholeLayerResult)
{
    for (const TileCase& c : tileCases()) {
        // Cases are picked by name, so renaming one in tileCases() would drop it here without a
        // failure.
        if (c.name != "Ipp0Border0" && c.name != "Ipp2Border1" && c.name != "Compound4")
            continue;
        SCOPED_TRACE(c.name);
        TestLayer::Snapshot before;
        EXPECT_EQ(strokeWithTiles(c, 64, false, 1, &before), strokeWithTiles(c, 1 << 20, false, 1, nullptr));
        EXPECT_EQ(strokeWithTiles(c, 64, true, 1, nullptr), strokeWithTiles(c, 1 << 20, true, 1, nullptr));
    }
}

// A wide brush's first dab, and a figure's, reach several rows of tiles at
// once, which are made as one block: the same bytes as the whole layer's effect.
TEST(FilterStrokeTilesWideBrush, BlocksOfTilesGiveTheWholeLayerResult)
{
    for (const TileCase& c : tileCases()) {
        if (c.name != "Ipp1Border0" && c.name != "Ipp2Border1" && c.name != "Compound4")
            continue;
        SCOPED_TRACE(c.name);
        TestLayer::Snapshot before;
        // The last argument raises the brush size from the default 23 to 61, close to the tile
        // side of 64.
        const TestLayer::Snapshot tiled = strokeWithTiles(c, 64, false, 2, &before, 61);
        const TestLayer::Snapshot whole = strokeWithTiles(c, 1 << 20, false, 2, nullptr, 61);
        EXPECT_EQ(tiled, whole) << differingBytes(tiled, whole);
        EXPECT_NE(tiled, before) << "the stroke painted nothing";
        EXPECT_EQ(strokeWithTiles(c, 64, true, 2, nullptr, 61), strokeWithTiles(c, 1 << 20, true, 2, nullptr, 61)) << "figure";
    }
}

} // namespace

namespace {

// The brush's own stroke filters (blur, median, invert) run tile by tile over
// the tiles a stroke covers: the same pixels as one run over the stroke's box.
TEST(StrokeFilterTiles, EqualOneRunOverTheStrokesBoxAndUndoExactly)
{
    // Blur and median first run alone, then all three filters run together. A zero also switches
    // its filter off, since each On flag is set from value > 0.
    for (const auto& filters : {std::tuple{3, 0, 0}, std::tuple{0, 4, 0}, std::tuple{2, 3, 90}}) {
        // Plain copies: clang before 16 refuses a lambda that uses a structured binding.
        const int blur = std::get<0>(filters), median = std::get<1>(filters), invert = std::get<2>(filters);
        SCOPED_TRACE(testing::Message() << blur << " " << median << " " << invert);
        auto paint = [&](int tile, TestLayer::Snapshot* before) {
            resetPaintState();
            TestLayer layer(260, 200, false);
            fillPhoto(layer, 5);
            EXPECT_TRUE(layer.attach(testSurfaceId()));
            kreSelectBrush(0);
            TkreBrushCommon* c = kreGetBrushCommon();
            c->Size = 17;
            c->BlurOn = blur > 0;
            c->BlurValue = blur;
            c->MedianOn = median > 0;
            c->MedianValue = median;
            c->InvertOn = invert > 0;
            c->InvertValue = invert;
            static_cast<TkreBrushNeon*>(kreGetBrushSpecific())->LinearValue = 50;
            // This is a separate setting from FilterAction's stroke tile size, and it too stays in
            // force until it is put back below.
            kre::StrokeExtras::setFilterTileSize(tile);
            if (before) *before = layer.snapshot();
            kreHandMouseDown(0, 2, 3);
            kreHandMouseMove(0, 130, 100);
            kreHandMouseMove(0, 257, 196);
            // From here the path doubles back, and its last leg crosses the first diagonal near
            // (147, 112), so some tiles are reached by two parts of the stroke.
            kreHandMouseMove(0, 60, 190);
            kreHandMouseUp(0, 250, 20);
            const TestLayer::Snapshot after = layer.snapshot();
            if (before) {
                CopiedUndo copy(kreGetUndo());
                kreRestoreUndo(&copy.record);
                EXPECT_EQ(layer.snapshot(), *before) << "undo";
            }
            kre::StrokeExtras::setFilterTileSize(128);
            return after;
        };
        TestLayer::Snapshot before;
        // Tiles of 16 pixels are smaller than the brush size of 17, so the stroke is cut into many
        // tiles. This call also fills `before`, which the last check needs.
        const TestLayer::Snapshot tiled = paint(16, &before);
        EXPECT_EQ(tiled, paint(1 << 20, nullptr));
        EXPECT_NE(tiled, before);
    }
}

} // namespace
