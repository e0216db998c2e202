// The spreader: strokes that carry, smudge, shuffle and warp the image's own
// colours, on a real surface, pixel by pixel.
#include "PaintTestState.h"
#include "TestLayer.h"

#include "../EngineState.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

using Bgr = std::array<std::uint8_t, 3>;
const Bgr kRed{0, 0, 255}, kBlue{255, 0, 0}, kGreen{0, 255, 0};

class Spreader : public testing::Test {
protected:
    TestLayer layer{60, 30, false};

    void SetUp() override {
        resetPaintState();
        // Red on the left, blue on the right of x = 20.
        layer.paint({0, 0, 20, 30}, 0, 0, 255);
        layer.paint({20, 0, 60, 30}, 255, 0, 0);
        ASSERT_TRUE(layer.attach(testSurfaceId()));
        kreGetBrushCommon()->Size = 7;
        kreGetBrushCommon()->PrimaryColor = 0x00FF00;   // green
        kreSetAction(kreActionSpread);
        TkreSpreadParams& p = *kreGetSpreadParams();
        std::memset(&p, 0, sizeof p);
        p.BlenderIn = p.BlenderOut = 100;
        p.PaletteEntries = 4;
        p.ShufflerDistance = 3;
        p.ShufflerGroupSize = 3;
        p.LuminanceHigh = 255;
        for (int i = 0; i < 5; ++i) {
            p.WarpRange[i] = 100;
            p.WarpParam[i] = 250;
        }
    }
    Bgr pixel(int x, int y) { return {layer.at(x, y)[0], layer.at(x, y)[1], layer.at(x, y)[2]}; }
    void stroke(int x0, int x1, int y = 15) {
        kreHandMouseDown(0, x0, y);
        kreHandMouseMove(0, (x0 + x1) / 2, y);
        kreHandMouseUp(0, x1, y);
    }
};

TEST_F(Spreader, SpreadCarriesThePressColourIntoTheOtherColourAndUndoes) {
    const TestLayer::Snapshot before = layer.snapshot();
    stroke(8, 50);
    for (int x = 25; x < 50; x += 5) EXPECT_EQ(pixel(x, 15), kRed) << x;
    EXPECT_EQ(pixel(40, 2), kBlue);   // beside the path
    CopiedUndo undo(kreGetUndo());
    kreRestoreUndo(&undo.record);
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(Spreader, SpreadCombinesByItsModeAndStepPickerCarriesTheLastDab) {
    kreGetSpreadParams()->SpreadCombineMode = 11;   // higher: red and blue give magenta
    stroke(8, 50);
    EXPECT_EQ(pixel(40, 15), (Bgr{255, 0, 255}));
    layer.paint({0, 0, 20, 30}, 0, 0, 255);
    layer.paint({20, 0, 60, 30}, 255, 0, 0);
    kreSyncBackSurface();
    // Step pixels: each dab takes the layer's colour (before the stroke)
    // where the last one stood, not the paint the stroke brought there.
    kreGetSpreadParams()->SpreadCombineMode = 0;
    kreGetSpreadParams()->PickerMode = 2;
    stroke(8, 50);
    EXPECT_EQ(pixel(12, 15), kRed);
    EXPECT_EQ(pixel(45, 15), kBlue);
}

TEST_F(Spreader, TheThreePickerModesPickFromTheLayerBeforeTheStrokeAndDiffer) {
    // A ramp across the layer: every column has its own colour.
    for (int x = 0; x < 60; ++x) layer.paint({x, 0, x + 1, 30}, static_cast<std::uint8_t>(4 * x), 100, static_cast<std::uint8_t>(250 - 4 * x));
    kreSyncBackSurface();
    const TestLayer::Snapshot ramp = layer.snapshot();
    auto column = [&](int x) { return Bgr{static_cast<std::uint8_t>(4 * x), 100, static_cast<std::uint8_t>(250 - 4 * x)}; };
    std::array<std::vector<Bgr>, 3> rows;
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        layer.pixels = ramp.pixels;
        kreSyncBackSurface();
        kreGetSpreadParams()->PickerMode = mode;
        kreHandMouseDown(0, 5, 15);
        kreHandMouseMove(0, 20, 15);
        kreHandMouseMove(0, 35, 15);
        kreHandMouseUp(0, 50, 15);
        for (int x = 0; x < 60; ++x) rows[mode].push_back(pixel(x, 15));
        switch (mode) {
        case 0:   // the press colour all along
            EXPECT_EQ(pixel(30, 15), column(5));
            EXPECT_EQ(pixel(48, 15), column(5));
            break;
        case 1:   // each move carries the colour where the pen stood before it
            EXPECT_EQ(pixel(28, 15), column(20));
            EXPECT_EQ(pixel(45, 15), column(35));
            break;
        case 2: {   // each dab the colour under the last dab: the ramp itself, nearby
            std::set<Bgr> distinct;
            for (int x = 12; x <= 48; ++x) {
                bool near = false;
                for (int d = -5; d <= 5; ++d) near |= pixel(x, 15) == column(x + d);
                EXPECT_TRUE(near) << x;
                distinct.insert(pixel(x, 15));
            }
            EXPECT_GT(distinct.size(), 20u);
            break;
        }
        }
    }
    EXPECT_NE(rows[0], rows[1]);
    EXPECT_NE(rows[1], rows[2]);
    EXPECT_NE(rows[0], rows[2]);
}

