// The filter actions (colour twisting, convolve, compound filters, IPP
// filters) as applies and as strokes on a real surface: pixels against
// references, the cases that must change nothing, and undo.
#include "FilterTestImage.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Runs the filter actions on a small photo-like layer and compares the result with OpenCV filters,
// with hand-worked values or with the layer before. The fixture resets the engine, fills the layer
// and attaches it as a surface; a test then selects an action, writes the engine's own parameter
// record through a pointer and applies or strokes. Parameterised classes derived from it run
// tables of bad kernels, filter chains and weight planes. References are taken before the apply,
// since the apply changes the layer in place. The last tests work without the fixture and compare
// rendering modes of a stroke.
class FilterAction : public testing::Test {
protected:
    TestLayer layer{53, 41, false};
    int id = 0;

    void SetUp() override
    {
        resetPaintState();
        // The pixels are filled in before the attach, so the surface starts out from them.
        fillPhoto(layer);
        id = testSurfaceId();
        ASSERT_TRUE(layer.attach(id));
    }

    // The matrix holds three rows of four: a row for blue, green and red out, with the factors of
    // blue, green and red in and then an offset. The callers pass 12 values. With the default
    // scale 1 and bias 0 the rows act unaltered.
    void useTwist(std::initializer_list<float> matrix, int scale = 1, int bias = 0)
    {
        kreSetAction(kreActionTwister);
        TkreColorTwistIppParams& t = *kreGetColorTwistIppParams();
        t.CodeValid = true;
        t.Scale = scale;
        t.Bias = bias;
        std::copy(matrix.begin(), matrix.end(), t.Matrix);
    }
};

// ---- colour twisting

