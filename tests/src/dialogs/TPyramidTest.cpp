// Image pyramids on real layers: level counts and sizes, the Laplacian differences, the
// equal-size series, channel and luminance separations with their recombinations, the
// recombination methods on hand-made levels, and a build that runs out of memory.
#include "dialogs/TPyramid.h"
#include "document/TCommonFunctions.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<TImageContainer> layer(int w, int h, TColor fill = clBlack) {
    auto c = std::make_unique<TImageContainer>();
    c->CreateQuillmoorImage(w, h, fill, false, nullptr);
    return c;
}

// Each channel wraps at 256 at its own rate, which gives ramps broken by hard jumps: red is 252 at
// x = 36 and 3 at x = 37, since 37 * 7 = 259.
void gradient(TIEBitmap* b) {
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) b->SetPixel(x, y, RGB((x * 7) % 256, (y * 5) % 256, (x * 3 + y * 2) % 256));
}

void fillGrey(TIEBitmap* b, int v) { b->Fill(RGB(v, v, v)); }

std::uint8_t* px(TQlImage* image, int x, int y) { return image->Bitmap->ScanLine(y) + 3 * x; }

// Compares the colour bytes row by row, three per pixel, so padding at the end of a row and any
// alpha stay out of it.
bool sameBytes(const TIEBitmap* a, const TIEBitmap* b) {
    if (a->Width() != b->Width() || a->Height() != b->Height()) return false;
    for (int y = 0; y < a->Height(); ++y)
        if (std::memcmp(a->ScanLine(y), b->ScanLine(y), std::size_t(3 * a->Width())) != 0) return false;
    return true;
}

}  // namespace

// Builds one pyramid per case on a square gradient and compares what was asked for with what was
// built. The halving types stop early when the next level would be too small: 16 is still taken,
// 10 is not. Laplacian levels start at the full size, so four of them on 256 are 256, 128, 64 and
// 32. Luminance bands add a mask to each level.
TEST(TPyramid, LevelCountsAndSizes) {
    struct Case {
        int size;
        TPyramidType type;
        int requested;
        int count;
        std::vector<int> sides;
    };
    const Case cases[] = {
        {256, ptGaussian3x3, 4, 4, {128, 64, 32, 16}},
        {256, ptGaussian5x5, 6, 4, {128, 64, 32, 16}},   // the next halving would give 8
        {40, ptGaussian3x3, 4, 1, {}},                   // one halving only: a failure
        {256, ptGaussian3x3, 0, 0, {}},
        {512, ptLaplacian3x3, 2, 1, {}},                 // the Gaussian part gets one level
        {256, ptLaplacian5x5, 4, 4, {256, 128, 64, 32}},
        {64, ptEisCopy, 1, 1, {}},
        {64, ptEisGaussian5x5, 3, 3, {64, 64, 64}},
        {64, ptChannelsLab, 7, 3, {64, 64, 64}},
        {64, ptLuminanceBands, 5, 5, {64, 64, 64, 64, 64}},
    };
    for (const Case& c : cases) {
        auto bg = layer(c.size, c.size);
        gradient(bg->Bitmap);
        TPyramid p(bg.get(), c.type, c.requested, 0, 0, 5);
        // LevelCount and the size of Levels are checked apart because they can differ: side 40
        // halves once to 20, the next step would give 10, so the count is 1 while Levels stays
        // empty.
        EXPECT_EQ(p.LevelCount, c.count) << c.type << " " << c.requested;
        ASSERT_EQ(p.Levels.size(), c.sides.size()) << c.type;
        for (std::size_t i = 0; i < c.sides.size(); ++i) {
            EXPECT_EQ(p.Levels[i]->Bitmap->Width(), c.sides[i]) << c.type << " level " << i;
            EXPECT_EQ(p.Levels[i]->Bitmap->Height(), c.sides[i]) << c.type << " level " << i;
        }
        EXPECT_EQ(p.Masks.size(), c.type == ptLuminanceBands ? c.sides.size() : 0u);
        // A failed build rebuilds nothing.
        if (c.count < 2) {
            EXPECT_FALSE(p.Reconstruct(0, 0, 40, 0.f, true, true));
        }
    }
}