TEST_F(Spreader, PickPointNamesTheColour) {
    layer.paint({50, 0, 60, 5}, 0, 255, 0);
    kreSyncBackSurface();
    TkreSpreadParams& p = *kreGetSpreadParams();
    p.PickAtPoint = true;
    p.PickX = 55;
    p.PickY = 2;
    stroke(8, 40);
    EXPECT_EQ(pixel(10, 15), kGreen);
    EXPECT_EQ(pixel(35, 15), kGreen);
    p.PickX = 1 << 30;   // far outside: the nearest pixel, never past the image
    p.PickY = -(1 << 30);
    stroke(8, 40, 20);
}

TEST_F(Spreader, SmudgeFadesAsTheBufferPicksUpWhatItCrosses) {
    TkreSpreadParams& p = *kreGetSpreadParams();
    p.SpreadMode = 1;
    p.BlenderIn = 0;   // the buffer keeps the red it started with
    stroke(8, 50);
    EXPECT_EQ(pixel(45, 15), kRed);
    layer.paint({0, 0, 20, 30}, 0, 0, 255);
    layer.paint({20, 0, 60, 30}, 255, 0, 0);
    kreSyncBackSurface();
    p.BlenderIn = 50;   // picks up half of the blue at every dab: the red is soon gone
    stroke(8, 50);
    EXPECT_GT(pixel(30, 15)[2], pixel(45, 15)[2]);
    EXPECT_LE(pixel(45, 15)[2], 3);
    EXPECT_GE(pixel(45, 15)[0], 252);
    // Laying down nothing changes nothing.
    layer.paint({0, 0, 20, 30}, 0, 0, 255);
    layer.paint({20, 0, 60, 30}, 255, 0, 0);
    kreSyncBackSurface();
    const TestLayer::Snapshot before = layer.snapshot();
    p.BlenderOut = 0;
    stroke(8, 50);
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(Spreader, MulticolourMixesThePickedColourWithThePrimary) {
    TkreSpreadParams& p = *kreGetSpreadParams();
    p.SpreadMode = 2;
    p.MulticolorMode = 1;   // either one, dab by dab
    stroke(8, 50);
    std::set<Bgr> seen;
    for (int x = 12; x < 47; ++x) seen.insert(pixel(x, 15));
    EXPECT_TRUE(seen.count(kRed) && seen.count(kGreen));
    for (const Bgr& c : seen) EXPECT_TRUE(c == kRed || c == kGreen) << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
    // A gradient to the primary: red at the start, green by the end.
    layer.paint({0, 0, 60, 30}, 0, 0, 255);
    kreSyncBackSurface();
    p.MulticolorMode = 2;
    kreGetBrushCommon()->GradientStep = 8.0f;
    stroke(5, 55);
    EXPECT_GT(pixel(6, 15)[2], 200);
    EXPECT_EQ(pixel(54, 15), kGreen);
}

// The random-neighbour modes take their neighbour from `PaletteEntries` places on a
// circle of the brush's radius; the random walker moves between adjacent places.
TEST_F(Spreader, RandomNeighbourEntriesAndWalkerChooseThePlaces) {
    TkreSpreadParams& p = *kreGetSpreadParams();
    p.SpreadMode = 2;
    p.MulticolorMode = 7;   // solid: the picked colour or the neighbour, dab by dab
    p.PaletteEntries = 1;   // the one place to the right: blue beside x = 18
    auto downStroke = [&] {
        kreHandMouseDown(0, 18, 3);
        kreHandMouseMove(0, 18, 15);
        kreHandMouseUp(0, 18, 27);
    };
    downStroke();
    std::set<Bgr> seen;
    for (int y = 4; y < 27; ++y) seen.insert(pixel(18, y));
    EXPECT_TRUE(seen.count(kRed) && seen.count(kBlue));
    for (const Bgr& c : seen) EXPECT_TRUE(c == kRed || c == kBlue);
    const TestLayer::Snapshot one = layer.snapshot();
    auto again = [&] {
        layer.paint({0, 0, 20, 30}, 0, 0, 255);
        layer.paint({20, 0, 60, 30}, 255, 0, 0);
        kreSyncBackSurface();
        downStroke();
        return layer.snapshot();
    };
    p.PaletteEntries = 16;
    const TestLayer::Snapshot many = again();
    EXPECT_NE(many, one);
    p.RandomWalker = 1;
    EXPECT_NE(again(), many);
    // The short-palette modes use the whole palette; entries and walker are not theirs.
    const TkreColor pal[2] = {0x00FF00, 0x000000};
    kreSetShortPalette(pal, 2);
    p.MulticolorMode = 5;
    p.PaletteEntries = 1;
    p.RandomWalker = 0;
    again();
    seen.clear();
    for (int y = 4; y < 27; ++y) seen.insert(pixel(18, y));
    EXPECT_TRUE(seen.count(kGreen) && seen.count(Bgr{0, 0, 0}));
}

TEST_F(Spreader, ShufflerTakesColoursOnlyFromNeighboursAtItsDistance) {
    TkreSpreadParams& p = *kreGetSpreadParams();
    p.SpreadMode = 3;
    stroke(5, 55);
    // Far from the edge every neighbour has the pixel's own colour.
    EXPECT_EQ(pixel(10, 15), kRed);
    EXPECT_EQ(pixel(40, 15), kBlue);
    // At the edge the colours are red, blue or (under the tip's soft rim) a
    // mix of the two; nothing else comes in.
    int mixedIn = 0;
    for (int x = 14; x < 26; ++x) {
        const Bgr c = pixel(x, 15);
        EXPECT_EQ(c[1], 0) << x;
        EXPECT_NEAR(c[0] + c[2], 255, 2) << x;
        mixedIn += c != (x < 20 ? kRed : kBlue);
    }
    EXPECT_GT(mixedIn, 0);
}

TEST_F(Spreader, WarperMovesPixelsOnlyUnderTheTip) {
    // Vertical stripes to warp.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            const std::uint8_t v = (x / 3) % 2 ? 255 : 0;
            layer.at(x, y)[0] = layer.at(x, y)[1] = layer.at(x, y)[2] = v;
        }
    kreSyncBackSurface();
    const TestLayer::Snapshot before = layer.snapshot();
    TkreSpreadParams& p = *kreGetSpreadParams();
    p.SpreadMode = 4;
    p.WarpOn[2] = true;   // twirl
    p.WarpParam[2] = 20.0;
    kreGetBrushCommon()->Size = 15;
    kreDrawLine(30, 15, 30, 15, 1);
    int changed = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            if (pixel(x, y) == Bgr{layer.at(x, y)[0], layer.at(x, y)[0], layer.at(x, y)[0]} &&
                std::memcmp(layer.at(x, y), before.pixels.data() + std::size_t(29 - y) * layer.stride + x * 3, 3) == 0)
                continue;
            ++changed;
            EXPECT_LE(std::abs(x - 30) + 0, 8) << x << "," << y;
            EXPECT_LE(std::abs(y - 15), 8) << x << "," << y;
        }
    EXPECT_GT(changed, 10);
}

