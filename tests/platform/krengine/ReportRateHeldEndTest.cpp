// A hand stroke that holds back its round end between moves (kreHandHoldRoundEnd)
// against the same stroke painted with the end drawn at every move: the layer read
// after kreHandShowStroke must hold exactly the bytes the plain stroke left at that
// move, whether the reader asks after every move or only now and then, and the
// release must leave the same layer, back copy and undo record. Paths that wave,
// tremble, turn back on themselves, jump, leave the layer and run along its edge;
// tips from 3 to 200 px and the variants that change how a pixel is blended.
#include "ByteHash.h"
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kW = 360, kH = 260;

using bytehash::hashBytes;
using bytehash::mix;

std::uint64_t hashLayer(const TestLayer& layer)
{
    return bytehash::hashBytesWide(bytehash::hashBytesWide(1, layer.pixels.data(), layer.pixels.size()), layer.alpha.data(),
                                   layer.alpha.size());
}

enum class Path { Wave, Tremble, TurnBack, Jumps, Edge };

// Reports `every` px apart along the path (and the points a hand would give).
std::vector<std::pair<int, int>> pathOf(Path kind, int every)
{
    std::vector<std::pair<int, int>> path;
    unsigned seed = 977u + unsigned(every);
    auto chance = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % 1000);
    };
    for (int t = 0; t <= 560; t += every) {
        int x = -24 + t * 2 / 3 + static_cast<int>(std::lround(25.0 * std::cos(t / 40.0)));
        int y = 130 + static_cast<int>(std::lround(90.0 * std::sin(t / 70.0)));
        switch (kind) {
        case Path::Wave: break;
        case Path::Tremble:
            x += chance() % 7 - 3;
            y += chance() % 7 - 3;
            break;
        case Path::TurnBack:
            // Back and forth across the layer, a little lower each time.
            x = 60 + ((t / 40) % 2 ? (t % 40) * 6 : (40 - t % 40) * 6);
            y = 40 + t / 3;
            break;
        case Path::Edge:
            // In from far off the layer, then along its top edge, in and out.
            x = -80 + t;
            y = static_cast<int>(std::lround(20.0 * std::sin(t / 25.0)));
            break;
        case Path::Jumps:
            if (chance() < 40) {
                x += chance() % 240 - 120;
                y += chance() % 240 - 120;
            }
            break;
        }
        path.push_back({x, y});
    }
    return path;
}

void softTip(int size, int falloff)
{
    resetPaintState();
    kreSelectBrush(0);
    kreSetBrush(kbtNeon);
    auto* n = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
    n->FallofIndex = falloff;
    n->LinearValue = 50;
    n->TrigonometricValue = 40;
    TkreBrushCommon* c = kreGetBrushCommon();
    c->Size = size;
    c->PrimaryColor = 0x2040C0;
}

