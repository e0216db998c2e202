// The warp tool's drag warps, the quadrangle transform and the mesh warp on a
// real surface, checked pixel by pixel.
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bgr = std::array<std::uint8_t, 3>;

structWarpSettings plainWarp(int mode) {
    structWarpSettings s{};
    s.Mode = mode;
    s.Antialias = true;
    s.Blue = s.Green = s.Red = true;
    s.Capacity = 100;
    s.StrengthMode = 1;
    s.Strength = 100;
    s.BqFactor = 0.5f;
    s.SmearFunction = 0;
    return s;
}

class Warp : public testing::Test {
protected:
    TestLayer layer{120, 100, false};
    int id = 0;

    void SetUp() override {
        resetPaintState();
        checkerboard(8);
        id = testSurfaceId();
        ASSERT_TRUE(layer.attach(id));
        kreSelectBrush(0);
        kreGetBrushCommon()->Size = 20;   // radius 10 for the line modes
    }
    void TearDown() override {
        kreWarpEnd();
        kreDeleteSurfaceById(id);
    }

    void checkerboard(int cell) {
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x) {
                const std::uint8_t v = ((x / cell + y / cell) % 2) ? 230 : 20;
                std::uint8_t* p = layer.at(x, y);
                p[0] = v;
                p[1] = static_cast<std::uint8_t>(v / 2 + x);
                p[2] = static_cast<std::uint8_t>(255 - v);
            }
    }
    void fillWhite() { layer.paint({0, 0, layer.width, layer.height}, 255, 255, 255); }
    void attachAgain() {
        kreDeleteSurfaceById(id);
        id = testSurfaceId();
        ASSERT_TRUE(layer.attach(id));
    }
    Bgr pixel(int x, int y) { return {layer.at(x, y)[0], layer.at(x, y)[1], layer.at(x, y)[2]}; }

    static void drag(structWarpSettings& s, int x0, int y0, int x1, int y1) {
        kreWarpBegin(&s);
        kreWarpExecute(&x0, &y0, &x1, &y1);
        kreWarpEnd();
    }
};

double toSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

struct ModeCase {
    int mode;
    const char* name;
    // Distance of a pixel from the area the mode may change, for a drag
    // S -> E with brush radius r: positive outside.
    std::function<double(double x, double y, double sx, double sy, double ex, double ey, double r)> outside;
};

double circleAtStart(double x, double y, double sx, double sy, double ex, double ey, double) {
    return std::hypot(x - sx, y - sy) - std::hypot(ex - sx, ey - sy);
}
double capsule(double x, double y, double sx, double sy, double ex, double ey, double r) {
    return toSegment(x, y, sx, sy, ex, ey) - r;
}

const ModeCase kModes[] = {
    {0, "Smear", capsule},
    {1, "Move", capsule},
    {2, "Blob", circleAtStart},
    {3, "Blub", circleAtStart},
    {4, "Ripples", [](double x, double y, double sx, double sy, double, double, double r) { return std::hypot(x - sx, y - sy) - r; }},
    {5, "LongRipple", [](double x, double y, double sx, double sy, double, double, double r) { return std::hypot(x - sx, y - sy) - 2 * r; }},
    {6, "Balloon",
     [](double x, double y, double sx, double sy, double ex, double ey, double) {
         return std::hypot(x - (sx + ex) / 2, y - (sy + ey) / 2) - std::hypot(ex - sx, ey - sy) / 2;
     }},
    {7, "DoubleBalloon", circleAtStart},
    {8, "Splash", circleAtStart},
    {9, "InsideTwirl", circleAtStart},
    {10, "OutsideTwirl", circleAtStart},
    {11, "FullTwirl", circleAtStart},
    {12, "Disorder", circleAtStart},
    {13, "Motion", capsule},
    {14, "WavesHorizontal", capsule},
    {15, "WavesVertical", capsule},
    {16, "Explode", circleAtStart},
    {17, "Implode", circleAtStart},
};

class WarpModes : public Warp, public testing::WithParamInterface<ModeCase> {};

