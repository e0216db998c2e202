// Figures far off a small surface, or through points near the limits of int: whatever the
// action, each is walked only where the brush can reach the surface, so it ends at once
// and paints nothing.
#include "BoundedChild.h"
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int Max = std::numeric_limits<int>::max();
constexpr int Min = std::numeric_limits<int>::min();

TkreShapeParams outline() {
    TkreShapeParams s{};
    s.Outlined = true;
    s.Closed = true;
    return s;
}

// Each call is meant to take well under 5 ms (a few hundredths of one in a release build);
// the bound is loose for a loaded machine, and looser for unoptimised or sanitised builds,
// yet far below the seconds such figures once took.
#if defined(QUILLMOOR_SANITIZED) || !defined(NDEBUG)
constexpr double kBoundMs = 500.0;
#else
constexpr double kBoundMs = 50.0;
#endif

struct Far {
    const char* name;
    std::function<bool()> draw;
};

std::vector<Far> farFigures() {
    static const TkrePoint nearTop[] = {{Min, Min}, {Max, Min}, {Max, Min + 100}};
    static const TkrePoint cornerTop[] = {{Max - 5, Max - 5}, {Max, Max - 2}, {Max - 1, Max}};
    static const TkrePoint splineTop[] = {{Min, Min}, {0, Min + 50}, {Max, Min}, {Max, Min + 1000}, {Min, Min + 1000}};
    static const TkrePoint splineRight[] = {{Max, Min}, {Max - 1000, 0}, {Max, Max}, {Max - 500, 0}};
    return {
        {"ellipse far off the surface",
         [] { auto s = outline(); const TkreRect b{2000000, 2000000, 90000000, 60000000}; return kreDrawEllipseRect(&b, &s, 1); }},
        {"ellipse around the surface, its outline far from it",
         [] { auto s = outline(); const TkreRect b{-100000000, -100000000, 100000000, 100000000}; return kreDrawEllipseRect(&b, &s, 1); }},
        {"ellipse over the range, turned",
         [] { auto s = outline(); s.Rotation = 30; s.Centre = {Min, Max}; const TkreRect b{Max - 100, Max - 100, Max, Max}; return kreDrawEllipseRect(&b, &s, 1); }},
        {"polygon along the top of the range", [] { auto s = outline(); return kreDrawPoly(nearTop, 3, &s, 1); }},
        {"polygon in the far corner", [] { auto s = outline(); return kreDrawPoly(cornerTop, 3, &s, 1); }},
        {"filled polygon along the top of the range",
         [] { auto s = outline(); s.Filled = true; return kreDrawPoly(nearTop, 3, &s, 1); }},
        {"polygon rounded into a spline",
         [] { auto s = outline(); s.PolygonModification = 2; return kreDrawPoly(nearTop, 3, &s, 1); }},
        {"spline along the top of the range", [] { auto s = outline(); return kreDrawSpline(splineTop, 5, &s, 1); }},
        {"open spline down the right of the range",
         [] { auto s = outline(); s.Closed = false; return kreDrawSpline(splineRight, 4, &s, 1); }},
        // Turned half a turn about the highest centre, its corners land 2^32 pixels beyond the
        // surface's own (10..20, 2..12): a position cut to an int there would wrap onto it.
        {"rectangle one int range beyond the surface",
         [] { auto s = outline(); s.Rotation = 180; s.Centre = {Max, Max}; return kreDrawRectangle(-22, -18, -12, -8, &s, 1); }},
        {"line along the top of the range", [] { return kreDrawLine(Min, Min, Max, Min, 1); }},
        {"line in the far corner", [] { return kreDrawLine(Max - 50, Max, Max, Max - 50, 1); }},
        {"line from far left to far right below the surface", [] { return kreDrawLine(Min, 5000, Max, 5000, 1); }},
    };
}

struct Action {
    const char* name;
    std::function<void()> set;
};

const Action actions[] = {
    {"draw", [] { kreSetAction(kreActionDraw); }},
    {"spread", [] {
         kreSetAction(kreActionSpread);
         TkreSpreadParams& p = *kreGetSpreadParams();
         std::memset(&p, 0, sizeof p);
         p.BlenderIn = p.BlenderOut = 100;
     }},
    {"smudge", [] {
         kreSetAction(kreActionSpread);
         TkreSpreadParams& p = *kreGetSpreadParams();
         std::memset(&p, 0, sizeof p);
         p.SpreadMode = 1;
         p.BlenderIn = p.BlenderOut = 100;
     }},
    {"nozzle", [] {
         // One opaque 8 x 8 cell, laid every 2 pixels.
         static std::vector<std::uint8_t> pixels(8 * 24, 40), alpha(8 * 8, 255);
         kreSetNozzle(pixels.data(), alpha.data(), 8, 8, 4, 1);
         kreSetAction(kreActionNozzle);
         TkreNozzleParams& p = *kreGetNozzleParams();
         p.Step = 2;
         p.Capacity = 100;
         p.CellWidth = 8;
         p.CellHeight = 8;
         p.Rows = 1;
         p.Columns = 1;
     }},
};

