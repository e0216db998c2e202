// The draw action applied over a whole 4000 x 3000 layer (normal combine, one
// colour), undo record included, beside cv::addWeighted blending the same
// layer with an image of that colour, in the same run (counter `ratio`: ours /
// OpenCV).
#include <krengine.h>

#include "../SideBySide.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

void BM_EngineApplyDraw(benchmark::State& state)
{
    const int stride = (kWidth * 3 + 3) & ~3;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * kHeight, 90);
    kreInit();
    kreAddSurface();
    kreSetSurface(pixels.data(), nullptr, kWidth, kHeight, 4);
    kreSetSurfaceId(0x5001);
    kreSelectSurfaceById(0x5001);
    kreSetAction(kreActionDraw);
    kreSelectBrush(0);
    kreGetBrushCommon()->Capacity = static_cast<int>(state.range(0));
    kreGetBrushCommon()->SchemeIndex = 0;
    kreGetBrushCommon()->PrimaryColor = 0x2040C0;
    kreGetDrawParams()->DrawMode = 0;
    const cv::Mat layer(kHeight, kWidth, CV_8UC3, cv::Scalar(90, 90, 90));
    const cv::Mat colour(kHeight, kWidth, CV_8UC3, cv::Scalar(0xC0, 0x40, 0x20));
    cv::Mat out(kHeight, kWidth, CV_8UC3);
    const double a = state.range(0) / 100.0;
    {
        SideBySide timing(state);
        for (auto _ : state) {
            timing.ours([] { benchmark::DoNotOptimize(kreApplyOnImage(nullptr, katWholeImage)); });
            kreRollback();   // each run starts from the same image
            timing.reference([&] {
                cv::addWeighted(layer, 1.0 - a, colour, a, 0.0, out);
                benchmark::DoNotOptimize(out.data);
            });
        }
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kWidth) * kHeight * 3);
    kreDeleteSurfaceById(0x5001);
}

} // namespace

BENCHMARK(BM_EngineApplyDraw)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond)->UseManualTime();
