/*
 * Pins down how the bitmap class stores and combines pixels: memory layout, size limits, the
 * separate alpha plane, clipping, blending, stretching, exchange with QImage and perspective
 * drawing. Small bitmaps with known colours go through an operation, and single pixels are
 * compared with values worked out by hand, so even a change of rounding shows. The tests do not
 * depend on each other; several take their source from gradient, where a pixel's colour tells its
 * position. The last test compares whole buffers at larger sizes.
 */
#include "imaging/TIEBitmap.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// A 24-bit bitmap whose pixel (x, y) is RGB(x, y, x + y), easy to check anywhere.
TIEBitmap gradient(int w, int h) {
    TIEBitmap b(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(x, y, x + y));
    return b;
}

}  // namespace

// Row length is the pixel bytes rounded up to a multiple of four, and the alignment is the number
// of bytes added: 7 pixels of 24 bits are 21 bytes, so 24 and 3. Row y starts at Bits() + (height
// - 1 - y) * RowLen().
TEST(TIEBitmap, RowsRunBottomUpPaddedToFourBytes) {
    struct Case { int width; TIEPixelFormat format; int rowLen; int alignment; };
    const Case cases[] = {{5, ie24RGB, 16, 1}, {4, ie24RGB, 12, 0}, {1, ie24RGB, 4, 1},
                          {7, ie24RGB, 24, 3}, {5, ie8g, 8, 3}, {8, ie8g, 8, 0}, {3, ie32f, 12, 0}};
    for (const Case& c : cases) {
        TIEBitmap b(c.width, 3, c.format);
        EXPECT_EQ(b.RowLen(), c.rowLen) << c.width << " " << c.format;
        EXPECT_EQ(b.GetAlignment(), c.alignment) << c.width << " " << c.format;
        EXPECT_EQ(b.ByteSize(), std::size_t(c.rowLen * 3));
        // The last scan line is the start of the buffer; the top row ends it.
        EXPECT_EQ(b.ScanLine(2), b.Bits());
        EXPECT_EQ(b.ScanLine(0), b.Bits() + 2 * c.rowLen);
    }
}

TEST(TIEBitmap, PixelsAreStoredBlueGreenRed) {
    TIEBitmap b(2, 2, ie24RGB);
    b.SetPixel(1, 0, RGB(10, 20, 30));  // top row, second pixel
    const std::uint8_t* top = b.Bits() + b.RowLen();  // row 0 is the second row in memory
    // Pixel 1 begins at byte 3 of its row.
    EXPECT_EQ(top[3], 30);
    EXPECT_EQ(top[4], 20);
    EXPECT_EQ(top[5], 10);
    EXPECT_EQ(b.Pixel(1, 0), RGB(10, 20, 30));
}

TEST(TIEBitmap, RefusesSizesBeyondTheLimit) {
    TIEBitmap b(4, 4);
    // A refused size also leaves the bitmap empty; the old 4 x 4 picture does not survive.
    EXPECT_FALSE(b.Allocate(-1, 10));
    EXPECT_TRUE(b.IsEmpty());
    // Only a million pixels, so it is the width that has to be refused. The next case has shorter
    // sides but 3.6 billion pixels, more than a signed 32-bit int holds.
    EXPECT_FALSE(b.Allocate(100000, 10));
    EXPECT_FALSE(b.Allocate(60000, 60000));
    // An empty size is a valid request, not a failure.
    EXPECT_TRUE(b.Allocate(0, 0));
}

TEST(TIEBitmap, AlphaChannelIsASeparateGreyPlane) {
    TIEBitmap b(3, 2);
    EXPECT_FALSE(b.HasAlphaChannel());
    // Asking for the channel creates it, whereas HasAlphaChannel only looks.
    TIEBitmap* a = b.AlphaChannel();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->PixelFormat(), ie8g);
    EXPECT_EQ(a->RowLen(), 4);
    EXPECT_EQ(a->Pixel(2, 1), RGB(255, 255, 255));  // made opaque
    // Right and bottom are exclusive: the rectangle covers (1, 0) and (2, 0), so (1, 1) below
    // keeps 255.
    b.AlphaFillRect(TRect(1, 0, 3, 1), 0);
    EXPECT_EQ(GetRValue(a->Pixel(0, 0)), 255);
    EXPECT_EQ(GetRValue(a->Pixel(1, 0)), 0);
    EXPECT_EQ(GetRValue(a->Pixel(1, 1)), 255);
}

