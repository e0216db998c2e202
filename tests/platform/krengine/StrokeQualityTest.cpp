// How strokes look to a painter: smooth soft strokes at any step, sub-pixel
// lines, hair streaks, textured tips that keep their texture, a glowing neon
// record, and the colour schemes that walk or pick along a stroke. Checked
// pixel by pixel on real surfaces through the engine's calls.
#include "../BrushSlot.h"
#include "../paint/BrushTip.h"
#include "../paint/SweepMask.h"
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using Bgr = std::array<uint8_t, 3>;
constexpr double kPi = 3.14159265358979323846;

class StrokeQuality : public testing::Test {
protected:
    TestLayer layer{260, 160, false};
    int surfaceId = 0;

    void SetUp() override
    {
        resetPaintState();
        layer.paint({0, 0, layer.width, layer.height}, 255, 255, 255);
        surfaceId = testSurfaceId();
        ASSERT_TRUE(layer.attach(surfaceId));
        kreGetBrushCommon()->PrimaryColor = 0;   // black on white: intensity = 255 - value
    }

    Bgr pixel(int x, int y) { return {layer.at(x, y)[0], layer.at(x, y)[1], layer.at(x, y)[2]}; }
    int ink(int x, int y) { return 255 - layer.at(x, y)[0]; }

    // The slot's type with the record a fresh slot has for it.
    static void freshType(int type)
    {
        kreSetBrush(type);
        kre::BrushSlot fresh;
        fresh.setType(type);
        std::memcpy(kreGetBrushSpecific(), fresh.specific(), 256);
    }

    static void hand(const std::vector<std::array<int, 2>>& points)
    {
        kreHandMouseDown(0, points.front()[0], points.front()[1]);
        for (size_t i = 1; i < points.size(); ++i)
            kreHandMouseMove(0, points[i][0], points[i][1]);
        kreHandMouseUp(0, points.back()[0], points.back()[1]);
    }

    static std::vector<std::array<int, 2>> sine(int x0, int x1, int every, double y0, double amplitude, double period)
    {
        std::vector<std::array<int, 2>> p;
        for (int x = x0; x <= x1; x += every)
            p.push_back({x, static_cast<int>(std::lround(y0 + amplitude * std::sin(2.0 * kPi * (x - x0) / period)))});
        return p;
    }
};

// ---- Soft strokes ------------------------------------------------------------

struct RippleCase {
    int falloff;   // 0 linear, 1 quadratic
    int step;
    bool curved;
};

class SoftRipple : public StrokeQuality, public testing::WithParamInterface<RippleCase> {};

TEST_P(SoftRipple, CentreLineAndEdgesStaySmoothAtAnyStep)
{
    const RippleCase c = GetParam();
    TkreBrushCommon* common = kreGetBrushCommon();
    common->Size = 33;
    common->Step = c.step;
    auto* neon = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
    neon->FallofIndex = c.falloff;
    neon->LinearValue = 50;
    if (!c.curved) {
        ASSERT_TRUE(kreDrawLine(10, 60, 250, 60, 1));
        // Along the centre line and along a line inside the soft edge.
        for (int dy : {0, 9, -11}) {
            int lo = 255, hi = 0;
            for (int x = 40; x <= 220; ++x) {
                lo = std::min(lo, ink(x, 60 + dy));
                hi = std::max(hi, ink(x, 60 + dy));
            }
            EXPECT_LE(hi - lo, 2) << "row offset " << dy;
            if (dy == 0) {
                EXPECT_GE(lo, 250);
            }
        }
        return;
    }
    // A free-hand curve: its points, a pixel or two apart, lie on the stroke's centre line.
    const auto points = sine(10, 250, 2, 70, 25, 160);
    hand(points);
    int lo = 255, hi = 0;
    for (size_t i = 10; i + 10 < points.size(); ++i) {
        lo = std::min(lo, ink(points[i][0], points[i][1]));
        hi = std::max(hi, ink(points[i][0], points[i][1]));
    }
    EXPECT_LE(hi - lo, 2);
    EXPECT_GE(lo, 250);
}

INSTANTIATE_TEST_SUITE_P(Steps, SoftRipple,
                         testing::Values(RippleCase{0, 1, false}, RippleCase{0, 4, false}, RippleCase{0, 8, false},
                                         RippleCase{1, 1, false}, RippleCase{1, 4, false}, RippleCase{1, 8, false},
                                         RippleCase{0, 1, true}, RippleCase{0, 4, true}, RippleCase{0, 8, true},
                                         RippleCase{1, 1, true}, RippleCase{1, 4, true}, RippleCase{1, 8, true}));

TEST_F(StrokeQuality, OverlapWithinAStrokeNeverPassesTheCapacity)
{
    // A soft stroke doubling back over itself at half capacity.
    TkreBrushCommon* c = kreGetBrushCommon();
    c->Size = 33;
    c->Capacity = 50;
    static_cast<TkreBrushNeon*>(kreGetBrushSpecific())->LinearValue = 30;
    hand({{20, 80}, {120, 80}, {40, 84}, {200, 78}, {30, 80}});
    int most = 0;
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x)
            most = std::max(most, ink(x, y));
    EXPECT_NEAR(most, 128, 1);
}

