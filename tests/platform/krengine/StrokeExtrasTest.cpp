// What a finished stroke does beyond its dabs: stroke filters, bump and
// stroke shadow, their reach and their undo; the filled figure's exclusions;
// the rendering modes on a filter stroke.
#include "FilterTestImage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

namespace {

using Bgr = std::array<std::uint8_t, 3>;
const Bgr kGrey{128, 128, 128};

class StrokeExtras : public testing::Test {
protected:
    TestLayer layer{60, 40, false};

    void SetUp() override {
        resetPaintState();
        kreGetShadowParams()->ShadowType = 0;
        layer.paint({0, 0, layer.width, layer.height}, 128, 128, 128);
        ASSERT_TRUE(layer.attach(testSurfaceId()));
    }
    void TearDown() override { kreGetShadowParams()->ShadowType = 0; }
    Bgr pixel(int x, int y) { return {layer.at(x, y)[0], layer.at(x, y)[1], layer.at(x, y)[2]}; }
    TkreBrushCommon& brush() { return *kreGetBrushCommon(); }
    // The same red line without extras, for comparison.
    TestLayer::Snapshot plainLine() {
        TestLayer::Snapshot before = layer.snapshot();
        TkreBrushCommon saved = brush();
        const int shadow = kreGetShadowParams()->ShadowType;
        TkreBrushCommon& c = brush();
        c.InvertOn = c.BlurOn = c.MedianOn = c.BumpOn = false;
        kreGetShadowParams()->ShadowType = 0;
        kreDrawLine(10, 20, 50, 20, 1);
        TestLayer::Snapshot line = layer.snapshot();
        brush() = saved;
        kreGetShadowParams()->ShadowType = shadow;
        layer.pixels = before.pixels;
        kreSyncBackSurface();
        return line;
    }
    bool same(const TestLayer::Snapshot& s, int x, int y) {
        return std::memcmp(s.pixels.data() + std::size_t(layer.height - 1 - y) * layer.stride + 3 * x, layer.at(x, y), 3) == 0;
    }
};

TEST_F(StrokeExtras, InvertFilterMixesTheInvertedPaintInOnlyWhereTheStrokeCovers) {
    const TestLayer::Snapshot line = plainLine();
    brush().InvertOn = true;
    brush().InvertValue = 255;
    ASSERT_TRUE(kreDrawLine(10, 20, 50, 20, 1));
    EXPECT_EQ(pixel(30, 20), (Bgr{255, 255, 0}));   // red, inverted
    // Wherever the line left grey, nothing changed.
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            const std::uint8_t* l = line.pixels.data() + std::size_t(layer.height - 1 - y) * layer.stride + 3 * x;
            if (Bgr{l[0], l[1], l[2]} == kGrey) {
                ASSERT_EQ(pixel(x, y), kGrey) << x << "," << y;
            }
        }
    // Half strength: half way between red and its inverse.
    layer.paint({0, 0, 60, 40}, 128, 128, 128);
    kreSyncBackSurface();
    brush().InvertValue = 128;
    kreDrawLine(10, 20, 50, 20, 1);
    EXPECT_NEAR(pixel(30, 20)[0], 128, 1);
    EXPECT_NEAR(pixel(30, 20)[2], 127, 1);
}

TEST_F(StrokeExtras, BlurAndMedianSoftenTheStrokeInsideItsCoverageAndUndoExactly) {
    const TestLayer::Snapshot before = layer.snapshot();
    const TestLayer::Snapshot line = plainLine();
    brush().BlurOn = true;
    brush().BlurValue = 3;
    ASSERT_TRUE(kreDrawLine(10, 20, 50, 20, 1));
    int differs = 0;
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            const bool lineTouched = !(std::memcmp(line.pixels.data() + std::size_t(layer.height - 1 - y) * layer.stride + 3 * x,
                                                   before.pixels.data() + std::size_t(layer.height - 1 - y) * layer.stride + 3 * x, 3) == 0);
            if (!lineTouched) {
                ASSERT_EQ(pixel(x, y), kGrey) << x << "," << y;
            }
            differs += !same(line, x, y);
        }
    EXPECT_GT(differs, 20);   // the rim of the line is softened
    EXPECT_EQ(pixel(30, 20), (Bgr{0, 0, 255}));   // its middle stays red
    CopiedUndo undo(kreGetUndo());
    kreRestoreUndo(&undo.record);
    EXPECT_EQ(layer.snapshot(), before);
    // Median of a thin speckle-free line: it stays within the coverage too.
    brush().BlurOn = false;
    brush().MedianOn = true;
    brush().MedianValue = 2;
    ASSERT_TRUE(kreDrawLine(10, 20, 50, 20, 1));
    EXPECT_EQ(pixel(30, 5), kGrey);
}