TEST(FarFigures, EndAtOnceAndPaintNothing)
{
    resetPaintState();
    TestLayer layer{39, 25, true};
    ASSERT_TRUE(layer.attach(testSurfaceId()));
    const TestLayer::Snapshot before = layer.snapshot();
    for (const Action& a : actions) {
        for (const Far& f : farFigures()) {
            SCOPED_TRACE(std::string(a.name) + ": " + f.name);
            resetPaintState();
            a.set();
            // The slowest of a few calls.
            double slowest = 0;
            for (int i = 0; i < 3; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                f.draw();
                slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            }
            EXPECT_LT(slowest, kBoundMs) << "ms";
            if (layer.snapshot() != before) {
                ADD_FAILURE() << "a figure off the surface changed it";
                // The same buffers (sizes are equal), so the surface stays bound to them.
                std::copy(before.pixels.begin(), before.pixels.end(), layer.pixels.begin());
                std::copy(before.alpha.begin(), before.alpha.end(), layer.alpha.begin());
                kreSyncBackSurface();
            }
        }
    }
    kreDeleteNozzle();
    kreSetAction(kreActionDraw);
}

} // namespace

namespace {

// The layer after one figure drawn on a fresh copy of the pattern.
TestLayer::Snapshot paintedBy(TestLayer& layer, const TestLayer::Snapshot& start, const std::function<void()>& draw)
{
    std::copy(start.pixels.begin(), start.pixels.end(), layer.pixels.begin());
    std::copy(start.alpha.begin(), start.alpha.end(), layer.alpha.begin());
    kreSyncBackSurface();
    draw();
    return layer.snapshot();
}

} // namespace

// Figures that run far away and cross the surface: what reaches the surface is painted as
// the whole figure would paint it.
TEST(FarFigures, CrossingTheSurfacePaintsWhatTheWholeFigurePaints)
{
    resetPaintState();
    TestLayer layer{39, 25, true};
    ASSERT_TRUE(layer.attach(testSurfaceId()));
    const TestLayer::Snapshot start = layer.snapshot();
    struct Case {
        const char* name;
        std::function<void()> cut;    // drawn through the figure calls, cut to the surface
        std::function<void()> whole;  // the same outline handed over point by point
    };
    // A 400000 pixel wide ellipse whose top runs across the surface: every one of its points,
    // as the outline utility gives them, as a polygon.
    static TkreRect ellipseBox{-200000, 10, 200000, 400010};
    const Case cases[] = {
        {"ellipse",
         [] { auto s = outline(); return kreDrawEllipseRect(&ellipseBox, &s, 1); },
         [] {
             double angle = 0;
             TkrePoint centre{(ellipseBox.Left + ellipseBox.Right) / 2, (ellipseBox.Top + ellipseBox.Bottom) / 2};
             int count = 0;
             const TkrePoint* p = kreUtilGetEllipsePoints(&ellipseBox, &angle, &centre, &count);
             const std::vector<TkrePoint> points(p, p + count);
             auto s = outline();
             s.Centre = centre;
             return kreDrawPoly(points.data(), count, &s, 1);
         }},
        // A line across the whole range and the same line from just off the surface: the
        // draw action sweeps the tip continuously, so where the line starts does not matter.
        {"line", [] { return kreDrawLine(Min, 12, Max, 12, 1); }, [] { return kreDrawLine(-100, 12, 139, 12, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestLayer::Snapshot cut = paintedBy(layer, start, [&] { c.cut(); });
        const TestLayer::Snapshot whole = paintedBy(layer, start, [&] { c.whole(); });
        EXPECT_NE(whole, start) << "the figure should reach the surface";
        EXPECT_EQ(cut, whole);
    }
    // The spreader and the nozzle walk the line across the whole range dab by dab where it
    // meets the surface (once they stepped over such lines as too long to walk, painting
    // nothing). Their dabs fall on the same points from either start.
    for (const Action& a : actions) {
        if (a.name == std::string("draw"))
            continue;
        SCOPED_TRACE(a.name);
        a.set();
        const TestLayer::Snapshot across = paintedBy(layer, start, [] { kreDrawLine(Min, 12, Max, 12, 1); });
        const TestLayer::Snapshot near = paintedBy(layer, start, [] { kreDrawLine(-100, 12, 140, 12, 1); });
        EXPECT_NE(near, start);
        EXPECT_EQ(across, near);
    }
    kreDeleteNozzle();
    kreSetAction(kreActionDraw);
}
