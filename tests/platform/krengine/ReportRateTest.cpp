// Free-hand strokes with the pointer reporting at several rates: the layer
// after every report, the layer after the release and the undo record's
// region, folded into one hash per stroke and held against hashes recorded
// from the engine before its stroke code was made cheaper per report. A
// changed hash means a stroke now shows or leaves other pixels.
//
// To record the table anew (only when a change of pixels is intended), run
// the test with QM_RECORD_REPORT_RATE=1 and paste what it prints.
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kW = 320, kH = 220;

std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xFF51AFD7ED558CCDull;
}

std::uint64_t hashBytes(std::uint64_t h, const std::vector<std::uint8_t>& bytes)
{
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t v;
        std::memcpy(&v, bytes.data() + i, 8);
        h = mix(h, v);
    }
    for (; i < bytes.size(); ++i)
        h = mix(h, bytes[i]);
    return h;
}

// Points one pixel apart along a path that waves, turns back on itself,
// leaves the layer and jumps: the reports are every `every`-th of them.
std::vector<std::pair<int, int>> reportedPath(int every)
{
    std::vector<std::pair<int, int>> base;
    for (int t = 0; t < 300; ++t)
        base.push_back({-12 + t, 80 + static_cast<int>(std::lround(50.0 * std::sin(t / 23.0)))});
    for (int t = 0; t < 260; ++t)
        base.push_back({290 - t, 150 + static_cast<int>(std::lround(40.0 * std::cos(t / 17.0) + t / 9.0))});
    for (int t = 0; t < 80; ++t)
        base.push_back({30 + t, 228 - 2 * t});
    std::vector<std::pair<int, int>> out;
    for (std::size_t i = 0; i < base.size(); i += std::size_t(every))
        out.push_back(base[i]);
    if (out.back() != base.back())
        out.push_back(base.back());
    return out;
}

struct Case {
    const char* name;
    int rate;   // reports per 16 px of path
    bool alpha;
    std::function<void()> brush;
    std::uint64_t expected;
};

void neon(int size, int falloff, int linear)
{
    resetPaintState();
    kreSelectBrush(0);
    kreSetBrush(kbtNeon);
    auto* n = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
    n->FallofIndex = falloff;
    n->LinearValue = linear;
    n->TrigonometricValue = 40;
    TkreBrushCommon* c = kreGetBrushCommon();
    c->Size = size;
    c->PrimaryColor = 0x2040C0;
}

std::uint64_t paintAndHash(const Case& k)
{
    TestLayer layer(kW, kH, k.alpha, 3);
    const int id = testSurfaceId();
    EXPECT_TRUE(layer.attach(id));
    k.brush();
    const auto path = reportedPath(16 / k.rate);
    std::uint64_t h = 0x1234567;
    // Two strokes, so the second one starts on a mask and coverage the first one used.
    for (int stroke = 0; stroke < 2; ++stroke) {
        const int dx = stroke * 7, dy = stroke * 5;
        kreHandMouseDown(0, path[0].first + dx, path[0].second + dy);
        h = hashBytes(h, layer.pixels);
        for (std::size_t i = 1; i < path.size(); ++i) {
            kreHandMouseMove(0, path[i].first + dx, path[i].second + dy);
            h = hashBytes(hashBytes(h, layer.pixels), layer.alpha);
        }
        kreHandMouseUp(0, path.back().first + dx, path.back().second + dy);
        h = hashBytes(hashBytes(h, layer.pixels), layer.alpha);
        const structUndoData* u = kreGetUndo();
        EXPECT_NE(u, nullptr);
        if (u) {
            h = mix(h, std::uint64_t(std::uint32_t(u->Region.Left)) | std::uint64_t(std::uint32_t(u->Region.Top)) << 32);
            h = mix(h, std::uint64_t(std::uint32_t(u->Region.Right)) | std::uint64_t(std::uint32_t(u->Region.Bottom)) << 32);
        }
    }
    kreDeleteSurfaceById(id);
    return h;
}

