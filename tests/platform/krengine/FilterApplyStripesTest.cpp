// Large applies of the row-by-row 3x3 modes filter the layer in stripes of
// rows and take the undo record stripe by stripe. Checked against the way a
// small apply works (one piece filtered whole, the record taken from the back
// copy over the whole piece): the layer's bytes are those of the same apply
// made in pieces small enough for that way, the record holds the committed
// bytes over exactly the bound the apply touched (alpha too), and undo and
// redo give both states back. Through the whole image, a selection of 255
// everywhere and one of mixed weights; each mode, wrapped borders, alpha,
// edits not yet committed (the filter and the record read the committed
// state), a filter that changes nothing, pieces, and one-pixel-wide and
// one-pixel-high layers; and the same for the medians of the IPP block, which
// large applies filter in stripes too.
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The largest piece an apply still filters whole.
constexpr long long kWholePiece = (1 << 18) - 1;

struct StripeCase {
    const char* what;
    int w, h;
    bool alpha;
    int mode;               // 1 closest, 2 largest difference, 3 min/max, 4 bit logic
    bool wrap;
    bool flat;              // one colour: min/max then changes nothing
    bool pending;           // front edits not committed before the apply
    TkreRect piece;         // empty: the whole layer
    int ippId = -1;         // at least 0: this filter of the IPP block instead (its 3 x 3 size when `wrap`)
    int border = 0;         // the IPP filter's border rule
};

const StripeCase kCases[] = {
    {"closest", 613, 509, false, 1, false, false, false, {0, 0, 0, 0}},
    {"largest difference, alpha", 613, 509, true, 2, false, false, false, {0, 0, 0, 0}},
    {"min/max", 613, 509, false, 3, false, false, false, {0, 0, 0, 0}},
    {"min/max wrapped, alpha, pending edits", 613, 509, true, 3, true, false, true, {0, 0, 0, 0}},
    {"bit logic wrapped", 613, 509, false, 4, true, false, false, {0, 0, 0, 0}},
    {"closest on a piece, pending edits", 640, 520, false, 1, false, false, true, {3, 2, 637, 515}},
    {"min/max on a piece touching the right and bottom", 613, 509, true, 3, false, false, false, {5, 70, 613, 509}},
    {"min/max that changes nothing", 613, 509, true, 3, false, true, false, {0, 0, 0, 0}},
    {"min/max one pixel wide", 1, 300000, false, 3, false, false, false, {0, 0, 0, 0}},
    {"closest one pixel high, wrapped, alpha", 300000, 1, true, 1, true, false, false, {0, 0, 0, 0}},
    // The medians of the IPP block (1 median, 6 cross median, 7 colour median).
    {"colour median 3x3, alpha", 613, 509, true, 0, true, false, false, {0, 0, 0, 0}, 7, 0},
    {"colour median 3x3 mirrored on a piece, pending edits", 640, 520, false, 0, true, false, true, {3, 2, 637, 515}, 7, 1},
    {"colour median 5x5 on a piece touching the right and bottom", 613, 509, false, 0, false, false, false, {5, 70, 613, 509}, 7, 2},
    {"colour median that changes nothing", 613, 509, true, 0, true, true, false, {0, 0, 0, 0}, 7, 0},
    {"colour median one pixel wide", 1, 300000, false, 0, true, false, false, {0, 0, 0, 0}, 7, 0},
    {"colour median one pixel high, alpha", 300000, 1, true, 0, true, false, false, {0, 0, 0, 0}, 7, 1},
    {"cross median 3x3", 613, 509, false, 0, true, false, false, {0, 0, 0, 0}, 6, 0},
    {"cross median 5x5 mirrored on a piece", 640, 520, true, 0, false, false, false, {3, 2, 637, 515}, 6, 2},
    {"median of radius 2, mirrored", 613, 509, false, 0, false, false, false, {0, 0, 0, 0}, 1, 1},
    {"median 3x3, alpha", 613, 509, true, 0, true, false, false, {0, 0, 0, 0}, 1, 0},
    {"median 3x3 mirrored on a piece, pending edits", 640, 520, false, 0, true, false, true, {3, 2, 637, 515}, 1, 1},
    {"median 3x3 on a piece touching the right and bottom", 613, 509, true, 0, true, false, false, {5, 70, 613, 509}, 1, 2},
    {"median 3x3 that changes nothing", 613, 509, false, 0, true, true, false, {0, 0, 0, 0}, 1, 0},
    {"median 3x3 one pixel wide", 1, 300000, false, 0, true, false, false, {0, 0, 0, 0}, 1, 2},
};

