/*
 * Marks areas with a stroke shape and moves, resizes, pastes or edits what is marked through the
 * assistor. SetSubAction reads the marker mode and binds one set of mouse handlers: mode 0 passes
 * the gesture to the shape while the brush slot and render switches are changed for the stroke,
 * modes 1 to 4 run drags. A drag's moves and release act only after a press that dragDown
 * accepted. Apply runs the numbered edits, and two bus slots pass on refreshes and setting
 * changes.
 */
#include "TActionMarker.h"

#include "TAssistorMarker.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "document/BrushDataStruct.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/view/TImageEnVect.h"

namespace {

// Stands in the pressed slot's SchemeIndex for the length of a marker stroke; endMarking puts the
// slot's own value back.
constexpr int kMarkerScheme = 29;

// Looks for a slot of this signal bound to the given object, so that connectHelper can be called
// repeatedly without connecting twice.
bool connectedTo(int signal, const void* object) {
    if (!sigbus::slotList) return false;
    for (const auto& s : *sigbus::slotList)
        if (s && s->signal == signal && s->handler.Object() == object) return true;
    return false;
}

// Missing settings count as mode 0, marking with the stroke shape.
int markerMode(const TDataKeeper* keeper) {
    return keeper && keeper->MarkerSettings ? keeper->MarkerSettings->Mode : 0;
}

} // namespace

TActionMarker::TActionMarker(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    SubAction = nullptr;
    EngineActionId = kreActionDraw;
    if (sigbus::IsSignalRegistered(BUS_SIGNAL_ASSISTOR))
        sigbus::Connect(BUS_SIGNAL_ASSISTOR, sigbus::TSlotMethod(this, &TActionMarker::assistorSlot));
    connectHelper();
    // The slots are connected before this point, but both handlers return while Assistor is still
    // null. The base destructor deletes the assistor.
    Assistor = new TAssistorMarker(container, container ? container->View : nullptr, keeper);
    kreSetAction(kreActionDraw);
}

TActionMarker::~TActionMarker() {
    // Both slots go first, so no signal can reach an action that is half taken down.
    sigbus::DeleteSlot(sigbus::TSlotMethod(this, &TActionMarker::assistorSlot));
    sigbus::DeleteSlot(sigbus::TSlotMethod(this, &TActionMarker::helperSlot));
    // A shape that still holds a stroke ends it before the brush slot gets its scheme back.
    delete SubAction;
    SubAction = nullptr;
    endMarking();
    if (Container && Container->Image) {
        // The selected surface is engine-wide state, so the earlier selection is put back after
        // the mask is cleared.
        const int previous = kreGetSurfaceId();
        kreSelectSurfaceById(Container->SurfaceId);
        Container->ClearMask(msInternal);
        kreSelectSurfaceById(previous);
    }
}

TAssistorMarker* TActionMarker::MarkerAssistor() const {
    return static_cast<TAssistorMarker*>(Assistor);
}

// Called from the constructor and again from SetSubAction, so a signal registered only after
// construction is still picked up.
void TActionMarker::connectHelper() {
    if (sigbus::IsSignalRegistered(BUS_SIGNAL_HELPER) && !connectedTo(BUS_SIGNAL_HELPER, this))
        sigbus::Connect(BUS_SIGNAL_HELPER, sigbus::TSlotMethod(this, &TActionMarker::helperSlot));
}