TEST_F(StrokeExtras, BumpShadesTheStrokeEdgesFacingAwayFromTheLightAndNothingElse) {
    const TestLayer::Snapshot line = plainLine();
    TkreBrushCommon& c = brush();
    c.Size = 11;
    c.BumpOn = true;
    c.BumpScaleValue = 4.0f;
    c.BumpXoffsetValue = 0;
    c.BumpYoffsetValue = 2;
    ASSERT_TRUE(kreDrawLine(10, 20, 50, 20, 1));
    // Heights step down towards +y at the lower rim: those pixels lighten;
    // the upper rim darkens; the flat middle keeps the line's colour.
    EXPECT_EQ(pixel(30, 20), (Bgr{0, 0, 255}));
    EXPECT_GT(int(pixel(30, 24)[0]), 0);
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x)
            if (pixel(x, y) != kGrey) {
                EXPECT_LE(std::abs(y - 20), 6) << x << "," << y;
            }
    // Threshold above every height: no bump.
    layer.paint({0, 0, 60, 40}, 128, 128, 128);
    kreSyncBackSurface();
    c.BumpThresholdValue = 255;
    kreDrawLine(10, 20, 50, 20, 1);
    EXPECT_EQ(pixel(30, 24), (Bgr{0, 0, 255}));
    // Wild values are clamped.
    c.BumpScaleValue = std::numeric_limits<float>::quiet_NaN();
    c.BumpXoffsetValue = 1 << 30;
    c.BumpRoughnessValue = -5;
    c.BumpThresholdValue = 1 << 30;
    kreDrawLine(10, 20, 50, 20, 1);
}

TEST_F(StrokeExtras, StrokeShadowFallsOffsetUnderTheStrokeAndIsInItsUndo) {
    const TestLayer::Snapshot before = layer.snapshot();
    TkreShadowParams& p = *kreGetShadowParams();
    p.ShadowType = 1;
    p.OffsetX = 0;
    p.OffsetY = 8;
    p.BlurInPixels = true;
    p.Blur = 0;
    p.ShadowCapacity = 100;
    p.ShadowColor = 0;
    ASSERT_TRUE(kreDrawLine(10, 20, 50, 20, 1));
    EXPECT_EQ(pixel(30, 28), (Bgr{0, 0, 0}));          // the shadow, below the line
    EXPECT_EQ(pixel(30, 20), (Bgr{0, 0, 255}));        // the line itself stays on top
    EXPECT_EQ(pixel(30, 12), kGrey);
    const TkreRect u = kreGetUndo()->Region;
    EXPECT_GE(u.Bottom, 29);
    CopiedUndo undo(kreGetUndo());
    kreRestoreUndo(&undo.record);
    EXPECT_EQ(layer.snapshot(), before);
    // "Plus" darkens by multiplying.
    p.ShadowType = 2;
    p.ShadowColor = 0x808080;
    ASSERT_TRUE(kreDrawLine(10, 20, 50, 20, 1));
    EXPECT_EQ(pixel(30, 28), (Bgr{64, 64, 64}));
}

TEST_F(StrokeExtras, FilledFigureKeepsItsInteriorOutOfTheFiltersWhenAsked) {
    TkreBrushCommon& c = brush();
    c.InvertOn = true;
    c.InvertValue = 255;
    c.PolyColor = 0x00FF00;
    c.PolyExcludeFilters = true;
    const TkrePoint square[4] = {{10, 10}, {50, 10}, {50, 30}, {10, 30}};
    TkreShapeParams shape{};
    shape.Closed = shape.Filled = shape.Outlined = true;
    ASSERT_TRUE(kreDrawPoly(square, 4, &shape, 1));
    EXPECT_EQ(pixel(30, 20), (Bgr{0, 255, 0}));       // interior: green, not inverted
    EXPECT_EQ(pixel(10, 20), (Bgr{255, 255, 0}));     // outline: red inverted
    layer.paint({0, 0, 60, 40}, 128, 128, 128);
    kreSyncBackSurface();
    c.PolyExcludeFilters = false;
    ASSERT_TRUE(kreDrawPoly(square, 4, &shape, 1));
    EXPECT_EQ(pixel(30, 20), (Bgr{255, 0, 255}));     // green inverted
}

