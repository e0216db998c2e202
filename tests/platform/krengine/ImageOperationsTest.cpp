// The image operations on the current surface and on caller buffers: tables,
// histograms, reduced levels, distance transforms, deconvolution, mirror,
// arithmetic, colour conversions and statistics.
#include "FilterTestImage.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <vector>

namespace {

// Runs the image operations on small layers and plain byte buffers and compares the outcome with
// OpenCV, with values worked out by hand or with a snapshot taken before. The fixture resets the
// paint state, fills a layer with photo-like content and attaches it as the surface; the tests
// outside the fixture do their own set-up. Results are read through topDown, so both sides of a
// comparison count rows from the top. Several tests try many settings on one image and call
// kreRollback in between, so that each setting starts from the same pixels.
class ImageOperations : public testing::Test {
protected:
    TestLayer layer{47, 35, false};

    void SetUp() override
    {
        resetPaintState();
        // The content goes in before the layer is attached. Tests that paint the attached layer
        // later call kreSyncBackSurface before the next operation.
        fillPhoto(layer);
        ASSERT_TRUE(layer.attach(testSurfaceId()));
    }

    // Gathers the distinct values of one channel, with 0 for blue, 1 for green and 2 for red, so a
    // test can check the levels left without caring where they lie.
    std::set<int> valuesOfChannel(int c)
    {
        std::set<int> v;
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x) v.insert(layer.at(x, y)[c]);
        return v;
    }
};

// Owns one table per channel, and t holds raw pointers into them. A copy of the struct would still
// point at the vectors of the original, and resizing a vector calls for point() again.
struct Tables {
    std::vector<std::int32_t> b, g, r;
    TkreChannelTables t{};
    explicit Tables(int levels) : b(static_cast<std::size_t>(levels)), g(b), r(b) { point(); }
    void point() { t = {b.data(), g.data(), r.data()}; }
    // Gives all three channels the same entry for a level, so one formula describes the whole
    // table.
    template <class F> void fill(F f)
    {
        for (std::size_t l = 0; l < b.size(); ++l) b[l] = g[l] = r[l] = f(static_cast<int>(l));
    }
};

// ---- tables

TEST_F(ImageOperations, InvertingTableWithEachLevelCountAndInterpolation)
{
    const cv::Mat before = topDown(layer);
    for (int levels : {2, 16, 256})
        for (int interpolation : {0, 1, 2}) {
            Tables t(levels);
            // Needs at least two levels because of the divisor. With 16 levels the entries fall in
            // steps of 17, from 255 at level 0 to 0 at level 15.
            t.fill([&](int l) { return 255 - l * 255 / (levels - 1); });
            kreSetUndoRect(nullptr, 1);
            ASSERT_TRUE(ippApplyLUT(nullptr, levels, &t.t, interpolation));
            const cv::Mat now = topDown(layer);
            for (int y = 0; y < layer.height; y += 3)
                for (int x = 0; x < layer.width; x += 2)
                    for (int c = 0; c < 3; ++c) {
                        // With 256 levels each byte value has an entry of its own, so the
                        // interpolating modes must be exact there; with fewer levels one level of
                        // rounding is allowed.
                        const int v = before.at<cv::Vec3b>(y, x)[c], got = now.at<cv::Vec3b>(y, x)[c];
                        if (interpolation == 0) {
                            // The nearest entry: the input's level rounded.
                            const int level = static_cast<int>(std::lround(v * (levels - 1) / 255.0));
                            // For v = 100 and 16 levels, 100 * 15 / 255 is 5.88, so entry 6
                            // applies and the result is 255 - 102 = 153.
                            ASSERT_EQ(got, 255 - level * 255 / (levels - 1)) << levels << " " << v;
                        } else {
                            // A straight table: linear and cubic both give the straight line.
                            ASSERT_NEAR(got, 255 - v, levels == 256 ? 0 : 1) << levels << " " << interpolation << " " << v;
                        }
                    }
            // Without this the next setting would read already inverted pixels, while the expected
            // values come from the first image.
            kreRollback();
        }
}