TEST_F(StrokeQuality, AFreeHandStrokeEndsRoundWhereItIsReleased)
{
    kreGetBrushCommon()->Size = 61;
    std::vector<std::array<int, 2>> points;
    for (int x = 40; x <= 150; x += 2)
        points.push_back({x, 80});
    hand(points);
    // The round end reaches a radius beyond the release point, and no further.
    EXPECT_EQ(ink(150 + 29, 80), 255);
    EXPECT_EQ(ink(150 + 32, 80), 0);
    EXPECT_EQ(ink(150 + 20, 80 + 20), 255);   // inside the half disc, off the axis
    EXPECT_EQ(ink(150 + 23, 80 + 23), 0);     // outside it
    EXPECT_EQ(ink(40 - 29, 80), 255);         // and the start too
}

// ---- Sub-pixel lines ---------------------------------------------------------

TEST_F(StrokeQuality, ShallowLineKeepsItsWeightInEveryColumn)
{
    kreGetBrushCommon()->Size = 5;
    ASSERT_TRUE(kreDrawLine(10, 20, 250, 50, 1));   // slope 1:8
    double lo = 1e9, hi = 0.0;
    for (int x = 30; x <= 230; ++x) {
        double sum = 0.0;
        for (int y = 0; y < 80; ++y)
            sum += ink(x, y) / 255.0;
        lo = std::min(lo, sum);
        hi = std::max(hi, sum);
    }
    EXPECT_NEAR(lo, 5.0 * std::sqrt(1.0 + 1.0 / 64.0), 0.2);
    EXPECT_LE((hi - lo) / hi, 0.03);
}

TEST_F(StrokeQuality, ThinLinesAreAntialiasedAndTwoPixelLinesReachTheColour)
{
    TkreBrushCommon* c = kreGetBrushCommon();
    c->Size = 1;
    ASSERT_TRUE(kreDrawLine(10, 80, 250, 110, 1));
    int partial = 0, columns = 0;
    for (int x = 30; x <= 230; ++x, ++columns)
        for (int y = 70; y < 120; ++y)
            if (ink(x, y) > 10 && ink(x, y) < 245) {
                ++partial;
                break;
            }
    EXPECT_GT(partial, columns * 3 / 4);

    // A 2 px line is centred on its points: the row (and column) through them is full.
    c->Size = 2;
    ASSERT_TRUE(kreDrawLine(10, 130, 250, 130, 1));
    ASSERT_TRUE(kreDrawLine(5, 10, 5, 150, 1));
    for (int x = 20; x <= 240; ++x)
        ASSERT_EQ(pixel(x, 130), (Bgr{0, 0, 0})) << x;
    for (int y = 20; y <= 120; ++y)
        ASSERT_EQ(pixel(5, y), (Bgr{0, 0, 0})) << y;
    EXPECT_EQ(pixel(100, 128), (Bgr{255, 255, 255}));
    EXPECT_EQ(pixel(100, 132), (Bgr{255, 255, 255}));
}

TEST_F(StrokeQuality, APointIsTheCentreOfItsPixel)
{
    // An even-sized hard dab is symmetric about the pixel it is put on.
    kreGetBrushCommon()->Size = 8;
    ASSERT_TRUE(kreDrawLine(100, 80, 100, 80, 1));
    for (int d = 1; d <= 5; ++d) {
        EXPECT_EQ(ink(100 - d, 80), ink(100 + d, 80)) << d;
        EXPECT_EQ(ink(100, 80 - d), ink(100, 80 + d)) << d;
    }
    EXPECT_EQ(ink(100, 80), 255);
}

// ---- Hair ----------------------------------------------------------------------

TEST_F(StrokeQuality, HairPaintsStreaksOfConstantIntensityAlongAStraightStroke)
{
    freshType(kbtHair);
    auto* hair = static_cast<TkreBrushHair*>(kreGetBrushSpecific());
    hair->Density = 8;
    hair->IntVary = 120;
    kreGetBrushCommon()->Size = 33;
    std::vector<std::array<int, 2>> points;
    for (int x = 20; x <= 230; x += 3)
        points.push_back({x, 60});
    hand(points);
    int streaks = 0;
    for (int y = 35; y < 85; ++y) {
        int lo = 255, hi = 0;
        for (int x = 40; x <= 210; ++x) {
            lo = std::min(lo, ink(x, y));
            hi = std::max(hi, ink(x, y));
        }
        EXPECT_LE(hi - lo, 1) << "row " << y;
        streaks += lo > 20;
    }
    EXPECT_GE(streaks, 8);
    // Nothing stands across the start of the stroke, before or beside it.
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < 18; ++x)
            ASSERT_EQ(ink(x, y), 0) << x << "," << y;
}

TEST_F(StrokeQuality, HairStartsWithoutAStrayRowAcrossAVerticalStroke)
{
    freshType(kbtHair);
    kreGetBrushCommon()->Size = 33;
    std::vector<std::array<int, 2>> points;
    for (int y = 40; y <= 150; y += 2)
        points.push_back({100, y});
    hand(points);
    for (int y = 0; y < 38; ++y)
        for (int x = 0; x < layer.width; ++x)
            ASSERT_EQ(ink(x, y), 0) << x << "," << y;
    EXPECT_GT(ink(100, 100) + ink(101, 100) + ink(99, 100), 0);
}

