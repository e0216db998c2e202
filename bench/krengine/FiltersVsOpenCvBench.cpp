// The filter action, the image operations and the tessellation over a
// 4000 x 3000 photo-like layer, each beside the OpenCV call it stands for:
//   Gaussian (radius 5, sigma 2) and 5 x 5 median as an apply on the image
//   (undo record included) and on a caller's buffer, against GaussianBlur
//   and medianBlur; a 5 x 5 user kernel against filter2D; ippApplyLUT against
//   LUT; ippComputeHistogram against calcHist of the three channels; and the
//   tessellation of a 2000 x 1500 photo with 2000 end sites (time only);
//   the 3 x 3 median, the 3 x 3 cross median and the 3 x 3 colour median as
//   applies against medianBlur of 3 (the nearest call: OpenCV has no cross or
//   colour median), the cross and colour medians also on a caller's buffer
//   (the filter without an apply's undo record), the colour median with all
//   threads and with one; the bilateral filter (radius 5) as an apply against
//   bilateralFilter, with all threads and with one (the engine's filter and
//   OpenCV's both take OpenCV's threads; on more than one core the apply's
//   undo record is taken on a thread of its own either way).
// Each engine bench runs its OpenCV call in the same run and prints `ratio`,
// ours / OpenCV.
#include <krengine.h>

#include "../SideBySide.h"
#include "PhotoLayer.h"
#include "ThreadsFor.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using photolayer::BenchLayer;
using photolayer::kHeight;
using photolayer::kWidth;
using photolayer::photo;

void setFilter(int id)
{
    kreSetAction(kreActionFilterIpp);
    TkreFilterIppParams& p = *kreGetFilterIppParams();
    p.FilterId = id;
    p.Border = 0;
    p.ChannelBlue = p.ChannelGreen = p.ChannelRed = true;
    p.Radius = 5;
    p.StdDev = 2.0f;
    p.RadiusX = p.RadiusY = 2;
    p.ConvRows = p.ConvColumns = 5;
    const std::int16_t k[25] = {1, 2, 3, 2, 1, 2, 4, 6, 4, 2, 3, 6, 9, 6, 3, 2, 4, 6, 4, 2, 1, 2, 3, 2, 1};
    std::copy(k, k + 25, p.ConvKernel);
    p.ConvDiv = 81;
    p.ConvBias = 0;
}

// OpenCV's call on the photo, as the reference of one bench.
using Reference = void (*)(const cv::Mat& src, cv::Mat& dst);

