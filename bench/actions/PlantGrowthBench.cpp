// A drag of the ornament's plant (Plant 1 at 10 iterations) on a 3600 x 2400 page fitted in
// the view: pressed near the bottom, moved across the page, with E pressed and released on
// the page three times along the way (a plant grown at each), and released; beside the same
// drag on a 900 x 600 page fitted in a view of the same size (the reference), in the same
// run. The growth shows what it painted and lets the window take its events in short steps,
// and the release shows the stroke where it changed, so the large page should go about as
// long as the small one without taking its events. Printed: the longest time the window went
// without taking its events during the stroke (`pause_ms`, and `ref_pause_ms` for the small
// page) and the view without a repaint (`gap_ms`, the large page), the most over the runs,
// beside the stroke's whole time from the press to the release shown (`ours_ms`, `ref_ms`,
// the medians) and their `ratio`.
#include "actions/TActionOrna.h"
#include "actions/TActionShapeHand.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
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
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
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
        // The page hands its keys to the action over the bus, as in the main window.
        if (!sigbus::signalList) sigbus::Open();
        sigbus::RegisterSignal(BUS_SIGNAL_KEYSTROKE);
        structOrnaSettings& s = *keeper.OrnaSettings;
        s.Mode = 13;
        s.Iterations = 10;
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
    void key(QEvent::Type type) {
        QKeyEvent e(type, Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
        QApplication::sendEvent(form->PaintView, &e);
    }
    // The drag, from the press to the release shown; the page's undo step is dropped
    // afterwards.
    void drag() {
        kreSelectSurfaceById(form->CurrentContainer->SurfaceId);
        constexpr int moves = 48;
        const int x0 = width / 2 - width / 6, y0 = height - height / 20;
        const int x1 = width / 2 + width / 6, y1 = height - height / 4;
        send(QEvent::MouseButtonPress, x0, y0, Qt::LeftButton, Qt::LeftButton);
        QApplication::processEvents();
        for (int i = 1; i <= moves; ++i) {
            send(QEvent::MouseMove, x0 + (x1 - x0) * i / moves, y0 + (y1 - y0) * i / moves, Qt::NoButton, Qt::LeftButton);
            QApplication::processEvents();
            if (i % 12 == 0 && i < moves) {
                key(QEvent::KeyPress);
                key(QEvent::KeyRelease);
                QApplication::processEvents();
            }
        }
        send(QEvent::MouseButtonRelease, x1, y1, Qt::LeftButton, Qt::NoButton);
        QApplication::processEvents();
    }
    void dropStep() { form->CurrentContainer->DeleteUndoData(0); }
};

// While f runs: the longest time the view went without a repaint (`gap`), and the longest
// the window went without taking its events (`pause`: between two ticks of a 5 ms timer).
// Where the plant grows off the picture nothing new is shown, so only the pause says how long
// the window was held up there.
struct Pauses : QObject {
    QElapsedTimer clock;
    qint64 lastPaint = 0, gap = 0, lastTick = 0, pause = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            gap = std::max(gap, clock.elapsed() - lastPaint);
            lastPaint = clock.elapsed();
        }
        return false;
    }
    template <class F> void run(QWidget* viewport, F&& f) {
        lastPaint = gap = lastTick = pause = 0;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [this] {
            pause = std::max(pause, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
        });
        clock.start();
        ticks.start(5);
        viewport->installEventFilter(this);
        f();
        viewport->removeEventFilter(this);
        ticks.stop();
        gap = std::max(gap, clock.elapsed() - lastPaint);
        pause = std::max(pause, clock.elapsed() - lastTick);
    }
};

void BM_PlantGrowthLargePage(benchmark::State& state) {
    PlantPage large(3600, 2400), small(900, 600);
    double gap = 0.0, pause = 0.0, refPause = 0.0;
    Pauses watch;
    {
        SideBySide sides(state);
        for (auto _ : state) {
            sides.ours([&] { watch.run(large.viewport(), [&] { large.drag(); }); });
            gap = std::max(gap, double(watch.gap));
            pause = std::max(pause, double(watch.pause));
            large.dropStep();
            sides.reference([&] { watch.run(small.viewport(), [&] { small.drag(); }); });
            refPause = std::max(refPause, double(watch.pause));
            small.dropStep();
        }
    }
    state.counters["gap_ms"] = gap;
    state.counters["pause_ms"] = pause;
    state.counters["ref_pause_ms"] = refPause;
}

} // namespace

BENCHMARK(BM_PlantGrowthLargePage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
