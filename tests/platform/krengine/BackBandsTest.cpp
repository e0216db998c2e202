// The engine's back copy holds bands of one value without copying them. Every
// public call that reads or writes the back copy must see the same bytes as
// with a full copy: each scenario runs twice on the same layer, once with the
// bands switched off (the plain full copy) and once on, and every byte the
// program can see is compared.
#include "TestLayer.h"

#include "../../../platform/krengine/Surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Kind { Transparent, Flat, Mixed, Noise };

struct Layout {
    const char* name;
    int width, height;
    bool alpha;
    Kind kind;
};

std::uint8_t noise(unsigned& s) {
    s = s * 1664525u + 1013904223u;
    return std::uint8_t(s >> 24);
}

// The layer's bytes, padding included, as the program would hand it over.
void makeLayer(TestLayer& l, Kind kind) {
    unsigned seed = 99;
    auto flat = [&](int top, int bottom, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
        if (top < bottom) l.paint({0, top, l.width, bottom}, b, g, r, a);
    };
    std::fill(l.pixels.begin(), l.pixels.end(), 0);
    std::fill(l.alpha.begin(), l.alpha.end(), 0);
    switch (kind) {
    case Kind::Transparent: flat(0, l.height, 255, 255, 255, 0); break;
    case Kind::Flat: flat(0, l.height, 30, 140, 250, 77); break;
    case Kind::Mixed: {
        // Flat rows across band edges, a noisy stretch, another colour, one
        // pixel off in a flat stretch, and padding that is not zero.
        flat(0, l.height, 12, 34, 56, 255);
        flat(70, l.height, 200, 100, 0, 0);
        for (int y = 40; y < std::min(l.height, 100); ++y)
            for (int x = 0; x < l.width; ++x) {
                std::uint8_t* p = l.at(x, y);
                p[0] = noise(seed), p[1] = noise(seed), p[2] = noise(seed);
                if (!l.alpha.empty()) *l.alphaAt(x, y) = noise(seed);
            }
        if (l.height > 150) l.at(l.width - 1, 150)[1] = 1;
        if (l.height > 190 && l.stride > l.width * 3) l.pixels[std::size_t(l.height - 1 - 190) * l.stride + l.stride - 1] = 9;
        break;
    }
    case Kind::Noise:
        for (auto& b : l.pixels) b = noise(seed);
        for (auto& b : l.alpha) b = noise(seed);
        break;
    }
}

struct Recorder {
    std::vector<std::pair<std::string, Bytes>> items;
    void add(const std::string& what, const Bytes& b) { items.emplace_back(what, b); }
    void add(const std::string& what, const std::uint8_t* p, std::size_t n) { add(what, p ? Bytes(p, p + n) : Bytes{}); }
    void front(const std::string& what, const TestLayer& l) {
        add(what + " front", l.pixels);
        add(what + " front alpha", l.alpha);
    }
    void record(const std::string& what, const structUndoData* r) {
        if (!r) return add(what + " no record", Bytes{});
        const TkreRect g = r->Region;
        add(what + " region", reinterpret_cast<const std::uint8_t*>(&g), sizeof g);
        add(what + " record", r->Pixels, r->Pixels ? std::size_t(r->PixelsSize) : 0);
        add(what + " record alpha", r->Alpha, r->Alpha ? std::size_t(r->AlphaSize) : 0);
    }
    // The back copy as a rollback of the whole surface gives it, without
    // asking for its address; the front is put back afterwards.
    void back(const std::string& what, TestLayer& l) {
        const Bytes p = l.pixels, a = l.alpha;
        kreRollbackRect(nullptr);
        front(what + " back", l);
        l.pixels = p;
        l.alpha = a;
    }
};