TEST(TIEBitmap, RemoveAlphaMergesOntoTheBackground) {
    TIEBitmap b(1, 1);
    b.Fill(RGB(200, 0, 100));
    b.AlphaFill(128);
    b.RemoveAlphaChannel(true, RGB(0, 0, 0));
    EXPECT_FALSE(b.HasAlphaChannel());
    // Over black, 200 * 128 / 255 is 100.4 and 100 * 128 / 255 is 50.2, stored as 100 and 50.
    EXPECT_EQ(b.Pixel(0, 0), RGB(100, 0, 50));
}

TEST(TIEBitmap, AssignCopiesPixelsAndAlpha) {
    TIEBitmap a = gradient(5, 4);
    a.AlphaFill(77);
    TIEBitmap b;
    b.Assign(a);
    // Different buffers, so later changes to one bitmap cannot reach the other.
    EXPECT_NE(b.Bits(), a.Bits());
    EXPECT_EQ(b.Pixel(4, 3), RGB(4, 3, 7));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(GetRValue(b.AlphaChannelOrNull()->Pixel(2, 2)), 77);
}

TEST(TIEBitmap, CopyRectIsClippedAtBothEdges) {
    const TIEBitmap src = gradient(10, 10);
    TIEBitmap dst(6, 6);
    dst.Fill(clWhite);
    // Source columns -2 to 2 go to 1 to 5, and rows 3 to 6 go to -1 to 2. Two columns fall off the
    // source and one row off the destination, so the first pixel copied is (0, 4), landing at (3,
    // 0). Clipping one side has to move the other along with it.
    src.CopyRectTo(dst, -2, 3, 1, -1, 5, 4);  // starts off both bitmaps
    EXPECT_EQ(dst.Pixel(3, 0), RGB(0, 4, 4));
    EXPECT_EQ(dst.Pixel(5, 2), RGB(2, 6, 8));
    EXPECT_EQ(dst.Pixel(2, 0), clWhite);
    EXPECT_EQ(dst.Pixel(3, 3), clWhite);
    // Direct check of a simple offset copy.
    TIEBitmap d2(4, 4);
    d2.Fill(clWhite);
    // Asks for 10 x 10, but only 2 columns and 3 rows fit the destination from (2, 1); the last
    // pixel, (3, 3), comes from (6, 8).
    src.CopyRectTo(d2, 5, 6, 2, 1, 10, 10);
    EXPECT_EQ(d2.Pixel(1, 1), clWhite);
    EXPECT_EQ(d2.Pixel(2, 1), RGB(5, 6, 11));
    EXPECT_EQ(d2.Pixel(3, 3), RGB(6, 8, 14));
    EXPECT_EQ(d2.Pixel(2, 0), clWhite);
}

TEST(TIEBitmap, MergeAlphaTakesMaximumOrMinimum) {
    TIEBitmap a(2, 1), b(2, 1);
    a.AlphaFill(100);
    b.AlphaFill(150);
    b.AlphaChannel()->SetPixel(1, 0, RGB(50, 50, 50));
    // Alphas 100, 100 meet 150, 50 and the larger ones win: 150, 100.
    a.MergeAlphaRectTo(b, 0, 0, 0, 0, 2, 1, iemmMax);
    EXPECT_EQ(GetRValue(b.AlphaChannel()->Pixel(0, 0)), 150);
    EXPECT_EQ(GetRValue(b.AlphaChannel()->Pixel(1, 0)), 100);
    // Works on the result of the maximum step, so the first pixel is the smaller of 100 and 150.
    a.MergeAlphaRectTo(b, 0, 0, 0, 0, 2, 1, iemmMin);
    EXPECT_EQ(GetRValue(b.AlphaChannel()->Pixel(0, 0)), 100);
}

