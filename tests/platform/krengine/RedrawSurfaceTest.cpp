// kreRedrawSurface: the program draws the whole front anew, a band of rows at a time on the
// engine's threads, with the undo record and the commit made in the same pass. It must leave
// what the plain sequence leaves (kreSetUndoRect(null, 1), the drawing, kreSetUndoRect(null,
// 0), kreCommit): the same front, record, back copy and held bands, and undo after it must
// give the same bytes.
#include "TestLayer.h"

#include "../../../platform/krengine/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint8_t noise(unsigned x, unsigned y, unsigned seed) {
    unsigned s = x * 73856093u ^ y * 19349663u ^ seed * 83492791u;
    s = s * 1664525u + 1013904223u;
    return std::uint8_t(s >> 24);
}

// What a layer holds before the drawing.
enum class Before { White, BandColours, Noise };
// What the drawing writes.
enum class Drawn { Noise, FlatBands, Same, OnePixelOff };

constexpr int Band = kre::Surface::BandRows;

void fillBefore(TestLayer& l, Before kind) {
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) {
            std::uint8_t* p = l.at(x, y);
            const int b = y / Band;
            switch (kind) {
            case Before::White: p[0] = p[1] = p[2] = 255; break;
            case Before::BandColours:
                // A colour per band, one band of noise.
                if (b == 1) p[0] = noise(x, y, 1), p[1] = noise(x, y, 2), p[2] = noise(x, y, 3);
                else p[0] = std::uint8_t(20 + 37 * b), p[1] = std::uint8_t(200 - 23 * b), p[2] = std::uint8_t(90 + 51 * b);
                break;
            case Before::Noise: p[0] = noise(x, y, 4), p[1] = noise(x, y, 5), p[2] = noise(x, y, 6); break;
            }
        }
}

// Rows [top, bottom) of the drawing, padding included (pad: a value other than zero checks
// the padding's way into the back copy; with one, no band is one value throughout). Safe on
// several threads at once.
void drawRows(TestLayer& l, Drawn kind, const TestLayer& before, std::uint8_t pad, int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* row = l.at(0, y);
        for (int i = l.width * 3; i < l.stride; ++i) row[i] = pad;
        for (int x = 0; x < l.width; ++x) {
            std::uint8_t* p = l.at(x, y);
            const int b = y / Band;
            switch (kind) {
            case Drawn::Noise: p[0] = noise(x, y, 7), p[1] = noise(x, y, 8), p[2] = noise(x, y, 9); break;
            case Drawn::FlatBands:
                // Bands 0 and 2 one new colour each (they stay held), band 3 white (as
                // before in a white layer), the rest noise.
                if (b == 0) p[0] = 1, p[1] = 2, p[2] = 3;
                else if (b == 2) p[0] = 200, p[1] = 0, p[2] = 99;
                else if (b == 3) p[0] = p[1] = p[2] = 255;
                else p[0] = noise(x, y, 10), p[1] = noise(x, y, 11), p[2] = noise(x, y, 12);
                break;
            case Drawn::Same: std::memcpy(p, const_cast<TestLayer&>(before).at(x, y), 3); break;
            case Drawn::OnePixelOff:
                // One colour everywhere but the last pixel of each band's last row.
                p[0] = 40, p[1] = 50, p[2] = 60;
                if (x == l.width - 1 && (y % Band == Band - 1 || y == l.height - 1)) p[1] = 51;
                break;
            }
        }
    }
}

struct Outcome {
    Bytes front, back, record;
    TkreRect region{};
    bool sizeChanged = false;
    int held = 0;
    Bytes undoneFront, undoneBack;
    int undoneHeld = 0;
};

// The back copy as a rollback of the whole surface gives it; the front is put back after.
Bytes backOf(TestLayer& l) {
    const Bytes front = l.pixels;
    kreRollbackRect(nullptr);
    Bytes back = l.pixels;
    l.pixels = front;
    return back;
}

// One way of drawing on a fresh layer: the plain sequence or the one pass. `written`
// changes the front without a commit first, so the record must come from the back copy.
Outcome run(int id, int width, int height, std::uint8_t pad, Before before, Drawn drawn, bool written, bool onePass,
            std::vector<std::pair<int, int>>* calls) {
    TestLayer l(width, height, false);
    fillBefore(l, before);
    EXPECT_TRUE(l.attach(id));
    const TestLayer old = l;
    if (written)
        for (int y = 0; y < height; y += 3) l.at(std::min(width - 1, y % 17), y)[0] ^= 0x81;
    Outcome o;
    if (onePass) {
        struct Context {
            TestLayer* layer;
            const TestLayer* old;
            Drawn drawn;
            std::uint8_t pad;
            std::mutex mutex;
            std::vector<std::pair<int, int>>* calls;
        } c{&l, &old, drawn, pad, {}, calls};
        EXPECT_TRUE(kreRedrawSurface(
            [](int top, int bottom, void* p) {
                auto& c = *static_cast<Context*>(p);
                drawRows(*c.layer, c.drawn, *c.old, c.pad, top, bottom);
                std::lock_guard lock(c.mutex);
                if (c.calls) c.calls->emplace_back(top, bottom);
            },
            &c));
    } else {
        kreSetUndoRect(nullptr, 1);
        drawRows(l, drawn, old, pad, 0, height);
    }
    const CopiedUndo record(kreGetUndo());
    if (!onePass) {
        kreSetUndoRect(nullptr, 0);
        kreCommit();
    }
    o.front = l.pixels;
    o.record = record.pixels;
    o.region = record.record.Region;
    o.sizeChanged = record.record.SizeChanged;
    o.held = kre::currentHeldBackBands();
    o.back = backOf(l);
    // Undo as the container does it: the record swapped in place.
    structUndoData swap = record.record;
    Bytes bytes = record.pixels;
    swap.Pixels = bytes.data();
    EXPECT_TRUE(kreExchangeUndo(&swap));
    o.undoneFront = l.pixels;
    o.undoneHeld = kre::currentHeldBackBands();
    o.undoneBack = backOf(l);
    kreDeleteSurfaceById(id);
    return o;
}

}  // namespace