void setFilter(const StripeCase& c) {
    if (c.ippId >= 0) {
        kreSetAction(kreActionFilterIpp);
        TkreFilterIppParams& p = *kreGetFilterIppParams();
        p = TkreFilterIppParams{};
        p.FilterId = c.ippId;
        p.Border = c.border;
        p.ChannelBlue = p.ChannelGreen = p.ChannelRed = true;
        p.RadiusX = p.RadiusY = c.ippId == 1 && c.wrap ? 1 : 2;
        p.FixedMask3x3 = c.wrap;
        return;
    }
    TkreFilter33Params f{};
    f.CodeValid = true;
    f.Mode = c.mode;
    f.WrapBorder = c.wrap;
    f.Blue = f.Green = f.Red = true;
    const std::array<std::array<int, 9>, 5> kernels = {{{},
                                                         {1, 1, 1, 1, 2, 1, 1, 1, 1},
                                                         {1, 2, 1, 2, 0, 2, 1, 2, 1},
                                                         {1, 1, 1, 0, 1, 0, -1, -1, -1},
                                                         {0xF0, 0x0F, 0x33, 0xCC, 0xFF, 0x55, 0xAA, 0x3C, 0xC3}}};
    std::copy(kernels[static_cast<std::size_t>(c.mode)].begin(), kernels[static_cast<std::size_t>(c.mode)].end(), f.Kernel);
    for (int i = 0; i < 9; ++i) {
        f.LogicOp[i] = i % 6;
        f.Sign[i] = i % 2 ? -1 : 1;
    }
    f.Div = c.mode == 4 ? 3 : 2;
    f.Bias = c.mode == 4 ? 40 : 0;
    kreSetAction(kreActionFilter33);
    *kreGetFilter33Params() = f;
}

void fillLayer(TestLayer& layer, const StripeCase& c) {
    std::mt19937 rng(static_cast<unsigned>(c.w * 31 + c.h + c.mode));
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            std::uint8_t* p = layer.at(x, y);
            for (int k = 0; k < 3; ++k) p[k] = c.flat ? static_cast<std::uint8_t>(90 + 40 * k) : static_cast<std::uint8_t>(rng());
            if (!layer.alpha.empty()) *layer.alphaAt(x, y) = c.flat ? 200 : static_cast<std::uint8_t>(rng());
        }
}

// Writes into the front only, as the program writes a layer directly.
void editFront(TestLayer& layer) {
    for (int y = 0; y < layer.height; y += 3)
        for (int x = y % 5; x < layer.width; x += 4) {
            std::uint8_t* p = layer.at(x, y);
            p[0] = static_cast<std::uint8_t>(p[0] ^ 0x5A);
            p[2] = static_cast<std::uint8_t>(p[2] + 77);
        }
}

TkreRect areaOf(const StripeCase& c) {
    const TkreRect& p = c.piece;
    return p.Right > p.Left && p.Bottom > p.Top ? p : TkreRect{0, 0, c.w, c.h};
}

// The area cut into pieces an apply filters whole: bands of rows, or of
// columns where a row alone is too long.
std::vector<TkreRect> smallPieces(const TkreRect& a) {
    std::vector<TkreRect> pieces;
    const long long w = a.Right - a.Left;
    if (w <= kWholePiece) {
        const int rows = static_cast<int>(std::max(1LL, kWholePiece / w));
        for (int y = a.Top; y < a.Bottom; y += rows) pieces.push_back({a.Left, y, a.Right, std::min(a.Bottom, y + rows)});
    } else {
        for (int x = a.Left; x < a.Right; x += static_cast<int>(kWholePiece))
            pieces.push_back({x, a.Top, static_cast<int>(std::min<long long>(a.Right, x + kWholePiece)), a.Bottom});
    }
    return pieces;
}