TEST(TIEBitmap, RenderBlendsWithAlphaAndOpacity) {
    TIEBitmap src(2, 2), dst(4, 4);
    src.Fill(RGB(200, 100, 0));
    src.AlphaFill(255);
    src.AlphaChannel()->SetPixel(1, 1, RGB(0, 0, 0));  // one clear pixel
    dst.Fill(RGB(0, 100, 200));
    // Source (0, 0) lands on (1, 1) and the clear (1, 1) on (2, 2). At half opacity 200 over 0,
    // 100 over 100 and 0 over 200 all give 100.
    src.RenderToTIEBitmap(dst, TRect(1, 1, 3, 3), TRect(0, 0, 2, 2), true, 255, 0.5);
    EXPECT_EQ(dst.Pixel(0, 0), RGB(0, 100, 200));
    EXPECT_EQ(dst.Pixel(1, 1), RGB(100, 100, 100));
    EXPECT_EQ(dst.Pixel(2, 2), RGB(0, 100, 200));  // alpha 0 leaves the destination
    // Multiply at full weight.
    src.RenderToTIEBitmap(dst, TRect(0, 0, 1, 1), TRect(0, 0, 1, 1), true, 255, 1.0, rfNone, ielMul);
    // The destination is still (0, 100, 200) here, so green is 100 * 100 / 255 = 39 and the other
    // channels have a zero factor.
    EXPECT_EQ(dst.Pixel(0, 0), RGB(0, 39, 0));
}

TEST(TIEBitmap, RenderStretchesIntoALargerRectangle) {
    TIEBitmap src(2, 1), dst(4, 2);
    src.SetPixel(0, 0, clRed);
    src.SetPixel(1, 0, clBlue);
    // Each source pixel covers 2 x 2 destination pixels. Without a filter the colours must not mix
    // at the border between columns 1 and 2.
    src.RenderToTIEBitmap(dst, TRect(0, 0, 4, 2), TRect(0, 0, 2, 1), false, 255, 1.0, rfNone);
    EXPECT_EQ(dst.Pixel(1, 1), clRed);
    EXPECT_EQ(dst.Pixel(2, 0), clBlue);
}

TEST(TIEBitmap, CopyWithMaskReadsTheMaskFromItsOrigin) {
    const TIEBitmap src = gradient(3, 3);
    // The mask is smaller than the bitmaps: pixels beyond it, such as (2, 2), are not copied.
    TIEBitmap dst(3, 3), mask(2, 2, ie8g);
    dst.Fill(clBlack);
    mask.SetPixel(1, 0, clWhite);
    src.CopyWithMask(dst, mask);
    EXPECT_EQ(dst.Pixel(1, 0), src.Pixel(1, 0));
    EXPECT_EQ(dst.Pixel(0, 0), clBlack);
    EXPECT_EQ(dst.Pixel(2, 2), clBlack);
}

TEST(TIEBitmap, RawQImageSharesMemoryAndDrawsUprightWithTheFlip) {
    TIEBitmap b = gradient(5, 3);
    // A view on b's own buffer, so b has to outlive it.
    QImage raw = b.RawQImage();
    EXPECT_EQ(raw.constBits(), b.Bits());
    EXPECT_EQ(raw.pixel(4, 0), qRgb(4, 2, 6));  // memory order: first row is the bottom one
    // Drawing on the view changes the bitmap itself.
    {
        QPainter p(&raw);
        // Memory runs bottom-up; without the flip the rectangle at (0, 0) would land in the bottom
        // row.
        p.setTransform(TIEBitmap::FlipTransform(b.Height()));
        p.fillRect(QRect(0, 0, 1, 1), QColor(9, 8, 7));
    }
    EXPECT_EQ(b.Pixel(0, 0), RGB(9, 8, 7));
    const QImage upright = b.CopyToQImage();
    // The copy is turned upright, so y counts from the top here, unlike in raw.
    EXPECT_EQ(upright.pixel(4, 2), qRgb(4, 2, 6));
}

