// The vector loops of the 3x3 modes (closest, largest difference, min/max,
// bit logic) and of the cross and colour medians against the pixel-at-a-time
// loops they replaced, kept here as the references (the plain 3x3 and 5x5
// medians against OpenCV's medianBlur, which they took before): random images
// (noise and flat patches, so equal distances and equal values occur), odd
// sizes, one pixel wide or high, both borders, some channels off, pieces of
// the image and layers with alpha. Every byte must match.
#include "../filters/Filter33.h"
#include "../filters/IppFilter.h"
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- the earlier loops, one pixel and one channel at a time

struct OldFilter33 {
    int mode = 0;
    bool wrap = false;
    bool channels[3] = {true, true, true};
    int kernel[9] = {};
    int logic[9] = {};
    int sign[9] = {};
    int div = 1;
    int bias = 0;

    explicit OldFilter33(const TkreFilter33Params& p)
    {
        mode = p.Mode;
        wrap = p.WrapBorder;
        channels[0] = p.Blue;
        channels[1] = p.Green;
        channels[2] = p.Red;
        for (int i = 0; i < 9; ++i) {
            kernel[i] = mode == 4 ? p.Kernel[i] : std::clamp(p.Kernel[i], -100, 100);
            logic[i] = p.LogicOp[i];
            sign[i] = p.Sign[i] < 0 ? -1 : 1;
        }
        div = std::clamp(p.Div, 0, 255);
        if (div == 0) div = 1;
        bias = std::clamp(p.Bias, -255, 255);
    }

    cv::Mat padded(const cv::Mat& src, const cv::Rect& area) const
    {
        cv::Mat out(area.height + 2, area.width + 2, CV_8UC3);
        const int w = src.cols, h = src.rows;
        auto mapX = [&](int x) { return wrap ? (x % w + w) % w : std::clamp(x, 0, w - 1); };
        auto mapY = [&](int y) { return wrap ? (y % h + h) % h : std::clamp(y, 0, h - 1); };
        for (int j = 0; j < out.rows; ++j) {
            const std::uint8_t* row = src.ptr<std::uint8_t>(mapY(area.y - 1 + j));
            std::uint8_t* o = out.ptr<std::uint8_t>(j);
            std::memcpy(o + 3, row + 3 * area.x, static_cast<std::size_t>(area.width) * 3);
            std::memcpy(o, row + 3 * mapX(area.x - 1), 3);
            std::memcpy(o + 3 * (area.width + 1), row + 3 * mapX(area.x + area.width), 3);
        }
        return out;
    }

    int cell(const int n[9], int centre) const
    {
        switch (mode) {
        case 2: {
            int best = 0;
            for (int i = 0; i < 9; ++i) {
                if (i == 4 || kernel[i] == 0) continue;
                const int d = kernel[i] * (n[i] - centre);
                if (std::abs(d) > std::abs(best)) best = d;
            }
            return centre + best / div + bias;
        }
        case 3: {
            const bool dark = centre < 128;
            int pos = dark ? INT_MAX : INT_MIN, neg = dark ? INT_MIN : INT_MAX;
            bool anyPos = false, anyNeg = false;
            for (int i = 0; i < 9; ++i) {
                if (kernel[i] > 0) {
                    pos = dark ? std::min(pos, n[i]) : std::max(pos, n[i]);
                    anyPos = true;
                } else if (kernel[i] < 0) {
                    neg = dark ? std::max(neg, n[i]) : std::min(neg, n[i]);
                    anyNeg = true;
                }
            }
            if (anyPos && anyNeg) return dark ? std::min(pos, neg) : std::max(pos, neg);
            return anyPos ? pos : (anyNeg ? neg : centre);
        }
        case 4: {
            long long acc = centre;
            for (int i = 0; i < 9; ++i) {
                const unsigned a = static_cast<unsigned>(n[i]), k = static_cast<unsigned>(kernel[i]);
                unsigned r;
                switch (logic[i]) {
                case 0: r = a & k; break;
                case 1: r = a | k; break;
                case 2: r = a ^ k; break;
                case 3: r = ~(a & k); break;
                case 4: r = ~(a | k); break;
                case 5: r = ~(a ^ k); break;
                default: continue;
                }
                acc += sign[i] * static_cast<long long>(r & 0xFFu);
            }
            return static_cast<int>(std::clamp<long long>(acc / div + bias, INT_MIN / 2, INT_MAX / 2));
        }
        default: return centre;
        }
    }

