// One press of the image nozzle with a 2048 x 2048 nozzle picture (4 x 4 cells) at Scale 50:
// the action copies the picture, resamples the copy to 1024 x 1024 (FastLinear), hands it
// to the engine (which copies it) and fills the nozzle block. The reference is OpenCV's
// bilinear resize of the same picture as one 4-channel image to the same size.
#include "actions/TActionNozzle.h"
#include "document/TDataKeeper.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <random>

namespace {

constexpr int kSide = 2048;

void fillNoise(std::uint8_t* p, std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < n; ++i) p[i] = std::uint8_t(rng());
}

void BM_NozzlePress(benchmark::State& state) {
    TDataKeeper keeper;
    structNozzleSettings* s = keeper.NozzleSettings;
    s->SourceBitmap->Allocate(kSide, kSide, ie24RGB);
    fillNoise(s->SourceBitmap->Bits(), s->SourceBitmap->ByteSize(), 3);
    TIEBitmap* alpha = s->SourceBitmap->AlphaChannel();
    fillNoise(alpha->Bits(), alpha->ByteSize(), 5);
    s->Columns = s->Rows = 4;
    s->Valid = 1;
    s->UseScale = 1;
    s->Scale = 50;
    s->ResampleFilter = 9;
    TActionNozzle action(nullptr, &keeper);
    // A shape that only notes the press: the measure is the nozzle's own work.
    action.SetSubAction(new TActionBasic(nullptr, &keeper));
    for (auto _ : state) {
        const bool pressed = action.OnMouseDown(TShiftState(), 10, 10);
        benchmark::DoNotOptimize(pressed);
        action.OnMouseUp(TShiftState(), 10, 10);
    }
    if (!action.SentImage() || action.SentImage()->Width() != kSide / 2) state.SkipWithError("the nozzle was not resampled");
    state.counters["MPix/s"] = benchmark::Counter(double(kSide) * kSide * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void BM_NozzlePressReferenceCvResize(benchmark::State& state) {
    cv::Mat src(kSide, kSide, CV_8UC4);
    fillNoise(src.data, src.total() * src.elemSize(), 3);
    cv::Mat dst;
    for (auto _ : state) {
        cv::resize(src, dst, cv::Size(kSide / 2, kSide / 2), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(dst.data);
    }
    state.counters["MPix/s"] = benchmark::Counter(double(kSide) * kSide * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_NozzlePress)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_NozzlePressReferenceCvResize)->Unit(benchmark::kMillisecond)->MinTime(1.0);
