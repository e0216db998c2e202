// Commit, mark and undo restore of a 2000 x 2000 region, each beside memcpy of
// the same bytes (one thread; the engine spreads large restores over up to four
// of its threads, so those are timed by the clock on the wall, and the exchange
// also with the engine kept to one thread); the undo
// restores also over a whole 4000 x 3000 layer, with memcpy timed in the same
// run (counter `ratio`: ours / memcpy); a stroke, commit and undo on a new layer with the back copy
// by bands and full. The surface is larger than the region, so the engine copies
// row by row as it does for any region that is not whole rows.
#include "SoftStrokeLayer.h"
#include "../SideBySide.h"
#include "../../platform/krengine/Surface.h"

#include <krengine.h>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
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

// The region an undo bench restores: arg 0 the 2000 x 2000 region of the
// 2200 x 2100 surface, arg 1 a whole 4000 x 3000 layer.
struct UndoCase {
    int surfaceW, surfaceH;
    TkreRect rect;
    std::size_t bytes() const { return static_cast<std::size_t>(rect.Right - rect.Left) * (rect.Bottom - rect.Top) * 3; }
};
UndoCase undoCase(const benchmark::State& state) {
    if (state.range(0) == 0) return {kSurfaceW, kSurfaceH, kRect};
    return {4000, 3000, TkreRect{0, 0, 4000, 3000}};
}

// A surface of the case's size with its record of the region taken, and a
// copy of that record of other bytes than the layer's (the container's).
struct UndoSurface {
    std::vector<std::uint8_t> pixels, bytes;
    structUndoData record{};
    int id = 0;
    explicit UndoSurface(const UndoCase& c) {
        const int stride = (c.surfaceW * 3 + 3) & ~3;
        pixels.resize(static_cast<std::size_t>(stride) * c.surfaceH);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31);
        kreInit();
        id = kreAddSurface();
        kreSetSurface(pixels.data(), nullptr, c.surfaceW, c.surfaceH, 4);
        kreSetUndoRect(&c.rect, 1);
        const structUndoData* engineRecord = kreGetUndo();
        bytes.assign(engineRecord->Pixels, engineRecord->Pixels + engineRecord->PixelsSize);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(~b);
        record = *engineRecord;
        record.Pixels = bytes.data();
    }
    ~UndoSurface() { kreDeleteSurfaceById(id); }
};

// memcpy of the region's bytes, the reference of the undo benches.
struct MemcpyReference {
    std::vector<std::uint8_t> a, b;
    explicit MemcpyReference(std::size_t n) : a(n, 1), b(n, 2) {}
    void operator()() {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
};

// Undo and redo alternate, as a painter does them: the record differs from the
// layer every time. The layer container then kept the bytes the engine handed
// back by copying them into its record (a fourth copy).
void BM_UndoRestoreRegion(benchmark::State& state) {
    const UndoCase c = undoCase(state);
    UndoSurface s(c);
    MemcpyReference reference(c.bytes());
    SideBySide timing(state);
    for (auto _ : state) {
        timing.ours([&] {
            const structUndoData* replaced = kreRestoreUndo(&s.record);
            std::memcpy(s.bytes.data(), replaced->Pixels, s.bytes.size());
            benchmark::ClobberMemory();
        });
        timing.reference(reference);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes()));
}
BENCHMARK(BM_UndoRestoreRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same through the in-place exchange the container uses now: the record
// takes the bytes it replaces. Second arg 1: the engine kept to one thread
// (its ratio is one thread's against memcpy's one thread); 0: its threads.
void BM_UndoExchangeRegion(benchmark::State& state) {
    const UndoCase c = undoCase(state);
    UndoSurface s(c);
    MemcpyReference reference(c.bytes());
    const int threads = cv::getNumThreads();
    if (state.range(1) != 0) cv::setNumThreads(1);
    SideBySide timing(state);
    for (auto _ : state) {
        timing.ours([&] {
            benchmark::DoNotOptimize(kreExchangeUndo(&s.record));
            benchmark::ClobberMemory();
        });
        timing.reference(reference);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes()));
    cv::setNumThreads(threads);
}
BENCHMARK(BM_UndoExchangeRegion)
    ->ArgNames({"whole", "one_thread"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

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
