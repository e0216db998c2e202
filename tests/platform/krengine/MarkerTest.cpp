// Marker strokes (scheme 29) paint the marker plane of the current surface and
// never the image; the marked-area rectangle grows with each of them.
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class Marker : public testing::Test {
protected:
    TestLayer layer{100, 70, true};
    int id = 0;
    std::vector<std::uint8_t> plane;

    void SetUp() override {
        resetPaintState();
        kreSelectBrush(0);
        kreGetBrushCommon()->SchemeIndex = 29;
        id = testSurfaceId();
        ASSERT_TRUE(layer.attach(id));
        plane.assign(static_cast<std::size_t>(layer.alphaStride) * layer.height, 0);
        kreSetMarker(plane.data(), 1);
        kreResetBigBoundRect();
    }
    void TearDown() override {
        kreDeleteMarker();
        kreDeleteSurfaceById(id);
    }
    std::uint8_t mark(const std::vector<std::uint8_t>& p, int x, int y) const {
        return p[static_cast<std::size_t>(layer.height - 1 - y) * layer.alphaStride + x];
    }
    static void stroke(int x0, int y0, int x1, int y1) {
        kreHandMouseDown(8, x0, y0);
        kreHandMouseMove(8, (x0 + x1) / 2, (y0 + y1) / 2);
        kreHandMouseUp(8, x1, y1);
    }
};

TEST_F(Marker, StrokeFillsTheMarkerAndLeavesTheImageByteEqual) {
    const TestLayer::Snapshot before = layer.snapshot();
    stroke(20, 30, 80, 30);
    EXPECT_EQ(layer.snapshot(), before);
    EXPECT_EQ(layer.back(), before);
    for (int x : {20, 50, 80}) EXPECT_EQ(mark(plane, x, 30), 255) << x;
    EXPECT_EQ(mark(plane, 50, 10), 0);
    EXPECT_EQ(mark(plane, 50, 50), 0);
    const structUndoData* r = kreGetUndo();
    EXPECT_EQ(r->PixelsSize, 0) << "nothing of the image to undo";

    kreAddBigBoundRect(nullptr);
    const TkreRect b = kreGetBigBoundRect();
    EXPECT_LE(b.Left, 20 - 4);
    EXPECT_GE(b.Right, 80 + 5);
    EXPECT_LE(b.Top, 30 - 4);
    EXPECT_GE(b.Bottom, 30 + 5);
    EXPECT_LE(b.Bottom, 30 + 12);

    // A second stroke grows the rectangle; a figure marks too.
    EXPECT_TRUE(kreDrawLine(50, 55, 50, 65));
    EXPECT_EQ(layer.snapshot(), before);
    EXPECT_EQ(mark(plane, 50, 60), 255);
    kreAddBigBoundRect(nullptr);
    EXPECT_GE(kreGetBigBoundRect().Bottom, 65);
    EXPECT_LE(kreGetBigBoundRect().Top, 30 - 4);
}

TEST_F(Marker, BigBoundRectangleAddsClipsAndResets) {
    const TkreRect r{-10, 5, 30, 12};
    kreAddBigBoundRect(&r);
    TkreRect b = kreGetBigBoundRect();
    EXPECT_EQ(b.Left, 0);
    EXPECT_EQ(b.Top, 5);
    EXPECT_EQ(b.Right, 30);
    const TkreRect r2{90, 60, 200, 40};   // not normalised, partly off the layer
    kreAddBigBoundRect(&r2);
    b = kreGetBigBoundRect();
    EXPECT_EQ(b.Right, 100);
    EXPECT_EQ(b.Bottom, 60);
    const TkreRect empty{40, 40, 40, 50};
    kreAddBigBoundRect(&empty);
    EXPECT_EQ(kreGetBigBoundRect().Right, 100);
    kreResetBigBoundRect();
    b = kreGetBigBoundRect();
    EXPECT_EQ(b.Left | b.Top | b.Right | b.Bottom, 0);
}

TEST_F(Marker, WithoutAMarkerOnThisSurfaceAMarkerStrokePaintsNothing) {
    kreDeleteMarker();
    const TestLayer::Snapshot before = layer.snapshot();
    stroke(20, 30, 80, 30);
    EXPECT_FALSE(kreDrawLine(10, 10, 90, 60));
    EXPECT_EQ(layer.snapshot(), before);
    EXPECT_EQ(std::count(plane.begin(), plane.end(), 0), static_cast<long>(plane.size()));
}

// The page's new marker action registers its marker before the old one is
// destroyed; the old one's delete drops the marker of the surface current
// then, and the program registers the new one again. Each surface keeps its
// own marker all along.
TEST_F(Marker, EachSurfaceKeepsItsOwnMarker) {
    TestLayer other(100, 70, true, 7);
    const int otherId = testSurfaceId();
    ASSERT_TRUE(other.attach(otherId));
    std::vector<std::uint8_t> otherPlane(plane.size(), 0);
    kreSetMarker(otherPlane.data(), 1);   // the new action's marker, on the new layer
    kreResetBigBoundRect();
    ASSERT_TRUE(kreSelectSurfaceById(id));
    kreDeleteMarker();                    // the first layer's action goes
    kreResetBigBoundRect();
    ASSERT_TRUE(kreSelectSurfaceById(otherId));
    stroke(10, 10, 40, 10);
    EXPECT_EQ(mark(otherPlane, 25, 10), 255) << "the new layer's marker survived";
    EXPECT_EQ(mark(plane, 25, 10), 0);

    // The old action dropped the current marker: marking stops until the
    // program hands it over again, and then goes on.
    kreDeleteMarker();
    stroke(10, 40, 40, 40);
    EXPECT_EQ(mark(otherPlane, 25, 40), 0);
    kreSetMarker(otherPlane.data(), 1);
    stroke(10, 40, 40, 40);
    EXPECT_EQ(mark(otherPlane, 25, 40), 255);
    kreDeleteMarker();
    kreDeleteSurfaceById(otherId);
    ASSERT_TRUE(kreSelectSurfaceById(id));
}

} // namespace
