// The same free-hand path painted with the pointer reporting at three rates:
// a 2000 px wavy stroke of a soft round tip on a 4000 x 3000 layer, reported
// every 16 px (x1), every 4 px (x4) and every pixel (x16) along its run. The
// pixels differ a little between the rates (the path goes through the points
// reported), the work should not: each rate is the reference of the others.
// Arguments: tip size, reports per 16 px.
#include <krengine.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kLength = 2000;
constexpr int kStartX = 1000;
constexpr int kY = 1500;

struct Layer {
    std::vector<std::uint8_t> pixels;
    int id = 0;
    Layer()
    {
        pixels.assign(static_cast<std::size_t>((kWidth * 3 + 3) & ~3) * kHeight, 200);
        kreInit();
        static int nextId = 0x6000;
        id = ++nextId;
        kreAddSurface();
        kreSetSurface(pixels.data(), nullptr, kWidth, kHeight, 4);
        kreSetSurfaceId(id);
        kreSelectSurfaceById(id);
    }
    ~Layer() { kreDeleteSurfaceById(id); }
};

void softRound(int size)
{
    kreSetAction(kreActionDraw);
    kreSelectBrush(0);
    kreSetBrush(kbtNeon);
    auto* neon = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
    neon->FallofIndex = 0;
    neon->LinearValue = 50;
    TkreBrushCommon* c = kreGetBrushCommon();
    c->Size = size;
    c->Capacity = 100;
    c->Step = 1;
    c->SizeVary = c->CapVary = c->ColorVary = 0;
    c->JitterOn = false;
    c->SchemeIndex = 0;
    c->PrimaryColor = 0x2040C0;
    kreGetDrawParams()->DrawMode = 0;
    kreGetRenderParams()->CommitAfterApply = true;
    kreGetRenderParams()->BlendDirect = 0;
}

std::vector<std::pair<int, int>> wavyPath(int every)
{
    std::vector<std::pair<int, int>> path;
    for (int t = 0; t <= kLength; t += every)
        path.push_back({kStartX + t, kY + static_cast<int>(std::lround(120.0 * std::sin(t / 150.0)))});
    return path;
}

void BM_StrokeAtReportRate(benchmark::State& state)
{
    Layer layer;
    softRound(static_cast<int>(state.range(0)));
    const int rate = static_cast<int>(state.range(1));
    const std::vector<std::pair<int, int>> path = wavyPath(16 / rate);
    for (auto _ : state) {
        kreHandMouseDown(0, path[0].first, path[0].second);
        for (std::size_t i = 1; i < path.size(); ++i)
            kreHandMouseMove(0, path[i].first, path[i].second);
        kreHandMouseUp(0, path.back().first, path.back().second);
    }
    state.counters["reports"] = static_cast<double>(path.size());
    state.SetLabel("one stroke");
}

} // namespace

BENCHMARK(BM_StrokeAtReportRate)
    ->ArgNames({"size", "rate"})
    ->Args({5, 1})->Args({5, 4})->Args({5, 16})
    ->Args({33, 1})->Args({33, 4})->Args({33, 16})
    ->Args({129, 1})->Args({129, 4})->Args({129, 16})
    ->Unit(benchmark::kMillisecond);