// Every mode changes the image near the drag, leaves every pixel outside its
// radius as it was, and its undo record gives back the image byte for byte.
TEST_P(WarpModes, ChangeOnlyInsideTheirRadiusAndUndoExactly) {
    const ModeCase& c = GetParam();
    const TestLayer::Snapshot before = layer.snapshot();
    structWarpSettings s = plainWarp(c.mode);
    const int sx = 57, sy = 47, ex = 73, ey = 58;   // not on the cell grid
    drag(s, sx, sy, ex, ey);

    int changed = 0;
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            const bool same = std::equal(layer.at(x, y), layer.at(x, y) + 3, before.pixels.data() +
                                         (layer.at(x, y) - layer.pixels.data()));
            if (!same) {
                ++changed;
                ASSERT_LE(c.outside(x, y, sx, sy, ex, ey, 10.0), 1.5) << c.name << " changed (" << x << ", " << y << ")";
            }
        }
    EXPECT_GT(changed, 20) << c.name << " changed almost nothing";

    // The program adds the record and commits; undo gives the checkerboard back.
    CopiedUndo record(kreGetUndo());
    EXPECT_FALSE(record.pixels.empty());
    kreCommit();
    kreRestoreUndo(&record.record);
    EXPECT_EQ(layer.snapshot(), before) << c.name;
    EXPECT_EQ(layer.back(), before) << c.name << ": the back copy follows the undo";
}

