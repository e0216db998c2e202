#include "TActionBasic.h"

#include "TAssistorBasic.h"
#include "TActionRoomLink.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "document/BrushDataStruct.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"

#include <algorithm>
#include <cstdint>

namespace {
// The main window's answer to "which brush slot is pressed".
constexpr int kPressedSlotCode = 3;
} // namespace

TActionBasic::TActionBasic(TImageContainer* container, TDataKeeper* keeper) : Keeper(keeper), Container(container) {
    if (keeper) {
        ActionType = keeper->ActionType;
        DrawParams = keeper->DrawParams;
        ColorParams = keeper->ColorParams;
    }
    unbind();
    TActionRoomLink::Install();
}

void TActionBasic::unbind() {
    // An unset method is a no-op: the page calls them without looking.
    OnMouseDown = OnMouseMove = OnMouseUp = [](TShiftState, int, int) { return false; };
    OnMouseDblClick = [](QObject*) {};
}

TActionBasic::~TActionBasic() { delete Assistor; }

bool TActionBasic::MouseDown(TShiftState shift, int x, int y) {
    StartPoint = EndPoint = CurrentPoint = TPoint(x, y);
    PreviousPoint = CurrentPoint;
    BoundBox = TRect(x, y, x, y);
    IsDown = true;
    Shift = shift;
    return true;
}

bool TActionBasic::MouseMove(TShiftState shift, int x, int y) {
    Shift = shift;
    PreviousPoint = CurrentPoint;
    CurrentPoint = TPoint(x, y);
    BoundBox.Left = std::min(BoundBox.Left, x);
    BoundBox.Top = std::min(BoundBox.Top, y);
    BoundBox.Right = std::max(BoundBox.Right, x);
    BoundBox.Bottom = std::max(BoundBox.Bottom, y);
    return CurrentPoint != PreviousPoint;
}

bool TActionBasic::MouseUp(TShiftState shift, int x, int y) {
    Shift = shift;
    EndPoint = TPoint(x, y);
    IsDown = false;
    return false;
}

void TActionBasic::MouseDblClick(QObject*) {}

void TActionBasic::MouseTranslate(int dx, int dy) {
    StartPoint.X += dx;
    StartPoint.Y += dy;
    EndPoint.X += dx;
    EndPoint.Y += dy;
    BoundBox.Left += dx;
    BoundBox.Right += dx;
    BoundBox.Top += dy;
    BoundBox.Bottom += dy;
}

void TActionBasic::MouseTranslate() {
    MouseTranslate(CurrentPoint.X - PreviousPoint.X, CurrentPoint.Y - PreviousPoint.Y);
}

bool TActionBasic::Reset() { return false; }
bool TActionBasic::Apply(int) { return false; }
void TActionBasic::CopyObjectPosition(TActionBasic*) {}
void TActionBasic::RotateObjectMidPoint(TPoint*, double) {}

void TActionBasic::SetSubAction(TActionBasic* sub) {
    if (SubAction && SubAction != sub) delete SubAction;
    SubAction = sub;
    if (!sub) {
        // No shape: the page's calls do nothing rather than reach a freed object.
        unbind();
        return;
    }
    CursorId = sub->CursorId;
    OnMouseDown = [this, sub](TShiftState s, int x, int y) {
        if (EngineActionId >= 0) kreSetAction(EngineActionId);
        return sub->MouseDown(s, x, y);
    };
    OnMouseMove = [sub](TShiftState s, int x, int y) { return sub->MouseMove(s, x, y); };
    OnMouseUp = [sub](TShiftState s, int x, int y) { return sub->MouseUp(s, x, y); };
    OnMouseDblClick = [sub](QObject* sender) { sub->MouseDblClick(sender); };
}

TActionBasic* TActionBasic::GetSubAction() { return SubAction; }

TPoint* TActionBasic::GetPolyPts(int&) { return nullptr; }

void TActionBasic::doUndo() {
    const TkreRenderParams* r = Keeper ? Keeper->RenderParams : kreGetRenderParams();
    if (!r || !r->RecordUndo || !Container) return;
    // The stroke's record goes into the history as it is, not copied. The engine commits
    // the stroke itself (CommitAfterApply); the page drops the press's step at the release
    // when it changed nothing.
    TUndoStep step;
    step.BeginRecorded(Container, {.JoinGroup = !NewUndoGroup});
    step.Commit({.Surface = false, .DropUnchanged = false, .Report = false});
}

int TActionBasic::pressedSlotIndex() {
    // The main window writes the index into the int it is given.
    int index = 0;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, kPressedSlotCode, &index);
    return index;
}

int TActionBasic::pressedSlotBrushSize() const {
    const int slot = pressedSlotIndex();
    if (!Keeper || slot < 0 || slot >= TDataKeeper::BrushSlotCount) return 1;
    const BrushDataStruct* b = Keeper->BrushSlots[slot];
    return b && b->BrushCommon ? std::max(1, b->BrushCommon->Size) : 1;
}