// The engine's first warper settings visibly move a striped picture.
TEST(SpreaderStart, FirstWarperSettingsShow) {
    resetPaintState();
    TestLayer layer{60, 30, false};
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            const std::uint8_t v = (x / 3) % 2 ? 255 : 0;
            layer.at(x, y)[0] = layer.at(x, y)[1] = layer.at(x, y)[2] = v;
        }
    ASSERT_TRUE(layer.attach(testSurfaceId()));
    const TestLayer::Snapshot before = layer.snapshot();
    auto fresh = std::make_unique<kre::EngineState>();
    *kreGetSpreadParams() = fresh->spread();
    kreGetSpreadParams()->SpreadMode = 4;
    kreGetBrushCommon()->Size = 20;
    kreSetAction(kreActionSpread);
    kreDrawLine(30, 15, 30, 15, 1);
    int changed = 0, strongly = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            const int d = std::abs(int(layer.at(x, y)[0]) - int(before.pixels[std::size_t(29 - y) * layer.stride + x * 3]));
            changed += d > 0;
            strongly += d > 60;
        }
    EXPECT_GT(changed, 60);
    EXPECT_GT(strongly, 20);
}

// The warper's output switches and blend sliders each change the stroke.
TEST_F(Spreader, WarperMaskAndBlendersShapeItsOutput) {
    TkreSpreadParams& p = *kreGetSpreadParams();
    p.SpreadMode = 4;
    p.WarpOn[2] = true;   // twirl
    p.WarpParam[2] = 20.0;
    kreGetBrushCommon()->Size = 15;
    kreGetBrushCommon()->Capacity = 60;
    auto dab = [&] {
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x) {
                const std::uint8_t v = (x / 3) % 2 ? 255 : 0;
                layer.at(x, y)[0] = layer.at(x, y)[1] = layer.at(x, y)[2] = v;
            }
        kreSyncBackSurface();
        kreDrawLine(30, 15, 30, 15, 1);
        return layer.snapshot();
    };
    const TestLayer::Snapshot none = dab();
    p.WarpMaskHard = 1;
    const TestLayer::Snapshot hard = dab();
    EXPECT_NE(hard, none);
    p.WarpMaskHard = 0;
    p.WarpMaskSoft = 1;
    EXPECT_NE(dab(), hard);
    p.WarpMaskSoft = 0;
    p.BlenderIn = 40;
    const TestLayer::Snapshot halfIn = dab();
    EXPECT_NE(halfIn, none);
    p.BlenderOut = 40;
    EXPECT_NE(dab(), halfIn);
    // Nothing taken in, or nothing laid on: the picture stays.
    p.BlenderIn = 0;
    p.BlenderOut = 100;
    const TestLayer::Snapshot still = dab();
    p.WarpOn[2] = false;
    EXPECT_EQ(dab(), still);
}

