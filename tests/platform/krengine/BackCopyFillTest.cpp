// Writing a whole image into the engine's back copy (the sidekick as the back
// copy) fills in only the bands it changes. The reference is the plain way:
// the back copy's address asked for (every band filled in) and the sidekick's
// bytes copied over it. Both ways run on the same layer and every byte the
// program can see afterwards must be the same.
#include "PaintTestState.h"
#include "SurfaceRecorder.h"
#include "TestLayer.h"

#include "../../../platform/krengine/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int Band = kre::Surface::BandRows;

std::uint8_t noise(unsigned& s) {
    s = s * 1664525u + 1013904223u;
    return std::uint8_t(s >> 24);
}

enum class Kind { Flat, OtherFlat, Stripes, Mixed, Noise };

// A colour image of the layer's layout (rows bottom-up, padded to 4 bytes).
Bytes imageOf(Kind kind, int w, int h, int stride, unsigned seed) {
    Bytes b(std::size_t(stride) * h, 0);
    auto px = [&](int x, int y) { return b.data() + std::size_t(h - 1 - y) * stride + std::size_t(x) * 3; };
    auto flat = [&](int top, int bottom, std::uint8_t v0, std::uint8_t v1, std::uint8_t v2) {
        for (int y = std::max(0, top); y < std::min(h, bottom); ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = px(x, y);
                p[0] = v0, p[1] = v1, p[2] = v2;
            }
    };
    auto noisy = [&](int top, int bottom) {
        for (int y = std::max(0, top); y < std::min(h, bottom); ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = px(x, y);
                p[0] = noise(seed), p[1] = noise(seed), p[2] = noise(seed);
            }
    };
    switch (kind) {
    case Kind::Flat: flat(0, h, 30, 140, 250); break;
    case Kind::OtherFlat: flat(0, h, 255, 255, 255); break;
    case Kind::Stripes:
        // A value per band, one band the same as Flat's.
        for (int top = 0; top < h; top += Band) {
            const int i = top / Band;
            if (i == 1) flat(top, top + Band, 30, 140, 250);
            else flat(top, top + Band, std::uint8_t(20 + 37 * i), std::uint8_t(200 - 23 * i), std::uint8_t(90 + 51 * i));
        }
        break;
    case Kind::Mixed:
        // Flat's value with a noisy stretch across a band edge, one pixel off
        // further down, and row padding that is not zero in a flat band.
        flat(0, h, 30, 140, 250);
        noisy(Band - 4, Band + 6);
        if (h > 3 * Band + 5) px(w - 1, 3 * Band + 5)[1] = 141;
        if (h > 5 * Band && stride > w * 3) b[std::size_t(h - 1 - (4 * Band + 2)) * stride + std::size_t(stride) - 1] = 9;
        break;
    case Kind::Noise: noisy(0, h); break;
    }
    return b;
}

using Log = SurfaceRecorder;

struct Case {
    const char* name;
    int width, height;
    bool alpha;
    Kind layer, sidekick;
};