TEST_F(FilterAction, IdentityTwistChangesNothing)
{
    const auto before = layer.snapshot();
    useTwist({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    // False also means "nothing changed", not just "refused": the record here is valid, but its
    // result equals the input.
    EXPECT_FALSE(kreApplyOnImage(nullptr, katWholeImage));
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(FilterAction, ChannelSwapTwistExchangesBlueAndRedExactly)
{
    const cv::Mat before = topDown(layer);
    // The blue row takes its factor 1 from the red column and the red row from the blue one; green
    // keeps its own. With whole factors there is no rounding, so the comparison can ask for a
    // difference of 0.
    useTwist({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0});
    EXPECT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    cv::Mat expected;
    cv::cvtColor(before, expected, cv::COLOR_BGR2RGB);
    EXPECT_EQ(maxDifference(topDown(layer), expected), 0);
}

TEST_F(FilterAction, TwistScaleBiasAndOffsetAreAppliedAndClamped)
{
    // blue = 2 x (blue + 5) + 10; green = 2 x (0.5 green) + 10; red = 2 x (-red) + 10.
    useTwist({1, 0, 0, 5, 0, 0.5f, 0, 0, 0, 0, -1, 0}, 2, 10);
    layer.paint({0, 0, 4, 4}, 100, 60, 3);
    layer.paint({4, 0, 8, 4}, 200, 255, 0);
    // The two paint calls write the layer's bytes directly. Attaching again makes the painted
    // colours the input of the apply.
    ASSERT_TRUE(layer.attach(testSurfaceId()));
    useTwist({1, 0, 0, 5, 0, 0.5f, 0, 0, 0, 0, -1, 0}, 2, 10);
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    // 2 x (100 + 5) + 10 = 220. Were the offset left unscaled, the result would be 215.
    EXPECT_EQ(layer.at(1, 1)[0], 220);
    EXPECT_EQ(layer.at(1, 1)[1], 70);
    // 2 x (-3) + 10 = 4: the negative value in between must survive until the bias is added.
    // Clamping it to 0 earlier would give 10.
    EXPECT_EQ(layer.at(1, 1)[2], 4);
    EXPECT_EQ(layer.at(5, 1)[0], 255);   // 420, clamped
    EXPECT_EQ(layer.at(5, 1)[1], 255);   // 265, clamped
    EXPECT_EQ(layer.at(5, 1)[2], 10);
}

TEST_F(FilterAction, TwistWhoseCodeDidNotParseOrHoldsBrokenNumbersIsSafe)
{
    const auto before = layer.snapshot();
    useTwist({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0});
    // Has to follow useTwist, which sets the flag to true.
    kreGetColorTwistIppParams()->CodeValid = false;
    EXPECT_FALSE(kreApplyOnImage(nullptr, katWholeImage));
    // A stroke reaches the filter by another way than an apply, so the refusal is checked for
    // both.
    EXPECT_FALSE(kreDrawLine(3, 3, 40, 30, 1));
    EXPECT_EQ(layer.snapshot(), before);
    // NaN and huge entries: no crash, every pixel defined.
    useTwist({std::numeric_limits<float>::quiet_NaN(), 1e30f, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1e30f}, 1 << 30, -999999);
    // 1e30 times a scale of 2^30 is about 1.07e39, past the largest float, so infinities can arise
    // beside the NaN. The return value is left open.
    kreApplyOnImage(nullptr, katWholeImage);
    kreRollback();
    EXPECT_EQ(layer.snapshot(), before);
}

// ---- convolve

struct BadKernel {
    // Becomes the ending of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    std::string name;
    int rows, columns, div, bias;
};
// GoogleTest finds this overload by the argument's type and prints the name in place of the raw
// bytes.
void PrintTo(const BadKernel& b, std::ostream* os) { *os << b.name; }

// FilterAction is already a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ConvolveRefuses : public FilterAction, public testing::WithParamInterface<BadKernel> {};

TEST_P(ConvolveRefuses, AndChangesNothing)
{
    const BadKernel& b = GetParam();
    kreSetAction(kreActionFilterIpp);
    TkreFilterIppParams& p = *kreGetFilterIppParams();
    // The reference writes into the engine's record. Starting from a plain record of filter 23,
    // the convolution, leaves the four values below as the reason for a refusal.
    p = plainFilterRecord(23);
    p.ConvRows = b.rows;
    p.ConvColumns = b.columns;
    p.ConvDiv = b.div;
    p.ConvBias = b.bias;
    const auto before = layer.snapshot();
    EXPECT_FALSE(kreApplyOnImage(nullptr, katWholeImage));
    EXPECT_FALSE(kreDrawLine(3, 3, 40, 30, 1));
    // The direct call gets a copy, so it cannot alter the record the engine holds. It has to
    // refuse the kernel by itself, without the checks of the apply or the stroke.
    TkreFilterIppParams copy = p;
    EXPECT_FALSE(ippApplyFilterAux(layer.pixels.data(), nullptr, layer.width, layer.height, 4, 0, &copy, 0));
    EXPECT_EQ(layer.snapshot(), before);
}

// Each entry breaks one rule. NegativeSize has the harmless product -3 x -3 = 9, so the sides must
// be checked and not just their product; Over900 has 31 x 30 = 930 values.
INSTANTIATE_TEST_SUITE_P(Kernels, ConvolveRefuses,
                         testing::Values(BadKernel{"NoRows", 0, 3, 1, 0}, BadKernel{"NoColumns", 3, 0, 1, 0},
                                         BadKernel{"NegativeSize", -3, -3, 1, 0}, BadKernel{"Over900", 31, 30, 1, 0},
                                         BadKernel{"HugeRows", 1 << 20, 1, 1, 0}, BadKernel{"DivisorZero", 3, 3, 0, 0},
                                         BadKernel{"DivisorNegative", 3, 3, -4, 0},
                                         BadKernel{"MissingBias", 3, 3, 9, -999999}),
                         [](const testing::TestParamInfo<BadKernel>& i) { return i.param.name; });

// The other side of the limit: 30 x 30 = 900 values is the largest kernel taken, while the 930 of
// Over900 are refused.
TEST_F(FilterAction, ConvolutionOf900ValuesIsAccepted)
{
    kreSetAction(kreActionFilterIpp);
    TkreFilterIppParams& p = *kreGetFilterIppParams();
    p = plainFilterRecord(23);
    p.ConvRows = 30;
    p.ConvColumns = 30;
    std::fill(p.ConvKernel, p.ConvKernel + 900, std::int16_t{1});
    // 900 ones divided by 900 make a plain mean, so the reference can use the factor 1/900
    // throughout.
    p.ConvDiv = 900;
    const cv::Mat before = topDown(layer);
    EXPECT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    cv::Mat expected;
    // The even side has no middle: OpenCV's default anchor is 30 / 2 = 15, so the window runs from
    // 15 pixels before to 14 after. Equal weights make the kernel's orientation irrelevant. The
    // difference of 1 allowed below is for rounding.
    cv::filter2D(before, expected, CV_8U, cv::Mat(30, 30, CV_32F, cv::Scalar(1.0 / 900)), {-1, -1}, 0, cv::BORDER_REPLICATE);
    EXPECT_LE(maxDifference(topDown(layer), expected), 1);
}

// ---- compound filters

struct ChainCase {
    std::string name;
    // Runs after the test has filled in its defaults, so a case names just the fields in which it
    // departs from them.
    std::function<void(TkreCompoundIppParams&)> set;
    // Gets the layer as it was before the apply and builds the expected picture with OpenCV alone.
    std::function<cv::Mat(const cv::Mat&)> reference;
    // 0 for chains of minima, maxima, medians and differences, which are exact in whole numbers; 1
    // where a blur or a weighted sum has to round.
    double tolerance;
};
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// Width comes first. A radius r becomes a side of 2r + 1, so RadiusX 2 and RadiusY 1 ask for
// rectElement(5, 3).
cv::Mat rectElement(int w, int h) { return cv::getStructuringElement(cv::MORPH_RECT, {w, h}); }

// Pixels whose mean lies in [low, high] take `with`'s value.
cv::Mat inRangeTake(const cv::Mat& src, const cv::Mat& with, int low, int high)
{
    // Works on a clone, so src stays as it was for the caller.
    cv::Mat out = src.clone();
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x) {
            const cv::Vec3b p = src.at<cv::Vec3b>(y, x);
            // Whole-number division drops the remainder: a sum of 239 gives 79 and misses a range
            // starting at 80, while 242 gives 80 and is in. The pixel is then taken or left as a
            // whole, not channel by channel.
            const int i = (p[0] + p[1] + p[2]) / 3;
            if (i >= low && i <= high) out.at<cv::Vec3b>(y, x) = with.at<cv::Vec3b>(y, x);
        }
    return out;
}

// Throughout the table Distance picks the side: with 0 the chain uses the minimum or the darker
// value, with 1 the maximum or the lighter one. Radii and kernel sizes often differ between x and
// y, so that swapped axes would show.
std::vector<ChainCase> chains()
{
    using C = TkreCompoundIppParams;
    return {
        {"MaxMinusMin", [](C& c) { c.CompoundMode = 0; c.RadiusX = 2; c.RadiusY = 1; },
         [](const cv::Mat& s) {
             cv::Mat hi, lo, o;
             cv::dilate(s, hi, rectElement(5, 3), {-1, -1}, 1, cv::BORDER_REPLICATE);
             cv::erode(s, lo, rectElement(5, 3), {-1, -1}, 1, cv::BORDER_REPLICATE);
             // The minimum includes the pixel itself, so the difference cannot fall below 0 and be
             // clipped.
             cv::subtract(s, lo, o);
             return o;
         }, 0},
        {"MaxMinusMinFromTheMaximum", [](C& c) { c.CompoundMode = 0; c.RadiusX = 1; c.RadiusY = 2; c.Distance = 1; },
         [](const cv::Mat& s) {
             cv::Mat hi, o;
             cv::dilate(s, hi, rectElement(3, 5), {-1, -1}, 1, cv::BORDER_REPLICATE);
             // The mirror image of the case above: the maximum is at least the pixel, so this
             // difference is not clipped either.
             cv::subtract(hi, s, o);
             return o;
         }, 0},
        {"MinMaxInner", [](C& c) { c.CompoundMode = 1; c.RangeLow = 80; c.RangeHigh = 140; c.Distance = 0; },
         [](const cv::Mat& s) {
             cv::Mat lo;
             // The case sets no radius; the test's default of 1 gives this 3 x 3 window.
             cv::erode(s, lo, rectElement(3, 3), {-1, -1}, 1, cv::BORDER_REPLICATE);
             return inRangeTake(s, lo, 80, 140);
         }, 0},
        {"MedianThenMinMax", [](C& c) { c.CompoundMode = 2; c.RadiusX = 1; c.RadiusY = 2; c.RangeLow = 90; c.RangeHigh = 170; c.Distance = 0; },
         [](const cv::Mat& s) {
             cv::Mat m, lo;
             // OpenCV's median takes a square window, here 5 from the radius of 2, while the
             // erosion after it keeps the uneven 3 x 5. The range is then tested on the median,
             // not on the source.
             cv::medianBlur(s, m, 5);
             cv::erode(m, lo, rectElement(3, 5), {-1, -1}, 1, cv::BORDER_REPLICATE);
             return inRangeTake(m, lo, 90, 170);
         }, 0},
        {"BlurThenMinMaxOuter", [](C& c) { c.CompoundMode = 3; c.RangeLow = 100; c.RangeHigh = 150; c.RangeMode = 1; c.Distance = 1; },
         [](const cv::Mat& s) {
             cv::Mat b, hi;
             cv::blur(s, b, {3, 3}, {-1, -1}, cv::BORDER_REPLICATE);
             cv::dilate(b, hi, rectElement(3, 3), {-1, -1}, 1, cv::BORDER_REPLICATE);
             cv::Mat out = b.clone();
             for (int y = 0; y < b.rows; ++y)
                 for (int x = 0; x < b.cols; ++x) {
                     const cv::Vec3b p = b.at<cv::Vec3b>(y, x);
                     const int i = (p[0] + p[1] + p[2]) / 3;
                     // RangeMode 1 turns the test round: pixels whose blurred mean is outside 100
                     // to 150 take the maximum, and both ends count as inside.
                     if (i < 100 || i > 150) out.at<cv::Vec3b>(y, x) = hi.at<cv::Vec3b>(y, x);
                 }
             return out;
         }, 1},
        {"MedianThenErode", [](C& c) { c.CompoundMode = 6; c.KernelX = 5; c.KernelY = 3; c.Distance = 0; c.RangeLow = 0; c.RangeHigh = 255; },
         [](const cv::Mat& s) {
             cv::Mat m, lo;
             cv::medianBlur(s, m, 3);
             // The anchor {2, 1} is the middle of the 5 x 3 window. The range 0 to 255 takes in
             // every possible mean, so the erosion is returned without a range test.
             cv::erode(m, lo, rectElement(5, 3), {2, 1}, 1, cv::BORDER_REPLICATE);
             return lo;
         }, 0},
        {"BlurMedianDarkerInRange", [](C& c) { c.CompoundMode = 4; c.RadiusX = 1; c.RadiusY = 1; },
         [](const cv::Mat& s) {
             cv::Mat b, m, o;
             cv::blur(s, b, {3, 3}, {-1, -1}, cv::BORDER_REPLICATE);
             cv::medianBlur(b, m, 3);
             cv::min(b, m, o);
             // 64 and 191 are the test's default range. The mean is that of the blurred picture,
             // which is also what pixels outside the range keep.
             return inRangeTake(b, o, 64, 191);
         }, 1},
        {"BlurMedianLighterInRange", [](C& c) { c.CompoundMode = 4; c.RadiusX = 1; c.RadiusY = 1; c.RangeLow = 100; c.RangeHigh = 200; c.Distance = 1; },
         [](const cv::Mat& s) {
             cv::Mat b, m, o;
             cv::blur(s, b, {3, 3}, {-1, -1}, cv::BORDER_REPLICATE);
             cv::medianBlur(b, m, 3);
             // Same chain as the case before, with the lighter of blur and median and a range of
             // its own.
             cv::max(b, m, o);
             return inRangeTake(b, o, 100, 200);
         }, 1},
        {"ErodeDilateEvenKernel", [](C& c) { c.CompoundMode = 5; c.KernelX = 4; c.KernelY = 4; c.Distance = 1; c.RangeLow = 0; c.RangeHigh = 120; },
         [](const cv::Mat& s) {
             cv::Mat hi;
             // With a side of 4 and anchor 2 the window covers offsets -2 to +1, so it reaches
             // further left and up than right and down. An anchor one pixel off would shift the
             // result and fail the exact comparison.
             cv::dilate(s, hi, rectElement(4, 4), {2, 2}, 1, cv::BORDER_REPLICATE);
             return inRangeTake(s, hi, 0, 120);
         }, 0},
        {"UnsharpMask", [](C& c) { c.CompoundMode = 7; c.RadiusX = 2; c.RadiusY = 2; c.KFactor = 0.6f; },
         [](const cv::Mat& s) {
             cv::Mat b, o;
             cv::blur(s, b, {5, 5}, {-1, -1}, cv::BORDER_REPLICATE);
             // The weights are 1 + KFactor and -KFactor, that is s + 0.6 x (s - b). For s = 100
             // and b = 120 this gives 88.
             cv::addWeighted(s, 1.6, b, -0.6, 0, o);
             // Keeps the darkening half of the sharpening: 88 stays, but for b = 80 the sum is 112
             // and the source value 100 wins.
             cv::min(s, o, o);
             return o;
         }, 1},
        {"UnsharpMaskLightSide", [](C& c) { c.CompoundMode = 7; c.RadiusX = 1; c.RadiusY = 2; c.KFactor = 0.8f; c.Distance = 1; },
         [](const cv::Mat& s) {
             cv::Mat b, o;
             cv::blur(s, b, {3, 5}, {-1, -1}, cv::BORDER_REPLICATE);
             cv::addWeighted(s, 1.8, b, -0.8, 0, o);
             // Keeps the lightening half: for s = 100 and b = 80 the sum 180 - 64 = 116 stays,
             // while a darker result gives way to the source.
             cv::max(s, o, o);
             return o;
         }, 1},
    };
}

class CompoundChain : public FilterAction, public testing::WithParamInterface<ChainCase> {};

TEST_P(CompoundChain, MatchesItsChainOfOpenCvFilters)
{
    const ChainCase& c = GetParam();
    // Must come before the apply, which overwrites the pixels the reference starts from.
    const cv::Mat expected = c.reference(topDown(layer));
    kreSetAction(kreActionCompound);
    TkreCompoundIppParams& p = *kreGetCompoundIppParams();
    // Clears the record first, so a case does not depend on what was set before it.
    p = TkreCompoundIppParams{};
    p.ChannelBlue = p.ChannelGreen = p.ChannelRed = true;
    p.RadiusX = p.RadiusY = 1;
    p.KernelX = p.KernelY = 3;
    p.RangeLow = 64;
    p.RangeHigh = 191;
    p.KFactor = 1.0f;
    // Comes last; set earlier, the case's own values would be overwritten by the defaults above.
    c.set(p);
    EXPECT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    EXPECT_LE(maxDifference(topDown(layer), expected), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Chains, CompoundChain, testing::ValuesIn(chains()),
                         [](const testing::TestParamInfo<ChainCase>& i) { return i.param.name; });

// The values are out of range in several ways at once: radii and kernel sides that are huge, zero
// or negative, a range whose low end is above its high end, and a factor that is no number.
TEST_F(FilterAction, CompoundWithWildValuesIsClampedNotCrashed)
{
    kreSetAction(kreActionCompound);
    TkreCompoundIppParams& p = *kreGetCompoundIppParams();
    p.CompoundMode = 6;
    p.ChannelBlue = p.ChannelGreen = p.ChannelRed = true;
    p.RadiusX = 1 << 30;
    p.RadiusY = -5;
    p.KernelX = 0;
    p.KernelY = 1 << 30;
    p.RangeLow = 900;
    p.RangeHigh = -900;
    p.RangeMode = 77;
    p.KFactor = std::numeric_limits<float>::quiet_NaN();
    // The result is left open, as clamped values may or may not change a pixel; an unknown mode,
    // below, has to be refused.
    kreApplyOnImage(nullptr, katWholeImage);
    p.CompoundMode = 99;
    EXPECT_FALSE(kreApplyOnImage(nullptr, katWholeImage));
}

// ---- the apply on a rectangle, undo and preview

TEST_F(FilterAction, ApplyOnARectangleChangesOnlyItAndItsRecordRestoresIt)
{
    kreSetAction(kreActionFilterIpp);
    *kreGetFilterIppParams() = plainFilterRecord(3);
    kreGetFilterIppParams()->Radius = 3;
    const auto before = layer.snapshot();
    const cv::Mat full = topDown(layer);
    cv::Mat blurred;
    // The 7 x 7 window is Radius 3 on both sides of the centre pixel.
    cv::GaussianBlur(full, blurred, {7, 7}, 1.35, 1.35, cv::BORDER_REPLICATE);
    const TkreRect r{10, 8, 30, 20};
    ASSERT_TRUE(kreApplyOnImage(&r, katWholeImage));
    const cv::Mat now = topDown(layer);
    // The same area as r, but with a size in place of the right and bottom edges: 30 - 10 = 20
    // wide and 20 - 8 = 12 high.
    const cv::Rect inside(10, 8, 20, 12);
    // Inside: the filter of the whole image (the rectangle's border reads its neighbours).
    EXPECT_LE(maxDifference(now(inside), blurred(inside)), 1);
    cv::Mat outside = now.clone(), fullOutside = full.clone();
    // Blanking the rectangle in both clones leaves just the surroundings to differ. Clones are
    // needed because now and full are still whole pictures.
    outside(inside).setTo(0);
    fullOutside(inside).setTo(0);
    EXPECT_EQ(maxDifference(outside, fullOutside), 0);

    const structUndoData* u = kreGetUndo();
    EXPECT_EQ(u->Region.Left, 10);
    EXPECT_EQ(u->Region.Top, 8);
    EXPECT_EQ(u->Region.Right, 30);
    EXPECT_EQ(u->Region.Bottom, 20);
    // The record is copied before the commit, so the restore works on a copy of its own and not on
    // the engine's record.
    CopiedUndo copy(u);
    kreCommit();
    kreRestoreUndo(&copy.record);
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(FilterAction, PreviewWithoutCommitIsRolledBackByteForByte)
{
    const auto before = layer.snapshot();
    kreGetRenderParams()->CommitAfterApply = false;
    kreSetAction(kreActionCompound);
    kreGetCompoundIppParams()->CompoundMode = 0;
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    // Makes sure the preview did change pixels; otherwise the rollback would have nothing to
    // prove.
    EXPECT_NE(layer.snapshot(), before);
    kreSetUndoRect(nullptr, 0);
    kreRollback();
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(FilterAction, EmptyRectangleAndNoSurfaceDoNothing)
{
    kreSetAction(kreActionFilterIpp);
    *kreGetFilterIppParams() = plainFilterRecord(0);
    const auto before = layer.snapshot();
    // An empty rectangle must not be mistaken for the null pointer that stands for the whole
    // image; the second one is a proper size but lies beyond the 53 x 41 layer.
    const TkreRect empty{0, 0, 0, 0}, outside{500, 500, 600, 600};
    EXPECT_FALSE(kreApplyOnImage(&empty, katWholeImage));
    EXPECT_FALSE(kreApplyOnImage(&outside, katWholeImage));
    EXPECT_FALSE(kreApplyOnImage(nullptr, 9));
    EXPECT_EQ(layer.snapshot(), before);
}

// ---- the apply through a weight plane

struct WeightCase {
    std::string name;
    int where;
    // The engine reads the caller's plane in place: the test later zeroes the vector and the next
    // apply sees it. The memory must therefore live until takeBack.
    std::function<void(std::uint8_t*)> handOver;
    std::function<void()> takeBack;
};
void PrintTo(const WeightCase& c, std::ostream* os) { *os << c.name; }

class ApplyThroughWeights : public FilterAction, public testing::WithParamInterface<WeightCase> {};

TEST_P(ApplyThroughWeights, BlendsTheEffectByTheWeightAndRecordsWhereItReaches)
{
    const WeightCase& c = GetParam();
    // An 8-bit plane of the layer's size: full on the left, half in the middle, none on the right.
    const int stride = (layer.width + 3) & ~3;
    // The rows are padded to a multiple of 4, here 56 bytes for 53 pixels, and stored bottom row
    // first, hence the height - 1 - y below.
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(stride) * layer.height, 0);
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x)
            plane[static_cast<std::size_t>(layer.height - 1 - y) * stride + x] = x < 15 ? 255 : (x < 30 ? 128 : 0);
    c.handOver(plane.data());
    // The draw action tells whether the engine takes this plane yet.
    kreSetAction(kreActionDraw);
    // Without a commit the trial draw can be rolled back, so the filter below starts from the
    // untouched photo.
    kreGetRenderParams()->CommitAfterApply = false;
    const bool taken = kreApplyOnImage(nullptr, c.where);
    kreSetUndoRect(nullptr, 0);
    kreRollback();
    // The assertion below leaves the test when it fails and the vector is freed with it, so the
    // plane has to be taken back first.
    if (!taken) c.takeBack();
    ASSERT_TRUE(taken) << "the engine did not take the plane";

    const cv::Mat before = topDown(layer);
    cv::Mat blurred;
    cv::blur(before, blurred, {3, 3}, {-1, -1}, cv::BORDER_REPLICATE);
    kreSetAction(kreActionFilterIpp);
    *kreGetFilterIppParams() = plainFilterRecord(0);
    ASSERT_TRUE(kreApplyOnImage(nullptr, c.where));
    const cv::Mat now = topDown(layer);
    for (int y = 0; y < layer.height; y += 5) {
        // Column 5 has weight 255 and must equal the blur exactly; column 40 has weight 0 and must
        // keep its old value.
        EXPECT_EQ(now.at<cv::Vec3b>(y, 5), blurred.at<cv::Vec3b>(y, 5));
        EXPECT_EQ(now.at<cv::Vec3b>(y, 40), before.at<cv::Vec3b>(y, 40));
        for (int ch = 0; ch < 3; ++ch) {
            // Blends by 128/255, and the 127 added rounds to the nearest: 100 and 200 give (12700
            // + 25600 + 127) / 255 = 150.
            const int mid = (before.at<cv::Vec3b>(y, 20)[ch] * 127 + blurred.at<cv::Vec3b>(y, 20)[ch] * 128 + 127) / 255;
            EXPECT_NEAR(now.at<cv::Vec3b>(y, 20)[ch], mid, 1);
        }
    }
    const structUndoData* u = kreGetUndo();
    EXPECT_EQ(u->Region.Left, 0);
    EXPECT_EQ(u->Region.Right, 30);   // the record covers where the plane reaches
    // An all-zero plane reaches nothing: no change.
    std::fill(plane.begin(), plane.end(), std::uint8_t{0});
    // Puts the photo back, so a change after this point could come just from the apply with the
    // empty plane.
    kreRollback();
    EXPECT_FALSE(kreApplyOnImage(nullptr, c.where));
    c.takeBack();
    // Without the plane the apply is refused.
    EXPECT_FALSE(kreApplyOnImage(nullptr, c.where));
}

// The three kinds of plane go through the same test; they differ in the area constant and in the
// pair of calls that hand over and take back.
INSTANTIATE_TEST_SUITE_P(
    Planes, ApplyThroughWeights,
    testing::Values(WeightCase{"Selection", katSelection, [](std::uint8_t* p) { kreSetSelection(p, 1); }, [] { kreDeleteSelection(); }},
                    WeightCase{"Mask", katMask, [](std::uint8_t* p) { kreSetMask(p, 1); }, [] { kreDeleteMask(); }},
                    WeightCase{"Contour", katContour, [](std::uint8_t* p) { kreSetContour(p, 1); }, [] { kreDeleteContour(); }}),
    [](const testing::TestParamInfo<WeightCase>& i) { return i.param.name; });

TEST_F(FilterAction, SelectionOfAnotherSizeIsNotUsed)
{
    std::vector<std::uint8_t> plane(8 * 8, 255);
    TestLayer small(8, 8, false);
    const int other = testSurfaceId();
    ASSERT_TRUE(small.attach(other));
    // The plane has 64 bytes and fits the 8 x 8 surface that is current now. Used for the 53 x 41
    // layer it would be read far past its end, so the apply must refuse it.
    kreSetSelection(plane.data(), 1);   // handed over for the small surface
    kreSelectSurfaceById(id);           // back to the fixture's layer
    kreSetAction(kreActionFilterIpp);
    *kreGetFilterIppParams() = plainFilterRecord(0);
    const auto before = layer.snapshot();
    EXPECT_FALSE(kreApplyOnImage(nullptr, katSelection));
    EXPECT_EQ(layer.snapshot(), before);
    kreDeleteSelection();
}

// ---- strokes

TEST_F(FilterAction, StrokeRevealsTheFilteredInputUnderItsPathOnly)
{
    kreSetAction(kreActionFilterIpp);
    *kreGetFilterIppParams() = plainFilterRecord(3);
    kreGetFilterIppParams()->Radius = 2;
    kreGetFilterIppParams()->StdDev = 1.5f;
    const cv::Mat before = topDown(layer);
    cv::Mat blurred;
    // Radius 2 gives the 5 x 5 window, and the deviation is the 1.5 set above. The stroke should
    // uncover this filtered picture, not blur anew at each dab.
    cv::GaussianBlur(before, blurred, {5, 5}, 1.5, 1.5, cv::BORDER_REPLICATE);
    ASSERT_TRUE(kreDrawLine(5, 20, 45, 20, 1));
    const cv::Mat now = topDown(layer);
    // Samples from 8 to 41 keep clear of the ends at 5 and 45, where the brush may not cover
    // fully.
    for (int x = 8; x < 43; x += 3) EXPECT_LE(maxDifference(now.row(20).col(x), blurred.row(20).col(x)), 1) << x;
    // Rows 0 to 9 and 31 to 40 are at least 11 away from the line on row 20, out of the brush's
    // reach.
    EXPECT_EQ(maxDifference(now.rowRange(0, 10), before.rowRange(0, 10)), 0);
    EXPECT_EQ(maxDifference(now.rowRange(31, 41), before.rowRange(31, 41)), 0);
    // The stroke left its undo record and committed.
    CopiedUndo copy(kreGetUndo());
    // An empty record would make the restore below meaningless, so the test stops here.
    ASSERT_GT(copy.record.PixelsSize, 0);
    kreRestoreUndo(&copy.record);
    EXPECT_EQ(maxDifference(topDown(layer), before), 0);
}

TEST_F(FilterAction, HandStrokeOfTheTwistActionPaintsTheTwistedColours)
{
    useTwist({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0});
    const cv::Mat before = topDown(layer);
    kreHandMouseDown(0, 10, 10);
    kreHandMouseMove(0, 25, 12);
    kreHandMouseUp(0, 40, 14);
    const cv::Mat now = topDown(layer);
    // The move ends at x 25, y 12, so this pixel is under the path; the matrix is indexed by row
    // first.
    const cv::Vec3b was = before.at<cv::Vec3b>(12, 25), is = now.at<cv::Vec3b>(12, 25);
    EXPECT_EQ(is, cv::Vec3b(was[2], was[1], was[0]));
    // Row 35 is 21 below the lowest point of the stroke, y 14.
    EXPECT_EQ(now.at<cv::Vec3b>(35, 25), before.at<cv::Vec3b>(35, 25));
}

} // namespace

namespace {

// Back and forth over a hard edge with a box blur, in the given rendering mode;
// returns the row the stroke ran along.
cv::Mat strokeOverAnEdge(int renderingMode)
{
    resetPaintState();
    TestLayer layer(60, 30, false);
    layer.paint({0, 0, 30, 30}, 20, 20, 20);
    layer.paint({30, 0, 60, 30}, 230, 230, 230);
    // An ASSERT needs a function returning void, so a failed attach is recorded here and the
    // function goes on.
    EXPECT_TRUE(layer.attach(testSurfaceId()));
    kreGetRenderParams()->RenderingMode = renderingMode;
    kreSelectBrush(0);
    kreGetBrushCommon()->Size = 9;
    kreSetAction(kreActionFilterIpp);
    *kreGetFilterIppParams() = plainFilterRecord(0);
    // Radius 2 makes the box 5 x 5, which the values worked out in the test below depend on.
    kreGetFilterIppParams()->RadiusX = kreGetFilterIppParams()->RadiusY = 2;
    kreHandMouseDown(0, 10, 15);
    // Twelve more crossings of the edge at x 30. A mode that filters its own output blurs a little
    // more with them, while one that reveals a fixed result stays the same.
    for (int pass = 0; pass < 6; ++pass) {
        kreHandMouseMove(0, 50, 15);
        kreHandMouseMove(0, 10, 15);
    }
    kreHandMouseUp(0, 30, 15);
    // The clone gives the row its own memory, since the layer ends with this function.
    return topDown(layer).row(15).clone();
}

// The largest step between neighbours in one row. Both sides of the edge are grey, so one channel
// is enough. The untouched edge gives 210, and a 5-wide box spreads it into steps of 42.
double edgeSteepness(const cv::Mat& row)
{
    double steepest = 0;
    for (int x = 1; x < row.cols; ++x) steepest = std::max(steepest, std::abs(double(row.at<cv::Vec3b>(0, x)[0]) - row.at<cv::Vec3b>(0, x - 1)[0]));
    return steepest;
}

TEST(FilterStrokeModes, TheSlowModeFiltersAgainWhatTheStrokeAlreadyFiltered)
{
    const cv::Mat once = strokeOverAnEdge(2);
    // Revealed once: exactly the 5 x 5 box blur of the input.
    EXPECT_EQ(once.at<cv::Vec3b>(0, 29)[0], (20 * 3 + 230 * 2) / 5 + 0);
    // The window of pixel 30 covers 28 to 32: two pixels of 20 and three of 230, so 730 / 5 = 146.
    // Pixel 29 has the counts the other way round and gives 104.
    EXPECT_EQ(once.at<cv::Vec3b>(0, 30)[0], (20 * 2 + 230 * 3 + 2) / 5);
    const cv::Mat accumulated = strokeOverAnEdge(1);
    // One blur leaves a step of 42, so the accumulating mode has to come out below 37; the margin
    // of 5 keeps rounding from passing for a softer edge.
    EXPECT_LT(edgeSteepness(accumulated), edgeSteepness(once) - 5);
    EXPECT_EQ(strokeOverAnEdge(0).at<cv::Vec3b>(0, 29), once.at<cv::Vec3b>(0, 29));   // automatic: as mode 2 for a hand stroke
}

} // namespace
