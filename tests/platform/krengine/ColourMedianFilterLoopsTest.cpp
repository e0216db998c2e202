// The colour median's row loop with byte permutes (the band's channel planes
// split straight from the image, medians and nearest colour in one pass)
// against the AVX-512 loop it replaced (a padded copy of the band, split by
// OpenCV, the medians and the search in separate passes), through applies
// on the layer: sizes around the vector blocks, each border rule, pieces
// that read their border from the image around them or touch its edges,
// alpha, a channel switched off, large applies that filter in stripes; the
// undo record holds the input and undo and redo give both states back.
// Where the processor lacks AVX-512 both are the same loop.
#include "../filters/IppFilter.h"
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

struct ColourMedianCase {
    const char* what;
    int w, h;
    bool alpha;
    int border;          // 0 repeat, 1 mirror, 2 mirror where the image is large enough
    bool channels[3];    // blue, green, red
    TkreRect piece;      // empty: the whole layer
};

void PrintTo(const ColourMedianCase& c, std::ostream* os) { *os << c.what; }

const ColourMedianCase kCases[] = {
    {"one block", 64, 5, false, 0, {true, true, true}, {}},
    {"one block and one pixel", 65, 40, true, 1, {true, true, true}, {}},
    {"blocks overlapping at the end", 130, 9, false, 2, {true, true, true}, {}},
    {"padded rows filling two cache lines, a short last band", 126, 37, false, 1, {true, true, true}, {}},
    {"piece whose padded rows fill two cache lines", 300, 40, true, 0, {true, true, true}, {50, 2, 176, 38}},
    {"below one block", 63, 7, false, 0, {true, true, true}, {}},
    {"two bands and a bit", 97, 70, false, 1, {true, false, true}, {}},
    {"piece inside", 200, 90, true, 0, {true, true, true}, {5, 3, 190, 86}},
    {"piece touching the left and top", 200, 90, false, 1, {true, true, true}, {0, 0, 120, 50}},
    {"piece touching the right and bottom", 200, 90, false, 2, {false, true, true}, {70, 33, 200, 90}},
    {"piece of one block inside", 200, 90, false, 1, {true, true, true}, {60, 1, 124, 89}},
    {"piece one pixel high", 200, 90, true, 0, {true, true, true}, {3, 44, 180, 45}},
    {"large, in stripes", 613, 509, true, 0, {true, true, true}, {}},
    {"large mirrored, red off", 613, 509, false, 1, {true, true, false}, {}},
    {"large piece in stripes", 640, 520, false, 2, {true, true, true}, {3, 2, 637, 515}},
};

// Noise, flat patches and a few repeated colours: distances tie, so the
// order of the search shows; now and then colours far from their medians,
// so the byte sums saturate.
void fill(TestLayer& layer, unsigned seed) {
    std::mt19937 rng(seed);
    const std::uint8_t palette[5][3] = {{10, 200, 30}, {128, 127, 128}, {255, 0, 255}, {12, 202, 28}, {0, 0, 255}};
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            std::uint8_t* p = layer.at(x, y);
            const unsigned kind = rng() % 8;
            if (kind < 3) std::memcpy(p, palette[rng() % 5], 3);
            else if (kind == 3 && x > 0) std::memcpy(p, layer.at(x - 1, y), 3);
            else
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(rng());
            if (!layer.alpha.empty()) *layer.alphaAt(x, y) = static_cast<std::uint8_t>(rng());
        }
}

void setColourMedian(const ColourMedianCase& c) {
    kreSetAction(kreActionFilterIpp);
    TkreFilterIppParams& p = *kreGetFilterIppParams();
    p = TkreFilterIppParams{};
    p.FilterId = 7;
    p.Border = c.border;
    p.ChannelBlue = c.channels[0];
    p.ChannelGreen = c.channels[1];
    p.ChannelRed = c.channels[2];
    p.FixedMask3x3 = true;
}

struct PermutesAllowed {
    explicit PermutesAllowed(bool on) { kre::IppFilter::allowAvx512Vbmi(on); }
    ~PermutesAllowed() { kre::IppFilter::allowAvx512Vbmi(true); }
};

class ColourMedianFilterLoops : public testing::TestWithParam<ColourMedianCase> {
protected:
    void SetUp() override {
        resetPaintState();
        kreGetRenderParams()->CommitAfterApply = false;
    }
};

TEST_P(ColourMedianFilterLoops, GiveTheBytesOfTheEarlierLoopAndUndoRedo) {
    const ColourMedianCase& c = GetParam();
    const TkreRect* piece = c.piece.Right > c.piece.Left ? &c.piece : nullptr;
    const TkreRect area = piece ? c.piece : TkreRect{0, 0, c.w, c.h};
    TestLayer layer(c.w, c.h, c.alpha);
    fill(layer, static_cast<unsigned>(c.w * 7 + c.h));
    const TestLayer::Snapshot input = layer.snapshot();
    ASSERT_TRUE(layer.attach(testSurfaceId()));
    kreSyncBackSurface();
    setColourMedian(c);

    TestLayer::Snapshot earlier;
    {
        const PermutesAllowed off(false);
        kreApplyOnImage(piece, katWholeImage);
        earlier = layer.snapshot();
        kreRollback();
    }
    ASSERT_EQ(layer.snapshot(), input);
    ASSERT_NE(earlier, input) << "the filter changes nothing here";

    ASSERT_TRUE(kreApplyOnImage(piece, katWholeImage));
    ASSERT_EQ(layer.pixels, earlier.pixels);
    ASSERT_EQ(layer.alpha, input.alpha);
    const structUndoData* u = kreGetUndo();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->Region.Left, area.Left);
    EXPECT_EQ(u->Region.Top, area.Top);
    EXPECT_EQ(u->Region.Right, area.Right);
    EXPECT_EQ(u->Region.Bottom, area.Bottom);

    // Undo and redo as the container does them, after the commit.
    CopiedUndo record(u);
    kreCommit();
    ASSERT_TRUE(kreExchangeUndo(&record.record));
    EXPECT_EQ(layer.snapshot(), input) << "after undo";
    ASSERT_TRUE(kreExchangeUndo(&record.record));
    EXPECT_EQ(layer.snapshot(), earlier) << "after redo";
    kreDeleteSurfaceById(kreGetSurfaceId());
}

INSTANTIATE_TEST_SUITE_P(Cases, ColourMedianFilterLoops, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ColourMedianCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

} // namespace
