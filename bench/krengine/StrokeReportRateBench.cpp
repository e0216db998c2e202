// The same free-hand path painted with the pointer reporting at three rates:
// a 2000 px wavy stroke of a soft round tip on a 4000 x 3000 layer, reported
// every 16 px (x1), every 4 px (x4) and every pixel (x16) along its run. The
// pixels differ a little between the rates (the path goes through the points
// reported), the work should not: each rate is the reference of the others.
// Arguments: tip size, reports per 16 px.
//
// BM_StrokeAtReportRate reads nothing between reports: the engine draws the
// round end at the pointer after every report, as a caller that may read the
// layer at any time needs. BM_StrokeShownPerFrame paints as the page does: the
// round end held back (kreHandHoldRoundEnd) and shown (kreHandShowStroke) once
// per 16 px of path, one frame of a fast hand on a 60 Hz display, whatever the
// rate: the layer then shows exactly what the first bench leaves at that report.
// Each of its iterations paints the stroke at the case's rate and then, as the
// reference, the same stroke reported every 16 px (x1), both on the calling
// thread, and it prints `ratio`, the case's time over the reference's.
#include "../SideBySide.h"
#include "SoftStrokeLayer.h"

#include <krengine.h>

#include <benchmark/benchmark.h>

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
    softRoundBrush(static_cast<int>(state.range(0)));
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

// One stroke along path, shown once per 16 px of it (every `rate` reports).
void strokeShownPerFrame(const std::vector<std::pair<int, int>>& path, int rate)
{
    kreHandMouseDown(0, path[0].first, path[0].second);
    for (std::size_t i = 1; i < path.size(); ++i) {
        kreHandMouseMove(0, path[i].first, path[i].second);
        if (i % static_cast<std::size_t>(rate) == 0)
            kreHandShowStroke();
    }
    kreHandMouseUp(0, path.back().first, path.back().second);
}

void BM_StrokeShownPerFrame(benchmark::State& state)
{
    Layer layer;
    softRoundBrush(static_cast<int>(state.range(0)));
    const int rate = static_cast<int>(state.range(1));
    const std::vector<std::pair<int, int>> path = wavyPath(16 / rate);
    const std::vector<std::pair<int, int>> every16 = wavyPath(16);
    kreHandHoldRoundEnd(true);
    // Both once untimed: the first stroke on the surface makes its buffers.
    strokeShownPerFrame(path, rate);
    strokeShownPerFrame(every16, 1);
    {
        SideBySide timing(state);
        for (auto _ : state) {
            timing.ours([&] { strokeShownPerFrame(path, rate); });
            timing.reference([&] { strokeShownPerFrame(every16, 1); });
        }
    }
    kreHandHoldRoundEnd(false);
    state.counters["reports"] = static_cast<double>(path.size());
    state.SetLabel("one stroke, shown per 16 px, beside it reported every 16 px");
}

} // namespace

BENCHMARK(BM_StrokeAtReportRate)
    ->ArgNames({"size", "rate"})
    ->Args({5, 1})->Args({5, 4})->Args({5, 16})
    ->Args({33, 1})->Args({33, 4})->Args({33, 16})
    ->Args({129, 1})->Args({129, 4})->Args({129, 16})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_StrokeShownPerFrame)
    ->ArgNames({"size", "rate"})
    ->Args({5, 4})->Args({5, 16})
    ->Args({33, 4})->Args({33, 16})
    ->Args({129, 4})->Args({129, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);
