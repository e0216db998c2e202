// One whole-layer step of a 6000 x 4000 photo layer (a geometry dialog's, a mirror's, a
// reconstruction's): the resident memory it adds over the layer at rest, and its time,
// with the engine's record copied into the step (Arg 0) beside it taken (Arg 1), in the
// same run. Each case on a fresh layer; the figures are read after the commit. The engine's
// room and the container's kept buffers outlive a case, so the memory of each is read in a
// process of its own (--benchmark_filter=WholeLayerStep/0/, then /1/).
#include "../ResidentMemory.h"
#include "document/TImageContainer.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int kW = 6000, kH = 4000;

void BM_WholeLayerStep(benchmark::State& state) {
    const bool take = state.range(0) != 0;
    double added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TIEBitmap bitmap(kW, kH);
        for (int y = 0; y < kH; ++y) {
            std::uint8_t* row = bitmap.ScanLine(y);
            for (int x = 0; x < 3 * kW; ++x) row[x] = std::uint8_t(x * 7 + y * 13);
        }
        TImageContainer c;
        if (c.CreateQuillmoorImage(&bitmap) != 0) {
            state.SkipWithError("no surface");
            return;
        }
        kreSelectSurfaceById(c.SurfaceId);
        kreSyncBackSurface();
        const double rest = residentMiB();
        state.ResumeTiming();
        kreSetUndoRect(nullptr, 1);
        c.UndoBufferNewGroup();
        if (take) c.UndoBufferTake();
        else c.UndoBufferAdd();
        bitmap.FillRect(TRect(0, 0, kW, kH / 2), 0x204060);
        c.Commit();
        state.PauseTiming();
        added = residentMiB() - rest;
        c.DeleteUndoData(0);
        state.ResumeTiming();
    }
    state.counters["added_MiB"] = added;
    state.counters["layer_MiB"] = double(kW) * kH * 3 / (1 << 20);
}
BENCHMARK(BM_WholeLayerStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