TEST(TIEBitmap, AssignImageKeepsGreyAndAlpha) {
    QImage grey(3, 2, QImage::Format_Grayscale8);
    grey.fill(90);
    TIEBitmap g;
    ASSERT_TRUE(g.AssignImage(grey));
    EXPECT_EQ(g.PixelFormat(), ie8g);
    QImage argb(3, 2, QImage::Format_ARGB32);
    argb.fill(qRgba(1, 2, 3, 40));
    TIEBitmap c;
    ASSERT_TRUE(c.AssignImage(argb));
    EXPECT_EQ(c.PixelFormat(), ie24RGB);
    // The colour arrives unchanged by the alpha of 40, which goes to the separate channel.
    EXPECT_EQ(c.Pixel(2, 1), RGB(1, 2, 3));
    ASSERT_TRUE(c.HasAlphaChannel());
    EXPECT_EQ(GetRValue(c.AlphaChannelOrNull()->Pixel(0, 0)), 40);
    // A null image is reported as a failure.
    EXPECT_FALSE(c.AssignImage(QImage()));
}

TEST(TIEBitmap, AssignImageTakesThreeBytePicturesInEitherOrder) {
    // Odd width: rows of the source and of the bitmap are padded differently.
    QImage rgb32(5, 3, QImage::Format_RGB32);
    // Red and blue differ in every pixel, since x * 50 equals 255 - x * 40 for no whole x, so
    // swapped channels cannot go unnoticed.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) rgb32.setPixel(x, y, qRgb(x * 50, y * 80, 255 - x * 40));
    TIEBitmap reference;
    ASSERT_TRUE(reference.AssignImage(rgb32));
    for (QImage::Format f : {QImage::Format_RGB888, QImage::Format_BGR888}) {
        TIEBitmap b;
        ASSERT_TRUE(b.AssignImage(rgb32.convertToFormat(f))) << int(f);
        ASSERT_EQ(b.PixelFormat(), ie24RGB);
        EXPECT_FALSE(b.HasAlphaChannel());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(b.Pixel(x, y), reference.Pixel(x, y)) << int(f) << " " << x << "," << y;
    }
}

TEST(TIEBitmap, PerspectiveDrawFillsTheQuadrangleOnly) {
    TIEBitmap src(10, 10), dst(40, 40);
    src.Fill(RGB(200, 0, 0));
    dst.Fill(RGB(0, 0, 100));
    // A trapezoid: wide at the bottom.
    const TPoint quad[4] = {{15, 5}, {25, 5}, {35, 30}, {5, 30}};
    src.DrawPerspective(dst, quad);
    // An opaque source does not quite reach its own colour: 255 * 200 / 256 gives 199. Blue is 100
    // - 25500 / 256 = 100 - 99 = 1, with the quotient cut towards zero.
    EXPECT_EQ(GetRValue(dst.Pixel(20, 20)), 199);  // p + 255 (s - p) / 256
    EXPECT_EQ(GetBValue(dst.Pixel(20, 20)), 1);
    EXPECT_EQ(dst.Pixel(6, 8), RGB(0, 0, 100));    // outside the slanted left edge
    EXPECT_EQ(dst.Pixel(20, 35), RGB(0, 0, 100));
    EXPECT_EQ(GetRValue(dst.Pixel(10, 25)), 199);  // inside near the wide bottom

    // Half alpha merges half of the way.
    src.AlphaFill(128);
    TIEBitmap half(40, 40);
    half.Fill(RGB(0, 0, 100));
    src.DrawPerspective(half, quad);
    // Weight 128 in the same formula: 128 * 200 / 256 = 100, and blue 100 - 50 = 50.
    EXPECT_EQ(GetRValue(half.Pixel(20, 20)), 100);
    EXPECT_EQ(GetBValue(half.Pixel(20, 20)), 50);
}

