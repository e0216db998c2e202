// A 6000 x 4000 layer with alpha: binding it (the engine's back copy) and
// committing a 2000 x 2000 region of it, beside memcpy of the same bytes. The
// transparent layer's alpha lies in fresh zero memory, as a new layer's does.
// And the resident memory a filter stroke, a filter apply, a spreader stroke
// or a warp adds on such a layer just bound.
#include "../ResidentMemory.h"
#include <krengine.h>

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kW = 6000;
constexpr int kH = 4000;
constexpr int kStride = (kW * 3 + 3) & ~3;
constexpr TkreRect kRect{500, 400, 2500, 2400};

// Fresh zero memory of n bytes, as a new layer's alpha channel gets it.
struct FreshPlane {
    std::uint8_t* p = nullptr;
    std::size_t n = 0;
    explicit FreshPlane(std::size_t bytes) : n(bytes) {
        void* m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        p = m == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(m);
    }
    ~FreshPlane() {
        if (p) munmap(p, n);
    }
};

struct Layer {
    std::vector<std::uint8_t> colour = std::vector<std::uint8_t>(std::size_t(kStride) * kH, 0xFF);
    std::vector<std::uint8_t> painted;
    FreshPlane clear{std::size_t(kW) * kH};
    std::uint8_t* alpha = nullptr;
    explicit Layer(bool transparent) {
        if (transparent) {
            alpha = clear.p;
        } else {
            painted.resize(std::size_t(kW) * kH);
            for (std::size_t i = 0; i < painted.size(); ++i) painted[i] = std::uint8_t(i * 13 + i / kW);
            alpha = painted.data();
        }
    }
    // A stroke's worth of change under the region.
    void touch(std::uint8_t v) {
        for (int y = kRect.Top; y < kRect.Bottom; y += 7) {
            std::uint8_t* row = colour.data() + std::size_t(kH - 1 - y) * kStride;
            row[kRect.Left * 3 + (y % 1000) * 3] = v;
            alpha[std::size_t(kH - 1 - y) * kW + kRect.Left + y % 1000] = v;
        }
    }
};

