// The program's Gaussian 3x3: the engine's fixed Gaussian (filter 22) with its
// 3 x 3 mask, which the data dialog's "Gauss 3x3" and the 3x3 pyramids of the
// decomposition ask for through ippApplyFilterAux, over a 4000 x 3000
// photo-like picture in the program's layout (bottom-up rows padded to 4
// bytes), in place; beside OpenCV's GaussianBlur 3 x 3 of the same picture
// with the same border, into a matrix it keeps. Both run on OpenCV's threads:
// argument 0 as many as it takes, 1 one thread each. Each run of ours starts
// from the same picture (put back untimed). Before the timing the engine's
// picture is compared with the reference's, pixel for pixel, for either
// border; a difference stops the bench with an error.
// Prints `ratio`, ours / OpenCV (each side's median over the run).
#include <krengine.h>

#include "../SideBySide.h"
#include "PhotoLayer.h"
#include "ThreadsFor.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using photolayer::kHeight;
using photolayer::kWidth;
using photolayer::photo;

constexpr int kStride = (kWidth * 3 + 3) & ~3;

// The record the data dialog fills for "Gauss 3x3": its "Wrap border" (on by
// default) is border 1, mirrored; the pyramids leave border 0, replicated.
TkreFilterIppParams gauss3x3Record(int border)
{
    TkreFilterIppParams r{};
    r.FilterId = 22;
    r.FixedMask3x3 = true;
    r.Border = border;
    return r;
}

int openCvBorder(int border) { return border == 1 ? cv::BORDER_REFLECT_101 : cv::BORDER_REPLICATE; }

// The photo in the program's layout.
std::vector<std::uint8_t> storedPhoto(const cv::Mat& p)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kStride) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(kHeight - 1 - y) * kStride, p.ptr(y), static_cast<std::size_t>(kWidth) * 3);
    return pixels;
}

// Where the engine's picture first differs from OpenCV's, or "" when they are the same.
std::string firstDifference(const std::vector<std::uint8_t>& ours, const cv::Mat& theirs)
{
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* o = ours.data() + static_cast<std::size_t>(kHeight - 1 - y) * kStride;
        const std::uint8_t* t = theirs.ptr(y);
        for (int i = 0; i < kWidth * 3; ++i)
            if (o[i] != t[i])
                return "pixel (" + std::to_string(i / 3) + ", " + std::to_string(y) + ") channel " + std::to_string(i % 3) + ": " +
                       std::to_string(o[i]) + " against " + std::to_string(t[i]);
    }
    return {};
}

void BM_EngineGaussian3x3Aux(benchmark::State& state)
{
    const ThreadsFor threads(state);
    kreInit();
    const cv::Mat src = photo(kWidth, kHeight);
    const std::vector<std::uint8_t> original = storedPhoto(src);
    std::vector<std::uint8_t> pixels = original;
    cv::Mat dst;
    for (int border : {0, 1}) {
        TkreFilterIppParams rec = gauss3x3Record(border);
        pixels = original;
        if (!ippApplyFilterAux(pixels.data(), nullptr, kWidth, kHeight, 4, 0, &rec, 0)) {
            state.SkipWithError("the engine refused the Gaussian 3x3");
            return;
        }
        cv::GaussianBlur(src, dst, cv::Size(3, 3), 0, 0, openCvBorder(border));
        if (const std::string d = firstDifference(pixels, dst); !d.empty()) {
            state.SkipWithError(("border " + std::to_string(border) + ": the engine's picture differs from OpenCV's at " + d).c_str());
            return;
        }
    }
    // Timed with the dialog's record; both sides have run once above, their working memory in use.
    TkreFilterIppParams rec = gauss3x3Record(1);
    const int border = openCvBorder(1);
    SideBySide timing(state);
    for (auto _ : state) {
        std::memcpy(pixels.data(), original.data(), original.size());
        timing.ours([&] { benchmark::DoNotOptimize(ippApplyFilterAux(pixels.data(), nullptr, kWidth, kHeight, 4, 0, &rec, 0)); });
        timing.reference([&] {
            cv::GaussianBlur(src, dst, cv::Size(3, 3), 0, 0, border);
            benchmark::DoNotOptimize(dst.data);
        });
    }
}

} // namespace

BENCHMARK(BM_EngineGaussian3x3Aux)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