// Replaces the base version without calling it, because the handlers depend on the mode. The mode
// is read here only, so a new mode takes effect at the next call.
void TActionMarker::SetSubAction(TActionBasic* shape) {
    if (SubAction && SubAction != shape) delete SubAction;
    SubAction = shape;
    HoverMoves = false;
    connectHelper();
    // Drops handlers that may still hold the shape just deleted; the double click stays a no-op in
    // all modes.
    unbind();
    if (shape) CursorId = shape->CursorId;
    auto bind = [this](bool (TActionMarker::*m)(TShiftState, int, int)) -> TMouseMethod {
        return [this, m](TShiftState s, int x, int y) { return (this->*m)(s, x, y); };
    };
    switch (markerMode(Keeper)) {
    case 0:
        // Marking needs a shape; the drag modes below are bound even without one.
        if (!shape) return;
        OnMouseDown = bind(&TActionMarker::StandardMouseDown);
        if (shape->ClassName() == QLatin1String("TActionShapeHand")) OnMouseMove = bind(&TActionMarker::StandardMouseMove);
        else OnMouseMove = [shape](TShiftState s, int x, int y) { return shape->MouseMove(s, x, y); };
        OnMouseUp = bind(&TActionMarker::StandardMouseUp);
        break;
    case 1:
        // Modes 1 to 3 share this press and differ in the move and release that follow.
        OnMouseDown = bind(&TActionMarker::CloneMouseDown);
        OnMouseMove = bind(&TActionMarker::CloneMouseMove);
        OnMouseUp = bind(&TActionMarker::CloneMouseUp);
        break;
    case 2:
        OnMouseDown = bind(&TActionMarker::CloneMouseDown);
        OnMouseMove = bind(&TActionMarker::ResizeMouseMove);
        OnMouseUp = bind(&TActionMarker::ResizeMouseUp);
        break;
    case 3:
        OnMouseDown = bind(&TActionMarker::CloneMouseDown);
        OnMouseMove = bind(&TActionMarker::ResizeInsideMouseMove);
        OnMouseUp = bind(&TActionMarker::ResizeInsideMouseUp);
        break;
    case 4:
        OnMouseDown = bind(&TActionMarker::PasteMouseDown);
        OnMouseMove = bind(&TActionMarker::PasteMouseMove);
        OnMouseUp = bind(&TActionMarker::PasteMouseUp);
        break;
    default:
        // Inpainting is started from the form: presses leave the marker as it is.
        break;
    }
}

// Stores the outcome in PrepareFailed, which the clone and resize drags check before they act.
// Without an assistor the earlier outcome stays.
bool TActionMarker::Prepare(bool forMode) {
    TAssistorMarker* a = MarkerAssistor();
    if (!a) return false;
    ObjectHandle = a->CloneHandle;
    const bool ok = a->Prepare(forMode);
    PrepareFailed = !ok;
    return ok;
}

// ---- marking ------------------------------------------------------------------------

bool TActionMarker::StandardMouseDown(TShiftState shift, int x, int y) {
    kreSetAction(kreActionDraw);
    // A press that never saw its release (the page lost the mouse) is finished first.
    endMarking();
    const int slot = pressedSlotIndex();
    if (Keeper && slot >= 0 && slot < TDataKeeper::BrushSlotCount && Keeper->BrushSlots[slot] &&
        Keeper->BrushSlots[slot]->BrushCommon) {
        // The slot changed here is the one given back: a digit key mid-stroke presses another.
        m_markedSlot = Keeper->BrushSlots[slot]->BrushCommon;
        // A slot with scheme 4 saves 4 and paints with 29. Were an unfinished stroke not ended
        // above, this would save 29 and the 4 would be lost.
        SavedColorScheme = m_markedSlot->SchemeIndex;
        SavedBumpEnable = m_markedSlot->BumpOn;
        m_markedSlot->SchemeIndex = kMarkerScheme;
        m_markedSlot->BumpOn = false;
    }
    // A marker stroke is no step of the layer: neither undo nor commit, only for this stroke.
    if (TkreRenderParams* r = Keeper ? Keeper->RenderParams : kreGetRenderParams()) {
        m_savedClearMasks = r->ClearMasksAfterApply;
        m_savedCommit = r->CommitAfterApply;
        m_savedRecordUndo = r->RecordUndo;
        r->ClearMasksAfterApply = r->CommitAfterApply = r->RecordUndo = false;
        // Tells endMarking that the three saved switches are valid; without a render block nothing
        // was saved.
        m_switchesOff = true;
    }
    if (SubAction) SubAction->MouseDown(shift, x, y);
    return true;
}

bool TActionMarker::StandardMouseMove(TShiftState shift, int x, int y) {
    if (SubAction) SubAction->MouseMove(shift, x, y);
    return true;
}

bool TActionMarker::StandardMouseUp(TShiftState shift, int x, int y) {
    if (SubAction) SubAction->MouseUp(shift, x, y);
    // The shape must finish its stroke under the marker's settings, so these are given back only
    // after its release.
    endMarking();
    if (Container && Container->Image) {
        const int previous = kreGetSurfaceId();
        kreSelectSurfaceById(Container->SurfaceId);
        kreAddBigBoundRect(nullptr);
        kreSelectSurfaceById(previous);
    }
    if (Container && Container->View) Container->View->Update();
    return true;
}

