// Undo and redo in place (kreExchangeUndo, the record takes the bytes it
// replaces) against kreRestoreUndo plus a copy of what it hands back, as the
// layer container did before: the same random sequence of strokes, applies,
// program edits, rollbacks, undo and redo on two equal layers gives, after
// every step, the same layer and back copy bytes and the same records.
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// A TestLayer with its surface and the helpers the sequence needs.
struct Layer {
    TestLayer shape;
    std::uint8_t* pixels = nullptr;
    std::uint8_t* alphaPixels = nullptr;
    int id = 0;

    Layer(int w, int h, bool withAlpha, unsigned seed) : shape(w, h, withAlpha, seed) {
        pixels = shape.pixels.data();
        alphaPixels = shape.alphaOrNull();
    }
    ~Layer() {
        if (id) kreDeleteSurfaceById(id);
    }
    bool attach() {
        id = testSurfaceId();
        kreAddSurface();
        if (!kreSetSurface(pixels, alphaPixels, shape.width, shape.height, 4)) return false;
        kreSetSurfaceId(id);
        return kreSelectSurfaceById(id);
    }
    void select() const { kreSelectSurfaceById(id); }
    std::size_t colourBytes() const { return shape.pixels.size(); }
    std::size_t alphaBytes() const { return shape.alpha.size(); }
    std::uint8_t* at(int x, int y) const {
        return pixels + std::size_t(shape.height - 1 - y) * shape.stride + std::size_t(x) * 3;
    }
    std::uint8_t* alphaAt(int x, int y) const {
        return alphaPixels + std::size_t(shape.height - 1 - y) * shape.alphaStride + x;
    }
    void paint(const TkreRect& r, unsigned seed) const {
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x) {
                std::uint8_t* p = at(x, y);
                p[0] = std::uint8_t(seed * 3 + x);
                p[1] = std::uint8_t(seed * 7 + y);
                p[2] = std::uint8_t(seed * 13 + x * y);
                if (alphaPixels) *alphaAt(x, y) = std::uint8_t(seed * 5 + x + y);
            }
    }
    // Front and back copy (of the current surface, which must be this one).
    std::vector<std::uint8_t> state() const {
        std::vector<std::uint8_t> out(pixels, pixels + colourBytes());
        if (alphaPixels) out.insert(out.end(), alphaPixels, alphaPixels + alphaBytes());
        std::uint8_t* b = nullptr;
        std::uint8_t* a = nullptr;
        kreGetInternalImage(&b, &a);
        if (b) out.insert(out.end(), b, b + colourBytes());
        if (a) out.insert(out.end(), a, a + alphaBytes());
        return out;
    }
};

struct Stacks {
    std::vector<std::unique_ptr<CopiedUndo>> undo, redo;
    bool inPlace = false;
    int swaps = 0;
    void record() {
        undo.push_back(std::make_unique<CopiedUndo>(kreGetUndo()));
        redo.clear();
    }
    bool step(std::vector<std::unique_ptr<CopiedUndo>>& from, std::vector<std::unique_ptr<CopiedUndo>>& to) {
        if (from.empty()) return false;
        if (inPlace && kreExchangeUndo(&from.back()->record)) {
            ++swaps;
            to.push_back(std::move(from.back()));
            from.pop_back();
            return true;
        }
        const structUndoData* replaced = kreRestoreUndo(&from.back()->record);
        if (!replaced) return false;
        auto back = std::make_unique<CopiedUndo>(replaced);
        from.pop_back();
        to.push_back(std::move(back));
        return true;
    }
};

TkreRect randomRect(std::mt19937& rng, int w, int h) {
    std::uniform_int_distribution<int> xs(-5, w + 5), ys(-5, h + 5);
    int x0 = xs(rng), x1 = xs(rng), y0 = ys(rng), y1 = ys(rng);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    return {x0, y0, x1 + 1, y1 + 1};
}

TkreRect inside(const TkreRect& r, int w, int h) {
    return {std::max(0, r.Left), std::max(0, r.Top), std::min(w, r.Right), std::min(h, r.Bottom)};
}