TEST(StrokeRenderingModes, ShapeAtOnceEqualsEachTipOnceAndBothDifferFromFilteringEachTip) {
    auto run = [](int mode, bool figure) {
        resetPaintState();
        TestLayer layer(60, 30, false);
        layer.paint({0, 0, 30, 30}, 20, 20, 20);
        layer.paint({30, 0, 60, 30}, 230, 230, 230);
        EXPECT_TRUE(layer.attach(testSurfaceId()));
        kreGetRenderParams()->RenderingMode = mode;
        kreGetBrushCommon()->Size = 9;
        kreSetAction(kreActionFilter33);
        TkreFilter33Params& f = *kreGetFilter33Params();
        f = TkreFilter33Params{};
        f.CodeValid = f.Blue = f.Green = f.Red = true;
        for (int i = 0; i < 9; ++i) f.Kernel[i] = 1;
        f.Div = 9;
        const TkrePoint path[5] = {{10, 15}, {50, 15}, {10, 15}, {50, 15}, {10, 15}};
        if (figure) {
            kreDrawPolySimple(path, 5, 1);
        } else {
            kreHandMouseDown(0, path[0].X, path[0].Y);
            for (int i = 1; i < 5; ++i) kreHandMouseMove(0, path[i].X, path[i].Y);
            kreHandMouseUp(0, path[4].X, path[4].Y);
        }
        return topDown(layer).row(15).clone();
    };
    for (bool figure : {true, false}) EXPECT_EQ(maxDifference(run(3, figure), run(2, figure)), 0) << figure;
    // Filtering at every tip works on what the stroke already filtered, for a
    // hand stroke and for a figure alike.
    for (bool figure : {false, true}) EXPECT_GT(maxDifference(run(1, figure), run(2, figure)), 10) << figure;
}

} // namespace

namespace {

// In the slow rendering mode the stroke filters work dab by dab as the stroke
// goes: a stroke over a textured picture comes out unlike the same stroke
// filtered once at its end, still only where it painted; without filters the
// two modes paint alike.
TEST_F(StrokeExtras, SlowRenderingFiltersEachDab) {
    auto texture = [&] {
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x) {
                std::uint8_t* q = layer.at(x, y);
                q[0] = static_cast<std::uint8_t>(40 + 3 * x + (x * 7 + y * 13) % 23);
                q[1] = static_cast<std::uint8_t>(220 - 4 * y + (x * 5 + y * 3) % 17);
                q[2] = static_cast<std::uint8_t>(200 - 2 * x + 2 * y);
            }
        kreSyncBackSurface();
    };
    texture();
    const TestLayer::Snapshot photo = layer.snapshot();
    TkreBrushCommon& c = brush();
    c.Size = 9;
    c.Step = 2;
    auto strokeIn = [&](int mode) {
        texture();
        kreGetRenderParams()->RenderingMode = mode;
        kreHandMouseDown(0, 10, 20);
        kreHandMouseMove(0, 25, 16);
        kreHandMouseMove(0, 38, 24);
        kreHandMouseUp(0, 50, 20);
        kreGetRenderParams()->RenderingMode = 0;
        return layer.snapshot();
    };
    const TestLayer::Snapshot plainAtEnd = strokeIn(0);
    EXPECT_EQ(strokeIn(1), plainAtEnd);
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        c.BlurOn = which == 0;
        c.BlurValue = 2;
        c.MedianOn = which == 1;
        c.MedianValue = 2;
        c.InvertOn = which == 2;
        c.InvertValue = 100;
        const TestLayer::Snapshot atEnd = strokeIn(0);
        const TestLayer::Snapshot perDab = strokeIn(1);
        EXPECT_NE(atEnd, plainAtEnd);
        EXPECT_NE(perDab, atEnd);
        // Untouched by the plain stroke: untouched by the filtered one.
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x) {
                const std::size_t at = std::size_t(layer.height - 1 - y) * layer.stride + 3 * x;
                if (std::memcmp(plainAtEnd.pixels.data() + at, photo.pixels.data() + at, 3) == 0) {
                    ASSERT_EQ(std::memcmp(perDab.pixels.data() + at, photo.pixels.data() + at, 3), 0) << x << "," << y;
                }
            }
        // Undo restores the picture.
        CopiedUndo undo(kreGetUndo());
        kreRestoreUndo(&undo.record);
        EXPECT_EQ(layer.snapshot(), photo);
    }
    c.BlurOn = c.MedianOn = c.InvertOn = false;
}

} // namespace
