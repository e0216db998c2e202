// A filter stroke on a 4000 x 3000 photo-like layer: a 300 px hand stroke
// with a 60 px brush revealing a 5 x 5 median (and a bilateral filter of
// radius 5), press to release with its undo record, beside the same filter run
// by OpenCV over the stroke's bounding box alone (counter `ratio`: ours /
// OpenCV); and the press by itself. Both bilateral filters run on one thread
// here: the stroke's pieces and the box are smaller than what either splits
// over threads, so `ratio` is the one-thread ratio too.
// Also a plain stroke on a layer just added against one on a painted layer.
#include <krengine.h>

#include "../SideBySide.h"
#include "PhotoLayer.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using photolayer::kHeight;
using photolayer::kWidth;
constexpr int kBrush = 60;
constexpr int kFromX = 1800, kToX = 2100, kY = 1500;   // the 300 px stroke

using photolayer::photo;

struct StrokeLayer : photolayer::PhotoLayer {
    explicit StrokeLayer(int filterId, int surfaceId) : PhotoLayer(kWidth, kHeight, surfaceId)
    {
        TkreRenderParams* r = kreGetRenderParams();
        r->RecordUndo = true;
        r->NewEditAtStrokeStart = true;
        r->ClearStrokeMaskAtStart = true;
        kreSelectBrush(0);
        kreSetBrush(kbtNeon);
        TkreBrushCommon* c = kreGetBrushCommon();
        c->Size = kBrush;
        c->Capacity = 100;
        c->Step = 1;
        kreSetAction(kreActionFilterIpp);
        TkreFilterIppParams& f = *kreGetFilterIppParams();
        f.FilterId = filterId;
        f.Border = 0;
        f.ChannelBlue = f.ChannelGreen = f.ChannelRed = true;
        f.RadiusX = f.RadiusY = 2;
        f.Radius = 5;
        f.SigmaColor = 40;
        f.SigmaSpace = 5;
        f.KernelX = f.KernelY = 3;
        f.StdDev = 1.35f;
        f.FixedMask3x3 = true;
    }
};

void stroke()
{
    kreHandMouseDown(0, kFromX, kY);
    for (int x = kFromX + 10; x <= kToX; x += 10)
        kreHandMouseMove(0, x, kY + (x - kFromX) / 30);
    kreHandMouseUp(0, kToX, kY + 10);
}

// The box OpenCV filters: the brush around the stroke's path.
const cv::Rect kStrokeBox(kFromX - kBrush / 2, kY - kBrush / 2, kToX - kFromX + kBrush, kBrush + 20);

void openCvFilter(const cv::Mat& image, cv::Mat& out, int filterId)
{
    if (filterId == 1)
        cv::medianBlur(image(kStrokeBox), out, 5);
    else
        cv::bilateralFilter(image(kStrokeBox), out, 11, 40, 5, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
}

// The stroke, press to release with its undo record, beside OpenCV's filter
// over the stroke's box. The stroke's own undo record puts the layer back
// after each run, so every stroke filters the same pixels.
void engineStroke(benchmark::State& state, int filterId)
{
    StrokeLayer layer(filterId, 0x7301 + filterId);
    const cv::Mat image = photo(kWidth, kHeight);
    cv::Mat out;
    SideBySide timing(state);
    for (auto _ : state) {
        timing.ours(stroke);
        kreRestoreUndo(kreGetUndo());
        timing.reference([&] { openCvFilter(image, out, filterId); });
    }
}

// The press alone (the first dab a painter waits for). The stroke is left
// uncommitted so that its release and the rollback touch only the press's box.
// The release costs more than the press; the bench's short minimum time keeps
// the run to seconds while still taking a thousand presses or so.
void enginePress(benchmark::State& state, int filterId)
{
    StrokeLayer layer(filterId, 0x7311 + filterId);
    kreGetRenderParams()->CommitAfterApply = false;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        kreHandMouseDown(0, kFromX, kY);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        kreHandMouseUp(0, kFromX, kY);
        kreRollback();
    }
    kreGetRenderParams()->CommitAfterApply = true;
}

// The first draw stroke on a layer just added (its working buffers are made
// for it), beside the same stroke on a layer that has been painted before.
void drawStroke(benchmark::State& state, bool fresh)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>((kWidth * 3 + 3) & ~3) * kHeight, 128);
    kreInit();
    int id = 0x7400;
    auto addLayer = [&] {
        kreAddSurface();
        kreSetSurface(pixels.data(), nullptr, kWidth, kHeight, 4);
        kreSetSurfaceId(++id);
        kreSelectSurfaceById(id);
    };
    addLayer();
    TkreRenderParams* r = kreGetRenderParams();
    r->RecordUndo = true;
    r->NewEditAtStrokeStart = true;
    r->ClearStrokeMaskAtStart = true;
    kreSelectBrush(0);
    kreSetBrush(kbtNeon);
    kreGetBrushCommon()->Size = kBrush;
    kreGetBrushCommon()->Capacity = 100;
    kreGetBrushCommon()->Step = 1;
    kreSetAction(kreActionDraw);
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            kreDeleteSurfaceById(id);
            addLayer();
            state.ResumeTiming();
        }
        stroke();
        state.PauseTiming();
        kreRestoreUndo(kreGetUndo());   // the stroke's box back, not the whole layer
        state.ResumeTiming();
    }
    kreDeleteSurfaceById(id);
}

void BM_EngineFirstStrokeOnNewLayer(benchmark::State& s) { drawStroke(s, true); }
void BM_EngineStrokeOnPaintedLayer(benchmark::State& s) { drawStroke(s, false); }
void BM_EngineMedianStroke(benchmark::State& s) { engineStroke(s, 1); }
void BM_EngineMedianPress(benchmark::State& s) { enginePress(s, 1); }
void BM_EngineBilateralStroke(benchmark::State& s) { engineStroke(s, 2); }
void BM_EngineBilateralPress(benchmark::State& s) { enginePress(s, 2); }

} // namespace

BENCHMARK(BM_EngineFirstStrokeOnNewLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineStrokeOnPaintedLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineMedianStroke)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineMedianPress)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.05);
BENCHMARK(BM_EngineBilateralStroke)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineBilateralPress)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.05);
