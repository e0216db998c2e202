// The colours, pixel-shifting and 3x3-filter actions: each mode on a small
// image against hand-computed pixels (or an OpenCV reference), as an apply
// and as a stroke; the cases that must change nothing; bad block values.
#include "FilterTestImage.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bgr = std::array<int, 3>;

// Shared by the tests of all three actions: a 24 x 16 layer attached to a freshly reset engine.
// Derived fixtures call this SetUp first, then choose their action and fill its block.
class PixelActions : public testing::Test {
protected:
    TestLayer layer{24, 16, false};
    int id = 0;

    void SetUp() override {
        resetPaintState();
        id = testSurfaceId();
        ASSERT_TRUE(layer.attach(id));
        // A narrow tip keeps strokes on row 8 well clear of row 1, which the tests read as
        // untouched ground.
        kreGetBrushCommon()->Size = 5;
    }
    void fillWith(Bgr c) {
        layer.paint({0, 0, layer.width, layer.height}, std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]));
        // The pixels were written directly, not by an engine call, so the back surface is brought
        // level before an effect is run.
        kreSyncBackSurface();
    }
    // Blue comes first here, while the per-channel fields of the colour block start with red.
    Bgr pixel(int x, int y) { return {layer.at(x, y)[0], layer.at(x, y)[1], layer.at(x, y)[2]}; }
    // Undoes whatever the last call left pending or committed, back to `before`.
    void restore(const TestLayer::Snapshot& before) {
        layer.pixels = before.pixels;
        kreSyncBackSurface();
    }
};

// ---- colours: one input colour, every mode

struct ColourCase {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters and
    // digits.
    std::string name;
    Bgr input;
    // Fills the whole global block, starting from plainColours, so nothing of the previous case
    // stays in it.
    std::function<void(TkreColorParams&)> set;
    // Equal to the input when the case must do nothing; the test then expects the apply to return
    // false.
    Bgr expected;
};
// GoogleTest finds this overload by argument lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ColourModes : public PixelActions, public testing::WithParamInterface<ColourCase> {};

// Gives a block in which amounts are zero, gammas 1 and scales full, so a case states only what it
// changes. Channel arrays run red, green, blue.
TkreColorParams plainColours(int mode) {
    TkreColorParams p{};
    p.ColorMode = mode;
    // Red and blue take part by default, which the maximum and the exchange of minimum and maximum
    // use as it stands.
    p.ChannelOn[0] = p.ChannelOn[2] = true;
    p.PercentOfPixel = true;
    for (float& g : p.Gamma) g = 1.0f;
    p.RangeOn[0] = p.RangeOn[1] = p.RangeOn[2] = true;
    // These limits part the low, middle and high ranges, so the grey of 128 in the cast cases is a
    // midtone.
    p.RangeLow = 64;
    p.RangeHigh = 191;
    for (int i = 0; i < 3; ++i) {
        p.ScaleLow[i] = 0;
        p.ScaleHigh[i] = 255;
    }
    p.Temperature = 6500;
    p.PreserveLuminance = false;
    return p;
}

// The tables are handed over as pointers, so they live at namespace scope and outlast the test
// body.
std::uint8_t curveIntensity[256], curveRed[256], curveGreen[256], curveBlue[256];
// The order is fixed: intensity first, then red, green and blue.
std::uint8_t* curveTables[4] = {curveIntensity, curveRed, curveGreen, curveBlue};

