// Figure strokes with centres, corners and rotations at the limits of their types: each
// call ends quickly, touches only the surface, and its undo record stays within it.
#include "BoundedChild.h"
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Builds a table of named draw calls, each a closure that sets up its own shape, and runs every
// one twice. The first run is in a child with bounded time and memory, so a crash or an endless
// loop costs one entry and not the whole test. The second run paints a freshly greyed layer in
// this process, where the pixels and the undo record can be inspected. Against that uniform grey a
// changed pixel shows without a reference image.
constexpr int Max = std::numeric_limits<int>::max();
constexpr int Min = std::numeric_limits<int>::min();
constexpr double Inf = std::numeric_limits<double>::infinity();

// One table entry. The test calls draw twice, so a closure must build its parameters anew and keep
// nothing between calls.
struct Figure {
    const char* name;
    std::function<bool()> draw;
    bool offSurface;   // nothing of it can reach the 64 x 48 surface
};

// The fields not named here stay zero. Closed and outlined are fixed, while filled can be switched
// off, as the open-air spline at the end of the table does.
TkreShapeParams shapeOf(double rotation, TkrePoint centre, bool filled = true) {
    TkreShapeParams s{};
    s.Rotation = rotation;
    s.Centre = centre;
    s.Outlined = true;
    s.Filled = filled;
    s.Closed = true;
    return s;
}

// The point arrays are static because the closures run after this function has returned; being
// static, they also need no capture.
std::vector<Figure> figures() {
    static const TkrePoint farPoints[] = {{Max, Max}, {Min, Max}, {Max, Min}, {Min, Min}};
    static const TkrePoint nearFar[] = {{10, 10}, {Max, 20}, {30, Min}};
    // The three points lie within 5 of Max on both axes, so the figure is tiny but about 2^31
    // pixels away from the surface.
    static const TkrePoint offPoints[] = {{Max - 5, Max - 5}, {Max, Max - 2}, {Max - 1, Max}};
    return {
        // Turned about a centre near the limit: the corners land beyond the range of int.
        {"rectangle turned about a far centre",
         [] { auto s = shapeOf(1e300, {Max, Max}); return kreDrawRectangle(Max - 10, Max - 10, Max, Max, &s, 1); }, true},
        // Half a turn about the far corner of the range puts the figure beyond int on either side.
        {"rectangle near the top turned half a turn about the lowest centre",
         [] { auto s = shapeOf(180, {Min, Min}); return kreDrawRectangle(Max - 10, Max - 10, Max, Max, &s, 1); }, true},
        {"rectangle near the bottom turned half a turn about the highest centre",
         [] { auto s = shapeOf(-180, {Max, Max}); return kreDrawRectangle(Min, Min, Min + 10, Min + 10, &s, 1); }, true},
        {"ellipse near the top turned half a turn about the lowest centre",
         [] {
             // Half a turn about Min sends x to 2 x Min - x: for x = Max that is -6442450943,
             // about three times the lowest int.
             auto s = shapeOf(180, {Min, Min});
             const TkreRect box{Max - 100, Max - 100, Max, Max};
             return kreDrawEllipseRect(&box, &s, 1);
         },
         true},
        {"rectangle turned 45 degrees about the lowest centre",
         [] { auto s = shapeOf(45, {Min, Min}); return kreDrawRectangle(0, 0, 63, 47, &s, 1); }, true},
        {"rectangle turned -1e308 degrees about the highest centre",
         [] { auto s = shapeOf(-1e308, {Max, Min}); return kreDrawRectangle(Min, Min, Max, Max, &s, 1); }, false},
        {"rectangle over the whole range",
         [] { auto s = shapeOf(0, {0, 0}); return kreDrawRectangle(Min, Min, Max, Max, &s, 1); }, false},
        {"rectangle with an infinite rotation",
         [] { auto s = shapeOf(Inf, {0, 0}); return kreDrawRectangle(5, 5, 20, 20, &s, 1); }, true},
        {"rectangle with a rotation that is no number",
         [] { auto s = shapeOf(std::nan(""), {0, 0}); return kreDrawRectangle(5, 5, 20, 20, &s, 1); }, false},
        {"ellipse over the whole range turned about a far centre",
         [] {
             // The box is 4294967295 wide, which does not fit an int, and its corners are turned
             // on top of that.
             auto s = shapeOf(1e300, {Max, Max});
             const TkreRect box{Min, Min, Max, Max};
             return kreDrawEllipseRect(&box, &s, 1);
         },
         false},
        {"ellipse far off the surface",
         [] {
             // The box starts about 4.29e9 to the right of the centre. After 30 degrees about
             // 3.72e9 of that is left across, so x ends near 1.57e9, far off the surface whichever
             // way the turn goes.
             auto s = shapeOf(30, {Min, Max});
             const TkreRect box{Max - 100, Max - 100, Max, Max};
             return kreDrawEllipseRect(&box, &s, 1);
         },
         true},
        {"line across the whole range", [] { return kreDrawLine(Min, Min, Max, Max, 1); }, false},
        {"line far off the surface", [] { return kreDrawLine(Max - 50, Max, Max, Max - 50, 1); }, true},
        {"polygon through the corners of the range",
         [] { auto s = shapeOf(0, {0, 0}); return kreDrawPoly(farPoints, 4, &s, 1); }, false},
        {"polygon from the surface to the limits",
         [] { auto s = shapeOf(0, {0, 0}); return kreDrawPoly(nearFar, 3, &s, 1); }, false},
        {"polygon far off the surface",
         [] { auto s = shapeOf(0, {0, 0}); return kreDrawPoly(offPoints, 3, &s, 1); }, true},
        {"closed spline through the corners of the range",
         [] { auto s = shapeOf(0, {0, 0}); return kreDrawSpline(farPoints, 4, &s, 1); }, false},
        {"spline far off the surface",
         [] { auto s = shapeOf(0, {0, 0}, false); return kreDrawSpline(offPoints, 3, &s, 1); }, true},
    };
}