TEST_F(StrokeQuality, HairClicksAndShortStrokesLeaveTheirBristles)
{
    freshType(kbtHair);
    auto* hair = static_cast<TkreBrushHair*>(kreGetBrushSpecific());
    hair->Density = 6;
    kreGetBrushCommon()->Size = 33;
    // A click: a row of bristle dots across the press.
    hand({{60, 80}});
    int dots = 0;
    for (int y = 60; y < 100; ++y)
        dots += ink(60, y) > 100;
    EXPECT_GE(dots, 6);
    // A stroke too short to have settled its direction: short streaks across it.
    hand({{160, 80}, {162, 80}, {163, 80}});
    int streaks = 0;
    for (int y = 60; y < 100; ++y)
        streaks += ink(162, y) > 100;
    EXPECT_GE(streaks, 6);
}

TEST_F(StrokeQuality, HairBristlesFollowACurveWithoutGaps)
{
    freshType(kbtHair);
    auto* hair = static_cast<TkreBrushHair*>(kreGetBrushSpecific());
    hair->Density = 5;
    hair->Thickness = 1;
    hair->IntVary = 0;
    kreGetBrushCommon()->Size = 41;
    hand(sine(10, 250, 2, 80, 12, 200));
    // Every column crosses all five streaks: none of them breaks anywhere.
    for (int x = 40; x <= 220; ++x) {
        int runs = 0;
        bool in = false;
        for (int y = 30; y < 130; ++y) {
            const bool painted = ink(x, y) > 40;
            runs += painted && !in;
            in = painted;
        }
        ASSERT_EQ(runs, 5) << "column " << x;
    }
}

// ---- Textured tips -------------------------------------------------------------

TEST_F(StrokeQuality, SprayAtItsInitialSettingsLeavesItsBandOpen)
{
    freshType(kbtSpray);
    kreGetBrushCommon()->Size = 33;
    std::vector<std::array<int, 2>> points;
    for (int x = 20; x <= 230; x += 2)
        points.push_back({x, 80});
    hand(points);
    int band = 0, open = 0, painted = 0;
    for (int y = 64; y <= 96; ++y)
        for (int x = 40; x <= 210; ++x) {
            ++band;
            open += ink(x, y) == 0;
            painted += ink(x, y) > 0;
        }
    EXPECT_GE(open * 4, band);
    EXPECT_GE(painted * 10, band);   // and it does spray
}

struct TextureCase {
    int type;
    int size;
};

class TexturedTips : public StrokeQuality, public testing::WithParamInterface<TextureCase> {};

TEST_P(TexturedTips, KeepTheirTextureAlongAStrokeAtStepOne)
{
    // A stroke of a textured tip at its initial settings still shows gaps
    // inside its band: it does not fill in.
    const TextureCase c = GetParam();
    if (c.type == kbtStamp) {
        // A stamp: a ring.
        std::vector<uint8_t> ring(24 * 24);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const double r = std::hypot(x - 11.5, y - 11.5);
                ring[size_t(y) * 24 + size_t(x)] = r > 7 && r < 11 ? 255 : 0;
            }
        kreClearStamp();
        kreSetStamp(ring.data(), 24, 24, 4, 0);
    }
    freshType(c.type);
    kreGetBrushCommon()->Size = c.size;
    std::vector<std::array<int, 2>> points;
    for (int x = 20; x <= 230; x += 3)
        points.push_back({x, 80});
    hand(points);
    int band = 0, open = 0;
    for (int y = 80 - c.size / 4; y <= 80 + c.size / 4; ++y)
        for (int x = 60; x <= 190; ++x) {
            ++band;
            open += ink(x, y) < 128;
        }
    EXPECT_GE(open * 10, band) << "type " << c.type;
    kreClearStamp();
}

INSTANTIATE_TEST_SUITE_P(Types, TexturedTips,
                         testing::Values(TextureCase{kbtSpray, 33}, TextureCase{kbtStar, 33}, TextureCase{kbtMesh, 33},
                                         TextureCase{kbtParallel, 33}, TextureCase{kbtStamp, 33}, TextureCase{kbtSpray, 129},
                                         TextureCase{kbtMesh, 129}, TextureCase{kbtParallel, 129}));

TEST_F(StrokeQuality, NeonInitialRecordGlows)
{
    freshType(kbtNeon);
    kreGetBrushCommon()->Size = 61;
    ASSERT_TRUE(kreDrawLine(100, 80, 100, 80, 1));
    // From the core to the rim the paint fades through many levels.
    std::set<int> levels;
    for (int d = 0; d <= 30; ++d)
        levels.insert(ink(100 + d, 80));
    EXPECT_EQ(ink(100, 80), 255);
    EXPECT_GE(levels.size(), 15u);
    EXPECT_GT(ink(124, 80), 10);
    EXPECT_LT(ink(124, 80), 200);

    // The solid tip of the same size is a hard disc.
    layer.paint({0, 0, layer.width, layer.height}, 255, 255, 255);
    kreSyncBackSurface();
    freshType(kbtSolid);
    ASSERT_TRUE(kreDrawLine(100, 80, 100, 80, 1));
    EXPECT_EQ(ink(124, 80), 255);
}