TEST_F(ImageOperations, FullTableMatchesOpenCvLutAndOutOfRangeEntriesAreClamped)
{
    Tables t(256);
    t.fill([](int l) { return l * l / 200 - 40; });   // from -40 up to 285
    cv::Mat lut(1, 256, CV_8U);
    // The reference clamps before narrowing to a byte: level 80 gives 32 - 40 = -8 and becomes 0,
    // level 250 gives 312 - 40 = 272 and becomes 255.
    for (int l = 0; l < 256; ++l) lut.at<std::uint8_t>(l) = static_cast<std::uint8_t>(std::clamp(l * l / 200 - 40, 0, 255));
    cv::Mat expected;
    cv::LUT(topDown(layer), lut, expected);
    // The table itself holds the unclamped entries, so the engine has to do the clamping. Cubic
    // interpolation must still hit the entries exactly.
    ASSERT_TRUE(ippApplyLUT(nullptr, 256, &t.t, 2));
    EXPECT_EQ(maxDifference(topDown(layer), expected), 0);
}

TEST_F(ImageOperations, TablesRefuseTooFewLevelsAndMissingTables)
{
    const auto before = layer.snapshot();
    Tables t(4);
    // One level is refused for applying a table, although the histogram test below accepts it; the
    // histogram call is refused at 0.
    EXPECT_FALSE(ippApplyLUT(nullptr, 1, &t.t, 1));
    EXPECT_FALSE(ippApplyLUT(nullptr, 0, &t.t, 1));
    EXPECT_FALSE(ippApplyLUT(nullptr, 4, nullptr, 1));
    // One missing channel table is enough for a refusal.
    TkreChannelTables partial{t.b.data(), nullptr, t.r.data()};
    EXPECT_FALSE(ippApplyLUT(nullptr, 4, &partial, 1));
    EXPECT_FALSE(ippComputeHistogram(nullptr, 0, &t.t));
    EXPECT_EQ(layer.snapshot(), before);
}

// ---- histograms

TEST_F(ImageOperations, HistogramMatchesCalcHistPerChannelAndBinsByLevel)
{
    // Right and bottom are exclusive, so this is the 37 x 26 piece that the OpenCV rectangle below
    // cuts out.
    const TkreRect r{3, 4, 40, 30};
    const cv::Mat piece = topDown(layer)(cv::Rect(3, 4, 37, 26));
    for (int levels : {256, 16, 1}) {
        Tables t(levels);
        // Stale counts must be overwritten rather than added to; the blue table would come out 7
        // too low in every bin otherwise.
        std::fill(t.b.begin(), t.b.end(), -7);
        ASSERT_TRUE(ippComputeHistogram(&r, levels, &t.t));
        for (int c = 0; c < 3; ++c) {
            cv::Mat hist;
            const int channels[] = {c};
            const int size[] = {256};
            const float range[] = {0, 256};
            const float* ranges[] = {range};
            cv::calcHist(&piece, 1, channels, cv::Mat(), hist, 1, size, ranges);
            std::vector<std::int32_t> expected(static_cast<std::size_t>(levels), 0);
            // Folds the 256 fine bins into the coarse ones: with 16 levels, value 100 goes to bin
            // 1600 / 256 = 6. With one level all 962 pixels land in bin 0.
            for (int v = 0; v < 256; ++v) expected[static_cast<std::size_t>(v * levels / 256)] += static_cast<int>(hist.at<float>(v));
            const std::vector<std::int32_t>& got = c == 0 ? t.b : (c == 1 ? t.g : t.r);
            EXPECT_EQ(got, expected) << "levels " << levels << " channel " << c;
        }
    }
}

// ---- reduced levels

TEST_F(ImageOperations, TwoLevelsLeaveTwoValuesPerChannelWithEveryDithering)
{
    for (int dither = 0; dither <= 4; ++dither)
        for (int levels : {2, 1, 0}) {
            kreSetUndoRect(nullptr, 1);
            ASSERT_TRUE(ippApplyReduceBits(nullptr, dither == 2 ? 40 : 0, dither, levels));
            for (int c = 0; c < 3; ++c) {
                const std::set<int> v = valuesOfChannel(c);
                // Checks each value that occurs, not how many there are, so a channel that ends up
                // all 0 or all 255 is accepted too.
                for (int value : v) EXPECT_TRUE(value == 0 || value == 255) << dither << " " << value;
            }
            kreRollback();
        }
}

