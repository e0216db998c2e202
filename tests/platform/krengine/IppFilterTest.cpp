// The filters of the IPP-filter block, through the filter action's apply on a
// real surface and through the aux call on a caller's buffer, each against an
// OpenCV reference computed here on the same image (top row first, as a
// program holds it, while the engine works on bottom-up rows).
#include "FilterTestImage.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Compares the engine's filters with OpenCV results, and with values worked out by hand for
// filters that have no counterpart there. A FilterCase joins a function that sets up a parameter
// record with one that computes the expected image from the same input. The list from cases()
// feeds two parameterised tests, one going through the filter action on an attached surface and
// one through the aux call on a caller's buffer. Each record starts from plainFilterRecord, so a
// case states just what differs. The remaining tests cover hand-made images, switched-off channels
// and an image large enough to be split into stripes.
struct FilterCase {
    std::string name;
    std::function<void(TkreFilterIppParams&)> set;
    std::function<cv::Mat(const cv::Mat&)> reference;
    double tolerance;   // 0 exact; 1 where float sums may round the other way
};

// GoogleTest finds this by argument lookup and prints the case name in messages; without it the
// struct would be shown as raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// Takes exactly nine values, row by row from the top, since the matrix has room for no more.
cv::Mat k3(std::initializer_list<float> v)
{
    cv::Mat k(3, 3, CV_32F);
    std::copy(v.begin(), v.end(), k.ptr<float>());
    return k;
}

cv::Mat absResponse(const cv::Mat& src, const cv::Mat& kernel)
{
    cv::Mat r, out;
    // The signed 16-bit result keeps negative responses until their absolute value is taken; an
    // 8-bit one would cut them to 0. The largest Prewitt response, 3 * 255 = 765, fits easily and
    // is then limited to 255.
    cv::filter2D(src, r, CV_16S, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::convertScaleAbs(r, out);
    return out;
}

cv::Mat morph(const cv::Mat& src, int op, int kx, int ky, int ax, int ay, int border = cv::BORDER_REPLICATE)
{
    cv::Mat out;
    cv::morphologyEx(src, out, op, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kx, ky)), cv::Point(ax, ay), 1,
                     border);
    return out;
}