TEST(RedrawSurface, LeavesWhatRecordDrawAndCommitLeave) {
    kreInit();
    struct Layout {
        const char* name;
        int width, height;
        std::uint8_t pad;
    };
    const Layout layouts[] = {
        {"padded rows, last band short", 333, 300, 0x5A},
        {"padded rows, padding left zero", 333, 300, 0},
        {"one short band", 7, 5, 0},
        {"many bands, spread over threads, no padding", 612, 450, 0},
    };
    const Before befores[] = {Before::White, Before::BandColours, Before::Noise};
    const Drawn drawns[] = {Drawn::Noise, Drawn::FlatBands, Drawn::Same, Drawn::OnePixelOff};
    int id = 9100;
    for (const bool bands : {true, false}) {
        kre::setBackBands(bands);
        for (const Layout& lay : layouts) {
            // Without bands the back copy is a plain copy: one layout is enough.
            if (!bands && &lay != &layouts[0]) continue;
            for (const Before before : befores)
                for (const Drawn drawn : drawns)
                    for (const bool written : {false, true}) {
                        SCOPED_TRACE(std::string(lay.name) + ", before " + std::to_string(int(before)) + ", drawn " +
                                     std::to_string(int(drawn)) + (written ? ", front written" : "") +
                                     (bands ? "" : ", bands off"));
                        std::vector<std::pair<int, int>> calls;
                        const Outcome plain = run(++id, lay.width, lay.height, lay.pad, before, drawn, written, false, nullptr);
                        const Outcome pass = run(++id, lay.width, lay.height, lay.pad, before, drawn, written, true, &calls);
                        EXPECT_TRUE(pass.front == plain.front);
                        EXPECT_TRUE(pass.back == plain.back);
                        EXPECT_TRUE(pass.back == pass.front);
                        EXPECT_TRUE(pass.record == plain.record);
                        EXPECT_TRUE(kre::sameRect(pass.region, plain.region));
                        EXPECT_EQ(pass.sizeChanged, plain.sizeChanged);
                        EXPECT_EQ(pass.held, plain.held);
                        EXPECT_TRUE(pass.undoneFront == plain.undoneFront);
                        EXPECT_TRUE(pass.undoneBack == plain.undoneBack);
                        EXPECT_EQ(pass.undoneHeld, plain.undoneHeld);
                        // Every row drawn once, each call inside one band.
                        std::vector<int> times(std::size_t(lay.height), 0);
                        for (const auto& [top, bottom] : calls) {
                            ASSERT_LT(top, bottom);
                            EXPECT_EQ(top / Band, (bottom - 1) / Band);
                            for (int y = top; y < bottom; ++y) ++times[std::size_t(y)];
                        }
                        EXPECT_EQ(std::count(times.begin(), times.end(), 1), lay.height);
                    }
        }
    }
    kre::setBackBands(true);
}

// Refused where the one pass cannot stand for the sequence: the layer is left as it was and
// nothing is drawn.
TEST(RedrawSurface, RefusesSurfacesWithAlphaAndNoSurface) {
    kreInit();
    auto never = [](int, int, void* called) { *static_cast<bool*>(called) = true; };
    bool called = false;
    TestLayer l(40, 30, true);
    ASSERT_TRUE(l.attach(9090));
    const TestLayer::Snapshot before = l.snapshot();
    EXPECT_FALSE(kreRedrawSurface(never, &called));
    EXPECT_TRUE(l.snapshot() == before);
    EXPECT_TRUE(l.back() == before);
    kreDeleteSurfaceById(9090);
    EXPECT_FALSE(kreSelectSurfaceById(9090));
    EXPECT_FALSE(kreRedrawSurface(never, &called));
    EXPECT_FALSE(called);
    TestLayer m(10, 10, false);
    ASSERT_TRUE(m.attach(9091));
    EXPECT_FALSE(kreRedrawSurface(nullptr, nullptr));
    kreDeleteSurfaceById(9091);
}