// ---- Free-hand paths ---------------------------------------------------------

TEST_F(StrokeQuality, AQuickFlickIsACurveAndASlowStrokeStaysOnItsPoints)
{
    kreGetBrushCommon()->Size = 3;
    // Points 40 px apart round a circle. Straight pieces between them would
    // pass 3.4 px inside the circle half way; the stroke bends towards it.
    const double cx = 130, cy = 80, r = 60, turn = 40.0 / r;
    std::vector<std::array<int, 2>> points;
    for (int i = 0; i <= 9; ++i)
        points.push_back({static_cast<int>(std::lround(cx + r * std::cos(i * turn))), static_cast<int>(std::lround(cy + r * std::sin(i * turn)))});
    hand(points);
    // Half way along each piece after the first, the stroke's middle along the ray from the centre.
    for (int i = 1; i < 9; ++i) {
        const double a = (i + 0.5) * turn;
        double sum = 0.0, weight = 0.0;
        for (double d = r - 8.0; d <= r + 8.0; d += 0.25) {
            const int x = static_cast<int>(std::lround(cx + d * std::cos(a))), y = static_cast<int>(std::lround(cy + d * std::sin(a)));
            sum += d * ink(x, y);
            weight += ink(x, y);
        }
        ASSERT_GT(weight, 0.0) << i;
        EXPECT_GT(sum / weight, r - 2.6) << "piece " << i;
        EXPECT_LT(sum / weight, r + 0.5) << "piece " << i;
    }
    // The first piece has nothing to bend by yet: it runs straight.
    EXPECT_GT(ink(static_cast<int>(std::lround((points[0][0] + points[1][0]) / 2.0)),
                  static_cast<int>(std::lround((points[0][1] + points[1][1]) / 2.0))), 128);

    // A slow stroke a pixel apart: every point it went through is painted.
    layer.paint({0, 0, layer.width, layer.height}, 255, 255, 255);
    kreSyncBackSurface();
    kreGetBrushCommon()->Size = 1;
    std::vector<std::array<int, 2>> slow;
    for (int i = 0; i < 120; ++i)
        slow.push_back({20 + i, 40 + ((i / 7) % 2 ? i % 7 : 7 - i % 7)});
    hand(slow);
    for (const auto& p : slow)
        ASSERT_GT(ink(p[0], p[1]), 200) << p[0] << "," << p[1];
}

TEST_F(StrokeQuality, FiguresKeepTheirExactOutline)
{
    kreGetBrushCommon()->Size = 1;
    const TkrePoint corners[] = {{30, 30}, {200, 30}, {200, 120}};
    TkreShapeParams shape{};
    shape.Outlined = true;
    ASSERT_TRUE(kreDrawPoly(corners, 3, &shape, 1));
    EXPECT_EQ(ink(200, 30), 255);   // the corner is not rounded off
    EXPECT_EQ(ink(200, 75), 255);
    EXPECT_EQ(ink(100, 30), 255);
    EXPECT_EQ(ink(199, 31), 0);
}

// ---- Huge tips on small images ------------------------------------------------

TEST_F(StrokeQuality, AHugeTipOnASmallSurfaceWorksOnlyOnTheSurface)
{
    // The round tip's piece is drawn only where the surface is.
    SweepMask::Profile profile = SweepMask::Profile::neon(0, 50, 50);
    GreyImage out;
    std::vector<int> spans;
    int left = 0, top = 0;
    ASSERT_TRUE(SweepMask::render(24, 24, 24, 24, 2000.0, profile, 255, nullptr, true, PaintRect{0, 0, 48, 48}, out, left, top, spans));
    EXPECT_EQ(out.width, 48);
    EXPECT_EQ(out.height, 48);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);

    // Through the engine: round, solid, stamp and pump tips of 4000 px cover
    // a 48 x 48 layer (drawing them whole would take seconds).
    TestLayer small(48, 48, false);
    small.paint({0, 0, 48, 48}, 255, 255, 255);
    const int smallId = testSurfaceId();
    ASSERT_TRUE(small.attach(smallId));
    std::vector<uint8_t> opaque(4 * 4, 255);
    for (int type : {kbtNeon, kbtSolid, kbtStamp, kbtPump}) {
        freshType(type);
        if (type == kbtSolid)
            static_cast<TkreBrushSolid*>(kreGetBrushSpecific())->Shape = 1;   // a square: drawn as a tip
        kreClearStamp();
        kreClearPump();
        if (type == kbtStamp)
            kreSetStamp(opaque.data(), 4, 4, 4, 0);
        if (type == kbtPump)
            kreAddPumpImage(opaque.data(), 4, 4, 4, 0);
        kreGetBrushCommon()->Size = 4000;
        ASSERT_TRUE(kreDrawLine(20, 20, 20, 20, 1)) << type;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                ASSERT_EQ(small.at(x, y)[0], 0) << type << " " << x << "," << y;
        small.paint({0, 0, 48, 48}, 255, 255, 255);
        kreSyncBackSurface();
    }
    kreClearStamp();
    kreClearPump();
    kreDeleteSurfaceById(smallId);
    kreSelectSurfaceById(surfaceId);
}