INSTANTIATE_TEST_SUITE_P(AllDragModes, WarpModes, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

// The smear drags the content at the press along the drag with a linear
// falloff across the brush: every pixel agrees with that formula sampled
// bilinearly from the image before the drag.
TEST_F(Warp, SmearFollowsItsFormulaEverywhere) {
    auto smooth = [](int x, int y, int c) { return 128.0 + 100.0 * std::sin(x / 7.0 + c) * std::cos(y / 9.0 - c); };
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x)
            for (int c = 0; c < 3; ++c) layer.at(x, y)[c] = static_cast<std::uint8_t>(std::lround(smooth(x, y, c)));
    attachAgain();
    const TestLayer::Snapshot before = layer.snapshot();
    auto original = [&](double x, double y, int c) {
        x = std::clamp(x, 0.0, layer.width - 1.0);
        y = std::clamp(y, 0.0, layer.height - 1.0);
        const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
        const int x1 = std::min(x0 + 1, layer.width - 1), y1 = std::min(y0 + 1, layer.height - 1);
        const double fx = x - x0, fy = y - y0;
        auto at = [&](int px, int py) {
            return double(before.pixels[static_cast<std::size_t>(layer.at(px, py) - layer.pixels.data()) + static_cast<std::size_t>(c)]);
        };
        return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
    };
    kreGetBrushCommon()->Size = 30;
    structWarpSettings s = plainWarp(0);
    s.StrengthMode = 0;   // strong: the content at the press reaches the end
    const double sx = 40, sy = 60, ex = 75, ey = 35, r = 15;
    drag(s, 40, 60, 75, 35);
    int checked = 0;
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            const double dx = ex - sx, dy = ey - sy;
            const double t = std::clamp(((x - sx) * dx + (y - sy) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            const double d = std::hypot(x - sx - t * dx, y - sy - t * dy);
            const double m = d < r ? t * (1 - d / r) : 0.0;
            for (int c = 0; c < 3; ++c) {
                const double expected = original(x - dx * m, y - dy * m, c);
                ASSERT_NEAR(layer.at(x, y)[c], expected, 2.0) << "(" << x << ", " << y << ") channel " << c;
            }
            checked += m > 0.2;
        }
    EXPECT_GT(checked, 200) << "the drag moved a fair part of the brush's path";
}

TEST_F(Warp, MoveCarriesASquareByTheDrag) {
    fillWhite();
    layer.paint({40, 40, 46, 46}, 0, 0, 200);
    attachAgain();
    kreGetBrushCommon()->Size = 40;   // the square lies well inside the moved area
    structWarpSettings s = plainWarp(1);
    drag(s, 43, 43, 63, 48);
    for (int y = 40; y < 46; ++y)
        for (int x = 40; x < 46; ++x)
            EXPECT_EQ(pixel(x + 20, y + 5), (Bgr{0, 0, 200})) << "(" << x + 20 << ", " << y + 5 << ")";
    EXPECT_EQ(pixel(59, 44), (Bgr{255, 255, 255})) << "just left of the moved square";
    EXPECT_EQ(pixel(66, 48), (Bgr{255, 255, 255})) << "just right of the moved square";
}

// The strength sets how far the moved area travels (the drag times 2, 1, 0.5 or the custom
// value / 100); the smear function shapes how its rim lets go. Every setting gives its own
// picture.
TEST_F(Warp, MoveFollowsTheStrengthAndTheSmearFunction) {
    struct Travel {
        const char* name;
        int strengthMode, strength;
        double factor;
    };
    const Travel travels[] = {
        {"Strong", 0, 100, 2.0}, {"Medium", 1, 100, 1.0}, {"Week", 2, 100, 0.5}, {"Custom 150", 3, 150, 1.5},
        {"Custom 75", 3, 75, 0.75},
    };
    for (const Travel& c : travels) {
        SCOPED_TRACE(c.name);
        fillWhite();
        layer.paint({40, 40, 46, 46}, 0, 0, 200);
        attachAgain();
        kreGetBrushCommon()->Size = 40;
        structWarpSettings s = plainWarp(1);
        s.StrengthMode = c.strengthMode;
        s.Strength = c.strength;
        drag(s, 43, 43, 63, 47);   // a drag of (20, 4)
        const int tx = int(std::lround(20 * c.factor)), ty = int(std::lround(4 * c.factor));
        for (int y = 41; y < 45; ++y)
            for (int x = 41; x < 45; ++x)
                EXPECT_EQ(pixel(x + tx, y + ty), (Bgr{0, 0, 200})) << "(" << x + tx << ", " << y + ty << ")";
        kreRollback();
    }
    // On the checkerboard every strength and every shape of the rim differs from the others.
    struct Setting {
        const char* name;
        int strengthMode, strength, function;
        float bq;
    };
    const Setting settings[] = {
        {"Strong", 0, 100, 0, 0.5f},           {"Medium", 1, 100, 0, 0.5f},       {"Week", 2, 100, 0, 0.5f},
        {"Custom 150", 3, 150, 0, 0.5f},       {"Custom 300", 3, 300, 0, 0.5f},   {"Bi-quadratic 0.2", 1, 100, 1, 0.2f},
        {"Bi-quadratic 0.9", 1, 100, 1, 0.9f},
    };
    checkerboard(4);
    attachAgain();
    kreGetBrushCommon()->Size = 40;
    std::vector<TestLayer::Snapshot> results;
    for (const Setting& c : settings) {
        structWarpSettings s = plainWarp(1);
        s.StrengthMode = c.strengthMode;
        s.Strength = c.strength;
        s.SmearFunction = c.function;
        s.BqFactor = c.bq;
        drag(s, 50, 50, 62, 54);
        results.push_back(layer.snapshot());
        kreRollback();
    }
    for (std::size_t i = 0; i < results.size(); ++i)
        for (std::size_t j = i + 1; j < results.size(); ++j)
            EXPECT_NE(results[i], results[j]) << settings[i].name << " and " << settings[j].name;
}

// On a layer with alpha the alpha moves with the colour, and undo gives both back.
TEST_F(Warp, AlphaMovesWithTheColourAndUndoesExactly) {
    TestLayer withAlpha(80, 60, true, 3);
    withAlpha.paint({0, 0, 80, 60}, 255, 255, 255, 40);
    withAlpha.paint({20, 20, 26, 26}, 0, 0, 200, 250);
    const int alphaId = testSurfaceId();
    ASSERT_TRUE(withAlpha.attach(alphaId));
    const TestLayer::Snapshot before = withAlpha.snapshot();
    kreGetBrushCommon()->Size = 40;
    structWarpSettings s = plainWarp(1);
    drag(s, 23, 23, 43, 33);
    EXPECT_EQ(*withAlpha.alphaAt(42, 32), 250);
    EXPECT_EQ(withAlpha.at(42, 32)[2], 200);
    EXPECT_EQ(*withAlpha.alphaAt(38, 27), 40);
    CopiedUndo record(kreGetUndo());
    EXPECT_GT(record.record.AlphaSize, 0);
    kreCommit();
    kreRestoreUndo(&record.record);
    EXPECT_EQ(withAlpha.snapshot(), before);
    kreDeleteSurfaceById(alphaId);
    ASSERT_TRUE(kreSelectSurfaceById(id));
}

// On a smooth ramp (one level per pixel) the twirls meet the still image and
// a long move leaves its trail without a seam: no two neighbours differ by
// more than 8 levels anywhere, the brush's edge included.
TEST_F(Warp, TwirlsAndLongMovesBlendToNothingAtTheEdge) {
    struct Case {
        const char* name;
        int mode, x0, y0, x1, y1;
    };
    const Case cases[] = {
        {"OutsideTwirl", 10, 60, 50, 60, 20},   // a quarter turn, radius 30
        {"FullTwirl", 11, 60, 50, 60, 20},
        {"FullTwirlEighth", 11, 60, 50, 81, 29},
        {"LongMove", 1, 20, 50, 100, 60},       // eight brush radii
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x) {
                std::uint8_t* p = layer.at(x, y);
                p[0] = static_cast<std::uint8_t>(x + 10);
                p[1] = static_cast<std::uint8_t>(y + 20);
                p[2] = static_cast<std::uint8_t>((x + y) / 2);
            }
        attachAgain();
        const TestLayer::Snapshot before = layer.snapshot();
        structWarpSettings s = plainWarp(c.mode);
        drag(s, c.x0, c.y0, c.x1, c.y1);
        EXPECT_NE(layer.snapshot(), before);
        int worst = 0, wx = 0, wy = 0, dots = 0;
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const int v = layer.at(x, y)[ch];
                    int d = 0, above = 255, below = 255;   // how far v stands above or below all four
                    for (const auto& [nx, ny] : {std::pair{x + 1, y}, std::pair{x - 1, y}, std::pair{x, y + 1}, std::pair{x, y - 1}}) {
                        if (nx < 0 || ny < 0 || nx >= layer.width || ny >= layer.height) continue;
                        const int n = layer.at(nx, ny)[ch];
                        d = std::max(d, std::abs(v - n));
                        above = std::min(above, v - n);
                        below = std::min(below, n - v);
                    }
                    if (d > worst) {
                        worst = d;
                        wx = x;
                        wy = y;
                    }
                    dots += above > 8 || below > 8;   // a dot: above or below all four neighbours
                }
        if (c.mode == 1) {
            // What the brush carried meets the image where it is put down;
            // but the rim and the trail are continuous: no dots.
            EXPECT_EQ(dots, 0);
        } else {
            EXPECT_LE(worst, 8) << "at " << wx << "," << wy;
        }
    }
}