// A plane of soft diagonal bands, bottom-up like the program's masks.
std::vector<std::uint8_t> bands(int period)
{
    const int stride = (kW + 3) & ~3;
    std::vector<std::uint8_t> plane(std::size_t(stride) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            plane[std::size_t(kH - 1 - y) * std::size_t(stride) + std::size_t(x)] =
                static_cast<std::uint8_t>(std::abs(((x + 2 * y) % (2 * period)) - period) * 255 / period);
    return plane;
}

struct Case {
    std::string name;
    int size;
    int every;      // px between reports
    int falloff;    // 0 linear, 1 quadratic, 2 cosine
    bool alpha;
    Path path;
    std::function<void()> setup;   // after the tip
};

// What one way of painting a case gave: the layer at each move where it was
// read (0 where it was not), at the release, and the record and back copy.
struct Painted {
    std::vector<std::uint64_t> moves;
    std::uint64_t released = 0;
    std::uint64_t record = 0;
    std::uint64_t back = 0;
};

enum class Way { Plain, ShowEveryMove, ShowNowAndThen };

Painted paint(const Case& k, Way way)
{
    TestLayer layer(kW, kH, k.alpha, 7);
    const int id = testSurfaceId();
    EXPECT_TRUE(layer.attach(id));
    softTip(k.size, k.falloff);
    std::vector<std::uint8_t> selection;
    if (k.setup)
        k.setup();
    if (kreGetRenderParams()->SelClipping) {
        selection = bands(40);
        kreSetSelection(selection.data(), 0);
    }
    kreHandHoldRoundEnd(way != Way::Plain);
    const auto path = pathOf(k.path, k.every);
    Painted out;
    kreHandMouseDown(0, path[0].first, path[0].second);
    for (std::size_t i = 1; i < path.size(); ++i) {
        kreHandMouseMove(0, path[i].first, path[i].second);
        const bool read = way != Way::ShowNowAndThen || i % 7 == 3;
        if (read && way != Way::Plain)
            kreHandShowStroke();
        out.moves.push_back(read ? hashLayer(layer) : 0);
    }
    kreHandMouseUp(0, path.back().first, path.back().second);
    kreHandHoldRoundEnd(false);
    out.released = hashLayer(layer);
    if (const structUndoData* u = kreGetUndo()) {
        std::uint64_t h = mix(mix(mix(mix(2, std::uint32_t(u->Region.Left)), std::uint32_t(u->Region.Top)), std::uint32_t(u->Region.Right)),
                              std::uint32_t(u->Region.Bottom));
        if (u->Pixels && u->PixelsSize > 0)
            h = hashBytes(h, u->Pixels, std::size_t(u->PixelsSize));
        if (u->Alpha && u->AlphaSize > 0)
            h = hashBytes(h, u->Alpha, std::size_t(u->AlphaSize));
        out.record = h;
    }
    const TestLayer::Snapshot back = layer.back();
    out.back = hashBytes(hashBytes(3, back.pixels.data(), back.pixels.size()), back.alpha.data(), back.alpha.size());
    kreDeleteSelection();
    kreDeleteSurfaceById(id);
    return out;
}

void expectSame(const Painted& plain, const Painted& held, const std::string& what)
{
    ASSERT_EQ(plain.moves.size(), held.moves.size()) << what;
    for (std::size_t i = 0; i < held.moves.size(); ++i)
        if (held.moves[i] != 0 && held.moves[i] != plain.moves[i]) {
            ADD_FAILURE() << what << ": the layer read after move " << i + 1 << " differs";
            break;
        }
    EXPECT_EQ(held.released, plain.released) << what << ": the layer at the release";
    EXPECT_EQ(held.record, plain.record) << what << ": the undo record";
    EXPECT_EQ(held.back, plain.back) << what << ": the back copy";
}

TEST(ReportRateHeldEnd, ReadersSeeAndTheReleaseLeavesTheBytesOfTheEndDrawnAtEveryMove)
{
    EngineStateGuard guard;
    const std::function<void()> plain;
    std::vector<Case> cases;
    // The bench's soft tips at every report rate, on each kind of path.
    for (int size : {3, 5, 33, 129})
        for (int every : {1, 2, 4, 16})
            for (Path p : {Path::Wave, Path::Tremble, Path::TurnBack, Path::Jumps})
                cases.push_back({"soft", size, every, 0, false, p, plain});
    // From a start that changes nothing, along the layer's edge where the
    // pieces and the held ends are cut.
    for (int size : {5, 33, 129})
        for (int every : {1, 4})
            cases.push_back({"edge", size, every, 0, false, Path::Edge, plain});
    // Other falloffs, alpha and the blends.
    cases.push_back({"quadratic", 64, 1, 1, false, Path::Wave, plain});
    cases.push_back({"cosine", 200, 2, 2, false, Path::TurnBack, plain});
    cases.push_back({"cosine", 12, 1, 2, false, Path::Tremble, plain});
    cases.push_back({"alpha", 33, 1, 0, true, Path::Wave, plain});
    cases.push_back({"alpha", 129, 2, 0, true, Path::TurnBack, plain});
    cases.push_back({"erase", 64, 1, 0, true, Path::Tremble, [] { kreGetDrawParams()->DrawMode = 2; }});
    cases.push_back({"capacity 45", 129, 1, 0, false, Path::Wave, [] { kreGetBrushCommon()->Capacity = 45; }});
    cases.push_back({"selection", 64, 1, 0, false, Path::Jumps, [] { kreGetRenderParams()->SelClipping = true; }});
    cases.push_back({"chalk", 33, 1, 0, false, Path::Wave, [] { kreGetBrushCommon()->ChalkOn = true; }});
    // Values that change from dab to dab: ends shown under the next run.
    cases.push_back({"size vary", 40, 1, 0, false, Path::Tremble, [] { kreGetBrushCommon()->SizeVary = 30; }});
    cases.push_back({"capacity vary", 40, 2, 0, false, Path::Wave, [] { kreGetBrushCommon()->CapVary = 30; }});
    cases.push_back({"colour vary", 40, 1, 0, false, Path::TurnBack, [] { kreGetBrushCommon()->ColorVary = 40; }});
    for (const Case& k : cases) {
        const std::string what = k.name + " " + std::to_string(k.size) + " px every " + std::to_string(k.every) + " px, path " +
                                 std::to_string(int(k.path));
        const Painted plain = paint(k, Way::Plain);
        expectSame(plain, paint(k, Way::ShowEveryMove), what + ", shown after every move");
        expectSame(plain, paint(k, Way::ShowNowAndThen), what + ", shown now and then");
    }
}

// Holding back is not a no-op: a soft tip's end really waits for the reader, and
// showing it, turning the hold off mid-stroke or a new press paints it.
TEST(ReportRateHeldEnd, TheEndWaitsForItsReaderAndEveryWayOutPaintsIt)
{
    EngineStateGuard guard;
    struct Out {
        const char* name;
        std::function<void(bool held)> out;   // called with the stroke open (and an end held)
    };
    const std::vector<Out> ways = {
        {"show", [](bool held) { EXPECT_EQ(kreHandShowStroke(), held); }},
        {"hold off", [](bool) { kreHandHoldRoundEnd(false); }},
        {"new press", [](bool) { kreHandMouseDown(0, 300, 200); }},
    };
    for (const Out& w : ways) {
        TestLayer plain(kW, kH, false, 9), held(kW, kH, false, 9);
        const int id = testSurfaceId();
        softTip(33, 0);
        auto stroke = [&](TestLayer& layer, bool hold) {
            EXPECT_TRUE(layer.attach(id));
            kreHandHoldRoundEnd(hold);
            kreHandMouseDown(0, 40, 60);
            for (int x = 41; x <= 140; ++x)
                kreHandMouseMove(0, x, 60 + x / 5);
        };
        stroke(plain, false);
        const TestLayer::Snapshot drawn = plain.snapshot();
        w.out(false);
        const TestLayer::Snapshot plainAfter = plain.snapshot();
        kreHandMouseUp(0, 140, 88);
        kreDeleteSurfaceById(id);

        stroke(held, true);
        EXPECT_FALSE(held.snapshot() == drawn) << w.name << ": the end was not held back";
        w.out(true);
        EXPECT_TRUE(held.snapshot() == plainAfter) << w.name;
        EXPECT_FALSE(kreHandShowStroke()) << w.name << ": nothing is left to show";
        kreHandMouseUp(0, 140, 88);
        kreHandHoldRoundEnd(false);
        EXPECT_TRUE(held.snapshot() == plain.snapshot()) << w.name << ": the release";
        kreDeleteSurfaceById(id);
    }
    // Without an open stroke there is nothing to show.
    EXPECT_FALSE(kreHandShowStroke());
}

} // namespace
