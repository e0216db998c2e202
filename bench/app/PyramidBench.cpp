// Image pyramids on a 4000 x 3000 layer beside OpenCV's buildPyramid of the same image:
// the "Gaussian 5x5" pyramid of six levels alone, and the whole "Decompose" of a page in
// decomposition mode with its level layers. Each iteration runs the reference and the case
// one after the other, so that both see the same load; the time shown is the case's, and
// the counter `ratio` its time over the reference's (ref_ms).
#include "dialogs/TPyramid.h"
#include "forms/tools/TfrmDecomposition.h"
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

#include <chrono>
#include <functional>
#include <memory>

namespace {

constexpr int W = 4000, H = 3000;

std::uint8_t blue(int x, int y) { return std::uint8_t(x * 7 + y); }
std::uint8_t green(int, int y) { return std::uint8_t(y * 3); }
std::uint8_t red(int x, int y) { return std::uint8_t((x ^ y) & 0xFF); }

void pattern(TIEBitmap* b) {
    for (int y = 0; y < b->Height(); ++y) {
        std::uint8_t* p = b->ScanLine(y);
        for (int x = 0; x < b->Width(); ++x, p += 3) {
            p[0] = blue(x, y);
            p[1] = green(x, y);
            p[2] = red(x, y);
        }
    }
}

// The reference: the six levels below the image, as buildPyramid makes them.
struct Reference {
    cv::Mat image = cv::Mat(H, W, CV_8UC3);
    Reference() {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) image.at<cv::Vec3b>(y, x) = cv::Vec3b(blue(x, y), green(x, y), red(x, y));
    }
    double run() {
        const auto start = std::chrono::steady_clock::now();
        std::vector<cv::Mat> levels;
        cv::buildPyramid(image, levels, 6);
        benchmark::DoNotOptimize(levels.back().data);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// Times `work` beside the reference in every iteration.
void besideReference(benchmark::State& state, const std::function<bool()>& work) {
    Reference reference;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        theirs += reference.run();
        const auto start = std::chrono::steady_clock::now();
        if (!work()) {
            state.SkipWithError("the case failed");
            return;
        }
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ours += t;
        state.SetIterationTime(t);
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ref_ms"] = theirs * 1000 / n;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

void BM_CvBuildPyramid6(benchmark::State& state) {
    Reference reference;
    for (auto _ : state) state.SetIterationTime(reference.run());
}

void BM_TPyramidGaussian5x5Levels6(benchmark::State& state) {
    TImageContainer c;
    c.CreateQuillmoorImage(W, H, clBlack, false, nullptr);
    pattern(c.Bitmap);
    besideReference(state, [&] {
        TPyramid p(&c, ptGaussian5x5, 6, 0, 0, 5);
        benchmark::DoNotOptimize(p.Levels.empty() ? nullptr : p.Levels.back()->Pixels);
        return p.LevelCount == 6;
    });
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
    besideReference(state, [&] {
        form->btnDecomposeClick();
        return page->PaintView->LayersCount() == 7;
    });
    page->SetImageMode(0);
}

}  // namespace

BENCHMARK(BM_CvBuildPyramid6)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_TPyramidGaussian5x5Levels6)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_DecomposeGaussian5x5Levels6)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