// The record's rows as the layer held them in `state` over r.
void expectRecordHolds(const structUndoData& u, TestLayer& state, const TkreRect& r, const std::string& what) {
    const int w = r.Right - r.Left, h = r.Bottom - r.Top;
    ASSERT_EQ(u.RowBytes, w * 3) << what;
    ASSERT_EQ(u.PixelsSize, w * h * 3) << what;
    ASSERT_EQ(u.AlphaSize, state.alpha.empty() ? 0 : w * h) << what;
    for (int y = r.Top; y < r.Bottom; ++y) {
        ASSERT_EQ(0, std::memcmp(u.Pixels + static_cast<std::size_t>(y - r.Top) * w * 3, state.at(r.Left, y),
                                 static_cast<std::size_t>(w) * 3))
            << what << " record row " << y;
        if (!state.alpha.empty()) {
            ASSERT_EQ(0, std::memcmp(u.Alpha + static_cast<std::size_t>(y - r.Top) * w, state.alphaAt(r.Left, y),
                                     static_cast<std::size_t>(w)))
                << what << " record alpha row " << y;
        }
    }
}

class FilterApplyStripes : public testing::TestWithParam<StripeCase> {
protected:
    void SetUp() override {
        resetPaintState();
        kreGetRenderParams()->CommitAfterApply = false;
    }
    EngineStateGuard guard_;
};

// How the apply reaches the layer: at full strength, through a selection of
// 255 everywhere, or through one of mixed weights (zeros among them, and a
// margin of zeros, so the record covers less than the area).
enum class Through { Image, FullSelection, MixedSelection };

std::vector<std::uint8_t> selectionFor(const StripeCase& c, Through t, int stride) {
    std::vector<std::uint8_t> sel(static_cast<std::size_t>(stride) * c.h, 255);
    if (t != Through::MixedSelection) return sel;
    std::mt19937 rng(7);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            std::uint8_t& v = sel[static_cast<std::size_t>(c.h - 1 - y) * stride + x];
            const unsigned r = rng();
            v = r % 3 == 0 ? 0 : r % 3 == 1 ? 255 : static_cast<std::uint8_t>(r >> 8);
            if ((c.h > 10 && y < c.piece.Top + 3) || (c.w > 10 && x < c.piece.Left + 4)) v = 0;
        }
    return sel;
}

// The bound of the non-zero weights inside the area.
TkreRect weightedBound(const std::vector<std::uint8_t>& sel, int stride, int h, const TkreRect& area) {
    TkreRect b{area.Right, area.Bottom, area.Left, area.Top};
    for (int y = area.Top; y < area.Bottom; ++y)
        for (int x = area.Left; x < area.Right; ++x)
            if (sel[static_cast<std::size_t>(h - 1 - y) * stride + x]) {
                b.Left = std::min(b.Left, x);
                b.Top = std::min(b.Top, y);
                b.Right = std::max(b.Right, x + 1);
                b.Bottom = std::max(b.Bottom, y + 1);
            }
    return b;
}

