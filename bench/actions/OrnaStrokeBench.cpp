// A "Polar 60" free-hand stroke with a 64 px round brush on a 4000 x 3000 page, delivered as
// mouse events to the real page (the ornament action, the free-hand shape, the hand
// thread's hand-over, the engine's six multi-strokes and the repaint of all six arms),
// beside six plain hand strokes of the draw action along the same six paths through the
// same page.
#include "actions/TActionDraw.h"
#include "actions/TActionOrna.h"
#include "actions/TActionShapeHand.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "imaging/view/TImageEnVect.h"
#include "vcl/TThread.h"

#include <QApplication>
#include <QMouseEvent>
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kPageW = 4000, kPageH = 3000;

void roundBrush(int size) {
    kreSelectBrush(0);
    TkreBrushCommon* c = kreGetBrushCommon();
    c->Size = size;
    c->Capacity = 100;
    c->SizeVary = c->CapVary = c->ColorVary = 0;
    c->JitterOn = false;
    c->SchemeIndex = 0;
    c->PrimaryColor = 0x2040C0;
    kreUpdateBrush();
    kreGetDrawParams()->DrawMode = 0;
}

struct Page {
    TDataKeeper keeper;
    TPaintBook book;
    TfrmPaint* form = nullptr;
    TActionShapeHand* hand = nullptr;
    // The drawn path and its five turns about the page centre, in view coordinates
    // (zoom 25: the whole page is in view, 2 screen pixels are 8 page pixels).
    std::vector<std::vector<QPoint>> arms;

    explicit Page(bool ornament) {
        book.resize(1400, 1000);
        book.show();
        form = book.AddImage(kPageW, kPageH, clWhite, false);
        QApplication::processEvents();
        form->PaintView->SetZoom(25);
        form->PaintView->SetViewXY(0, 0);
        QApplication::processEvents();
        kreSelectSurfaceById(form->CurrentContainer->SurfaceId);
        keeper.RenderParams->RecordUndo = true;
        keeper.RenderParams->CommitAfterApply = true;
        keeper.RenderParams->NewEditAtStrokeStart = true;
        keeper.DrawParams->DrawingMode = 1;
        keeper.OrnaSettings->Mode = 8;
        keeper.OrnaSettings->ImageCenter = 0;
        TActionBasic* action = ornament ? static_cast<TActionBasic*>(new TActionOrna(form->CurrentContainer, &keeper))
                                        : new TActionDraw(form->CurrentContainer, &keeper);
        hand = new TActionShapeHand(form->CurrentContainer, &keeper);
        action->SetSubAction(hand);
        form->CurrentAction = action;
        roundBrush(64);
        const QPoint c(form->PaintView->XBmp2Scr(kPageW / 2), form->PaintView->YBmp2Scr(kPageH / 2));
        std::vector<QPoint> drawn;
        for (int i = 0; i <= 150; ++i)
            drawn.emplace_back(c.x() + 60 + 2 * i, c.y() + int(std::lround(60.0 * std::sin(i / 20.0))));
        for (int k = 0; k < 6; ++k) {
            const double a = k * std::numbers::pi / 3.0;
            std::vector<QPoint> arm;
            for (const QPoint& p : drawn) {
                const double dx = p.x() - c.x(), dy = p.y() - c.y();
                arm.emplace_back(c.x() + int(std::lround(std::cos(a) * dx - std::sin(a) * dy)),
                                 c.y() + int(std::lround(std::sin(a) * dx + std::cos(a) * dy)));
            }
            arms.push_back(arm);
        }
    }
    QWidget* viewport() const { return form->PaintView->viewport(); }
    void send(QEvent::Type type, const QPoint& p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(p), viewport()->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &e);
    }
    void stroke(const std::vector<QPoint>& path) {
        send(QEvent::MouseButtonPress, path[0], Qt::LeftButton, Qt::LeftButton);
        for (std::size_t i = 1; i < path.size(); ++i) {
            const int target = hand->HandedMoves() + 1;
            send(QEvent::MouseMove, path[i], Qt::NoButton, Qt::LeftButton);
            while (hand->HandedMoves() < target) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                TThread::CheckSynchronize();
            }
            QCoreApplication::processEvents();
        }
        send(QEvent::MouseButtonRelease, path.back(), Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
    }
};

void BM_OrnaPolar60Stroke(benchmark::State& state) {
    Page page(true);
    page.stroke(page.arms[0]);   // the first stroke on the surface makes its buffers
    page.form->CurrentContainer->DeleteUndoData(0);
    for (auto _ : state) {
        page.stroke(page.arms[0]);
        state.PauseTiming();
        page.form->CurrentContainer->DeleteUndoData(0);
        state.ResumeTiming();
    }
}

void BM_OrnaReferenceSixHandStrokes(benchmark::State& state) {
    Page page(false);
    page.stroke(page.arms[0]);
    page.form->CurrentContainer->DeleteUndoData(0);
    for (auto _ : state) {
        for (const std::vector<QPoint>& arm : page.arms) page.stroke(arm);
        state.PauseTiming();
        page.form->CurrentContainer->DeleteUndoData(0);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_OrnaPolar60Stroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_OrnaReferenceSixHandStrokes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
