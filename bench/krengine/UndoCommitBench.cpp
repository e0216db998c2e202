// Commit, mark and undo restore of a 2000 x 2000 region, each beside memcpy of
// the same bytes (one thread; the engine spreads large restores over up to four
// of its threads, so those are timed by the clock on the wall); a stroke, commit and undo on a new layer with the back copy
// by bands and full. The surface is larger than the region, so the engine copies
// row by row as it does for any region that is not whole rows.
#include "SoftStrokeLayer.h"
#include "../../platform/krengine/Surface.h"

#include <krengine.h>

#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kSurfaceW = 2200;
constexpr int kSurfaceH = 2100;
constexpr int kRegion = 2000;
constexpr TkreRect kRect{100, 50, 100 + kRegion, 50 + kRegion};
constexpr std::size_t kRegionBytes = static_cast<std::size_t>(kRegion) * kRegion * 3;

struct BenchSurface {
    std::vector<std::uint8_t> pixels;
    int id = 0;
    BenchSurface() {
        const int stride = (kSurfaceW * 3 + 3) & ~3;
        pixels.resize(static_cast<std::size_t>(stride) * kSurfaceH);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31);
        kreInit();
        id = kreAddSurface();
        kreSetSurface(pixels.data(), nullptr, kSurfaceW, kSurfaceH, 4);
    }
    ~BenchSurface() { kreDeleteSurfaceById(id); }
};

void BM_MemcpyReference(benchmark::State& state) {
    std::vector<std::uint8_t> a(kRegionBytes, 1), b(kRegionBytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kRegionBytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRegionBytes));
}
BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// What an undo restore has to do at the least: keep the bytes it replaces,
// then write the record into the image and into the back copy.
void BM_ThreeMemcpyReference(benchmark::State& state) {
    std::vector<std::uint8_t> record(kRegionBytes, 1), front(kRegionBytes, 2), back(kRegionBytes, 3),
        replaced(kRegionBytes, 4);
    for (auto _ : state) {
        std::memcpy(replaced.data(), front.data(), kRegionBytes);
        std::memcpy(front.data(), record.data(), kRegionBytes);
        std::memcpy(back.data(), record.data(), kRegionBytes);
        benchmark::DoNotOptimize(replaced.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRegionBytes));
}
BENCHMARK(BM_ThreeMemcpyReference)->Unit(benchmark::kMillisecond);

void BM_CommitRegion(benchmark::State& state) {
    BenchSurface s;
    for (auto _ : state) {
        kreSetUndoRect(&kRect, 0);
        kreCommit();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRegionBytes));
}
BENCHMARK(BM_CommitRegion)->Unit(benchmark::kMillisecond);

void BM_MarkRegionForUndo(benchmark::State& state) {
    BenchSurface s;
    for (auto _ : state) {
        kreSetUndoRect(&kRect, 1);
        benchmark::DoNotOptimize(kreGetUndo()->Pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRegionBytes));
}
BENCHMARK(BM_MarkRegionForUndo)->Unit(benchmark::kMillisecond);

// Undo and redo alternate, as a painter does them: the record differs from the
// layer every time. The layer container then kept the bytes the engine handed
// back by copying them into its record (a fourth copy).
void BM_UndoRestoreRegion(benchmark::State& state) {
    BenchSurface s;
    kreSetUndoRect(&kRect, 1);
    const structUndoData* engineRecord = kreGetUndo();
    // The container's own copy of the record, of other bytes than the layer's.
    std::vector<std::uint8_t> bytes(engineRecord->Pixels, engineRecord->Pixels + engineRecord->PixelsSize);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(~b);
    structUndoData record = *engineRecord;
    record.Pixels = bytes.data();
    for (auto _ : state) {
        const structUndoData* replaced = kreRestoreUndo(&record);
        std::memcpy(bytes.data(), replaced->Pixels, bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRegionBytes));
}
BENCHMARK(BM_UndoRestoreRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through the in-place exchange the container uses now: the record
// takes the bytes it replaces.
void BM_UndoExchangeRegion(benchmark::State& state) {
    BenchSurface s;
    kreSetUndoRect(&kRect, 1);
    const structUndoData* engineRecord = kreGetUndo();
    std::vector<std::uint8_t> bytes(engineRecord->Pixels, engineRecord->Pixels + engineRecord->PixelsSize);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(~b);
    structUndoData record = *engineRecord;
    record.Pixels = bytes.data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kreExchangeUndo(&record));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRegionBytes));
}
BENCHMARK(BM_UndoExchangeRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace {

// A stroke across a new 6000 x 4000 transparent layer, committed, then undone
// by exchange, as the layer container does it. Arg 1: the engine's back copy
// by bands (only the bands the stroke reaches are filled in); arg 0 beside it:
// the full back copy made at binding. Binding is not timed.
void BM_StrokeCommitUndoOnNewLayer(benchmark::State& state) {
    constexpr int W = 6000, H = 4000;
    std::vector<std::uint8_t> colour(static_cast<std::size_t>((W * 3 + 3) & ~3) * H, 0xFF);
    const std::size_t alphaBytes = static_cast<std::size_t>(W) * H;
    kreInit();
    softstroke::softRoundBrush(40);
    kreGetRenderParams()->RecordUndo = true;
    kre::setBackBands(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        void* m = mmap(nullptr, alphaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        auto* alpha = static_cast<std::uint8_t*>(m == MAP_FAILED ? nullptr : m);
        const int id = kreAddSurface();
        kreSetSurface(colour.data(), alpha, W, H, 4);
        state.ResumeTiming();
        kreHandMouseDown(0, 1000, 1200);
        for (int i = 1; i <= 40; ++i) kreHandMouseMove(0, 1000 + i * 100, 1200 + i * 40);
        kreHandMouseUp(0, 5000, 2800);
        structUndoData rec{};
        if (kreTakeUndo(&rec)) kreExchangeUndo(&rec);
        state.PauseTiming();
        delete[] rec.Pixels;
        delete[] rec.Alpha;
        kreDeleteSurfaceById(id);
        if (alpha) munmap(alpha, alphaBytes);
        state.ResumeTiming();
    }
    kre::setBackBands(true);
}

} // namespace

BENCHMARK(BM_StrokeCommitUndoOnNewLayer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
