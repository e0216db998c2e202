// The apply through an auxiliary mask (rendered text is white on black): the
// current action paints the bound through the mask, and the record covers it.
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(AuxMask, PaintsTheBoundThroughTheMaskAndRecordsIt) {
    resetPaintState();
    TestLayer layer(60, 40, false);
    layer.paint({0, 0, 60, 40}, 128, 128, 128);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    kreSelectBrush(0);
    kreGetBrushCommon()->PrimaryColor = 0x0000FF;   // red
    const TestLayer::Snapshot before = layer.snapshot();
    // A 10 x 6 mask with its left half white, last row first, 4-byte rows.
    const int w = 10, h = 6, stride = 12;
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 5; ++x) mask[static_cast<std::size_t>(h - 1 - y) * stride + x] = 255;
    const TkreRect bound{20, 10, 30, 16};
    EXPECT_TRUE(kreApplyAuxMask(&bound, mask.data(), w, h, 4));
    EXPECT_EQ(layer.at(21, 12)[2], 255);
    EXPECT_EQ(layer.at(21, 12)[0], 0);
    EXPECT_EQ(layer.at(27, 12)[2], 128) << "black in the mask";
    EXPECT_EQ(layer.at(21, 17)[2], 128) << "below the bound";
    CopiedUndo record(kreGetUndo());
    EXPECT_LE(record.record.Region.Left, 20);
    EXPECT_GE(record.record.Region.Right, 25);
    kreRestoreUndo(&record.record);
    EXPECT_EQ(layer.snapshot(), before);

    // A mask of another size than the bound, null buffers, empty bounds.
    EXPECT_FALSE(kreApplyAuxMask(&bound, mask.data(), w + 1, h, 4));
    EXPECT_FALSE(kreApplyAuxMask(nullptr, mask.data(), w, h, 4));
    EXPECT_FALSE(kreApplyAuxMask(&bound, nullptr, w, h, 4));
    const TkreRect off{500, 500, 510, 506};
    EXPECT_FALSE(kreApplyAuxMask(&off, mask.data(), w, h, 4));
    // Partly off the layer: only the part on it is painted.
    const TkreRect edge{55, 36, 65, 42};
    EXPECT_TRUE(kreApplyAuxMask(&edge, mask.data(), w, h, 4));
    EXPECT_EQ(layer.at(56, 37)[2], 255);
    kreDeleteSurfaceById(id);
}

} // namespace