TEST_F(Warp, FullTwirlTurnsALineByTheDragAngle) {
    fillWhite();
    layer.paint({50, 49, 80, 52}, 0, 0, 0);   // a line from the centre to the right
    attachAgain();
    structWarpSettings s = plainWarp(11);
    // Dragging straight up from the centre: a quarter turn anticlockwise.
    drag(s, 50, 50, 50, 18);
    // The inner part turns whole; the outer part fades back to the still image.
    for (int k = 4; k <= 18; ++k) EXPECT_LT(pixel(50, 50 - k)[0], 60) << "the line points up at " << k;
    for (int k = 4; k <= 26; ++k) EXPECT_GT(pixel(50 + k, 50)[0], 200) << "the line has left its place at " << k;
}

TEST_F(Warp, ZeroCapacityOrNoChannelChangesNothing) {
    const TestLayer::Snapshot before = layer.snapshot();
    structWarpSettings s = plainWarp(0);
    s.Capacity = 0;
    drag(s, 40, 40, 70, 60);
    EXPECT_EQ(layer.snapshot(), before);
    s = plainWarp(0);
    s.Blue = s.Green = s.Red = false;
    drag(s, 40, 40, 70, 60);
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(Warp, OnlyTheEnabledChannelsAndHalfTheCapacity) {
    const TestLayer::Snapshot before = layer.snapshot();
    structWarpSettings full = plainWarp(1);
    drag(full, 40, 40, 60, 50);
    const TestLayer::Snapshot moved = layer.snapshot();
    kreRollback();
    ASSERT_EQ(layer.snapshot(), before);

    structWarpSettings s = plainWarp(1);
    s.Green = false;
    s.Capacity = 50;
    drag(s, 40, 40, 60, 50);
    for (std::size_t i = 0; i + 2 < before.pixels.size(); i += 3) {
        EXPECT_EQ(layer.pixels[i + 1], before.pixels[i + 1]);
        for (std::size_t c : {i, i + 2}) {
            const int expected = (before.pixels[c] + moved.pixels[c] + 1) / 2;
            ASSERT_NEAR(layer.pixels[c], expected, 1) << "byte " << c;
        }
    }
}

// With a selection, the warp writes only selected pixels (destination), or
// takes only selected pixels (source).
TEST_F(Warp, SelectionLimitsTheWrittenOrTheSampledPixels) {
    const TestLayer::Snapshot before = layer.snapshot();
    const int maskStride = (layer.width + 3) & ~3;
    std::vector<std::uint8_t> selection(static_cast<std::size_t>(maskStride) * layer.height, 0);
    auto selected = [](int x) { return x < 60; };
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x)
            selection[static_cast<std::size_t>(layer.height - 1 - y) * maskStride + x] = selected(x) ? 255 : 0;
    kreSetSelection(selection.data(), 1);
    structWarpSettings s = plainWarp(1);
    kreGetBrushCommon()->Size = 40;
    drag(s, 50, 50, 70, 50);   // moves content right across the selection's edge
    for (int y = 0; y < layer.height; ++y)
        for (int x = 60; x < layer.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(layer.at(x, y) - layer.pixels.data());
            ASSERT_TRUE(std::equal(layer.at(x, y), layer.at(x, y) + 3, before.pixels.data() + at)) << x << ", " << y;
        }
    const TestLayer::Snapshot destination = layer.snapshot();
    EXPECT_NE(destination, before);
    kreRollback();

    s.Selection = 1;   // source: only selected pixels move
    drag(s, 50, 50, 70, 50);
    EXPECT_NE(layer.snapshot(), before);
    // (75, 50) would show (55, 50), which is selected: it moved.
    EXPECT_TRUE(std::equal(layer.at(75, 50), layer.at(75, 50) + 3, before.pixels.data() + (layer.at(55, 50) - layer.pixels.data())));
    // (50, 50) would show (30, 50)... selected too; (85, 50) shows (65, 50), not selected: it stays.
    EXPECT_TRUE(std::equal(layer.at(85, 50), layer.at(85, 50) + 3, before.pixels.data() + (layer.at(85, 50) - layer.pixels.data())));
    kreRollback();
    kreDeleteSelection();
}