void BM_BindLayerMemcpyReference(benchmark::State& state) {
    Layer layer(state.range(0) != 0);
    for (auto _ : state) {
        std::vector<std::uint8_t> back(layer.colour), backAlpha(layer.alpha, layer.alpha + std::size_t(kW) * kH);
        benchmark::DoNotOptimize(back.data());
        benchmark::DoNotOptimize(backAlpha.data());
    }
}
BENCHMARK(BM_BindLayerMemcpyReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BindLayer(benchmark::State& state) {
    Layer layer(state.range(0) != 0);
    kreInit();
    for (auto _ : state) {
        const int id = kreAddSurface();
        kreSetSurface(layer.colour.data(), layer.alpha, kW, kH, 4);
        state.PauseTiming();
        kreDeleteSurfaceById(id);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BindLayer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CommitLayerRegionMemcpyReference(benchmark::State& state) {
    Layer layer(state.range(0) != 0);
    std::vector<std::uint8_t> back(layer.colour), backAlpha(std::size_t(kW) * kH);
    for (auto _ : state) {
        state.PauseTiming();
        layer.touch(std::uint8_t(state.iterations()));
        state.ResumeTiming();
        for (int y = kRect.Top; y < kRect.Bottom; ++y) {
            const std::size_t c = std::size_t(kH - 1 - y) * kStride + kRect.Left * 3;
            const std::size_t a = std::size_t(kH - 1 - y) * kW + kRect.Left;
            std::memcpy(back.data() + c, layer.colour.data() + c, std::size_t(kRect.Right - kRect.Left) * 3);
            std::memcpy(backAlpha.data() + a, layer.alpha + a, std::size_t(kRect.Right - kRect.Left));
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CommitLayerRegionMemcpyReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CommitLayerRegion(benchmark::State& state) {
    Layer layer(state.range(0) != 0);
    kreInit();
    const int id = kreAddSurface();
    kreSetSurface(layer.colour.data(), layer.alpha, kW, kH, 4);
    for (auto _ : state) {
        state.PauseTiming();
        layer.touch(std::uint8_t(state.iterations()));
        state.ResumeTiming();
        kreSetUndoRect(&kRect, 0);
        kreCommit();
        benchmark::ClobberMemory();
    }
    kreDeleteSurfaceById(id);
}
BENCHMARK(BM_CommitLayerRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The engine's first undo record of a region, made in memory it has not used before (as
// the first stroke or apply over a large region makes it), beside later records in the
// room the first left and memcpy of the same bytes into memory already in use. Region 0
// is 2000 x 2000 pixels, 1 the whole 6000 x 4000 layer. Counters: the process's page
// faults per round.
const TkreRect& recordRegion(int which) {
    static const TkreRect whole{0, 0, kW, kH};
    return which == 0 ? kRect : whole;
}

long pageFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
}

template <bool First>
void undoRecord(benchmark::State& state) {
    Layer layer(false);
    kreInit();
    const int id = kreAddSurface();
    kreSetSurface(layer.colour.data(), layer.alpha, kW, kH, 4);
    const TkreRect& r = recordRegion(int(state.range(0)));
    kreSetUndoRect(&r, 1);
    long faults = 0;
    for (auto _ : state) {
        if (First) {
            // The record goes to its owner and the engine keeps no room for the next.
            state.PauseTiming();
            structUndoData taken{};
            if (kreTakeUndo(&taken)) {
                delete[] taken.Pixels;
                delete[] taken.Alpha;
            }
            state.ResumeTiming();
        }
        const long before = pageFaults();
        kreSetUndoRect(&r, 1);
        faults += pageFaults() - before;
        benchmark::DoNotOptimize(kreGetUndo()->Pixels);
    }
    state.counters["page_faults"] = double(faults) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    kreDeleteSurfaceById(id);
}
void BM_UndoRecordFirst(benchmark::State& state) { undoRecord<true>(state); }
void BM_UndoRecordInKeptRoom(benchmark::State& state) { undoRecord<false>(state); }
BENCHMARK(BM_UndoRecordFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_UndoRecordInKeptRoom)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_UndoRecordMemcpyReference(benchmark::State& state) {
    Layer layer(false);
    const TkreRect& r = recordRegion(int(state.range(0)));
    const std::size_t w = std::size_t(r.Right - r.Left);
    std::vector<std::uint8_t> pixels(w * std::size_t(r.Bottom - r.Top) * 3), alpha(w * std::size_t(r.Bottom - r.Top));
    for (auto _ : state) {
        for (int y = r.Top; y < r.Bottom; ++y) {
            const std::size_t at = std::size_t(y - r.Top) * w;
            std::memcpy(pixels.data() + at * 3, layer.colour.data() + std::size_t(kH - 1 - y) * kStride + r.Left * 3, w * 3);
            std::memcpy(alpha.data() + at, layer.alpha + std::size_t(kH - 1 - y) * kW + r.Left, w);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UndoRecordMemcpyReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A whole 4000 x 3000 layer drawn anew in one pass (as the stamp draws the merged layers
// into the background), its record taken by bands on the engine's threads. Arg 1: the
// record's room is new memory each round, given (timed) as the program gives it before a
// stamp (asking for 2 MB pages over the part that lies on them); 0: the room the last round
// used. Counters: the process's page faults and CPU time (all threads) per round.
void BM_RedrawSurfaceRecord(benchmark::State& state) {
    constexpr int w = 4000, h = 3000, stride = w * 3;
    const bool freshRoom = state.range(0) != 0;
    std::vector<std::uint8_t> colour(std::size_t(stride) * h);
    for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = std::uint8_t(i * 7 + i / stride);
    kreInit();
    const int id = kreAddSurface();
    kreSetSurface(colour.data(), nullptr, w, h, 4);
    struct Rows {
        std::uint8_t* colour;
        std::uint8_t value;
    } rows{colour.data(), 0};
    const auto draw = [](int top, int bottom, void* context) {
        auto* r = static_cast<Rows*>(context);
        // Each row its own value: no band of the back copy stays one colour.
        for (int y = top; y < bottom; ++y)
            std::memset(r->colour + std::size_t(h - 1 - y) * stride, std::uint8_t(r->value + y), stride);
    };
    const auto cpuMs = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3 +
               (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3;
    };
    kreRedrawSurface(draw, &rows);
    double faults = 0, cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++rows.value;
        structUndoData given{};
        if (freshRoom) {
            structUndoData taken{};
            if (kreTakeUndo(&taken)) {
                delete[] taken.Pixels;
                delete[] taken.Alpha;
            }
            const std::size_t n = std::size_t(stride) * h;
            structUndoData room{};
            room.Pixels = new std::uint8_t[n];
            room.PixelsSize = int(n);
            constexpr std::uintptr_t Huge = std::uintptr_t(2) << 20;
            const auto at = reinterpret_cast<std::uintptr_t>(room.Pixels);
            const std::uintptr_t first = (at + Huge - 1) / Huge * Huge, last = (at + n) / Huge * Huge;
            madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
            given = room;
        }
        const long f0 = pageFaults();
        const double c0 = cpuMs();
        state.ResumeTiming();
        if (given.Pixels) kreSetUndoRoom(&given);
        kreRedrawSurface(draw, &rows);
        state.PauseTiming();
        faults += double(pageFaults() - f0);
        cpu += cpuMs() - c0;
        state.ResumeTiming();
    }
    const double rounds = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["page_faults"] = faults / rounds;
    state.counters["cpu_ms"] = cpu / rounds;
    kreDeleteSurfaceById(id);
}
BENCHMARK(BM_RedrawSurfaceRecord)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void plainBrush(int size) {
    TkreRenderParams* r = kreGetRenderParams();
    r->RecordUndo = true;
    r->CommitAfterApply = true;
    r->NewEditAtStrokeStart = true;
    r->ClearStrokeMaskAtStart = true;
    r->RenderingMode = 0;
    kreSelectBrush(0);
    kreSetBrush(kbtNeon);
    TkreBrushCommon* c = kreGetBrushCommon();
    c->Size = size;
    c->Capacity = 100;
    c->Step = 1;
    c->SchemeIndex = 0;
}

void useFilter(int id) {
    kreSetAction(kreActionFilterIpp);
    TkreFilterIppParams& f = *kreGetFilterIppParams();
    f = TkreFilterIppParams{};
    f.FilterId = id;
    f.ChannelBlue = f.ChannelGreen = f.ChannelRed = true;
    f.RadiusX = f.RadiusY = 2;
    f.Radius = 3;
    f.KernelX = f.KernelY = 3;
    f.StdDev = 1.35f;
    f.FixedMask3x3 = true;
}

// A 300 px hand stroke in the middle of the layer.
void middleStroke() {
    kreHandMouseDown(0, 2800, 2000);
    for (int x = 2810; x <= 3100; x += 10) kreHandMouseMove(0, x, 2000 + (x - 2800) / 30);
    kreHandMouseUp(0, 3100, 2010);
}

// Resident memory (MiB) one call adds on a new transparent layer just bound:
// 0 a median filter stroke, 1 a Gaussian apply over 1000 x 1000 pixels, 2 the
// same over the whole layer, 3 a smudge stroke, 4 a warp drag, 5 a
// tessellation preview (committed), 6 and 7 brush strokes whose colour comes
// from the image under them (each dab's, the press point's), 8 multi-stroke
// polylines closed without a commit, 9 a filled and outlined figure, 10 a
// "clone image fixed" stroke, 11 a second filter stroke, 12 a filter stroke
// from corner to corner. Each round
// binds a fresh layer; the engine's own working buffers (the filter stroke's
// effect, the undo record) are counted too. Then what is left after the call
// is undone.
void BM_ResidentMemoryAfterCall(benchmark::State& state) {
    const int call = int(state.range(0));
    double bound = 0, added = 0, undone = 0;
    kreInit();
    for (auto _ : state) {
        Layer layer(true);
        const double before = residentMiB();
        const int id = kreAddSurface();
        kreSetSurface(layer.colour.data(), layer.alpha, kW, kH, 4);
        kreSetSurfaceId(0x7500 + call);
        kreSelectSurfaceById(0x7500 + call);
        std::vector<std::uint8_t> clone;
        if (call == 10) {
            // The clone source is the program's, set before the stroke.
            clone.assign(std::size_t(kStride) * 200, 0x40);
            kreSetCloneImage(clone.data(), kW, 200, 4, 0);
        }
        const double atRest = residentMiB();
        switch (call) {
        case 0:
            plainBrush(60);
            useFilter(1);
            middleStroke();
            break;
        case 1:
        case 2: {
            plainBrush(60);
            useFilter(3);
            const TkreRect r{2500, 1500, 3500, 2500};
            kreApplyOnImage(call == 1 ? &r : nullptr, katWholeImage);
            kreCommit();
            break;
        }
        case 3: {
            plainBrush(60);
            kreSetAction(kreActionSpread);
            TkreSpreadParams& p = *kreGetSpreadParams();
            p = TkreSpreadParams{};
            p.SpreadMode = 1;
            p.BlenderIn = p.BlenderOut = 80;
            middleStroke();
            break;
        }
        case 5: {
            plainBrush(20);
            kreGetRenderParams()->CommitAfterApply = false;
            kreGetRenderParams()->RecordUndo = false;
            TkreTessellationParams t{};
            t.Iterations = 4;
            t.StartSites = 40;
            t.EndSites = 200;
            t.FixedFactor = 2.2f;
            t.LevelError = 4;
            t.EdgeWidth = 1;
            kreProcTessellation(&t);
            kreCommit();
            kreGetRenderParams()->RecordUndo = true;
            break;
        }
        case 6:
        case 7:
            plainBrush(60);
            kreGetBrushCommon()->SchemeIndex = call == 6 ? 16 : 15;
            middleStroke();
            break;
        case 8: {
            plainBrush(30);
            kreGetRenderParams()->CommitAfterApply = false;
            kreClearMultiStroke();
            for (int i = 0; i < 2; ++i) kreAddMultiStroke(0);
            std::vector<TkrePoint> a{{2800, 2000}, {3000, 2050}, {3100, 2010}}, b{{2800, 2100}, {3000, 2150}, {3100, 2110}};
            TkrePoint* buffers[2] = {a.data(), b.data()};
            int counts[2] = {3, 3};
            TkreShapeParams shape{};
            shape.Outlined = true;
            kreDrawMultiPoly(buffers, counts, &shape);
            kreDrawMultiPolyFinish();
            kreCommit();
            kreClearMultiStroke();
            break;
        }
        case 9: {
            plainBrush(20);
            TkreShapeParams shape{};
            shape.Filled = shape.Outlined = shape.Closed = true;
            kreDrawRectangle(2800, 1900, 3100, 2100, &shape);
            break;
        }
        case 10: {
            plainBrush(60);
            kreSetClonePosition(100, 100);
            kreGetBrushCommon()->SchemeIndex = 14;
            middleStroke();
            break;
        }
        case 12:
            plainBrush(60);
            useFilter(1);
            kreHandMouseDown(0, 100, 100);
            for (int i = 1; i <= 60; ++i) kreHandMouseMove(0, 100 + i * 95, 100 + i * 63);
            kreHandMouseUp(0, 5800, 3880);
            break;
        case 11:
            plainBrush(60);
            useFilter(1);
            middleStroke();
            kreCommit();
            kreHandMouseDown(0, 1000, 1000);
            for (int x = 1010; x <= 1300; x += 10) kreHandMouseMove(0, x, 1000 + (x - 1000) / 30);
            kreHandMouseUp(0, 1300, 1010);
            break;
        case 4: {
            plainBrush(120);
            structWarpSettings w{};
            w.Mode = 1; // move
            w.Antialias = true;
            w.Blue = w.Green = w.Red = true;
            w.Capacity = 100;
            w.StrengthMode = 1;
            w.Strength = 100;
            int x0 = 3000, y0 = 2000, x1 = 3150, y1 = 2100;
            kreWarpBegin(&w);
            kreWarpExecute(&x0, &y0, &x1, &y1);
            kreWarpEnd();
            kreCommit();
            break;
        }
        }
        added = residentMiB() - atRest;
        bound = atRest - before;
        // Undone as the program does it: its copy of the record swapped in
        // place (the copy's own bytes are not counted).
        const structUndoData* u = kreGetUndo();
        if (u && u->Pixels) {
            std::vector<std::uint8_t> px(u->Pixels, u->Pixels + u->PixelsSize);
            std::vector<std::uint8_t> al;
            if (u->Alpha) al.assign(u->Alpha, u->Alpha + u->AlphaSize);
            structUndoData rec = *u;
            rec.Pixels = px.data();
            rec.Alpha = al.empty() ? nullptr : al.data();
            kreExchangeUndo(&rec);
            undone = residentMiB() - atRest - double(px.size() + al.size()) / 1048576.0;
        }
        kreSetAction(kreActionDraw);
        kreDeleteSurfaceById(0x7500 + call);
        (void)id;
    }
    state.counters["bind_MiB"] = bound;
    state.counters["call_adds_MiB"] = added;
    state.counters["after_undo_MiB"] = undone;
}
BENCHMARK(BM_ResidentMemoryAfterCall)->DenseRange(0, 12)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