TEST_F(ImageOperations, DitheringKeepsTheMeanOfAFlatGrey)
{
    layer.paint({0, 0, layer.width, layer.height}, 100, 100, 100);
    // The layer was painted directly, behind the engine's back, so the surface is synchronised
    // before the first operation.
    kreSyncBackSurface();
    for (int dither = 1; dither <= 4; ++dither) {
        ASSERT_TRUE(ippApplyReduceBits(nullptr, 0, dither, 2));
        const cv::Scalar mean = cv::mean(topDown(layer));
        // Only 0 and 255 remain, so a mean of 100 needs about 39 percent of the pixels at 255. The
        // tolerance of 6 allows for the pattern not dividing evenly on a small layer.
        EXPECT_NEAR(mean[0], 100.0, 6.0) << dither;
        kreRollback();
    }
    // Without dithering a flat 100 becomes a flat 0.
    ASSERT_TRUE(ippApplyReduceBits(nullptr, 0, 0, 2));
    EXPECT_EQ(cv::mean(topDown(layer))[0], 0.0);
    kreRollback();
    ASSERT_TRUE(ippApplyReduceBits(nullptr, 0, 0, 4));
    // Four levels lie at 0, 85, 170 and 255, and 100 is nearest to 85.
    EXPECT_EQ(layer.at(5, 5)[0], 85);
}

// ---- distance transforms

TEST_F(ImageOperations, DistanceTransformsOfChosenChannelsMatchOpenCv)
{
    // White everywhere, so the only zeros in blue and green are the pixels painted next. Red stays
    // at 255 throughout, which makes a write to the switched-off channel visible.
    layer.paint({0, 0, layer.width, layer.height}, 255, 255, 255);
    layer.paint({10, 12, 11, 13}, 0, 0, 255);   // blue and green zero at one pixel
    layer.paint({30, 5, 32, 6}, 0, 0, 255);
    kreSyncBackSurface();
    const cv::Mat before = topDown(layer);
    cv::Mat channel;
    // Blue alone serves as the source for both references, because blue and green hold the same
    // values.
    cv::extractChannel(before, channel, 0);
    struct Case {
        bool mask5;
        int norm, type, maskSize;
    };
    // Pairs the engine's norm numbers 0, 1 and 2 with the largest-coordinate, city-block and
    // Euclidean distances of OpenCV; the Euclidean case uses the 5 x 5 mask.
    for (const Case c : {Case{false, 0, cv::DIST_C, 3}, Case{false, 1, cv::DIST_L1, 3}, Case{true, 2, cv::DIST_L2, 5}}) {
        // The flags run red, green, blue, the reverse of the byte order in the pixels, where blue
        // comes first.
        bool channels[3] = {false, true, true};   // red off, green and blue on
        ASSERT_TRUE(ippApplyDistanceTransform(nullptr, c.mask5, c.norm, channels));
        cv::Mat d, expected;
        cv::distanceTransform(channel, d, c.type, c.maskSize, CV_32F);
        // Rounds the float distances to the nearest byte, which matters for the Euclidean case.
        // The layer is too small for a distance to reach 255.
        d.convertTo(expected, CV_8U);
        cv::Mat now = topDown(layer), ch[3];
        cv::split(now, ch);
        EXPECT_EQ(maxDifference(ch[0], expected), 0) << c.norm;
        EXPECT_EQ(maxDifference(ch[1], expected), 0) << c.norm;
        EXPECT_EQ(cv::countNonZero(ch[2] != 255), 0);   // red untouched
        kreRollback();
    }
    // L1 by hand: (13, 16) lies 3 + 4 from the zero at (10, 12).
    bool blueOnly[3] = {false, false, true};
    ASSERT_TRUE(ippApplyDistanceTransform(nullptr, false, 1, blueOnly));
    EXPECT_EQ(layer.at(13, 16)[0], 7);
    kreRollback();
    // Euclidean, scaled by 255 / radius: distance 5 with radius 10 is 127.5.
    ASSERT_TRUE(ippApplyFastMarchingDistanceTransform(nullptr, 10.0f, blueOnly));
    EXPECT_NEAR(layer.at(13, 16)[0], 128, 1);
    // A pixel that is zero itself has distance 0 whatever the radius.
    EXPECT_EQ(layer.at(10, 12)[0], 0);
    kreRollback();
    EXPECT_FALSE(ippApplyDistanceTransform(nullptr, false, 5, blueOnly));
    EXPECT_FALSE(ippApplyDistanceTransform(nullptr, false, 1, nullptr));
    // NaN is refused, as are an unknown norm and missing channel flags above, whereas a finite
    // radius that is too large is accepted.
    EXPECT_FALSE(ippApplyFastMarchingDistanceTransform(nullptr, std::numeric_limits<float>::quiet_NaN(), blueOnly));
    EXPECT_TRUE(ippApplyFastMarchingDistanceTransform(nullptr, 1e9f, blueOnly));   // clamped to 25
}

