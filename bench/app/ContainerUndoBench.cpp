// Undo and redo of a 2000 x 2000 region and of a whole 4000 x 3000 layer through
// the layer container (each iteration one restore, undo and redo alternating as
// a painter does them), beside memcpy of the same bytes on one thread in the
// same run (counter `ratio`: ours / memcpy). The engine spreads a restore this
// large over up to four of its threads, so both are timed by the clock on the
// wall; each case runs again with the engine kept to one thread.
#include "../ResidentMemory.h"
#include "../SideBySide.h"
#include "document/TImageContainer.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kLayerW = 2200, kLayerH = 2100, kRegion = 2000;

// Arg 0: the 2000 x 2000 region of a 2200 x 2100 layer; arg 1: a whole
// 4000 x 3000 layer. Each iteration is one restore, undo and redo
// alternating, timed beside memcpy of the region's bytes in the same run.
// Second arg 1: the engine kept to one thread (its ratio is one thread's
// against memcpy's one thread); 0: its threads.
void BM_ContainerUndoRedoRegion(benchmark::State& state) {
    const bool whole = state.range(0) != 0;
    const int w = whole ? 4000 : kLayerW, h = whole ? 3000 : kLayerH;
    const TkreRect r = whole ? TkreRect{0, 0, w, h} : TkreRect{100, 50, 100 + kRegion, 50 + kRegion};
    const std::size_t bytes = std::size_t(r.Right - r.Left) * std::size_t(r.Bottom - r.Top) * 3;
    TIEBitmap bitmap(w, h);
    bitmap.Fill(0x406080);
    TImageContainer c;
    if (c.CreateQuillmoorImage(&bitmap) != 0) {
        state.SkipWithError("no surface");
        return;
    }
    kreSelectSurfaceById(c.SurfaceId);
    kreSetUndoRect(&r, 1);
    c.UndoBufferNewGroup();
    c.UndoBufferAdd();
    bitmap.FillRect(TRect(r.Left, r.Top, r.Right, r.Bottom), 0x102030);
    c.Commit();
    std::vector<std::uint8_t> a(bytes, 1), b(bytes, 2);
    bool undo = true;
    const int threads = cv::getNumThreads();
    if (state.range(1) != 0) cv::setNumThreads(1);
    // The first undo and redo of the layer are left out: they make what the later ones
    // reuse (a whole layer's took seconds), and one of them alone was the whole figure of
    // the whole-layer cases, which then ran a single iteration.
    c.Undo();
    c.Redo();
    std::memcpy(b.data(), a.data(), bytes);
    SideBySide timing(state);
    for (auto _ : state) {
        timing.ours([&] {
            if (undo) c.Undo();
            else c.Redo();
            benchmark::ClobberMemory();
        });
        undo = !undo;
        timing.reference([&] {
            std::memcpy(b.data(), a.data(), bytes);
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
        });
    }
    cv::setNumThreads(threads);
}
BENCHMARK(BM_ContainerUndoRedoRegion)
    ->ArgNames({"whole", "one_thread"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);

// Resident memory over the same flat layer and region, each figure beside the
// layer at rest (bound, its bitmap already there): painted and committed (the
// container's record included), undone, redone, undone again, and after the
// next edit elsewhere (a 10 x 10 square, committed).
void BM_ContainerResidentAfterUndo(benchmark::State& state) {
    double painted = 0, undone = 0, redone = 0, undoneAgain = 0, nextEdit = 0;
    for (auto _ : state) {
        TIEBitmap bitmap(kLayerW, kLayerH);
        bitmap.Fill(0x406080);
        TImageContainer c;
        if (c.CreateQuillmoorImage(&bitmap) != 0) {
            state.SkipWithError("no surface");
            return;
        }
        kreSelectSurfaceById(c.SurfaceId);
        const double rest = residentMiB();
        auto edit = [&](const TkreRect& r, unsigned colour) {
            kreSetUndoRect(&r, 1);
            c.UndoBufferNewGroup();
            c.UndoBufferAdd();
            bitmap.FillRect(TRect(r.Left, r.Top, r.Right, r.Bottom), colour);
            c.Commit();
        };
        edit(TkreRect{100, 50, 100 + kRegion, 50 + kRegion}, 0x102030);
        painted = residentMiB() - rest;
        c.Undo();
        undone = residentMiB() - rest;
        c.Redo();
        redone = residentMiB() - rest;
        c.Undo();
        undoneAgain = residentMiB() - rest;
        edit(TkreRect{5, 5, 15, 15}, 0x0000FF);
        nextEdit = residentMiB() - rest;
    }
    state.counters["painted_MiB"] = painted;
    state.counters["undone_MiB"] = undone;
    state.counters["redone_MiB"] = redone;
    state.counters["undone_again_MiB"] = undoneAgain;
    state.counters["next_edit_MiB"] = nextEdit;
}
BENCHMARK(BM_ContainerResidentAfterUndo)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