TEST(TipResampling, StampsAndPumpFramesAreInterpolatedUpAndAveragedDown)
{
    for (int type : {7, 9}) {
        // Enlarged: a 2 x 2 checker becomes a smooth ramp, not four blocks.
        GreyImage checker;
        checker.width = checker.height = 2;
        checker.pixels = {255, 0, 0, 255};
        std::vector<GreyImage> frames{checker};
        std::vector<bool> selected{true};
        TipSettings s;
        s.type = type;
        s.stamp = &checker;
        s.pumpFrames = &frames;
        s.pumpSelected = &selected;
        BrushTip big(s, 1);
        const DabTip& up = big.tip(40, 0.0);
        std::set<int> levels(up.mask.pixels.begin(), up.mask.pixels.end());
        EXPECT_GE(levels.size(), 30u) << type;
        const uint8_t* row = up.mask.row(20);
        for (int x = 11; x < 29; ++x)   // across the middle the ramp runs evenly
            EXPECT_LE(std::abs(int(row[x]) - int(row[x - 1])), 16) << type << " at " << x;

        // Shrunk: fine stripes average to grey instead of aliasing.
        GreyImage stripes;
        stripes.width = stripes.height = 64;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                stripes.pixels.push_back(x % 2 ? 255 : 0);
        frames = {stripes};
        s.stamp = &stripes;
        BrushTip small(s, 1);
        const DabTip& down = small.tip(16, 0.0);
        for (uint8_t v : down.mask.pixels)
            ASSERT_NEAR(v, 128, 2) << type;
    }
}

TEST(TipWindows, APartlyVisibleTipEqualsThatPartOfTheWholeTip)
{
    // A stamp enlarged and turned, a pump frame enlarged, a solid square, a
    // star and a tube: the part drawn for a window matches the whole tip there.
    GreyImage stamp;
    stamp.width = 12;
    stamp.height = 7;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 12; ++x)
            stamp.pixels.push_back(static_cast<uint8_t>(20 + x * 18 + (y % 2) * 6));
    std::vector<GreyImage> frames{stamp};
    std::vector<bool> selected{true};
    struct Case {
        int type;
        int angleMode;   // stamp: 0 none, 4 along the stroke
    };
    for (const Case c : {Case{7, 0}, Case{7, 4}, Case{9, 0}, Case{1, 0}, Case{3, 0}, Case{6, 0}}) {
        std::array<uint8_t, 256> record{};
        TipSettings s;
        s.type = c.type;
        s.stamp = &stamp;
        s.pumpFrames = &frames;
        s.pumpSelected = &selected;
        s.typeRecord = record.data();
        if (c.type == 7) {
            const int32_t mode = c.angleMode;
            std::memcpy(record.data(), &mode, 4);
        }
        if (c.type == 1) {
            const int32_t square = 1, filled = 1;
            std::memcpy(record.data(), &square, 4);
            std::memcpy(record.data() + 8, &filled, 4);
        }
        if (c.type == 3 || c.type == 6) {
            const int32_t thickness = 3, density = 30, tube = 2, angle = 30;
            if (c.type == 3) {
                std::memcpy(record.data(), &thickness, 4);
                std::memcpy(record.data() + 8, &density, 4);
            } else {
                std::memcpy(record.data(), &tube, 4);
                std::memcpy(record.data() + 4, &thickness, 4);
                std::memcpy(record.data() + 16, &angle, 4);
            }
        }
        BrushTip whole(s, 9), part(s, 9);
        const DabTip full = whole.tip(301, 30.0);
        const double visible[4] = {-20.0, 60.0, 45.0, 110.0};   // relative to the centre
        const DabTip& window = part.tip(301, 30.0, visible);
        ASSERT_FALSE(window.mask.empty()) << c.type;
        EXPECT_LE(window.mask.width, 70) << c.type;
        EXPECT_LE(window.mask.height, 55) << c.type;
        const double ox = full.centreX - window.centreX, oy = full.centreY - window.centreY;
        ASSERT_NEAR(ox, std::round(ox), 1e-9);
        ASSERT_NEAR(oy, std::round(oy), 1e-9);
        int painted = 0;
        // Lines clipped at the window's edge are antialiased a little
        // differently there; the engine asks for a margin around the surface.
        for (int j = 2; j + 2 < window.mask.height; ++j)
            for (int i = 2; i + 2 < window.mask.width; ++i) {
                const int fx = i + static_cast<int>(std::lround(ox)), fy = j + static_cast<int>(std::lround(oy));
                ASSERT_TRUE(fx >= 0 && fy >= 0 && fx < full.mask.width && fy < full.mask.height) << c.type;
                // Interpolation positions are fixed to 1/32 pixel; a clipped
                // antialiased line is stepped from its clipped end.
                ASSERT_NEAR(window.mask.row(j)[i], full.mask.row(fy)[fx], c.type == 3 || c.type == 6 ? 16 : 2) << c.type << " at " << i << "," << j;
                painted += window.mask.row(j)[i] > 0;
            }
        if (c.type != 3 && c.type != 6) {   // rays and the tube's two lines may miss this part
            EXPECT_GT(painted, 0) << c.type;
        }
    }
}