// A photo-like picture: smooth colour ramps with a little texture.
static void paintPhoto(TestLayer& layer) {
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            std::uint8_t* q = layer.at(x, y);
            q[0] = static_cast<std::uint8_t>(30 + 3 * x + (x * 7 + y * 13) % 11);
            q[1] = static_cast<std::uint8_t>(200 - 5 * y + (x * 5 + y * 3) % 9);
            q[2] = static_cast<std::uint8_t>(220 - 3 * x + 2 * y);
        }
    kreSyncBackSurface();
}

// Each of the warper's six colour picker modes paints its own stroke.
TEST_F(Spreader, WarperPickerModesEachPaintTheirOwnStroke) {
    TkreSpreadParams& p = *kreGetSpreadParams();
    p.SpreadMode = 4;
    p.WarpOn[0] = true;   // blob
    kreGetBrushCommon()->Size = 11;
    kreGetBrushCommon()->Step = 3;
    kreGetBrushCommon()->SecondaryColor = 0xFF0000;
    kreGetBrushCommon()->SchemeIndex = 0;
    std::vector<TestLayer::Snapshot> strokes;
    for (int mode = 0; mode < 6; ++mode) {
        paintPhoto(layer);
        p.WarperPickerMode = mode;
        kreHandMouseDown(0, 6, 15);
        kreHandMouseMove(0, 22, 12);
        kreHandMouseMove(0, 38, 18);
        kreHandMouseUp(0, 54, 15);
        strokes.push_back(layer.snapshot());
    }
    for (int a = 0; a < 6; ++a)
        for (int b = a + 1; b < 6; ++b) EXPECT_NE(strokes[a], strokes[b]) << a << " vs " << b;
    // "Step with brush color scheme" lays the primary colour (green) in.
    paintPhoto(layer);
    const Bgr photoCentre = pixel(30, 15);
    layer.pixels = strokes[5].pixels;
    EXPECT_GT(int(pixel(30, 15)[1]) - int(photoCentre[1]), -5);
}