// The smaller side decides: 70 goes to 35, 17 and then 8, which is refused, so a request for 9
// levels yields 2. LevelCount serves here as the request, and getRealLevels cuts it to what the
// layer's size allows, which is why the test overwrites it on one pyramid.
TEST(TPyramid, GetRealLevelsFollowsTheHalvingRule) {
    auto bg = layer(300, 70);
    TPyramid p(bg.get(), ptEisCopy, 2, 0, 0, 5);
    const int expect[][2] = {{0, 0}, {1, 1}, {2, 2}, {9, 2}};   // 150x35, 75x17, then 8 stops
    for (auto& e : expect) {
        p.LevelCount = e[0];
        EXPECT_EQ(p.getRealLevels(), e[1]) << e[0];
    }
}

// Both static methods write their result into the first image. A difference is stored as a - b +
// 128 and held to 0..255, so equal pixels give 128.
TEST(TPyramid, LaplacianDifferencesAreLimitedAndTheSmallestLevelIsGaussian) {
    TIEBitmap a(2, 1), b(2, 1);
    a.SetPixel(0, 0, RGB(250, 20, 128));
    b.SetPixel(0, 0, RGB(20, 250, 128));
    a.SetPixel(1, 0, RGB(1, 2, 3));
    b.SetPixel(1, 0, RGB(1, 2, 3));
    TQlImage va(&a, mhBorrow), vb(&b, mhBorrow);
    ASSERT_TRUE(TPyramid::subtractImagesLaplace(&va, &vb));
    // Red is 250 - 20 + 128 = 358, cut to 255, and green is 20 - 250 + 128 = -102, raised to 0.
    EXPECT_EQ(a.Pixel(0, 0), RGB(255, 0, 128));
    EXPECT_EQ(a.Pixel(1, 0), RGB(128, 128, 128));
    ASSERT_TRUE(TPyramid::addImagesLaplace(&va, &vb));
    // Adding back gives 255 + 20 - 128 = 147 and 0 + 250 - 128 = 122, not the 250 and 20 of the
    // start: what the limit cut off is lost.
    EXPECT_EQ(a.Pixel(0, 0), RGB(147, 122, 128));
    TIEBitmap other(3, 1);
    TQlImage vo(&other, mhBorrow);
    EXPECT_FALSE(TPyramid::subtractImagesLaplace(&va, &vo));

    // A flat image: every difference is 128, the last level the flat colour.
    auto bg = layer(256, 256, RGB(90, 60, 30));
    TPyramid p(bg.get(), ptLaplacian3x3, 4, 0, 0, 5);
    ASSERT_EQ(p.LevelCount, 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.Levels[std::size_t(i)]->Bitmap->Pixel(5, 5), RGB(128, 128, 128)) << i;
    EXPECT_EQ(p.Levels[3]->Bitmap->Pixel(5, 5), RGB(90, 60, 30));
    // Rebuilt: the flat image again.
    bg->Bitmap->Fill(clWhite);
    // The layer was painted white just before, so the flat colour has to come out of the levels. A
    // difference of 128 adds 128 - 128 = 0 to the enlarged smaller level.
    ASSERT_TRUE(p.Reconstruct(0, 0, 40, 0.f, false, false));
    EXPECT_EQ(bg->Bitmap->Pixel(100, 100), RGB(90, 60, 30));
}

TEST(TPyramid, PlainCopiesEqualTheImageAndAverageBackUnchanged) {
    auto bg = layer(37, 23);
    gradient(bg->Bitmap);
    TIEBitmap before;
    before.Assign(*bg->Bitmap);
    TPyramid p(bg.get(), ptEisCopy, 4, 0, 0, 5);
    ASSERT_EQ(p.LevelCount, 4);
    for (TQlImage* level : p.Levels) EXPECT_TRUE(sameBytes(level->Bitmap, &before));
    // Method 2 averages the levels; with weight 0 they count alike, and the mean of four equal
    // bytes is that byte.
    ASSERT_TRUE(p.Reconstruct(0, 2, 40, 0.f, true, true));
    EXPECT_TRUE(sameBytes(bg->Bitmap, &before));
}

