// The image-processing panel on a 4000 x 3000 layer in the real main window, beside OpenCV
// doing the same work: "Negative" through the panel (mark, operation, undo group, commit)
// against cv::bitwise_not plus the two full-image copies an undoable commit needs; and the
// Wallis filter against its arithmetic as cv::Mat expressions. Report ratios only.
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "forms/tools/TfrmImageProc.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

namespace {

constexpr int W = 4000, H = 3000;

void fillNoise(TIEBitmap* b) {
    std::mt19937 rng(7);
    for (int y = 0; y < b->Height(); ++y) {
        std::uint8_t* p = b->ScanLine(y);
        for (int x = 0; x < b->Width() * 3; ++x) p[x] = std::uint8_t((rng() >> 9) & 0xFF);
    }
}

struct PanelPage {
    TfrmQuillmoor* w = nullptr;
    TfrmPaint* page = nullptr;
    TfrmImageProc* panel = nullptr;
    explicit PanelPage(int mode) {
        w = new TfrmQuillmoor(nullptr, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        page = w->paintBook->AddImage(W, H, clWhite, false);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, 13, nullptr);
        fillNoise(page->BackgroundContainer->Bitmap);
        page->BackgroundContainer->UpdateSurface();
        panel = qobject_cast<TfrmImageProc*>(w->delegateRIB->ImageProcPanel);
        panel->listBoxModes->SetItemIndex(mode);
        panel->listBoxModesItemSelected(mode);
        w->dataKeeper->RenderParams->RecordUndo = true;
        // Two undo groups kept: the history does not grow with the iterations.
        w->dataKeeper->GeneralOptions->UndoBufferSize = 2;
    }
    ~PanelPage() { delete w; }
};

cv::Mat noiseMat() {
    cv::Mat m(H, W, CV_8UC3);
    cv::randu(m, 0, 256);
    return m;
}

void BM_Negative_Panel(benchmark::State& state) {
    PanelPage p(5);
    for (auto _ : state) p.panel->btnApplyClick();
    // The undo buffers let go and kept for the next records (bounded).
    state.counters["kept_spare_MiB"] = double(TImageContainer::KeptSpareBytes()) / double(1 << 20);
}

void BM_Negative_OpenCV(benchmark::State& state) {
    cv::Mat front = noiseMat(), back = front.clone(), undo;
    for (auto _ : state) {
        back.copyTo(undo);       // the undo record
        cv::bitwise_not(front, front);
        front.copyTo(back);      // the commit
        benchmark::DoNotOptimize(back.data);
    }
}

void BM_Wallis_Panel(benchmark::State& state) {
    PanelPage p(15);
    for (auto _ : state) p.panel->btnApplyClick();
}

void BM_Wallis_OpenCV(benchmark::State& state) {
    cv::Mat img = noiseMat();
    const cv::Size win(2, 2);
    const double a = 5.0, sd = 50.0, md = 50.0, alpha = 0.1;
    for (auto _ : state) {
        cv::Mat f, m, m2, var, s, denom, gainMap, out;
        img.convertTo(f, CV_32FC3);
        cv::boxFilter(f, m, CV_32F, win, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
        cv::boxFilter(f.mul(f), m2, CV_32F, win, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
        cv::max(m2 - m.mul(m), cv::Scalar::all(0), var);
        cv::sqrt(var, s);
        cv::add(s * a, cv::Scalar::all(sd), denom);
        cv::divide(cv::Scalar::all(a * sd), denom, gainMap);
        cv::add((f - m).mul(gainMap) + m * (1.0 - alpha), cv::Scalar::all(alpha * md), out);
        out.convertTo(img, CV_8UC3);
        benchmark::DoNotOptimize(img.data);
    }
}

} // namespace

BENCHMARK(BM_Negative_Panel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Negative_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wallis_Panel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wallis_OpenCV)->Unit(benchmark::kMillisecond);
