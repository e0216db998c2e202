// Strokes and applies of the draw action on a real surface, checked pixel by pixel.
#include "../paint/Compositor.h"
#include "../paint/PathSmoother.h"
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <array>
#include <cstdint>
#include <cmath>
#include <vector>

namespace {

using Bgr = std::array<uint8_t, 3>;

// Fixture for the painting tests below: each works on a 64 x 48 grey image attached to the engine
// as its test surface. A test sets brush, render or draw fields through the pointers the engine
// hands out, drives a press, moves and release or one figure or apply call, then reads pixels
// back. The engine's settings are shared state, so they are reset before each test. Expected
// colours rest on the reset brush: 9 px wide, red primary, blue secondary and green polygon
// colour. Bytes are in blue, green, red order, so red is {0, 0, 255}.
class StrokePaint : public testing::Test {
protected:
    TestLayer layer{64, 48, false};

    // The reset comes first because a previous test may have left brush, render or draw fields
    // changed. A failed attach is fatal here, and gtest then skips the test body instead of
    // running it without a surface.
    void SetUp() override
    {
        resetPaintState();
        layer.paint({0, 0, layer.width, layer.height}, 128, 128, 128);
        ASSERT_TRUE(layer.attach(testSurfaceId()));
    }

    Bgr pixel(int x, int y) { return {layer.at(x, y)[0], layer.at(x, y)[1], layer.at(x, y)[2]}; }

    // Projects the point on the segment's line as a fraction t of its length and clamps t to 0..1,
    // so beyond an end the distance is to that end point. A segment of zero length gives t = 0,
    // which avoids a division by zero and measures to the point a.
    static double distanceToSegment(double px, double py, double ax, double ay, double bx, double by)
    {
        const double dx = bx - ax, dy = by - ay;
        const double len2 = dx * dx + dy * dy;
        const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
        return std::hypot(px - ax - t * dx, py - ay - t * dy);
    }
};

// Rebuilds the curve with the same smoother and the same three points, then measures each changed
// pixel against it. This ties the engine's free-hand path to PathSmoother: if one of them changes
// its curve alone, the distance check fails.
TEST_F(StrokePaint, HandStrokeChangesPixelsOnlyNearItsPathAndItsUndoCoversThem)
{
    const TestLayer::Snapshot before = layer.snapshot();
    const int path[][2] = {{10, 10}, {50, 20}, {40, 40}};
    ASSERT_FALSE(kreHandMouseDown(0, path[0][0], path[0][1]));   // no tip painted on press here
    kreHandMouseMove(0, path[1][0], path[1][1]);
    kreHandMouseMove(0, path[2][0], path[2][1]);
    EXPECT_TRUE(kreHandMouseUp(0, path[2][0], path[2][1]));

    const structUndoData* undo = kreGetUndo();
    ASSERT_NE(undo, nullptr);
    const TkreRect region = undo->Region;
    // A free-hand path runs on a curve through its points.
    PathSmoother smoother;
    std::vector<PathSmoother::Point> curve{{path[0][0], path[0][1]}};
    smoother.start(path[0][0], path[0][1]);
    smoother.add(path[1][0], path[1][1], curve);
    smoother.add(path[2][0], path[2][1], curve);
    // The three input points alone would give a size of 3, so more than 3 proves that the smoother
    // added points in between and the comparison is with a real curve.
    ASSERT_GT(curve.size(), 3u);
    int changed = 0;
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            if (pixel(x, y) == Bgr{128, 128, 128})
                continue;
            ++changed;
            double d = 1e9;
            for (size_t i = 1; i < curve.size(); ++i)
                d = std::min(d, distanceToSegment(x, y, curve[i - 1].first, curve[i - 1].second, curve[i].first, curve[i].second));
            // Half of the 9 px brush is 4.5; the extra 0.5 allows for pixel centres that do not
            // fall exactly on the rim. Right and Bottom of the undo region are exclusive, as the
            // next check shows.
            EXPECT_LE(d, 9 / 2.0 + 0.5) << x << "," << y;
            EXPECT_TRUE(x >= region.Left && x < region.Right && y >= region.Top && y < region.Bottom) << x << "," << y;
        }
    // A lower bound against a stroke that paints almost nothing, which would pass the distance
    // check. The straight legs are about 41 and 22 px long, so a 9 px stroke covers well over
    // these 320 pixels.
    EXPECT_GT(changed, 40 * 8);
    const auto& onPath = curve[curve.size() / 4];
    EXPECT_EQ(pixel(static_cast<int>(std::lround(onPath.first)), static_cast<int>(std::lround(onPath.second))),
              (Bgr{0, 0, 255}));   // on the path: full red
    // The record holds the image before the stroke, and the stroke is committed.
    ASSERT_EQ(undo->PixelsSize, (region.Right - region.Left) * (region.Bottom - region.Top) * 3);
    EXPECT_TRUE(std::all_of(undo->Pixels, undo->Pixels + undo->PixelsSize, [](uint8_t v) { return v == 128; }));
    EXPECT_EQ(layer.back().pixels, layer.pixels);
    EXPECT_NE(before.pixels, layer.pixels);
}

// With no move between press and release, the release has to paint the dab itself. Pixel (20, 26)
// lies 6 px below the centre, outside the 4.5 px radius. After the release no stroke is running,
// so a further move returns false and leaves the image alone.
TEST_F(StrokePaint, ClickWithoutMovePaintsOneDabAndLateMovesAreDropped)
{
    kreHandMouseDown(0, 20, 20);
    EXPECT_TRUE(kreHandMouseUp(0, 20, 20));
    EXPECT_EQ(pixel(20, 20), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixel(20, 26), (Bgr{128, 128, 128}));
    EXPECT_FALSE(kreHandMouseMove(0, 40, 40));
    EXPECT_EQ(pixel(30, 30), (Bgr{128, 128, 128}));
}

// Goes back and forth over one row so that many dabs cover the same pixels. Coverage within a
// stroke is limited by the capacity and blended over the image as it was before the stroke: 128 at
// 50 % towards 0 gives 64, both in mid path and near the turning point.
TEST_F(StrokePaint, OverlappingDabsOfOneStrokeDoNotBuildUpBeyondTheCapacity)
{
    kreGetBrushCommon()->Capacity = 50;
    kreGetBrushCommon()->PrimaryColor = 0;   // black over grey 128
    kreHandMouseDown(0, 10, 20);
    for (int pass = 0; pass < 3; ++pass) {
        kreHandMouseMove(0, 50, 20);
        kreHandMouseMove(0, 10, 20);
    }
    kreHandMouseUp(0, 10, 20);
    // 128 moved half way to 0, however many dabs covered the pixel.
    EXPECT_EQ(pixel(30, 20), (Bgr{64, 64, 64}));
    EXPECT_EQ(pixel(12, 20), (Bgr{64, 64, 64}));
}