// Each case runs twice from the same input, once as an apply on the whole image and once as a
// stroke, so both paths have to agree on the colour.
TEST_P(ColourModes, ApplyAndStrokeGiveTheModesColour) {
    const ColourCase& c = GetParam();
    for (int v = 0; v < 256; ++v) {
        // Four different shapes make a mixed-up table show: inverted, unchanged, halved and a
        // threshold at 128. Input (40, 100, 200) is inverted to (215, 155, 55), then blue passes
        // the threshold to 255, green halves to 77 and red stays 55.
        curveIntensity[v] = std::uint8_t(255 - v);
        curveRed[v] = std::uint8_t(v);
        curveGreen[v] = std::uint8_t(v / 2);
        curveBlue[v] = std::uint8_t(v < 128 ? 0 : 255);
    }
    kreSetColorCurve(curveTables);
    fillWith(c.input);
    const TestLayer::Snapshot before = layer.snapshot();
    kreSetAction(kreActionColors);
    c.set(*kreGetColorParams());
    // The return value tells whether anything changed, so the cases that leave the colour alone
    // must give false.
    EXPECT_EQ(kreApplyOnImage(nullptr, katWholeImage), c.expected != c.input);
    EXPECT_EQ(pixel(3, 3), c.expected);
    EXPECT_EQ(pixel(20, 12), c.expected);
    // The stroke has to start from the input again; otherwise the mode would be applied on top of
    // its own result.
    restore(before);
    // A stroke reveals the same colour under its path, nothing beside it.
    kreDrawLine(2, 8, 21, 8, 1);
    EXPECT_EQ(pixel(12, 8), c.expected);
    EXPECT_EQ(pixel(12, 1), c.input);
    // The tables are global to the engine and would otherwise stay set for later tests.
    kreSetColorCurve(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ColourModes,
    testing::Values(
        ColourCase{"BrightnessPercentOfPixel", {40, 100, 200}, [](TkreColorParams& p) {
                       p = plainColours(0);
                       // Percentages of the pixel itself: red 200 + 10% = 220, green 100 - 20% =
                       // 80, blue 40 + 50% = 60.
                       p.ChannelAmount[0] = 10; p.ChannelAmount[1] = -20; p.ChannelAmount[2] = 50;
                   }, {60, 80, 220}},
        ColourCase{"BrightnessPercentOf255", {40, 100, 200}, [](TkreColorParams& p) {
                       p = plainColours(0);
                       p.PercentOfPixel = false;
                       // Ten percent of 255 is 25.5, so red 200 becomes 225.5, rounded to 226,
                       // whatever its own value was.
                       p.ChannelAmount[0] = 10;
                   }, {40, 100, 226}},
        ColourCase{"ColourStretch", {40, 100, 200}, [](TkreColorParams& p) {
                       p = plainColours(1);
                       // Each channel moves by a share of its distance from 128: red 200 + 72 / 2
                       // = 236, green 100 + 28 / 2 = 114, and blue 40 - 88 clamps to 0.
                       p.ChannelAmount[0] = 50; p.ChannelAmount[1] = -50; p.ChannelAmount[2] = 100;
                   }, {0, 114, 236}},
        ColourCase{"ColourStretchPercentOf255", {40, 100, 200}, [](TkreColorParams& p) {
                       p = plainColours(1);
                       p.PercentOfPixel = false;
                       // Here the step is a share of half the range, not of the distance. Red
                       // moves about 25 away from the middle to 225, green about 13 towards it to
                       // 113 and blue about 64 towards it to 104.
                       p.ChannelAmount[0] = 20; p.ChannelAmount[1] = -10; p.ChannelAmount[2] = -50;
                   }, {104, 113, 225}},
        ColourCase{"ColourStretchOf255StopsAtTheMiddle", {40, 100, 200}, [](TkreColorParams& p) {
                       p = plainColours(1);
                       p.PercentOfPixel = false;
                       // Full negative amounts would carry each channel past the middle, as none
                       // lies more than 88 from it. They stop at 128 instead of crossing over.
                       p.ChannelAmount[0] = -100; p.ChannelAmount[1] = -100; p.ChannelAmount[2] = -100;
                   }, {128, 128, 128}},
        ColourCase{"LowMediumHighMidtones", {40, 100, 200}, [](TkreColorParams& p) {
                       p = plainColours(3);
                       p.PercentOfPixel = false;
                       // The midtone weight fades out instead of ending at the limits: blue 40
                       // lies below 64 and still gains 67, green 100 gains 122, and red 200
                       // reaches 255.
                       p.ChannelAmount[1] = 100;
                   }, {107, 222, 255}},
        ColourCase{"Gamma", {40, 100, 200}, [](TkreColorParams& p) {
                       p = plainColours(4);
                       // The exponent is 1 / gamma: red gives 255 * (200 / 255)^0.5 = 226, and
                       // blue with gamma 0.5 gives 255 * (40 / 255)^2 = 6.
                       p.Gamma[0] = 2.0f; p.Gamma[1] = 1.0f; p.Gamma[2] = 0.5f;
                   }, {6, 100, 226}},
        ColourCase{"GammaNaNIsLeftAlone", {40, 100, 200}, [](TkreColorParams& p) {
                       p = plainColours(4);
                       // Neither value can serve as an exponent, so both channels keep their input
                       // and the apply reports no change.
                       p.Gamma[0] = std::numeric_limits<float>::quiet_NaN();
                       p.Gamma[2] = std::numeric_limits<float>::infinity();
                   }, {40, 100, 200}},
        ColourCase{"ExchangeRedGreen", {40, 100, 200}, [](TkreColorParams& p) {
                       p = plainColours(5);
                       // Two channels on means a plain swap: red 200 and green 100 trade places.
                       p.ChannelOn[0] = p.ChannelOn[1] = true; p.ChannelOn[2] = false;
                   }, {40, 200, 100}},
        ColourCase{"ExchangeRotatesThree", {40, 100, 200}, [](TkreColorParams& p) {
                       p = plainColours(5);
                       // With three on the values move round: red takes blue's 40, green takes
                       // red's 200 and blue takes green's 100.
                       p.ChannelOn[0] = p.ChannelOn[1] = p.ChannelOn[2] = true;
                   }, {100, 200, 40}},
        ColourCase{"ExchangeOneChannelDoesNothing", {40, 100, 200}, [](TkreColorParams& p) {
                       p = plainColours(5);
                       p.ChannelOn[0] = true; p.ChannelOn[1] = p.ChannelOn[2] = false;
                   }, {40, 100, 200}},
        ColourCase{"MaxOfRedAndBlue", {40, 100, 200}, [](TkreColorParams& p) { p = plainColours(6); }, {200, 100, 200}},
        ColourCase{"MinOfGreenAndBlue", {40, 100, 200}, [](TkreColorParams& p) {
                       p = plainColours(7);
                       // Each chosen channel gets the smaller of the two, 40; red is off and keeps
                       // 200.
                       p.ChannelOn[0] = false; p.ChannelOn[1] = p.ChannelOn[2] = true;
                   }, {40, 40, 200}},
        ColourCase{"ExchangeMinMax", {40, 100, 200}, [](TkreColorParams& p) { p = plainColours(8); }, {200, 100, 40}},
        ColourCase{"CastMidtonesRed", {128, 128, 128}, [](TkreColorParams& p) {
                       p = plainColours(9);
                       // Only the middle range is left on, the one that 128 falls into. The red
                       // cast raises red to 255 and lowers the other two alike.
                       p.RangeOn[0] = p.RangeOn[2] = false;
                       p.CastColor[1] = 0x0000FF;
                   }, {52, 52, 255}},
        ColourCase{"CastOfAnotherRangeLeavesMidtones", {128, 128, 128}, [](TkreColorParams& p) {
                       p = plainColours(9);
                       // The other two ranges do have a cast colour, so an unchanged grey shows
                       // that they do not reach into the midtones.
                       p.RangeOn[1] = false;
                       p.CastColor[0] = p.CastColor[2] = 0x0000FF;
                   }, {128, 128, 128}},
        ColourCase{"ScaleAndRange", {40, 100, 200}, [](TkreColorParams& p) {
                       p = plainColours(10);
                       // The input is mapped linearly between low and high: 200 * 100 / 255 = 78.
                       p.ScaleLow[0] = 0; p.ScaleHigh[0] = 100;      // red
                       // 50 + 100 * 200 / 255 = 128.
                       p.ScaleLow[1] = 50; p.ScaleHigh[1] = 250;     // green
                       // A low above the high is allowed and inverts the channel: 255 - 40 = 215.
                       p.ScaleLow[2] = 255; p.ScaleHigh[2] = 0;      // blue, reversed
                   }, {215, 128, 78}},
        ColourCase{"ToningSingleColour", {40, 100, 200}, [](TkreColorParams& p) {
                       p = plainColours(12);
                       p.ToningSource = 0;
                       // The result keeps the 2 to 1 ratio of red to green at 0.96 of the
                       // strength, which agrees with the input's luminance of about 123 over 128.
                       p.ToningColor = 0x0064C8;   // red 200, green 100
                   }, {0, 96, 192}},
        ColourCase{"CurvesIntensityThenChannel", {40, 100, 200}, [](TkreColorParams& p) { p = plainColours(13); },
                   {255, 77, 55}}),
    [](const testing::TestParamInfo<ColourCase>& i) { return i.param.name; });

// Rebuilds the result with OpenCV's own conversions, so the expected image comes from independent
// code.
TEST_F(PixelActions, HueSaturationValueMatchesOpenCvHsvArithmetic) {
    fillPhoto(layer);
    kreSyncBackSurface();
    const cv::Mat before = topDown(layer);
    kreSetAction(kreActionColors);
    TkreColorParams& p = *kreGetColorParams();
    p = plainColours(2);
    p.ChannelAmount[0] = 25;   // a quarter of 180 degrees
    p.ChannelAmount[1] = -40;
    p.ChannelAmount[2] = 20;
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    cv::Mat hsv, expected;
    // The full-range variant spreads 360 degrees of hue over 256 values, which lets the hue wrap
    // with a plain byte mask below.
    cv::cvtColor(before, hsv, cv::COLOR_BGR2HSV_FULL);
    for (int y = 0; y < hsv.rows; ++y)
        for (int x = 0; x < hsv.cols; ++x) {
            cv::Vec3b& v = hsv.at<cv::Vec3b>(y, x);
            // 45 degrees are 32 of 256 steps. The mask wraps the circle: 240 + 32 = 272 becomes
            // 16.
            v[0] = std::uint8_t((v[0] + 32) & 0xFF);
            // An amount of -40 is a factor of 0.6, and 20 below is 1.2. Saturation and value are
            // clamped, not wrapped: 230 * 1.2 = 276 becomes 255.
            v[1] = cv::saturate_cast<std::uint8_t>(v[1] * 0.6);
            v[2] = cv::saturate_cast<std::uint8_t>(v[2] * 1.2);
        }
    cv::cvtColor(hsv, expected, cv::COLOR_HSV2BGR_FULL);
    EXPECT_EQ(maxDifference(topDown(layer), expected), 0);
    // Zero amounts: nothing to do.
    kreSetUndoRect(nullptr, 0);
    kreRollback();
    // The other fields stay as they were, so the false return comes from the zero amounts alone.
    p.ChannelAmount[0] = p.ChannelAmount[1] = p.ChannelAmount[2] = 0;
    EXPECT_FALSE(kreApplyOnImage(nullptr, katWholeImage));
}

TEST_F(PixelActions, HueSaturationValuePercentOf255AddsToSaturationAndValue) {
    fillPhoto(layer);
    kreSyncBackSurface();
    const cv::Mat before = topDown(layer);
    kreSetAction(kreActionColors);
    TkreColorParams& p = *kreGetColorParams();
    p = plainColours(2);
    p.PercentOfPixel = false;
    p.ChannelAmount[1] = -30;
    p.ChannelAmount[2] = 10;
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    cv::Mat hsv, expected;
    cv::cvtColor(before, hsv, cv::COLOR_BGR2HSV_FULL);
    for (int y = 0; y < hsv.rows; ++y)
        for (int x = 0; x < hsv.cols; ++x) {
            cv::Vec3b& v = hsv.at<cv::Vec3b>(y, x);
            // The amounts are now fixed offsets, -76.5 for saturation and +25.5 for value,
            // whatever the pixel holds.
            v[1] = cv::saturate_cast<std::uint8_t>(v[1] - 0.3 * 255);
            v[2] = cv::saturate_cast<std::uint8_t>(v[2] + 0.1 * 255);
        }
    cv::cvtColor(hsv, expected, cv::COLOR_HSV2BGR_FULL);
    // Those sums end in one half, where rounding can go either way, so a difference of one level
    // is allowed.
    EXPECT_LE(maxDifference(topDown(layer), expected), 1);
}

TEST_F(PixelActions, TemperatureTintsAGreyKeepingItsLuminance) {
    fillWith({128, 128, 128});
    kreSetAction(kreActionColors);
    TkreColorParams& p = *kreGetColorParams();
    p = plainColours(11);
    // A low temperature is a warm light, so the grey must turn reddish.
    p.Temperature = 3000;
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    const Bgr warm = pixel(5, 5);
    EXPECT_GT(warm[2], warm[0] + 40);   // red above blue
    // The usual luminance weights 0.299, 0.587 and 0.114 for red, green and blue, taken in the
    // pixel's blue-first order. The tint may shift the channels but has to keep this sum near 128.
    EXPECT_NEAR((114 * warm[0] + 587 * warm[1] + 299 * warm[2]) / 1000.0, 128, 2);
    p.Temperature = std::numeric_limits<double>::quiet_NaN();
    kreSetUndoRect(nullptr, 0);
    kreRollback();
    kreApplyOnImage(nullptr, katWholeImage);   // a neutral white point, no crash
}

TEST_F(PixelActions, CurvesWithoutTablesChangeNothing) {
    fillWith({40, 100, 200});
    const TestLayer::Snapshot before = layer.snapshot();
    kreSetAction(kreActionColors);
    *kreGetColorParams() = plainColours(13);
    // Mode 13 has nothing to look up without tables, so the apply and the line both return false.
    kreSetColorCurve(nullptr);
    EXPECT_FALSE(kreApplyOnImage(nullptr, katWholeImage));
    EXPECT_FALSE(kreDrawLine(2, 8, 21, 8, 1));
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(PixelActions, StatisticalCorrectionWaitsForBothSidesThenMapsMeanAndDeviation) {
    // Source: blue half 40, half 80 (mean 60, deviation 20); green flat.
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            layer.at(x, y)[0] = x < 12 ? 40 : 80;
            layer.at(x, y)[1] = 90;
            layer.at(x, y)[2] = 10;
        }
    kreSyncBackSurface();
    const TestLayer::Snapshot before = layer.snapshot();
    TestLayer reference(10, 10, false);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            reference.at(x, y)[0] = x < 5 ? 100 : 200;   // mean 150, deviation 50
            reference.at(x, y)[1] = 30;
            reference.at(x, y)[2] = 10;
        }
    const int refId = testSurfaceId();
    ASSERT_TRUE(reference.attach(refId));
    // The second layer was attached last, so the one to be corrected is selected again.
    ASSERT_TRUE(kreSelectSurfaceById(id));
    kreSetAction(kreActionColors);
    *kreGetColorParams() = plainColours(14);
    // kreInit clears the engine in the middle of the test, hence the action and the block are set
    // once more after it.
    kreInit();   // no statistics yet
    kreSetAction(kreActionColors);
    *kreGetColorParams() = plainColours(14);
    EXPECT_FALSE(kreApplyOnImage(nullptr, katWholeImage));
    // The third argument picks the side: 1 collects the source, 0 below the reference. One side
    // alone leaves the apply without effect.
    kreCollectCCD(id, nullptr, 1, 0);
    EXPECT_FALSE(kreApplyOnImage(nullptr, katWholeImage));   // only one side
    EXPECT_EQ(layer.snapshot(), before);
    kreCollectCCD(refId, nullptr, 0, 0);
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    // (40 - 60) * 50 / 20 + 150 = 100, and for the other half (80 - 60) * 2.5 + 150 = 200.
    EXPECT_EQ(pixel(3, 3)[0], 100);
    EXPECT_EQ(pixel(20, 3)[0], 200);
    EXPECT_EQ(pixel(3, 3)[1], 90);   // no deviation at the source: kept
    kreDeleteSurfaceById(refId);
}