    // Modes 1-4 over `area` of src (stored rows), then the switched-off channels back.
    cv::Mat compute(const cv::Mat& src, const cv::Rect& area) const
    {
        const cv::Mat pad = padded(src, area);
        cv::Mat out(area.height, area.width, CV_8UC3);
        for (int j = 0; j < area.height; ++j) {
            const std::uint8_t* line[3] = {pad.ptr<std::uint8_t>(j + 2), pad.ptr<std::uint8_t>(j + 1), pad.ptr<std::uint8_t>(j)};
            std::uint8_t* o = out.ptr<std::uint8_t>(j);
            for (int x = 0; x < area.width; ++x) {
                if (mode == 1) {
                    double mean[3] = {0, 0, 0};
                    int weight = 0;
                    for (int i = 0; i < 9; ++i) {
                        if (kernel[i] <= 0) continue;
                        const std::uint8_t* p = line[i / 3] + 3 * (x + i % 3);
                        for (int c = 0; c < 3; ++c) mean[c] += kernel[i] * p[c];
                        weight += kernel[i];
                    }
                    const std::uint8_t* best = line[1] + 3 * (x + 1);
                    if (weight > 0) {
                        double bestD = 1e18;
                        for (int i = 0; i < 9; ++i) {
                            if (kernel[i] <= 0) continue;
                            const std::uint8_t* p = line[i / 3] + 3 * (x + i % 3);
                            double d = 0;
                            for (int c = 0; c < 3; ++c)
                                if (channels[c]) d += (p[c] - mean[c] / weight) * (p[c] - mean[c] / weight);
                            if (d < bestD) {
                                bestD = d;
                                best = p;
                            }
                        }
                    }
                    std::memcpy(o + 3 * x, best, 3);
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    int n[9];
                    for (int i = 0; i < 9; ++i) n[i] = line[i / 3][3 * (x + i % 3) + c];
                    o[3 * x + c] = static_cast<std::uint8_t>(std::clamp(cell(n, n[4]), 0, 255));
                }
            }
        }
        for (int y = 0; y < out.rows; ++y)
            for (int x = 0; x < out.cols; ++x)
                for (int c = 0; c < 3; ++c)
                    if (!channels[c]) out.ptr<std::uint8_t>(y)[3 * x + c] = src(area).ptr<std::uint8_t>(y)[3 * x + c];
        return out;
    }
};

int borderFor(int border, int half, const cv::Mat& src)
{
    switch (border) {
    case 1: return cv::BORDER_REFLECT_101;
    case 2: return half < std::min(src.rows, src.cols) ? cv::BORDER_REFLECT_101 : cv::BORDER_REPLICATE;
    default: return cv::BORDER_REPLICATE;
    }
}

cv::Mat oldMedianCross(const cv::Mat& src, int h, int border)
{
    cv::Mat padded, dst;
    cv::copyMakeBorder(src, padded, h, h, h, h, borderFor(border, h, src));
    dst.create(src.size(), src.type());
    const int cn = src.channels();
    std::array<std::uint8_t, 9> v{};
    const int count = 4 * h + 1;
    for (int y = 0; y < src.rows; ++y) {
        std::uint8_t* out = dst.ptr<std::uint8_t>(y);
        for (int x = 0; x < src.cols; ++x)
            for (int c = 0; c < cn; ++c) {
                int n = 0;
                for (int d = -h; d <= h; ++d) v[n++] = padded.ptr<std::uint8_t>(y + h)[(x + h + d) * cn + c];
                for (int d = -h; d <= h; ++d)
                    if (d != 0) v[n++] = padded.ptr<std::uint8_t>(y + h + d)[(x + h) * cn + c];
                std::nth_element(v.begin(), v.begin() + count / 2, v.begin() + count);
                out[x * cn + c] = v[count / 2];
            }
    }
    return dst;
}

cv::Mat oldColourMedian(const cv::Mat& src, int h, int border)
{
    cv::Mat padded, median, dst;
    cv::copyMakeBorder(src, padded, h, h, h, h, borderFor(border, h, src));
    cv::medianBlur(padded, median, 2 * h + 1);
    dst.create(src.size(), src.type());
    const int cn = src.channels();
    for (int y = 0; y < src.rows; ++y) {
        const std::uint8_t* m = median.ptr<std::uint8_t>(y + h) + h * cn;
        std::uint8_t* out = dst.ptr<std::uint8_t>(y);
        for (int x = 0; x < src.cols; ++x) {
            const std::uint8_t* target = m + x * cn;
            int best = 1 << 30;
            const std::uint8_t* pick = target;
            for (int dy = -h; dy <= h; ++dy) {
                const std::uint8_t* row = padded.ptr<std::uint8_t>(y + h + dy);
                for (int dx = -h; dx <= h; ++dx) {
                    const std::uint8_t* p = row + (x + h + dx) * cn;
                    int d = 0;
                    for (int c = 0; c < cn; ++c) d += std::abs(p[c] - target[c]);
                    if (d < best) {
                        best = d;
                        pick = p;
                    }
                }
            }
            for (int c = 0; c < cn; ++c) out[x * cn + c] = pick[c];
        }
    }
    return dst;
}

// ---- images

// Noise with flat patches and a few repeated colours: distances tie and
// neighbours share values, so the order of the searches shows.
void fillRandom(TestLayer& layer, std::mt19937& rng)
{
    const std::uint8_t palette[4][3] = {{10, 200, 30}, {128, 127, 128}, {255, 0, 255}, {12, 202, 28}};
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            std::uint8_t* p = layer.at(x, y);
            const unsigned kind = rng() % 8;
            if (kind < 3) {
                std::memcpy(p, palette[rng() % 4], 3);
            } else if (kind == 3 && x > 0) {
                std::memcpy(p, layer.at(x - 1, y), 3);
            } else {
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(rng());
            }
            if (!layer.alpha.empty()) *layer.alphaAt(x, y) = static_cast<std::uint8_t>(rng());
        }
}

