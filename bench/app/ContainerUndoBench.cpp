// Undo and redo of a 2000 x 2000 region through the layer container (each
// iteration one restore, undo and redo alternating as a painter does them),
// beside memcpy of the same bytes on one thread. The engine spreads a restore this
// large over up to four of its threads, so both are timed by the clock on the wall.
#include "document/TImageContainer.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>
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

} // namespace