// ---- deconvolution

TEST_F(ImageOperations, LucyRichardsonSharpensABoxBlurAndKeepsDarkPixels)
{
    // Bars of 60 and 220, blurred by a 5 x 5 box.
    cv::Mat sharp(layer.height, layer.width, CV_8UC3);
    // Bars six columns wide: x / 6 is even for columns 0 to 5, giving 60, and odd for 6 to 11,
    // giving 220.
    for (int x = 0; x < layer.width; ++x) sharp.col(x).setTo(cv::Scalar::all((x / 6) % 2 ? 220 : 60));
    cv::Mat blurred;
    cv::blur(sharp, blurred, {5, 5}, {-1, -1}, cv::BORDER_REPLICATE);
    writeTopDown(layer, blurred);
    // The blurred picture was copied straight into the layer, so the surface must catch up before
    // the filter and its undo are used.
    kreSyncBackSurface();
    ASSERT_TRUE(ippApplyDeconvolveLR(nullptr, 5, 0, 40));
    const double errorBefore = cv::norm(blurred, sharp, cv::NORM_L1), errorAfter = cv::norm(topDown(layer), sharp, cv::NORM_L1);
    // Deconvolution cannot bring back the bars exactly, so the test asks that the summed error
    // against them falls by more than 30 percent.
    EXPECT_LT(errorAfter, errorBefore * 0.7);
    kreRollback();
    // With a threshold above every value nothing changes.
    const auto before = layer.snapshot();
    // The blurred bars stay at or below 220, so a threshold of 255 leaves out all pixels, and the
    // call still reports success.
    ASSERT_TRUE(ippApplyDeconvolveLR(nullptr, 5, 255, 10));
    EXPECT_EQ(layer.snapshot(), before);
    // Absurd values are clamped: a kernel of 0 is one pixel (no change), 10^9 iterations are 200.
    ASSERT_TRUE(ippApplyDeconvolveLR(nullptr, 0, 0, 1000000000));
    EXPECT_EQ(layer.snapshot(), before);
    const TkreRect small{0, 0, 8, 8};
    // A kernel of 2^30, a negative threshold and 10^9 iterations must be accepted; only the return
    // value is checked, on just 64 pixels.
    ASSERT_TRUE(ippApplyDeconvolveLR(&small, 1 << 30, -5, 1000000000));
}

// ---- mirror

TEST_F(ImageOperations, MirrorKindsInsideARectangle)
{
    const cv::Mat before = topDown(layer);
    const TkreRect r{5, 6, 25, 20};
    const cv::Rect inside(5, 6, 20, 14);
    for (int kind : {0, 1, 2}) {
        ASSERT_TRUE(ippApplyMirror(&r, kind));
        cv::Mat expected = before.clone(), flipped;
        // Kind 0 turns the piece upside down, 1 swaps left and right, and 2 does both, which
        // OpenCV codes as 0, 1 and -1.
        cv::flip(before(inside), flipped, kind == 0 ? 0 : (kind == 1 ? 1 : -1));
        // The rest of the expected image is the untouched original, so the full comparison also
        // catches writes outside the rectangle.
        flipped.copyTo(expected(inside));
        EXPECT_EQ(maxDifference(topDown(layer), expected), 0) << kind;
        kreRollback();
    }
    EXPECT_FALSE(ippApplyMirror(&r, 3));
    EXPECT_FALSE(ippApplyMirror(&r, -1));
}

// ---- caller buffers

