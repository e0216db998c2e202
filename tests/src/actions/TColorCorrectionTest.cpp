/*
 * Checks a colour transfer that gives a source image the per-channel mean and deviation of a
 * reference image, on images small enough to work out by hand. Source data and reference data are
 * collected first, each over an optional rectangle and mask, and CorrectSource then rewrites the
 * source's pixels in place. It refuses with false as long as either side is missing, and a failed
 * collection withdraws the readiness gained before. Masks passed in become the corrector's to
 * free.
 */
#include "actions/TColorCorrection.h"
#include "document/TQlImage.h"
#include "imaging/TIEBitmap.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// A 24-bit bitmap whose stored rows (bottom-up) hold the given channel-0 values; the
// other two channels hold 50.
std::unique_ptr<TIEBitmap> image(int w, int h, const std::vector<int>& blue) {
    auto b = std::make_unique<TIEBitmap>(w, h);
    for (int i = 0; i < w * h; ++i) {
        const int x = i % w, row = i / w;
        // Rows are reached through RowLen, since a stored row may be padded beyond w * 3 bytes.
        std::uint8_t* p = b->Bits() + std::size_t(row) * b->RowLen() + std::size_t(x) * 3;
        p[0] = std::uint8_t(blue[std::size_t(i)]);
        p[1] = 50;
        p[2] = 50;
    }
    return b;
}

int blueAt(TIEBitmap* b, int x, int row) { return b->Bits()[std::size_t(row) * b->RowLen() + std::size_t(x) * 3]; }

// Returns a bare pointer that no test deletes, because the corrector it is handed to takes it
// over. Any nonzero byte counts its pixel.
TIEBitmap* mask(int w, int h, const std::vector<int>& bytes) {
    auto* m = new TIEBitmap(w, h, ie8g);
    for (int i = 0; i < w * h; ++i) m->Bits()[std::size_t(i / w) * m->RowLen() + std::size_t(i % w)] = std::uint8_t(bytes[std::size_t(i)]);
    return m;
}

TEST(ColorCorrection, MeansAndDeviationsAreTransferred) {
    auto src = image(2, 1, {10, 30});
    auto ref = image(2, 1, {100, 140});
    TQlImage s(src.get(), mhBorrow), r(ref.get(), mhBorrow);
    TColorCorrection cc;
    EXPECT_FALSE(cc.CorrectSource());   // nothing collected yet
    EXPECT_TRUE(cc.CollectSourceData(&s, nullptr, nullptr));
    EXPECT_FALSE(cc.Ready);
    EXPECT_FALSE(cc.CorrectSource());
    EXPECT_EQ(blueAt(src.get(), 0, 0), 10);
    EXPECT_TRUE(cc.CollectCorrectionData(&r, nullptr, nullptr));
    EXPECT_TRUE(cc.Ready);
    // For 10 and 30 the mean is 20 and both values lie 10 away from it; for 100 and 140 the mean
    // is 120 and the deviation 20.
    EXPECT_DOUBLE_EQ(cc.SourceMean[0], 20);
    EXPECT_DOUBLE_EQ(cc.SourceDeviation[0], 10);
    EXPECT_DOUBLE_EQ(cc.ReferenceMean[0], 120);
    EXPECT_DOUBLE_EQ(cc.ReferenceDeviation[0], 20);
    ASSERT_TRUE(cc.CorrectSource());
    // Each value becomes (value - 20) * 20 / 10 + 120, so 10 gives 100 and 30 gives 140.
    EXPECT_EQ(blueAt(src.get(), 0, 0), 100);
    EXPECT_EQ(blueAt(src.get(), 1, 0), 140);
    // Constant channels keep their values.
    EXPECT_EQ(src->Bits()[1], 50);
}