TEST(TPyramid, RgbSeparationOfRedAndItsRecombination) {
    auto bg = layer(20, 10, clRed);
    TPyramid p(bg.get(), ptChannelsRGB, 4, 0, 0, 5);
    ASSERT_EQ(p.LevelCount, 3);
    EXPECT_EQ(p.Levels[0]->Bitmap->Pixel(3, 3), clWhite);
    EXPECT_EQ(p.Levels[1]->Bitmap->Pixel(3, 3), clBlack);
    EXPECT_EQ(p.Levels[2]->Bitmap->Pixel(3, 3), clBlack);
    bg->Bitmap->Fill(clBlue);
    ASSERT_TRUE(p.Reconstruct(0, 0, 40, 0.f, true, true));
    EXPECT_EQ(bg->Bitmap->Pixel(7, 7), clRed);
}

TEST(TPyramid, ConvertedSpacesRoundTripWithinTolerance) {
    // Walks the enum by number, so a type inserted between ptChannelsHLS and ptChannelsLab is
    // tested as well and must give three levels.
    for (int type = ptChannelsHLS; type <= ptChannelsLab; ++type) {
        auto bg = layer(64, 48);
        gradient(bg->Bitmap);
        TIEBitmap before;
        before.Assign(*bg->Bitmap);
        TPyramid p(bg.get(), TPyramidType(type), 4, 0, 0, 5);
        ASSERT_EQ(p.LevelCount, 3) << type;
        // The levels hold one converted channel in all three bytes.
        const std::uint8_t* l = px(p.Levels[1], 10, 10);
        EXPECT_TRUE(l[0] == l[1] && l[1] == l[2]) << type;
        bg->Bitmap->Fill(clBlack);
        ASSERT_TRUE(p.Reconstruct(0, 0, 40, 0.f, true, true)) << type;
        int worst = 0;
        double sum = 0;
        for (int y = 0; y < 48; ++y)
            for (int i = 0; i < 64 * 3; ++i) {
                const int d = std::abs(int(bg->Bitmap->ScanLine(y)[i]) - int(before.ScanLine(y)[i]));
                worst = std::max(worst, d);
                sum += d;
            }
        // Eight bits a channel lose a little on the way; the saturated corners of the
        // gradient lose most where the space clips them.
        EXPECT_LE(sum / (48 * 64 * 3), 1.5) << "type " << type;
        EXPECT_LE(worst, 24) << "type " << type;
    }
}