class FigureLimits : public testing::Test {
protected:
    TestLayer layer{64, 48, true};

    void SetUp() override
    {
        resetPaintState();
        // The test compares with this same 128, 128, 128, so the two must change together.
        layer.paint({0, 0, layer.width, layer.height}, 128, 128, 128, 77);
        ASSERT_TRUE(layer.attach(testSurfaceId()));
    }
};

TEST_F(FigureLimits, FiguresAtTheLimitsStayOnTheSurface)
{
    for (const Figure& f : figures()) {
        SCOPED_TRACE(f.name);
        // First in a child with 5 s of processor time and 512 MB: no crash, no minutes of work.
        const BoundedResult r = runBounded([&] { f.draw(); return true; }, 512, 5);
        // The closure given to the child returns true whatever draw returned, so passed means that
        // the call came back, not that something was drawn.
        EXPECT_TRUE(r.exited && r.passed) << "crashed, ran too long or ran out of memory";
        if (!r.passed)
            continue;

        // The figure before this one may have left paint; the snapshot has to be taken after the
        // grey is back.
        layer.paint({0, 0, layer.width, layer.height}, 128, 128, 128, 77);
        kreSetUndoRect(nullptr, 0);
        const TestLayer::Snapshot before = layer.snapshot();
        const bool drawn = f.draw();
        // Checked before the return value is looked at, so a call that reports false must leave
        // the layer alone too.
        if (f.offSurface) {
            EXPECT_EQ(layer.snapshot(), before) << "a figure off the surface changed it";
        }
        // Whether a figure counts as drawn is left open; a false result just leaves no record to
        // check.
        if (!drawn)
            continue;
        const structUndoData* u = kreGetUndo();
        if (!u)
            continue;
        // The record lies within the surface and holds exactly its region's pixels.
        const TkreRect g = u->Region;
        EXPECT_GE(g.Left, 0);
        EXPECT_GE(g.Top, 0);
        EXPECT_LE(g.Right, layer.width);
        EXPECT_LE(g.Bottom, layer.height);
        // An empty or inverted region counts as 0 pixels. The whole surface gives 64 x 48 = 3072
        // pixels, hence 9216 bytes at 3 per pixel.
        const long long area = g.Right > g.Left && g.Bottom > g.Top ? (long long)(g.Right - g.Left) * (g.Bottom - g.Top) : 0;
        EXPECT_EQ(u->PixelsSize, area * 3);
        // Every changed pixel is inside the record, so undoing it restores the layer.
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x) {
                // Right and Bottom are exclusive, which is why they may equal the layer's width
                // and height above.
                const bool inside = x >= g.Left && x < g.Right && y >= g.Top && y < g.Bottom;
                if (!inside && (layer.at(x, y)[0] != 128 || layer.at(x, y)[1] != 128 || layer.at(x, y)[2] != 128)) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " changed outside the undo record";
                    // Ends the outer loop as well, so a figure that spills over reports one pixel
                    // instead of thousands.
                    y = layer.height;
                    break;
                }
            }
        if (f.offSurface) {
            EXPECT_EQ(area, 0);
        }
    }
}

} // namespace