struct Size {
    int w, h;
};
const Size kSizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {17, 13}, {40, 3}, {33, 31}, {70, 45}};

cv::Mat storedPixels(TestLayer& layer)
{
    return cv::Mat(layer.height, layer.width, CV_8UC3, layer.pixels.data(), static_cast<std::size_t>(layer.stride));
}

// Applies the current action over `rect` (image coordinates, null: whole) and
// checks the layer against `expected` over the stored area, the rest and alpha untouched.
void expectApplied(TestLayer& layer, const TkreRect* rect, const cv::Mat& expectedArea, const cv::Rect& storedArea,
                   const std::string& what)
{
    const TestLayer::Snapshot before = layer.snapshot();
    kreApplyOnImage(rect, katWholeImage);
    cv::Mat expected = storedPixels(layer).clone();
    {
        const cv::Mat old(layer.height, layer.width, CV_8UC3, const_cast<std::uint8_t*>(before.pixels.data()),
                          static_cast<std::size_t>(layer.stride));
        old.copyTo(expected);
        expectedArea.copyTo(expected(storedArea));
    }
    const cv::Mat got = storedPixels(layer);
    for (int y = 0; y < layer.height; ++y)
        ASSERT_EQ(0, std::memcmp(got.ptr(y), expected.ptr(y), static_cast<std::size_t>(layer.width) * 3))
            << what << " stored row " << y;
    ASSERT_EQ(layer.alpha, before.alpha) << what;
    kreRollback();
}

class FilterLoops : public testing::Test {
protected:
    void SetUp() override
    {
        resetPaintState();
        kreGetRenderParams()->CommitAfterApply = false;
    }
};

TEST_F(FilterLoops, ModesOf3x3MatchTheScalarLoop)
{
    std::mt19937 rng(42);
    int run = 0;
    for (const Size size : kSizes)
        for (int mode = 1; mode <= 4; ++mode)
            for (int variant = 0; variant < 6; ++variant, ++run) {
                TestLayer layer(size.w, size.h, variant % 3 == 2, static_cast<unsigned>(run));
                fillRandom(layer, rng);
                ASSERT_TRUE(layer.attach(testSurfaceId()));
                kreSyncBackSurface();
                TkreFilter33Params f{};
                f.CodeValid = true;
                f.Mode = mode;
                f.WrapBorder = variant % 2 == 1;
                f.Blue = variant != 3;
                f.Green = true;
                f.Red = variant != 4;
                for (int i = 0; i < 9; ++i) {
                    const unsigned r = rng();
                    // Mostly small weights, some zero, some negative, a few out of range.
                    f.Kernel[i] = mode == 4 ? static_cast<int>(rng()) : (r % 5 == 0 ? 0 : static_cast<int>(r % 9) - 3);
                    if (r % 23 == 0) f.Kernel[i] = r % 2 ? 150 : -150;
                    f.LogicOp[i] = static_cast<int>(rng() % 8) - 1;   // -1 and 6 name no operation
                    f.Sign[i] = rng() % 2 ? -1 : 1;
                }
                if (variant == 5 && mode != 4)
                    for (int i = 0; i < 9; ++i) f.Kernel[i] = -std::abs(f.Kernel[i]);   // no positive weight
                f.Div = std::array<int, 6>{0, 1, 3, 7, 255, 400}[rng() % 6];
                f.Bias = std::array<int, 5>{0, 5, -40, 300, -300}[rng() % 5];
                kreSetAction(kreActionFilter33);
                *kreGetFilter33Params() = f;
                const OldFilter33 old(f);
                const std::string what = "mode " + std::to_string(mode) + " variant " + std::to_string(variant) + " size " +
                                         std::to_string(size.w) + "x" + std::to_string(size.h);
                const cv::Mat src = storedPixels(layer).clone();
                const cv::Rect whole(0, 0, size.w, size.h);
                ASSERT_NO_FATAL_FAILURE(expectApplied(layer, nullptr, old.compute(src, whole), whole, what));
                // A piece of the image: its border comes from the pixels around it.
                if (size.w >= 3 && size.h >= 3) {
                    const TkreRect rect{1, 1, size.w - 1, size.h - 1};
                    const cv::Rect stored(1, 1, size.w - 2, size.h - 2);
                    ASSERT_NO_FATAL_FAILURE(expectApplied(layer, &rect, old.compute(src, stored), stored, what + " piece"));
                }
                kreDeleteSurfaceById(kreGetSurfaceId());
            }
}