// A rectangle written straight into the front, as the program's own commands do.
void scribble(TestLayer& l, const TkreRect& r, unsigned seed) {
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) {
            std::uint8_t* p = l.at(x, y);
            p[0] = noise(seed), p[1] = noise(seed), p[2] = noise(seed);
            if (!l.alpha.empty()) *l.alphaAt(x, y) = noise(seed);
        }
}

TkreRect within(const TestLayer& l, int left, int top, int right, int bottom) {
    return {std::min(left, l.width - 1), std::min(top, l.height - 1), std::min(right, l.width), std::min(bottom, l.height)};
}

Recorder runScenario(const Layout& lay, bool bands) {
    kre::setBackBands(bands);
    Recorder log;
    TestLayer l(lay.width, lay.height, lay.alpha);
    makeLayer(l, lay.kind);
    const int id = testSurfaceId();
    EXPECT_TRUE(l.attach(id));
    log.back("bound", l);

    // Marked first, then written, then committed; a region across a band edge.
    const TkreRect r1 = within(l, 3, 60, 20, 70);
    kreSetUndoRect(&r1, 1);
    log.record("mark first", kreGetUndo());
    scribble(l, r1, 1);
    kreCommit();
    log.back("after commit", l);

    // Written first, then marked: the record holds the bytes from before the write.
    const TkreRect r2 = within(l, 1, 120, l.width - 2, 135);
    const TestLayer::Snapshot before = l.snapshot();
    scribble(l, r2, 2);
    kreSetUndoRect(&r2, 1);
    const structUndoData* rec2 = kreGetUndo();
    log.record("write then mark", rec2);
    bool same = true;
    for (int y = r2.Top; y < r2.Bottom; ++y)
        for (int x = r2.Left; x < r2.Right; ++x)
            for (int k = 0; k < 3; ++k)
                same = same && rec2->Pixels[(std::size_t(y - r2.Top) * (r2.Right - r2.Left) + (x - r2.Left)) * 3 + k] ==
                                   before.pixels[std::size_t(l.height - 1 - y) * l.stride + std::size_t(x) * 3 + k];
    EXPECT_TRUE(same) << "the record holds the bytes from before the write";
    CopiedUndo written(rec2);
    kreCommit();

    // A preview rolled back in part, then whole.
    const TkreRect r3 = within(l, 0, 50, l.width, 140);
    scribble(l, r3, 3);
    const TkreRect part = within(l, 5, 62, 30, 131);
    kreRollbackRect(&part);
    log.front("rollback rect", l);
    kreRollback();
    log.front("rollback", l);

    // An engine apply over a region, and the record taken without a copy.
    const TkreRect r4 = within(l, 4, 30, l.width - 1, 190);
    kreProcArithBool(&r4, 6, 255);
    log.front("apply", l);
    log.record("apply", kreGetUndo());
    const TkreRect r5 = within(l, 0, 63, l.width, 129);
    kreSetUndoRect(&r5, 1);
    structUndoData taken{};
    if (kreTakeUndo(&taken)) {
        log.record("taken", &taken);
        delete[] taken.Pixels;
        delete[] taken.Alpha;
    }
    kreCommit();
    log.back("after take", l);

    // Sync both ways after writing the front.
    scribble(l, within(l, 0, 0, l.width, 3), 4);
    kreSyncBackSurface();
    log.back("sync back", l);
    scribble(l, within(l, 7, 64, 9, 66), 5);
    kreSyncFrontSurface();
    log.front("sync front", l);

    // The front made flat again and committed whole (no region marked).
    makeLayer(l, lay.kind);
    kreCommit();
    log.back("flat commit", l);
    kreSetUndoRect(nullptr, 1);
    log.record("whole", kreGetUndo());
    kreCommit();

    // Bound again over changed bytes.
    scribble(l, within(l, 0, 100, l.width, 101), 6);
    EXPECT_TRUE(kreSetSurface(l.pixels.data(), l.alphaOrNull(), l.width, l.height, 4));
    log.back("rebound", l);
    int px = 0, py = l.height - 1, r = 0, g = 0, b = 0;
    kreGetPixelRGB(&py, &px, &r, &g, &b);
    log.add("picked", {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});

    // A record written back into held bands, then swapped in place.
    log.record("restore written", kreRestoreUndo(&written.record));
    log.front("restore written", l);
    log.back("after restore written", l);
    if (kreExchangeUndo(&written.record)) {
        log.front("exchange written", l);
        log.record("exchange written", &written.record);
    }
    log.back("after exchange written", l);

    // A stroke across several bands; its record, then undo and redo by exchange.
    usePlainBrush(0, kbtSolid, 5, TkreColor(0x5AC80A));
    kreDrawLine(2, 5, l.width - 3, l.height - 4);
    log.front("stroke", l);
    CopiedUndo stroke(kreGetUndo());
    log.record("stroke", &stroke.record);
    log.back("after stroke", l);
    if (kreExchangeUndo(&stroke.record)) {
        log.front("undo", l);
        log.record("undo", &stroke.record);
        kreExchangeUndo(&stroke.record);
        log.front("redo", l);
    }
    log.record("restore", kreRestoreUndo(&stroke.record));
    log.front("restore", l);
    log.back("after restore", l);

    // Each of these on a binding just made, so it meets held bands: a soft
    // hand stroke across band edges, a scheme that reads the image under the
    // stroke, an apply over a region, a filled and outlined figure.
    const auto rebind = [&] { EXPECT_TRUE(kreSetSurface(l.pixels.data(), l.alphaOrNull(), l.width, l.height, 4)); };
    const auto after = [&](const std::string& what) {
        log.front(what, l);
        log.record(what, kreGetUndo());
        log.back("after " + what, l);
    };
    makeLayer(l, lay.kind);
    rebind();
    usePlainBrush(1, kbtNeon, 9, TkreColor(0x2040F0));
    kreHandMouseDown(0, 1, std::min(l.height - 1, 60));
    kreHandMouseMove(0, l.width / 2, std::min(l.height - 1, 66));
    kreHandMouseUp(0, l.width - 2, std::min(l.height - 1, 70));
    after("hand");
    rebind();
    kreGetBrushCommon()->SchemeIndex = 16;
    kreHandMouseDown(0, 2, std::min(l.height - 1, 130));
    kreHandMouseUp(0, l.width - 2, std::min(l.height - 1, 126));
    kreGetBrushCommon()->SchemeIndex = 0;
    after("image scheme");
    rebind();
    kreGetBrushCommon()->Capacity = 40;
    const TkreRect r6 = within(l, 2, 62, l.width - 5, 131);
    kreApplyOnImage(&r6, katWholeImage);
    after("apply on image");
    rebind();
    TkreShapeParams shape{};
    shape.Filled = shape.Outlined = shape.Closed = true;
    kreDrawRectangle(3, std::min(l.height - 2, 50), l.width - 4, std::min(l.height - 1, 140), &shape);
    after("figure");

    // The sidekick as the back copy.
    Bytes sidekick(l.pixels.size());
    unsigned s = 7;
    for (auto& v : sidekick) v = noise(s);
    kreSetSidekick(sidekick.data(), 0);
    kreSidekickToBackSurface();
    kreDeleteSidekick();
    log.back("sidekick", l);
    makeLayer(l, lay.kind);
    kreSyncBackSurface();

    // The back copy by its address, as a script sees it, and written through it.
    std::uint8_t* back = nullptr;
    std::uint8_t* backAlpha = nullptr;
    kreGetInternalImage(&back, &backAlpha);
    log.add("internal", back, l.pixels.size());
    log.add("internal alpha", backAlpha, backAlpha ? l.alpha.size() : 0);
    if (back) back[std::size_t(l.height - 1 - l.height / 2) * l.stride] ^= 0x5A;
    kreRollback();
    log.front("written through", l);

    kreDeleteSurfaceById(id);
    kre::setBackBands(true);
    return log;
}

