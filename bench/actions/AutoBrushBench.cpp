// Automatic-brushing passes over a 4000 x 3000 layer, each beside a plain loop doing the
// same engine work in the same run:
// - a line-stroke pass (mode 0, fixed grid, window 10, 9 px brush, no error tests, "Watch"
//   off) against the same kreDrawLine calls in a loop;
// - a moment pass (mode 3, 20 x 20 windows) against a loop computing the same weights,
//   cv::moments of them and drawing the same strokes.
#include "actions/TAutoBrushThread.h"
#include "actions/TStructureScan.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr int kW = 4000, kH = 3000;

// The shared scene: a noisy checkerboard plus the engine and auto-brush settings common to all
// four benchmarks. Mode and window size are left to each pass, which sets them itself and so
// doesn't depend on which benchmark ran before.
struct Layer {
    TDataKeeper keeper;
    TImageContainer c;
    Layer() {
        c.CreateQuillmoorImage(kW, kH, 0xFFFFFF, false, nullptr);
        // The fixed seed gives the same noise in each run, so timings compare like with like.
        std::mt19937 rng(7);
        for (int y = 0; y < kH; ++y) {
            std::uint8_t* p = c.Bitmap->ScanLine(y);
            for (int x = 0; x < kW; ++x) {
                // Checks of 40 px: pixel (0, 0) gets 60, pixel (40, 0) gets 200. Noise adds at
                // most 15, so 215 still fits a byte.
                const int v = ((x / 40 + y / 40) % 2) ? 200 : 60;
                p[3 * x] = std::uint8_t(v + rng() % 16);
                p[3 * x + 1] = std::uint8_t(v / 2 + rng() % 16);
                p[3 * x + 2] = std::uint8_t(255 - v);
            }
        }
        kreSelectSurfaceById(c.SurfaceId);
        kreSyncBackSurface();
        kreSelectBrush(0);
        kreSetAction(kreActionDraw);
        TkreBrushCommon* b = kreGetBrushCommon();
        b->Size = 9;
        b->Capacity = 100;
        b->PrimaryColor = 0x000000;
        kreGetDrawParams()->DrawMode = 0;
        keeper.RenderParams->CommitAfterApply = false;
        structAutoBrushSettings& s = *keeper.AutoBrushSettings;
        s.SeedMethod = 1;
        s.Watch = 0;
        s.SelOutsideSkip = 0;
    }
};

Layer& layer() {
    // Built on the first call, which each benchmark makes before its timed loop, so filling the
    // layer is never timed.
    static Layer l;
    kreSelectSurfaceById(l.c.SurfaceId);
    return l;
}

void BM_AutoBrushLinePass(benchmark::State& state) {
    Layer& l = layer();
    l.keeper.AutoBrushSettings->Mode = 0;
    l.keeper.AutoBrushSettings->SeedWindow = 10;
    for (auto _ : state) {
        // The offset 12, 5 is the one the reference loop draws, from (x + 5, y + 5) to (x + 17, y
        // + 10). WaitFor() keeps the iteration open until the thread has finished.
        TAutoBrushThread t(true, &l.keeper, &l.c, nullptr, nullptr, 0, 0, 12, 5, 0, nullptr);
        t.Start();
        t.WaitFor();
    }
}

void BM_AutoBrushLineReferenceLoop(benchmark::State& state) {
    // Called only for its effect: the layer exists and its surface is selected before kreDrawLine
    // runs.
    layer();
    for (auto _ : state) {
        // 300 rows of 400 cells, so 120,000 strokes per iteration.
        for (int y = 0; y < kH; y += 10)
            for (int x = 0; x < kW; x += 10) kreDrawLine(x + 5, y + 5, x + 17, y + 10, 1);
    }
}