// A live drag hands over positions one after the other: each execute starts
// from the image at the press, so only the newest position counts.
TEST_F(Warp, ExecutesAreNotCumulative) {
    structWarpSettings s = plainWarp(0);
    drag(s, 40, 40, 55, 48);
    const TestLayer::Snapshot once = layer.snapshot();
    kreRollback();

    int x0 = 40, y0 = 40, x1 = 90, y1 = 80;
    kreWarpBegin(&s);
    kreWarpExecute(&x0, &y0, &x1, &y1);
    x1 = 55;
    y1 = 48;
    kreWarpExecute(&x0, &y0, &x1, &y1);
    kreWarpExecute(&x0, &y0, &x1, &y1);
    kreWarpEnd();
    EXPECT_EQ(layer.snapshot(), once);
}

TEST_F(Warp, ExecuteWithoutAnOpenWarpDoesNothing) {
    const TestLayer::Snapshot before = layer.snapshot();
    int x0 = 40, y0 = 40, x1 = 70, y1 = 60;
    kreWarpExecute(&x0, &y0, &x1, &y1);
    EXPECT_EQ(layer.snapshot(), before);
    structWarpSettings s = plainWarp(0);
    kreWarpBegin(&s);
    kreWarpEnd();
    kreWarpExecute(&x0, &y0, &x1, &y1);   // a stale position after the release
    EXPECT_EQ(layer.snapshot(), before);
    kreWarpExecute(nullptr, &y0, &x1, &y1);
    kreWarpBegin(nullptr);
    kreWarpExecute(&x0, &y0, &x1, &y1);
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(Warp, ABeginWithoutEndLeavesNothingBehind) {
    const TestLayer::Snapshot before = layer.snapshot();
    structWarpSettings s = plainWarp(2);
    int x0 = 40, y0 = 40, x1 = 60, y1 = 60;
    kreWarpBegin(&s);
    kreWarpExecute(&x0, &y0, &x1, &y1);
    ASSERT_NE(layer.snapshot(), before);
    kreWarpBegin(&s);   // the next press
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(Warp, ModesTheDragDoesNotWarpAndWildValuesChangeNothing) {
    const TestLayer::Snapshot before = layer.snapshot();
    for (int mode : {18, 19, -1, 20, 1000000}) {
        structWarpSettings s = plainWarp(mode);
        drag(s, 40, 40, 70, 60);
        EXPECT_EQ(layer.snapshot(), before) << "mode " << mode;
    }
    structWarpSettings s = plainWarp(2);
    s.Strength = -999999;
    s.StrengthMode = 3;
    s.BqFactor = std::nanf("");
    s.SmearFunction = 1;
    s.Selection = 77;
    s.Capacity = 100000;
    drag(s, 2000000000, -2000000000, -2000000000, 2000000000);
    drag(s, 119, 99, 119, 99);
    kreRollback();
    EXPECT_EQ(layer.snapshot(), before);
    // Every mode with drags far off the layer, of no length, and with wild settings.
    for (int mode = 0; mode <= 17; ++mode) {
        structWarpSettings w = plainWarp(mode);
        w.StrengthMode = 3;
        w.Strength = 2000000000;
        w.SmearFunction = mode % 2;
        w.BqFactor = 1e30f;
        w.Antialias = mode % 3 == 0;
        drag(w, -2000000000, 2000000000, 2000000000, -2000000000);
        drag(w, 60, 50, 60, 50);
        drag(w, 0, 0, 119, 99);
        kreRollback();
        EXPECT_EQ(layer.snapshot(), before) << "mode " << mode;
    }
}

// ---- Quadrangle transform ----

class Quad : public Warp {
protected:
    TkreQuadParams params(int transformation, TkreRect bound, std::array<TkrePoint, 4> corners, bool toQuad) {
        TkreQuadParams q{};
        q.Transformation = transformation;
        q.Bound = bound;
        for (int i = 0; i < 4; ++i) q.Corners[i] = corners[static_cast<std::size_t>(i)];
        q.RectToQuad = toQuad;
        return q;
    }
    static bool insideQuad(double x, double y, const std::array<TkrePoint, 4>& c) {
        const double px[4] = {double(c[0].X), double(c[1].X), double(c[3].X), double(c[2].X)};
        const double py[4] = {double(c[0].Y), double(c[1].Y), double(c[3].Y), double(c[2].Y)};
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            if ((px[j] - px[i]) * (y - py[i]) - (py[j] - py[i]) * (x - px[i]) < 0) return false;
        }
        return true;
    }
};

TEST_F(Quad, RectangleOntoAQuadrangleLandsItsCornersWhereAsked) {
    const std::array<TkrePoint, 4> corners{{{50, 20}, {100, 28}, {44, 80}, {110, 92}}};
    for (int transformation : {0, 1}) {
        const TestLayer::Snapshot before = layer.snapshot();
        const TkreRect bound{8, 10, 32, 30};
        layer.paint({8, 10, 9, 11}, 1, 2, 3);
        layer.paint({31, 10, 32, 11}, 4, 5, 6);
        layer.paint({8, 29, 9, 30}, 7, 8, 9);
        layer.paint({31, 29, 32, 30}, 10, 11, 12);
        kreSyncBackSurface();
        const TestLayer::Snapshot source = layer.snapshot();
        TkreQuadParams q = params(transformation, bound, corners, true);
        ASSERT_TRUE(ippApplyQuadTransform(&q)) << transformation;
        EXPECT_EQ(pixel(50, 20), (Bgr{1, 2, 3})) << transformation;
        EXPECT_EQ(pixel(100, 28), (Bgr{4, 5, 6})) << transformation;
        EXPECT_EQ(pixel(44, 80), (Bgr{7, 8, 9})) << transformation;
        EXPECT_EQ(pixel(110, 92), (Bgr{10, 11, 12})) << transformation;
        // Outside the quadrangle nothing moved.
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x) {
                if (insideQuad(x, y, corners)) continue;
                const std::size_t at = static_cast<std::size_t>(layer.at(x, y) - layer.pixels.data());
                ASSERT_TRUE(std::equal(layer.at(x, y), layer.at(x, y) + 3, source.pixels.data() + at))
                    << "(" << x << ", " << y << ") outside the quadrangle changed";
            }
        // The program marks and commits after the transform; the back copy still holds the image before.
        kreSetUndoRect(nullptr, 1);
        CopiedUndo record(kreGetUndo());
        kreCommit();
        kreRestoreUndo(&record.record);
        EXPECT_EQ(layer.snapshot(), source);
        layer.pixels = before.pixels;
        kreSyncBackSurface();
    }
}