// ---- pixel shifting

class ShiftModes : public PixelActions {
protected:
    // The unshifted image, top row first. Tests compute their expectations from it and write it
    // back before a second effect.
    cv::Mat input;
    void SetUp() override {
        PixelActions::SetUp();
        fillPhoto(layer);
        kreSyncBackSurface();
        input = topDown(layer);
        kreSetAction(kreActionShift);
        TkreShiftParams& s = *kreGetShiftParams();
        // The block is global, so it is cleared first. Mode 0, the normal shift, follows from
        // that.
        s = TkreShiftParams{};
        s.ShiftX = 3;
        s.ShiftY = 2;
        s.BumpScale = 1.0f;
        // With the lows at 0, a high of 255 makes the range mapping leave values as they are.
        for (int i = 0; i < 3; ++i) s.ScaleHigh[i] = 255;
    }
    // Clamped coordinates stand for replicated edges: in(-3, 17) is the pixel at (0, 15).
    cv::Vec3b in(int x, int y) { return input.at<cv::Vec3b>(std::clamp(y, 0, input.rows - 1), std::clamp(x, 0, input.cols - 1)); }
};

TEST_F(ShiftModes, NormalMovesTheContentRightAndUpWithEdgesReplicated) {
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    const cv::Mat now = topDown(layer);
    // The value at (x, y) comes from (x - 3, y + 2), so content moves right by 3 and, with y
    // counted downwards, up by 2.
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) ASSERT_EQ(now.at<cv::Vec3b>(y, x), in(x - 3, y + 2)) << x << "," << y;
    // The stroke: the same under its path.
    writeTopDown(layer, input);
    kreSyncBackSurface();
    ASSERT_TRUE(kreDrawLine(2, 8, 21, 8, 1));
    // Under the path (12, 8) takes its value from (9, 10). Row 1 in the next check lies outside
    // the tip and keeps its own.
    EXPECT_EQ(topDown(layer).at<cv::Vec3b>(8, 12), in(9, 10));
    EXPECT_EQ(topDown(layer).at<cv::Vec3b>(1, 12), in(12, 1));
}