TEST_F(FilterLoops, CrossAndColourMediansMatchTheScalarLoop)
{
    std::mt19937 rng(7);
    int run = 0;
    // The last size is large enough that applies filter it in stripes of rows at once.
    std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
    sizes.push_back({530, 500});
    for (const Size size : sizes)
        for (int id : {6, 7})
            for (int variant = 0; variant < 6; ++variant, ++run) {
                TestLayer layer(size.w, size.h, variant == 5, static_cast<unsigned>(run));
                fillRandom(layer, rng);
                ASSERT_TRUE(layer.attach(testSurfaceId()));
                kreSyncBackSurface();
                kreSetAction(kreActionFilterIpp);
                TkreFilterIppParams& p = *kreGetFilterIppParams();
                p.FilterId = id;
                p.Border = variant % 3;
                p.ChannelBlue = p.ChannelGreen = p.ChannelRed = true;
                p.FixedMask3x3 = variant < 3;
                const int h = p.FixedMask3x3 ? 1 : 2;
                const std::string what = "id " + std::to_string(id) + " variant " + std::to_string(variant) + " size " +
                                         std::to_string(size.w) + "x" + std::to_string(size.h);
                const cv::Mat src = storedPixels(layer).clone();
                const cv::Rect whole(0, 0, size.w, size.h);
                const cv::Mat expected = id == 6 ? oldMedianCross(src, h, p.Border) : oldColourMedian(src, h, p.Border);
                ASSERT_NO_FATAL_FAILURE(expectApplied(layer, nullptr, expected, whole, what));
                kreDeleteSurfaceById(kreGetSurfaceId());
            }
}

// The aux call filters a caller's buffer, three channels or one.
TEST_F(FilterLoops, CrossAndColourMediansOnCallersBuffersMatchTheScalarLoop)
{
    std::mt19937 rng(11);
    for (const Size size : kSizes)
        for (int id : {6, 7})
            for (int grey = 0; grey < 2; ++grey)
                for (int mask = 0; mask < 2; ++mask) {
                    const int cn = grey ? 1 : 3;
                    const int stride = (size.w * cn + 3) & ~3;
                    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stride) * size.h);
                    for (auto& v : buffer) v = static_cast<std::uint8_t>(rng() % 3 == 0 ? 100 : rng());
                    const cv::Mat src = cv::Mat(size.h, size.w, CV_8UC(cn), buffer.data(), static_cast<std::size_t>(stride)).clone();
                    TkreFilterIppParams p{};
                    p.FilterId = id;
                    p.Border = mask;
                    p.ChannelBlue = p.ChannelGreen = p.ChannelRed = true;
                    p.RadiusX = p.RadiusY = p.Radius = 1;
                    p.KernelX = p.KernelY = 2;
                    p.StdDev = 1.35f;
                    p.FixedMask3x3 = mask == 0;
                    const int h = mask == 0 ? 1 : 2;
                    const cv::Mat expected = id == 6 ? oldMedianCross(src, h, p.Border) : oldColourMedian(src, h, p.Border);
                    ASSERT_TRUE(ippApplyFilterAux(buffer.data(), nullptr, size.w, size.h, 4, grey, &p, 0));
                    const cv::Mat got(size.h, size.w, CV_8UC(cn), buffer.data(), static_cast<std::size_t>(stride));
                    ASSERT_EQ(cv::norm(got, expected, cv::NORM_INF), 0)
                        << "id " << id << " grey " << grey << " mask " << mask << " size " << size.w << "x" << size.h;
                }
}

// Applies over a large piece take their undo record while the filter runs:
// the record still holds the input over the piece, alpha included, and undoing
// it gives the input back.
TEST_F(FilterLoops, LargeAppliesRecordTheInputForUndo)
{
    std::mt19937 rng(5);
    for (int where : {katWholeImage, katSelection})
        for (bool alpha : {false, true}) {
            TestLayer layer(613, 509, alpha);
            fillRandom(layer, rng);
            ASSERT_TRUE(layer.attach(testSurfaceId()));
            kreSyncBackSurface();
            std::vector<std::uint8_t> selection(static_cast<std::size_t>(layer.alphaStride) * layer.height);
            for (auto& v : selection) v = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : rng());
            if (where == katSelection) kreSetSelection(selection.data(), 0);
            kreSetAction(kreActionFilterIpp);
            TkreFilterIppParams& p = *kreGetFilterIppParams();
            p.FilterId = 3;   // Gaussian
            p.Border = 0;
            p.Radius = 3;
            p.StdDev = 2.0f;
            p.ChannelBlue = p.ChannelGreen = p.ChannelRed = true;
            const TestLayer::Snapshot before = layer.snapshot();
            const TkreRect piece{3, 2, 600, 500};
            ASSERT_TRUE(kreApplyOnImage(&piece, where));
            ASSERT_NE(layer.pixels, before.pixels);
            const structUndoData* u = kreGetUndo();
            ASSERT_NE(u, nullptr);
            const TkreRect r = u->Region;
            ASSERT_FALSE(r.Right <= r.Left || r.Bottom <= r.Top);
            EXPECT_GE(r.Left, piece.Left);
            EXPECT_LE(r.Right, piece.Right);
            const int w = r.Right - r.Left;
            ASSERT_GE(u->PixelsSize, w * (r.Bottom - r.Top) * 3);
            TestLayer old(layer.width, layer.height, alpha);
            old.pixels = before.pixels;
            old.alpha = before.alpha;
            for (int y = r.Top; y < r.Bottom; ++y) {
                ASSERT_EQ(0, std::memcmp(u->Pixels + static_cast<std::size_t>(y - r.Top) * w * 3, old.at(r.Left, y),
                                         static_cast<std::size_t>(w) * 3))
                    << "row " << y;
                if (alpha) {
                    ASSERT_EQ(0, std::memcmp(u->Alpha + static_cast<std::size_t>(y - r.Top) * w, old.alphaAt(r.Left, y),
                                             static_cast<std::size_t>(w)));
                }
            }
            kreRollback();
            EXPECT_EQ(layer.snapshot(), before);
            kreDeleteSelection();
            kreDeleteSurfaceById(kreGetSurfaceId());
        }
}

