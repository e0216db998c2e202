// The layers panel on large pages: stamping four 4000 x 3000 layers into the background
// beside the library's drawing of the same layers alone; and the thumbnail list's refresh
// after a stroke on a page of eight 4000 x 3000 layers beside cv::resize of one layer to
// 180 x 180.
#include "bus/BusSignals.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/sigbus.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmLayersTool.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int W = 4000, H = 3000;

struct LayeredPage {
    TfrmQuillmoor* w = nullptr;
    TfrmPaint* page = nullptr;
    TfrmLayersTool* panel = nullptr;

    LayeredPage() {
        w = new TfrmQuillmoor(nullptr, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        page = w->paintBook->AddImage(W, H, clWhite, false);
        panel = qobject_cast<TfrmLayersTool*>(w->delegateRIB->LayersPanel);
        panel->Confirm = [](const QString&) { return true; };
        sigbus::Emit(BUS_SIGNAL_GLOBAL, 13, nullptr);   // the panel shows the page
    }
    ~LayeredPage() { delete w; }

    // Layers above the background, each a full-size picture, half of it see-through.
    void addLayers(int count) {
        panel->AskNewLayer = [](int& width, int& height, unsigned& colour, bool& transparent) {
            width = W, height = H, colour = 0x3060C0, transparent = false;
            return true;
        };
        for (int i = 0; i < count; ++i) {
            panel->btnLayerEmtyClick(nullptr);
            TIELayer* l = page->PaintView->CurrentLayer();
            l->Bitmap()->FillRect(TRect(i * 300, i * 200, i * 300 + 2000, i * 200 + 1500), TColor(0x102030 * (i + 1)));
            l->Bitmap()->AlphaFillRect(TRect(0, 0, W / 2, H), 128);
            page->CurrentContainer->ReCreateQuillmoorImage();
        }
    }
};

void BM_StampFourLayers(benchmark::State& state) {
    LayeredPage p;
    for (auto _ : state) {
        state.PauseTiming();
        p.addLayers(3);   // with the background: four layers
        p.page->BackgroundContainer->DeleteUndoData(0);
        state.ResumeTiming();
        p.panel->btnLayerStampClick(nullptr);
    }
}

void BM_DrawLayersToFourLayers(benchmark::State& state) {
    LayeredPage p;
    p.addLayers(3);
    for (auto _ : state) {
        TIEBitmap merged;
        benchmark::DoNotOptimize(p.page->PaintView->DrawLayersTo(merged, true));
    }
}

void BM_ListRefreshAfterStrokeEightLayers(benchmark::State& state) {
    LayeredPage p;
    p.addLayers(7);   // with the background: eight layers
    for (auto _ : state) {
        state.PauseTiming();
        // A stroke's worth of change on the current layer, recorded as a stroke is.
        TImageContainer* c = p.page->CurrentContainer;
        const TkreRect r{100, 100, 400, 300};
        kreSetUndoRect(&r, 1);
        kreProcArithBool(&r, 6, 255);
        c->UndoBufferNewGroup();
        c->UndoBufferAdd();
        c->Commit();
        state.ResumeTiming();
        sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
    }
}

void BM_CvResizeOneLayerTo180(benchmark::State& state) {
    TIEBitmap layer(W, H, ie24RGB);
    layer.Fill(0x3060C0);
    for (auto _ : state) {
        const cv::Mat src(H, W, CV_8UC3, layer.Bits(), size_t(layer.RowLen()));
        cv::Mat thumb;
        cv::resize(src, thumb, cv::Size(180, 135), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(thumb.data);
    }
}

} // namespace

BENCHMARK(BM_StampFourLayers)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_DrawLayersToFourLayers)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_ListRefreshAfterStrokeEightLayers)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CvResizeOneLayerTo180)->Unit(benchmark::kMillisecond)->Iterations(20);