// Counterpart of the capacity test with BlendDirect on: each dab now blends over what earlier dabs
// left. At 50 % black the value halves each time, 128, 64, 32, 16, 8, so four full dabs over a
// pixel already take it below 10.
TEST_F(StrokePaint, DabsBuildUpWhenBlendingOverTheOutput)
{
    kreGetBrushCommon()->Capacity = 50;
    kreGetBrushCommon()->PrimaryColor = 0;
    kreGetRenderParams()->BlendDirect = 1;
    kreHandMouseDown(0, 10, 20);
    kreHandMouseMove(0, 50, 20);
    kreHandMouseUp(0, 50, 20);
    EXPECT_LT(pixel(30, 20)[0], 10);
}

struct FieldCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*change)(TkreBrushCommon&);
    int x, y;        // the pixel checked after a horizontal stroke along y = 24 from x 10 to 50
    Bgr expected;
};

class StrokeFields : public StrokePaint, public testing::WithParamInterface<FieldCase> {};

// The change is made before the press, so the whole stroke runs with it. Capacity 40 as an
// example: blue and green go from 128 to 128 - 0.4 x 128 = 76.8, stored as 77, and red to 128 +
// 0.4 x 127 = 178.8, stored as 179.
TEST_P(StrokeFields, ChangeTheResultAsTheirFieldsSay)
{
    const FieldCase& c = GetParam();
    c.change(*kreGetBrushCommon());
    kreHandMouseDown(0, 10, 24);
    kreHandMouseMove(0, 50, 24);
    kreHandMouseUp(0, 50, 24);
    EXPECT_EQ(pixel(c.x, c.y), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Brush, StrokeFields,
    testing::Values(FieldCase{"size 9 reaches 4 px", [](TkreBrushCommon&) {}, 30, 28, {0, 0, 255}},
                    FieldCase{"size 9 stops before 5 px", [](TkreBrushCommon&) {}, 30, 30, {128, 128, 128}},
                    FieldCase{"size 21 reaches 10 px", [](TkreBrushCommon& b) { b.Size = 21; }, 30, 34, {0, 0, 255}},
                    FieldCase{"capacity 40", [](TkreBrushCommon& b) { b.Capacity = 40; }, 30, 24, {77, 77, 179}},
                    FieldCase{"capacity 0 paints nothing", [](TkreBrushCommon& b) { b.Capacity = 0; }, 30, 24, {128, 128, 128}},
                    FieldCase{"primary colour", [](TkreBrushCommon& b) { b.PrimaryColor = 0x336699; }, 30, 24, {0x33, 0x66, 0x99}},
                    FieldCase{"scheme 1 takes the secondary", [](TkreBrushCommon& b) { b.SchemeIndex = 1; }, 30, 24, {255, 0, 0}},
                    FieldCase{"step gradient forward only ends at the secondary",
                              [](TkreBrushCommon& b) {
                                  // A step as large as 100 drives the gradient to its end within
                                  // the 40 px stroke, and because this scheme runs forward only it
                                  // stays at the secondary colour instead of coming back.
                                  b.SchemeIndex = 21;
                                  b.GradientStep = 100.0f;
                              },
                              50, 24, {255, 0, 0}},
                    FieldCase{"step gradient starts at the primary",
                              [](TkreBrushCommon& b) {
                                  // Pixel (6, 24) is 4 px to the left of the press, just within
                                  // reach of the first dab. Dabs further along the path are more
                                  // than 4.5 px away, so the gradient's starting colour stays
                                  // visible there.
                                  b.SchemeIndex = 21;
                                  b.GradientStep = 1.0f;
                              },
                              6, 24, {0, 0, 255}}),
    [](const testing::TestParamInfo<FieldCase>& info) { return "Case" + std::to_string(info.index); });

// The return value tells whether anything was painted: a stroke or figure that misses the image
// reports false. The whole snapshot is compared, so a stray write anywhere in the image would
// show.
TEST_F(StrokePaint, AStrokeOutsideTheSurfaceWritesNothingAndFails)
{
    const TestLayer::Snapshot before = layer.snapshot();
    kreHandMouseDown(0, -500, -500);
    kreHandMouseMove(0, -100, -300);
    EXPECT_FALSE(kreHandMouseUp(0, -100, -300));
    EXPECT_EQ(layer.snapshot(), before);
    EXPECT_FALSE(kreDrawLine(100000, 5, 200000, 5, 1));
    EXPECT_EQ(layer.snapshot(), before);
}

// The distance between these ends, 4294967295, does not fit in a 32-bit int, so lengths and steps
// must be worked out in a wider type. The path must also be cut down to the image rather than
// walked dab by dab over billions of pixels.
TEST_F(StrokePaint, FarAwayCoordinatesCostNothingAndWriteNothing)
{
    const TestLayer::Snapshot before = layer.snapshot();
    kreHandMouseDown(0, INT32_MIN, INT32_MIN);
    kreHandMouseMove(0, INT32_MAX, INT32_MIN);
    kreHandMouseMove(0, INT32_MAX, INT32_MAX);
    EXPECT_FALSE(kreHandMouseUp(0, INT32_MIN, INT32_MAX));
    EXPECT_EQ(layer.snapshot(), before);
    EXPECT_FALSE(kreDrawLine(INT32_MIN, INT32_MIN, INT32_MIN + 10, INT32_MAX, 1));
    // A line through the image from far away paints only where it crosses.
    EXPECT_TRUE(kreDrawLine(INT32_MIN, 20, INT32_MAX, 20, 1));
    // Both edge columns are checked, so clipping must keep the line up to the first and the last
    // pixel of the row.
    EXPECT_EQ(pixel(0, 20), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixel(63, 20), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixel(30, 30), (Bgr{128, 128, 128}));
}

TEST_F(StrokePaint, RunningStrokeTakesUpANewSizeAfterUpdateBrush)
{
    kreHandMouseDown(0, 5, 24);
    kreHandMouseMove(0, 30, 24);
    kreGetBrushCommon()->Size = 21;
    kreUpdateBrush();
    kreHandMouseMove(0, 58, 24);
    kreHandMouseUp(0, 58, 24);
    EXPECT_EQ(pixel(15, 31), (Bgr{128, 128, 128}));   // before: 9 px wide
    EXPECT_EQ(pixel(45, 31), (Bgr{0, 0, 255}));       // after: 21 px wide
}

// Dabs already painted must keep their red; the update applies to the path that follows. Colours
// hold blue in the high byte and red in the low one, so 0x00FF00 is green and reads back as {0,
// 255, 0}.
TEST_F(StrokePaint, RunningStrokeTakesUpANewColourAfterUpdateBrush)
{
    kreHandMouseDown(0, 5, 24);
    kreHandMouseMove(0, 30, 24);
    kreGetBrushCommon()->PrimaryColor = 0x00FF00;   // a key sets green while drawing
    kreUpdateBrush();
    kreHandMouseMove(0, 58, 24);
    kreHandMouseUp(0, 58, 24);
    EXPECT_EQ(pixel(15, 24), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixel(45, 24), (Bgr{0, 255, 0}));
}

// A slot carries its brush type and its type-specific record as well as size and colour, so the
// change in mid-stroke swaps the whole brush. The stroke itself goes on from x 30 without a new
// press.
TEST_F(StrokePaint, RunningStrokeGoesOnWithAnotherSlotAfterUpdateBrush)
{
    // Slot 1: a 21 px solid square in blue.
    ASSERT_TRUE(kreSelectBrush(1));
    kreSetBrush(kbtSolid);
    // The specific record comes back untyped, so the cast is valid because the selected slot has
    // just been set to kbtSolid.
    auto* solid = static_cast<TkreBrushSolid*>(kreGetBrushSpecific());
    solid->Shape = 1;
    solid->Filled = true;
    kreGetBrushCommon()->Size = 21;
    kreGetBrushCommon()->PrimaryColor = 0xFF0000;
    // Slot 0 has to be current again before the press, or the first half of the stroke would
    // already be painted with the blue square.
    ASSERT_TRUE(kreSelectBrush(0));

    kreHandMouseDown(0, 5, 24);
    kreHandMouseMove(0, 30, 24);
    ASSERT_TRUE(kreSelectBrush(1));   // a digit key while the pen is down
    kreUpdateBrush();
    kreHandMouseMove(0, 50, 24);
    kreHandMouseUp(0, 50, 24);
    EXPECT_EQ(pixel(15, 24), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixel(15, 31), (Bgr{128, 128, 128}));
    EXPECT_EQ(pixel(45, 24), (Bgr{255, 0, 0}));
    EXPECT_EQ(pixel(45, 34), (Bgr{255, 0, 0}));   // the square's corner row reaches 10 px
    solid->Shape = 0;
}

// The two lines cross at (30, 24). In mode 1 the mask left by the red line protects that pixel,
// while (30, 10), which the red line never touched, takes the blue. In mode 2 the same vertical
// line covers the crossing too.
TEST_F(StrokePaint, HardStrokeMaskingKeepsEarlierStrokesWhenTheMaskAccumulates)
{
    // The mask must outlive each stroke for this test: if it were cleared at the start of the
    // second line, nothing would be left to protect the first. It is emptied once by hand so that
    // the first line meets no older mask.
    kreGetRenderParams()->ClearStrokeMaskAtStart = false;
    kreGetRenderParams()->StrokeMasking = 1;   // hard
    kreClearInternalMasks();
    kreDrawLine(5, 24, 58, 24, 1);
    kreGetBrushCommon()->PrimaryColor = 0xFF0000;   // blue
    kreDrawLine(30, 5, 30, 44, 1);
    EXPECT_EQ(pixel(30, 24), (Bgr{0, 0, 255}));     // the first stroke stays
    EXPECT_EQ(pixel(30, 10), (Bgr{255, 0, 0}));
    kreGetRenderParams()->StrokeMasking = 2;        // draw over previous strokes
    kreDrawLine(30, 5, 30, 44, 1);
    EXPECT_EQ(pixel(30, 24), (Bgr{255, 0, 0}));
    // Both settings are put back so that later strokes again start with a cleared mask and no
    // masking.
    kreGetRenderParams()->ClearStrokeMaskAtStart = true;
    kreGetRenderParams()->StrokeMasking = 0;
}

// The tile repeats from the image's left edge, not from the start of the line: 32 mod 4 = 0 is a
// white column and 34 mod 4 = 2 a black one.
TEST_F(StrokePaint, BackgroundTileAndChalkGrainThePaint)
{
    // A tile of vertical stripes: paint only lands on its white columns.
    std::vector<uint8_t> tile(4 * 4, 0);
    for (int y = 0; y < 4; ++y) {
        tile[size_t(y) * 4 + 0] = 255;
        tile[size_t(y) * 4 + 1] = 255;
    }
    kreSetBackgroundTile(tile.data(), 4, 4, 4);
    kreDrawLine(5, 24, 58, 24, 1);
    EXPECT_EQ(pixel(32, 24), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixel(34, 24), (Bgr{128, 128, 128}));
    // The tile must go before the chalk line is drawn, or its black columns would keep paint out
    // and spoil the count of light pixels.
    kreDeleteBackgroundTile();

    // Chalk grains the line: along its middle row some pixels take most of the red and
    // others little of it (the engine leaves some near the grey and hardly any wholly red),
    // and every pixel lies between the grey and the red.
    kreGetBrushCommon()->ChalkOn = true;
    kreDrawLine(5, 10, 58, 10, 1);
    kreGetBrushCommon()->ChalkOn = false;
    int heavy = 0, light = 0;
    double total = 0;
    for (int x = 10; x < 50; ++x) {
        const Bgr p = pixel(x, 10);
        ASSERT_EQ(p[0], p[1]) << x;   // on the way from the grey (128) to the red
        ASSERT_LE(p[0], 128) << x;
        ASSERT_GE(p[2], 128) << x;
        // Red rises from 128 to 255, a span of 127, so this is the share of paint the pixel took:
        // 0 for untouched grey, 1 for full red. Blue and green were checked to move together on
        // the way down.
        const double cover = (p[2] - 128) / 127.0;
        total += cover;
        (cover >= 0.5 ? heavy : light) += 1;
    }
    // The grain is checked by loose bounds over 40 pixels rather than by exact values: both kinds
    // must occur and the mean cover must lie between a quarter and three quarters.
    EXPECT_GE(heavy, 8);
    EXPECT_GE(light, 8);
    EXPECT_GT(total / 40, 0.25);
    EXPECT_LT(total / 40, 0.75);
}

// With GradientAuto on, the line's length sets the pace and GradientStep does not: x 31 is 29 of
// 59 px along, so blue is near half of 255. With it off, the step of 0.01 is so slow that the far
// end is still almost the primary colour.
TEST_F(StrokePaint, AutomaticGradientSpansAFigureOnce)
{
    TkreBrushCommon* c = kreGetBrushCommon();
    c->SchemeIndex = 21;   // step gradient forward only
    c->GradientStep = 0.01f;
    c->GradientAuto = true;
    c->Size = 1;
    ASSERT_TRUE(kreDrawLine(2, 24, 61, 24, 1));
    EXPECT_EQ(pixel(2, 24), (Bgr{0, 0, 255}));      // primary at the start
    EXPECT_EQ(pixel(61, 24), (Bgr{255, 0, 0}));     // secondary at the end
    const Bgr mid = pixel(31, 24);
    EXPECT_NEAR(mid[0], 127, 6);
    c->GradientAuto = false;
    ASSERT_TRUE(kreDrawLine(2, 30, 61, 30, 1));
    EXPECT_LT(pixel(61, 30)[0], 10);                // the slow step stays near the primary
}

// The texture is two pixels wide and one high, so even columns are red and odd ones blue in each
// row. The line starts at the odd column 5, and the colours still follow the image column rather
// than the distance from the start.
TEST_F(StrokePaint, TextureSchemeTilesTheTextureInImageCoordinates)
{
    // Two pixels: red, then blue; one row padded to 8 bytes.
    uint8_t texture[8] = {0, 0, 255, 255, 0, 0, 0, 0};
    kreSetTexture(texture, 2, 1, 4);
    kreGetBrushCommon()->SchemeIndex = 10;
    kreDrawLine(5, 24, 58, 24, 1);
    EXPECT_EQ(pixel(30, 24), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixel(31, 24), (Bgr{255, 0, 0}));
    EXPECT_EQ(pixel(31, 22), (Bgr{255, 0, 0}));

    // The texture goes away while the pen is down: the rest is painted in the primary colour.
    kreHandMouseDown(0, 5, 10);
    kreHandMouseMove(0, 20, 10);
    kreDeleteTexture();
    kreHandMouseMove(0, 58, 10);
    kreHandMouseUp(0, 58, 10);
    // Column 45 is the telling one, since the texture would make it blue. Column 46 would be red
    // either way and shows that the stroke went on painting.
    EXPECT_EQ(pixel(45, 10), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixel(46, 10), (Bgr{0, 0, 255}));
}

// Each case paints a single dot, so the start of the stroke is also the pixel compared.
TEST_F(StrokePaint, CloneSchemesTakeTheSourceAtTheirOffsets)
{
    TestLayer source(64, 48, false, 7);
    kreSetCloneImage(source.pixels.data(), 64, 48, 4, 0);
    auto sourceAt = [&](int x, int y) { return Bgr{source.at(x, y)[0], source.at(x, y)[1], source.at(x, y)[2]}; };
    // With a 1 px brush the dab is one pixel, which can be compared directly with one pixel of the
    // source.
    kreGetBrushCommon()->Size = 1;

    kreGetBrushCommon()->SchemeIndex = 14;   // fixed: every dab around the picked point
    kreSetClonePosition(5, 5);
    kreDrawLine(30, 30, 30, 30, 1);
    EXPECT_EQ(pixel(30, 30), sourceAt(5, 5));

    // The first press at (30, 20) with the picked point (10, 10) fixes an offset of (-20, -10).
    // The next press at (40, 30) keeps it and therefore reads (20, 20).
    kreGetBrushCommon()->SchemeIndex = 12;   // aligned: the first press fixes the offset
    kreSetClonePosition(10, 10);
    kreDrawLine(30, 20, 30, 20, 1);
    EXPECT_EQ(pixel(30, 20), sourceAt(10, 10));
    kreDrawLine(40, 30, 40, 30, 1);
    EXPECT_EQ(pixel(40, 30), sourceAt(20, 20));

    // Under the aligned offset a press at (50, 40) would read (30, 30); here the stroke starts
    // again at the picked point, which is still (10, 10).
    kreGetBrushCommon()->SchemeIndex = 13;   // repositioned: each stroke starts at the picked point
    kreDrawLine(50, 40, 50, 40, 1);
    EXPECT_EQ(pixel(50, 40), sourceAt(10, 10));
}

// The left 32 columns get another colour, and the line starts there at x 10. Pixel (50, 24) lies
// in the grey half, so finding the left colour there shows that it was taken at the press and kept
// for the stroke.
TEST_F(StrokePaint, MouseDownColourSchemeCarriesThePressColour)
{
    layer.paint({0, 0, 32, 48}, 10, 20, 30);
    // layer.paint writes the pixels directly, outside the engine, so the back surface is brought
    // in step before the stroke.
    kreSyncBackSurface();
    kreGetBrushCommon()->SchemeIndex = 15;
    kreDrawLine(10, 24, 58, 24, 1);
    EXPECT_EQ(pixel(50, 24), (Bgr{10, 20, 30}));
}

// The primary colour 0x808080 equals the background, so a pixel that differs can only owe it to
// the variation. Dabs of 1 px at a step of 3 do not overlap, and the loop follows the same
// spacing: 20 pixels from x 2 to 59, of which more than 10 must differ.
TEST_F(StrokePaint, ColourVaryChangesDabColoursWithinItsRange)
{
    kreGetBrushCommon()->ColorVary = 40;
    kreGetBrushCommon()->PrimaryColor = 0x808080;
    kreGetBrushCommon()->Size = 1;
    kreGetBrushCommon()->Step = 3;
    kreDrawLine(2, 24, 61, 24, 1);
    int differ = 0;
    for (int x = 2; x <= 61; x += 3) {
        const Bgr p = pixel(x, 24);
        for (uint8_t v : p)
            EXPECT_NEAR(v, 128, 40);
        differ += p != Bgr{128, 128, 128};
    }
    EXPECT_GT(differ, 10);
}

// A line across the image still returns false when it changes nothing. The action has to go back
// to drawing before the marker scheme is tried, otherwise the second line would again run as a
// colours stroke.
TEST_F(StrokePaint, ANeutralColoursStrokeAndTheMarkerSchemeChangeNothingHere)
{
    kreSetAction(kreActionColors);
    TkreColorParams& colours = *kreGetColorParams();
    colours.ColorMode = 0;
    colours.ChannelAmount[0] = colours.ChannelAmount[1] = colours.ChannelAmount[2] = 0;
    EXPECT_FALSE(kreDrawLine(5, 5, 40, 5, 1));
    kreSetAction(kreActionDraw);
    kreGetBrushCommon()->SchemeIndex = 29;
    EXPECT_FALSE(kreDrawLine(5, 5, 40, 5, 1));
    EXPECT_EQ(pixel(20, 5), (Bgr{128, 128, 128}));
}

// ---- figures

TEST_F(StrokePaint, RectangleOutlineAndFill)
{
    // Value initialisation turns off outline, fill and rotation, so each test names just the parts
    // it wants drawn.
    TkreShapeParams shape{};
    shape.Outlined = true;
    EXPECT_TRUE(kreDrawRectangle(10, 10, 50, 36, &shape, 1));
    EXPECT_EQ(pixel(10, 10), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixel(30, 36), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixel(50, 20), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixel(30, 23), (Bgr{128, 128, 128}));   // interior left alone

    shape.Filled = true;
    EXPECT_TRUE(kreDrawRectangle(10, 10, 50, 36, &shape, 1));
    EXPECT_EQ(pixel(30, 23), (Bgr{0, 255, 0}));        // interior in the polygon colour
    EXPECT_EQ(pixel(10, 20), (Bgr{0, 0, 255}));        // outline over the fill
    EXPECT_EQ(pixel(5, 23), (Bgr{128, 128, 128}));

    kreGetBrushCommon()->PolyFillOver = true;
    EXPECT_TRUE(kreDrawRectangle(10, 10, 50, 36, &shape, 1));
    EXPECT_EQ(pixel(20, 20), (Bgr{0, 255, 0}));        // the fill covers the inner half of the outline
    // The outline runs along x = 10 and reaches 4.5 px to both sides. The fill ends at the path,
    // so x 8 keeps the red.
    EXPECT_EQ(pixel(8, 20), (Bgr{0, 0, 255}));         // the outer half stays
}

// The fill takes its own capacity of 50, which turns 128 into 64 with black. Pixel (30, 7) is 3 px
// above the top edge, where a 9 px outline would have painted.
TEST_F(StrokePaint, FilledWithoutOutlineAndPolygonCapacity)
{
    TkreShapeParams shape{};
    shape.Filled = true;
    kreGetBrushCommon()->PolyOverrideCapacityOn = true;
    kreGetBrushCommon()->PolyCapacityValue = 50;
    kreGetBrushCommon()->PolyColor = 0;
    EXPECT_TRUE(kreDrawRectangle(10, 10, 50, 36, &shape, 1));
    EXPECT_EQ(pixel(30, 23), (Bgr{64, 64, 64}));
    EXPECT_EQ(pixel(30, 7), (Bgr{128, 128, 128}));     // no outline
}

// The rectangle covers x 10 to 50 and y 19 to 29 before the turn, and x 25 to 35 and y 4 to 44
// after it. Rows 8 and 40 are thus reached only by the turned shape, and x 14 only by the unturned
// one.
TEST_F(StrokePaint, RectangleTurnsAnticlockwiseAboutTheCentre)
{
    TkreShapeParams shape{};
    shape.Filled = true;
    shape.Rotation = 90.0;
    shape.Centre = {30, 24};
    // 40 x 10 turned by a quarter: 10 wide, 40 tall around the centre.
    EXPECT_TRUE(kreDrawRectangle(10, 19, 50, 29, &shape, 1));
    EXPECT_EQ(pixel(30, 8), (Bgr{0, 255, 0}));
    EXPECT_EQ(pixel(30, 40), (Bgr{0, 255, 0}));
    EXPECT_EQ(pixel(14, 24), (Bgr{128, 128, 128}));
}

TEST_F(StrokePaint, EllipseOutlineAndInterior)
{
    TkreShapeParams shape{};
    shape.Outlined = true;
    // Right and Bottom are exclusive here: the outline runs through x 10 to 50 and y 8 to 40, with
    // the centre at (30, 24) and radii of 20 and 16.
    const TkreRect box{10, 8, 51, 41};
    EXPECT_TRUE(kreDrawEllipseRect(&box, &shape, 1));
    EXPECT_EQ(pixel(10, 24), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixel(30, 8), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixel(30, 24), (Bgr{128, 128, 128}));
    EXPECT_EQ(pixel(11, 10), (Bgr{128, 128, 128}));    // outside the ellipse, inside its box
    shape.Filled = true;
    EXPECT_TRUE(kreDrawEllipseRect(&box, &shape, 1));
    EXPECT_EQ(pixel(30, 24), (Bgr{0, 255, 0}));
    // Top equals Bottom, so the box has no height; such a box is refused just like a null one.
    const TkreRect flat{10, 8, 40, 8};
    EXPECT_FALSE(kreDrawEllipseRect(&flat, &shape, 1));
    EXPECT_FALSE(kreDrawEllipseRect(nullptr, &shape, 1));
}

// The closing side runs from (50, 40) back to (10, 10), and (30, 25) is its exact midpoint. Null
// points, a null record and a count of zero are refused with false.
TEST_F(StrokePaint, PolylineClosesOnlyWhenTheRecordSaysSo)
{
    const TkrePoint pts[] = {{10, 10}, {50, 10}, {50, 40}};
    TkreShapeParams shape{};
    shape.Outlined = true;
    EXPECT_TRUE(kreDrawPoly(pts, 3, &shape, 1));
    EXPECT_EQ(pixel(50, 25), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixel(30, 25), (Bgr{128, 128, 128}));    // on the closing side: open
    shape.Closed = true;
    EXPECT_TRUE(kreDrawPoly(pts, 3, &shape, 1));
    EXPECT_EQ(pixel(30, 25), (Bgr{0, 0, 255}));
    EXPECT_FALSE(kreDrawPoly(nullptr, 3, &shape, 1));
    EXPECT_FALSE(kreDrawPoly(pts, 3, nullptr, 1));
    EXPECT_FALSE(kreDrawPoly(pts, 0, &shape, 1));
}

// The spline dips from (10, 20) to (30, 40) and back up to (50, 20). Pixel (30, 20) lies on the
// straight line between its ends, so grey there shows that the ends were not joined.
TEST_F(StrokePaint, LineSplineAndSimpleFiguresPaintTheirPaths)
{
    EXPECT_TRUE(kreDrawLine(5, 5, 60, 5, 1));
    EXPECT_EQ(pixel(32, 5), (Bgr{0, 0, 255}));
    const TkrePoint pts[] = {{10, 20}, {30, 40}, {50, 20}};
    EXPECT_TRUE(kreDrawSplineSimple(pts, 3, 1));
    EXPECT_EQ(pixel(30, 40), (Bgr{0, 0, 255}));        // the spline passes through its points
    EXPECT_EQ(pixel(30, 20), (Bgr{128, 128, 128}));
    TkreShapeParams shape{};
    shape.Outlined = true;
    const TkrePoint line[] = {{5, 44}, {60, 44}};
    EXPECT_TRUE(kreDrawPolySimple(line, 2, 1));
    EXPECT_EQ(pixel(40, 44), (Bgr{0, 0, 255}));
    EXPECT_TRUE(kreDrawSpline(pts, 3, &shape, 1));
    // A dot: both ends equal.
    EXPECT_TRUE(kreDrawLine(60, 30, 60, 30, 1));
    EXPECT_EQ(pixel(60, 30), (Bgr{0, 0, 255}));
}

TEST_F(StrokePaint, ClosedFilledSplineFillsItsInterior)
{
    const TkrePoint pts[] = {{10, 10}, {50, 10}, {50, 40}, {10, 40}};
    TkreShapeParams shape{};
    shape.Filled = true;
    shape.Closed = true;
    EXPECT_TRUE(kreDrawSpline(pts, 4, &shape, 1));
    EXPECT_EQ(pixel(30, 25), (Bgr{0, 255, 0}));
    EXPECT_EQ(pixel(2, 2), (Bgr{128, 128, 128}));
}

struct EnvelopeCase {
    const char* name;
    const char16_t* sizeText;      // null: the table is left empty
    bool sizeOn;
    const char16_t* capacityText;
    bool capacityOn;
    bool figure;                   // a line figure instead of a hand stroke
    Bgr at40;                      // pixel (40, 24) on the path
    Bgr below40;                   // pixel (40, 34), 10 px off the path
    Bgr belowStart;                // pixel (5, 34), 10 px off the start
};

// Adds a clean-up to the fixture: setting an empty text clears a table, and gtest runs TearDown
// even after a fatal failure, so no envelope is left behind for the tests that follow.
class StrokeEnvelopes : public StrokePaint, public testing::WithParamInterface<EnvelopeCase> {
protected:
    void TearDown() override
    {
        kreSetSizeEnvelope(u"");
        kreSetCapacityEnvelope(u"");
    }
};

// A size-9 stroke along y = 24 from x 5 to 58; an envelope of 100 % then
// 300 % grows the dabs to 27 px on the way (in 20 dabs when set by hand).
TEST_P(StrokeEnvelopes, ScaleSizeAndCapacityAlongTheStroke)
{
    const EnvelopeCase& c = GetParam();
    // A null text in the case becomes an empty one, which clears the table. That way the flag can
    // be tested with no table behind it.
    kreSetSizeEnvelope(c.sizeText ? c.sizeText : u"");
    kreSetCapacityEnvelope(c.capacityText ? c.capacityText : u"");
    TkreBrushCommon* b = kreGetBrushCommon();
    b->EnvelopeSizeOn = c.sizeOn;
    b->EnvelopeCapacityOn = c.capacityOn;
    // A hand stroke has no known length while it is drawn, so its envelope is spread over a set
    // number of dabs. A figure's length is known beforehand and its envelope is fitted to that
    // instead.
    b->EnvelopeResolutionManual = !c.figure;
    b->EnvelopeResolution = 20;
    if (c.figure) {
        kreDrawLine(5, 24, 58, 24, 1);
    } else {
        kreHandMouseDown(0, 5, 24);
        kreHandMouseMove(0, 58, 24);
        kreHandMouseUp(0, 58, 24);
    }
    EXPECT_EQ(pixel(40, 24), c.at40) << c.name;
    // Ten pixels off the path is beyond the plain half width of 4.5 but within the 13.5 of a dab
    // at 300 %. In the figure case x 40 is 35 of 53 px along, about 232 % on a straight rise,
    // which makes the dab about 20.9 px wide and just reaches this row.
    EXPECT_EQ(pixel(40, 34), c.below40) << c.name;
    EXPECT_EQ(pixel(5, 34), c.belowStart) << c.name;
}

const Bgr kGrey{128, 128, 128};
const Bgr kRed{0, 0, 255};

INSTANTIATE_TEST_SUITE_P(
    Brush, StrokeEnvelopes,
    testing::Values(EnvelopeCase{"size grows over twenty dabs", u"100,300", true, nullptr, false, false, kRed, kRed, kGrey},
                    EnvelopeCase{"a table without its flag is off", u"100,300", false, nullptr, false, false, kRed, kGrey, kGrey},
                    EnvelopeCase{"a flag without a table is off", nullptr, true, nullptr, false, false, kRed, kGrey, kGrey},
                    EnvelopeCase{"a figure spreads it over its length", u"100,300", true, nullptr, false, true, kRed, kRed, kGrey},
                    EnvelopeCase{"capacity 0 % paints nothing", nullptr, false, u"0", true, false, kGrey, kGrey, kGrey},
                    EnvelopeCase{"capacity 40 %", nullptr, false, u"40", true, false, Bgr{77, 77, 179}, kGrey, kGrey}),
    [](const testing::TestParamInfo<EnvelopeCase>& info) { return "Case" + std::to_string(info.index); });

// The pixel is read before the release, so the paint can only come from the press. The press
// returns true here because it painted, whereas it returns false with the setting off.
TEST_F(StrokePaint, PressPaintsTheTipAtOnceWhenTheRenderBlockSaysSo)
{
    kreGetRenderParams()->DrawTipOnMouseDown = true;
    EXPECT_TRUE(kreHandMouseDown(0, 20, 20));
    EXPECT_EQ(pixel(20, 20), (Bgr{0, 0, 255}));
    kreHandMouseUp(0, 20, 20);
}

// The outline extends about 4.5 px beyond the rectangle's own corners, so a region taken from the
// corners alone would miss its outer half. The loop checks each changed pixel against the
// exclusive bounds.
TEST_F(StrokePaint, FigureUndoRecordCoversTheFigure)
{
    TkreShapeParams shape{};
    shape.Outlined = true;
    shape.Filled = true;
    ASSERT_TRUE(kreDrawRectangle(20, 15, 40, 30, &shape, 1));
    const TkreRect r = kreGetUndo()->Region;
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x)
            if (pixel(x, y) != Bgr{128, 128, 128}) {
                ASSERT_TRUE(x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) << x << "," << y;
            }
}