// One step of the sequence on the current surface; the same seed gives the same step.
void runStep(Layer& l, Stacks& s, unsigned op, std::mt19937& rng, unsigned seed) {
    const int w = l.shape.width, h = l.shape.height;
    const TkreRect r = randomRect(rng, w, h);
    const TkreRect in = inside(r, w, h);
    switch (op) {
    case 0: { // an engine stroke
        std::uniform_int_distribution<int> xs(0, w - 1), ys(0, h - 1);
        const int x0 = xs(rng), y0 = ys(rng), x1 = xs(rng), y1 = ys(rng);
        if (kreDrawLine(x0, y0, x1, y1, 1)) s.record();
        kreCommit();
        break;
    }
    case 1: // the program changes the layer, then marks it: the record comes from the back copy
        l.paint(in, seed);
        kreSetUndoRect(&r, 1);
        s.record();
        kreCommit();
        break;
    case 2: // marked, changed, thrown away
        kreSetUndoRect(&r, 0);
        l.paint(in, seed);
        kreRollback();
        break;
    case 3: // engine applies
        kreSetUndoRect(&r, 1);
        s.record();
        if (seed % 2) kreProcMirror(&r, int(seed % 3));
        else kreProcArithBool(&r, int(seed % 4), int(seed & 0xFF));
        kreCommit();
        break;
    case 4: s.step(s.undo, s.redo); break;
    case 5: s.step(s.redo, s.undo); break;
    case 6: // part thrown away, the rest committed
        l.paint(in, seed);
        kreRollbackRect(&r);
        kreCommit();
        break;
    case 7: // the whole layer written and taken as the committed state
        l.paint({0, 0, w, h}, seed);
        if (seed % 2) kreSyncBackSurface();
        else kreSyncFrontSurface();
        break;
    case 8: // undo or redo over uncommitted changes, then all committed
        l.paint(in, seed);
        if (seed % 4 < 2) s.step(s.undo, s.redo);
        else s.step(s.redo, s.undo);
        kreCommit();
        break;
    case 9: { // a stroke left uncommitted, then kept or thrown away
        std::uniform_int_distribution<int> xs(0, w - 1), ys(0, h - 1);
        const int x0 = xs(rng), y0 = ys(rng), x1 = xs(rng), y1 = ys(rng);
        kreGetRenderParams()->CommitAfterApply = false;
        const bool drawn = kreDrawLine(x0, y0, x1, y1, 1);
        kreGetRenderParams()->CommitAfterApply = true;
        if (drawn && seed % 2) {
            s.record();
            kreCommit();
        } else {
            kreRollback();
        }
        break;
    }
    default: break;
    }
}

struct Shape {
    int w, h;
    bool alpha;
};

class UndoExchange : public testing::TestWithParam<Shape> {};

TEST_P(UndoExchange, RandomSequenceMatchesRestoreAndCopy) {
    EngineStateGuard guard;
    usePlainBrush(0, kbtSolid, 7, 0x2080F0);
    const Shape sh = GetParam();
    Layer copying(sh.w, sh.h, sh.alpha, 3);
    Layer swapping(sh.w, sh.h, sh.alpha, 3);
    ASSERT_TRUE(copying.attach());
    ASSERT_TRUE(swapping.attach());
    Stacks cs, ss;
    std::mt19937 pick(42);
    std::uniform_int_distribution<unsigned> ops(0, 9);
    int swaps = 0;
    for (int i = 0; i < 200; ++i) {
        const unsigned op = ops(pick);
        const unsigned seed = pick();
        std::mt19937 a(seed), b(seed);
        copying.select();
        cs.inPlace = false;
        runStep(copying, cs, op, a, seed);
        const std::vector<std::uint8_t> want = copying.state();
        swapping.select();
        ss.inPlace = true;
        runStep(swapping, ss, op, b, seed);
        ASSERT_EQ(swapping.state(), want) << "step " << i << " op " << op;
        ASSERT_EQ(ss.undo.size(), cs.undo.size()) << "step " << i;
        ASSERT_EQ(ss.redo.size(), cs.redo.size()) << "step " << i;
    }
    swaps = ss.swaps;
    EXPECT_GT(swaps, 10) << "the sequence undoes and redoes in place";
    // Everything taken back to the start: both are the layer they were.
    while (!cs.undo.empty()) {
        copying.select();
        ASSERT_TRUE(cs.step(cs.undo, cs.redo));
        const std::vector<std::uint8_t> want = copying.state();
        swapping.select();
        ASSERT_TRUE(ss.step(ss.undo, ss.redo));
        ASSERT_EQ(swapping.state(), want);
    }
}

// Rows of odd lengths, rows longer than a page, with and without alpha.
INSTANTIATE_TEST_SUITE_P(Shapes, UndoExchange,
                         testing::Values(Shape{300, 200, true}, Shape{1500, 40, false}, Shape{97, 301, true}));

// What the exchange refuses, it leaves alone: kreRestoreUndo does those.
TEST(UndoExchangeRefusal, RecordsItCannotSwapChangeNothing) {
    TestLayer layer(20, 10, true, 2);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    const TkreRect r{2, 2, 8, 6};
    kreSetUndoRect(&r, 1);
    CopiedUndo good(kreGetUndo());
    const TestLayer::Snapshot before = layer.snapshot();
    struct Case {
        const char* name;
        void (*spoil)(structUndoData&);
    };
    const Case cases[] = {
        {"outside the surface", [](structUndoData& d) { d.Region = TkreRect{15, 5, 21, 9}; }},
        {"empty region", [](structUndoData& d) { d.Region = TkreRect{4, 4, 4, 9}; }},
        {"short pixels", [](structUndoData& d) { d.PixelsSize -= 1; }},
        {"no pixels", [](structUndoData& d) { d.Pixels = nullptr; }},
        {"wrong row length", [](structUndoData& d) { d.RowBytes += 3; }},
        {"no alpha for a surface with alpha", [](structUndoData& d) { d.Alpha = nullptr; d.AlphaSize = 0; }},
    };
    for (const Case& c : cases) {
        CopiedUndo rec(&good.record);
        c.spoil(rec.record);
        EXPECT_FALSE(kreExchangeUndo(&rec.record)) << c.name;
        EXPECT_EQ(layer.snapshot(), before) << c.name;
        EXPECT_EQ(layer.back(), before) << c.name;
    }
    EXPECT_FALSE(kreExchangeUndo(nullptr));
    kreDeleteSurfaceById(id);
}

} // namespace