TEST_F(ShiftModes, CombineModesUseTheShiftedPixelAsSource) {
    // In f, a is the shifted pixel and b the one in place. The order matters for the subtraction,
    // which is a - b.
    struct Case { int mode; std::function<int(int a, int b)> f; };
    const Case cases[] = {
        {6, [](int a, int b) { return std::min(255, a + b); }},
        {7, [](int a, int b) { return std::max(0, a - b); }},
        {11, [](int a, int b) { return std::max(a, b); }},
        {24, [](int a, int b) { return std::abs(a - b); }},
    };
    for (const Case& c : cases) {
        // Each mode starts from the same input; otherwise the results would build on one another.
        writeTopDown(layer, input);
        kreSyncBackSurface();
        kreGetShiftParams()->ShiftMode = c.mode;
        ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage)) << c.mode;
        const cv::Mat now = topDown(layer);
        for (int y = 0; y < layer.height; y += 3)
            for (int x = 0; x < layer.width; x += 2)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(now.at<cv::Vec3b>(y, x)[ch], c.f(in(x - 3, y + 2)[ch], in(x, y)[ch])) << c.mode << " " << x << "," << y;
    }
}

TEST_F(ShiftModes, BumpModesLightenByTheIntensityStep) {
    kreGetShiftParams()->ShiftMode = 27;
    kreGetShiftParams()->BumpScale = 2.0f;
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    const cv::Mat now = topDown(layer);
    // Plain integer mean of the three channels, not a weighted luminance.
    auto intensity = [](cv::Vec3b p) { return (p[0] + p[1] + p[2]) / 3; };
    for (int y = 0; y < layer.height; y += 3)
        for (int x = 0; x < layer.width; x += 2) {
            // The height step between source and target, times the scale: intensities 110 and 100
            // give +20 on each channel.
            const int e = (intensity(in(x - 3, y + 2)) - intensity(in(x, y))) * 2;
            for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(now.at<cv::Vec3b>(y, x)[ch], std::clamp(in(x, y)[ch] + e, 0, 255));
        }
    // Bump of the brush colour: the brush's red lightened or darkened.
    writeTopDown(layer, input);
    kreSyncBackSurface();
    // Mode 26 lights the brush's primary colour in place of the image's own pixel.
    kreGetShiftParams()->ShiftMode = 26;
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    // The target (10, 5) has its source at (7, 7). A step of 30 turns pure red into (30, 30, 255)
    // in blue-first order, one of -30 into (0, 0, 225).
    const int e = (intensity(in(7, 7)) - intensity(in(10, 5))) * 2;
    EXPECT_EQ(topDown(layer).at<cv::Vec3b>(5, 10), cv::Vec3b(std::uint8_t(std::clamp(e, 0, 255)), std::uint8_t(std::clamp(e, 0, 255)),
                                                              std::uint8_t(std::clamp(255 + e, 0, 255))));
}