TEST(ImageOperationsAux, ArithmeticOnBuffersLeavesBMinusAAndNoByteBeyond)
{
    resetPaintState();
    const int w = 5, h = 3, stride = 8;
    // Five bytes a row are padded to 8 for the alignment of 4 passed to the call. Four more bytes
    // behind the last row act as a guard.
    std::vector<std::uint8_t> a(static_cast<std::size_t>(stride * h) + 4, 0), b(a.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // These values wrap past 255 while those of b fall from 200, so the subtraction meets both
        // signs: index 8 gives 144 - 104 = 40, index 11 gives 123 - 143, which is held at 0.
        a[i] = static_cast<std::uint8_t>(i * 13);
        b[i] = static_cast<std::uint8_t>(200 - i * 7);
    }
    const std::vector<std::uint8_t> a0 = a, b0 = b;
    ASSERT_TRUE(ippApplyArithBoolAux(1, a.data(), b.data(), w, h, 4, 1, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < stride; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * stride + x);
            if (x < w)
                EXPECT_EQ(b[i], std::max(0, b0[i] - a0[i]));
            else
                EXPECT_EQ(b[i], b0[i]);   // row padding untouched
        }
    for (std::size_t i = static_cast<std::size_t>(stride * h); i < b.size(); ++i) EXPECT_EQ(b[i], b0[i]);
    EXPECT_EQ(a, a0);
    // An unknown operation number, a missing buffer and a zero width are each refused.
    EXPECT_FALSE(ippApplyArithBoolAux(7, a.data(), b.data(), w, h, 4, 1, 0));
    EXPECT_FALSE(ippApplyArithBoolAux(1, nullptr, b.data(), w, h, 4, 1, 0));
    EXPECT_FALSE(ippApplyArithBoolAux(1, a.data(), b.data(), 0, h, 4, 1, 0));
}

TEST(ImageOperationsAux, FilterAuxOnAGreyBufferWritesNoPaddingByte)
{
    resetPaintState();
    const int w = 6, h = 5, stride = 8;
    // The marker 0xAB fills the padding and 16 bytes past the last row; the image bytes are
    // overwritten below, so a changed marker means a stray write.
    std::vector<std::uint8_t> g(static_cast<std::size_t>(stride * h) + 16, 0xAB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) g[static_cast<std::size_t>(y * stride + x)] = static_cast<std::uint8_t>(x * 40 + y * 3);
    // The buffer is not refilled between filters, so each works on the output of the one before.
    // That is enough here, since the markers are checked and not the filtered values.
    for (int id = 0; id <= 23; ++id) {
        TkreFilterIppParams rec = plainFilterRecord(id);
        rec.ChannelBlue = rec.ChannelGreen = rec.ChannelRed = false;   // as outside records leave them
        // Radii and kernels far larger than the 6 x 5 image, with the anchor at 29, the last valid
        // index of a 30-wide kernel.
        rec.RadiusX = rec.RadiusY = 20;
        rec.KernelX = rec.KernelY = 30;
        rec.AnchorX = rec.AnchorY = 29;
        ASSERT_TRUE(ippApplyFilterAux(g.data(), nullptr, w, h, 4, 1, &rec, 0)) << id;
        for (int y = 0; y < h; ++y)
            for (int x = w; x < stride; ++x) ASSERT_EQ(g[static_cast<std::size_t>(y * stride + x)], 0xAB) << id;
        for (std::size_t i = static_cast<std::size_t>(stride * h); i < g.size(); ++i) ASSERT_EQ(g[i], 0xAB) << id;
    }
    // 23 is the last filter number accepted above, so 24 is the first one refused.
    TkreFilterIppParams rec = plainFilterRecord(24);
    EXPECT_FALSE(ippApplyFilterAux(g.data(), nullptr, w, h, 4, 1, &rec, 0));
    EXPECT_FALSE(ippApplyFilterAux(g.data(), nullptr, w, h, 4, 1, nullptr, 0));
    EXPECT_FALSE(ippApplyFilterAux(nullptr, nullptr, w, h, 4, 1, &rec, 0));
}