// Colours two steps apart around a few centres, so that many cells of a window
// lie at exactly the same distance from its mean with different colours: the
// closest mode takes such pixels again the slow way.
void fillTies(TestLayer& layer, std::mt19937& rng)
{
    const int offsets[6][3] = {{6, 0, 0}, {0, 6, 0}, {0, 0, 6}, {-6, 0, 0}, {0, -6, 0}, {0, 0, -6}};
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            std::uint8_t* p = layer.at(x, y);
            const int base = (x / 7 + y / 5) % 2 ? 100 : 160;
            const unsigned kind = rng() % 8;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(base + (kind < 6 ? offsets[kind][c] : 0));
            if (kind == 7) p[rng() % 3] = static_cast<std::uint8_t>(rng());
        }
}

// Wider images than above, so the rows run through whole vector blocks and the
// bands run on several threads, and pieces that touch one edge, both or none.
TEST_F(FilterLoops, ModesOf3x3OnWideImagesAndPiecesMatchTheScalarLoop)
{
    std::mt19937 rng(99);
    const Size sizes[] = {{530, 41}, {131, 97}, {16, 20}, {17, 3}};
    // Closest-mode weights around the limit of the whole-number path (104),
    // min/max kernels of every sign mix.
    const std::array<std::array<int, 9>, 7> kernels = {{{1, 1, 1, 1, 2, 1, 1, 1, 1},
                                                        {1, 1, 1, 1, 1, 1, 1, 1, 1},
                                                        {12, 12, 12, 12, 8, 12, 12, 12, 12},
                                                        {12, 12, 12, 12, 9, 12, 12, 12, 12},
                                                        {100, 0, 28, -5, 0, 0, 0, 0, 1},
                                                        {0, -1, 0, -1, 3, -1, 0, -1, 0},
                                                        {-2, -1, -1, 0, 0, 0, -1, -1, -3}}};
    int run = 0;
    // The closest and largest-difference modes also without their AVX2 loops (the baseline vector loops).
    for (const bool avx2 : {true, false})
    for (const Size size : sizes)
        for (int mode : {1, 2, 3})
            for (std::size_t k = 0; k < kernels.size(); ++k)
                for (int variant = 0; variant < 4; ++variant, ++run) {
                    if (!avx2 && mode == 3) continue;
                    kre::Filter33::allowAvx2(avx2);
                    TestLayer layer(size.w, size.h, variant == 3, static_cast<unsigned>(run));
                    if (variant % 2) fillTies(layer, rng);
                    else fillRandom(layer, rng);
                    ASSERT_TRUE(layer.attach(testSurfaceId()));
                    kreSyncBackSurface();
                    TkreFilter33Params f{};
                    f.CodeValid = true;
                    f.Mode = mode;
                    f.WrapBorder = variant == 2;
                    f.Blue = true;
                    f.Green = variant != 1;
                    f.Red = true;
                    std::copy(kernels[k].begin(), kernels[k].end(), f.Kernel);
                    f.Div = 1;
                    kreSetAction(kreActionFilter33);
                    *kreGetFilter33Params() = f;
                    const OldFilter33 old(f);
                    const std::string what = std::string(avx2 ? "" : "baseline ") + "mode " + std::to_string(mode) + " kernel " + std::to_string(k) + " variant " +
                                             std::to_string(variant) + " size " + std::to_string(size.w) + "x" +
                                             std::to_string(size.h);
                    const cv::Mat src = storedPixels(layer).clone();
                    const cv::Rect whole(0, 0, size.w, size.h);
                    ASSERT_NO_FATAL_FAILURE(expectApplied(layer, nullptr, old.compute(src, whole), whole, what));
                    const TkreRect pieces[] = {{0, 0, size.w / 2 + 1, size.h},
                                               {size.w / 3, 1, size.w, size.h - 1},
                                               {1, 0, size.w - 1, size.h},
                                               {size.w - 1, 0, size.w, size.h},
                                               {0, size.h / 2, 1, size.h}};
                    for (const TkreRect& piece : pieces) {
                        if (piece.Right <= piece.Left || piece.Bottom <= piece.Top) continue;
                        const cv::Rect stored(piece.Left, size.h - piece.Bottom, piece.Right - piece.Left, piece.Bottom - piece.Top);
                        ASSERT_NO_FATAL_FAILURE(expectApplied(layer, &piece, old.compute(src, stored), stored,
                                                              what + " piece at " + std::to_string(piece.Left) + "," +
                                                                  std::to_string(piece.Top)));
                    }
                    kreDeleteSurfaceById(kreGetSurfaceId());
                }
    kre::Filter33::allowAvx2(true);
}