// The combine modes read the image operand from the output or the input as
// the render switch says; the default combine mode does not read it at all.
TEST_F(Spreader, ArithDirectChoosesTheImageOperand) {
    kreGetBrushCommon()->Step = 1;
    auto strokeWith = [&](int combine, int arith) {
        paintPhoto(layer);
        kreGetSpreadParams()->SpreadCombineMode = combine;
        kreGetRenderParams()->ArithDirect = arith;
        stroke(8, 50);
        return layer.snapshot();
    };
    EXPECT_NE(strokeWith(13, 0), strokeWith(13, 1));   // average: dabs build on their own paint
    EXPECT_EQ(strokeWith(0, 0), strokeWith(0, 1));
    kreGetRenderParams()->ArithDirect = 0;
}

// "Blend brush with output image": off, the colour-laying modes blend each
// pixel from the input by the strongest dab that covered it, so a slow stroke
// at part capacity stays at that strength; on, dabs build up over what the
// stroke already laid. Smudge moves the output's own pixels either way.
TEST_F(Spreader, BlendDirectChoosesWhetherColourDabsBuildUp) {
    kreGetBrushCommon()->Step = 1;
    kreGetBrushCommon()->Capacity = 40;
    auto redAt40 = [&](int blendDirect) {
        layer.paint({0, 0, 20, 30}, 0, 0, 255);
        layer.paint({20, 0, 60, 30}, 255, 0, 0);
        kreSyncBackSurface();
        kreGetRenderParams()->BlendDirect = blendDirect;
        stroke(8, 50);
        return int(pixel(40, 15)[2]);
    };
    const int once = redAt40(0);
    EXPECT_NEAR(once, 102, 4);          // blue taken 40 % of the way to red
    EXPECT_GT(redAt40(1), 200);         // dab over dab: nearly red
    // Each stroke starts with no coverage: a second stroke over the first one's
    // result (now the input) takes it on again by the same share.
    redAt40(0);
    kreSyncBackSurface();
    stroke(8, 50);
    EXPECT_NEAR(int(pixel(40, 15)[2]), once + (255 - once) * 40 / 100, 4);

    kreGetSpreadParams()->SpreadMode = 1;
    kreGetBrushCommon()->Capacity = 100;
    std::vector<TestLayer::Snapshot> smudged;
    for (int blendDirect : {0, 1}) {
        paintPhoto(layer);
        kreSyncBackSurface();
        kreGetRenderParams()->BlendDirect = blendDirect;
        stroke(8, 50);
        smudged.push_back(layer.snapshot());
    }
    EXPECT_EQ(smudged[0], smudged[1]);
    kreGetRenderParams()->BlendDirect = 0;
}