TEST(ImageOperationsAux, ColourConversionsRoundTripAndKeepTheComponentOrder)
{
    resetPaintState();
    TestLayer photo(40, 30, false);
    fillPhoto(photo, 5);
    TestLayer converted(40, 30, false), back(40, 30, false);
    // Even numbers convert into a space and the next odd number converts back, which makes six
    // pairs from 0 to 11.
    for (int forward = 0; forward <= 10; forward += 2) {
        ASSERT_TRUE(ippApplyCoCoAux(forward, photo.pixels.data(), converted.pixels.data(), 40, 30, 4, 0));
        ASSERT_TRUE(ippApplyCoCoAux(forward + 1, converted.pixels.data(), back.pixels.data(), 40, 30, 4, 0));
        // On average every space comes back within a level. The worst pixel is
        // bounded by what eight bits of the space can hold: 256 hue steps a
        // turn (HSV, HLS), Z of bright blues above 255 (XYZ), few steps of a
        // and b in dark colours (Lab); YUV and YCbCr lose almost nothing.
        const double worst[6] = {6, 8, 2, 2, 14, 6};
        const cv::Mat b = topDown(back), p = topDown(photo);
        // Halving the number picks the pair's own bound: 8 reads entry 4 and allows 14 levels.
        EXPECT_LE(maxDifference(b, p), worst[forward / 2]) << forward;
        // The summed difference divided by the 3600 channel values is the mean error, so a few bad
        // pixels pass here while a general shift does not.
        EXPECT_LE(cv::norm(b, p, cv::NORM_L1) / (40 * 30 * 3), 1.0) << forward;
    }
    // Pure red: Cb below the middle, Cr above it; hue of pure green a third of a turn.
    TestLayer red(1, 1, false);
    red.paint({0, 0, 1, 1}, 0, 0, 255);
    TestLayer out(1, 1, false);
    ASSERT_TRUE(ippApplyCoCoAux(6, red.pixels.data(), out.pixels.data(), 1, 1, 4, 0));
    EXPECT_LT(out.at(0, 0)[1], 128);
    EXPECT_GT(out.at(0, 0)[2], 128);
    red.paint({0, 0, 1, 1}, 0, 255, 0);
    ASSERT_TRUE(ippApplyCoCoAux(0, red.pixels.data(), out.pixels.data(), 1, 1, 4, 0));
    // A third of the 256 hue steps is 85.3, stored as 85; saturation and value are both at their
    // full 255.
    EXPECT_EQ(out.at(0, 0)[0], 85);
    EXPECT_EQ(out.at(0, 0)[1], 255);
    EXPECT_EQ(out.at(0, 0)[2], 255);
    // Converting a buffer onto itself works too.
    ASSERT_TRUE(ippApplyCoCoAux(8, photo.pixels.data(), photo.pixels.data(), 40, 30, 4, 0));
    // 12 and -1 lie just outside the accepted numbers 0 to 11.
    EXPECT_FALSE(ippApplyCoCoAux(12, photo.pixels.data(), out.pixels.data(), 1, 1, 4, 0));
    EXPECT_FALSE(ippApplyCoCoAux(-1, photo.pixels.data(), out.pixels.data(), 1, 1, 4, 0));
}

// ---- statistics