// The colour median's vector loops: the widest the processor has, AVX-512
// without byte permutes at most, AVX2 at most, and the baseline one.
struct ColourMedianLoop {
    const char* name;
    bool avx2, avx512, permutes;
};
const ColourMedianLoop kColourMedianLoops[] = {{"widest", true, true, true},
                                               {"AVX-512 without byte permutes", true, true, false},
                                               {"AVX2", true, false, false},
                                               {"baseline", false, false, false}};

struct ColourMedianLoopAllowed {
    explicit ColourMedianLoopAllowed(const ColourMedianLoop& l) {
        kre::IppFilter::allowAvx2(l.avx2);
        kre::IppFilter::allowAvx512(l.avx512);
        kre::IppFilter::allowAvx512Vbmi(l.permutes);
    }
    ~ColourMedianLoopAllowed() {
        kre::IppFilter::allowAvx2(true);
        kre::IppFilter::allowAvx512(true);
        kre::IppFilter::allowAvx512Vbmi(true);
    }
};

// Pieces of a large image through the cross and colour medians: the piece
// reads its border from the image around it, whose bands run on several threads.
TEST_F(FilterLoops, CrossAndColourMedianPiecesMatchTheScalarLoop)
{
    std::mt19937 rng(23);
    // The colour median also through each of its other loops: AVX-512 without
    // byte permutes, AVX2 and the baseline vector loop.
    for (const ColourMedianLoop loop : kColourMedianLoops)
    for (int id : {6, 7})
        for (int variant = 0; variant < 4; ++variant) {
            if (!(loop.avx512 && loop.permutes) && id != 7) continue;
            const ColourMedianLoopAllowed allowed(loop);
            TestLayer layer(301, 270, variant == 3, static_cast<unsigned>(variant));
            if (variant % 2) fillTies(layer, rng);
            else fillRandom(layer, rng);
            ASSERT_TRUE(layer.attach(testSurfaceId()));
            kreSyncBackSurface();
            kreSetAction(kreActionFilterIpp);
            TkreFilterIppParams& p = *kreGetFilterIppParams();
            p.FilterId = id;
            p.Border = variant % 3;
            p.ChannelBlue = p.ChannelGreen = p.ChannelRed = true;
            p.FixedMask3x3 = variant != 2;
            const int h = p.FixedMask3x3 ? 1 : 2;
            const cv::Mat src = storedPixels(layer).clone();
            const cv::Mat all = id == 6 ? oldMedianCross(src, h, p.Border) : oldColourMedian(src, h, p.Border);
            const TkreRect pieces[] = {{0, 0, 301, 270}, {5, 3, 290, 266}, {0, 100, 150, 270}, {299, 0, 301, 270}, {17, 0, 301, 40}};
            for (const TkreRect& piece : pieces) {
                const cv::Rect stored(piece.Left, 270 - piece.Bottom, piece.Right - piece.Left, piece.Bottom - piece.Top);
                ASSERT_NO_FATAL_FAILURE(expectApplied(layer, &piece, all(stored), stored,
                                                      std::string(loop.name) + " id " + std::to_string(id) + " variant " + std::to_string(variant) +
                                                          " piece at " + std::to_string(piece.Left) + "," + std::to_string(piece.Top)));
            }
            kreDeleteSurfaceById(kreGetSurfaceId());
        }
}

// Channels at 0 or 255 with a few in between: the whole-number sums of the
// closest mode reach their largest values, and many cells tie.
void fillExtremes(TestLayer& layer, std::mt19937& rng)
{
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            std::uint8_t* p = layer.at(x, y);
            for (int c = 0; c < 3; ++c) {
                const unsigned r = rng() % 10;
                p[c] = static_cast<std::uint8_t>(r < 4 ? 0 : (r < 8 ? 255 : rng()));
            }
            if (!layer.alpha.empty()) *layer.alphaAt(x, y) = static_cast<std::uint8_t>(rng());
        }
}