// Two bands split the greys at 255 / 2 = 127.5, and a pixel is kept in the level of its own band
// and left black in the other. The mask holds the pixel's original grey, one byte per pixel. In
// the rebuild, the inside flag refuses a level pixel darker than its mask, and the outside flag
// then decides whether the layer's pixel stays or turns black: 150 under 200 ends as 200 with both
// set, and as black with inside alone.
TEST(TPyramid, LuminanceBandsAndTheirProtectFlags) {
    auto bg = layer(3, 1);
    bg->Bitmap->SetPixel(0, 0, RGB(50, 50, 50));
    bg->Bitmap->SetPixel(1, 0, RGB(200, 200, 200));
    bg->Bitmap->SetPixel(2, 0, clBlack);
    struct Case {
        bool outside, inside;
        TColor a, b;
    };
    // Pixel a is brightened in its level (80 over its mask 50), pixel b darkened below its
    // mask (150 under 200); c is black everywhere.
    const Case cases[] = {
        {true, true, RGB(80, 80, 80), RGB(200, 200, 200)},
        {true, false, RGB(80, 80, 80), RGB(150, 150, 150)},
        {false, true, RGB(80, 80, 80), clBlack},
        {false, false, RGB(80, 80, 80), RGB(150, 150, 150)},
    };
    for (const Case& c : cases) {
        // Reconstruct wrote into this layer in the round before, so both pixels are set back
        // before the next pyramid reads them.
        bg->Bitmap->SetPixel(0, 0, RGB(50, 50, 50));
        bg->Bitmap->SetPixel(1, 0, RGB(200, 200, 200));
        TPyramid p(bg.get(), ptLuminanceBands, 2, 0, 0, 5);
        ASSERT_EQ(p.LevelCount, 2);
        EXPECT_EQ(p.Levels[0]->Bitmap->Pixel(0, 0), RGB(50, 50, 50));
        EXPECT_EQ(p.Levels[1]->Bitmap->Pixel(0, 0), clBlack);
        EXPECT_EQ(p.Levels[1]->Bitmap->Pixel(1, 0), RGB(200, 200, 200));
        EXPECT_EQ(p.Masks[0]->Bitmap->ScanLine(0)[0], 50);
        EXPECT_EQ(p.Masks[1]->Bitmap->ScanLine(0)[1], 200);
        EXPECT_EQ(p.Masks[0]->Bitmap->ScanLine(0)[2], 0);   // black goes to level 0 with mask 0
        p.Levels[0]->Bitmap->SetPixel(0, 0, RGB(80, 80, 80));
        p.Levels[1]->Bitmap->SetPixel(1, 0, RGB(150, 150, 150));
        ASSERT_TRUE(p.Reconstruct(0, 0, 40, 0.f, c.outside, c.inside));
        EXPECT_EQ(bg->Bitmap->Pixel(0, 0), c.a) << c.outside << c.inside;
        EXPECT_EQ(bg->Bitmap->Pixel(1, 0), c.b) << c.outside << c.inside;
        EXPECT_EQ(bg->Bitmap->Pixel(2, 0), clBlack);
    }
    // The band limit: grey 127 is not above 127.5, grey 128 is.
    bg->Bitmap->SetPixel(0, 0, RGB(127, 127, 127));
    bg->Bitmap->SetPixel(1, 0, RGB(128, 128, 128));
    TPyramid p(bg.get(), ptLuminanceBands, 2, 0, 0, 5);
    EXPECT_EQ(p.Levels[0]->Bitmap->Pixel(0, 0), RGB(127, 127, 127));
    EXPECT_EQ(p.Levels[1]->Bitmap->Pixel(1, 0), RGB(128, 128, 128));
}