TEST_F(Quad, QuadrangleOntoTheRectangleFillsItFromTheCorners) {
    const std::array<TkrePoint, 4> corners{{{60, 10}, {110, 20}, {55, 70}, {100, 90}}};
    layer.paint({60, 10, 61, 11}, 1, 2, 3);
    layer.paint({110, 20, 111, 21}, 4, 5, 6);
    layer.paint({55, 70, 56, 71}, 7, 8, 9);
    layer.paint({100, 90, 101, 91}, 10, 11, 12);
    kreSyncBackSurface();
    const TestLayer::Snapshot source = layer.snapshot();
    TkreQuadParams q = params(0, {5, 5, 40, 35}, corners, false);
    ASSERT_TRUE(ippApplyQuadTransform(&q));
    EXPECT_EQ(pixel(5, 5), (Bgr{1, 2, 3}));
    EXPECT_EQ(pixel(39, 5), (Bgr{4, 5, 6}));
    EXPECT_EQ(pixel(5, 34), (Bgr{7, 8, 9}));
    EXPECT_EQ(pixel(39, 34), (Bgr{10, 11, 12}));
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            if (x >= 5 && x < 40 && y >= 5 && y < 35) continue;
            const std::size_t at = static_cast<std::size_t>(layer.at(x, y) - layer.pixels.data());
            ASSERT_TRUE(std::equal(layer.at(x, y), layer.at(x, y) + 3, source.pixels.data() + at));
        }
}