TEST(ReportRate, StrokesShowAndLeaveTheSamePixelsAsRecorded)
{
    EngineStateGuard guard;
    const std::vector<Case> cases = {
        {"soft 5", 1, false, [] { neon(5, 0, 50); }, 0xdd253b5678c170afull},
        {"soft 5", 4, false, [] { neon(5, 0, 50); }, 0x78a2fcdf6ed9363dull},
        {"soft 5", 16, false, [] { neon(5, 0, 50); }, 0x8fffd19af21474acull},
        {"soft 33", 1, false, [] { neon(33, 0, 50); }, 0xb64f0e3fa47ec270ull},
        {"soft 33", 4, false, [] { neon(33, 0, 50); }, 0xed4e889f5e07f06cull},
        {"soft 33", 16, false, [] { neon(33, 0, 50); }, 0xf1f59b32b916d643ull},
        {"soft 129", 1, false, [] { neon(129, 0, 50); }, 0xf216cd406a004067ull},
        {"soft 129", 4, false, [] { neon(129, 0, 50); }, 0xf109066d142a9ef2ull},
        {"soft 129", 16, false, [] { neon(129, 0, 50); }, 0x4777662bffe8e30cull},
        {"hard 12", 1, false, [] { neon(12, 0, 100); }, 0x72a7375445287637ull},
        {"hard 12", 16, false, [] { neon(12, 0, 100); }, 0xa694ea8771a89652ull},
        {"quadratic 40", 4, false, [] { neon(40, 1, 0); }, 0x0eeeeb5f86f6593eull},
        {"cosine 40", 16, false, [] { neon(40, 2, 0); }, 0xa843cd7c36be206full},
        {"alpha 33", 1, true, [] { neon(33, 0, 50); }, 0x3a86631fa63b9344ull},
        {"alpha 33", 16, true, [] { neon(33, 0, 50); }, 0xa161bfe08fc56742ull},
        {"size vary 24", 1, false, [] { neon(24, 0, 60); kreGetBrushCommon()->SizeVary = 30; }, 0xf2c6d9beed8d778cull},
        {"size vary 24", 16, false, [] { neon(24, 0, 60); kreGetBrushCommon()->SizeVary = 30; }, 0xad50856f5676f209ull},
        {"colour vary 24", 4, false, [] { neon(24, 0, 60); kreGetBrushCommon()->ColorVary = 40; }, 0x021b8ce13a12bf04ull},
        {"capacity 60 chalk", 16, false,
         [] {
             neon(30, 0, 70);
             kreGetBrushCommon()->Capacity = 60;
             kreGetBrushCommon()->ChalkOn = true;
         },
         0x4ca893c377baa87cull},
        {"mesh 30", 16, false,
         [] {
             neon(30, 0, 70);
             kreSetBrush(kbtMesh);
         },
         0x1e2b5cebba7059cfull},
        {"solid blurred 17", 1, false,
         [] {
             neon(17, 0, 70);
             kreSetBrush(kbtSolid);
             auto* s = static_cast<TkreBrushSolid*>(kreGetBrushSpecific());
             s->Shape = 0;
             s->Filled = true;
             s->BlurRadius = 3;
         },
         0xf8656ed8e444ae0bull},
        {"solid blurred 17", 16, false,
         [] {
             neon(17, 0, 70);
             kreSetBrush(kbtSolid);
             auto* s = static_cast<TkreBrushSolid*>(kreGetBrushSpecific());
             s->Shape = 0;
             s->Filled = true;
             s->BlurRadius = 3;
         },
         0xcef83cee3f0812cbull},
        {"stroke masking 20", 16, false,
         [] {
             neon(20, 0, 50);
             kreGetRenderParams()->ClearStrokeMaskAtStart = false;
             kreGetRenderParams()->StrokeMasking = 1;
         },
         0xcf5dcbc0533ed05full},
    };
    const bool record = std::getenv("QM_RECORD_REPORT_RATE") != nullptr;
    for (const Case& k : cases) {
        const std::uint64_t h = paintAndHash(k);
        if (record)
            std::printf("{\"%s\", %d} 0x%016" PRIx64 "ull\n", k.name, k.rate, h);
        else
            EXPECT_EQ(h, k.expected) << k.name << " reported " << k.rate << "x";
    }
}

} // namespace
