/*
 * Turns one drag into an automatic painting run. The press picks the preview's drawing mode; the
 * release measures the drag, builds the structure scan the mode needs, saves the engine values and
 * opens one undo step. Each pass then creates a worker, shows the progress window until it returns
 * a result, waits for the worker and shrinks or swaps the brush for the next pass. BrushCommon,
 * DragX and DragY carry the current pass's values between those steps, so saveMsb must run before
 * setMsb changes the brush and restoreMsb after the last pass. All exits from the pass loop meet
 * in one block of cleanup.
 */
#include "TActionShapeAutoBrush.h"

#include "TAutoBrushThread.h"
#include "TStructureScan.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmThreadInfo.h"
#include "bus/sigbus.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQlImage.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Every engine and settings value a run changes, as it was before the run.
struct SavedState {
    std::int32_t strokeMasking = 0;
    bool commitAfterApply = true;
    bool clearStrokeMask = false;
    bool maskAutoUpdate = false;
    std::int32_t blendDirect = 1;
    std::int32_t arithDirect = 1;
    std::int32_t pickerMode = 0;
    std::int32_t warperPickerMode = 0;
    bool pickAtPoint = false;
    bool finalColorAtEnd = false;
    unsigned char hideSticky = 0;
};

// Slots count from 0, so this highest index allows nine of them.
constexpr int LastBrushSlot = 8;

}  // namespace

TActionShapeAutoBrush::TActionShapeAutoBrush(TImageContainer* container, TDataKeeper* keeper)
    : TActionVectLCS(container, keeper) {
    kreSetShape(2);
    Thread = nullptr;
    Scan = nullptr;
    if (!sigbus::IsSignalRegistered(BUS_SIGNAL_THREAD)) sigbus::RegisterSignal(BUS_SIGNAL_THREAD);
    sigbus::Connect(BUS_SIGNAL_THREAD, sigbus::TSlotMethod(this, &TActionShapeAutoBrush::threadSlot));
}

TActionShapeAutoBrush::~TActionShapeAutoBrush() {
    // Disconnected first, so no bus signal can reach the object while its worker is being deleted.
    // The worker goes before the scan it was given.
    sigbus::DeleteSlot(sigbus::TSlotMethod(this, &TActionShapeAutoBrush::threadSlot));
    delete Thread;
    delete Scan;
}

void* TActionShapeAutoBrush::threadSlot(int code, void*) {
    // The signal can arrive at any time, so it is ignored unless a worker exists and its run has
    // been marked as started.
    if (!Thread || !m_started) return nullptr;
    if (code == BUS_THREAD_RESUME) Thread->Resume();
    else if (code == BUS_THREAD_PAUSE) Thread->Suspend();
    return nullptr;
}

bool TActionShapeAutoBrush::MouseDown(TShiftState shift, int x, int y) {
    // Without settings mode 1 is assumed, which leads to drawing mode 76. An unlisted mode leaves
    // DrawingMode as it was.
    const int mode = Keeper && Keeper->AutoBrushSettings ? Keeper->AutoBrushSettings->Mode : 1;
    switch (mode) {
    case 3: DrawingMode = 77; break;
    case 4: DrawingMode = 75; break;
    case 0:
    case 1:
    case 2:
    case 5: DrawingMode = 76; break;
    default: break;
    }
    TActionVectLCS::MouseDown(shift, x, y);
    return true;
}

void TActionShapeAutoBrush::createStScan(int forceMask) {
    delete Scan;
    Scan = nullptr;
    const structAutoBrushSettings* s = Keeper->AutoBrushSettings;
    // A non-zero forceMask outranks the RadarScan setting; a RadarScan other than 1 or 2 stays
    // with grayscale.
    TStructureSelection selection = ssGrayscale;
    if (forceMask) selection = ssMoments;
    else if (s->RadarScan == 2) selection = ssContour;
    else if (s->RadarScan == 1) selection = ssMask;
    Scan = new TStructureScan(Container, selection, Keeper, s->MultiMode == 4);
}

void TActionShapeAutoBrush::saveMsb() {
    if (!BrushCommon) return;
    // There is one set of saved values, so a second save overwrites the first. When the brush
    // changes, restoreMsb has to run before the new brush is saved.
    SavedSize = BrushCommon->Size;
    SavedParam8 = BrushCommon->Capacity;
    SavedStepper = BrushCommon->GradientStep;
}

