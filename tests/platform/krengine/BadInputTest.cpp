// Bad input returns failure and changes nothing: null buffers, zero sizes,
// rectangles outside the surface, broken undo records.
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Each case breaks one thing: a null buffer, a zero width, a zero height, a negative width, a
// negative height. A fresh surface per case keeps one refusal from affecting the next.
TEST(BadInput, SetSurfaceRefusesEmptyImages) {
    kreInit();
    std::vector<std::uint8_t> pixels(64, 0);
    struct Case { std::uint8_t* p; int w, h; };
    const Case cases[] = {{nullptr, 4, 4}, {pixels.data(), 0, 4}, {pixels.data(), 4, 0}, {pixels.data(), -3, 4},
                          {pixels.data(), 4, -1}};
    for (const Case& c : cases) {
        const int id = kreAddSurface();
        EXPECT_FALSE(kreSetSurface(c.p, nullptr, c.w, c.h, 4)) << c.w << "x" << c.h;
        // Starts as a non-null pointer, so the null seen afterwards must have been written by the
        // call and is not left over from the initial value.
        std::uint8_t* back = pixels.data();
        kreGetInternalImage(&back, nullptr);
        EXPECT_EQ(back, nullptr) << "an unbound surface has no image";
        kreDeleteSurfaceById(id);
    }
}

// A non-null empty rectangle means nothing to do, never the whole image.
TEST(BadInput, EmptyRectanglesDoNothing) {
    TestLayer layer(10, 8, true, 6);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    const TestLayer::Snapshot original = layer.snapshot();
    // Painting after the first snapshot leaves a pending change. Without it, an empty rectangle
    // wrongly taken as the whole image would roll back to identical pixels and go unnoticed.
    layer.paint({0, 0, 10, 8}, 1, 2, 3);
    const TestLayer::Snapshot painted = layer.snapshot();

    // Two rectangles have no area as given: all zeros, and one of zero width but height 4. The
    // other two have real sides but lie wholly outside the 10x8 image, one past the right and
    // bottom edges and one before the left and top, so they become empty only by clipping.
    const TkreRect empties[] = {{0, 0, 0, 0}, {5, 5, 5, 9}, {20, 20, 30, 30}, {-10, -10, -1, -1}};
    for (const TkreRect& r : empties) {
        kreRollbackRect(&r);
        EXPECT_EQ(layer.snapshot(), painted);
        kreSetUndoRect(&r, 1);
        const structUndoData* u = kreGetUndo();
        ASSERT_NE(u, nullptr);
        // An empty mark still yields a record, not null: it carries zero bytes of pixels.
        EXPECT_EQ(u->PixelsSize, 0);
        EXPECT_FALSE(u->SizeChanged);
        kreRollback(); // the mark covers nothing: nothing is rolled back
        EXPECT_EQ(layer.snapshot(), painted);
    }
    // A null rectangle with count 0 does mean the whole image. This last rollback brings back the
    // original, which also shows that the painted change was still pending after every empty
    // rectangle in the loop.
    kreSetUndoRect(nullptr, 0);
    kreRollback();
    EXPECT_EQ(layer.snapshot(), original);
    kreDeleteSurfaceById(id);
}

TEST(BadInput, RectanglesAreClippedToTheSurface) {
    TestLayer layer(10, 8, false, 6);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    // Top 3 and bottom -50 are swapped to -50..3 and then clipped to 0..3; left and right,
    // -100..1000, are clipped to 0..10. Clipping without sorting first would give an empty region.
    const TkreRect huge{-100, 3, 1000, -50}; // unnormalised and far outside
    kreSetUndoRect(&huge, 1);
    const structUndoData* u = kreGetUndo();
    EXPECT_EQ(u->Region.Left, 0);
    EXPECT_EQ(u->Region.Top, 0);
    EXPECT_EQ(u->Region.Right, 10);
    EXPECT_EQ(u->Region.Bottom, 3);
    // Record pixels are packed: 10 pixels x 3 rows x 3 bytes = 90. With rows padded to 4 bytes it
    // would be 96.
    EXPECT_EQ(u->PixelsSize, 10 * 3 * 3);
    kreDeleteSurfaceById(id);
}

