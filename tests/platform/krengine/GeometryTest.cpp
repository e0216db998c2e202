// The geometry utilities the program uses for previews and figures.
#include <krengine.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Calls the engine's geometry helpers with pointers to local values and compares what comes back
// with lengths, angles, end points and extents worked out in the tests. The line and ellipse calls
// return a pointer to points and write their number, while the spline and simplification calls
// rewrite the caller's array and count in place. Refused input shows as a null pointer with the
// count set to 0. The tests share no state, so their order is free.
TEST(LineData, AngleIsCountedWithYUp) {
    struct Case { int x0, y0, x1, y1; double length, angle; };
    const Case cases[] = {
        {0, 0, 10, 0, 10, 0},
        {0, 0, 0, -10, 10, M_PI / 2},  // up on the screen
        {0, 0, 0, 10, 10, -M_PI / 2},  // down
        {5, 5, 2, 1, 5, std::atan2(4.0, -3.0)},
        {3, 3, 3, 3, 0, 0},            // a point: angle 0
    };
    for (const Case& c : cases) {
        // Neither value occurs as an expected length or angle, so a call that left its outputs
        // unwritten would fail.
        double length = -1, angle = -1;
        int x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
        kreUtilGetLineData(&length, &angle, &x0, &y0, &x1, &y1);
        EXPECT_NEAR(length, c.length, 1e-9);
        EXPECT_NEAR(angle, c.angle, 1e-9);
        // The end point constructed back from start, angle and length.
        EXPECT_EQ(c.x0 + std::lround(std::cos(angle) * length), c.x1);
        // Subtracted because screen y grows downwards while the angle counts upwards: from (5, 5)
        // to (2, 1) the sine is 4/5 and the length 5, so 5 - 4 gives 1.
        EXPECT_EQ(c.y0 - std::lround(std::sin(angle) * length), c.y1);
    }
}

TEST(LinePoints, ConnectedFromStartToEnd) {
    struct Case { int x0, y0, x1, y1; };
    const Case cases[] = {{0, 0, 10, 3}, {5, 5, -7, 2}, {1, 1, 1, 1}, {0, 0, 0, -9}, {-3, 4, 8, 15}};
    for (const Case& c : cases) {
        int x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1, count = 0;
        const TkrePoint* p = kreUtilGetLinePoints(&x0, &y0, &x1, &y1, &count);
        ASSERT_NE(p, nullptr);
        // One point per step along the longer axis plus the start: (5, 5) to (-7, 2) gives max(12,
        // 3) + 1 = 13, a single point gives 1.
        ASSERT_EQ(count, std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0)) + 1);
        EXPECT_EQ(p[0].X, c.x0);
        EXPECT_EQ(p[0].Y, c.y0);
        EXPECT_EQ(p[count - 1].X, c.x1);
        EXPECT_EQ(p[count - 1].Y, c.y1);
        for (int i = 1; i < count; ++i) {
            EXPECT_LE(std::abs(p[i].X - p[i - 1].X), 1);
            EXPECT_LE(std::abs(p[i].Y - p[i - 1].Y), 1);
        }
    }
}