// "Normal" and the bump modes take the source as the options make it: inverted,
// bit-shifted, and for "Normal" mapped into the channel's scale range.
TEST_F(ShiftModes, NormalAndBumpTakeInvertBitShiftAndRange) {
    TkreShiftParams& s = *kreGetShiftParams();
    s.InvertSource = true;
    s.BitShift = -1;
    // Index 0 is red in the block but index 2 in a pixel, so the range shows in the third channel
    // below.
    s.ScaleLow[0] = 40;    // red
    s.ScaleHigh[0] = 200;
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    cv::Mat now = topDown(layer);
    // Inversion comes before the shift: 100 gives 155 >> 1 = 77, while the other order would give
    // 205.
    auto prime = [](int v) { return (255 - v) >> 1; };
    for (int y = 0; y < layer.height; y += 3)
        for (int x = 0; x < layer.width; x += 2) {
            const cv::Vec3b a = in(x - 3, y + 2);
            ASSERT_EQ(now.at<cv::Vec3b>(y, x)[0], prime(a[0])) << x << "," << y;
            // The range maps 0..255 onto 40..200: a prepared value of 77 becomes 40 + 77 * 160 /
            // 255 = 88. Blue has the full range and passes through unchanged.
            ASSERT_EQ(now.at<cv::Vec3b>(y, x)[2], 40 + prime(a[2]) * 160 / 255) << x << "," << y;
        }
    writeTopDown(layer, input);
    kreSyncBackSurface();
    s.ShiftMode = 27;
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    now = topDown(layer);
    for (int y = 0; y < layer.height; y += 3)
        for (int x = 0; x < layer.width; x += 2) {
            const cv::Vec3b a = in(x - 3, y + 2), b = in(x, y);
            // Only the shifted source is inverted and halved, the pixel in place is not, and the
            // red range plays no part in this mode. The scale is the 1.0 from SetUp, so no factor
            // appears.
            const int e = (prime(a[0]) + prime(a[1]) + prime(a[2])) / 3 - (b[0] + b[1] + b[2]) / 3;
            for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(now.at<cv::Vec3b>(y, x)[ch], std::clamp(b[ch] + e, 0, 255));
        }
}

TEST_F(ShiftModes, RandomDisplacementTakesPixelsFromAroundTheShiftedPlace) {
    kreGetShiftParams()->ShiftRandom = 2;
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    const cv::Mat now = topDown(layer);
    int moved = 0;
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            bool found = false;
            // Looks for the colour among the 25 places within 2 pixels of the shifted one. The
            // clamping in in() covers places beyond the edge.
            for (int dy = -2; dy <= 2 && !found; ++dy)
                for (int dx = -2; dx <= 2 && !found; ++dx) found = now.at<cv::Vec3b>(y, x) == in(x - 3 + dx, y + 2 + dy);
            ASSERT_TRUE(found) << x << "," << y;
            // Counts the pixels that differ from a plain shift. A neighbour of equal colour does
            // not count, so the total may fall short of the pixels that were really displaced.
            moved += now.at<cv::Vec3b>(y, x) != in(x - 3, y + 2);
        }
    // More than 192 of the 384 pixels have to differ, which a random offset that is ignored would
    // not give.
    EXPECT_GT(moved, layer.width * layer.height / 2);
}