TEST_F(StrokeQuality, StrokesFromFarAwayOfEveryTypePaintOnlyWhereTheyCross)
{
    // Ends billions of pixels away: only the pieces near the surface are
    // worked on, and paint lands only along the path.
    std::vector<uint8_t> ring(8 * 8, 255);
    for (int type = 0; type <= 9; ++type) {
        layer.paint({0, 0, layer.width, layer.height}, 255, 255, 255);
        kreSyncBackSurface();
        freshType(type);
        kreClearStamp();
        kreClearPump();
        if (type == kbtStamp)
            kreSetStamp(ring.data(), 8, 8, 4, 0);
        if (type == kbtPump)
            kreAddPumpImage(ring.data(), 8, 8, 4, 0);
        kreGetBrushCommon()->Size = 21;
        kreDrawLine(INT32_MIN, 40, INT32_MAX, 40, 1);
        hand({{INT32_MIN, 120}, {INT32_MAX, 120}});
        hand({{130, INT32_MAX}, {130, INT32_MIN}});
        int painted = 0;
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x)
                if (ink(x, y) > 0) {
                    ++painted;
                    const bool nearLine = std::abs(y - 40) <= 16;
                    const bool nearHand = std::abs(y - 120) <= 16 || std::abs(x - 130) <= 16;
                    ASSERT_TRUE(nearLine || nearHand) << "type " << type << " at " << x << "," << y;
                }
        EXPECT_GT(painted, 0) << type;
    }
    kreClearStamp();
    kreClearPump();
}

// ---- Colour schemes ----------------------------------------------------------

class SchemeStroke : public StrokeQuality {
protected:
    std::array<TkreColor, 4> shortPalette{0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};

    void SetUp() override
    {
        StrokeQuality::SetUp();
        kreSetShortPalette(shortPalette.data(), 4);
        TkreBrushCommon* c = kreGetBrushCommon();
        c->Size = 1;
        c->GradientAuto = false;
    }

    static Bgr bgr(TkreColor c) { const uint32_t colour = uint32_t(c); return {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)}; }

    // Colours of a one-pixel line along row y, one per dab.
    std::vector<Bgr> line(int y, bool changes = true, int x0 = 10, int x1 = 210)
    {
        EXPECT_EQ(kreDrawLine(x0, y, x1, y, 1), changes);
        std::vector<Bgr> out;
        for (int x = x0; x <= x1; ++x)
            out.push_back(pixel(x, y));
        return out;
    }
};

TEST_F(SchemeStroke, ShortPaletteStepsWalkAtThePaletteStepperPace)
{
    // 4 entries; a stepper of 8 crosses 255 palette steps in 32 dabs, so the
    // short palette moves one entry every 255 / 3 / 8 = 10.6 dabs.
    kreGetBrushCommon()->GradientStep = 8.0f;
    auto expectEntries = [&](int scheme, const std::vector<int>& entries) {
        kreGetBrushCommon()->SchemeIndex = scheme;
        const std::vector<Bgr> colours = line(20 + (scheme - 24) * 10);
        for (size_t k = 0; k < entries.size(); ++k) {
            ASSERT_EQ(colours[k], bgr(shortPalette[size_t(entries[k])])) << "scheme " << scheme << " dab " << k;
        }
    };
    auto expected = [](int scheme, int dabs) {
        std::vector<int> e;
        for (int k = 0; k < dabs; ++k) {
            const double p = k * 8.0 * 3.0 / 255.0;
            double at;
            if (scheme == 24)
                at = std::fmod(p, 4.0);
            else if (scheme == 25)
                at = std::fmod(p, 6.0) <= 3.0 ? std::fmod(p, 6.0) : 6.0 - std::fmod(p, 6.0);
            else
                at = std::min(p, 3.0);
            e.push_back(std::min(3, static_cast<int>(at)));
        }
        return e;
    };
    for (int scheme : {24, 25, 26})
        expectEntries(scheme, expected(scheme, 150));
    // Forward only: the first entry holds for ten dabs, the last is reached after 32.
    const std::vector<int> forward = expected(26, 40);
    EXPECT_EQ(forward[10], 0);
    EXPECT_EQ(forward[11], 1);
    EXPECT_EQ(forward[32], 3);
}

TEST_F(SchemeStroke, SolidShortPaletteKeepsOneColourPerStrokeLikeTheSolidPalette)
{
    std::set<Bgr> strokeColours;
    for (int scheme : {23, 5}) {
        kreGetBrushCommon()->SchemeIndex = scheme;
        for (int i = 0; i < 8; ++i) {
            const std::vector<Bgr> colours = line(10 + i * 8 + (scheme == 5 ? 70 : 0));
            EXPECT_TRUE(std::all_of(colours.begin(), colours.end(), [&](const Bgr& c) { return c == colours.front(); }))
                << "scheme " << scheme << " stroke " << i;
            if (scheme == 23) {
                EXPECT_NE(std::find_if(shortPalette.begin(), shortPalette.end(), [&](TkreColor e) { return bgr(uint32_t(e)) == colours.front(); }),
                          shortPalette.end());
                strokeColours.insert(colours.front());
            }
        }
    }
    EXPECT_GE(strokeColours.size(), 2u);   // each stroke picks again
}

struct SchemeCase {
    int scheme;
    const char* expectation;   // what the colours along a one-pixel line do
};

class OtherSchemes : public SchemeStroke, public testing::WithParamInterface<SchemeCase> {};