void BM_AutoBrushMomentPass(benchmark::State& state) {
    Layer& l = layer();
    l.keeper.AutoBrushSettings->Mode = 3;
    l.keeper.AutoBrushSettings->SeedWindow = 20;
    l.keeper.AutoBrushSettings->MomentColorTolerance = 40;
    // Made once outside the timed loop and lent to each thread, so it must outlive them.
    TStructureScan scan(&l.c, ssMoments, &l.keeper, false);
    for (auto _ : state) {
        TAutoBrushThread t(true, &l.keeper, &l.c, nullptr, nullptr, 0, 0, 20, 20, 0, &scan);
        t.Start();
        t.WaitFor();
    }
}

void BM_AutoBrushMomentReferenceLoop(benchmark::State& state) {
    Layer& l = layer();
    const std::uint8_t* px = l.c.Image->Pixels;
    const std::size_t stride = std::size_t(l.c.Image->RowStride);
    // Reused for each cell; all 400 weights are rewritten, zeros included, so nothing carries
    // over.
    cv::Mat1b window(20, 20);
    const double tol = 40, tol2 = tol * tol;
    for (auto _ : state) {
        for (int y = 0; y < kH; y += 20)
            for (int x = 0; x < kW; x += 20) {
                const int sx = x + 10, row = y + 10;
                if (sx >= kW || row >= kH) continue;
                const std::uint8_t* c = px + std::size_t(row) * stride + std::size_t(sx) * 3;
                // A window overhanging the far edge is shifted back by the overhang, then clamped
                // at 0. Here the last centre, 3990, overhangs by 0 and gives L = 3980.
                const int L = std::max(0, sx - 10 - std::max(0, sx + 10 - kW));
                const int T = std::max(0, row - 10 - std::max(0, row + 10 - kH));
                for (int j = 0; j < 20; ++j)
                    for (int i = 0; i < 20; ++i) {
                        const int ix = L + i, iy = T + j;
                        std::uint8_t w = 0;
                        if (ix < kW && iy < kH) {
                            const std::uint8_t* p = px + std::size_t(iy) * stride + std::size_t(ix) * 3;
                            const int d0 = c[0] - p[0], d1 = c[1] - p[1], d2 = c[2] - p[2];
                            const double dd = d0 * d0 + d1 * d1 + d2 * d2;
                            // The weight falls from 255 at the centre's colour to 0 at the
                            // tolerance: a difference of 20 in one channel gives (1 - 400 / 1600)
                            // * 255, stored as 191. The test also keeps negative values out of the
                            // cast.
                            if (std::sqrt(dd) <= tol) w = std::uint8_t((1 - dd / tol2) * 255);
                        }
                        window(j, i) = w;
                    }
                const cv::Moments m = cv::moments(window, false);
                // Guards the divisions by m00 below.
                if (m.m00 < 0.001) continue;
                const double cx = m.m10 / m.m00, cy = m.m01 / m.m00;
                // Direction of the weights' principal axis; equal spread with no mu11 gives angle
                // 0.
                const double a = 0.5 * std::atan2(2 * m.mu11, m.mu20 - m.mu02);
                // For a uniform 20 x 20 window each variance is 33.25, so the length is sqrt(6 *
                // 66.5), about 20.
                const double len = std::sqrt(6 * (m.mu20 + m.mu02) / m.m00);
                // The centroid is relative to the window, hence L and T. Rows are flipped for the
                // engine call: row 0 becomes y = 2999.
                const int x0 = int(L + cx - len / 2 * std::cos(a)), y0 = kH - 1 - int(T + cy - len / 2 * std::sin(a));
                const int x1 = int(L + cx + len / 2 * std::cos(a)), y1 = kH - 1 - int(T + cy + len / 2 * std::sin(a));
                kreDrawLine(x0, y0, x1, y1, 1);
            }
    }
}

}  // namespace

// Wall time is used because the pass works on its own thread, which the benchmark thread's CPU
// time would miss.
BENCHMARK(BM_AutoBrushLinePass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_AutoBrushLineReferenceLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_AutoBrushMomentPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_AutoBrushMomentReferenceLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