// Several transforms of one command each read the layer as last committed: a fill
// of the front before them (the backfill) and an earlier transform's output are
// never read, so a backfill does not map itself and neighbouring cells do not
// smear each other.
TEST_F(Quad, ReadsTheLayerAsLastCommittedNotTheFront) {
    fillWhite();
    layer.paint({10, 10, 20, 20}, 0, 0, 250);   // a red square in the committed image
    kreSyncBackSurface();
    // The command's backfill: the front turns green, the back copy stays.
    layer.paint({0, 0, layer.width, layer.height}, 0, 200, 0);
    const std::array<TkrePoint, 4> corners{{{40, 40}, {80, 40}, {40, 80}, {80, 80}}};
    TkreQuadParams q = params(0, {0, 0, 30, 30}, corners, true);
    ASSERT_TRUE(ippApplyQuadTransform(&q));
    // Inside the quadrangle the committed image landed (white and the red square), not green.
    EXPECT_EQ(pixel(42, 42), (Bgr{255, 255, 255}));
    EXPECT_EQ(pixel(60, 60), (Bgr{0, 0, 250}));
    EXPECT_EQ(pixel(20, 20), (Bgr{0, 200, 0})) << "outside the quadrangle the fill stays";
    // A second transform of the same command whose source box covers the first one's
    // output still reads the committed white there.
    TkreQuadParams q2 = params(0, {40, 40, 80, 80}, {{{0, 0}, {20, 0}, {0, 20}, {20, 20}}}, true);
    ASSERT_TRUE(ippApplyQuadTransform(&q2));
    EXPECT_EQ(pixel(10, 10), (Bgr{255, 255, 255}));
    kreRollback();
}

TEST_F(Quad, RefusesQuadranglesThatAreNotConvexAndLeavesThePixels) {
    struct Bad {
        const char* what;
        std::array<TkrePoint, 4> corners;   // top-left, top-right, bottom-left, bottom-right
        TkreRect bound;
    };
    const Bad bad[] = {
        {"bow-tie", {{{10, 10}, {60, 10}, {60, 60}, {10, 60}}}, {0, 0, 20, 20}},
        {"concave", {{{10, 10}, {60, 10}, {10, 60}, {20, 20}}}, {0, 0, 20, 20}},
        {"three on a line", {{{10, 10}, {30, 10}, {50, 10}, {60, 40}}}, {0, 0, 20, 20}},
        {"a line", {{{10, 10}, {20, 20}, {30, 30}, {40, 40}}}, {0, 0, 20, 20}},
        {"a point", {{{30, 30}, {30, 30}, {30, 30}, {30, 30}}}, {0, 0, 20, 20}},
        {"empty bound", {{{10, 10}, {60, 10}, {10, 60}, {60, 60}}}, {20, 20, 20, 40}},
        {"bound off the layer", {{{10, 10}, {60, 10}, {10, 60}, {60, 60}}}, {500, 500, 600, 600}},
        {"far corners", {{{-2000000000, 10}, {2000000000, 10}, {10, 60}, {60, 60}}}, {0, 0, 20, 20}},
    };
    const TestLayer::Snapshot before = layer.snapshot();
    for (const Bad& b : bad)
        for (int transformation : {0, 1})
            for (bool toQuad : {true, false}) {
                TkreQuadParams q = params(transformation, b.bound, b.corners, toQuad);
                EXPECT_FALSE(ippApplyQuadTransform(&q)) << b.what;
                EXPECT_EQ(layer.snapshot(), before) << b.what;
            }
    EXPECT_FALSE(ippApplyQuadTransform(nullptr));
}