const Layout kLayouts[] = {
    {"transparent 37x200", 37, 200, true, Kind::Transparent},
    {"flat 64x64", 64, 64, false, Kind::Flat},
    {"flat alpha 130x129", 130, 129, true, Kind::Flat},
    {"mixed 37x200", 37, 200, true, Kind::Mixed},
    {"mixed 41x257 no alpha", 41, 257, false, Kind::Mixed},
    {"noise 33x70", 33, 70, true, Kind::Noise},
    {"transparent 1100x1000", 1100, 1000, true, Kind::Transparent}, // alpha over 1 MB
    {"mixed 1500x1000", 1500, 1000, true, Kind::Mixed}, // colour in 2 MB pages
};

class BackBands : public testing::Test {
protected:
    EngineStateGuard guard;
    void TearDown() override { kre::setBackBands(true); }
};

} // namespace

TEST_F(BackBands, EveryCallSeesTheSameBytesAsWithAFullCopy) {
    for (const Layout& lay : kLayouts) {
        SCOPED_TRACE(lay.name);
        const Recorder full = runScenario(lay, false);
        const Recorder banded = runScenario(lay, true);
        ASSERT_EQ(full.items.size(), banded.items.size());
        for (std::size_t i = 0; i < full.items.size(); ++i) {
            SCOPED_TRACE(full.items[i].first);
            ASSERT_EQ(full.items[i].first, banded.items[i].first);
            ASSERT_TRUE(full.items[i].second == banded.items[i].second);
        }
    }
}