std::vector<FilterCase> cases()
{
    using R = TkreFilterIppParams;
    // A radius r stands for an OpenCV size of 2r + 1, so radii 2 and 1 become a 5 x 3 box. The
    // median is square and takes the larger radius: 1 and 3 give 7 x 7.
    return {
        {"BoxBlur", [](R& r) { r.FilterId = 0; r.RadiusX = 2; r.RadiusY = 1; },
         [](const cv::Mat& s) { cv::Mat o; cv::blur(s, o, {5, 3}, {-1, -1}, cv::BORDER_REPLICATE); return o; }, 1},
        {"BoxBlurMirror", [](R& r) { r.FilterId = 0; r.RadiusX = 3; r.RadiusY = 3; r.Border = 1; },
         [](const cv::Mat& s) { cv::Mat o; cv::blur(s, o, {7, 7}, {-1, -1}, cv::BORDER_REFLECT_101); return o; }, 1},
        {"Median", [](R& r) { r.FilterId = 1; r.RadiusX = 1; r.RadiusY = 3; },
         [](const cv::Mat& s) { cv::Mat o; cv::medianBlur(s, o, 7); return o; }, 0},
        {"MedianMirror", [](R& r) { r.FilterId = 1; r.RadiusX = 2; r.RadiusY = 2; r.Border = 1; },
         [](const cv::Mat& s) {
             cv::Mat p, o;
             // medianBlur replicates the edge by itself, so the mirrored border is added
             // beforehand, as wide as the radius, and cut off again afterwards.
             cv::copyMakeBorder(s, p, 2, 2, 2, 2, cv::BORDER_REFLECT_101);
             cv::medianBlur(p, o, 5);
             return cv::Mat(o(cv::Rect(2, 2, s.cols, s.rows)).clone());
         }, 0},
        {"Bilateral", [](R& r) { r.FilterId = 2; r.Radius = 3; r.SigmaColor = 30; r.SigmaSpace = 5; },
         [](const cv::Mat& s) { cv::Mat o; cv::bilateralFilter(s, o, 7, 30, 5, cv::BORDER_REPLICATE); return o; }, 1},
        {"Gaussian", [](R& r) { r.FilterId = 3; r.Radius = 5; r.StdDev = 2.0f; },
         [](const cv::Mat& s) { cv::Mat o; cv::GaussianBlur(s, o, {11, 11}, 2.0, 2.0, cv::BORDER_REPLICATE); return o; }, 1},
        {"Maximum", [](R& r) { r.FilterId = 4; r.RadiusX = 2; r.RadiusY = 1; },
         [](const cv::Mat& s) { return morph(s, cv::MORPH_DILATE, 5, 3, 2, 1); }, 0},
        {"Minimum", [](R& r) { r.FilterId = 5; r.RadiusX = 1; r.RadiusY = 3; },
         [](const cv::Mat& s) { return morph(s, cv::MORPH_ERODE, 3, 7, 1, 3); }, 0},
        {"HighPass3", [](R& r) { r.FilterId = 8; },
         [](const cv::Mat& s) {
             cv::Mat o;
             // The weights add up to 0, so flat areas turn black, and the 8-bit output cuts
             // negative responses to 0 instead of taking their absolute value.
             cv::filter2D(s, o, CV_8U, k3({-1, -1, -1, -1, 8, -1, -1, -1, -1}), {-1, -1}, 0, cv::BORDER_REPLICATE);
             return o;
         }, 0},
        {"Laplace3", [](R& r) { r.FilterId = 9; },
         [](const cv::Mat& s) {
             cv::Mat o;
             cv::filter2D(s, o, CV_8U, k3({0, -1, 0, -1, 4, -1, 0, -1, 0}), {-1, -1}, 0, cv::BORDER_REPLICATE);
             return o;
         }, 0},
        {"Sharpen3", [](R& r) { r.FilterId = 10; },
         [](const cv::Mat& s) {
             cv::Mat o;
             // After the division the weights add up to (16 - 8) / 8 = 1, so flat areas keep their
             // value while edges are raised.
             cv::filter2D(s, o, CV_8U, k3({-1, -1, -1, -1, 16, -1, -1, -1, -1}) / 8.0, {-1, -1}, 0, cv::BORDER_REPLICATE);
             return o;
         }, 1},
        // The anchors belong to the Wiener filter: morphology stays centred on even
        // kernels too, whatever anchors the block holds.
        {"DilateEvenKernelCentred", [](R& r) { r.FilterId = 12; r.KernelX = 4; r.KernelY = 3; r.AnchorX = 0; r.AnchorY = 0; },
         [](const cv::Mat& s) { return morph(s, cv::MORPH_DILATE, 4, 3, 2, 1); }, 0},
        {"ErodeEvenKernelCentred", [](R& r) { r.FilterId = 13; r.KernelX = 2; r.KernelY = 5; r.AnchorX = 1; r.AnchorY = 4; },
         [](const cv::Mat& s) { return morph(s, cv::MORPH_ERODE, 2, 5, 1, 2); }, 0},
        {"Close", [](R& r) { r.FilterId = 14; r.KernelX = 3; r.KernelY = 3; r.AnchorX = 1; r.AnchorY = 1; },
         [](const cv::Mat& s) { return morph(s, cv::MORPH_CLOSE, 3, 3, 1, 1); }, 0},
        {"Open", [](R& r) { r.FilterId = 15; r.KernelX = 5; r.KernelY = 3; r.AnchorX = 2; r.AnchorY = 1; },
         [](const cv::Mat& s) { return morph(s, cv::MORPH_OPEN, 5, 3, 2, 1); }, 0},
        {"TopHat", [](R& r) { r.FilterId = 16; r.KernelX = 3; r.KernelY = 3; r.AnchorX = 1; r.AnchorY = 1; },
         [](const cv::Mat& s) { return morph(s, cv::MORPH_TOPHAT, 3, 3, 1, 1); }, 0},
        {"Gradient", [](R& r) { r.FilterId = 17; r.KernelX = 3; r.KernelY = 5; r.AnchorX = 1; r.AnchorY = 2; },
         [](const cv::Mat& s) { return morph(s, cv::MORPH_GRADIENT, 3, 5, 1, 2); }, 0},
        {"PrewittVertical", [](R& r) { r.FilterId = 18; },
         [](const cv::Mat& s) { return absResponse(s, k3({-1, 0, 1, -1, 0, 1, -1, 0, 1})); }, 0},
        {"PrewittHorizontal", [](R& r) { r.FilterId = 19; },
         [](const cv::Mat& s) { return absResponse(s, k3({-1, -1, -1, 0, 0, 0, 1, 1, 1})); }, 0},
        {"SobelVertical", [](R& r) { r.FilterId = 20; },
         [](const cv::Mat& s) {
             cv::Mat d, o;
             cv::Sobel(s, d, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
             cv::convertScaleAbs(d, o);
             return o;
         }, 0},
        {"SobelHorizontal5", [](R& r) { r.FilterId = 21; r.FixedMask3x3 = false; },
         [](const cv::Mat& s) {
             cv::Mat d, o;
             // The 5 x 5 response reaches at most 3 * 16 * 255 = 12240, so 16 signed bits hold it
             // without loss.
             cv::Sobel(s, d, CV_16S, 0, 1, 5, 1, 0, cv::BORDER_REPLICATE);
             cv::convertScaleAbs(d, o);
             return o;
         }, 0},
        {"FixedGaussian5", [](R& r) { r.FilterId = 22; r.FixedMask3x3 = false; },
         [](const cv::Mat& s) { cv::Mat o; cv::GaussianBlur(s, o, {5, 5}, 0, 0, cv::BORDER_REPLICATE); return o; }, 0},
        // A kernel with no symmetry at all, an even height and a bias.
        {"UserKernel", [](R& r) {
             r.FilterId = 23;
             r.ConvRows = 2;
             r.ConvColumns = 3;
             // Stored row by row from the top: 1 2 0, then -1 3 4. With no symmetry, a kernel that
             // is mirrored or applied upside down on the bottom-up rows gives a different image.
             const std::int16_t k[6] = {1, 2, 0, -1, 3, 4};
             std::copy(k, k + 6, r.ConvKernel);
             r.ConvDiv = 9;
             r.ConvBias = 7;
         },
         [](const cv::Mat& s) {
             // The default anchor of a 2 x 3 kernel is row 1, column 1, so the weight 3 falls on
             // the pixel itself. The weights add up to 9, which the divisor cancels, leaving a
             // flat area raised by the bias of 7.
             cv::Mat k = (cv::Mat_<float>(2, 3) << 1, 2, 0, -1, 3, 4) / 9.0, o;
             cv::filter2D(s, o, CV_8U, k, {-1, -1}, 7, cv::BORDER_REPLICATE);
             return o;
         }, 1},
        {"UserKernelMirror", [](R& r) {
             r.FilterId = 23;
             r.Border = 1;
             r.ConvRows = 1;
             r.ConvColumns = 5;
             // These weights add up to 7, the divisor, so a flat 100 comes out as 100 - 3 = 97.
             const std::int16_t k[5] = {5, -2, 1, 0, 3};
             std::copy(k, k + 5, r.ConvKernel);
             r.ConvDiv = 7;
             r.ConvBias = -3;
         },
         [](const cv::Mat& s) {
             cv::Mat k = (cv::Mat_<float>(1, 5) << 5, -2, 1, 0, 3) / 7.0, o;
             cv::filter2D(s, o, CV_8U, k, {-1, -1}, -3, cv::BORDER_REFLECT_101);
             return o;
         }, 1},
    };
}

class IppFilterReference : public testing::TestWithParam<FilterCase> {
protected:
    void SetUp() override { resetPaintState(); }
};

TEST_P(IppFilterReference, ApplyOnTheImageMatchesOpenCv)
{
    const FilterCase& c = GetParam();
    TestLayer layer(61, 47, false);
    fillPhoto(layer);
    // The reference is computed first because the apply overwrites the layer in place.
    const cv::Mat expected = c.reference(topDown(layer));
    ASSERT_TRUE(layer.attach(testSurfaceId()));
    kreSetAction(kreActionFilterIpp);
    TkreFilterIppParams& block = *kreGetFilterIppParams();
    // This reference is the engine's own block, which keeps its values between uses. Resetting it
    // before the case sets its fields stops settings of an earlier case from leaking in.
    block = plainFilterRecord(0);
    c.set(block);
    EXPECT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    EXPECT_LE(maxDifference(topDown(layer), expected), c.tolerance);
    // The apply is undoable: its record holds the image from before.
    kreRollback();
}

TEST_P(IppFilterReference, AuxCallOnACallersBufferMatchesOpenCv)
{
    const FilterCase& c = GetParam();
    TestLayer layer(37, 29, false);
    fillPhoto(layer, 9);
    const cv::Mat expected = c.reference(topDown(layer));
    TkreFilterIppParams rec = plainFilterRecord(0);
    c.set(rec);
    // Rows of 37 pixels take 111 bytes and are padded to 112 by the alignment of 4, so this run
    // also covers padded rows. The buffer is filtered in place.
    EXPECT_TRUE(ippApplyFilterAux(layer.pixels.data(), nullptr, layer.width, layer.height, 4, 0, &rec, 0));
    EXPECT_LE(maxDifference(topDown(layer), expected), c.tolerance);
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores only.
INSTANTIATE_TEST_SUITE_P(Filters, IppFilterReference, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<FilterCase>& i) { return i.param.name; });

// ---- the filters without an OpenCV counterpart, on small images worked out by hand

// An 8-bit buffer of w x h given top row first, stored bottom-up with padding.
struct GreyBuffer {
    int w, h, stride;
    std::vector<std::uint8_t> bytes;
    // The list must hold width * height values. Rows are rounded up to a multiple of 4, so a width
    // of 3 gives a stride of 4, and the padding and 8 trailing bytes keep the marker 0xEE.
    GreyBuffer(int width, int height, std::initializer_list<int> topDownValues)
        : w(width), h(height), stride((width + 3) & ~3), bytes(static_cast<std::size_t>(stride) * height + 8, 0xEE)
    {
        auto it = topDownValues.begin();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(x, y) = static_cast<std::uint8_t>(*it++);
    }
    // Row 0 is the top of the picture and the last one stored: with a height of 3 it starts at
    // byte 2 * stride.
    std::uint8_t& at(int x, int y) { return bytes[static_cast<std::size_t>(h - 1 - y) * stride + x]; }
};

TEST(IppFilterByHand, MedianCrossTakesTheMedianOfTheCrossOnly)
{
    resetPaintState();
    // The corners are extreme; the cross around the centre holds 10, 20, 30, 40, 50.
    GreyBuffer g(3, 3, {255, 20, 255, 10, 30, 40, 255, 50, 255});
    TkreFilterIppParams rec = plainFilterRecord(6);
    ASSERT_TRUE(ippApplyFilterAux(g.bytes.data(), nullptr, 3, 3, 4, 1, &rec, 0));
    EXPECT_EQ(g.at(1, 1), 30);   // a square median would give 50
    // Top-left: cross of 255 (itself), 20 (right), 10 (below), 255 and 255 replicated.
    EXPECT_EQ(g.at(0, 0), 255);
    EXPECT_EQ(g.bytes[static_cast<std::size_t>(g.stride) * 3], 0xEE);   // the byte after the buffer is untouched
}

TEST(IppFilterByHand, ColourMedianGivesOnlyColoursOfTheNeighbourhood)
{
    resetPaintState();
    TestLayer layer(3, 3, false);
    // Three entries are strong in a single channel and zero in the others, so they pull the
    // channels apart without moving the middle value of any of them.
    const std::uint8_t colours[9][3] = {{10, 10, 10}, {12, 12, 12}, {11, 11, 11}, {200, 0, 0}, {13, 13, 13},
                                        {0, 200, 0},  {14, 14, 14}, {0, 0, 200}, {9, 9, 9}};
    for (int i = 0; i < 9; ++i) std::copy(colours[i], colours[i] + 3, layer.at(i % 3, i / 3));
    TkreFilterIppParams rec = plainFilterRecord(7);
    ASSERT_TRUE(ippApplyFilterAux(layer.pixels.data(), nullptr, 3, 3, 4, 0, &rec, 0));
    // The channel-wise median of the nine is (11, 11, 11), a colour of the image.
    EXPECT_EQ(layer.at(1, 1)[0], 11);
    EXPECT_EQ(layer.at(1, 1)[1], 11);
    EXPECT_EQ(layer.at(1, 1)[2], 11);
}

TEST(IppFilterByHand, WienerFlattensNoiseAndKeepsStrongEdges)
{
    resetPaintState();
    // Left half: 100 with +-2 noise; right half 250.
    TestLayer layer(12, 6, false);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            // A checkerboard of 98 and 102 in columns 0 to 5, so each neighbourhood in the left
            // half varies slightly around 100.
            const std::uint8_t v = x < 6 ? static_cast<std::uint8_t>(100 + ((x + y) % 2 ? 2 : -2)) : 250;
            std::fill(layer.at(x, y), layer.at(x, y) + 3, v);
        }
    TkreFilterIppParams rec = plainFilterRecord(11);
    rec.KernelX = rec.KernelY = 3;
    rec.AnchorX = rec.AnchorY = 1;
    rec.Noise = 0.1f;   // a noise deviation of 6.4 levels: the +-2 is noise
    ASSERT_TRUE(ippApplyFilterAux(layer.pixels.data(), nullptr, 12, 6, 4, 0, &rec, 0));
    EXPECT_NEAR(layer.at(2, 2)[0], 100, 1);
    // The window around column 10 covers columns 9 to 11, all 250, so there is no variation to
    // smooth.
    EXPECT_EQ(layer.at(10, 2)[0], 250);
    // The window around column 4 ends at column 5, the last one before the edge, so nothing of the
    // 250 may show here.
    EXPECT_LE(layer.at(4, 2)[0], 102);   // the edge does not bleed into the flat part
}