TEST_P(OtherSchemes, PaintAsBefore)
{
    const SchemeCase c = GetParam();
    TkreBrushCommon* common = kreGetBrushCommon();
    common->SchemeIndex = c.scheme;
    common->PrimaryColor = 0x0000FF;
    common->SecondaryColor = 0xFF0000;
    common->GradientStep = 1.0f;
    kreSetPalette3C(0xFF0000, 0x00FF00, 0x0000FF);
    TkreColor palette[256];
    kreGetPalette(palette);
    const std::string e = c.expectation;
    const std::vector<Bgr> colours = line(40, e != "image");
    std::set<Bgr> distinct(colours.begin(), colours.end());
    if (e == "primary") {
        EXPECT_EQ(distinct, std::set<Bgr>{bgr(0x0000FF)});
    } else if (e == "secondary") {
        EXPECT_EQ(distinct, std::set<Bgr>{bgr(0xFF0000)});
    } else if (e == "either") {
        EXPECT_EQ(distinct, (std::set<Bgr>{bgr(0x0000FF), bgr(0xFF0000)}));
    } else if (e == "mixes") {
        for (const Bgr& b : colours)
            EXPECT_EQ(b[1], 0);   // between red and blue
        EXPECT_GT(distinct.size(), 50u);
    } else if (e == "palette steps") {
        // Dab k takes entry k (circular, forward-backward and forward only agree for 201 dabs).
        for (size_t k = 0; k < colours.size(); ++k)
            ASSERT_EQ(colours[k], bgr(palette[k])) << k;
    } else if (e == "palette entries") {
        std::set<Bgr> entries;
        for (const TkreColor p : palette)
            entries.insert(bgr(p));
        for (const Bgr& b : colours)
            EXPECT_TRUE(entries.count(b));
        EXPECT_GT(distinct.size(), 20u);
    } else if (e == "gradient steps") {
        for (size_t k = 0; k < colours.size(); k += 25) {
            const double t = k / 255.0;
            EXPECT_NEAR(colours[k][0], 255.0 * t, 1.0) << k;
            EXPECT_NEAR(colours[k][2], 255.0 * (1.0 - t), 1.0) << k;
        }
    } else if (e == "short entries") {
        std::set<Bgr> entries;
        for (TkreColor p : shortPalette)
            entries.insert(bgr(p));
        for (const Bgr& b : colours)
            EXPECT_TRUE(entries.count(b));
        EXPECT_EQ(distinct.size(), 4u);
    } else if (e == "hue cycle") {
        EXPECT_GT(distinct.size(), 100u);
    } else if (e == "image") {
        EXPECT_EQ(distinct, std::set<Bgr>{bgr(0xFFFFFF)});   // the white under the stroke
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OtherSchemes,
                         testing::Values(SchemeCase{0, "primary"}, SchemeCase{1, "secondary"}, SchemeCase{2, "mixes"},
                                         SchemeCase{3, "either"}, SchemeCase{6, "palette steps"}, SchemeCase{7, "palette steps"},
                                         SchemeCase{8, "palette steps"}, SchemeCase{9, "palette entries"},
                                         SchemeCase{15, "image"}, SchemeCase{16, "image"}, SchemeCase{17, "hue cycle"},
                                         SchemeCase{19, "gradient steps"}, SchemeCase{20, "gradient steps"},
                                         SchemeCase{21, "gradient steps"}, SchemeCase{27, "short entries"}, SchemeCase{99, "primary"}));

TEST_F(SchemeStroke, CloneFixedLaysThePickedPlaceAtEveryDab)
{
    // A source where every pixel differs; the picked point is (30, 30).
    TestLayer source(64, 64, false, 5);
    kreSetCloneImage(source.pixels.data(), 64, 64, 4, 0);
    kreSetClonePosition(30, 30);
    auto sourceAt = [&](int x, int y) { return Bgr{source.at(x, y)[0], source.at(x, y)[1], source.at(x, y)[2]}; };
    TkreBrushCommon* c = kreGetBrushCommon();
    c->SchemeIndex = 14;
    c->Size = 9;
    c->Step = 6;
    ASSERT_TRUE(kreDrawLine(40, 80, 202, 80, 1));
    // The last dab shows the picked place whole.
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            if (dx * dx + dy * dy <= 9) {   // inside the tip's antialiased rim
                ASSERT_EQ(pixel(202 + dx, 80 + dy), sourceAt(30 + dx, 30 + dy)) << dx << "," << dy;
            }
    // Every painted pixel along the stroke comes from around the picked point,
    // and the whole length of the stroke is painted.
    for (int x = 40; x <= 202; ++x) {
        const Bgr p = pixel(x, 80);
        bool found = false;
        for (int dx = -4; dx <= 4 && !found; ++dx)
            found = p == sourceAt(30 + dx, 30);
        ASSERT_TRUE(found) << x;
    }
    // Each dab, not only the first or last, shows the picked point's own colour
    // somewhere near its centre.
    int shown = 0;
    for (int k = 0; k < 27; ++k) {
        bool seen = false;
        for (int dx = -3; dx <= 3; ++dx)
            seen |= pixel(40 + 6 * k + dx, 80) == sourceAt(30, 30);
        shown += seen;
    }
    EXPECT_GE(shown, 26);
}

TEST_F(SchemeStroke, CloneFixedShowsThePickedPlaceAlongADenseHandStroke)
{
    // Dabs one pixel apart, by hand, hard and soft: every pixel of the stroke
    // takes the source at its offset from the nearest dab, so the picked
    // place's cross-section runs the whole length, not a streak of its rim.
    TestLayer source(64, 64, false, 5);
    kreSetCloneImage(source.pixels.data(), 64, 64, 4, 0);
    kreSetClonePosition(30, 30);
    auto sourceAt = [&](int x, int y) { return Bgr{source.at(x, y)[0], source.at(x, y)[1], source.at(x, y)[2]}; };
    for (int linear : {100, 30}) {
        SCOPED_TRACE(linear);
        kreRollback();
        TkreBrushCommon* c = kreGetBrushCommon();
        c->SchemeIndex = 14;
        c->Size = 13;
        c->Step = 1;
        static_cast<TkreBrushNeon*>(kreGetBrushSpecific())->LinearValue = linear;
        kreHandMouseDown(0, 30, 60);
        for (int x = 40; x <= 200; x += 10)
            kreHandMouseMove(0, x, 60);
        kreHandMouseUp(0, 200, 60);
        for (int x = 36; x <= 194; ++x)
            for (int dy : {-3, 0, 2}) {
                const Bgr p = pixel(x, 60 + dy);
                bool found = false;
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = p == sourceAt(30 + dx, 30 + dy);
                if (linear == 100) {
                    ASSERT_TRUE(found) << x << "," << dy;
                } else if (dy == 0) {
                    // A soft tip blends with what is under it, but its colour is the picked place's.
                    EXPECT_TRUE(found || std::abs(int(p[0]) - int(sourceAt(30, 30)[0])) < 40) << x;
                }
            }
    }
}

} // namespace

