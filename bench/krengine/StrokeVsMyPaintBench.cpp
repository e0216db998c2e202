// A free-hand stroke of 2000 px with a soft round tip on a 4000 x 3000 layer,
// through the engine's hand tool (dabs, undo record and commit included),
// beside libmypaint painting the same dabs (count, diameter, hardness,
// opacity) onto its own surface of the same size.
#include "SoftStrokeLayer.h"

#include <krengine.h>

#include <benchmark/benchmark.h>

extern "C" {
#include <mypaint-fixed-tiled-surface.h>
#include <mypaint-surface.h>
}

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using softstroke::kWidth;
using softstroke::kHeight;
constexpr int kLength = 2000;
constexpr int kStartX = 1000;
constexpr int kY = 1500;

using softstroke::Layer;
using softstroke::softRoundBrush;

// One dab at the press and one every pixel after it.
constexpr int kDabs = kLength + 1;

void BM_EngineHandStroke(benchmark::State& state)
{
    Layer layer;
    softRoundBrush(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        kreHandMouseDown(0, kStartX, kY);
        for (int x = kStartX + 16; x <= kStartX + kLength; x += 16)
            kreHandMouseMove(0, x, kY);
        kreHandMouseUp(0, kStartX + kLength, kY);
    }
    state.SetItemsProcessed(state.iterations() * kDabs);
    state.SetLabel("dabs");
}

void BM_MyPaintSameDabs(benchmark::State& state)
{
    MyPaintFixedTiledSurface* surface = mypaint_fixed_tiled_surface_new(kWidth, kHeight);
    MyPaintSurface* s = mypaint_fixed_tiled_surface_interface(surface);
    const float radius = static_cast<float>(state.range(0)) / 2.0f;
    for (auto _ : state) {
        mypaint_surface_begin_atomic(s);
        for (int i = 0; i < kDabs; ++i)
            mypaint_surface_draw_dab(s, static_cast<float>(kStartX + i), static_cast<float>(kY), radius, 0.75f, 0.25f, 0.125f,
                                     1.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        MyPaintRectangle roi;
        mypaint_surface_end_atomic(s, &roi);
        benchmark::DoNotOptimize(roi);
    }
    state.SetItemsProcessed(state.iterations() * kDabs);
    state.SetLabel("dabs");
    mypaint_surface_unref(s);
}

// A big soft brush as a painter drags it: a 2000 px wavy stroke of a 500 px
// soft round tip at step 1 on a 6000 x 4000 layer, the pointer reporting every
// 6 px. A drag covers about 100 px per 16 ms frame: the time per iteration
// divided by 20 is the cost of one frame's worth of stroke.
void BM_EngineSoftRound500(benchmark::State& state)
{
    constexpr int kBigW = 6000, kBigH = 4000;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>((kBigW * 3 + 3) & ~3) * kBigH, 200);
    kreInit();
    static int nextId = 0x5000;
    const int id = ++nextId;
    kreAddSurface();
    kreSetSurface(pixels.data(), nullptr, kBigW, kBigH, 4);
    kreSetSurfaceId(id);
    kreSelectSurfaceById(id);
    softRoundBrush(500);
    std::vector<std::pair<int, int>> path;
    for (int t = 0; t <= 2000; t += 6)
        path.push_back({2000 + t, 2000 + static_cast<int>(std::lround(300.0 * std::sin(t / 318.0)))});
    // Only the drag is timed: the press, and the release with its undo record
    // and commit, happen once per stroke, not once per frame.
    for (auto _ : state) {
        state.PauseTiming();
        kreHandMouseDown(0, path[0].first, path[0].second);
        state.ResumeTiming();
        for (std::size_t i = 1; i < path.size(); ++i)
            kreHandMouseMove(0, path[i].first, path[i].second);
        state.PauseTiming();
        kreHandMouseUp(0, path.back().first, path.back().second);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 20);
    state.SetLabel("items = 100 px of stroke");
    kreDeleteSurfaceById(id);
}

// Spray beside the solid round tip of the same size on the same path.
void textureStroke(benchmark::State& state, int type)
{
    Layer layer;
    softRoundBrush(129);
    kreSetBrush(type);
    for (auto _ : state) {
        kreHandMouseDown(0, kStartX, kY);
        for (int x = kStartX + 16; x <= kStartX + kLength; x += 16)
            kreHandMouseMove(0, x, kY + static_cast<int>(std::lround(60.0 * std::sin(x / 90.0))));
        kreHandMouseUp(0, kStartX + kLength, kY);
    }
    state.SetItemsProcessed(state.iterations() * kDabs);
    state.SetLabel("dabs");
}

void BM_EngineSolid129(benchmark::State& state) { textureStroke(state, kbtSolid); }
void BM_EngineSpray129(benchmark::State& state) { textureStroke(state, kbtSpray); }

} // namespace

BENCHMARK(BM_EngineSoftRound500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineSolid129)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineSpray129)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineHandStroke)->Arg(5)->Arg(33)->Arg(129)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MyPaintSameDabs)->Arg(5)->Arg(33)->Arg(129)->Unit(benchmark::kMillisecond);
