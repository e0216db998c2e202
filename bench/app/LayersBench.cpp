// The layers panel on large pages: stamping four 4000 x 3000 layers into the background
// (and its own part, record, merge and commit, in one pass beside one after the other)
// beside the library's drawing of the same layers alone (drawn again and again, and
// drawn once right after they were made, as the stamp finds them, into new memory or into
// the last round's; that also the way it was first drawn, through one frame of the whole
// area; the stamp, its part and the drawings into new or kept memory count their page
// faults and CPU time per round); and the thumbnail list's refresh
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
#include "imaging/view/TIECompositor.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <QCoreApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

namespace {

// What the timed parts of a benchmark cost beside their wall time, per round: the
// process's page faults and CPU time (all its threads, user and system), and the
// system's faults that got a 2 MB page or fell back to 4 KB pages (counted over the
// whole machine, so other processes' faults count too). Read between PauseTiming and
// ResumeTiming, so reading costs no timed time.
class Meter {
public:
    void start() { at_ = now(); }
    void stop() {
        const Figures n = now();
        faults_ += n.faults - at_.faults;
        userMs_ += n.userMs - at_.userMs;
        systemMs_ += n.systemMs - at_.systemMs;
        hugeFaults_ += n.hugeFaults - at_.hugeFaults;
        hugeFallbacks_ += n.hugeFallbacks - at_.hugeFallbacks;
    }
    void report(benchmark::State& state) const {
        const double rounds = double(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["page_faults"] = faults_ / rounds;
        state.counters["huge_page_faults"] = hugeFaults_ / rounds;
        state.counters["huge_page_fallbacks"] = hugeFallbacks_ / rounds;
        state.counters["cpu_user_ms"] = userMs_ / rounds;
        state.counters["cpu_system_ms"] = systemMs_ / rounds;
        state.counters["cpu_ms"] = (userMs_ + systemMs_) / rounds;
    }

private:
    struct Figures {
        double faults = 0, userMs = 0, systemMs = 0, hugeFaults = 0, hugeFallbacks = 0;
    };
    static double ms(const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; }
    static Figures now() {
        Figures f;
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        f.faults = double(u.ru_minflt + u.ru_majflt);
        f.userMs = ms(u.ru_utime);
        f.systemMs = ms(u.ru_stime);
        std::ifstream in("/proc/vmstat");
        std::string key;
        double value = 0;
        while (in >> key >> value) {
            if (key == "thp_fault_alloc") f.hugeFaults = value;
            else if (key == "thp_fault_fallback") f.hugeFallbacks = value;
        }
        return f;
    }

    Figures at_;
    double faults_ = 0, userMs_ = 0, systemMs_ = 0, hugeFaults_ = 0, hugeFallbacks_ = 0;
};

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

// The stamp and its references each run once untimed first: the first stamp on a page
// makes its record's memory (later ones find it kept), and the first drawing starts the
// threads. The counters give what a round costs beside its wall time (Meter); the
// references below draw into fresh memory (as DrawLayersTo does in the program) or into
// the memory of the last round (as the stamp does).
void BM_StampFourLayers(benchmark::State& state) {
    LayeredPage p;
    p.addLayers(3);   // with the background: four layers
    p.panel->btnLayerStampClick(nullptr);
    Meter meter;
    for (auto _ : state) {
        state.PauseTiming();
        p.addLayers(3);
        p.page->BackgroundContainer->DeleteUndoData(0);
        // The layers the last round stamped away are freed here, not by the stamp: with the
        // history full, each stamp would free the three layers its oldest steps kept, which
        // the references have no counterpart of.
        p.page->ClearLayerHistory();
        meter.start();
        state.ResumeTiming();
        p.panel->btnLayerStampClick(nullptr);
        state.PauseTiming();
        meter.stop();
        state.ResumeTiming();
    }
    meter.report(state);
}

// The background's record, the merge drawn into it and the commit, one way or the other.
template <bool OnePass>
void drawOnce(TImageEnVect* view, benchmark::State& state) {
    if (OnePass) {
        const bool drawn = view->DrawLayersOntoLowest(true, [](const std::function<void(int, int)>& drawRows) {
            return kreRedrawSurface(
                [](int top, int bottom, void* rows) {
                    (*static_cast<const std::function<void(int, int)>*>(rows))(top, bottom);
                },
                const_cast<std::function<void(int, int)>*>(&drawRows));
        });
        if (!drawn) state.SkipWithError("not drawn in one pass");
    } else {
        kreSetUndoRect(nullptr, 1);
        if (!view->DrawLayersOntoLowest(true)) state.SkipWithError("not drawn in place");
        kreSetUndoRect(nullptr, 0);
        kreCommit();
    }
}

// The stamp's own part, both ways, on the same layers: the background's record, the merge
// drawn into it and the commit, in one pass by bands (as the stamp does it now) and one
// after the other (as it first did: the whole record, the whole merge, the whole commit).
// The record's room is given once, before an untimed first round: each round then finds
// it kept (as a stamp finds a kept buffer), so neither way pays for new memory.
template <bool OnePass>
void stampPart(benchmark::State& state) {
    LayeredPage p;
    TImageContainer* bg = p.page->BackgroundContainer;
    TImageEnVect* view = p.page->PaintView;
    const auto removeLayers = [&] {
        for (int i = view->LayersCount() - 1; i >= 1; --i) p.page->LayerRemove(i);
    };
    kreSelectSurfaceById(bg->SurfaceId);
    bg->PrepareWholeUndo();
    p.addLayers(3);
    kreSelectSurfaceById(bg->SurfaceId);
    drawOnce<OnePass>(view, state);
    removeLayers();
    Meter meter;
    for (auto _ : state) {
        state.PauseTiming();
        p.addLayers(3);
        kreSelectSurfaceById(bg->SurfaceId);
        meter.start();
        state.ResumeTiming();
        drawOnce<OnePass>(view, state);
        state.PauseTiming();
        meter.stop();
        removeLayers();
        state.ResumeTiming();
    }
    meter.report(state);
}
void BM_StampPartOnePass(benchmark::State& state) { stampPart<true>(state); }
void BM_StampPartRecordDrawCommit(benchmark::State& state) { stampPart<false>(state); }

// The reference drawn as the stamp draws: layers made just before (not timed), so
// neither side finds them warm from an earlier drawing.
// FreshMemory: each round's merge is a new bitmap (its pages faulted in as they are
// written), else the bitmap of the last round, cleared again by DrawLayersTo.
template <bool FreshMemory>
void drawLayersToFresh(benchmark::State& state) {
    LayeredPage p;
    TImageEnVect* view = p.page->PaintView;
    TIEBitmap kept;
    const auto removeLayers = [&] {
        for (int i = view->LayersCount() - 1; i >= 1; --i) p.page->LayerRemove(i);
    };
    p.addLayers(3);
    view->DrawLayersTo(kept, true);
    removeLayers();
    Meter meter;
    for (auto _ : state) {
        state.PauseTiming();
        p.addLayers(3);
        meter.start();
        state.ResumeTiming();
        if (FreshMemory) {
            TIEBitmap merged;
            benchmark::DoNotOptimize(view->DrawLayersTo(merged, true));
        } else {
            benchmark::DoNotOptimize(view->DrawLayersTo(kept, true));
        }
        state.PauseTiming();
        meter.stop();
        removeLayers();
        state.ResumeTiming();
    }
    meter.report(state);
}
void BM_DrawLayersToFreshFourLayers(benchmark::State& state) { drawLayersToFresh<true>(state); }
void BM_DrawLayersToFreshFourLayersKeptMemory(benchmark::State& state) { drawLayersToFresh<false>(state); }

// The same, merged the way DrawLayersTo first did it (kept here as the earlier reference):
// the whole area composed into one new 32-bit frame, then repacked on one thread.
void BM_DrawLayersToFreshFourLayersWholeFrame(benchmark::State& state) {
    LayeredPage p;
    for (auto _ : state) {
        state.PauseTiming();
        p.addLayers(3);
        state.ResumeTiming();
        {
            TImageEnVect* view = p.page->PaintView;
            std::vector<const TIELayer*> layers;
            for (int i = 0; i < view->LayersCount(); ++i) layers.push_back(view->Layers(i));
            const TRect area = view->LayersBounds();
            TIEBitmap merged;
            merged.Allocate(area.Width(), area.Height(), ie24RGB);
            QImage frame(area.Width(), area.Height(), QImage::Format_RGB32);
            TIEViewGeometry g;
            g.ViewX = area.Left;
            g.ViewY = area.Top;
            TIECompositor::Compose(frame, QPoint(0, 0), layers, g, view->Background());
            for (int y = 0; y < area.Height(); ++y) {
                const std::uint8_t* s = frame.constScanLine(y);
                std::uint8_t* d = merged.ScanLine(y);
                for (int x = 0; x < area.Width(); ++x, s += 4, d += 3) { d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; }
            }
            benchmark::DoNotOptimize(merged.Bits());
        }
        state.PauseTiming();
        for (int i = p.page->PaintView->LayersCount() - 1; i >= 1; --i) p.page->LayerRemove(i);
        state.ResumeTiming();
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

// A figure in kB from one of the process's own memory files ("VmRSS:" in
// status, "Pss:" in smaps_rollup).
double memoryKb(const char* file, const char* key) {
    std::ifstream in(file);
    std::string line;
    const std::string k(key);
    while (std::getline(in, line))
        if (line.rfind(k, 0) == 0) return std::stod(line.substr(k.size()));
    return 0;
}

// Resident memory a new transparent 6000 x 4000 layer adds (1, 3 and 6 layers
// on a page of that size), at rest and after an edit, a commit and its undo
// on each; beside it the layer's own pixel bytes (colour and alpha, 4 a pixel).
void BM_ResidentMemoryPerLayer(benchmark::State& state) {
    constexpr int BW = 6000, BH = 4000;
    const int n = int(state.range(0));
    double restRss = 0, restPss = 0, editRss = 0, editPss = 0;
    for (auto _ : state) {
        auto* w = new TfrmQuillmoor(nullptr, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        TfrmPaint* page = w->paintBook->AddImage(BW, BH, clWhite, false);
        auto* panel = qobject_cast<TfrmLayersTool*>(w->delegateRIB->LayersPanel);
        panel->Confirm = [](const QString&) { return true; };
        sigbus::Emit(BUS_SIGNAL_GLOBAL, 13, nullptr);
        panel->AskNewLayer = [](int& width, int& height, unsigned& colour, bool& transparent) {
            width = BW, height = BH, colour = 0xFFFFFF, transparent = true;
            return true;
        };
        const double rss0 = memoryKb("/proc/self/status", "VmRSS:");
        const double pss0 = memoryKb("/proc/self/smaps_rollup", "Pss:");
        for (int i = 0; i < n; ++i) panel->btnLayerEmtyClick(nullptr);
        restRss = memoryKb("/proc/self/status", "VmRSS:") - rss0;
        restPss = memoryKb("/proc/self/smaps_rollup", "Pss:") - pss0;
        for (TImageContainer* c : page->Containers) {
            if (c == page->BackgroundContainer) continue;
            kreSelectSurfaceById(c->SurfaceId);
            const TkreRect r{500, 400, 2500, 2400};
            kreSetUndoRect(&r, 1);
            kreProcArithBool(&r, 6, 255);
            c->UndoBufferNewGroup();
            c->UndoBufferAdd();
            c->Commit();
            c->Undo();
        }
        editRss = memoryKb("/proc/self/status", "VmRSS:") - rss0;
        editPss = memoryKb("/proc/self/smaps_rollup", "Pss:") - pss0;
        delete w;
    }
    const double pixels = double(BW) * BH;
    state.counters["layer_pixels_MiB"] = pixels * 4 / 1048576.0;
    state.counters["rss_MiB_per_layer"] = restRss / 1024.0 / n;
    state.counters["pss_MiB_per_layer"] = restPss / 1024.0 / n;
    state.counters["rss_bytes_per_px"] = restRss * 1024.0 / n / pixels;
    state.counters["rss_MiB_per_layer_after_edit_undo"] = editRss / 1024.0 / n;
    state.counters["pss_MiB_per_layer_after_edit_undo"] = editPss / 1024.0 / n;
}

} // namespace

// Beside median and mean, the quickest repetition: another program's work on the machine
// only adds time, so the least time of several repetitions varies least between runs.
double least(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_ResidentMemoryPerLayer)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StampFourLayers)->Unit(benchmark::kMillisecond)->Iterations(6)->ComputeStatistics("min", least);
BENCHMARK(BM_StampPartOnePass)->Unit(benchmark::kMillisecond)->Iterations(6)->ComputeStatistics("min", least);
BENCHMARK(BM_StampPartRecordDrawCommit)->Unit(benchmark::kMillisecond)->Iterations(6)->ComputeStatistics("min", least);
BENCHMARK(BM_DrawLayersToFourLayers)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_DrawLayersToFreshFourLayers)->Unit(benchmark::kMillisecond)->Iterations(6)->ComputeStatistics("min", least);
BENCHMARK(BM_DrawLayersToFreshFourLayersKeptMemory)->Unit(benchmark::kMillisecond)->Iterations(6)->ComputeStatistics("min", least);
BENCHMARK(BM_DrawLayersToFreshFourLayersWholeFrame)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_ListRefreshAfterStrokeEightLayers)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CvResizeOneLayerTo180)->Unit(benchmark::kMillisecond)->Iterations(20);
