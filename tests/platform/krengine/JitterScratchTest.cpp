// Jitter and scratches of a stroke: where they may reach, that the plain
// stroke stays plain, and that the most extreme record stays cheap.
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cstdint>

namespace {

using Bgr = std::array<std::uint8_t, 3>;
const Bgr kGrey{128, 128, 128}, kRed{0, 0, 255};

class JitterScratch : public testing::Test {
protected:
    TestLayer layer{120, 80, false};

    void SetUp() override {
        resetPaintState();
        layer.paint({0, 0, layer.width, layer.height}, 128, 128, 128);
        ASSERT_TRUE(layer.attach(testSurfaceId()));
        kreGetBrushCommon()->Size = 9;
    }
    Bgr pixel(int x, int y) { return {layer.at(x, y)[0], layer.at(x, y)[1], layer.at(x, y)[2]}; }
    // Rows the stroke reached, as the largest distance from row 40.
    int reach() {
        int far = -1;
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x)
                if (pixel(x, y) != kGrey) far = std::max(far, std::abs(y - 40));
        return far;
    }
    int painted() {
        int n = 0;
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x) n += pixel(x, y) != kGrey;
        return n;
    }
    // Separate pieces of paint on the layer.
    int pieces() {
        cv::Mat m(layer.height, layer.width, CV_8UC1);
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x) m.at<std::uint8_t>(y, x) = pixel(x, y) != kGrey ? 255 : 0;
        cv::Mat labels;
        return cv::connectedComponents(m, labels, 8) - 1;
    }
    void reset() {
        layer.paint({0, 0, layer.width, layer.height}, 128, 128, 128);
        kreSyncBackSurface();
    }
};

TEST_F(JitterScratch, JitterSpreadsCopiesWithinItsRangeOnly) {
    kreDrawLine(20, 40, 100, 40, 1);
    const int plainReach = reach();
    const int plainPainted = painted();
    EXPECT_LE(plainReach, 5);
    reset();
    TkreBrushCommon& c = *kreGetBrushCommon();
    c.JitterOn = true;
    c.JitterRange = 15;
    c.JitterLoop = 3;
    c.JitterConnected = false;
    kreDrawLine(20, 40, 100, 40, 1);
    EXPECT_GT(reach(), plainReach + 5);
    EXPECT_LE(reach(), 15 + 5 + 1);
    EXPECT_GT(painted(), plainPainted);
    // Sparse dabs far apart: loose copies lie apart from the path.
    reset();
    c.Step = 20;
    c.JitterRange = 30;
    c.JitterLoop = 2;
    kreDrawLine(20, 40, 100, 40, 1);
    EXPECT_GT(pieces(), 1);
    c.Step = 1;
    c.JitterRange = 15;
    c.JitterLoop = 3;
    // Connected copies are joined to the path by the dabs between them.
    reset();
    c.JitterConnected = true;
    kreDrawLine(20, 40, 100, 40, 1);
    EXPECT_LE(reach(), 15 + 5 + 1);
    EXPECT_EQ(pieces(), 1);
    // Switched off, the stroke is the plain one again.
    reset();
    c.JitterOn = false;
    kreDrawLine(20, 40, 100, 40, 1);
    EXPECT_EQ(painted(), plainPainted);
}

TEST_F(JitterScratch, MostExtremeJitterRecordStaysBoundedAndInsideTheImage) {
    TkreBrushCommon& c = *kreGetBrushCommon();
    c.Size = 129;
    c.Step = 1;
    c.JitterOn = true;
    c.JitterRange = 1 << 30;   // clamped to 200
    c.JitterLoop = 1 << 30;    // clamped, and at most four copies a dab
    c.JitterConnected = true;
    kreHandMouseDown(0, 10, 40);
    kreHandMouseMove(0, 60, 45);
    kreHandMouseUp(0, 110, 40);
    EXPECT_GT(painted(), 0);
    CopiedUndo undo(kreGetUndo());
    ASSERT_GT(undo.record.PixelsSize, 0);
    c.JitterRange = -5;
    c.JitterLoop = -5;
    kreDrawLine(20, 40, 100, 40, 1);
}

TEST_F(JitterScratch, SquareMeshScratchesCutStraightGapsThroughTheStroke) {
    TkreBrushCommon& c = *kreGetBrushCommon();
    c.Size = 31;
    c.ScratchStyle = 2;
    c.ScratchNumber = 100;   // one cell per 10 x 10 pixels
    c.ScratchThickness = 2;
    kreDrawLine(20, 40, 100, 40, 1);
    for (int y = 32; y < 48; ++y) {
        EXPECT_EQ(pixel(50, y), kGrey) << y;   // a cut column
        EXPECT_EQ(pixel(61, y), kGrey) << y;
    }
    EXPECT_EQ(pixel(55, 40), kGrey);           // a cut row
    EXPECT_EQ(pixel(55, 45), kRed);
    EXPECT_EQ(pixel(67, 35), kRed);
}

TEST_F(JitterScratch, OtherScratchStylesCutSomeButNotMostOfTheStroke) {
    TkreBrushCommon& c = *kreGetBrushCommon();
    c.Size = 31;
    kreDrawLine(20, 40, 100, 40, 1);
    const int full = painted();
    for (int style : {1, 3, 4}) {
        reset();
        c.ScratchStyle = style;
        c.ScratchNumber = 30;
        c.ScratchThickness = 3;
        kreDrawLine(20, 40, 100, 40, 1);
        const int n = painted();
        EXPECT_LT(n, full) << style;
        EXPECT_GT(n, full / 2) << style;
    }
    // Out-of-range records: none, or clamped.
    for (int style : {-1, 5, 1 << 30}) {
        reset();
        c.ScratchStyle = style;
        c.ScratchNumber = -3;
        c.ScratchThickness = 1 << 30;
        kreDrawLine(20, 40, 100, 40, 1);
    }
}

} // namespace