TEST_F(ShiftModes, ExtremeShiftsAndUnknownModesAreSafe) {
    TkreShiftParams& s = *kreGetShiftParams();
    s.ShiftX = 2147483647;
    // Written as a sum because 2147483648 does not fit an int before the minus sign is applied.
    s.ShiftY = -2147483647 - 1;
    s.ShiftRandom = 2147483647;
    s.BumpScale = std::numeric_limits<float>::quiet_NaN();
    // C++ leaves a shift by more bits than the type has undefined, so this count must not reach a
    // shift operator as it is.
    s.BitShift = 99;
    kreApplyOnImage(nullptr, katWholeImage);
    kreDrawLine(2, 8, 21, 8, 1);
    s.ShiftMode = 1;   // never written by the program: not a combine of its own
    kreSetUndoRect(nullptr, 0);
    kreRollback();
    // A mode number the engine does not know is turned down and reported as no change.
    s.ShiftMode = 99;
    EXPECT_FALSE(kreApplyOnImage(nullptr, katWholeImage));
}

// ---- 3x3 filters

TkreFilter33Params filter33(std::initializer_list<int> kernel, int div, int bias, int mode = 0) {
    TkreFilter33Params f{};
    f.CodeValid = true;
    f.Blue = f.Green = f.Red = true;
    f.Mode = mode;
    int i = 0;
    for (int k : kernel) f.Kernel[i++] = k;
    // Signs are kept apart from the weights, so plain kernels get +1 in each cell and negative
    // weights go into the kernel itself.
    for (int j = 0; j < 9; ++j) f.Sign[j] = 1;
    f.Div = div;
    f.Bias = bias;
    return f;
}

// Tests call applied() with a complete block and compare the image it returns with values worked
// out from input.
class Filter33Modes : public PixelActions {
protected:
    cv::Mat input;
    void SetUp() override {
        PixelActions::SetUp();
        fillPhoto(layer);
        kreSyncBackSurface();
        input = topDown(layer);
        kreSetAction(kreActionFilter33);
    }
    cv::Vec3b in(int x, int y) { return input.at<cv::Vec3b>(std::clamp(y, 0, input.rows - 1), std::clamp(x, 0, input.cols - 1)); }
    cv::Mat applied(const TkreFilter33Params& f) {
        // Putting the input back first makes each call independent of the filter that ran before
        // it.
        writeTopDown(layer, input);
        kreSyncBackSurface();
        *kreGetFilter33Params() = f;
        kreApplyOnImage(nullptr, katWholeImage);
        return topDown(layer);
    }
};

TEST_F(Filter33Modes, SoftenEqualsOpenCvFilter2DAwayFromTheBorderAsApplyAndStroke) {
    TestLayer big(120, 90, false);
    fillPhoto(big, 7);
    // Attaching makes the new layer the one the following calls act on.
    ASSERT_TRUE(big.attach(testSurfaceId()));
    const cv::Mat before = topDown(big);
    cv::Mat reference;
    // The weights add up to 8 + 9 = 17, the divisor, so a flat area keeps its value.
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 1, 1, 1, 1, 9, 1, 1, 1, 1) / 17.0f;
    cv::filter2D(before, reference, -1, kernel);
    kreSetAction(kreActionFilter33);
    *kreGetFilter33Params() = filter33({1, 1, 1, 1, 9, 1, 1, 1, 1}, 17, 0);
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    // OpenCV mirrors the image at its border by default while the engine replicates the edge, so
    // the outermost pixel on each side is left out.
    const cv::Rect inner(1, 1, 118, 88);
    EXPECT_EQ(maxDifference(topDown(big)(inner), reference(inner)), 0);
    writeTopDown(big, before);
    kreSyncBackSurface();
    ASSERT_TRUE(kreDrawLine(10, 40, 110, 40, 1));
    // The compared columns stay 2 inside the ends of the stroke, where the row is surely under the
    // tip.
    EXPECT_EQ(maxDifference(topDown(big).row(40).colRange(12, 108), reference.row(40).colRange(12, 108)), 0);
    EXPECT_EQ(maxDifference(topDown(big).rowRange(0, 30), before.rowRange(0, 30)), 0);
}

