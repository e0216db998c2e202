#include "TActionBasic.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include <algorithm>

TActionBasic::TActionBasic(TImageContainer* container, TDataKeeper* keeper) : Keeper(keeper), Container(container) {
    if (keeper) {
        ActionType = keeper->ActionType;
        DrawParams = keeper->DrawParams;
        ColorParams = keeper->ColorParams;
    }
}

TActionBasic::~TActionBasic() {
    delete Assistor;
}

QString TActionBasic::ClassName() const { return QStringLiteral("TActionBasic"); }

bool TActionBasic::MouseDown(TShiftState shift, int x, int y) {
    StartPoint = EndPoint = CurrentPoint = TPoint(x, y);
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
    return !(CurrentPoint.X == PreviousPoint.X && CurrentPoint.Y == PreviousPoint.Y);
}

bool TActionBasic::MouseUp(TShiftState shift, int x, int y) {
    Shift = shift;
    EndPoint = TPoint(x, y);
    IsDown = false;
    return false;
}

void TActionBasic::MouseDblClick(QObject*) {}

void TActionBasic::MouseTranslate(int dx, int dy) {
    StartPoint = TPoint(StartPoint.X + dx, StartPoint.Y + dy);
    EndPoint = TPoint(EndPoint.X + dx, EndPoint.Y + dy);
    BoundBox = TRect(BoundBox.Left + dx, BoundBox.Top + dy, BoundBox.Right + dx, BoundBox.Bottom + dy);
}

void TActionBasic::MouseTranslate() {
    MouseTranslate(CurrentPoint.X - PreviousPoint.X, CurrentPoint.Y - PreviousPoint.Y);
}

bool TActionBasic::Reset() { return false; }

bool TActionBasic::Apply(int) { return false; }

void TActionBasic::SetSubAction(TActionBasic* sub) {
    if (SubAction && SubAction != sub) delete SubAction;
    SubAction = sub;
    if (!sub) {
        OnMouseDown = OnMouseMove = OnMouseUp = nullptr;
        OnMouseDblClick = nullptr;
        return;
    }
    CursorId = sub->CursorId;
    // Through the virtual table: the shape's own overrides are called.
    OnMouseDown = [sub](TShiftState s, int x, int y) { return sub->MouseDown(s, x, y); };
    OnMouseMove = [sub](TShiftState s, int x, int y) { return sub->MouseMove(s, x, y); };
    OnMouseUp = [sub](TShiftState s, int x, int y) { return sub->MouseUp(s, x, y); };
    OnMouseDblClick = [sub](QObject* sender) { sub->MouseDblClick(sender); };
}

TActionBasic* TActionBasic::GetSubAction() { return SubAction; }

void TActionBasic::doUndo() {
    if (!Keeper || !Keeper->RenderParams || !Container) return;
    if (!Keeper->RenderParams->RecordUndo) return;
    if (NewUndoGroup) Container->UndoBufferNewGroup();
    Container->UndoBufferAdd();
}
