/*
 * Opens the shadow caster and the analysis dialog for the current layer, from a right-bar button
 * or by menu command. Both ways end in the same two methods, which ask the bus for the current
 * container and give up quietly when there is none. The shadow caster turns an accepted result
 * into one undo step or takes the layer back; the analysis dialog has no such follow-up.
 */
#include "TDelegateMOB.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "controls/TqlButton.h"
#include "dialogs/TfrmDialogAnalyze.h"
#include "dialogs/TfrmDialogShadowCaster.h"
#include "engine/KREngine.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "bus/sigbus.h"

TDelegateMOB::TDelegateMOB(QWidget* owner, TPaintBook* book, TDataKeeper* keeper)
    : m_owner(owner), m_book(book), m_keeper(keeper) {}

TDelegateMOB::~TDelegateMOB() {
    // The handlers capture this object, so they are taken off before it goes.
    for (int i = 0; i < Count; ++i)
        if (Buttons[i]) Buttons[i]->OnMouseDown = nullptr;
}

// The order of calls matters: the first button added gets position 0, the shadow caster, and the
// second position 1, the analysis. Null buttons and those past the tenth are ignored.
void TDelegateMOB::Add(TqlButton* button) {
    if (!button || Count >= 10) return;
    Buttons[Count] = button;
    button->OnMouseDown = [this](QObject* s, Qt::MouseButton b, TShiftState sh, int x, int y) { MouseDown(s, b, sh, x, y); };
    ++Count;
}

void TDelegateMOB::MouseDown(QObject* sender, Qt::MouseButton, TShiftState, int, int) {
    for (int i = 0; i < Count; ++i)
        if (Buttons[i] == sender) {
            fireMOBForm(i);
            return;
        }
}

void TDelegateMOB::fireMOBForm(int n) {
    if (n == 0) mobShadowCaster();
    else if (n == 1) mobAnalyze();
}

bool TDelegateMOB::MenuSelection(const QString& command) {
    if (command == QLatin1String("ActionMFSCaster")) mobShadowCaster();
    else if (command == QLatin1String("ActionAnalyze")) mobAnalyze();
    else return false;
    return true;
}

void TDelegateMOB::mobShadowCaster() {
    auto* c = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
    if (!c || !c->View) return;
    if (!c->View->Selected()) {
        if (qilDialog)
            qilDialog->DisplayInfo(QStringLiteral("Warning"),
                                   QStringLiteral("Selection does not exists! Create selection first."));
        return;
    }
    kreSelectSurfaceById(c->SurfaceId);
    auto* dialog = new TfrmDialogShadowCaster(m_owner, c, m_keeper);
    const int result = dialog->exec();
    // The modal dialog ran its own event loop, in which another surface may have been selected, so
    // the layer's surface is chosen again before the step or the revert.
    kreSelectSurfaceById(c->SurfaceId);
    if (result == 1) {
        // All casts make one step: the engine's back copy still holds the layer from
        // before the dialog, so the step reads the whole layer's old pixels from it.
        // Accepted without a cast: no step.
        TUndoStep step;
        step.Begin(c);
        step.Commit();
        // The layer lists show the layer as the casts left it.
        sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
    } else {
        c->RevertSurface();
    }
    if (c->OnImageModified) c->OnImageModified(nullptr);
    delete dialog;
}

void TDelegateMOB::mobAnalyze() {
    auto* c = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
    if (!c || !c->Bitmap || c->Bitmap->IsEmpty()) return;
    auto* dialog = new TfrmDialogAnalyze(m_owner, c, m_keeper);
    dialog->exec();
    delete dialog;
}
