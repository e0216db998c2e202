// The ornament action's multi-strokes: each stroke paints with its own slot
// and private record at its own position, and everything painted between a
// stroke's start and end is one edit with one undo record.
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Bgr = std::array<std::uint8_t, 3>;
constexpr TkreColor kColours[3] = {0x0000FF, 0x00FF00, 0xFF0000};   // red, green, blue
const Bgr kBgr[3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
const Bgr kGrey{128, 128, 128};

class MultiStroke : public testing::Test {
protected:
    TestLayer layer{120, 90, false};
    int id = 0;

    void SetUp() override {
        resetPaintState();
        for (int slot = 1; slot <= 3; ++slot) {
            kreSelectBrush(slot);
            kreGetBrushCommon()->PrimaryColor = kColours[slot - 1];
        }
        kreSelectBrush(0);
        layer.paint({0, 0, layer.width, layer.height}, 128, 128, 128);
        id = testSurfaceId();
        ASSERT_TRUE(layer.attach(id));
        kreSetAction(kreActionOrnaments);
        kreClearMultiStroke();
    }
    void TearDown() override {
        kreClearMultiStroke();
        kreSetAction(kreActionDraw);
        kreDeleteSurfaceById(id);
    }
    Bgr pixel(int x, int y) { return {layer.at(x, y)[0], layer.at(x, y)[1], layer.at(x, y)[2]}; }

    void addThree() {
        for (int slot = 1; slot <= 3; ++slot) ASSERT_EQ(kreAddMultiStroke(slot), slot - 1);
        ASSERT_EQ(kreGetMultiStrokeSize(), 3);
    }
    void placeAll(int x) {
        for (int i = 0; i < 3; ++i) {
            int index = i, px = x, py = 15 + 30 * i;
            kreSetMultiStrokePos(&index, &px, &py);
        }
    }
    // A hand stroke from x = 20 to x = 100, every multi-stroke on its own row.
    void handStroke() {
        placeAll(20);
        kreHandMouseDown(8, 20, 15);
        placeAll(60);
        kreHandMouseMove(8, 60, 15);
        placeAll(100);
        kreHandMouseUp(8, 100, 15);
    }
    void expectThreeTraces() {
        for (int i = 0; i < 3; ++i)
            for (int x : {25, 60, 95}) EXPECT_EQ(pixel(x, 15 + 30 * i), kBgr[i]) << "stroke " << i << " at " << x;
        for (int y : {0, 30, 60, 89}) EXPECT_EQ(pixel(60, y), kGrey) << "between the traces at " << y;
    }
};

TEST_F(MultiStroke, ThreeStrokesWithThreeSlotsPaintThreeTracesInOneRecord) {
    for (bool commit : {true, false}) {
        kreGetRenderParams()->CommitAfterApply = commit;
        const TestLayer::Snapshot before = layer.snapshot();
        addThree();
        handStroke();
        expectThreeTraces();
        const structUndoData* r = kreGetUndo();
        ASSERT_NE(r, nullptr);
        EXPECT_LE(r->Region.Top, 15 - 4);
        EXPECT_GE(r->Region.Bottom, 75 + 5);
        EXPECT_EQ(layer.back() == layer.snapshot(), commit) << "committed only when asked";
        CopiedUndo record(r);
        kreCommit();
        kreRestoreUndo(&record.record);
        EXPECT_EQ(layer.snapshot(), before) << "one record takes all three traces back";
        EXPECT_EQ(layer.back(), before);
        kreClearMultiStroke();
    }
}

TEST_F(MultiStroke, PolylinesOfEveryStrokeAreOneEditUntilFinished) {
    addThree();
    const TestLayer::Snapshot before = layer.snapshot();
    std::vector<std::vector<TkrePoint>> lines;
    for (int i = 0; i < 3; ++i) lines.push_back({{20, 15 + 30 * i}, {60, 15 + 30 * i}, {100, 15 + 30 * i}});
    TkrePoint* buffers[3] = {lines[0].data(), lines[1].data(), lines[2].data()};
    int counts[3] = {3, 3, 3};
    TkreShapeParams shape{};
    shape.Outlined = true;
    EXPECT_TRUE(kreDrawMultiPoly(buffers, counts, &shape));
    // One more line with stroke 1's brush joins the same edit.
    std::vector<TkrePoint> extra{{10, 5}, {110, 5}};
    int index = 1, count = 2;
    EXPECT_TRUE(kreDrawMultiPolyByIndex(&index, extra.data(), &count, &shape));
    kreDrawMultiPolyFinish();
    expectThreeTraces();
    EXPECT_EQ(pixel(60, 5), kBgr[1]);
    CopiedUndo record(kreGetUndo());
    EXPECT_LE(record.record.Region.Top, 5 - 4);
    EXPECT_GE(record.record.Region.Bottom, 75 + 5);
    kreCommit();
    kreRestoreUndo(&record.record);
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(MultiStroke, EachStrokeKeepsItsOwnRecordAndCanTakeTheCurrentSlot) {
    addThree();
    int index = 0;
    TkreBrushCommon* own = kreGetMultiBrushCommon(&index);
    ASSERT_NE(own, nullptr);
    own->Size = 3;   // the L-system scales one stroke
    kreUpdateMultiBrush(&index, false);
    kreSelectBrush(1);
    EXPECT_EQ(kreGetBrushCommon()->Size, 9) << "the slot itself is untouched";
    // Stroke 2 takes up the current slot (1, red) after a key changed it.
    index = 2;
    kreUpdateMultiBrush(&index, true);
    handStroke();
    EXPECT_EQ(pixel(60, 15), kBgr[0]);
    EXPECT_EQ(pixel(60, 15 + 3), kGrey) << "the thin stroke is 3 px wide";
    EXPECT_EQ(pixel(60, 45 + 3), kBgr[1]) << "the others keep the slot's 9 px";
    EXPECT_EQ(pixel(60, 75), kBgr[0]) << "stroke 2 paints with the slot it took up";
}

// Each multi-stroke is one continuous stroke: many small moves never build
// paint up beyond the capacity.
TEST_F(MultiStroke, SmallMovesDoNotBuildUpBeyondTheCapacity) {
    kreSelectBrush(1);
    kreGetBrushCommon()->Capacity = 50;
    kreSelectBrush(0);
    ASSERT_EQ(kreAddMultiStroke(1), 0);
    int index = 0, x = 10, y = 40;
    kreSetMultiStrokePos(&index, &x, &y);
    kreHandMouseDown(8, x, y);
    for (x = 12; x <= 110; x += 2) {
        kreSetMultiStrokePos(&index, &x, &y);
        kreHandMouseMove(8, x, y);
    }
    kreHandMouseUp(8, x, y);
    for (int px : {30, 60, 90}) {
        EXPECT_NEAR(pixel(px, 40)[2], (128 + 255) / 2, 2) << px;
        EXPECT_NEAR(pixel(px, 40)[0], 128 / 2, 2) << px;
    }
}

// A tree's branching point restarts the hand stroke with the edit-joining
// byte cleared, and plant strokes are painted inside the running stroke: the
// one record at the release covers all of it.
TEST_F(MultiStroke, RestartsAndPolylinesInsideARunningStrokeAreOneEdit) {
    const TestLayer::Snapshot before = layer.snapshot();
    addThree();
    placeAll(20);
    kreHandMouseDown(8, 20, 15);
    placeAll(50);
    kreHandMouseMove(8, 50, 15);
    kreGetRenderParams()->NewEditAtStrokeStart = false;
    for (int i = 0; i < 3; ++i) {   // the branch goes on from a new place
        int index = i, x = 70, y = 8 + 30 * i;
        kreSetMultiStrokePos(&index, &x, &y);
    }
    kreHandMouseDown(8, 70, 8);
    std::vector<TkrePoint> leaf{{90, 25}, {110, 25}};
    int index = 2, count = 2;
    EXPECT_TRUE(kreDrawMultiPolyByIndex(&index, leaf.data(), &count, nullptr));
    kreDrawMultiPolyFinish();   // inside the running stroke: the edit stays open
    for (int i = 0; i < 3; ++i) {
        int at = i, x = 100, y = 8 + 30 * i;
        kreSetMultiStrokePos(&at, &x, &y);
    }
    kreHandMouseUp(8, 100, 8);
    kreGetRenderParams()->NewEditAtStrokeStart = true;
    EXPECT_EQ(pixel(35, 15), kBgr[0]) << "before the restart";
    EXPECT_EQ(pixel(85, 8), kBgr[0]) << "after the restart";
    EXPECT_EQ(pixel(100, 25), kBgr[2]) << "the leaf";
    CopiedUndo record(kreGetUndo());
    kreCommit();
    kreRestoreUndo(&record.record);
    EXPECT_EQ(layer.snapshot(), before) << "one record takes the whole tree back";
}

TEST_F(MultiStroke, AnEmptyListPaintsOneOrdinaryStroke) {
    kreSelectBrush(2);
    kreHandMouseDown(8, 20, 40);
    kreHandMouseMove(8, 60, 40);
    kreHandMouseUp(8, 100, 40);
    EXPECT_EQ(pixel(60, 40), kBgr[1]);
    EXPECT_EQ(pixel(60, 20), kGrey);
}

TEST_F(MultiStroke, BadIndicesSlotsAndBuffersChangeNothing) {
    // Slots outside the nine paint with the current slot.
    kreSelectBrush(3);
    EXPECT_EQ(kreAddMultiStroke(-1), 0);
    EXPECT_EQ(kreAddMultiStroke(9), 1);
    kreSelectBrush(0);
    int bad = 5, x = 1, y = 1, count = 2;
    kreSetMultiStrokePos(&bad, &x, &y);
    kreSetMultiStrokePos(nullptr, &x, &y);
    EXPECT_EQ(kreGetMultiBrushCommon(&bad), nullptr);
    bad = -1;
    EXPECT_EQ(kreGetMultiBrushCommon(&bad), nullptr);
    kreUpdateMultiBrush(&bad, true);
    const TestLayer::Snapshot before = layer.snapshot();
    TkrePoint pts[2] = {{10, 10}, {50, 10}};
    EXPECT_FALSE(kreDrawMultiPolyByIndex(&bad, pts, &count, nullptr));
    EXPECT_FALSE(kreDrawMultiPolyByIndex(nullptr, pts, &count, nullptr));
    EXPECT_FALSE(kreDrawMultiPoly(nullptr, nullptr, nullptr));
    TkrePoint* buffers[2] = {nullptr, pts};
    int counts[2] = {5, -3};
    EXPECT_FALSE(kreDrawMultiPoly(buffers, counts, nullptr));
    kreDrawMultiPolyFinish();
    EXPECT_EQ(layer.snapshot(), before);

    // The two strokes both paint with slot 3 (blue).
    int index = 0;
    x = 20;
    y = 40;
    kreSetMultiStrokePos(&index, &x, &y);
    index = 1;
    kreSetMultiStrokePos(&index, &x, &y);
    kreHandMouseDown(8, 20, 40);
    x = 100;
    index = 0;
    kreSetMultiStrokePos(&index, &x, &y);
    kreHandMouseUp(8, 100, 40);
    EXPECT_EQ(pixel(60, 40), kBgr[2]);
    // Moves and releases without a press are dropped.
    kreHandMouseMove(8, 5, 5);
    kreHandMouseUp(8, 5, 5);
    EXPECT_EQ(pixel(5, 5), kGrey);
}

} // namespace