TEST(TIEBitmap, RenderOntoAClearDestinationShowsTheSourceItself) {
    TIEBitmap src(1, 1), dst(2, 1);
    src.Fill(RGB(200, 100, 0));
    dst.Fill(RGB(0, 0, 0));
    dst.AlphaFill(0);
    dst.AlphaChannel()->SetPixel(1, 0, clWhite);  // second pixel opaque black
    // The same half-weight multiply runs on both pixels, so only the destination's alpha makes the
    // results differ. The clear pixel takes on alpha 128, the opaque one keeps 255.
    src.RenderToTIEBitmap(dst, TRect(0, 0, 1, 1), TRect(0, 0, 1, 1), false, 128, 1.0, rfNone, ielMul);
    src.RenderToTIEBitmap(dst, TRect(1, 0, 2, 1), TRect(0, 0, 1, 1), false, 128, 1.0, rfNone, ielMul);
    EXPECT_EQ(dst.Pixel(0, 0), RGB(200, 100, 0));  // nothing to multiply with: the colour itself
    EXPECT_EQ(GetRValue(dst.AlphaChannelOrNull()->Pixel(0, 0)), 128);
    EXPECT_EQ(dst.Pixel(1, 0), RGB(0, 0, 0));      // multiplied with black
    EXPECT_EQ(GetRValue(dst.AlphaChannelOrNull()->Pixel(1, 0)), 255);
}

// A new layer's buffers: a cleared bitmap and a cleared alpha channel hold the same bytes
// (row padding included) as filling an opaque channel and clearing it, at sizes served
// from the heap and from fresh mappings, and a reused buffer is cleared again.
TEST(TIEBitmapClearedBuffers, SameBytesAsFillingThenClearing) {
    // A width of 1001 adds padding to both planes: 3003 bytes become 3004 and 1001 become 1004.
    for (const auto& [w, h] : {std::pair{64, 48}, {1001, 700}, {2048, 2048}, {2050, 2100}, {3000, 1999}}) {
        TIEBitmap made(w, h, ie24RGB);
        made.Fill(TColor(0xFFFFFF));
        made.AlphaFill(0);
        TIEBitmap reference(w, h, ie24RGB);
        reference.Fill(TColor(0xFFFFFF));
        TIEBitmap* opaque = reference.AlphaChannel();
        ASSERT_NE(opaque, nullptr);
        // The reference takes the long way: AlphaChannel makes an opaque plane first, and this
        // clears it.
        opaque->FillRect(TRect(0, 0, w, h), RGB(0, 0, 0));
        ASSERT_TRUE(made.HasAlphaChannel());
        const TIEBitmap* a = made.AlphaChannelOrNull();
        ASSERT_EQ(a->ByteSize(), opaque->ByteSize()) << w;
        EXPECT_EQ(std::memcmp(a->Bits(), opaque->Bits(), a->ByteSize()), 0) << w << " x " << h;
        EXPECT_EQ(std::memcmp(made.Bits(), reference.Bits(), made.ByteSize()), 0) << w << " x " << h;

        // Cleared again in place, and a partial clear of an existing channel.
        std::memset(made.Bits(), 0x37, made.ByteSize());
        // The buffer was just filled with 0x37, so any byte that Allocate fails to clear shows up
        // in the comparison, even at an unchanged size.
        ASSERT_TRUE(made.Allocate(w, h, ie24RGB));
        std::vector<std::uint8_t> zero(made.ByteSize(), 0);
        EXPECT_EQ(std::memcmp(made.Bits(), zero.data(), zero.size()), 0);
        // Leaves a border one pixel wide. The comparison expects 255 there, so the zeros of the
        // earlier channel must not survive Allocate.
        made.AlphaFillRect(TRect(1, 1, w - 1, h - 1), 0);
        reference.AlphaChannel()->FillRect(TRect(0, 0, w, h), RGB(255, 255, 255));
        reference.AlphaChannel()->FillRect(TRect(1, 1, w - 1, h - 1), RGB(0, 0, 0));
        EXPECT_EQ(std::memcmp(made.AlphaChannelOrNull()->Bits(), reference.AlphaChannelOrNull()->Bits(),
                              reference.AlphaChannelOrNull()->ByteSize()), 0) << w;
    }
}