void TActionShapeAutoBrush::restoreMsb() {
    if (!BrushCommon) return;
    BrushCommon->Size = SavedSize;
    BrushCommon->Capacity = SavedParam8;
    BrushCommon->GradientStep = SavedStepper;
}

// Prepares brush and stroke vector for a pass. With first false it also shrinks them from their
// present values, so the reduction compounds: size 50 at 80 percent gives 40, then 32.
void TActionShapeAutoBrush::setMsb(bool first) {
    if (!BrushCommon) return;
    const structAutoBrushSettings* s = Keeper->AutoBrushSettings;
    const int m = s->MultiMode;
    if (!first) {
        // MultiMode 3 keeps the size that belongs to each slot. Rounding up keeps a small positive
        // size from reaching 0: 1 at 80 percent stays 1.
        if (m != 3) BrushCommon->Size = int(std::ceil(double(BrushCommon->Size) * s->MultiSizeDecr / 100.0));
        DragX = int(std::ceil(double(DragX) * s->MultiLengthDecr / 100.0));
        DragY = int(std::ceil(double(DragY) * s->MultiLengthDecr / 100.0));
        // Stops the vector from shrinking away: a drag of 2 at 50 percent becomes 1 and is doubled
        // back to 2. An axis at 0 stays 0.
        if (std::abs(DragX) <= 1) DragX *= 2;
        if (std::abs(DragY) <= 1) DragY *= 2;
    }
    const int k = Keeper->SpreadParams ? Keeper->SpreadParams->MulticolorMode : 0;
    // The gradient step is spread over the stroke length, by the sum of both axes in mode 3 and by
    // the true length in mode 2. With Step 1 and a drag of (30, 40) that gives 255 / 70, about
    // 3.64, or 255 / 50 = 5.1. A zero length is skipped to avoid dividing by it.
    const double g = BrushCommon->Step;
    if (k == 3) {
        const double d = std::abs(DragX) + std::abs(DragY);
        if (d > 0) BrushCommon->GradientStep = float(g * 255.0 / d);
    } else if (k == 2) {
        const double d = std::sqrt(double(DragX) * DragX + double(DragY) * DragY);
        if (d > 0) BrushCommon->GradientStep = float(g * 255.0 / d);
    }
    // Here the drag itself sets the size and replaces the value computed above: (30, -40) gives 80
    // in mode 4 and 40 in mode 3 with option 1.
    if (s->Mode == 4) BrushCommon->Size = 2 * std::max(std::abs(DragX), std::abs(DragY));
    else if (s->Mode == 3 && s->MomentStrokesOption == 1) BrushCommon->Size = std::max(std::abs(DragX), std::abs(DragY));
    // A brush of no size paints nothing and is refused by the engine's slots.
    BrushCommon->Size = std::max(1, BrushCommon->Size);
}

