// The mesh warp on a 4000 x 3000 layer with 40 x 40 tiles.
// - "Apply" with the cell-by-cell method (0, one quadrangle transform per cell) beside the
//   engine's own mesh warp (method 2), through the warp form's button handler.
// - One step of a grip drag on the page (pick under the pointer, move the grip, the page's
//   repaint) beside the page's repaint after a change (the frame built again) without the
//   mesh, timed in turn (counter `ratio`).
#include "actions/TActionVectMesh.h"
#include "actions/TActionWarp.h"
#include "actions/TAssistorMesh.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TQilHelper.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/actions/TFormActionWarp.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include "../SideBySide.h"

#include <QApplication>
#include <QMouseEvent>
#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int kW = 4000, kH = 3000, kTiles = 40;

// The main window's answers the form asks for: the current container and the page's action.
struct Answers {
    TImageContainer* container = nullptr;
    TActionBasic* action = nullptr;
    void* slot(int code, void*) {
        if (code == BUS_GET_CURRENT_CONTAINER) return container;
        if (code == BUS_GET_ACTION) return action;
        return nullptr;
    }
};

struct WarpPage {
    TDataKeeper keeper;
    TPaintBook book;
    TfrmPaint* form = nullptr;
    TActionWarp* warp = nullptr;
    TActionVectMesh* mesh = nullptr;
    Answers answers;

    explicit WarpPage(bool withMesh) {
        book.resize(1400, 900);
        book.show();
        form = book.AddImage(kW, kH, clWhite, false);
        QApplication::processEvents();
        form->PaintView->SetZoom(100);
        form->PaintView->SetViewXY(0, 0);
        TIEBitmap* b = form->CurrentContainer->Bitmap;
        for (int y = 0; y < kH; ++y) {
            std::uint8_t* p = b->ScanLine(y);
            for (int x = 0; x < kW; ++x, p += 3) {
                p[0] = std::uint8_t(x);
                p[1] = std::uint8_t(y);
                p[2] = std::uint8_t(x ^ y);
            }
        }
        kreSelectSurfaceById(form->CurrentContainer->SurfaceId);
        form->CurrentContainer->UpdateSurface();
        QApplication::processEvents();
        keeper.WarpSettings->Mode = 19;
        keeper.WarpSettings->MeshTilesX = keeper.WarpSettings->MeshTilesY = kTiles;
        keeper.RenderParams->RecordUndo = true;
        keeper.RenderParams->CommitAfterApply = true;
        keeper.DrawParams->DrawingMode = 1;   // the page hands the mouse to its action
        if (!withMesh) return;
        warp = new TActionWarp(form->CurrentContainer, &keeper);
        mesh = new TActionVectMesh(form->CurrentContainer, &keeper);
        warp->SetSubAction(mesh);
        form->CurrentAction = warp;
        // Every fourth crossing moved a little.
        TAssistorMesh* m = mesh->Mesh;
        for (int i = 0; i < m->GripCount; i += 4) {
            structMeshGrip& g = m->Grips[std::size_t(i)];
            m->TargetPoints[std::size_t(g.Column)][std::size_t(g.Row)] = TPoint(g.X + 9, g.Y - 7);
        }
        answers.container = form->CurrentContainer;
        answers.action = warp;
    }
    QWidget* viewport() const { return form->PaintView->viewport(); }
    void send(const QPoint& p, Qt::MouseButtons buttons) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), viewport()->mapToGlobal(QPointF(p)), Qt::NoButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(viewport(), &e);
    }
};

void meshApply(benchmark::State& state, int method) {
    sigbus::Open();
    sigbus::RegisterSignal(BUS_SIGNAL_GLOBAL);
    sigbus::RegisterSignal(BUS_SIGNAL_ASSISTOR);
    TQilHelper::IppInstalled = ippIsInstalled();
    {
        WarpPage page(true);
        sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(&page.answers, &Answers::slot));
        TFormActionWarp form(nullptr, nullptr, &page.keeper);
        page.keeper.WarpSettings->MeshConMode = method;
        for (auto _ : state) {
            form.btnMeshConApplyClick();
            state.PauseTiming();
            page.form->CurrentContainer->Undo();
            state.ResumeTiming();
        }
        if (page.form->CurrentContainer->UndoCount() < 1) state.SkipWithError("the mesh warp recorded nothing");
    }
    sigbus::Close();
}

void BM_MeshApplyCellByCell(benchmark::State& state) { meshApply(state, 0); }
void BM_MeshApplyReferenceEngineMesh(benchmark::State& state) { meshApply(state, 2); }

// One step of a grip drag: pick under the pointer, press, move the grip, release, and the
// page's repaint that follows (painted now, or the repaint the move asked for, handled as
// the event loop would). Beside it the page without the mesh repainted after a change.
void BM_GripDragStep(benchmark::State& state) {
    WarpPage page(true), plain(false);
    const QPoint crossing(page.form->PaintView->XBmp2Scr(300), page.form->PaintView->YBmp2Scr(300));
    int step = 0;
    QPoint grip = crossing;   // where the dragged crossing is now, on the screen
    SideBySide side(state);
    for (auto _ : state) {
        const QPoint p = crossing + QPoint(step % 7, step % 5);
        side.ours([&] {
            page.send(grip, Qt::NoButton);                 // pick
            page.warp->OnMouseDown(TShiftState(), 300, 300);
            page.send(p, Qt::LeftButton);                  // move the grip
            page.warp->OnMouseUp(TShiftState(), 300, 300);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        });
        side.reference([&] { plain.form->PaintView->Update(); });
        grip = p;
        ++step;
    }
    if (page.mesh->SelectedGrip < 0) state.SkipWithError("no grip was picked");
}

}  // namespace

BENCHMARK(BM_MeshApplyCellByCell)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MeshApplyReferenceEngineMesh)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GripDragStep)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
