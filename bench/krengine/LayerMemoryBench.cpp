// A 6000 x 4000 layer with alpha: binding it (the engine's back copy) and
// committing a 2000 x 2000 region of it, beside memcpy of the same bytes. The
// transparent layer's alpha lies in fresh zero memory, as a new layer's does.
#include <krengine.h>

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cstring>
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

} // namespace