// The closest mode at the edges of its vector loops: rows of 8 to 15 pixels
// (one block, the last one overlapping), single cells, weights adding up to
// the whole-number limit with extreme colours, and any set of channels
// (switched-off channels do not make two cells differ), through each of its
// loops: AVX-512 (rows of 16 pixels or more), AVX2 and the baseline.
TEST_F(FilterLoops, ClosestModeAtItsLimitsMatchesTheScalarLoop)
{
    std::mt19937 rng(314);
    const Size sizes[] = {{8, 5}, {9, 4}, {15, 6}, {16, 3}, {24, 3}, {65, 7}, {131, 9}};
    const std::array<std::array<int, 9>, 6> kernels = {{{100, 1, 1, 1, 0, 0, 0, 0, 1},
                                                        {1, 1, 1, 1, 96, 1, 1, 1, 1},
                                                        {0, 0, 0, 0, 100, 0, 0, 0, 4},
                                                        {0, 0, 0, 0, 1, 0, 0, 0, 0},
                                                        {0, 0, 0, 0, 0, 0, 0, 0, 7},
                                                        {3, 0, 5, 0, 2, 0, 5, 0, 3}}};
    const std::array<std::array<bool, 3>, 5> channelSets = {{{true, false, false},
                                                             {false, true, false},
                                                             {false, false, true},
                                                             {false, true, true},
                                                             {true, true, true}}};
    int run = 0;
    for (const int level : {512, 2, 0})
        for (const Size size : sizes)
            for (std::size_t k = 0; k < kernels.size(); ++k)
                for (std::size_t ch = 0; ch < channelSets.size(); ++ch, ++run) {
                    const bool avx2 = level > 0;
                    kre::Filter33::allowAvx2(avx2);
                    kre::Filter33::allowAvx512(level == 512);
                    TestLayer layer(size.w, size.h, run % 4 == 0, static_cast<unsigned>(run));
                    switch (run % 3) {
                    case 0: fillExtremes(layer, rng); break;
                    case 1: fillTies(layer, rng); break;
                    default: fillRandom(layer, rng); break;
                    }
                    ASSERT_TRUE(layer.attach(testSurfaceId()));
                    kreSyncBackSurface();
                    TkreFilter33Params f{};
                    f.CodeValid = true;
                    f.Mode = 1;
                    f.WrapBorder = run % 2 == 1;
                    f.Blue = channelSets[ch][0];
                    f.Green = channelSets[ch][1];
                    f.Red = channelSets[ch][2];
                    std::copy(kernels[k].begin(), kernels[k].end(), f.Kernel);
                    f.Div = 1;
                    kreSetAction(kreActionFilter33);
                    *kreGetFilter33Params() = f;
                    const OldFilter33 old(f);
                    const std::string what = "level " + std::to_string(level) + " kernel " + std::to_string(k) + " channels " +
                                             std::to_string(ch) + " size " + std::to_string(size.w) + "x" + std::to_string(size.h);
                    const cv::Mat src = storedPixels(layer).clone();
                    const cv::Rect whole(0, 0, size.w, size.h);
                    ASSERT_NO_FATAL_FAILURE(expectApplied(layer, nullptr, old.compute(src, whole), whole, what));
                    // A piece 8 pixels wide away from both edges, and one of 7 (below one block).
                    for (const int pieceWidth : {8, 7}) {
                        if (size.w < pieceWidth + 2) continue;
                        const TkreRect piece{1, 1, 1 + pieceWidth, size.h};
                        const cv::Rect stored(1, 0, pieceWidth, size.h - 1);
                        ASSERT_NO_FATAL_FAILURE(expectApplied(layer, &piece, old.compute(src, stored), stored,
                                                              what + " piece of " + std::to_string(pieceWidth)));
                    }
                    kreDeleteSurfaceById(kreGetSurfaceId());
                }
    kre::Filter33::allowAvx2(true);
    kre::Filter33::allowAvx512(true);
}

// Windows whose nearest colour lies about 255 away from the channel medians:
// colours with one or two channels set, adding up to 254, 255 or 256, so
// that the medians are mostly black. The colour median's byte sums saturate
// there and those blocks are taken again in whole sums; ties at exactly 254,
// 255 and 256 must keep the first cell, also where every cell lies exactly
// 255 away.
TEST_F(FilterLoops, ColourMedianAroundTheByteLimitMatchesTheScalarLoop)
{
    std::mt19937 rng(255);
    // Rows of one block and of blocks overlapping at the end, for each vector width.
    const Size sizes[] = {{32, 3}, {33, 5}, {64, 4}, {97, 40}, {130, 9}};
    for (const ColourMedianLoop loop : kColourMedianLoops)
        for (const Size size : sizes)
            for (int variant = 0; variant < 4; ++variant) {
                const ColourMedianLoopAllowed allowed(loop);
                TestLayer layer(size.w, size.h, variant == 2, static_cast<unsigned>(variant));
                for (int y = 0; y < size.h; ++y)
                    for (int x = 0; x < size.w; ++x) {
                        std::uint8_t* p = layer.at(x, y);
                        std::memset(p, 0, 3);
                        const int sum = 254 + static_cast<int>(rng() % 3);
                        const int first = static_cast<int>(rng() % 3);
                        // Variant 0 one channel, the others sometimes two; variant 1 now and then black.
                        const int part = variant == 0 || rng() % 2 ? sum : static_cast<int>(rng() % 200) + 56;
                        p[first] = static_cast<std::uint8_t>(part);
                        if (part < sum) p[(first + 1 + rng() % 2) % 3] = static_cast<std::uint8_t>(sum - part);
                        if (variant == 1 && rng() % 40 == 0) std::memset(p, 0, 3);
                        // Variant 3 one channel at 255: most windows have every cell exactly 255 away.
                        if (variant == 3) {
                            std::memset(p, 0, 3);
                            p[first] = 255;
                        }
                    }
                ASSERT_TRUE(layer.attach(testSurfaceId()));
                kreSyncBackSurface();
                kreSetAction(kreActionFilterIpp);
                TkreFilterIppParams& p = *kreGetFilterIppParams();
                p.FilterId = 7;
                p.Border = variant % 3;
                p.ChannelBlue = p.ChannelGreen = p.ChannelRed = true;
                p.FixedMask3x3 = true;
                const cv::Mat src = storedPixels(layer).clone();
                const cv::Rect whole(0, 0, size.w, size.h);
                ASSERT_NO_FATAL_FAILURE(expectApplied(layer, nullptr, oldColourMedian(src, 1, p.Border), whole,
                                                      std::string(loop.name) + " variant " + std::to_string(variant) +
                                                          " size " + std::to_string(size.w) + "x" + std::to_string(size.h)));
                kreDeleteSurfaceById(kreGetSurfaceId());
            }
}