// ---- apply

struct ApplyModeCase {
    int mode;
    Bgr expected;
};

// One case for each draw mode listed below, all with the same pair of colours.
class ApplyModes : public StrokePaint, public testing::WithParamInterface<ApplyModeCase> {};

// A = red 200, green 100, blue 50 (the brush); B = red 30, green 150, blue 100 (the image).
TEST_P(ApplyModes, CombineTheBrushColourWithTheImage)
{
    const ApplyModeCase& c = GetParam();
    layer.paint({0, 0, layer.width, layer.height}, 100, 150, 30);
    kreSyncBackSurface();
    // Packed with blue in the high byte: blue 50, green 100, red 200. The replace colour 0x030201
    // reads back the same way as {3, 2, 1}, the result expected for mode 2.
    kreGetBrushCommon()->PrimaryColor = 50 << 16 | 100 << 8 | 200;
    kreGetDrawParams()->DrawMode = c.mode;
    kreGetDrawParams()->EraseReplaceColor = 0x030201;
    EXPECT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    EXPECT_EQ(pixel(0, 0), c.expected) << "mode " << c.mode;
    EXPECT_EQ(pixel(63, 47), c.expected) << "mode " << c.mode;
}

// Some values can be checked by hand, in blue, green, red order. Mode 6 adds: 50 + 100, 100 + 150,
// 200 + 30. Mode 7 subtracts the image and stops at 0, leaving 170 in red. Mode 8 multiplies and
// cuts off the fraction: 50 x 100 / 255 = 19.6 gives 19. Mode 13 is the average and mode 24 the
// absolute difference. Rounding is part of the expectation, since the comparison is exact.
INSTANTIATE_TEST_SUITE_P(AllModes, ApplyModes,
                         testing::Values(ApplyModeCase{0, {50, 100, 200}}, ApplyModeCase{1, {50, 100, 200}},
                                         ApplyModeCase{2, {3, 2, 1}}, ApplyModeCase{3, {86, 242, 214}},
                                         ApplyModeCase{4, {32, 4, 8}}, ApplyModeCase{5, {118, 246, 222}},
                                         ApplyModeCase{6, {150, 250, 230}}, ApplyModeCase{7, {0, 0, 170}},
                                         ApplyModeCase{8, {19, 58, 23}}, ApplyModeCase{9, {25, 75, 30}},
                                         ApplyModeCase{10, {33, 100, 40}}, ApplyModeCase{11, {100, 150, 200}},
                                         ApplyModeCase{12, {50, 100, 30}}, ApplyModeCase{13, {75, 125, 115}},
                                         ApplyModeCase{14, {50, 100, 200}}, ApplyModeCase{16, {63, 104, 86}},
                                         ApplyModeCase{17, {62, 124, 249}}, ApplyModeCase{18, {18, 36, 72}},
                                         ApplyModeCase{19, {45, 68, 13}}, ApplyModeCase{20, {50, 100, 14}},
                                         ApplyModeCase{21, {131, 192, 207}}, ApplyModeCase{22, {0, 0, 0}},
                                         ApplyModeCase{23, {111, 180, 202}}, ApplyModeCase{24, {50, 50, 170}},
                                         ApplyModeCase{25, {111, 133, 183}}));

