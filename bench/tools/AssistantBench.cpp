// The assistant panel and the stencil overlay, read as pairs, ours first and the reference after:
// - "Create" on the contour page with "Shen-Castan ISEF" on a 4000 x 3000 layer (the whole
//   command: grey copy, black edges on white, hand-over), and the edge detector alone, each against
//   cv::Canny on the same grey copy timed in turn (the counters give the ratio), with all
//   threads and with one;
// - a full repaint of a 2000 x 2000 page carrying an active 1000 x 1000 stencil overlay,
//   against the same repaint without it, timed in turn (counter `ratio`), with all threads and
//   with one.
#include "actions/TAssistorStencil.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "forms/tools/TfrmAssistant.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TIEEdgeISEF.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnVect.h"

#include "../SideBySide.h"

#include <QPainter>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

namespace {

constexpr int LayerW = 4000, LayerH = 3000;

// Shapes and gentle noise, so that both detectors have real edges to find.
void paintScene(TIEBitmap& b) {
    std::uint32_t seed = 4242;
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x, p += 3) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 29) - 4;
            const bool disc = ((x % 500) - 250) * ((x % 500) - 250) + ((y % 400) - 200) * ((y % 400) - 200) < 150 * 150;
            const bool bar = (x / 90) % 7 == 3;
            const int v = disc ? 200 : bar ? 110 : 60;
            p[0] = std::uint8_t(v + n);
            p[1] = std::uint8_t(v + 10 + n);
            p[2] = std::uint8_t(v - 10 + n);
        }
    }
}

struct Current {
    TImageContainer* c = nullptr;
    void* slot(int code, void*) { return code == BUS_GET_CURRENT_CONTAINER ? c : nullptr; }
};

struct ContourSetup {
    TDataKeeper keeper;
    TImageEnVect view;
    TImageContainer layer;
    Current current;
    std::unique_ptr<TfrmAssistant> panel;
    ContourSetup() {
        sigbus::Open();
        sigbus::RegisterSignal(BUS_SIGNAL_GLOBAL);
        sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(&current, &Current::slot));
        layer.CreateQuillmoorImage(LayerW, LayerH, clWhite, false, &view);
        paintScene(*layer.Bitmap);
        current.c = &layer;
        keeper.AssistantSettings->AssistantKind = 1;
        keeper.AssistantSettings->ContourMode = 0;
        panel = std::make_unique<TfrmAssistant>(nullptr, nullptr, &keeper);
    }
    static ContourSetup& get() {
        static ContourSetup* s = new ContourSetup;
        return *s;
    }
};

// The grey copy the command works on, as a top-down plane for both detectors.
struct GreyCopy {
    TIEBitmap grey;
    cv::Mat src;
    GreyCopy() {
        grey.Assign(*ContourSetup::get().layer.Bitmap);
        TImageEnProc(&grey).ConvertTo8Gray();
        src = cv::Mat(LayerH, LayerW, CV_8UC1, grey.Bits(), std::size_t(grey.RowLen()));
    }
    static GreyCopy& get() {
        static GreyCopy* g = new GreyCopy;
        return *g;
    }
};

// range(0): 0 = all threads, 1 = one thread for both sides.
struct ThreadLimit {
    int poolBefore, cvBefore;
    explicit ThreadLimit(bool single)
        : poolBefore(QThreadPool::globalInstance()->maxThreadCount()), cvBefore(cv::getNumThreads()) {
        if (!single) return;
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        cv::setNumThreads(1);
    }
    ~ThreadLimit() {
        QThreadPool::globalInstance()->setMaxThreadCount(poolBefore);
        cv::setNumThreads(cvBefore);
    }
};

void BM_ContourCreateShenCastanVsCanny(benchmark::State& state) {
    ContourSetup& s = ContourSetup::get();
    GreyCopy& g = GreyCopy::get();
    ThreadLimit limit(state.range(0) == 1);
    cv::Mat edges;
    // One untimed round of each side first: the first call of either (its buffers, the
    // thread pools starting) took seconds, and as the case's only iteration it was the figure.
    s.panel->btnContourCreateClick(nullptr);
    cv::Canny(g.src, edges, 40, 120);
    SideBySide side(state);
    for (auto _ : state) {
        side.ours([&] {
            s.panel->btnContourCreateClick(nullptr);
            benchmark::DoNotOptimize(s.layer.ContourImage);
        });
        side.reference([&] {
            cv::Canny(g.src, edges, 40, 120);
            benchmark::DoNotOptimize(edges.data);
        });
    }
    state.SetLabel(state.range(0) == 1 ? "whole command, one thread" : "whole command, all threads");
}

