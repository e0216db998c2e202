// Plant 1 grown by the E key from a free-hand ornament stroke, on a 3600 x 2400 page fitted in
// the view, beside the same plant on a 900 x 600 page fitted in a view of the same size (the
// reference). Each step of the growth repaints only where it grew, so the large page should
// grow the plant about as fast as the small one: ratio near 1. The longest wait between two
// repaints of the view during the growth is given for both (gap_ms, ref_gap_ms).
#include "actions/TActionOrna.h"
#include "actions/TActionShapeHand.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/actions/TFormActionOrna.h"
#include "imaging/view/TImageEnVect.h"

#include "../SideBySide.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct PlantPage {
    TDataKeeper keeper;
    TPaintBook book;
    TfrmPaint* form = nullptr;
    TActionOrna* orna = nullptr;
    int width, height;

    PlantPage(int w, int h) : width(w), height(h) {
        book.resize(1400, 1000);
        book.show();
        form = book.AddImage(w, h, clWhite, false);
        QApplication::processEvents();
        form->PaintView->Fit(true);
        QApplication::processEvents();
        keeper.RenderParams->RecordUndo = true;
        keeper.RenderParams->CommitAfterApply = true;
        keeper.RenderParams->NewEditAtStrokeStart = true;
        keeper.DrawParams->DrawingMode = 1;
        structOrnaSettings& s = *keeper.OrnaSettings;
        s.Mode = 13;
        s.Iterations = 5;
        s.Length = 10;
        s.Grammar = TFormActionOrna::PresetGrammar(0);
        orna = new TActionOrna(form->CurrentContainer, &keeper);
        orna->SetSubAction(new TActionShapeHand(form->CurrentContainer, &keeper));
        form->CurrentAction = orna;
        kreSelectBrush(0);
        TkreBrushCommon* c = kreGetBrushCommon();
        c->Size = 5;
        c->Capacity = 100;
        c->JitterOn = false;
        c->PrimaryColor = 0x206020;
        kreUpdateBrush();
        kreGetDrawParams()->DrawMode = 0;
    }
    QWidget* viewport() const { return form->PaintView->viewport(); }
    void send(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPoint p(form->PaintView->XBmp2Scr(x), form->PaintView->YBmp2Scr(y));
        QMouseEvent e(type, QPointF(p), viewport()->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &e);
    }
    // Presses near the bottom, grows the plant with E (timed by the caller through grow) and
    // releases; the page's undo step is dropped afterwards.
    template <class Grow> void plant(Grow&& grow) {
        kreSelectSurfaceById(form->CurrentContainer->SurfaceId);
        send(QEvent::MouseButtonPress, width / 2, height - height / 20, Qt::LeftButton, Qt::LeftButton);
        QApplication::processEvents();
        grow([this] {
            std::uint16_t key = 'E';
            orna->keystrokeSlot(0, &key);
        });
        send(QEvent::MouseButtonRelease, width / 2, height - height / 20, Qt::LeftButton, Qt::NoButton);
        QApplication::processEvents();
        form->CurrentContainer->DeleteUndoData(0);
    }
};

// The longest time the view went without a repaint while f ran.
struct PaintGaps : QObject {
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        }
        return false;
    }
    template <class F> double run(QWidget* viewport, F&& f) {
        last = longest = 0;
        clock.start();
        viewport->installEventFilter(this);
        f();
        viewport->removeEventFilter(this);
        longest = std::max(longest, clock.elapsed() - last);
        return double(longest);
    }
};

void BM_PlantGrowthLargePage(benchmark::State& state) {
    PlantPage large(3600, 2400), small(900, 600);
    std::vector<double> gaps, refGaps;
    PaintGaps watch;
    {
        SideBySide sides(state);
        for (auto _ : state) {
            large.plant([&](auto key) { sides.ours([&] { gaps.push_back(watch.run(large.viewport(), key)); }); });
            small.plant([&](auto key) { sides.reference([&] { refGaps.push_back(watch.run(small.viewport(), key)); }); });
        }
    }
    state.counters["gap_ms"] = gaps.empty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end());
    state.counters["ref_gap_ms"] = refGaps.empty() ? 0.0 : *std::max_element(refGaps.begin(), refGaps.end());
}

} // namespace

BENCHMARK(BM_PlantGrowthLargePage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
