// Undo and redo of a 2000 x 2000 region through the layer container (each
// iteration one restore, undo and redo alternating as a painter does them),
// beside memcpy of the same bytes on one thread. The engine spreads a restore this
// large over up to four of its threads, so both are timed by the clock on the wall.
#include "../ResidentMemory.h"
#include "document/TImageContainer.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kLayerW = 2200, kLayerH = 2100, kRegion = 2000;
constexpr std::size_t kRegionBytes = std::size_t(kRegion) * kRegion * 3;

void BM_ContainerMemcpyReference(benchmark::State& state) {
    std::vector<std::uint8_t> a(kRegionBytes, 1), b(kRegionBytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kRegionBytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ContainerMemcpyReference)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContainerUndoRedoRegion(benchmark::State& state) {
    TIEBitmap bitmap(kLayerW, kLayerH);
    bitmap.Fill(0x406080);
    TImageContainer c;
    if (c.CreateQuillmoorImage(&bitmap) != 0) {
        state.SkipWithError("no surface");
        return;
    }
    kreSelectSurfaceById(c.SurfaceId);
    const TkreRect r{100, 50, 100 + kRegion, 50 + kRegion};
    kreSetUndoRect(&r, 1);
    c.UndoBufferNewGroup();
    c.UndoBufferAdd();
    bitmap.FillRect(TRect(r.Left, r.Top, r.Right, r.Bottom), 0x102030);
    c.Commit();
    bool undo = true;
    for (auto _ : state) {
        if (undo) c.Undo();
        else c.Redo();
        undo = !undo;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ContainerUndoRedoRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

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