// An empty rectangle paints nothing, unlike a null one, which stands for the whole image. A
// rectangle that runs past the image is clipped, so the undo region ends at 64 and not at 500.
TEST_F(StrokePaint, ApplyHonoursItsRectangleAndDoesNotCommit)
{
    const TestLayer::Snapshot before = layer.snapshot();
    const TkreRect empty{0, 0, 0, 0};
    EXPECT_FALSE(kreApplyOnImage(&empty, katWholeImage));
    EXPECT_EQ(layer.snapshot(), before);
    const TkreRect partly{50, 40, 500, 500};
    EXPECT_TRUE(kreApplyOnImage(&partly, katWholeImage));
    EXPECT_EQ(pixel(63, 47), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixel(49, 47), (Bgr{128, 128, 128}));
    const TkreRect r = kreGetUndo()->Region;
    EXPECT_EQ(r.Left, 50);
    EXPECT_EQ(r.Right, 64);
    // Unlike a stroke, which commits at its release, an apply leaves the back surface as it was.
    // That is what lets kreRollback bring the old image back.
    EXPECT_EQ(layer.back().pixels, before.pixels);   // the program commits
    kreRollback();
    EXPECT_EQ(layer.snapshot(), before);
    EXPECT_FALSE(kreApplyOnImage(nullptr, katSelection));   // no selection
    EXPECT_FALSE(kreApplyOnImage(nullptr, katMask));        // no mask
    EXPECT_FALSE(kreApplyOnImage(nullptr, 7));
}

