// Undo and redo on a layer whose back copy holds bands of one value. After a
// restore, the bands it made one value again go back to held without their
// pages being read back (the restore notes, row by row, whether it wrote one
// value), and they keep their pages until the next commit or a restore
// elsewhere, so a redo fills them in without a fault. Every scenario runs
// with the bands off (the plain full copy) and on; every byte of the front
// and of the back copy must be the same.
#include "PaintTestState.h"
#include "TestLayer.h"

#include "../../../platform/krengine/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int Band = kre::Surface::BandRows;

// The bytes' hash (the runs compare megabytes at every step).
std::size_t hashOf(const Bytes& b) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// The front and the back copy after each step, and the bands' state.
struct Log {
    std::vector<std::pair<std::string, std::size_t>> items;
    std::vector<std::pair<std::string, int>> held, kept;

    void step(const std::string& what, TestLayer& l) {
        items.emplace_back(what + " front", hashOf(l.pixels));
        items.emplace_back(what + " front alpha", hashOf(l.alpha));
        // The back copy as a whole rollback gives it; the front is put back.
        const Bytes p = l.pixels, a = l.alpha;
        kreRollbackRect(nullptr);
        items.emplace_back(what + " back", hashOf(l.pixels));
        items.emplace_back(what + " back alpha", hashOf(l.alpha));
        l.pixels = p;
        l.alpha = a;
        held.emplace_back(what, kre::currentHeldBackBands());
        kept.emplace_back(what, kre::currentKeptBackBands());
    }
    int heldAfter(const std::string& what) const { return find(held, what); }
    int keptAfter(const std::string& what) const { return find(kept, what); }

private:
    static int find(const std::vector<std::pair<std::string, int>>& v, const std::string& what) {
        for (const auto& [w, n] : v)
            if (w == what) return n;
        ADD_FAILURE() << "no step " << what;
        return -1;
    }
};

void expectSameBytes(const Log& full, const Log& banded) {
    ASSERT_EQ(full.items.size(), banded.items.size());
    for (std::size_t i = 0; i < full.items.size(); ++i) {
        SCOPED_TRACE(full.items[i].first);
        ASSERT_EQ(full.items[i].first, banded.items[i].first);
        ASSERT_EQ(full.items[i].second, banded.items[i].second);
    }
}

constexpr std::uint8_t kFlat[4] = {30, 140, 250, 77}; // B, G, R, alpha

void makeFlat(TestLayer& l) {
    l.paint({0, 0, l.width, l.height}, kFlat[0], kFlat[1], kFlat[2], kFlat[3]);
    // Padding zero, as the program's bitmaps have it.
    for (int y = 0; y < l.height; ++y) {
        std::uint8_t* row = l.pixels.data() + std::size_t(l.height - 1 - y) * l.stride;
        std::fill(row + l.width * 3, row + l.stride, std::uint8_t{0});
        if (!l.alpha.empty()) {
            std::uint8_t* a = l.alpha.data() + std::size_t(l.height - 1 - y) * l.alphaStride;
            std::fill(a + l.width, a + l.alphaStride, std::uint8_t{0});
        }
    }
}

// Marks r, writes it straight into the front, commits: the record holds r
// as it was.
std::unique_ptr<CopiedUndo> writeStep(TestLayer& l, const TkreRect& r, const std::function<void(TestLayer&)>& write) {
    kreSetUndoRect(&r, 1);
    auto record = std::make_unique<CopiedUndo>(kreGetUndo());
    EXPECT_NE(record->record.Pixels, nullptr);
    write(l);
    kreCommit();
    return record;
}

int bandsUnder(const TkreRect& r) { return (r.Bottom - 1) / Band - r.Top / Band + 1; }
int bandsWithin(const TkreRect& r, int height) {
    int n = 0;
    for (int top = 0; top < height; top += Band) n += top >= r.Top && std::min(height, top + Band) <= r.Bottom;
    return n;
}

struct Layout {
    const char* name;
    int width, height;
    TkreRect region;
};

// A byte of the bytes a restore writes that differs from the layer's value,
// where it decides whether the row the restore noted is one value.
struct Odd {
    const char* name;
    int dx;       // pixel from the region's left edge (negative: from its right edge, -1 its last pixel)
    int channel;  // 0-2 colour, 3 alpha
    bool wholeRow = false; // the row from that pixel on, not one pixel
};