TEST(IppFilterChannels, SwitchedOffChannelsKeepTheirValues)
{
    resetPaintState();
    TestLayer layer(40, 30, false);
    fillPhoto(layer);
    const cv::Mat before = topDown(layer);
    cv::Mat blurred;
    // A 3 x 3 box because the plain record has both radii at 1.
    cv::blur(before, blurred, {3, 3}, {-1, -1}, cv::BORDER_REPLICATE);
    ASSERT_TRUE(layer.attach(testSurfaceId()));
    kreSetAction(kreActionFilterIpp);
    *kreGetFilterIppParams() = plainFilterRecord(0);
    kreGetFilterIppParams()->ChannelBlue = false;
    kreGetFilterIppParams()->ChannelRed = false;
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    cv::Mat now = topDown(layer), ch[3], bch[3], blch[3];
    cv::split(now, ch);
    cv::split(before, bch);
    cv::split(blurred, blch);
    EXPECT_EQ(maxDifference(ch[0], bch[0]), 0);
    EXPECT_EQ(maxDifference(ch[2], bch[2]), 0);
    // Green is the only channel left on, so it alone must match the blur, while blue and red equal
    // the input exactly.
    EXPECT_LE(maxDifference(ch[1], blch[1]), 1);
    // All channels off: nothing to apply.
    kreGetFilterIppParams()->ChannelGreen = false;
    EXPECT_FALSE(kreApplyOnImage(nullptr, katWholeImage));
}

} // namespace