// The detector alone on the grey copy, against cv::Canny on the same plane.
void BM_ShenCastanEdgesVsCanny(benchmark::State& state) {
    GreyCopy& g = GreyCopy::get();
    ThreadLimit limit(state.range(0) == 1);
    std::vector<std::uint8_t> out(std::size_t(LayerW) * LayerH);
    const TIEEdgeISEF::Params p;
    cv::Mat edges;
    // One untimed round of each side first, as above.
    TIEEdgeISEF::Run(g.src.data, (long long)g.src.step, out.data(), LayerW, LayerW, LayerH, p);
    cv::Canny(g.src, edges, 40, 120);
    SideBySide side(state);
    for (auto _ : state) {
        side.ours([&] {
            TIEEdgeISEF::Run(g.src.data, (long long)g.src.step, out.data(), LayerW, LayerW, LayerH, p);
            benchmark::DoNotOptimize(out.data());
        });
        side.reference([&] {
            cv::Canny(g.src, edges, 40, 120);
            benchmark::DoNotOptimize(edges.data);
        });
    }
    state.SetLabel(state.range(0) == 1 ? "edges only, one thread" : "edges only, all threads");
}

constexpr int PageSide = 2000, StencilSide = 1000;

struct StencilViews {
    TDataKeeper keeper;
    std::unique_ptr<TImageEnVect> with, without;
    TImageContainer a, b;
    std::unique_ptr<TAssistorStencil> overlay;
    StencilViews() {
        for (auto* v : {&with, &without}) {
            *v = std::make_unique<TImageEnVect>();
            (*v)->SetScrollBars(false);
            (*v)->resize(PageSide, PageSide);
            (*v)->show();
        }
        a.CreateQuillmoorImage(PageSide, PageSide, clWhite, false, with.get());
        b.CreateQuillmoorImage(PageSide, PageSide, clWhite, false, without.get());
        paintScene(*a.Bitmap);
        paintScene(*b.Bitmap);
        for (auto* v : {with.get(), without.get()}) {
            v->SetZoom(100);
            v->SetViewXY(0, 0);
            v->Update();
        }
        auto* st = new TIEBitmap(StencilSide, StencilSide, ie8g);
        for (int y = 0; y < StencilSide; ++y)
            for (int x = 0; x < StencilSide; ++x) st->ScanLine(y)[x] = std::uint8_t((x ^ y) & 0xFF);
        a.StencilImage = new TQlImage(st, mhOwn);
        a.StencilActive = true;
        a.StencilX = a.StencilY = 300;
        overlay = std::make_unique<TAssistorStencil>(&a, a.View, &keeper);
    }
    static StencilViews& get() {
        static StencilViews* s = new StencilViews;
        return *s;
    }
};

QImage& frame() {
    static QImage f(PageSide, PageSide, QImage::Format_RGB32);
    return f;
}

void repaintOnce(TImageEnVect& v) {
    v.Refresh();
    QPainter p(&frame());
    v.PaintTo(p, QRect(0, 0, PageSide, PageSide));
}

// The page with the overlay repainted, beside the same page without it (counter `ratio`),
// with all threads and with one.
void BM_RepaintWithStencilOverlay(benchmark::State& state) {
    StencilViews& s = StencilViews::get();
    ThreadLimit limit(state.range(0) == 1);
    SideBySide side(state);
    for (auto _ : state) {
        side.ours([&] { repaintOnce(*s.with); });
        side.reference([&] { repaintOnce(*s.without); });
    }
    state.counters["objects"] = s.with->ObjectsCount();
    state.SetLabel(state.range(0) == 1 ? "one thread" : "all threads");
}

}  // namespace

BENCHMARK(BM_ContourCreateShenCastanVsCanny)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ShenCastanEdgesVsCanny)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RepaintWithStencilOverlay)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