TEST(TPyramid, RecombinationMethodsOnHandMadeLevels) {
    // The image is grey 100; three plain-copy levels are set by hand to l0, l1, l2.
    struct Case {
        int method, levelError;
        float weight;
        int l0, l1, l2;
        int expect;
        int level0After;   // -1: not checked
    };
    // With levels 100, 103 and 120, method 2 averages to 323 / 3 = 107.67, stored as 107. At
    // weight 0.5 the result agrees with weights of 1, 0.5 and 0.25: 181.5 / 1.75 = 103.7, stored
    // as 103. Method 3 averages the levels within the error, (100 + 103) / 2 = 101.5, stored as
    // 101, because 120 is 20 away from the layer's 100.
    const Case cases[] = {
        {0, 6, 0.f, 100, 103, 120, 100, -1},
        {1, 6, 0.f, 100, 103, 120, 100, -1},
        {2, 6, 0.f, 100, 103, 120, 107, -1},
        {2, 6, 0.5f, 100, 103, 120, 103, -1},
        {3, 6, 0.f, 100, 103, 120, 101, -1},
        {4, 6, 0.f, 100, 103, 120, 103, -1},    // the coarsest level within the error
        {4, 1, 0.f, 110, 103, 120, 100, -1},    // none that close: the pixel stays
        {3, 1, 0.f, 110, 103, 120, 100, -1},
        {5, 6, 0.f, 100, 103, 120, 103, 103},   // propagation rewrites the finer level
        {6, 6, 0.f, 100, 103, 120, 100, 100},
        {7, 6, 0.f, 100, 103, 120, 101, 101},
    };
    for (const Case& c : cases) {
        auto bg = layer(4, 4, RGB(100, 100, 100));
        TPyramid p(bg.get(), ptEisCopy, 3, 0, 0, 5);
        ASSERT_EQ(p.LevelCount, 3);
        fillGrey(p.Levels[0]->Bitmap, c.l0);
        fillGrey(p.Levels[1]->Bitmap, c.l1);
        fillGrey(p.Levels[2]->Bitmap, c.l2);
        ASSERT_TRUE(p.Reconstruct(0, c.method, c.levelError, c.weight, true, true));
        EXPECT_EQ(bg->Bitmap->Pixel(2, 1), RGB(c.expect, c.expect, c.expect)) << "method " << c.method;
        if (c.level0After >= 0) {
            EXPECT_EQ(p.Levels[0]->Bitmap->Pixel(2, 1), RGB(c.level0After, c.level0After, c.level0After))
                << "method " << c.method;
        }
        EXPECT_TRUE(p.Work.empty());
    }
    // An unknown method changes nothing.
    auto bg = layer(4, 4, RGB(100, 100, 100));
    TPyramid p(bg.get(), ptEisCopy, 3, 0, 0, 5);
    fillGrey(p.Levels[0]->Bitmap, 0);
    EXPECT_FALSE(p.Reconstruct(0, 9, 6, 0.f, true, true));
    EXPECT_EQ(bg->Bitmap->Pixel(0, 0), RGB(100, 100, 100));
}

TEST(TPyramid, GaussianLevelsOfAnUneditedImageRebuildCloseToIt) {
    auto bg = layer(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) bg->Bitmap->SetPixel(x, y, RGB(x * 2, y * 2, 100));
    TIEBitmap before;
    before.Assign(*bg->Bitmap);
    TPyramid p(bg.get(), ptGaussian5x5, 3, 10, 10, 5);
    ASSERT_EQ(p.LevelCount, 3);
    EXPECT_EQ(p.Levels[2]->Bitmap->Width(), 16);
    ASSERT_TRUE(p.Reconstruct(10, 4, 1, 0.f, true, true));
    // Method 4 takes a level only where it lies within the error: a smooth ramp stays within 2.
    int worst = 0;
    for (int y = 0; y < 128; ++y)
        for (int i = 0; i < 128 * 3; ++i)
            worst = std::max(worst, std::abs(int(bg->Bitmap->ScanLine(y)[i]) - int(before.ScanLine(y)[i])));
    // The bound equals the levelError of 1 passed to Reconstruct: a byte comes from a level at
    // most that far away, or stays as it was.
    EXPECT_LE(worst, 1);
}

// Lowers the static memory limit to make builds and rebuilds fail, and checks that a failure
// leaves nothing half done. Twenty full-size levels cannot fit into room for five. The halving
// type is built within the limit, since its levels of 128, 64, 32 and 16 take 65280 bytes
// together, about a third of one full-size image.
TEST(TPyramid, ALevelThatCannotBeHadFailsTheWholeBuild) {
    // The limit is static and so shared by other pyramids in the program; the old value is kept
    // here and put back at the end, or later tests would run under the small one.
    const std::int64_t limit = TPyramid::MemoryLimit;
    TPyramid::MemoryLimit = std::int64_t(256) * 256 * 3 * 5;   // room for five full-size images
    for (TPyramidType type : {ptEisGaussian3x3, ptLuminanceBands, ptGaussian3x3}) {
        auto bg = layer(256, 256);
        gradient(bg->Bitmap);
        TPyramid p(bg.get(), type, 20, 0, 0, 5);
        if (type == ptGaussian3x3) {
            // Halving levels fit; rebuilding needs a full-size copy per level.
            EXPECT_EQ(p.LevelCount, 4);
            // Room for two full-size images is less than the four copies that a rebuild from four
            // levels needs.
            TPyramid::MemoryLimit = std::int64_t(256) * 256 * 3 * 2;
            TIEBitmap before;
            before.Assign(*bg->Bitmap);
            EXPECT_FALSE(p.Reconstruct(0, 0, 40, 0.f, true, true));
            EXPECT_TRUE(sameBytes(bg->Bitmap, &before));
            EXPECT_TRUE(p.Work.empty());
            TPyramid::MemoryLimit = std::int64_t(256) * 256 * 3 * 5;
            continue;
        }
        EXPECT_EQ(p.LevelCount, 0) << type;
        EXPECT_TRUE(p.Levels.empty()) << type;
        EXPECT_TRUE(p.Masks.empty()) << type;
    }
    TPyramid::MemoryLimit = limit;
}