// Can be called at any time, since each half clears its own flag and a second call changes
// nothing. The press, the release and the destructor rely on that.
void TActionMarker::endMarking() {
    if (m_markedSlot) {
        m_markedSlot->SchemeIndex = SavedColorScheme;
        m_markedSlot->BumpOn = SavedBumpEnable;
        m_markedSlot = nullptr;
    }
    if (m_switchesOff) {
        if (TkreRenderParams* r = Keeper ? Keeper->RenderParams : kreGetRenderParams()) {
            r->ClearMasksAfterApply = m_savedClearMasks;
            r->CommitAfterApply = m_savedCommit;
            r->RecordUndo = m_savedRecordUndo;
        }
        m_switchesOff = false;
    }
}

// ---- drags --------------------------------------------------------------------------

bool TActionMarker::dragDown(bool needsPrepare) {
    m_dragging = false;
    TAssistorMarker* a = MarkerAssistor();
    if (!a || (needsPrepare && PrepareFailed)) return false;
    TImageEnVect* view = a->HandlesView();
    if (view) {
        SavedMarkerStyle = view->ObjStyle(a->MarkerHandle);
        view->SetObjStyle(a->MarkerHandle, 0);
        view->SetObjStyle(a->CloneHandle, ievsVisible);
    }
    m_dragging = true;
    return true;
}

// The offset is the whole way from the press, not the last step: a press at (100, 50) and a move
// to (130, 45) give 30 and -5. Only the release passes commit as true.
void TActionMarker::runDrag(Drag kind, int dx, int dy, bool commit) {
    TAssistorMarker* a = MarkerAssistor();
    switch (kind) {
    case Drag::Clone: a->Clone(dx, dy, commit); break;
    case Drag::Resize: a->Resize(dx, dy, commit); break;
    case Drag::ResizeInside: a->ResizeInside(dx, dy, commit); break;
    }
}

bool TActionMarker::dragMove(Drag kind, bool allowed, int x, int y) {
    if (!MarkerAssistor() || !allowed || !m_dragging) return false;
    // The base reports whether the pointer changed position, so a repeated point does not run the
    // drag again.
    if (!TActionBasic::MouseMove(Shift, x, y)) return false;
    runDrag(kind, x - StartPoint.X, y - StartPoint.Y, false);
    return true;
}

bool TActionMarker::dragUp(Drag kind, bool allowed, int x, int y) {
    TAssistorMarker* a = MarkerAssistor();
    if (!a || !allowed || !m_dragging) return false;
    // Cleared before the commit, so one press leads to at most one committed drag.
    m_dragging = false;
    TActionBasic::MouseUp(Shift, x, y);
    runDrag(kind, x - StartPoint.X, y - StartPoint.Y, true);
    if (TImageEnVect* view = a->HandlesView()) {
        view->SetObjStyle(a->CloneHandle, 0);
        view->SetObjStyle(a->MarkerHandle, SavedMarkerStyle);
        view->Update();
    }
    return true;
}

bool TActionMarker::CloneMouseDown(TShiftState shift, int x, int y) {
    kreSetAction(kreActionDraw);
    if (!dragDown(true)) return false;
    // Reached only for an accepted press; it sets StartPoint, from which the offsets are measured.
    return TActionBasic::MouseDown(shift, x, y);
}

bool TActionMarker::CloneMouseMove(TShiftState, int x, int y) { return dragMove(Drag::Clone, !PrepareFailed, x, y); }
bool TActionMarker::CloneMouseUp(TShiftState, int x, int y) { return dragUp(Drag::Clone, !PrepareFailed, x, y); }
bool TActionMarker::ResizeMouseMove(TShiftState, int x, int y) { return dragMove(Drag::Resize, !PrepareFailed, x, y); }
bool TActionMarker::ResizeMouseUp(TShiftState, int x, int y) { return dragUp(Drag::Resize, !PrepareFailed, x, y); }
bool TActionMarker::ResizeInsideMouseMove(TShiftState, int x, int y) {
    return dragMove(Drag::ResizeInside, !PrepareFailed, x, y);
}
bool TActionMarker::ResizeInsideMouseUp(TShiftState, int x, int y) {
    return dragUp(Drag::ResizeInside, !PrepareFailed, x, y);
}