namespace {

// Large images are filtered in stripes side by side; the stripes must meet
// without a seam.
TEST(IppFilterStripes, LargeImagesComeOutAsInOneRun)
{
    resetPaintState();
    TestLayer layer(700, 420, false);
    fillPhoto(layer, 21);
    const cv::Mat input = topDown(layer);
    cv::Mat median;
    cv::medianBlur(input, median, 7);
    TkreFilterIppParams rec = plainFilterRecord(1);
    rec.RadiusX = rec.RadiusY = 3;
    // The aux call filters in place, so it gets a copy; the original is still needed as input for
    // the compound action below.
    TestLayer copy = layer;
    ASSERT_TRUE(ippApplyFilterAux(copy.pixels.data(), nullptr, copy.width, copy.height, 4, 0, &rec, 0));
    // A median picks existing values and needs no rounding allowance, so even a seam that is one
    // level off would show.
    EXPECT_EQ(maxDifference(topDown(copy), median), 0);

    ASSERT_TRUE(layer.attach(testSurfaceId()));
    kreSetAction(kreActionCompound);
    TkreCompoundIppParams& c = *kreGetCompoundIppParams();
    // Clears what the engine's block held before, so the fields set below are the only ones that
    // differ from the defaults.
    c = TkreCompoundIppParams{};
    c.CompoundMode = 4;   // box blur, then median
    c.ChannelBlue = c.ChannelGreen = c.ChannelRed = true;
    // The radius of 2 makes both the box and the median 5 x 5 in the reference.
    c.RadiusX = c.RadiusY = 2;
    c.KernelX = c.KernelY = 3;
    c.RangeLow = 0;
    c.RangeHigh = 255;
    c.Distance = 1;
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    cv::Mat blurred, median5, expected;
    cv::blur(input, blurred, {5, 5}, {-1, -1}, cv::BORDER_REPLICATE);
    cv::medianBlur(blurred, median5, 5);
    // The expected result is the larger of the blurred image and its median at each value, not the
    // median alone: 120 and 118 give 120.
    cv::max(blurred, median5, expected);
    EXPECT_LE(maxDifference(topDown(layer), expected), 1);
}

} // namespace