// ---- Mesh warp ----

class Mesh : public Warp {
protected:
    static constexpr int kRows = 5, kColumns = 6;
    std::vector<TkrePoint> source, target;
    void SetUp() override {
        Warp::SetUp();
        for (int i = 0; i < kRows; ++i)
            for (int j = 0; j < kColumns; ++j)
                source.push_back({j * (layer.width - 1) / (kColumns - 1), i * (layer.height - 1) / (kRows - 1)});
        target = source;
    }
    structWarpSettings meshSettings() {
        structWarpSettings s = plainWarp(19);
        s.MeshRows = kRows;
        s.MeshColumns = kColumns;
        s.MeshSource = source.data();
        s.MeshTarget = target.data();
        return s;
    }
};

TEST_F(Mesh, EqualGridsAreTheIdentity) {
    const TestLayer::Snapshot before = layer.snapshot();
    structWarpSettings s = meshSettings();
    ASSERT_TRUE(kreApplyWarpMesh(&s));
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(Mesh, OneMovedPointMovesOnlyThePixelsNearIt) {
    fillWhite();
    const TkrePoint p = source[2 * kColumns + 2];   // an inner point
    layer.paint({p.X - 1, p.Y - 1, p.X + 2, p.Y + 2}, 0, 0, 250);
    attachAgain();
    const TestLayer::Snapshot before = layer.snapshot();
    target[2 * kColumns + 2] = {p.X + 7, p.Y + 5};
    structWarpSettings s = meshSettings();
    ASSERT_TRUE(kreApplyWarpMesh(&s));
    EXPECT_EQ(pixel(p.X + 7, p.Y + 5), (Bgr{0, 0, 250})) << "the mark went with its grid point";
    EXPECT_EQ(pixel(p.X, p.Y), (Bgr{255, 255, 255})) << "the mark left its place";
    // Outside the cells around the moved point nothing changed.
    const TkrePoint lo = source[1 * kColumns + 1], hi = source[3 * kColumns + 3];
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            if (x > lo.X && x < hi.X && y > lo.Y && y < hi.Y) continue;
            const std::size_t at = static_cast<std::size_t>(layer.at(x, y) - layer.pixels.data());
            ASSERT_TRUE(std::equal(layer.at(x, y), layer.at(x, y) + 3, before.pixels.data() + at))
                << "(" << x << ", " << y << ") changed far from the moved point";
        }
}

// No undo region is marked for this warp: it leaves its own record of the
// whole image, so the program's undo brings the image back.
TEST_F(Mesh, LeavesAWholeImageRecordTakenBeforeItWrote) {
    const TestLayer::Snapshot before = layer.snapshot();
    target[1 * kColumns + 3] = {target[1 * kColumns + 3].X - 9, target[1 * kColumns + 3].Y + 6};
    structWarpSettings s = meshSettings();
    kreWarpBegin(&s);
    kreWarpEnd();
    ASSERT_TRUE(kreApplyWarpMesh(nullptr)) << "null takes the record of the last begin";
    ASSERT_NE(layer.snapshot(), before);
    const structUndoData* r = kreGetUndo();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Region.Left, 0);
    EXPECT_EQ(r->Region.Right, layer.width);
    EXPECT_EQ(r->Region.Bottom, layer.height);
    EXPECT_TRUE(r->SizeChanged);
    CopiedUndo record(r);
    kreCommit();
    kreRestoreUndo(&record.record);
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(Mesh, BadGridsAreRefused) {
    const TestLayer::Snapshot before = layer.snapshot();
    structWarpSettings s = meshSettings();
    s.MeshRows = 1;
    EXPECT_FALSE(kreApplyWarpMesh(&s));
    s = meshSettings();
    s.MeshColumns = -5;
    EXPECT_FALSE(kreApplyWarpMesh(&s));
    s = meshSettings();
    s.MeshTarget = nullptr;
    EXPECT_FALSE(kreApplyWarpMesh(&s));
    s = meshSettings();
    s.MeshRows = 1000000;
    s.MeshColumns = 1000000;
    EXPECT_FALSE(kreApplyWarpMesh(&s));
    EXPECT_EQ(layer.snapshot(), before);
    // A folded mesh and points far away still warp without reading outside the layer.
    s = meshSettings();
    target[7] = {2000000000, -2000000000};
    target[8] = {-5, 400};
    EXPECT_TRUE(kreApplyWarpMesh(&s));
}

} // namespace