TEST_F(Filter33Modes, KernelRowsRunTopDownAndTheBorderReplicatesOrWraps) {
    const int w = layer.width, h = layer.height;
    // Left neighbour, upper neighbour.
    cv::Mat left = applied(filter33({0, 0, 0, 1, 0, 0, 0, 0, 0}, 1, 0));
    // A single weight of 1 copies that neighbour, so the two kernels tell rows from columns and up
    // from down.
    cv::Mat up = applied(filter33({0, 1, 0, 0, 0, 0, 0, 0, 0}, 1, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(left.at<cv::Vec3b>(y, x), in(x - 1, y)) << x << "," << y;
            ASSERT_EQ(up.at<cv::Vec3b>(y, x), in(x, y - 1)) << x << "," << y;
        }
    TkreFilter33Params f = filter33({0, 0, 0, 1, 0, 0, 0, 0, 0}, 1, 0);
    f.WrapBorder = true;
    left = applied(f);
    f = filter33({0, 1, 0, 0, 0, 0, 0, 0, 0}, 1, 0);
    f.WrapBorder = true;
    up = applied(f);
    for (int y = 0; y < h; ++y) {
        // With wrapping, the pixel left of column 0 is the last one of the same row, while column
        // 5 still takes its direct neighbour.
        EXPECT_EQ(left.at<cv::Vec3b>(y, 0), in(w - 1, y));
        EXPECT_EQ(left.at<cv::Vec3b>(y, 5), in(4, y));
    }
    // In the same way row 0 takes its upper neighbour from the bottom row.
    for (int x = 0; x < w; ++x) EXPECT_EQ(up.at<cv::Vec3b>(0, x), in(x, h - 1));
}

TEST_F(Filter33Modes, EmbossBiasChannelsAndDivisorZero) {
    // Emboss horizontal: -1 0 1 in the middle row, bias 128.
    cv::Mat out = applied(filter33({0, 0, 0, -1, 0, 1, 0, 0, 0}, 0, 128));   // div 0 counts as 1
    // The first and last columns are left out, so both neighbours lie inside. A right neighbour of
    // 150 and a left one of 100 give 50 + 128 = 178.
    for (int y = 0; y < layer.height; y += 2)
        for (int x = 1; x < layer.width - 1; ++x)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ(out.at<cv::Vec3b>(y, x)[ch], std::clamp(in(x + 1, y)[ch] - in(x - 1, y)[ch] + 128, 0, 255));
    // Only red.
    TkreFilter33Params f = filter33({0, 0, 0, -1, 0, 1, 0, 0, 0}, 1, 128);
    // Switched-off channels must keep their input value, not turn to zero or to the bias.
    f.Blue = f.Green = false;
    out = applied(f);
    EXPECT_EQ(out.at<cv::Vec3b>(5, 5)[0], in(5, 5)[0]);
    EXPECT_EQ(out.at<cv::Vec3b>(5, 5)[1], in(5, 5)[1]);
    EXPECT_EQ(out.at<cv::Vec3b>(5, 5)[2], std::clamp(in(6, 5)[2] - in(4, 5)[2] + 128, 0, 255));
}

TEST_F(Filter33Modes, NonLinearModesOnHandComputedNeighbourhoods) {
    // One pixel's neighbourhood made by hand (blue channel), the rest flat.
    const int v[9] = {10, 200, 30, 40, 50, 60, 70, 80, 250};
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) layer.at(x, y)[0] = layer.at(x, y)[1] = layer.at(x, y)[2] = 50;
    for (int i = 0; i < 9; ++i) {
        // i % 3 is the column and i / 3 the row, so the block starts at (9, 6) and its centre is
        // (10, 7).
        std::uint8_t* p = layer.at(9 + i % 3, 6 + i / 3);
        p[0] = p[1] = p[2] = std::uint8_t(v[i]);
    }
    kreSyncBackSurface();
    // applied() writes input back before it filters, so the picture made by hand has to replace
    // the photo there.
    input = topDown(layer);
    const int cx = 10, cy = 7;
    // maxdiff with unit weights: the largest difference is 250 - 50.
    EXPECT_EQ(applied(filter33({1, 1, 1, 1, 1, 1, 1, 1, 1}, 1, 0, 2)).at<cv::Vec3b>(cy, cx)[0], 250);
    // ... halved by the divisor, minus a bias.
    EXPECT_EQ(applied(filter33({1, 1, 1, 1, 1, 1, 1, 1, 1}, 2, -20, 2)).at<cv::Vec3b>(cy, cx)[0], 50 + 100 - 20);
    // minmax: the centre 50 is dark, the smallest of the positive cells.
    EXPECT_EQ(applied(filter33({0, 1, 1, 1, 1, 0, 0, 0, 1}, 1, 0, 3)).at<cv::Vec3b>(cy, cx)[0], 30);
    // closest: the weighted mean of the corners (10, 30, 70, 250) is 90; 70 lies nearest.
    EXPECT_EQ(applied(filter33({1, 0, 1, 0, 0, 0, 1, 0, 1}, 1, 0, 1)).at<cv::Vec3b>(cy, cx), cv::Vec3b(70, 70, 70));
    // binlogic: centre 50 + (200 & 0x0F) - (250 ^ 0xFF) = 50 + 8 - 5.
    TkreFilter33Params b = filter33({0, 0x0F, 0, 0, 0, 0, 0, 0, 0xFF}, 1, 0, 4);
    // -1 takes a cell out of the sum. Only the cells given an operation below add to the centre.
    for (int i = 0; i < 9; ++i) b.LogicOp[i] = -1;
    // Operation 0 is a bitwise and: 200 is 0xC8, and its low four bits make 8.
    b.LogicOp[1] = 0;
    // Operation 2 is an exclusive or: 250 ^ 255 = 5, which the sign set next subtracts.
    b.LogicOp[8] = 2;
    b.Sign[8] = -1;
    EXPECT_EQ(applied(b).at<cv::Vec3b>(cy, cx)[0], 53);
    // "!A": the negated and, 8 bits: ~(200 & 0x0F) & 0xFF = 247; 50 + 247 clamps.
    b.LogicOp[8] = -1;
    b.LogicOp[1] = 3;
    EXPECT_EQ(applied(b).at<cv::Vec3b>(cy, cx)[0], 255);
}

TEST_F(Filter33Modes, NothingWhileTheCodeDidNotParseOrWithBrokenValues) {
    const TestLayer::Snapshot before = layer.snapshot();
    TkreFilter33Params f = filter33({1, 1, 1, 1, 9, 1, 1, 1, 1}, 17, 0);
    f.CodeValid = false;
    *kreGetFilter33Params() = f;
    EXPECT_FALSE(kreApplyOnImage(nullptr, katWholeImage));
    EXPECT_FALSE(kreDrawLine(2, 8, 21, 8, 1));
    f.CodeValid = true;
    // The modes run from 0 to 4. A number outside them changes nothing even though the code is
    // marked valid.
    f.Mode = 7;
    *kreGetFilter33Params() = f;
    EXPECT_FALSE(kreApplyOnImage(nullptr, katWholeImage));
    f.Mode = 0;
    // A valid filter with no channel left to write also has to report no change.
    f.Blue = f.Green = f.Red = false;
    *kreGetFilter33Params() = f;
    EXPECT_FALSE(kreApplyOnImage(nullptr, katWholeImage));
    EXPECT_EQ(layer.snapshot(), before);
    // The parse mark in every field is clamped, not trusted.
    f = filter33({-999999, -999999, -999999, -999999, -999999, -999999, -999999, -999999, -999999}, -999999, -999999);
    for (int mode = 0; mode <= 4; ++mode) {
        f.Mode = mode;
        for (int i = 0; i < 9; ++i) f.LogicOp[i] = f.Sign[i] = -999999;
        *kreGetFilter33Params() = f;
        kreApplyOnImage(nullptr, katWholeImage);
        kreSetUndoRect(nullptr, 0);
        // Rolled back after each mode, so the next one does not start on what the last one left.
        kreRollback();
    }
}