void gaussianBlur(const cv::Mat& src, cv::Mat& dst) { cv::GaussianBlur(src, dst, cv::Size(11, 11), 2.0, 2.0, cv::BORDER_REPLICATE); }
void medianBlur5(const cv::Mat& src, cv::Mat& dst) { cv::medianBlur(src, dst, 5); }
void medianBlur3(const cv::Mat& src, cv::Mat& dst) { cv::medianBlur(src, dst, 3); }
void bilateralFilter5(const cv::Mat& src, cv::Mat& dst) { cv::bilateralFilter(src, dst, 11, 40, 5, cv::BORDER_REPLICATE); }
void filter2D5x5(const cv::Mat& src, cv::Mat& dst)
{
    static const cv::Mat k = (cv::Mat_<float>(5, 5) << 1, 2, 3, 2, 1, 2, 4, 6, 4, 2, 3, 6, 9, 6, 3, 2, 4, 6, 4, 2, 1, 2, 3, 2, 1) / 81.0;
    cv::filter2D(src, dst, CV_8U, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
}

// The filter as an apply on the image (undo record included), each run from
// the same image, beside the reference in the same run.
void applyFilter(benchmark::State& state, int id, Reference reference, int radius = 2)
{
    BenchLayer layer(kWidth, kHeight, 0x7101);
    setFilter(id);
    kreGetFilterIppParams()->RadiusX = kreGetFilterIppParams()->RadiusY = radius;
    kreGetFilterIppParams()->FixedMask3x3 = true;
    photolayer::applyBeside(state, reference);
}

void auxFilter(benchmark::State& state, int id, Reference reference, bool mask3x3 = false)
{
    BenchLayer layer(kWidth, kHeight, 0x7102);
    setFilter(id);
    if (mask3x3) kreGetFilterIppParams()->FixedMask3x3 = true;
    TkreFilterIppParams rec = *kreGetFilterIppParams();
    const cv::Mat src = photo(kWidth, kHeight);
    cv::Mat dst;
    // Both sides once untimed: their working memory is in use before the first timed run.
    ippApplyFilterAux(layer.pixels.data(), nullptr, kWidth, kHeight, 4, 0, &rec, 0);
    reference(src, dst);
    SideBySide timing(state);
    for (auto _ : state) {
        timing.ours([&] { benchmark::DoNotOptimize(ippApplyFilterAux(layer.pixels.data(), nullptr, kWidth, kHeight, 4, 0, &rec, 0)); });
        timing.reference([&] {
            reference(src, dst);
            benchmark::DoNotOptimize(dst.data);
        });
    }
}

void BM_EngineGaussianApply(benchmark::State& s) { applyFilter(s, 3, gaussianBlur); }
void BM_EngineGaussianAux(benchmark::State& s) { auxFilter(s, 3, gaussianBlur); }
void BM_EngineMedianApply(benchmark::State& s) { applyFilter(s, 1, medianBlur5); }
void BM_EngineMedianAux(benchmark::State& s) { auxFilter(s, 1, medianBlur5); }
void BM_EngineMedian3Apply(benchmark::State& s) { applyFilter(s, 1, medianBlur3, 1); }
void BM_EngineCrossMedian3Apply(benchmark::State& s) { applyFilter(s, 6, medianBlur3); }
// Argument: the threads, as for the bilateral filter below.
void BM_EngineColourMedian3Apply(benchmark::State& s)
{
    const ThreadsFor threads(s);
    applyFilter(s, 7, medianBlur3);
}
// The same on a caller's buffer: the filter alone, without the undo record of an apply.
void BM_EngineCrossMedian3Aux(benchmark::State& s) { auxFilter(s, 6, medianBlur3, true); }
void BM_EngineColourMedian3Aux(benchmark::State& s)
{
    const ThreadsFor threads(s);
    auxFilter(s, 7, medianBlur3, true);
}
// Argument: the threads OpenCV may use (0: as many as it takes).
void BM_EngineBilateralApply(benchmark::State& s)
{
    const ThreadsFor threads(s);
    BenchLayer layer(kWidth, kHeight, 0x7104);
    setFilter(2);
    kreGetFilterIppParams()->SigmaColor = 40;
    kreGetFilterIppParams()->SigmaSpace = 5;
    photolayer::applyBeside(s, bilateralFilter5);
}
void BM_EngineConvolve5x5Apply(benchmark::State& s) { applyFilter(s, 23, filter2D5x5); }
void BM_EngineConvolve5x5Aux(benchmark::State& s) { auxFilter(s, 23, filter2D5x5); }

void BM_EngineApplyLUT(benchmark::State& state)
{
    BenchLayer layer(kWidth, kHeight, 0x7103);
    std::vector<std::int32_t> t(256);
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = 255 - i;
    TkreChannelTables tables{t.data(), t.data(), t.data()};
    cv::Mat src = photo(kWidth, kHeight);
    cv::Mat lut(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i) lut.at<cv::Vec3b>(i) = cv::Vec3b::all(static_cast<std::uint8_t>(255 - i));
    SideBySide timing(state);
    for (auto _ : state) {
        timing.ours([&] { benchmark::DoNotOptimize(ippApplyLUT(nullptr, 256, &tables, 1)); });
        timing.reference([&] {
            cv::LUT(src, lut, src);
            benchmark::DoNotOptimize(src.data);
        });
    }
}

void BM_EngineHistogram(benchmark::State& state)
{
    BenchLayer layer(kWidth, kHeight, 0x7104);
    std::vector<std::int32_t> b(256), g(256), r(256);
    TkreChannelTables tables{b.data(), g.data(), r.data()};
    const cv::Mat src = photo(kWidth, kHeight);
    const int size[] = {256};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::Mat hist[3];
    SideBySide timing(state);
    for (auto _ : state) {
        timing.ours([&] { benchmark::DoNotOptimize(ippComputeHistogram(nullptr, 256, &tables)); });
        timing.reference([&] {
            for (int c = 0; c < 3; ++c) {
                const int channels[] = {c};
                cv::calcHist(&src, 1, channels, cv::Mat(), hist[c], 1, size, ranges);
            }
            benchmark::DoNotOptimize(hist[2].data);
        });
    }
}

void BM_EngineTessellation2000Sites(benchmark::State& state)
{
    BenchLayer layer(2000, 1500, 0x7105);
    TkreTessellationParams p{};
    p.DisplayMode = static_cast<int>(state.range(0));
    p.Iterations = 8;
    p.StartSites = 200;
    p.EndSites = 2000;
    p.FixedFactor = 2.2f;
    p.LevelError = 0;
    p.EdgeType = 0;
    p.EdgeWidth = 1;
    for (auto _ : state) benchmark::DoNotOptimize(kreProcTessellation(&p));
}

} // namespace

BENCHMARK(BM_EngineGaussianApply)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineGaussianAux)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineMedianApply)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineMedianAux)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineMedian3Apply)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineCrossMedian3Apply)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineColourMedian3Apply)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineCrossMedian3Aux)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineColourMedian3Aux)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineBilateralApply)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineConvolve5x5Apply)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineConvolve5x5Aux)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineApplyLUT)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineHistogram)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineTessellation2000Sites)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