bool TActionShapeAutoBrush::MouseUp(TShiftState shift, int x, int y) {
    if (!IsDown) return false;   // a release without its press starts no run
    TActionVectLCS::MouseUp(shift, x, y);
    // Thread stays set while a run is under way, so a release that arrives meanwhile cannot start
    // a second one.
    if (!Keeper || !Keeper->AutoBrushSettings || !Container || !Container->Image || Thread) return false;
    structAutoBrushSettings* s = Keeper->AutoBrushSettings;
    DragX = EndPoint.X - StartPoint.X;
    DragY = EndPoint.Y - StartPoint.Y;
    const int mode = s->Mode;
    // A drag that gives the run nothing to work with is refused before anything is made.
    if (mode == 3 || mode == 4) {
        // These modes need extent on both axes, so (40, 0) is refused here, while the other modes
        // accept it.
        if (DragX == 0 || DragY == 0) return false;
    } else if (DragX == 0 && DragY == 0) {
        return false;
    }
    TkreRenderParams* render = Keeper->RenderParams ? Keeper->RenderParams : kreGetRenderParams();
    TkreSpreadParams* spread = Keeper->SpreadParams ? Keeper->SpreadParams : kreGetSpreadParams();
    structGeneralOptions* general = Keeper->GeneralOptions;

    kreSelectSurfaceById(Container->SurfaceId);
    delete Scan;
    // Cleared because mode 0 builds no scan and must hand the worker a null pointer rather than
    // the last run's scan.
    Scan = nullptr;
    if (mode == 3) Scan = new TStructureScan(Container, ssMoments, Keeper, s->MultiMode == 4);
    else if (mode == 1 || mode == 2 || mode == 4 || mode == 5) createStScan(0);

    // Taken before the first change below. Some of these values are not written in this method,
    // but they are put back with the rest.
    SavedState saved;
    saved.strokeMasking = render->StrokeMasking;
    saved.commitAfterApply = render->CommitAfterApply;
    saved.clearStrokeMask = render->ClearStrokeMaskAtStart;
    saved.maskAutoUpdate = render->MaskAutoUpdate;
    saved.blendDirect = render->BlendDirect;
    saved.arithDirect = render->ArithDirect;
    saved.pickerMode = spread->PickerMode;
    saved.warperPickerMode = spread->WarperPickerMode;
    saved.pickAtPoint = spread->PickAtPoint;
    saved.finalColorAtEnd = spread->FinalColorAtEnd;
    saved.hideSticky = general ? general->WMode_HideStickyOnMouseDown : 0;

    // The whole image before the run is the run's one undo step.
    TUndoStep undoStep;
    // Opened before the optional canvas fill, so the fill belongs to the same undo step as the
    // strokes.
    undoStep.Begin(Container);

    render->BlendDirect = s->BlendDirect ? 1 : 0;
    render->ArithDirect = s->ArithDirect ? 1 : 0;
    if (general) general->WMode_HideStickyOnMouseDown = 0;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_HIDE_STICKY_FORMS, nullptr);
    // The page takes the room the panels leave now, before the view shows the picture it
    // keeps while the run goes (a view locked without "Watch" shows that picture as it is).
    for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    render->CommitAfterApply = s->UpdateInput != 0;
    render->StrokeMasking = s->StrokeMasking;

    TImageEnVect* view = Container->View;
    // The guarded pointer turns null if the view is destroyed during the run, and the later
    // unlocks and updates are then skipped.
    QPointer<TImageEnVect> viewGuard(view);
    // Counts the locks still held, so that a run left by a break or an exception releases exactly
    // those.
    int locks = 0;
    auto unlockView = [&] {
        for (; locks > 0; --locks)
            if (viewGuard) viewGuard->UnLockUpdate();
    };

    auto* info = new TfrmThreadInfo(nullptr);
    QPoint corner(0, 0);
    if (view) {
        QWidget* form = view;
        // The window is placed from the bottom right corner of the enclosing TfrmPaint, or of the
        // view itself when it has no such parent.
        for (QWidget* w = view; w; w = w->parentWidget())
            if (qobject_cast<TfrmPaint*>(w)) {
                form = w;
                break;
            }
        corner = form->mapToGlobal(QPoint(form->width(), form->height()));
        view->Update();
    }

    const bool slotStepping = s->MultiMode == 2 || s->MultiMode == 3;
    // MultiSteps counts only in MultiMode 1 to 3 and outside mode 5; otherwise there is one pass.
    // A setting of 12 gives 12 passes in MultiMode 1, but 9 when slots are stepped.
    int runs = ((s->MultiMode >= 1 && s->MultiMode <= 3) && mode != 5) ? std::max(1, s->MultiSteps) : 1;
    // Slot stepping walks the nine brush slots and no further.
    if (slotStepping) runs = std::min(runs, LastBrushSlot + 1);

    if (s->FillCanvas && Container->Bitmap) Container->Bitmap->Fill(s->ColorFill);
    if (slotStepping) {
        StepSlot = 0;
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_LOAD, &StepSlot);
    }
    // Fetched after the slot has been loaded, so the values saved next are those of the brush the
    // first pass uses.
    BrushCommon = kreGetBrushCommon();
    saveMsb();
    setMsb(true);
    if (s->MultiMode == 4) kreSidekickToBackSurface();

    try {
        for (int r = 0; r < runs; ++r) {
            if (!s->Watch && view) {
                view->LockUpdate();
                ++locks;
            }
            info->labSteps->setText(QStringLiteral("%1 of %2").arg(r + 1).arg(runs));
            Container->ClearMask(msInternal);
            // The worker normally gets the pass number. In MultiMode 4 it gets 1 if the image
            // differs from the sidekick image by at least 0.0001, and 0 if not.
            int step = r;
            if (s->MultiMode == 4 && Container->SidekickImage)
                step = TCommonFunctions::CompareSimple(Container->Image, Container->SidekickImage) >= 0.0001 ? 1 : 0;
            kreSelectSurfaceById(Container->SurfaceId);
            Thread = new TAutoBrushThread(true, Keeper, Container, SubAction, info, StartPoint.X, StartPoint.Y, DragX,
                                          DragY, step, Scan);
            if (OnThreadMade) OnThreadMade(Thread);
            // Set before the start, so a pause signal is honoured from the worker's first moment.
            m_started = true;
            Thread->Start();
            const bool result = info->Display(QStringLiteral("Autobrush running..."),
                                              corner.x() - 20 - info->width(), corner.y() - 20 - info->height());
            if (!result) {
                // "Exit!": the worker is let go from a pause, stopped, and every run taken back.
                // The stop comes before the release from a pause, so no further stroke is made.
                if (!Thread->Finished()) {
                    Thread->Terminate();
                    Thread->Resume();
                    Thread->WaitFor();
                }
                undoStep.Revert();
                // Leaves the loop with the worker, the view lock and the brush values still in
                // place; the cleanup after the loop deals with them.
                break;
            }
            // "Save" while paused keeps exactly the strokes made so far.
            Thread->Terminate();
            if (Thread->Suspended()) Thread->Resume();
            // The surface, the brush and the worker object are touched only once the worker has
            // ended.
            Thread->WaitFor();
            kreSelectSurfaceById(Container->SurfaceId);
            if (r == runs - 1) kreSyncBackSurface();
            if (slotStepping && StepSlot + 1 <= LastBrushSlot) {
                // The slot being left gets its own values back before the next is loaded and
                // saved. MultiMode 2 then carries the running size over, so a size of 40 goes on
                // shrinking across slots, whereas MultiMode 3 uses what the slot brings.
                const int size = BrushCommon ? BrushCommon->Size : 0;
                const int param8 = BrushCommon ? BrushCommon->Capacity : 0;
                restoreMsb();
                StepSlot += 1;
                sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_LOAD, &StepSlot);
                BrushCommon = kreGetBrushCommon();
                saveMsb();
                if (s->MultiMode == 2 && BrushCommon) {
                    BrushCommon->Size = size;
                    BrushCommon->Capacity = param8;
                }
            }
            setMsb(false);
            // Cleared before the delete, so threadSlot no longer acts on this worker.
            m_started = false;
            delete Thread;
            Thread = nullptr;
            if (!s->Watch && locks > 0) {
                if (viewGuard) viewGuard->UnLockUpdate();
                --locks;
            }
        }
    } catch (...) {
        // Whatever went wrong, the worker is stopped and the state below is put back.
        if (Thread) {
            Thread->Terminate();
            // A paused worker could not reach its end, and the wait below would never return
            // without this.
            Thread->Resume();
            Thread->WaitFor();
        }
    }

    m_started = false;
    // By now the worker has finished or been waited for on each path, so the window and the scan
    // it was given can go.
    delete info;
    delete Thread;
    Thread = nullptr;
    delete Scan;
    Scan = nullptr;
    unlockView();

    spread->WarperPickerMode = saved.warperPickerMode;
    spread->PickerMode = saved.pickerMode;
    spread->PickAtPoint = saved.pickAtPoint;
    spread->FinalColorAtEnd = saved.finalColorAtEnd;
    kreSelectSurfaceById(Container->SurfaceId);
    // The copy has to come before the internal mask is cleared, or it would take an empty mask.
    if (s->CopyToAssMask) kreInternalToMask(0);
    Container->ClearMask(msInternal);
    // Each run committed its strokes, and the last one the whole layer (kept after an
    // exception too: what was painted stays a step).
    if (undoStep.IsOpen()) undoStep.Commit({.Surface = false, .Report = false});

    render->CommitAfterApply = saved.commitAfterApply;
    render->StrokeMasking = saved.strokeMasking;
    render->ClearStrokeMaskAtStart = saved.clearStrokeMask;
    render->MaskAutoUpdate = saved.maskAutoUpdate;
    // Drops the shrunken values that setMsb left after the last pass.
    restoreMsb();
    render->BlendDirect = saved.blendDirect;
    render->ArithDirect = saved.arithDirect;
    if (general) general->WMode_HideStickyOnMouseDown = saved.hideSticky;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SHOW_STICKY_FORMS, nullptr);
    if (viewGuard) viewGuard->Update();
    return false;
}
