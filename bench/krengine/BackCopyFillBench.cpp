// Whole images written into the engine's back copy of a 6000 x 4000 layer:
// the sidekick as the back copy (the autobrush's run after a picture), beside
// the plain way (the back copy's address asked for, every band filled in, and
// the sidekick copied over it) and a memcpy of the same bytes into memory
// already in use. And a tessellation previewed and accepted as the dialog
// does it. The counters give the resident memory each adds to the layer just
// bound and the back copy's bands left held.
#include "../ResidentMemory.h"
#include <krengine.h>

#include "../../platform/krengine/Surface.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kW = 6000;
constexpr int kH = 4000;
constexpr int kStride = (kW * 3 + 3) & ~3;
constexpr std::size_t kBytes = std::size_t(kStride) * kH;

// A picture's rows (differing at every pixel) over [top, bottom), the rest one colour.
std::vector<std::uint8_t> sidekickOf(int kind) {
    std::vector<std::uint8_t> b(kBytes, 0);
    const int top = kind == 0 ? kH : kind == 1 ? kH / 3 : 0;
    const int bottom = kind == 1 ? 2 * kH / 3 : kH;
    for (int y = 0; y < kH; ++y) {
        std::uint8_t* row = b.data() + std::size_t(kH - 1 - y) * kStride;
        const bool picture = y >= top && y < bottom;
        for (int x = 0; x < kW; ++x) {
            std::uint8_t* p = row + std::size_t(x) * 3;
            if (picture) {
                p[0] = std::uint8_t(x * 7 + y * 3), p[1] = std::uint8_t(x + y * 5), p[2] = std::uint8_t(x * 3 + y);
            } else {
                p[0] = 40, p[1] = 90, p[2] = 160;
            }
        }
    }
    return b;
}

// A new background: one colour, no alpha.
std::vector<std::uint8_t> canvas() { return std::vector<std::uint8_t>(kBytes, 0xFF); }

void BM_SidekickMemcpyReference(benchmark::State& state) {
    const std::vector<std::uint8_t> sidekick = sidekickOf(int(state.range(0)));
    std::vector<std::uint8_t> back = canvas();
    for (auto _ : state) {
        std::memcpy(back.data(), sidekick.data(), kBytes);
        benchmark::ClobberMemory();
    }
}

// way 0: the plain way; 1: kreSidekickToBackSurface.
void sidekickToBack(benchmark::State& state, int way) {
    std::vector<std::uint8_t> sidekick = sidekickOf(int(state.range(0)));
    std::vector<std::uint8_t> layer = canvas();
    kreInit();
    const int id = kreAddSurface();
    double added = 0;
    int held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kreSelectSurfaceById(id);
        kreSetSurface(layer.data(), nullptr, kW, kH, 4);
        kreSetSidekick(sidekick.data(), 0);
        const double atRest = residentMiB();
        state.ResumeTiming();
        if (way == 0) {
            std::uint8_t* back = nullptr;
            kreGetInternalImage(&back, nullptr);
            std::memcpy(back, sidekick.data(), kBytes);
        } else {
            kreSidekickToBackSurface();
        }
        state.PauseTiming();
        added = residentMiB() - atRest;
        held = kre::currentHeldBackBands();
        kreDeleteSidekick();
        state.ResumeTiming();
    }
    kreDeleteSurfaceById(id);
    state.counters["adds_MiB"] = added;
    state.counters["held_bands"] = held;
}

void BM_SidekickToBackPlain(benchmark::State& state) { sidekickToBack(state, 0); }
void BM_SidekickToBack(benchmark::State& state) { sidekickToBack(state, 1); }

// 0: no picture (one colour), 1: a picture over the middle third, 2: a picture.
BENCHMARK(BM_SidekickMemcpyReference)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidekickToBackPlain)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidekickToBack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A tessellation with the dialog's first settings, previewed and accepted
// (the whole layer marked with its record, then committed) on a new
// transparent layer (0) and on a picture (1). Timed: the accept.
void BM_TessellationAccept(benchmark::State& state) {
    const bool picture = state.range(0) != 0;
    std::vector<std::uint8_t> layer = picture ? sidekickOf(2) : canvas();
    std::vector<std::uint8_t> alpha(picture ? 0 : std::size_t((kW + 3) & ~3) * kH, 0);
    kreInit();
    const int id = kreAddSurface();
    double preview = 0, accepted = 0;
    int heldPreview = 0, heldAccepted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kreSelectSurfaceById(id);
        kreSetSurface(layer.data(), alpha.empty() ? nullptr : alpha.data(), kW, kH, 4);
        const double atRest = residentMiB();
        TkreRenderParams* r = kreGetRenderParams();
        r->CommitAfterApply = r->RecordUndo = false;
        kreSetAction(kreActionDraw);
        TkreTessellationParams t{};
        t.Iterations = 3;
        t.StartSites = 60;
        t.EndSites = 3000;
        t.FixedFactor = 2.2f;
        t.LevelError = 16;
        t.EdgeType = 1;
        t.EdgeWidth = 2;
        t.BlurRadius = 1;
        kreProcTessellation(&t);
        preview = residentMiB() - atRest;
        heldPreview = kre::currentHeldBackBands();
        r->CommitAfterApply = r->RecordUndo = true;
        state.ResumeTiming();
        kreSetUndoRect(nullptr, 1);
        kreCommit();
        state.PauseTiming();
        accepted = residentMiB() - atRest;
        heldAccepted = kre::currentHeldBackBands();
        state.ResumeTiming();
    }
    kreDeleteSurfaceById(id);
    state.counters["preview_adds_MiB"] = preview;
    state.counters["accept_adds_MiB"] = accepted;
    state.counters["held_after_preview"] = heldPreview;
    state.counters["held_after_accept"] = heldAccepted;
}
BENCHMARK(BM_TessellationAccept)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