// Images and palettes whose corners and top middle agree while the rest
// differs: the apply still takes each pixel's own colour.
TEST_F(StrokePaint, ApplyWithTheImageStepColourKeepsEveryPixelsOwnColour)
{
    layer.paint({10, 10, 50, 40}, 200, 10, 10);
    kreSyncBackSurface();
    const TestLayer::Snapshot before = layer.snapshot();
    // With this scheme the paint at each pixel is the colour already there, so a correct apply
    // leaves the image identical. One colour taken for the whole area would wipe out the inner
    // rectangle.
    kreGetBrushCommon()->SchemeIndex = 16;
    kreApplyOnImage(nullptr, katWholeImage);
    EXPECT_EQ(layer.snapshot(), before);
}

// Five entries make four spans over 64 columns, about 16 px each. Column 16 therefore falls on the
// second entry, white, and column 63 on the last, black. The bound of 200 leaves room for the
// blend between entries.
TEST_F(StrokePaint, ApplyWithAStepPaletteRunsThroughThePaletteAcrossTheRegion)
{
    const TkreColor colours[] = {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000};
    kreSetPaletteFromShortPal(colours, 5);
    kreGetBrushCommon()->SchemeIndex = 6;
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    EXPECT_EQ(pixel(0, 5), (Bgr{0, 0, 0}));
    EXPECT_GT(pixel(16, 5)[0], 200);   // a quarter across: the first white entry
    EXPECT_EQ(pixel(63, 5), (Bgr{0, 0, 0}));
    // Replaces the five entries by a three-colour palette so that they do not stay in the engine
    // for later tests.
    kreSetPalette3C(0xFF0000, 0x00FF00, 0x0000FF);
}