TEST_F(BackBands, AFlatLayerIsHeldWithoutACopyAndAPhotoIsCopied) {
    struct Case {
        Layout lay;
        int held; // colour and alpha bands held at binding
    };
    const Case cases[] = {
        {{"transparent", 50, 200, true, Kind::Transparent}, 4 + 4},
        {{"flat, no alpha", 50, 129, false, Kind::Flat}, 3},
        {{"mixed", 37, 200, true, Kind::Mixed}, 1 + 1 + 1},
        {{"noise", 40, 130, true, Kind::Noise}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lay.name);
        TestLayer l(c.lay.width, c.lay.height, c.lay.alpha);
        makeLayer(l, c.lay.kind);
        const int id = testSurfaceId();
        ASSERT_TRUE(l.attach(id));
        EXPECT_EQ(kre::currentHeldBackBands(), c.held);
        // Reading the record of a held band leaves it held.
        const TkreRect r{0, 0, 5, 5};
        kreSetUndoRect(&r, 1);
        kreCommit();
        EXPECT_EQ(kre::currentHeldBackBands(), c.held);
        // The back copy by its address is all there.
        std::uint8_t* back = nullptr;
        std::uint8_t* backAlpha = nullptr;
        kreGetInternalImage(&back, &backAlpha);
        EXPECT_EQ(kre::currentHeldBackBands(), 0);
        kreDeleteSurfaceById(id);
    }
}

TEST(ZeroedPagesHuge, ALargeBufferInTwoMegabytePagesIsZeroWritableAndMovable) {
    for (const std::size_t n : {std::size_t(1000), std::size_t(3) << 20, (std::size_t(9) << 20) + 12345}) {
        SCOPED_TRACE(n);
        kre::ZeroedPages p(n, true);
        ASSERT_EQ(p.size(), n);
        for (std::size_t i = 0; i < n; i += 4093) ASSERT_EQ(p.data()[i], 0);
        EXPECT_EQ(p.data()[n - 1], 0);
        p.data()[0] = 1;
        p.data()[n - 1] = 2;
        kre::ZeroedPages q(std::move(p));
        EXPECT_TRUE(p.empty());
        EXPECT_EQ(q.data()[0], 1);
        EXPECT_EQ(q.data()[n - 1], 2);
    }
}