// Gaussian levels made with the nearest-pixel resampler ("None", "Nearest") are blurred only where
// the resampler picks: byte for byte what blurring the whole level with the engine's fixed
// Gaussian and then resampling it gives, for even and odd sizes, both masks and noisy edges.
TEST(TPyramid, PickedGaussianLevelsEqualTheWholeBlurResampled) {
    // Sides are halved with the fraction dropped: 97 x 66 goes to 48 x 33 and 24 x 16. A size that
    // halves only once, such as 32 x 32, has an empty Levels, and there the two count checks are
    // what applies.
    const int sizes[][2] = {{32, 32}, {65, 33}, {97, 66}, {130, 101}, {256, 35}, {41, 200}};
    unsigned seed = 7;
    for (const auto& size : sizes) {
        auto bg = layer(size[0], size[1]);
        TIEBitmap* b = bg->Bitmap;
        for (int y = 0; y < b->Height(); ++y) {
            std::uint8_t* p = b->ScanLine(y);
            for (int i = 0; i < 3 * b->Width(); ++i) {
                seed = seed * 1103515245u + 12345u;
                // Here i / 3 is the column, so this is a checkerboard of blocks 5 wide and 3 high,
                // 200 or 20. The noise adds -30 to 30, and the dark blocks need the clamp, since
                // 20 - 30 would be -10.
                const int edge = ((i / 3) / 5 + y / 3) % 2 ? 200 : 20;
                p[i] = std::uint8_t(std::clamp(edge + int((seed >> 16) % 61) - 30, 0, 255));
            }
        }
        for (TPyramidType type : {ptGaussian3x3, ptGaussian5x5}) {
            for (int downFilter : {0, 7}) {
                SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1] << " type " << type << " filter " << downFilter);
                TPyramid p(bg.get(), type, 20, downFilter, 0, 5);
                ASSERT_GE(p.LevelCount, 1);
                ASSERT_EQ(int(p.Levels.size()), p.LevelCount < 2 ? 0 : p.LevelCount);
                TIEBitmap from;
                from.Assign(*b);
                // Follows the pyramid down with from as the source: blur it, halve it, compare,
                // then take the expected level, not the pyramid's, as the next source. An error in
                // one level thus cannot pass into the reference for the next.
                for (TQlImage* level : p.Levels) {
                    TQlImage blurred(&from, mhBorrow);
                    TkreFilterIppParams rec{};
                    rec.FilterId = 22;
                    rec.FixedMask3x3 = type == ptGaussian3x3;
                    ASSERT_TRUE(ippApplyFilterAux(blurred.Pixels, nullptr, from.Width(), from.Height(), 4, 0, &rec, 0));
                    TIEBitmap expect(from.Width() / 2, from.Height() / 2);
                    TQlImage into(&expect, mhBorrow);
                    TCommonFunctions::ResizeTo(&blurred, &into, downFilter);
                    EXPECT_TRUE(sameBytes(level->Bitmap, &expect)) << "level of " << expect.Width() << " x " << expect.Height();
                    from.Assign(expect);
                }
            }
        }
    }
}