TEST(LinePoints, AbsurdLengthIsRefused) {
    // The span of 4000000000 does not fit a 32-bit int. The count starts at 5 so that the 0
    // expected below must have been written by the call.
    int x0 = -2000000000, y0 = 0, x1 = 2000000000, y1 = 0, count = 5;
    EXPECT_EQ(kreUtilGetLinePoints(&x0, &y0, &x1, &y1, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(EllipsePoints, InscribedInTheBoxAndClosed) {
    TkreRect box{10, 20, 51, 41}; // 41 x 21 pixels
    double angle = 0;
    TkrePoint centre{30, 30};
    int count = 0;
    const TkrePoint* p = kreUtilGetEllipsePoints(&box, &angle, &centre, &count);
    ASSERT_NE(p, nullptr);
    ASSERT_GT(count, 50);
    // The limits start beyond any coordinate expected here, so the first point replaces them all.
    int minX = 1 << 30, maxX = -minX, minY = minX, maxY = -minX;
    for (int i = 0; i < count; ++i) {
        minX = std::min(minX, p[i].X);
        maxX = std::max(maxX, p[i].X);
        minY = std::min(minY, p[i].Y);
        maxY = std::max(maxY, p[i].Y);
        const TkrePoint& q = p[(i + 1) % count]; // closed: the last joins the first
        EXPECT_LE(std::abs(q.X - p[i].X), 1);
        EXPECT_LE(std::abs(q.Y - p[i].Y), 1);
    }
    EXPECT_EQ(minX, 10);
    // Right and bottom of the box are exclusive: 51 gives a last column of 50, 41 a last row of
    // 40.
    EXPECT_EQ(maxX, 50);
    EXPECT_EQ(minY, 20);
    EXPECT_EQ(maxY, 40);
}

TEST(EllipsePoints, QuarterTurnSwapsTheExtents) {
    TkreRect box{0, 0, 41, 11};
    // This angle is in degrees, unlike the radians of kreUtilGetLineData. The extents 40 and 10
    // change places, with one pixel allowed for rounding.
    double angle = 90;
    TkrePoint centre{20, 5};
    int count = 0;
    const TkrePoint* p = kreUtilGetEllipsePoints(&box, &angle, &centre, &count);
    ASSERT_NE(p, nullptr);
    int minX = 1 << 30, maxX = -minX, minY = minX, maxY = -minX;
    for (int i = 0; i < count; ++i) {
        minX = std::min(minX, p[i].X);
        maxX = std::max(maxX, p[i].X);
        minY = std::min(minY, p[i].Y);
        maxY = std::max(maxY, p[i].Y);
    }
    EXPECT_NEAR(maxX - minX, 10, 1);
    EXPECT_NEAR(maxY - minY, 40, 1);
}

TEST(EllipsePoints, EmptyBoxGivesNothing) {
    // The width is zero although the height is 4; one empty side is enough for a refusal.
    TkreRect box{5, 5, 5, 9};
    int count = 3;
    EXPECT_EQ(kreUtilGetEllipsePoints(&box, nullptr, nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(SplinePoly, PassesThroughTheControlPointsAndReportsTheLastIndex) {
    // The curve is written over its own control points, so the array needs far more room than the
    // four points put in.
    std::vector<TkrePoint> buffer(20480);
    const TkrePoint control[] = {{0, 0}, {40, 10}, {80, -20}, {120, 0}};
    std::copy(std::begin(control), std::end(control), buffer.begin());
    int count = 4;
    kreUtilGetSplinePoly(buffer.data(), &count, false);
    ASSERT_GT(count, 4);
    EXPECT_EQ(buffer[0].X, 0);
    EXPECT_EQ(buffer[count].X, 120) << "count is the index of the last point";
    EXPECT_EQ(buffer[count].Y, 0);
    for (const TkrePoint& c : control) {
        bool found = false;
        // The bound is inclusive because count is an index here, not a number of points.
        for (int i = 0; i <= count; ++i) found |= buffer[i].X == c.X && buffer[i].Y == c.Y;
        EXPECT_TRUE(found) << c.X << "," << c.Y;
    }
}

TEST(SplinePoly, OutputNeverPassesTheSmallestCallerBuffer) {
    std::vector<TkrePoint> buffer(20480);
    // A zigzag whose segments are each about 5831 long, so 199 of them span over a million pixels,
    // far more than the buffer has points.
    for (int i = 0; i < 200; ++i) buffer[i] = {(i % 2) * 5000, i * 3000};
    int count = 200;
    kreUtilGetSplinePoly(buffer.data(), &count, true);
    EXPECT_LT(count, 20480);
}

TEST(SimplifiedPoly, StraightRunsCollapseCornersStay) {
    std::vector<TkrePoint> pts;
    for (int x = 0; x <= 50; ++x) pts.push_back({x, 0});
    for (int y = 1; y <= 50; ++y) pts.push_back({50, y});
    // 51 points along the top and 50 down the side make 101; the corner (50, 0) is entered once.
    // Only start, corner and end may remain.
    int count = static_cast<int>(pts.size());
    kreUtilGetSimplifiedPoly(pts.data(), &count, 200, 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(pts[0].X, 0);
    EXPECT_EQ(pts[1].X, 50);
    EXPECT_EQ(pts[1].Y, 0);
    EXPECT_EQ(pts[2].Y, 50);
}

TEST(ColourTemperature, WarmToColdAndClamped) {
    const TkreColor warm = kreUtilColorFromTemperature(1000);
    const TkreColor neutral = kreUtilColorFromTemperature(6600);
    const TkreColor cold = kreUtilColorFromTemperature(40000);
    auto r = [](TkreColor c) { return c & 0xFF; };
    auto b = [](TkreColor c) { return (c >> 16) & 0xFF; };
    EXPECT_GT(r(warm), b(warm));
    EXPECT_LT(r(cold), b(cold));
    EXPECT_GT(r(neutral), 240);
    EXPECT_GT(b(neutral), 240);
    EXPECT_EQ(kreUtilColorFromTemperature(10), warm);
    EXPECT_EQ(kreUtilColorFromTemperature(1e9), cold);
}

} // namespace