TEST(BadInput, BrokenUndoRecordsAreRefused) {
    TestLayer layer(10, 8, true, 6);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    const TestLayer::Snapshot original = layer.snapshot();
    // Big enough for the full 10x8 colour image, 240 bytes, so the records below that use it are
    // refused for what their fields say.
    std::vector<std::uint8_t> bytes(10 * 8 * 3, 0xAB);

    // The region needs 240 bytes and the record claims 239, so a single missing byte is enough for
    // refusal.
    structUndoData tooShort{};
    tooShort.Region = {0, 0, 10, 8};
    tooShort.Pixels = bytes.data();
    tooShort.PixelsSize = 10 * 8 * 3 - 1;
    EXPECT_EQ(kreRestoreUndo(&tooShort), nullptr);

    // The size is right for the region, 2 x 2 x 3 = 12, which leaves the null pixel pointer as the
    // only reason to refuse.
    structUndoData noPixels{};
    noPixels.Region = {0, 0, 2, 2};
    noPixels.PixelsSize = 12;
    EXPECT_EQ(kreRestoreUndo(&noPixels), nullptr);

    // The total of 48 bytes matches the region, but a row of 4 pixels needs 12 bytes and RowBytes
    // says 5.
    structUndoData wrongRow{};
    wrongRow.Region = {0, 0, 4, 4};
    wrongRow.Pixels = bytes.data();
    wrongRow.PixelsSize = 4 * 4 * 3;
    wrongRow.RowBytes = 5;
    EXPECT_EQ(kreRestoreUndo(&wrongRow), nullptr);

    // Sides whose product overflows 64 bits.
    structUndoData huge{};
    // Each side is 2^32 - 1, which already overflows a 32-bit subtraction. The area is close to
    // 2^64, so a size check that multiplies before limiting the sides could wrap to a small number
    // and accept the record.
    huge.Region = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    huge.Pixels = bytes.data();
    huge.PixelsSize = INT32_MAX;
    EXPECT_EQ(kreRestoreUndo(&huge), nullptr);

    EXPECT_EQ(kreRestoreUndo(nullptr), nullptr);
    // After all the refusals both the visible image and the back copy must be as they were: a
    // refused record may not be half applied to either.
    EXPECT_EQ(layer.snapshot(), original);
    EXPECT_EQ(layer.back(), original);
    kreDeleteSurfaceById(id);
}

// A record reaching past the surface writes only the part inside it.
TEST(BadInput, RecordPartlyOutsideIsClipped) {
    TestLayer layer(6, 5, false, 6);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    // The record covers 3..9 by 3..7 on a 6x5 layer, so only columns 3..5 and rows 3..4 lie
    // inside: 6 of its 24 pixels.
    const int w = 6, h = 4;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 3, 0x55);
    structUndoData r{};
    r.Region = {3, 3, 3 + w, 3 + h};
    r.Pixels = bytes.data();
    r.PixelsSize = static_cast<int>(bytes.size());
    const structUndoData* replaced = kreRestoreUndo(&r);
    ASSERT_NE(replaced, nullptr);
    // The returned record keeps the full size of the one passed in, 72 bytes, although only 18
    // bytes' worth of pixels lie on the surface.
    EXPECT_EQ(replaced->PixelsSize, r.PixelsSize);
    // A second layer built with the same arguments starts with the same pixels. It is never
    // attached, so painting the clipped part on it gives the expected result independently of the
    // engine.
    TestLayer expected(6, 5, false, 6);
    expected.paint({3, 3, 6, 5}, 0x55, 0x55, 0x55);
    EXPECT_EQ(layer.snapshot(), expected.snapshot());
    // The row padding of the layer is never written.
    for (int y = 0; y < 5; ++y)
        for (int pad = 18; pad < layer.stride; ++pad)
            EXPECT_EQ(layer.pixels[static_cast<std::size_t>(y) * layer.stride + pad], 0);
    // A restore must reach the back copy as well as the visible image.
    EXPECT_EQ(layer.back(), expected.snapshot());
    kreDeleteSurfaceById(id);
}

TEST(BadInput, PixelReadOutsideGivesBlack) {
    TestLayer layer(4, 4, false, 9);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    // One step outside the 4x4 image on each side in turn: left, top, right, bottom. Coordinates 4
    // are refused because the last valid index is 3.
    const int points[][2] = {{-1, 0}, {0, -1}, {4, 0}, {0, 4}};
    for (const auto& pt : points) {
        // The colours start at 1, so a sum of 0 proves that the call wrote them. Note that y is
        // passed before x.
        int y = pt[1], x = pt[0], r = 1, g = 1, b = 1;
        kreGetPixelRGB(&y, &x, &r, &g, &b);
        EXPECT_EQ(r + g + b, 0);
    }
    kreGetPixelRGB(nullptr, nullptr, nullptr, nullptr, nullptr);
    kreDeleteSurfaceById(id);
}

TEST(BadInput, UtilitiesTolerateNullArguments) {
    kreUtilGetLineData(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Starts non-zero so that the 0 checked below must come from the call: with null points the
    // count is reset along with the null result.
    int count = 7;
    EXPECT_EQ(kreUtilGetLinePoints(nullptr, nullptr, nullptr, nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(kreUtilGetEllipsePoints(nullptr, nullptr, nullptr, &count), nullptr);
    kreUtilGetSplinePoly(nullptr, &count, false);
    kreUtilGetSimplifiedPoly(nullptr, nullptr, 100, 0);
    TkrePoint one{3, 4};
    count = 1;
    kreUtilGetSplinePoly(&one, &count, false);
    EXPECT_EQ(count, 1) << "fewer than two points: unchanged";
}

// Functions of later work report failure instead of pretending success.
TEST(BadInput, UnbuiltOperationsReportFailure) {
    EXPECT_FALSE(kreProcMirror(nullptr, 0));
    EXPECT_FALSE(ippApplyMirror(nullptr, 0));
    EXPECT_FALSE(kreDropShadow(nullptr, 1));
}

} // namespace
