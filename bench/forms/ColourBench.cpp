// The tone-curve histogram and the colour transfer against OpenCV doing the same work,
// side by side in one run. Report ratios only: the machine is shared.
#include "actions/TColorCorrection.h"
#include "document/TColorCurve.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "imaging/TIEBitmap.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int W = 4000, H = 3000;

// The generator's sequence is fixed by its seed, so a case and its OpenCV counterpart get
// identical pixels by passing the same seeds.
std::unique_ptr<TIEBitmap> noise(unsigned seed) {
    auto b = std::make_unique<TIEBitmap>(W, H);
    std::mt19937 rng(seed);
    for (int y = 0; y < H; ++y) {
        std::uint8_t* p = b->ScanLine(y);
        for (int x = 0; x < W * 3; ++x) p[x] = std::uint8_t((rng() >> 7) & 0xFF);
    }
    return b;
}

// Wraps the bitmap's own memory without copying: the bitmap must outlive the Mat, and writes
// through the Mat change the bitmap. RowLen is the step, so any row padding is skipped.
cv::Mat matOf(TIEBitmap* b) { return cv::Mat(H, W, CV_8UC3, b->Bits(), std::size_t(b->RowLen())); }

void BM_CurveHistogram(benchmark::State& state) {
    auto bitmap = noise(1);
    TImageContainer layer;
    layer.CreateQuillmoorImage(bitmap.get());
    TColorCurve curve;
    for (auto _ : state) {
        curve.GetHisto(&layer);
        benchmark::DoNotOptimize(curve.Histogram);
    }
}

void BM_CurveHistogram_OpenCV(benchmark::State& state) {
    auto bitmap = noise(1);
    const cv::Mat m = matOf(bitmap.get());
    // Equal weights turn three channels into one: (30, 60, 90) gives 60.
    const cv::Matx13f third(1.f / 3, 1.f / 3, 1.f / 3);
    cv::Mat grey;
    cv::Mat hist[4];
    const int size = 256;
    // The upper bound is exclusive, so 256 keeps value 255 and makes each of the 256 bins one
    // value wide.
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    for (auto _ : state) {
        for (int c = 0; c < 3; ++c) cv::calcHist(&m, 1, &c, cv::Mat(), hist[c], 1, &size, ranges);
        cv::transform(m, grey, third);
        const int zero = 0;
        cv::calcHist(&grey, 1, &zero, cv::Mat(), hist[3], 1, &size, ranges);
        benchmark::DoNotOptimize(hist[3].data);
    }
}

void BM_CollectAndCorrect(benchmark::State& state) {
    auto src = noise(2), ref = noise(3);
    TQlImage s(src.get(), mhBorrow), r(ref.get(), mhBorrow);
    TColorCorrection cc;
    for (auto _ : state) {
        cc.CollectSourceData(&s, nullptr, nullptr);
        cc.CollectCorrectionData(&r, nullptr, nullptr);
        cc.CorrectSource();
        benchmark::DoNotOptimize(src->Bits()[0]);
    }
}

void BM_CollectAndCorrect_OpenCV(benchmark::State& state) {
    auto src = noise(2), ref = noise(3);
    cv::Mat s = matOf(src.get()), r = matOf(ref.get());
    std::vector<cv::Mat> planes;
    for (auto _ : state) {
        cv::Scalar sm, sd, rm, rd;
        cv::meanStdDev(s, sm, sd);
        cv::meanStdDev(r, rm, rd);
        cv::split(s, planes);
        for (int c = 0; c < 3; ++c) {
            // Maps the source's mean and spread onto the reference's. With sm 100, sd 40, rm 120,
            // rd 20, k is 0.5 and the offset 70, so 100 becomes 120 and 140 stays 140. A flat
            // channel has sd 0; k = 1 avoids the division and only shifts it.
            const double k = sd[c] > 0 ? rd[c] / sd[c] : 1.0;
            planes[std::size_t(c)].convertTo(planes[std::size_t(c)], CV_8U, k, rm[c] - sm[c] * k);
        }
        // Size and type match, so this writes into src's pixels; later iterations start from the
        // already corrected image.
        cv::merge(planes, s);
        benchmark::DoNotOptimize(s.data);
    }
}

}  // namespace

// Cases run in registration order, which puts each one right before its OpenCV counterpart.
BENCHMARK(BM_CurveHistogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveHistogram_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectAndCorrect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectAndCorrect_OpenCV)->Unit(benchmark::kMillisecond);
