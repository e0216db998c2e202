// One drag step of a point of a finished 1000-point special shape on a 2000 x 2000 page:
// the shape moves the point, sends the figure to the view, places the grips, and the view
// repaints once. The reference, timed in turn (counter `ratio`), is one repaint of the same
// page without the figure, composed again as after any change; for scale, a bench of its own
// shows the composed frame merely shown again.
#include "actions/TActionShapeDPoly.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/view/TImageEnVect.h"

#include "../SideBySide.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr int kSide = 2000;
constexpr int kPoints = 1000;

struct Page {
    TDataKeeper keeper;
    TImageEnVect view;
    TImageContainer container;
    Page() {
        view.resize(kSide + 20, kSide + 20);
        view.show();
        container.CreateQuillmoorImage(kSide, kSide, clWhite, false, &view);
        view.SetZoom(100);
        view.SetViewXY(0, 0);
        QApplication::processEvents();
    }
};

void BM_SpecialShapePointDragStep(benchmark::State& state) {
    Page page;
    page.keeper.DrawParams->DrawingMode = 31;
    TActionShapeDPoly shape(&page.container, &page.keeper);
    shape.PreviewPenWidth = 4;
    const TShiftState left{TShiftFlag::ssLeft};
    for (int i = 0; i < kPoints; ++i) {
        const double a = 2.0 * std::numbers::pi * i / kPoints;
        const int x = int(1000 + 900 * std::cos(a)), y = int(1000 + 900 * std::sin(a));
        shape.MouseMove(left, x, y);
        shape.MouseDown(left, x, y);
        shape.MouseUp(TShiftState(), x, y);
    }
    shape.MouseDblClick(nullptr);
    if (!shape.Figure || shape.Figure->LastIndex < kPoints - 2) {
        state.SkipWithError("the figure was not built");
        return;
    }
    // Hover over point 0, press on it, and drag it to and fro.
    shape.MouseMove(TShiftState(), 1900, 1000);
    shape.MouseDown(left, 1900, 1000);
    if (shape.Figure->SelectedPoint != 0) {
        state.SkipWithError("no point under the pointer");
        return;
    }
    Page plain;
    int step = 0;
    SideBySide side(state);
    for (auto _ : state) {
        const int d = (step++ % 2) ? 1 : -1;
        side.ours([&] {
            shape.MouseMove(left, 1900 + d, 1000 + d);
            page.view.viewport()->repaint();
        });
        side.reference([&] {
            plain.view.Refresh();
            plain.view.viewport()->repaint();
        });
    }
    shape.MouseUp(TShiftState(), 1900, 1000);
}

// Only the frame already composed shown again (no change on the page).
void BM_SpecialShapeReferenceCachedFrame(benchmark::State& state) {
    Page page;
    for (auto _ : state) page.view.viewport()->repaint();
}

} // namespace

BENCHMARK(BM_SpecialShapePointDragStep)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_SpecialShapeReferenceCachedFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