TEST_F(Spreader, IsNotAnApplyAndWildBlocksAreSafe) {
    EXPECT_FALSE(kreApplyOnImage(nullptr, katWholeImage));
    TkreSpreadParams& p = *kreGetSpreadParams();
    for (int mode = -1; mode <= 5; ++mode) {
        p.SpreadMode = mode;
        p.BlenderIn = p.BlenderOut = 1 << 30;
        p.SpreadCombineMode = 99;
        p.PickerMode = -7;
        p.MulticolorMode = 1000;
        p.PaletteEntries = 1 << 30;
        p.ShufflerMode = 77;
        p.ShufflerDistance = -5;
        p.ShufflerGroupSize = 1 << 30;
        p.ShufflerSortGroup = 9;
        for (int i = 0; i < 5; ++i) {
            p.WarpOn[i] = true;
            p.WarpRange[i] = 1 << 30;
            p.WarpParam[i] = std::numeric_limits<double>::quiet_NaN();
        }
        stroke(-100, 200);
        kreDrawLine(-2000000000, 5, 2000000000, 5, 1);
    }
    const TkrePoint pts[3] = {{5, 5}, {50, 20}, {10, 25}};
    TkreShapeParams shape{};
    shape.Closed = true;
    shape.Outlined = true;
    p.SpreadMode = 0;
    EXPECT_TRUE(kreDrawPoly(pts, 3, &shape, 1));
}

} // namespace

namespace {

// Smudge at its initial 100 / 100 dragged along a checkerboard: what it
// drags is smeared smoothly along the stroke, not combed into rows and
// chevrons of the squares it crossed.
TEST(SmudgeDrag, SmearsSmoothlyAlongTheStroke) {
    resetPaintState();
    TestLayer layer(300, 100, false);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x) {
            const bool dark = ((x / 12) + (y / 9)) % 2;
            layer.paint({x, y, x + 1, y + 1}, dark ? 200 : 40, 100, dark ? 60 : 220);
        }
    ASSERT_TRUE(layer.attach(testSurfaceId()));
    kreSelectBrush(0);
    kreGetBrushCommon()->Size = 30;
    auto* neon = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
    neon->FallofIndex = 2;
    neon->TrigonometricValue = 50;
    kreSetAction(kreActionSpread);
    TkreSpreadParams& p = *kreGetSpreadParams();
    std::memset(&p, 0, sizeof p);
    p.SpreadMode = 1;
    p.BlenderIn = p.BlenderOut = 100;
    auto variation = [&](int y) {
        int sum = 0;
        for (int x = 80; x < 220; ++x) sum += std::abs(int(layer.at(x + 1, y)[0]) - int(layer.at(x, y)[0]));
        return sum;
    };
    const int before = variation(50) + variation(45) + variation(55);
    kreHandMouseDown(0, 30, 50);
    for (int k = 1; k <= 25; ++k) kreHandMouseMove(0, 30 + 9 * k, 50);
    kreHandMouseUp(0, 255, 50);
    const int after = variation(50) + variation(45) + variation(55);
    EXPECT_LT(after, before / 3) << before << " -> " << after;
}

} // namespace