// Needs a layer with an alpha channel, so it does not use the fixture and resets the engine state
// itself. The image starts fully transparent; the 5 px line makes its pixels opaque and leaves row
// 15 at 0. The erasing line then crosses it at x 10, and x 14 is beyond its 2.5 px half width.
TEST(StrokePaintAlpha, PaintingRaisesAlphaAndErasingLowersIt)
{
    resetPaintState();
    kreGetBrushCommon()->Size = 5;
    TestLayer l(32, 32, true);
    l.paint({0, 0, 32, 32}, 10, 10, 10, 0);
    ASSERT_TRUE(l.attach(testSurfaceId()));
    ASSERT_TRUE(kreDrawLine(5, 5, 20, 5, 1));
    EXPECT_EQ(*l.alphaAt(10, 5), 255);
    EXPECT_EQ(*l.alphaAt(10, 15), 0);
    kreGetDrawParams()->DrawMode = kModeErase;
    kreGetDrawParams()->EraseAll = true;
    ASSERT_TRUE(kreDrawLine(10, 0, 10, 20, 1));
    EXPECT_EQ(*l.alphaAt(10, 5), 0);
    EXPECT_EQ(*l.alphaAt(14, 5), 255);
}

} // namespace

namespace {

// A fast flick: the pointer reports points about 40 px apart along a smooth
// curve. The stroke's path, given out piece by piece as each point arrives,
// must stay within 5 px of the curve the hand drew, and must not lag: after
// each point the path has reached that point.
TEST(FreeHandFlick, StaysWithinFivePixelsOfTheTrueCurveWithoutLag)
{
    using Curve = std::function<PathSmoother::Point(double)>;
    // Holds each curve as a function of t, so that the dense samples and the reported points come
    // from the same source.
    struct Case {
        const char* name;
        Curve at;        // the hand's curve, by a parameter 0..1
    };
    const double pi = 3.14159265358979;
    const Case cases[] = {
        {"Sine", [&](double t) { return PathSmoother::Point{20 + 600 * t, 200 + 70 * std::sin(2 * pi * t * 1.8)}; }},
        {"Circle", [&](double t) { return PathSmoother::Point{300 + 110 * std::cos(1.7 * pi * t), 300 + 110 * std::sin(1.7 * pi * t)}; }},
        {"Spiral", [&](double t) { return PathSmoother::Point{300 + (40 + 160 * t) * std::cos(3 * pi * t), 300 + (40 + 160 * t) * std::sin(3 * pi * t)}; }},
        {"TightCircle", [&](double t) { return PathSmoother::Point{300 + 60 * std::cos(1.8 * pi * t), 300 + 60 * std::sin(1.8 * pi * t)}; }},
        {"TightSine", [&](double t) { return PathSmoother::Point{20 + 600 * t, 200 + 80 * std::sin(2 * pi * t * 2.2)}; }},
        {"Hook", [&](double t) { return PathSmoother::Point{50 + 400 * t, 100 + 300 * t * t * t}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The true curve, densely, and the points the pointer reports, ~40 px apart.
        std::vector<PathSmoother::Point> dense, reported;
        // At 20001 samples neighbours are less than 0.1 px apart on these curves, so the distance
        // to the nearest sample can stand for the distance to the curve itself.
        for (int i = 0; i <= 20000; ++i)
            dense.push_back(c.at(i / 20000.0));
        // The first point is always reported; each later one is the first sample at least 40 px in
        // a straight line from the last reported point. What remains at the end of the curve,
        // shorter than 40 px, is not reported.
        reported.push_back(dense.front());
        for (const auto& p : dense)
            if (std::hypot(p.first - reported.back().first, p.second - reported.back().second) >= 40.0)
                reported.push_back(p);
        PathSmoother smoother;
        smoother.start(reported[0].first, reported[0].second);
        std::vector<PathSmoother::Point> path{reported[0]};
        for (size_t i = 1; i < reported.size(); ++i) {
            smoother.add(reported[i].first, reported[i].second, path);
            // Compared exactly: add must end the path on the reported point itself, not merely
            // close to it. A smoother that waited for the next point before finishing a piece
            // would fail here.
            ASSERT_EQ(path.back(), reported[i]) << "the path lags behind point " << i;
        }
        double worst = 0;
        // Measures the start and the middle of each piece, because a long straight piece can have
        // both ends on the curve and still cut across a bend. The path's last point needs no
        // check, since it was just shown to equal a reported point.
        for (size_t i = 1; i < path.size(); ++i)
            for (double u : {0.0, 0.5}) {
                const double x = path[i - 1].first + u * (path[i].first - path[i - 1].first);
                const double y = path[i - 1].second + u * (path[i].second - path[i - 1].second);
                double d = 1e9;
                for (const auto& q : dense)
                    d = std::min(d, std::hypot(x - q.first, y - q.second));
                worst = std::max(worst, d);
            }
        EXPECT_LE(worst, 5.0);
    }
}

} // namespace

namespace {

// Across a wide soft stroke the coverage has no ridge along the middle: the
// middle row differs from its neighbours about as little as the flat
// trigonometric shoulder does, for the quadratic falloff too.
TEST(NeonFalloffs, NoLineAlongTheMiddleOfTheStroke)
{
    for (int falloff : {0, 1, 2}) {
        SCOPED_TRACE(falloff);
        resetPaintState();
        TestLayer layer(120, 80, false);
        layer.paint({0, 0, 120, 80}, 255, 255, 255);
        ASSERT_TRUE(layer.attach(testSurfaceId()));
        kreSelectBrush(0);
        kreGetBrushCommon()->Size = 41;
        kreGetBrushCommon()->PrimaryColor = 0;
        // The cast relies on slot 0 holding a neon brush after the reset.
        auto* neon = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
        neon->FallofIndex = falloff;
        neon->LinearValue = 20;
        neon->TrigonometricValue = 30;
        kreHandMouseDown(0, 10, 40);
        kreHandMouseMove(0, 60, 40);
        // The release is 50 px beyond the last move, so it has to paint the last stretch itself;
        // the columns checked up to 80 depend on that.
        kreHandMouseUp(0, 110, 40);
        for (int x = 40; x <= 80; x += 10) {
            const int middle = layer.at(x, 40)[0];
            // The path runs along row 40, so rows 39 and 41 are its direct neighbours. A falloff
            // with a sharp peak at the centre would make the middle row darker than both by more
            // than the 4 levels allowed.
            EXPECT_LE(std::abs(middle - int(layer.at(x, 39)[0])), 4) << x;
            EXPECT_LE(std::abs(middle - int(layer.at(x, 41)[0])), 4) << x;
            EXPECT_LT(middle, 40) << x;   // the middle is painted nearly full
        }
    }
}

} // namespace