TEST_F(PixelActions, ApplyOnSelectionContourAndMaskBlendsByThePlane) {
    fillWith({40, 100, 200});
    const int stride = (layer.width + 3) & ~3;
    std::vector<std::uint8_t> plane(std::size_t(stride) * layer.height, 0);
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) plane[std::size_t(layer.height - 1 - y) * stride + x] = x < 8 ? 255 : (x < 16 ? 128 : 0);
    kreSetAction(kreActionColors);
    *kreGetColorParams() = plainColours(8);   // exchange min and max: (200, 100, 40)
    const TestLayer::Snapshot before = layer.snapshot();
    // Same order as the list of places below: entry i hands the plane over and where[i] then
    // applies through it.
    const std::function<void(std::uint8_t*)> handOver[] = {[](std::uint8_t* p) { kreSetSelection(p, 1); },
                                                           [](std::uint8_t* p) { kreSetContour(p, 1); },
                                                           [](std::uint8_t* p) { kreSetMask(p, 1); }};
    const int where[] = {katSelection, katContour, katMask};
    for (int i = 0; i < 3; ++i) {
        // Needed before each round, since exchanging minimum and maximum twice would lead back to
        // the input.
        restore(before);
        handOver[i](plane.data());
        ASSERT_TRUE(kreApplyOnImage(nullptr, where[i])) << i;
        EXPECT_EQ(pixel(3, 3), (Bgr{200, 100, 40}));
        // A plane value of 128 blends about halfway: 40 + 160 * 128 / 255 = 120 for blue.
        EXPECT_NEAR(pixel(12, 3)[0], 40 + 160 * 128 / 255, 1);
        EXPECT_EQ(pixel(20, 3), (Bgr{40, 100, 200}));
        // The region ends where the plane turns to zero. Right is exclusive, so columns 0 to 15
        // are covered and the empty third is not.
        EXPECT_EQ(kreGetUndo()->Region.Right, 16);
    }
    // Through an auxiliary mask of its own bound.
    restore(before);
    // Four columns by two rows, 4..7 and 4..5. The mask is read relative to this corner, not to
    // the layer.
    const TkreRect bound{4, 4, 8, 6};
    const std::uint8_t aux[8] = {255, 255, 255, 255, 0, 0, 0, 0};   // bottom row first: row 5 full, row 4 empty
    ASSERT_TRUE(kreApplyAuxMask(&bound, aux, 4, 2, 4));
    EXPECT_EQ(pixel(5, 5), (Bgr{200, 100, 40}));
    EXPECT_EQ(pixel(5, 4), (Bgr{40, 100, 200}));
    kreDeleteSelection();
    kreDeleteMask();
    kreDeleteContour();
}

} // namespace

namespace {

// Applies the same effect through one mask without and then with bump, and compares the two
// results.
TEST_F(PixelActions, ApplyThroughTheMaskBumpsWithTheMaskWhenTheBrushBumps) {
    fillWith({40, 100, 200});
    const int stride = (layer.width + 3) & ~3;
    std::vector<std::uint8_t> mask(std::size_t(stride) * layer.height, 0);
    for (int y = 0; y < layer.height; ++y)
        for (int x = 4; x < 14; ++x) mask[std::size_t(layer.height - 1 - y) * stride + x] = 255;   // a band: its edges step
    kreSetMask(mask.data(), 1);
    kreSetAction(kreActionColors);
    *kreGetColorParams() = plainColours(8);
    const TestLayer::Snapshot before = layer.snapshot();
    ASSERT_TRUE(kreApplyOnImage(nullptr, katMask));
    // The plain result serves as the reference, so a difference below comes from the bump settings
    // alone.
    const TestLayer::Snapshot flat = layer.snapshot();
    restore(before);
    TkreBrushCommon& c = *kreGetBrushCommon();
    c.BumpOn = true;
    c.BumpScaleValue = 4.0f;
    // The height is compared one pixel sideways and not vertically, so only the upright edges of
    // the band can step.
    c.BumpXoffsetValue = 1;
    c.BumpYoffsetValue = 0;
    ASSERT_TRUE(kreApplyOnImage(nullptr, katMask));
    EXPECT_NE(layer.snapshot(), flat);
    EXPECT_EQ(pixel(8, 5), (Bgr{200, 100, 40}));   // inside the band: flat height, plain effect
    // Column 13 is the last one with a mask of 255, and column 14 already holds 0.
    EXPECT_NE(pixel(13, 5), (Bgr{200, 100, 40}));  // its right edge: the height steps down
    EXPECT_EQ(pixel(20, 5), (Bgr{40, 100, 200}));  // outside the mask: untouched
    // The record restores everything the bump touched too.
    CopiedUndo undo(kreGetUndo());
    kreRestoreUndo(&undo.record);
    EXPECT_EQ(layer.snapshot(), before);
    c.BumpOn = false;
    kreDeleteMask();
}

} // namespace
