// Figures far off a small surface (39 x 25), or through points near the limits of int, beside
// a short line across the surface drawn with the same action: far figures are cut to the
// surface and the brush's reach first, so they should cost about what the short line costs.
#include <krengine.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();

struct SmallSurface {
    std::vector<std::uint8_t> pixels;
    int id = 0;
    explicit SmallSurface(int action) {
        pixels.assign(static_cast<std::size_t>((39 * 3 + 3) & ~3) * 25, 128);
        kreInit();
        id = kreAddSurface();
        kreSetSurface(pixels.data(), nullptr, 39, 25, 4);
        kreSetAction(action);
        TkreRenderParams* r = kreGetRenderParams();
        r->RecordUndo = true;
        r->CommitAfterApply = true;
        if (action == kreActionSpread) {
            TkreSpreadParams& p = *kreGetSpreadParams();
            std::memset(&p, 0, sizeof p);
            p.BlenderIn = p.BlenderOut = 100;
        }
        TkreBrushCommon* c = kreGetBrushCommon();
        c->Size = 9;
        c->Capacity = 100;
        c->Step = 1;
    }
    ~SmallSurface() { kreDeleteSurfaceById(id); }
};

TkreShapeParams outline() {
    TkreShapeParams s{};
    s.Outlined = true;
    s.Closed = true;
    return s;
}

void shortLine() { kreDrawLine(2, 12, 36, 12, 1); }
void farEllipse() {
    const TkreShapeParams s = outline();
    const TkreRect b{2000000, 2000000, 90000000, 60000000};
    kreDrawEllipseRect(&b, &s, 1);
}
void farSpline() {
    static const TkrePoint p[] = {{kMin, kMin}, {0, kMin + 50}, {kMax, kMin}, {kMax, kMin + 1000}, {kMin, kMin + 1000}};
    const TkreShapeParams s = outline();
    kreDrawSpline(p, 5, &s, 1);
}
void farPolygon() {
    static const TkrePoint p[] = {{kMin, kMin}, {kMax, kMin}, {kMax, kMin + 100}};
    const TkreShapeParams s = outline();
    kreDrawPoly(p, 3, &s, 1);
}

template <void (*Draw)()>
void BM_Figure(benchmark::State& state) {
    SmallSurface surface(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Draw();
        benchmark::ClobberMemory();
    }
}

} // namespace

// Argument: the action (0 draw, 4 spread).
BENCHMARK_TEMPLATE(BM_Figure, shortLine)->Name("FarFigures/ShortLineReference")->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Figure, farEllipse)->Name("FarFigures/FarEllipse")->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Figure, farSpline)->Name("FarFigures/SplineNearTheLimits")->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Figure, farPolygon)->Name("FarFigures/PolygonNearTheLimits")->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);