const Odd kOdds[] = {
    {"none", 0, -1},
    {"first byte of the row", 0, 0},
    {"third byte of the row", 0, 2},
    {"a byte before the first 16-byte boundary", 2, 1},
    {"a byte in the middle, first of its pixel", 33, 0},
    {"a byte in the middle, second of its pixel", 33, 1},
    {"a byte in the middle, third of its pixel", 34, 2},
    // Around the 64-byte blocks of the wide loop (where they start and end
    // moves from row to row with the rows' alignment).
    {"a byte near the first 64-byte boundary", 15, 1},
    {"a byte near the second 64-byte boundary", 21, 0},
    {"a byte about a block before the row's end", -22, 1},
    {"a byte about two blocks before the row's end", -43, 2},
    {"first byte of the last pixel but one", -2, 0},
    {"last byte of the row", -1, 2},
    {"the row all of another value", 0, 1, true},
    {"the row all of another value but its first pixel", 1, 1, true},
    {"alpha in the middle", 40, 3},
    {"alpha at the row's end", -1, 3},
};

Log runOdd(const Layout& lay, const Odd& odd, bool bands) {
    kre::setBackBands(bands);
    resetPaintState();
    Log log;
    TestLayer l(lay.width, lay.height, true);
    makeFlat(l);
    const int id = testSurfaceId();
    EXPECT_TRUE(l.attach(id));
    log.step("bound", l);
    const TkreRect r = lay.region;
    const int oddRow = r.Top + (r.Bottom - r.Top) / 2;
    auto withOdd = [&](TestLayer& t) {
        if (odd.channel < 0) return;
        const int x0 = odd.dx < 0 ? r.Right + odd.dx : r.Left + odd.dx;
        const int x1 = odd.wholeRow ? r.Right : x0 + 1;
        for (int x = x0; x < x1; ++x) {
            if (odd.channel == 3) *t.alphaAt(x, oddRow) ^= 0x40;
            else t.at(x, oddRow)[odd.channel] ^= 0x40;
        }
    };
    // A leaves the odd byte in the flat region; B paints over all of it.
    const auto a = writeStep(l, r, withOdd);
    log.step("A", l);
    const auto b = writeStep(l, r, [&](TestLayer& t) { t.paint(r, 1, 2, 3, 9); });
    log.step("B", l);
    const std::pair<const char*, CopiedUndo*> swaps[] = {
        {"undo B", b.get()}, {"undo A", a.get()}, {"redo A", a.get()}, {"redo B", b.get()}, {"undo B again", b.get()}};
    for (const auto& [what, rec] : swaps) {
        EXPECT_TRUE(kreExchangeUndo(&rec->record)) << what;
        log.step(what, l);
    }
    // A stroke across the region, and its undo.
    usePlainBrush(0, kbtSolid, 9, TkreColor(0x5AC80A));
    kreDrawLine(r.Left + 3, r.Top + 5, r.Right - 4, r.Bottom - 6);
    log.step("stroke", l);
    CopiedUndo stroke(kreGetUndo());
    EXPECT_TRUE(kreExchangeUndo(&stroke.record));
    log.step("undo stroke", l);
    kreDeleteSurfaceById(id);
    kre::setBackBands(true);
    return log;
}

class RestoreKeptBands : public testing::Test {
protected:
    EngineStateGuard guard;
    void TearDown() override {
        kre::setBackBands(true);
        kre::setRestoreKeepLimit(keepLimit_);
    }

private:
    std::size_t keepLimit_ = kre::restoreKeepLimit();
};

} // namespace

// The restore notes whether each row it wrote is one value; the bands' check
// after it must reach the same verdict as reading the rows back, wherever in
// a row the one differing byte lies.
TEST_F(RestoreKeptBands, RestoredRowsThatDifferAnywhereKeepTheirBandFilled) {
    const Layout layouts[] = {
        // Large enough to be written past the cache, over the engine's threads.
        {"2 MB pages, region streamed", 1501, 1000, {7, 70, 1490, 900}},
        // The bands' check covers the row padding.
        {"whole rows with padding", 1001, 800, {0, 70, 1001, 790}},
        {"small heap layer", 61, 150, {3, 10, 50, 140}},
    };
    for (const Layout& lay : layouts) {
        SCOPED_TRACE(lay.name);
        for (const Odd& odd : kOdds) {
            SCOPED_TRACE(odd.name);
            const Log full = runOdd(lay, odd, false);
            const Log banded = runOdd(lay, odd, true);
            expectSameBytes(full, banded);
            const int atBind = banded.heldAfter("bound");
            ASSERT_GT(atBind, 0);
            // The band with the odd row stays filled in (one plane's band).
            const int missing = odd.channel < 0 ? 0 : 1;
            EXPECT_EQ(banded.heldAfter("undo B"), atBind - missing);
            EXPECT_EQ(banded.heldAfter("undo B again"), atBind - missing);
            EXPECT_EQ(banded.heldAfter("undo A"), atBind);
            EXPECT_EQ(banded.heldAfter("undo stroke"), atBind - missing);
            // Only bands the restore wrote, and made one value, keep their
            // pages (the redo of A writes the same value but the odd byte).
            EXPECT_EQ(banded.keptAfter("undo A"), 2 * bandsUnder(lay.region));
            EXPECT_EQ(banded.keptAfter("redo A"), 2 * bandsUnder(lay.region) - missing);
            // B's one value over whole rows holds the bands it covers whole.
            EXPECT_EQ(banded.keptAfter("redo B"),
                      lay.region.Left == 0 && lay.region.Right == lay.width ? 2 * bandsWithin(lay.region, lay.height) : 0);
        }
    }
}