namespace {

// A small pump frame enlarged fifty times: the rise from its dark half to its
// light half is a smooth ramp of single levels, not steps of the 1/32 pixel
// grid a fixed-point warp samples on.
TEST(PumpFrames, EnlargedFramesRiseSmoothly)
{
    GreyImage frame;
    frame.width = frame.height = 8;
    frame.pixels.assign(64, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x) frame.pixels[size_t(y) * 8 + size_t(x)] = 255;
    const std::vector<GreyImage> frames{frame};
    const std::vector<bool> selected{true};
    TipSettings s;
    s.type = 9;
    s.pumpFrames = &frames;
    s.pumpSelected = &selected;
    BrushTip tip(s, 1);
    const DabTip& t = tip.tip(400, 0.0);
    ASSERT_EQ(t.mask.width, 400);
    const uint8_t* row = t.mask.row(200);
    std::set<int> levels;
    int worst = 0;
    for (int x = 150; x < 250; ++x) {
        levels.insert(row[x]);
        worst = std::max(worst, std::abs(int(row[x + 1]) - int(row[x])));
    }
    EXPECT_LE(worst, 6);                   // 255 levels over 50 pixels
    EXPECT_GE(levels.size(), 45u);         // a level of its own at nearly every pixel
    EXPECT_EQ(row[100], 0);
    EXPECT_EQ(row[300], 255);
}

} // namespace

namespace {

// A wide hair brush (129 px): painted pixels of the stroke on a white layer.
int hairPaint(const std::function<void()>& stroke, TestLayer& layer)
{
    resetPaintState();
    layer.paint({0, 0, layer.width, layer.height}, 255, 255, 255);
    EXPECT_TRUE(layer.attach(testSurfaceId()));
    kreSelectBrush(0);
    kreSetBrush(kbtHair);
    kreGetBrushCommon()->Size = 129;
    kreGetBrushCommon()->PrimaryColor = 0;
    stroke();
    int painted = 0;
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) painted += layer.at(x, y)[0] < 128;
    return painted;
}

TEST(HairStroke, ASlowTremblingStrokeKeepsItsBristlesAlongTheStroke)
{
    TestLayer layer(400, 200, false);
    const int smooth = hairPaint([] {
        kreHandMouseDown(0, 40, 100);
        for (int x = 40; x <= 360; x += 20) kreHandMouseMove(0, x, 100);
        kreHandMouseUp(0, 360, 100);
    }, layer);
    // The same line drawn slowly, one pixel a move, trembling a pixel up and down.
    const int trembling = hairPaint([] {
        unsigned h = 7;
        kreHandMouseDown(0, 40, 100);
        for (int x = 41; x <= 360; ++x) {
            h = h * 1103515245u + 12345u;
            kreHandMouseMove(0, x, 100 + static_cast<int>((h >> 16) % 3) - 1);
        }
        kreHandMouseUp(0, 360, 100);
    }, layer);
    // Trembling widens each bristle's line by the tremble, no more: no ticks across the stroke.
    EXPECT_LT(trembling, smooth * 2.2) << trembling << " " << smooth;
    // Nothing painted beyond the brush's half width either side.
    for (int x = 0; x < layer.width; ++x) {
        EXPECT_GT(layer.at(x, 100 - 70)[0], 128) << x;
        EXPECT_GT(layer.at(x, 100 + 70)[0], 128) << x;
    }
}

} // namespace