TEST_P(FilterApplyStripes, GiveTheBytesAndRecordOfTheWholePieceWay) {
    const StripeCase& c = GetParam();
    const TkreRect area = areaOf(c);
    ASSERT_GE(static_cast<long long>(area.Right - area.Left) * (area.Bottom - area.Top), 1LL << 18) << "not a striped apply";

    TestLayer committed(c.w, c.h, c.alpha);
    fillLayer(committed, c);
    for (Through through : {Through::Image, Through::FullSelection, Through::MixedSelection}) {
        const std::string what = std::string(c.what) + (through == Through::Image           ? ""
                                                        : through == Through::FullSelection ? " through a full selection"
                                                                                            : " through mixed weights");
        const int where = through == Through::Image ? katWholeImage : katSelection;
        std::vector<std::uint8_t> selection = selectionFor(c, through, committed.alphaStride);
        const TkreRect bound = through == Through::MixedSelection ? weightedBound(selection, committed.alphaStride, c.h, area) : area;
        ASSERT_GE(static_cast<long long>(bound.Right - bound.Left) * (bound.Bottom - bound.Top), 1LL << 18) << what;
        const bool whole = bound.Left == 0 && bound.Top == 0 && bound.Right == c.w && bound.Bottom == c.h;

        // The reference: the same apply over pieces each filtered whole; every
        // apply reads the committed state, so together they give the whole area.
        TestLayer reference(c.w, c.h, c.alpha);
        reference.pixels = committed.pixels;
        reference.alpha = committed.alpha;
        ASSERT_TRUE(reference.attach(testSurfaceId()));
        kreSyncBackSurface();
        if (where == katSelection) kreSetSelection(selection.data(), 0);
        if (c.pending) editFront(reference);
        const TestLayer::Snapshot edited = reference.snapshot();
        setFilter(c);
        for (const TkreRect& piece : smallPieces(area)) kreApplyOnImage(&piece, where);
        if (where == katSelection) kreDeleteSelection();
        kreDeleteSurfaceById(kreGetSurfaceId());

        // Changed: at full strength where the effect differs from the
        // committed input, through weights where the layer's bytes changed.
        bool anyChange = false;
        for (int y = area.Top; y < area.Bottom && !anyChange; ++y) {
            const std::uint8_t* was = where == katWholeImage ? committed.at(area.Left, y)
                                                             : edited.pixels.data() + (reference.at(area.Left, y) - reference.pixels.data());
            anyChange = std::memcmp(reference.at(area.Left, y), was, static_cast<std::size_t>(area.Right - area.Left) * 3) != 0;
        }
        EXPECT_EQ(anyChange, !c.flat) << what;

        TestLayer layer(c.w, c.h, c.alpha);
        layer.pixels = committed.pixels;
        layer.alpha = committed.alpha;
        ASSERT_TRUE(layer.attach(testSurfaceId()));
        kreSyncBackSurface();
        if (where == katSelection) kreSetSelection(selection.data(), 0);
        if (c.pending) editFront(layer);
        setFilter(c);
        EXPECT_EQ(kreApplyOnImage(c.piece.Right > c.piece.Left ? &c.piece : nullptr, where), anyChange) << what;
        ASSERT_EQ(layer.pixels, reference.pixels) << what;
        ASSERT_EQ(layer.alpha, committed.alpha) << what;
        const TestLayer::Snapshot applied = layer.snapshot();

        const structUndoData* u = kreGetUndo();
        ASSERT_NE(u, nullptr) << what;
        EXPECT_EQ(u->Region.Left, bound.Left) << what;
        EXPECT_EQ(u->Region.Top, bound.Top) << what;
        EXPECT_EQ(u->Region.Right, bound.Right) << what;
        EXPECT_EQ(u->Region.Bottom, bound.Bottom) << what;
        EXPECT_EQ(u->SizeChanged, whole) << what;
        ASSERT_NO_FATAL_FAILURE(expectRecordHolds(*u, committed, bound, what));

        // Undo and redo as the container does them, after the commit.
        CopiedUndo record(u);
        kreCommit();
        ASSERT_TRUE(kreExchangeUndo(&record.record)) << what;
        TestLayer undone(c.w, c.h, c.alpha);
        undone.pixels = edited.pixels;
        undone.alpha = edited.alpha;
        for (int y = bound.Top; y < bound.Bottom; ++y)
            std::memcpy(undone.at(bound.Left, y), committed.at(bound.Left, y), static_cast<std::size_t>(bound.Right - bound.Left) * 3);
        EXPECT_EQ(layer.pixels, undone.pixels) << what << " after undo";
        EXPECT_EQ(layer.alpha, committed.alpha) << what << " after undo";
        ASSERT_TRUE(kreExchangeUndo(&record.record)) << what;
        EXPECT_EQ(layer.snapshot(), applied) << what << " after redo";
        if (where == katSelection) kreDeleteSelection();
        kreDeleteSurfaceById(kreGetSurfaceId());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterApplyStripes, testing::ValuesIn(kCases), [](const testing::TestParamInfo<StripeCase>& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

} // namespace