// The same verdict for one differing byte at every place of a row's first and
// last 70 bytes, in rows lying differently against 64-byte boundaries (the
// wide loop compares whole blocks, the bytes before and after them apart):
// a redo that writes it keeps its band filled in, with the byte in the back.
TEST_F(RestoreKeptBands, ADifferingByteAtEitherEndOfARowKeepsItsBandFilled) {
    resetPaintState();
    constexpr int W = 700, H = 500;   // 1 MB: written past the cache
    TestLayer l(W, H, false);
    makeFlat(l);
    const int id = testSurfaceId();
    ASSERT_TRUE(l.attach(id));
    const TkreRect whole{0, 0, W, H};
    const int bands = (H + Band - 1) / Band;
    ASSERT_EQ(kre::currentHeldBackBands(), bands);
    std::vector<int> places;
    for (int i = 0; i < 70; ++i) places.insert(places.end(), {i, 3 * W - 1 - i});
    for (int row = 300; row < 302; ++row) {   // rows 2100 bytes apart: 12 bytes off each other against 64
        for (const int at : places) {
            SCOPED_TRACE(testing::Message() << "row " << row << " byte " << at);
            std::uint8_t& odd = l.pixels[std::size_t(H - 1 - row) * l.stride + std::size_t(at)];
            auto step = writeStep(l, whole, [&](TestLayer&) { odd ^= 0x40; });
            const Bytes withOdd = l.pixels;
            ASSERT_TRUE(kreExchangeUndo(&step->record));
            ASSERT_EQ(kre::currentHeldBackBands(), bands);
            ASSERT_TRUE(kreExchangeUndo(&step->record));
            EXPECT_EQ(kre::currentHeldBackBands(), bands - 1);
            // The back holds the byte: a rollback over the whole layer keeps it.
            kreRollbackRect(nullptr);
            EXPECT_TRUE(l.pixels == withOdd);
            ASSERT_TRUE(kreExchangeUndo(&step->record));
            ASSERT_EQ(kre::currentHeldBackBands(), bands);
        }
    }
    kreDeleteSurfaceById(id);
}

