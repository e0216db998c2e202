// A "clone image fixed" stroke on a 4000 x 3000 layer (every dab shows the
// picked place, the pixels keeping the nearest dab's colours), beside the
// same stroke laying the primary colour.
#include <krengine.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
// Rows are padded to a multiple of 4 bytes; 4000 * 3 = 12000 already is one.
constexpr int kStride = (kWidth * 3 + 3) & ~3;

void strokeWithScheme(benchmark::State& state, int scheme) {
    std::vector<std::uint8_t> pixels(std::size_t(kStride) * kHeight);
    // The row number i / kStride is added so that rows differ by more than the wrapped i * 7; the
    // sum is cut to a byte.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 7 + i / kStride);
    std::vector<std::uint8_t> clone(std::size_t(kStride) * 400);
    for (std::size_t i = 0; i < clone.size(); ++i) clone[i] = std::uint8_t(i * 13);
    kreInit();
    // Each scheme gets its own surface id: 0x7601 for 0, 0x760F for 14.
    const int id = 0x7601 + scheme;
    kreAddSurface();
    kreSetSurface(pixels.data(), nullptr, kWidth, kHeight, 4);
    kreSetSurfaceId(id);
    kreSelectSurfaceById(id);
    TkreRenderParams* r = kreGetRenderParams();
    r->RecordUndo = true;
    r->NewEditAtStrokeStart = true;
    r->ClearStrokeMaskAtStart = true;
    kreSetAction(kreActionDraw);
    kreSelectBrush(0);
    kreSetBrush(kbtNeon);
    TkreBrushCommon* c = kreGetBrushCommon();
    c->Size = 60;
    c->Capacity = 100;
    c->Step = 1;
    c->SchemeIndex = scheme;
    // Set for both schemes, so the two benches differ only in SchemeIndex and the id.
    kreSetCloneImage(clone.data(), kWidth, 400, 4, 0);
    kreSetClonePosition(200, 200);
    for (auto _ : state) {
        kreHandMouseDown(0, 1800, 1500);
        // Thirty moves 10 px apart, sinking one pixel every 30: x = 1830 gives y = 1501, and x =
        // 2100 gives 1510, where the release lands.
        for (int x = 1810; x <= 2100; x += 10) kreHandMouseMove(0, x, 1500 + (x - 1800) / 30);
        kreHandMouseUp(0, 2100, 1510);
        // The rollback stays out of the measured time.
        state.PauseTiming();
        kreRollback();
        state.ResumeTiming();
    }
    // Deleted while pixels, whose memory the surface was given, is still alive.
    kreDeleteSurfaceById(id);
}

void BM_CloneFixedStroke(benchmark::State& state) { strokeWithScheme(state, 14); }
void BM_PrimaryColourStrokeReference(benchmark::State& state) { strokeWithScheme(state, 0); }

} // namespace

BENCHMARK(BM_CloneFixedStroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrimaryColourStrokeReference)->Unit(benchmark::kMillisecond);
