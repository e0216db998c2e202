// The colours and 3x3-filter actions over a 4000 x 3000 photo-like layer,
// each beside the OpenCV arithmetic it stands for:
//   "Soften" (1 1 1 / 1 9 1 / 1 1 1, div 17) as an apply on the image (undo
//   record included) against filter2D with the same kernel;
//   the other 3x3 modes as applies (closest, largest difference, min/max,
//   bit logic) beside the nearest OpenCV calls: filter2D of the same 3 x 3
//   neighbourhood, and erode of 3 x 3 for min/max;
//   hue/saturation/value as an apply against cvtColor to HSV, the same table
//   arithmetic and cvtColor back;
//   a 2000 px hand stroke of a 129 px soft round tip with jitter at its
//   maximum (range 200, 100 copies, connected) beside the same stroke without.
#include <krengine.h>

#include "../SideBySide.h"
#include "PhotoLayer.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using photolayer::applyBeside;
using photolayer::BenchLayer;
using photolayer::kHeight;
using photolayer::kWidth;

// The OpenCV calls the applies are timed beside.
void filter2DSoften(const cv::Mat& src, cv::Mat& dst)
{
    static const cv::Mat k = (cv::Mat_<float>(3, 3) << 1, 1, 1, 1, 9, 1, 1, 1, 1) / 17.0;
    cv::filter2D(src, dst, CV_8U, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
}

void erode3x3(const cv::Mat& src, cv::Mat& dst)
{
    static const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::erode(src, dst, element, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
}

void hsvRoundTrip(const cv::Mat& src, cv::Mat& dst)
{
    static const cv::Mat lut = [] {
        cv::Mat t(1, 256, CV_8UC3);
        for (int v = 0; v < 256; ++v)
            t.at<cv::Vec3b>(0, v) = cv::Vec3b(std::uint8_t((v + 32) & 0xFF), cv::saturate_cast<std::uint8_t>(v * 0.6),
                                              cv::saturate_cast<std::uint8_t>(v * 1.2));
        return t;
    }();
    cv::Mat hsv;
    cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV_FULL);
    cv::LUT(hsv, lut, hsv);
    cv::cvtColor(hsv, dst, cv::COLOR_HSV2BGR_FULL);
}

void BM_EngineSoftenApply(benchmark::State& state)
{
    BenchLayer layer(kWidth, kHeight, 0x7201);
    kreSetAction(kreActionFilter33);
    TkreFilter33Params& f = *kreGetFilter33Params();
    f.CodeValid = true;
    f.Blue = f.Green = f.Red = true;
    f.WrapBorder = false;
    f.Mode = 0;
    const int k[9] = {1, 1, 1, 1, 9, 1, 1, 1, 1};
    std::memcpy(f.Kernel, k, sizeof k);
    f.Div = 17;
    f.Bias = 0;
    applyBeside(state, filter2DSoften);
}

// The 3x3 modes OpenCV has no exact match for; range(0) is the mode.
void BM_EngineFilter33ModeApply(benchmark::State& state)
{
    BenchLayer layer(kWidth, kHeight, 0x7205);
    kreSetAction(kreActionFilter33);
    TkreFilter33Params& f = *kreGetFilter33Params();
    f.CodeValid = true;
    f.Blue = f.Green = f.Red = true;
    f.WrapBorder = false;
    f.Mode = static_cast<int>(state.range(0));
    const int closest[9] = {1, 1, 1, 1, 2, 1, 1, 1, 1};
    const int maxdiff[9] = {1, 2, 1, 2, 0, 2, 1, 2, 1};
    const int minmax[9] = {1, 1, 1, 0, 1, 0, -1, -1, -1};
    const int logic[9] = {0xF0, 0x0F, 0x33, 0xCC, 0xFF, 0x55, 0xAA, 0x3C, 0xC3};
    const int* k = f.Mode == 1 ? closest : f.Mode == 2 ? maxdiff : f.Mode == 3 ? minmax : logic;
    std::memcpy(f.Kernel, k, sizeof closest);
    for (int i = 0; i < 9; ++i) {
        f.LogicOp[i] = i % 6;
        f.Sign[i] = i % 2 ? -1 : 1;
    }
    f.Div = f.Mode == 4 ? 3 : 2;
    f.Bias = f.Mode == 4 ? 40 : 0;
    // Min/max beside erode; the other modes beside filter2D of the same neighbourhood.
    applyBeside(state, f.Mode == 3 ? erode3x3 : filter2DSoften);
}

void BM_EngineHueSatValueApply(benchmark::State& state)
{
    BenchLayer layer(kWidth, kHeight, 0x7202);
    kreSetAction(kreActionColors);
    TkreColorParams& p = *kreGetColorParams();
    p.ColorMode = 2;
    p.ChannelAmount[0] = 25;
    p.ChannelAmount[1] = -40;
    p.ChannelAmount[2] = 20;
    applyBeside(state, hsvRoundTrip);
}

void strokeOf129(benchmark::State& state, bool jitter)
{
    BenchLayer layer(kWidth, kHeight, jitter ? 0x7203 : 0x7204);
    kreSetAction(kreActionDraw);
    kreSelectBrush(0);
    kreSetBrush(kbtNeon);
    auto* neon = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
    neon->FallofIndex = 0;
    neon->LinearValue = 50;
    TkreBrushCommon* c = kreGetBrushCommon();
    c->Size = 129;
    c->Capacity = 100;
    c->Step = 1;
    c->SizeVary = c->CapVary = c->ColorVary = 0;
    c->SchemeIndex = 0;
    c->PrimaryColor = 0x2040C0;
    c->JitterOn = jitter;
    c->JitterRange = 200;
    c->JitterLoop = 100;
    c->JitterConnected = true;
    kreGetDrawParams()->DrawMode = 0;
    kreGetRenderParams()->CommitAfterApply = true;
    for (auto _ : state) {
        kreHandMouseDown(0, 1000, 1500);
        for (int x = 1016; x <= 3000; x += 16) kreHandMouseMove(0, x, 1500);
        kreHandMouseUp(0, 3000, 1500);
    }
    c->JitterOn = false;
}

void BM_EngineStroke129Plain(benchmark::State& state) { strokeOf129(state, false); }
void BM_EngineStroke129JitterMax(benchmark::State& state) { strokeOf129(state, true); }

} // namespace

BENCHMARK(BM_EngineStroke129Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineStroke129JitterMax)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineSoftenApply)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineFilter33ModeApply)->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EngineHueSatValueApply)->Unit(benchmark::kMillisecond)->UseManualTime();