// The sidekick into the back copy, then what a run of the autobrush does with
// it: strokes that read the image under them, undo and redo, a commit, the
// sidekick again over the changed layer, and a rollback.
Log runCase(const Case& c, bool plainCopy, std::vector<std::pair<std::string, int>>* held = nullptr) {
    Log log;
    TestLayer l(c.width, c.height, c.alpha);
    l.pixels = imageOf(c.layer, c.width, c.height, l.stride, 5);
    for (auto& a : l.alpha) a = 0;
    Bytes sidekick = imageOf(c.sidekick, c.width, c.height, l.stride, 11);
    const int id = testSurfaceId();
    EXPECT_TRUE(l.attach(id));
    kreSetSidekick(sidekick.data(), 0);
    auto toBack = [&] {
        if (plainCopy) {
            std::uint8_t* back = nullptr;
            kreGetInternalImage(&back, nullptr);
            std::memcpy(back, sidekick.data(), sidekick.size());
        } else {
            kreSidekickToBackSurface();
        }
    };
    auto note = [&](const std::string& what) {
        if (held) held->emplace_back(what, kre::currentHeldBackBands());
    };
    note("bound");
    toBack();
    note("sidekick");
    log.back("sidekick", l);
    int px = c.width / 2, py = Band + 1, r = 0, g = 0, b = 0;
    kreGetPixelRGB(&py, &px, &r, &g, &b);
    log.add("picked", {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});

    // A stroke whose colour comes from the back copy under it, across bands.
    usePlainBrush(0, kbtNeon, 7, TkreColor(0x2040F0));
    kreGetBrushCommon()->SchemeIndex = 16;
    kreHandMouseDown(0, 1, std::min(c.height - 1, Band - 3));
    kreHandMouseMove(0, c.width / 2, std::min(c.height - 1, Band + 20));
    kreHandMouseUp(0, c.width - 2, std::min(c.height - 1, 3 * Band + 7));
    kreGetBrushCommon()->SchemeIndex = 0;
    log.front("stroke", l);
    CopiedUndo stroke(kreGetUndo());
    log.record("stroke", &stroke.record);
    log.back("after stroke", l);
    if (kreExchangeUndo(&stroke.record)) {
        log.front("undo", l);
        log.back("after undo", l);
        kreExchangeUndo(&stroke.record);
        log.front("redo", l);
    }
    log.back("after redo", l);

    // A plain line, committed; then the sidekick again over that back copy.
    usePlainBrush(1, kbtSolid, 5, TkreColor(0x5AC80A));
    kreDrawLine(2, 3, c.width - 3, c.height - 4);
    log.front("line", l);
    log.record("line", kreGetUndo());
    toBack();
    note("sidekick again");
    log.back("sidekick again", l);
    const TkreRect part{1, Band - 5, c.width - 1, std::min(c.height, 2 * Band + 3)};
    kreSetUndoRect(&part, 1);
    log.record("marked", kreGetUndo());
    kreRollback();
    log.front("rollback", l);
    note("rollback");

    kreDeleteSidekick();
    kreDeleteSurfaceById(id);
    return log;
}

class BackCopyFill : public testing::Test {
protected:
    EngineStateGuard guard;
    void SetUp() override { resetPaintState(); }
};

} // namespace

TEST_F(BackCopyFill, TheSidekickIntoTheBackCopyLeavesTheSameBytesAsAWholeCopy) {
    const Case cases[] = {
        {"flat layer, same flat sidekick", 37, 200, true, Kind::Flat, Kind::Flat},
        {"flat layer, another flat sidekick", 41, 257, false, Kind::Flat, Kind::OtherFlat},
        {"flat layer, striped sidekick", 41, 257, false, Kind::Flat, Kind::Stripes},
        {"flat layer, mixed sidekick", 37, 340, true, Kind::Flat, Kind::Mixed},
        {"flat layer, mixed sidekick, padded rows", 41, 340, false, Kind::Flat, Kind::Mixed},
        {"flat layer, noise sidekick", 33, 150, true, Kind::Flat, Kind::Noise},
        {"noise layer, flat sidekick", 33, 150, true, Kind::Noise, Kind::Flat},
        {"striped layer, mixed sidekick", 41, 340, true, Kind::Stripes, Kind::Mixed},
        {"mixed layer, striped sidekick", 41, 257, false, Kind::Mixed, Kind::Stripes},
        {"large flat layer, mixed sidekick", 1500, 1000, true, Kind::Flat, Kind::Mixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Log plain = runCase(c, true);
        const Log banded = runCase(c, false);
        ASSERT_NO_FATAL_FAILURE(expectSameSteps(plain, banded));
    }
}

TEST_F(BackCopyFill, TheSidekickFillsInOnlyTheBandsWhereItIsNotOneValue) {
    constexpr int W = 41, H = 6 * Band; // no alpha: colour bands only
    struct Expect {
        const char* name;
        Kind sidekick;
        int held; // colour bands held after the sidekick went in
    };
    const Expect expects[] = {
        {"the same value", Kind::Flat, 6},
        {"another value", Kind::OtherFlat, 6},
        {"a value per band", Kind::Stripes, 6},
        // Noise across the edge of bands 0 and 1, a pixel off in band 3,
        // padding in band 4.
        {"mostly flat", Kind::Mixed, 2},
        {"noise", Kind::Noise, 0},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.name);
        std::vector<std::pair<std::string, int>> held;
        runCase({e.name, W, H, false, Kind::Flat, e.sidekick}, false, &held);
        ASSERT_GE(held.size(), 2u);
        EXPECT_EQ(held[0].second, 6);
        EXPECT_EQ(held[1].second, e.held);
    }
}