bool TActionMarker::PasteMouseDown(TShiftState shift, int x, int y) {
    kreSetAction(kreActionDraw);
    // A refused paste never gets to dragDown, so the flag is cleared here as well.
    m_dragging = false;
    TAssistorMarker* a = MarkerAssistor();
    if (!a) return false;
    PasteRefused = !a->Check4Paste(x, y);
    // Paste does not ask for a successful Prepare; Check4Paste decides instead, and its answer is
    // kept in PasteRefused for the move and release.
    if (PasteRefused || !dragDown(false)) return false;
    return TActionBasic::MouseDown(shift, x, y);
}

bool TActionMarker::PasteMouseMove(TShiftState, int x, int y) { return dragMove(Drag::Clone, !PasteRefused, x, y); }
bool TActionMarker::PasteMouseUp(TShiftState, int x, int y) { return dragUp(Drag::Clone, !PasteRefused, x, y); }

// ---- numbered edits -----------------------------------------------------------------

bool TActionMarker::Apply(int code) {
    TAssistorMarker* a = MarkerAssistor();
    if (!a || !Prepare(false)) return false;
    switch (code) {
    case 0: a->CopyToClipboard(); break;
    case 1: a->CopyCut(); break;
    case 2: a->Crop(); break;
    case 3: a->PasteInto(); break;
    // Codes 4 to 7 run through the four argument pairs of Mirror; code 6, for example, is
    // Mirror(0, false).
    case 4: a->Mirror(1, false); break;
    case 5: a->Mirror(1, true); break;
    case 6: a->Mirror(0, false); break;
    case 7: a->Mirror(0, true); break;
    case 8: a->Clear(true); break;
    case 9: a->Clear(false); break;
    case 100: a->Inpaint(); break;
    default: return false;
    }
    if (code == 2) sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
    if (Container && Container->View) Container->View->Update();
    // The edit may have changed what is marked, so ObjectHandle and PrepareFailed are brought up
    // to date for the next drag.
    if (MarkerAssistor()) Prepare(true);
    return true;
}

// ---- bus ------------------------------------------------------------------------------

void* TActionMarker::assistorSlot(int code, void*) {
    // Creation and deletion (codes 1 and 2) are sent for the ornaments' tile grid and the
    // warp mesh: the marker keeps what the painter marked.
    if (code != BUS_ASSISTOR_REFRESH) return nullptr;
    if (TAssistorMarker* a = MarkerAssistor()) {
        a->Refresh(Container);
        if (MarkerAssistor()) Prepare(true);
    }
    return nullptr;
}

void* TActionMarker::helperSlot(int code, void* data) {
    TAssistorMarker* a = MarkerAssistor();
    if (!a) return nullptr;
    const structMarkerSettings* s = Keeper ? Keeper->MarkerSettings : nullptr;
    // The signal can reach the markers of several pages, so clearing, taking the selection and
    // writing the mask act only when the data names this container. Null matches none.
    const bool own = data != nullptr && data == Container;
    switch (code) {
    case BUS_MARKER_BLEND_MODE:
        // Messages that carry a setting are ignored when there are no marker settings to read it
        // from.
        if (s) a->SetMarkerBlenderMode(s->BlendMode);
        break;
    case BUS_MARKER_COLOR:
        if (s) a->SetMarkerColor(s->Color);
        break;
    case BUS_MARKER_CLEAR:
        if (own) a->ClearMarker();
        break;
    case BUS_MARKER_REFRESH:
        a->Refresh(Container);
        break;
    case BUS_MARKER_SHOW_HIDE:
        if (s) a->ShowHideMarker(s->Hide != 0);
        break;
    case BUS_MARKER_FROM_SELECTION:
        if (own) a->MarkerFromSelection();
        break;
    case BUS_MARKER_TO_MASK:
        // The change is announced only when MarkerToMask reports success.
        if (own && a->MarkerToMask()) sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        break;
    default:
        break;
    }
    return nullptr;
}