TEST(ImageStatistics, MomentsOfAFilledRectangleAreTheAnalyticValues)
{
    resetPaintState();
    // Computed statistics stay in the engine between calls, so anything held from earlier is
    // released before the first query.
    ippReleaseStatistics();
    EXPECT_EQ(ippGetMoment(0, 0, 0, 0), 0.0);   // nothing computed yet
    const int w = 30, h = 20, stride = 32;
    std::vector<std::uint8_t> g(static_cast<std::size_t>(stride * h), 0);
    // Stored rows 4-11 (counted from the first stored row), columns 6-15, value 200.
    const int x0 = 6, x1 = 16, y0 = 4, y1 = 12;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) g[static_cast<std::size_t>(y * stride + x)] = 200;
    // The order matters: a source is bound here, the moments are computed from it next, and only
    // then do queries return values.
    ASSERT_TRUE(ippInitStatisticsAux(0, g.data(), w, h, 4));
    EXPECT_EQ(ippGetMoment(0, 0, 0, 0), 0.0);   // bound but not computed
    ASSERT_TRUE(ippComputeMoments(nullptr, 1));
    // Sums i to the power p for a <= i < b. For the columns 6 to 15 and p = 1 this is 105, so the
    // first x moment is 200 * 8 * 105 = 168000.
    auto sumPow = [](int a, int b, int p) {
        double s = 0;
        for (int i = a; i < b; ++i) s += std::pow(i, p);
        return s;
    };
    const double v = 200, nx = x1 - x0, ny = y1 - y0;
    const double m00 = v * nx * ny;
    EXPECT_DOUBLE_EQ(ippGetMoment(0, 0, 0, 0), m00);
    EXPECT_DOUBLE_EQ(ippGetMoment(1, 0, 0, 0), v * ny * sumPow(x0, x1, 1));
    EXPECT_DOUBLE_EQ(ippGetMoment(0, 1, 0, 0), v * nx * sumPow(y0, y1, 1));
    EXPECT_NEAR(ippGetMoment(2, 1, 0, 0), v * sumPow(x0, x1, 2) * sumPow(y0, y1, 1), 1e-6 * m00 * 1e4);
    // The centroid lies midway between the first and last covered pixel: (6 + 15) / 2 = 10.5
    // across and (4 + 11) / 2 = 7.5 up.
    const double cx = (x0 + x1 - 1) / 2.0, cy = (y0 + y1 - 1) / 2.0;
    double mu20 = 0, mu02 = 0;
    for (int x = x0; x < x1; ++x) mu20 += (x - cx) * (x - cx);
    for (int y = y0; y < y1; ++y) mu02 += (y - cy) * (y - cy);
    // The squared column offsets add up to 82.5, and 8 rows of value 200 make it 132000.
    mu20 *= v * ny;
    mu02 *= v * nx;
    EXPECT_NEAR(ippGetMoment(2, 0, 0, 1), mu20, 1e-6 * mu20);
    EXPECT_NEAR(ippGetMoment(0, 2, 0, 1), mu02, 1e-6 * mu02);
    EXPECT_NEAR(ippGetMoment(1, 1, 0, 1), 0.0, 1e-6 * mu20);   // symmetric shape
    EXPECT_NEAR(ippGetMoment(3, 0, 0, 1), 0.0, 1e-6 * mu20);
    // The last argument picks the kind: 0 plain, 1 about the centroid, 2 and 3 the same two
    // normalised. Normalising divides by m00 to the power 1 + order / 2, so by m00 squared for
    // order 2 and by m00^1.5 for order 1.
    EXPECT_NEAR(ippGetMoment(2, 0, 0, 3), mu20 / (m00 * m00), 1e-12);
    EXPECT_NEAR(ippGetMoment(1, 0, 0, 2), ippGetMoment(1, 0, 0, 0) / std::pow(m00, 1.5), 1e-12);
    EXPECT_EQ(ippGetMoment(2, 2, 0, 0), 0.0);   // order 4 is not kept
    EXPECT_EQ(ippGetMoment(0, 0, 1, 0), 0.0);   // a one-channel buffer has channel 0 only
    EXPECT_EQ(ippGetMoment(0, 0, 0, 7), 0.0);
    // A rectangle given in image coordinates (y from the top) over the shape's lower half.
    const TkreRect lower{0, h - 8, w, h};   // stored rows 0-7
    ASSERT_TRUE(ippComputeMoments(&lower, 1));
    // Of the shape's stored rows 4 to 11 only 4 to 7 lie in the rectangle, so the sum is 200 * 10
    // * 4 = 8000.
    EXPECT_DOUBLE_EQ(ippGetMoment(0, 0, 0, 0), v * nx * 4);
    ippReleaseStatistics();
    EXPECT_EQ(ippGetMoment(0, 0, 0, 0), 0.0);
    // Releasing also drops the bound buffer, so computing again fails until a new source is set.
    EXPECT_FALSE(ippComputeMoments(nullptr, 1));
    EXPECT_FALSE(ippInitStatisticsAux(0, nullptr, w, h, 4));
}

TEST(ImageStatistics, SurfaceMomentsPerChannelAndNormsOfTheLuminance)
{
    resetPaintState();
    TestLayer layer(20, 10, false);
    layer.paint({0, 0, 20, 10}, 0, 0, 0);
    // Covers 4 x 2 = 8 pixels on black, so each channel's sum is 8 times its value.
    layer.paint({2, 3, 6, 5}, 10, 20, 30);
    ASSERT_TRUE(layer.attach(testSurfaceId()));
    ASSERT_TRUE(ippInitStatistics());
    EXPECT_EQ(ippGetNorm(0, 0), 0.0);
    ASSERT_TRUE(ippComputeMoments(nullptr, 0));
    EXPECT_DOUBLE_EQ(ippGetMoment(0, 0, 0, 0), 10.0 * 8);
    EXPECT_DOUBLE_EQ(ippGetMoment(0, 0, 1, 0), 20.0 * 8);
    EXPECT_DOUBLE_EQ(ippGetMoment(0, 0, 2, 0), 30.0 * 8);
    ASSERT_TRUE(ippComputeNorms(nullptr, 1));
    // The weighted sum with rounding is 22350 / 1000, which gives 22 in integer arithmetic.
    const int lum = (299 * 30 + 587 * 20 + 114 * 10 + 500) / 1000;
    EXPECT_NEAR(ippGetNorm(0, 0), lum, 1);
    EXPECT_NEAR(ippGetNorm(0, 1), lum * 8, 8);
    // Norm 0 is the largest value, 1 the sum and 2 the root of the summed squares, about 62.2
    // here. The tolerances follow from one level of error per pixel: 1, 8 and the square root of
    // 8.
    EXPECT_NEAR(ippGetNorm(0, 2), std::sqrt(8.0 * lum * lum), 3);
    // The luminance is a single channel, so channel 1 has no norm.
    EXPECT_EQ(ippGetNorm(1, 0), 0.0);
    ippReleaseStatistics();
}

