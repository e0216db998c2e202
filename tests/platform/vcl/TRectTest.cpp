/*
 * Checks the half-open integer rectangle and the point type against their Qt counterparts.
 * Expected edges are written out as literals and conversions are tried in both directions, so an
 * edge that is off by one shows whichever way it went. Later tests cover rounding fractional
 * rectangles outwards, clamping at the int limits, and the operations that combine, reorder or
 * move rectangles.
 */
#include "vcl/TRect.h"
#include <gtest/gtest.h>
#include <limits>

// Right and bottom are exclusive; QRect's right() and bottom() are inclusive.
TEST(TRect, QRectConversionKeepsTheCoveredPixels) {
    const TRect r(10, 20, 13, 24);   // columns 10..12, rows 20..23
    const QRect q = r.toQRect();
    EXPECT_EQ(q.left(), 10);
    EXPECT_EQ(q.right(), 12);
    EXPECT_EQ(q.top(), 20);
    EXPECT_EQ(q.bottom(), 23);
    EXPECT_EQ(q.width(), 3);
    EXPECT_EQ(q.height(), 4);
    EXPECT_EQ(TRect::fromQRect(q), r);
    EXPECT_TRUE(r.Contains({12, 23}));
    EXPECT_FALSE(r.Contains({13, 23}));
    EXPECT_FALSE(r.Contains({12, 24}));
    EXPECT_TRUE(q.contains(12, 23));
}

TEST(TRect, OnePixelAndEmptyRectanglesConvert) {
    const QRect onePixel(5, 5, 1, 1);
    EXPECT_EQ(TRect::fromQRect(onePixel), TRect(5, 5, 6, 6));
    EXPECT_FALSE(TRect::fromQRect(onePixel).IsEmpty());
    // A default QRect has left 0 and an inclusive right edge of -1. Adding one gives an exclusive
    // right edge of 0, so the result is empty too.
    EXPECT_TRUE(TRect::fromQRect(QRect()).IsEmpty());
    EXPECT_TRUE(TRect(5, 5, 5, 9).IsEmpty());
    EXPECT_TRUE(TRect(5, 5, 5, 9).toQRect().isEmpty());
}

TEST(TRect, FloatRectangleGrowsToWholePixels) {
    // x runs from 0.5 to 2.5 and y from 1.25 to 2.75. Lower edges round down and upper edges round
    // up, which gives columns 0..2 and rows 1..2.
    EXPECT_EQ(TRect::fromQRectF(QRectF(0.5, 1.25, 2.0, 1.5)), TRect(0, 1, 3, 3));
    // -0.5 has to become -1; truncating towards zero would give 0 and lose a column and a row.
    EXPECT_EQ(TRect::fromQRectF(QRectF(-0.5, -0.5, 1.0, 1.0)), TRect(-1, -1, 1, 1));
    EXPECT_EQ(TRect::fromQRectF(QRectF(2, 3, 4, 5)), TRect(2, 3, 6, 8));
    // A rectangle with negative size covers the same pixels as its normalised form.
    EXPECT_EQ(TRect::fromQRectF(QRectF(6, 8, -4, -5)), TRect(2, 3, 6, 8));
    EXPECT_EQ(TRect(2, 3, 6, 8).toQRectF(), QRectF(2, 3, 4, 5));
}

TEST(TRect, HugeOrBrokenFloatRectangleStaysInRange) {
    const double inf = std::numeric_limits<double>::infinity();
    // The right edge is -1e300 + 2e300 = 1e300. Both edges lie outside the range of int, where a
    // plain cast is undefined, so each ends at the nearest limit.
    const TRect huge = TRect::fromQRectF(QRectF(-1e300, 0, 2e300, 10));
    EXPECT_EQ(huge.Left, std::numeric_limits<int>::min());
    EXPECT_EQ(huge.Right, std::numeric_limits<int>::max());
    const TRect infinite = TRect::fromQRectF(QRectF(0, 0, inf, 1));
    EXPECT_EQ(infinite.Right, std::numeric_limits<int>::max());
    const TRect nan = TRect::fromQRectF(QRectF(std::nan(""), 0, 1, 1));
    EXPECT_EQ(nan.Left, 0);
}

TEST(TRect, IntersectionAndUnionUseExclusiveEdges) {
    const TRect a(0, 0, 10, 10);
    // Rectangles that only share an edge line share no pixel.
    EXPECT_TRUE(a.Intersected(TRect(10, 0, 20, 10)).IsEmpty());
    EXPECT_EQ(a.Intersected(TRect(9, 9, 20, 20)), TRect(9, 9, 10, 10));
    EXPECT_EQ(a.United(TRect(20, 20, 21, 21)), TRect(0, 0, 21, 21));
    EXPECT_EQ(a.United(TRect()), a);
    EXPECT_EQ(TRect().United(a), a);
    EXPECT_EQ(TRect(10, 8, 0, 2).Normalized(), TRect(0, 2, 10, 8));
    TRect moved = a;
    moved.Offset(-3, 4);
    EXPECT_EQ(moved, TRect(-3, 4, 7, 14));
    EXPECT_EQ(moved.Width(), 10);
}

TEST(TPoint, ConvertsToAndFromQt) {
    const TPoint p(-3, 7);
    EXPECT_EQ(p.toQPoint(), QPoint(-3, 7));
    EXPECT_EQ(TPoint(QPoint(4, -9)), TPoint(4, -9));
    EXPECT_EQ(p + TPoint(3, -7), TPoint());
}