TEST(ColorCorrection, TruncatedDifferencesAndClamping) {
    auto flat = image(2, 1, {0, 1});
    TQlImage f(flat.get(), mhBorrow);
    TColorCorrection cc;
    cc.CollectSourceData(&f, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(cc.SourceMean[0], 0.5);
    // The differences -0.5 and 0.5 are cut to 0 before they are squared, so the deviation is 0 and
    // not 0.5.
    EXPECT_DOUBLE_EQ(cc.SourceDeviation[0], 0.0);

    // 0 and 200 against 0 and 2000-wide spread: values past 255 and below 0 are clamped.
    auto src = image(3, 1, {0, 100, 200});
    auto ref = image(2, 1, {0, 255});
    TQlImage s(src.get(), mhBorrow), r(ref.get(), mhBorrow);
    TColorCorrection big;
    big.CollectSourceData(&s, nullptr, nullptr);
    big.CollectCorrectionData(&r, nullptr, nullptr);
    // Overwriting the collected figures forces a steep transfer: the source deviation is about
    // 81.6, so differences grow some 12 times. 0 lands near -1125 and 200 near 1325, while 100 is
    // the mean and stays.
    big.ReferenceDeviation[0] = 1000;
    big.ReferenceMean[0] = 100;
    ASSERT_TRUE(big.CorrectSource());
    EXPECT_EQ(blueAt(src.get(), 0, 0), 0);
    EXPECT_EQ(blueAt(src.get(), 1, 0), 100);
    EXPECT_EQ(blueAt(src.get(), 2, 0), 255);
    // A transfer of -0.5 rounds down to -1 and is written as 0.
    big.SourceMean[0] = 1;
    big.SourceDeviation[0] = 2;
    big.ReferenceDeviation[0] = 1;
    big.ReferenceMean[0] = 0;
    EXPECT_EQ(big.getCorrectionPixel(0, 0)[0], 0);
    big.ReferenceMean[0] = 1.5;
    // Here the transfer is (0 - 1) * 1 / 2 + 1.5 = 1, which needs neither rounding nor clamping.
    EXPECT_EQ(big.getCorrectionPixel(0, 0)[0], 1);
}

TEST(ColorCorrection, RectanglesAreClippedAndOnlyTheirPixelsCorrected) {
    auto src = image(4, 2, {10, 30, 90, 90, 10, 30, 90, 90});
    auto ref = image(2, 1, {100, 140});
    TQlImage s(src.get(), mhBorrow), r(ref.get(), mhBorrow);
    TColorCorrection cc;
    TRect rect(-5, 0, 2, 9);   // clipped to (0, 0, 2, 2)
    ASSERT_TRUE(cc.CollectSourceData(&s, &rect, nullptr));
    EXPECT_EQ(cc.SourceRect, TRect(0, 0, 2, 2));
    ASSERT_TRUE(cc.CollectCorrectionData(&r, nullptr, nullptr));
    ASSERT_TRUE(cc.CorrectSource());
    // Only the two left columns were counted, 10 and 30 in both rows, so they map as in the first
    // test, and the 90s to the right of the rectangle stay.
    EXPECT_EQ(blueAt(src.get(), 0, 1), 100);
    EXPECT_EQ(blueAt(src.get(), 1, 1), 140);
    EXPECT_EQ(blueAt(src.get(), 2, 0), 90);
    EXPECT_EQ(blueAt(src.get(), 3, 1), 90);
    TRect outside(7, 7, 9, 9);
    EXPECT_FALSE(cc.CollectSourceData(&s, &outside, nullptr));
    // The reference collected earlier does not help: a rectangle that clips to nothing leaves no
    // valid source, so the whole object stops being ready.
    EXPECT_FALSE(cc.Ready);
    EXPECT_FALSE(cc.CorrectSource());
}

TEST(ColorCorrection, MasksSelectTheCountedPixels) {
    auto src = image(3, 1, {10, 30, 200});
    auto ref = image(2, 1, {100, 140});
    TQlImage s(src.get(), mhBorrow), r(ref.get(), mhBorrow);
    TColorCorrection cc;
    ASSERT_TRUE(cc.CollectSourceData(&s, nullptr, mask(3, 1, {255, 1, 0})));
    EXPECT_DOUBLE_EQ(cc.SourceMean[0], 20);
    ASSERT_TRUE(cc.CollectCorrectionData(&r, nullptr, nullptr));
    ASSERT_TRUE(cc.CorrectSource());
    // The 200 was left out of the statistics but still goes through the transfer: (200 - 20) * 2 +
    // 120 = 480, clamped to 255.
    EXPECT_EQ(blueAt(src.get(), 2, 0), 255);   // masked pixels are corrected all the same

    // One counted pixel: its values, deviation 0.
    auto one = image(3, 1, {10, 77, 200});
    TQlImage o(one.get(), mhBorrow);
    ASSERT_TRUE(cc.CollectSourceData(&o, nullptr, mask(3, 1, {0, 9, 0})));
    EXPECT_DOUBLE_EQ(cc.SourceMean[0], 77);
    EXPECT_DOUBLE_EQ(cc.SourceDeviation[0], 0);

    // No counted pixel, or a mask smaller than the rectangle: nothing collected, no transfer.
    EXPECT_FALSE(cc.CollectSourceData(&o, nullptr, mask(3, 1, {0, 0, 0})));
    EXPECT_FALSE(cc.CorrectSource());
    // This mask would count both its pixels, but it is 2 wide against a rectangle of 3.
    EXPECT_FALSE(cc.CollectSourceData(&o, nullptr, mask(2, 1, {255, 255})));
    EXPECT_FALSE(cc.Ready);
    EXPECT_EQ(blueAt(one.get(), 1, 0), 77);
}

TEST(ColorCorrection, ASharedMaskIsFreedOnceAndNeverUsedAfterReplacement) {
    auto src = image(2, 2, {10, 30, 10, 30});
    auto ref = image(2, 2, {100, 140, 100, 140});
    TQlImage s(src.get(), mhBorrow), r(ref.get(), mhBorrow);
    {
        TColorCorrection cc;
        TIEBitmap* shared = mask(2, 2, {255, 255, 255, 255});
        ASSERT_TRUE(cc.CollectSourceData(&s, nullptr, shared));
        ASSERT_TRUE(cc.CollectCorrectionData(&r, nullptr, shared));
        // The source takes another mask: the reference keeps the shared one alive.
        ASSERT_TRUE(cc.CollectSourceData(&s, nullptr, mask(2, 2, {255, 0, 255, 0})));
        // The new mask counts the left column alone, which holds 10 in both rows.
        EXPECT_DOUBLE_EQ(cc.SourceMean[0], 10);
        // The reference is given the very mask it already holds, so that mask must not be freed
        // before it is read again.
        ASSERT_TRUE(cc.CollectCorrectionData(&r, nullptr, shared));
        EXPECT_DOUBLE_EQ(cc.ReferenceMean[0], 120);
        cc.Reset();
        EXPECT_EQ(cc.SourceMask, nullptr);
        EXPECT_EQ(cc.ReferenceMask, nullptr);
    }
    {
        TColorCorrection cc;   // freed by the destructor, once (ASan and the leak checker tell)
        TIEBitmap* shared = mask(2, 2, {255, 255, 255, 255});
        cc.CollectSourceData(&s, nullptr, shared);
        cc.CollectCorrectionData(&r, nullptr, shared);
    }
}

}  // namespace