TEST(ImageStatistics, ADeletedSurfaceIsNotRead)
{
    resetPaintState();
    TestLayer layer(8, 8, false);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    ASSERT_TRUE(ippInitStatistics());
    // The surface goes away between binding and computing; both computations must then fail, and
    // the moment query must stay at 0.
    kreDeleteSurfaceById(id);
    EXPECT_FALSE(ippComputeMoments(nullptr, 1));
    EXPECT_FALSE(ippComputeNorms(nullptr, 1));
    EXPECT_EQ(ippGetMoment(0, 0, 0, 0), 0.0);
    ippReleaseStatistics();
}

} // namespace

namespace {

// Every operation on the surface: nothing to do outside the image, without a
// surface, or for an empty rectangle; never a byte outside the layer.
TEST(ImageOperationsBadInput, OutsideEmptyOrWithoutASurfaceChangesNothing)
{
    resetPaintState();
    TestLayer layer(16, 12, false);
    fillPhoto(layer);
    ASSERT_TRUE(layer.attach(testSurfaceId()));
    const auto before = layer.snapshot();
    std::vector<std::int32_t> t(16, 100);
    // All three channels share one 16-entry table, which matches the 16 levels passed below.
    TkreChannelTables tables{t.data(), t.data(), t.data()};
    bool channels[3] = {true, true, true};
    const std::vector<std::function<bool(const TkreRect*)>> ops = {
        [&](const TkreRect* r) { return ippComputeHistogram(r, 16, &tables); },
        [&](const TkreRect* r) { return ippApplyLUT(r, 16, &tables, 2); },
        [&](const TkreRect* r) { return ippApplyReduceBits(r, 50, 1, 2); },
        [&](const TkreRect* r) { return ippApplyMirror(r, 2); },
        [&](const TkreRect* r) { return ippApplyDistanceTransform(r, true, 2, channels); },
        [&](const TkreRect* r) { return ippApplyFastMarchingDistanceTransform(r, 5.0f, channels); },
        [&](const TkreRect* r) { return ippApplyDeconvolveLR(r, 3, 0, 3); },
        [&](const TkreRect* r) { return kreProcPalNearestLuminance(r, 256); },
        [&](const TkreRect* r) { return kreProcPalNearestColor(r, 256); },
        [&](const TkreRect* r) { return kreProcPalPseudoColor(r, 256); },
        [&](const TkreRect* r) { return kreProcGrayscale(r, 0.3, 0.59, 0.11); },
        [&](const TkreRect* r) { return kreProcMirror(r, 1); },
        [&](const TkreRect* r) { return kreProcArithBool(r, 0, 9); },
    };
    // The first has no width, the second lies wholly at negative coordinates, and the third starts
    // at 2^30, far beyond the 16 x 12 layer.
    const TkreRect empty{4, 4, 4, 8}, outside{-50, -50, -10, -10}, far{1 << 30, 0, (1 << 30) + 5, 5};
    for (std::size_t i = 0; i < ops.size(); ++i) {
        EXPECT_FALSE(ops[i](&empty)) << i;
        EXPECT_FALSE(ops[i](&outside)) << i;
        EXPECT_FALSE(ops[i](&far)) << i;
    }
    EXPECT_EQ(layer.snapshot(), before);
    // A rectangle reaching past the layer is clipped to it.
    const TkreRect huge{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
    // Only success is checked, because the operations work on each other's results: the histogram
    // fills the shared table first and the next operation applies those counts.
    for (std::size_t i = 0; i < ops.size(); ++i) EXPECT_TRUE(ops[i](&huge)) << i;
    // No surface has this id, so nothing is selected afterwards and even a null rectangle, which
    // otherwise means the whole image, is refused.
    kreSelectSurfaceById(-777);
    for (std::size_t i = 0; i < ops.size(); ++i) EXPECT_FALSE(ops[i](nullptr)) << i;
}

} // namespace
