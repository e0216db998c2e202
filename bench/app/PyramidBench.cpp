// Image pyramids on a 4000 x 3000 layer beside OpenCV's buildPyramid of the same image:
// the "Gaussian 5x5" pyramid of six levels alone, and the whole "Decompose" of a page in
// decomposition mode with its level layers.
#include "dialogs/TPyramid.h"
#include "dialogs/TfrmDecomposition.h"
#include "controls/TqlSpinSlider.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <QComboBox>
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <memory>

namespace {

constexpr int W = 4000, H = 3000;

void pattern(TIEBitmap* b) {
    for (int y = 0; y < b->Height(); ++y) {
        std::uint8_t* p = b->ScanLine(y);
        for (int x = 0; x < b->Width(); ++x, p += 3) {
            p[0] = std::uint8_t(x * 7 + y);
            p[1] = std::uint8_t(y * 3);
            p[2] = std::uint8_t((x ^ y) & 0xFF);
        }
    }
}

void BM_CvBuildPyramid6(benchmark::State& state) {
    cv::Mat image(H, W, CV_8UC3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) image.at<cv::Vec3b>(y, x) = cv::Vec3b(std::uint8_t(x * 7 + y), std::uint8_t(y * 3), std::uint8_t((x ^ y) & 0xFF));
    for (auto _ : state) {
        std::vector<cv::Mat> levels;
        cv::buildPyramid(image, levels, 6);
        benchmark::DoNotOptimize(levels.back().data);
    }
}

void BM_TPyramidGaussian5x5Levels6(benchmark::State& state) {
    TImageContainer c;
    c.CreateQuillmoorImage(W, H, clBlack, false, nullptr);
    pattern(c.Bitmap);
    for (auto _ : state) {
        TPyramid p(&c, ptGaussian5x5, 6, 0, 0, 5);
        if (p.LevelCount != 6) state.SkipWithError("levels");
        benchmark::DoNotOptimize(p.Levels.back()->Pixels);
    }
}

void BM_DecomposeGaussian5x5Levels6(benchmark::State& state) {
    TfrmDecomposition::Register();
    TPaintBook book;
    TfrmPaint* page = book.AddImage(W, H, clWhite, false);
    pattern(page->BackgroundContainer->Bitmap);
    page->SetImageMode(2);
    auto* form = qobject_cast<TfrmDecomposition*>(page->DecompositionForm);
    if (!form) {
        state.SkipWithError("no form");
        return;
    }
    form->comboPyramidType->setCurrentIndex(1);
    form->editLevels->setIntValue(6);
    for (auto _ : state) {
        form->btnDecomposeClick();
        if (page->PaintView->LayersCount() != 7) state.SkipWithError("layers");
    }
    page->SetImageMode(0);
}

}  // namespace

BENCHMARK(BM_CvBuildPyramid6)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TPyramidGaussian5x5Levels6)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecomposeGaussian5x5Levels6)->Unit(benchmark::kMillisecond)->MinTime(2.0);
