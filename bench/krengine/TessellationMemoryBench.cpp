// The tessellation preview of a 6000 x 4000 photo: the peak resident memory the preview
// adds over the layer at rest (bound, back copy in), as counters beside the layer's own
// bytes, for the Voronoi and the Delaunay displays, without and with a blur. The peak is the process's own
// ("VmHWM:", reset through /proc/self/clear_refs before each preview).
#include "../ResidentMemory.h"
#include <krengine.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kW = 6000;
constexpr int kH = 4000;
constexpr int kStride = (kW * 3 + 3) & ~3;

double peakMiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return bool(out.flush());
}

// A photo-like pattern: smooth shading with some detail, every band different.
void fillPhoto(std::vector<std::uint8_t>& pixels) {
    std::uint32_t h = 12345;
    for (int y = 0; y < kH; ++y) {
        std::uint8_t* row = pixels.data() + std::size_t(y) * kStride;
        for (int x = 0; x < kW; ++x) {
            h = h * 1664525u + 1013904223u;
            const int noise = int(h >> 28);
            row[3 * x] = std::uint8_t((x / 24 + noise) & 0xFF);
            row[3 * x + 1] = std::uint8_t((y / 16 + x / 40 + noise) & 0xFF);
            row[3 * x + 2] = std::uint8_t(((x ^ y) / 32 + noise) & 0xFF);
        }
    }
}

void BM_TessellationPreviewPeak(benchmark::State& state) {
    const int display = int(state.range(0));
    const int blur = int(state.range(1));
    std::vector<std::uint8_t> pixels(std::size_t(kStride) * kH);
    fillPhoto(pixels);
    kreInit();
    kreAddSurface();
    if (!kreSetSurface(pixels.data(), nullptr, kW, kH, 4)) {
        state.SkipWithError("no surface");
        return;
    }
    kreSetSurfaceId(4242);
    kreSyncBackSurface();
    kreGetRenderParams()->CommitAfterApply = false;
    kreGetRenderParams()->RecordUndo = false;
    TkreTessellationParams p{};
    p.DisplayMode = display;
    p.Iterations = 3;
    p.StartSites = 60;
    p.EndSites = 3000;
    p.FixedFactor = 2.2f;
    p.LevelError = 16;
    p.EdgeType = 1;
    p.EdgeWidth = 2;
    p.BlurRadius = blur;
    double rest = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kreSetUndoRect(nullptr, 0);
        kreRollback();
        rest = residentMiB();
        const bool reset = resetPeak();
        state.ResumeTiming();
        kreProcTessellation(&p);
        state.PauseTiming();
        peak = reset ? peakMiB() : 0;
        state.ResumeTiming();
    }
    kreSetUndoRect(nullptr, 0);
    kreRollback();
    kreDeleteSurfaceById(4242);
    state.counters["rest_MiB"] = rest;
    state.counters["peak_over_rest_MiB"] = peak - rest;
    state.counters["layer_MiB"] = double(kStride) * kH / (1 << 20);
}
BENCHMARK(BM_TessellationPreviewPeak)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