// Pages kept at an undo serve the redo, a stroke over them and the next
// undo; a commit, a restore elsewhere and a new binding give them back.
TEST_F(RestoreKeptBands, KeptPagesServeRedoAndNewStrokesUntilACommitOrARestoreElsewhere) {
    const TkreRect r1{5, 100, 1400, 700};
    const TkreRect r2{20, 900, 1480, 1300};
    struct Expect {
        const char* step;
        int kept; // colour and alpha bands
    };
    const Expect expects[] = {
        {"undo 1", 2 * bandsUnder(r1)},
        {"redo 1", 0},
        {"undo 1 again", 2 * bandsUnder(r1)},
        {"2 committed", 0},
        {"undo 2", 2 * bandsUnder(r2)},
        {"redo 1 after undo 2", 0},
        {"undo 1 after undo 2", 2 * bandsUnder(r1)},
        {"after a commit on another layer", 0},
        {"redo 1 after another layer", 0},
        {"undo 1 after another layer", 2 * bandsUnder(r1)},
        {"after a restore on another layer", 0},
        {"redo 1 again", 0},
        {"undo 1 before the stroke", 2 * bandsUnder(r1)},
        {"stroke over kept bands", 0},
        {"rebound", 0},
        {"undo stroke after rebinding", -1}, // some, under the stroke
        {"redo stroke", 0},
    };
    auto run = [&](bool bands) {
        kre::setBackBands(bands);
        resetPaintState();
        Log log;
        TestLayer l(1501, 1400, true);
        makeFlat(l);
        const int id = testSurfaceId();
        EXPECT_TRUE(l.attach(id));
        log.step("bound", l);
        const auto first = writeStep(l, r1, [&](TestLayer& t) { t.paint(r1, 200, 10, 90, 255); });
        CopiedUndo& one = *first;
        log.step("1 committed", l);
        auto swap = [&](CopiedUndo& u, const char* what) {
            EXPECT_TRUE(kreExchangeUndo(&u.record)) << what;
            log.step(what, l);
        };
        swap(one, "undo 1");
        swap(one, "redo 1");
        swap(one, "undo 1 again");
        const auto two = writeStep(l, r2, [&](TestLayer& t) { t.paint(r2, 7, 7, 7, 0); });
        log.step("2 committed", l);
        swap(*two, "undo 2");
        swap(one, "redo 1 after undo 2");
        swap(one, "undo 1 after undo 2");
        {
            // A commit on another layer gives the pages back; so does a
            // restore there (only the layer restored last keeps any).
            TestLayer other(300, 200, true);
            makeFlat(other);
            const int otherId = testSurfaceId();
            EXPECT_TRUE(other.attach(otherId));
            const TkreRect r{10, 10, 290, 150};
            const auto o = writeStep(other, r, [&](TestLayer& t) { t.paint(r, 1, 1, 1, 1); });
            EXPECT_TRUE(kreSelectSurfaceById(id));
            log.step("after a commit on another layer", l);
            swap(one, "redo 1 after another layer");
            swap(one, "undo 1 after another layer");
            EXPECT_TRUE(kreSelectSurfaceById(otherId));
            EXPECT_TRUE(kreExchangeUndo(&o->record));
            if (kre::backBands()) {
                EXPECT_GT(kre::currentKeptBackBands(), 0);
            }
            kreDeleteSurfaceById(otherId);
            EXPECT_TRUE(kreSelectSurfaceById(id));
        }
        log.step("after a restore on another layer", l);
        swap(one, "redo 1 again");
        swap(one, "undo 1 before the stroke");
        usePlainBrush(0, kbtSolid, 15, TkreColor(0x3050F0));
        kreDrawLine(30, 150, 1300, 650);
        log.step("stroke over kept bands", l);
        CopiedUndo stroke(kreGetUndo());
        swap(stroke, "undo stroke");
        EXPECT_TRUE(kreSetSurface(l.pixels.data(), l.alphaOrNull(), l.width, l.height, 4));
        log.step("rebound", l);
        swap(stroke, "redo stroke after rebinding");
        swap(stroke, "undo stroke after rebinding");
        swap(stroke, "redo stroke");
        kreDeleteSurfaceById(id);
        kre::setBackBands(true);
        return log;
    };
    const Log full = run(false);
    const Log banded = run(true);
    expectSameBytes(full, banded);
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.step);
        if (e.kept < 0) {
            EXPECT_GT(banded.keptAfter(e.step), 0);
        } else {
            EXPECT_EQ(banded.keptAfter(e.step), e.kept);
        }
    }
    // Every undo leaves the flat layer held whole again.
    const int atBind = banded.heldAfter("bound");
    for (const char* undone : {"undo 1", "undo 2", "undo 1 after undo 2", "rebound", "undo stroke after rebinding"})
        EXPECT_EQ(banded.heldAfter(undone), atBind) << undone;
}

// A restore that would keep more than the limit gives every page back at once;
// one under it keeps them.
TEST_F(RestoreKeptBands, ARestoreKeepsNoMoreThanTheLimit) {
    constexpr int W = 1001, H = 1000;
    const std::size_t bandBytes = std::size_t(Band) * ((W * 3 + 3) & ~3) + std::size_t(Band) * ((W + 3) & ~3);
    const TkreRect small{10, 100, 990, 160}; // one band of each plane
    const TkreRect large{10, 100, 990, 900};
    for (const bool overLimit : {false, true}) {
        SCOPED_TRACE(overLimit ? "over the limit" : "under it");
        kre::setRestoreKeepLimit(bandBytes * (overLimit ? 3 : 2 * bandsUnder(large)));
        resetPaintState();
        TestLayer l(W, H, true);
        makeFlat(l);
        const TestLayer::Snapshot start = l.snapshot();
        const int id = testSurfaceId();
        ASSERT_TRUE(l.attach(id));
        const int held = kre::currentHeldBackBands();
        for (const TkreRect* edit : {&small, &large}) {
            const TkreRect& r = *edit;
            const auto u = writeStep(l, r, [&](TestLayer& t) { t.paint(r, 9, 8, 7, 6); });
            const TestLayer::Snapshot painted = l.snapshot();
            ASSERT_TRUE(kreExchangeUndo(&u->record));
            EXPECT_EQ(l.snapshot(), start);
            EXPECT_EQ(kre::currentHeldBackBands(), held);
            const bool keeps = edit == &small || !overLimit;
            EXPECT_EQ(kre::currentKeptBackBands(), keeps ? 2 * bandsUnder(r) : 0);
            ASSERT_TRUE(kreExchangeUndo(&u->record));
            EXPECT_EQ(l.snapshot(), painted);
            kreRollback();
            EXPECT_EQ(l.snapshot(), painted) << "the back copy holds the redone edit";
            ASSERT_TRUE(kreExchangeUndo(&u->record));
            kreRollback();
            EXPECT_EQ(l.snapshot(), start);
        }
        kreDeleteSurfaceById(id);
    }
}