// The 3 x 3 or 5 x 5 median (radius h) as it was taken before: OpenCV's
// medianBlur over the piece and h pixels around it (inside the image), with
// the border rule of the filter's record past the image's edges (medianBlur
// itself repeats the edge).
cv::Mat oldMedian(const cv::Mat& image, const cv::Rect& piece, int border, int h)
{
    const cv::Rect ext = cv::Rect(piece.x - h, piece.y - h, piece.width + 2 * h, piece.height + 2 * h) & cv::Rect(0, 0, image.cols, image.rows);
    const cv::Mat src = image(ext);
    cv::Mat filtered;
    if (border == 0) {
        cv::medianBlur(src, filtered, 2 * h + 1);
    } else {
        cv::Mat padded, all;
        cv::copyMakeBorder(src, padded, h, h, h, h, borderFor(border, h, src));
        cv::medianBlur(padded, all, 2 * h + 1);
        filtered = all(cv::Rect(h, h, src.cols, src.rows));
    }
    return filtered(cv::Rect(piece.x - ext.x, piece.y - ext.y, piece.width, piece.height)).clone();
}

// The plain 3 x 3 and 5 x 5 medians filter the layer themselves, band by band,
// through each vector loop: the bytes of medianBlur over every border rule, the image
// and pieces of it touching no edge, one or two, one pixel wide or high,
// images narrower than a vector block and wide enough for the applies'
// stripes, a channel switched off, alpha left alone. The widths around 64
// pixels put the two-row loop's first, middle and last blocks on every
// pixel of a short row (a row of 64 to 108 pixels has one to two middle
// blocks); odd heights leave a last row to the one-row loop.
TEST_F(FilterLoops, PlainMediansMatchMedianBlur)
{
    std::mt19937 rng(31);
    std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
    sizes.insert(sizes.end(), {{11, 8}, {22, 6}, {23, 40}, {64, 5}, {65, 7}, {66, 33}, {67, 4}, {86, 9}, {108, 35}, {109, 6}, {530, 500}});
    for (const int radius : {1, 2})
    for (const ColourMedianLoop loop : kColourMedianLoops)
        for (const Size size : sizes)
            for (int variant = 0; variant < 4; ++variant) {
                if (size.w * size.h > 100000 && variant % 2) continue;   // the large one twice per loop
                const ColourMedianLoopAllowed allowed(loop);
                TestLayer layer(size.w, size.h, variant == 1, static_cast<unsigned>(variant));
                if (variant == 3) fillTies(layer, rng);
                else fillRandom(layer, rng);
                ASSERT_TRUE(layer.attach(testSurfaceId()));
                kreSyncBackSurface();
                kreSetAction(kreActionFilterIpp);
                TkreFilterIppParams& p = *kreGetFilterIppParams();
                p = TkreFilterIppParams{};
                p.FilterId = 1;
                p.Border = variant % 3;
                p.RadiusX = p.RadiusY = radius;
                p.ChannelBlue = p.ChannelRed = true;
                p.ChannelGreen = variant != 2;
                const cv::Mat src = storedPixels(layer).clone();
                const TkreRect pieces[] = {{0, 0, size.w, size.h},
                                           {1, 1, size.w - 1, size.h - 1},
                                           {size.w / 3, size.h / 2, size.w, size.h},
                                           {size.w - 1, 0, size.w, size.h},
                                           {0, 0, size.w, 1},
                                           {0, size.h / 3, size.w / 2 + 1, size.h / 3 + 1}};
                for (const TkreRect& piece : pieces) {
                    if (piece.Right <= piece.Left || piece.Bottom <= piece.Top) continue;
                    const cv::Rect stored(piece.Left, size.h - piece.Bottom, piece.Right - piece.Left, piece.Bottom - piece.Top);
                    cv::Mat expected = oldMedian(src, stored, p.Border, radius);
                    if (!p.ChannelGreen) {
                        // The switched-off channel keeps its bytes.
                        cv::Mat planes[3], kept[3];
                        cv::split(expected, planes);
                        cv::split(src(stored), kept);
                        planes[1] = kept[1];
                        cv::merge(planes, 3, expected);
                    }
                    const TkreRect* rect = stored == cv::Rect(0, 0, size.w, size.h) ? nullptr : &piece;
                    ASSERT_NO_FATAL_FAILURE(expectApplied(layer, rect, expected, stored,
                                                          std::string(loop.name) + " radius " + std::to_string(radius) +
                                                              " variant " + std::to_string(variant) + " size " +
                                                              std::to_string(size.w) + "x" + std::to_string(size.h) + " piece at " +
                                                              std::to_string(piece.Left) + "," + std::to_string(piece.Top)));
                }
                kreDeleteSurfaceById(kreGetSurfaceId());
            }
}

} // namespace
