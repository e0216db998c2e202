#pragma once
#include "engine/KREngine.h"
#include "vcl/TPoint.h"
#include "vcl/TRect.h"
#include "vcl/TShiftState.h"
#include <QString>
#include <functional>

class QObject;
class TDataKeeper;
class TImageContainer;

// Owned by the action; defined with the on-canvas assistants.
class TAssistorBasic {
public:
    virtual ~TAssistorBasic() = default;
};

// Root of every painting action, stroke shape and vector preview. A page holds one
// current action and calls its four mouse closures, which SetSubAction points at the
// stroke shape's own mouse methods. Points are in the current layer's pixels.
class TActionBasic {
public:
    using TMouseClosure = std::function<bool(TShiftState, int, int)>;
    using TDblClickClosure = std::function<void(QObject*)>;

    TActionBasic(TImageContainer* container, TDataKeeper* keeper);
    virtual ~TActionBasic();
    TActionBasic(const TActionBasic&) = delete;
    TActionBasic& operator=(const TActionBasic&) = delete;

    virtual QString ClassName() const;
    virtual bool MouseDown(TShiftState shift, int x, int y);
    virtual bool MouseMove(TShiftState shift, int x, int y);
    virtual bool MouseUp(TShiftState shift, int x, int y);
    virtual void MouseDblClick(QObject* sender);
    virtual void MouseTranslate(int dx, int dy);
    virtual void MouseTranslate();
    virtual bool Reset();
    virtual bool Apply(int code);
    // Takes the sub-action over (the one it replaces is deleted) and binds the four
    // mouse closures to it.
    virtual void SetSubAction(TActionBasic* sub);
    virtual TActionBasic* GetSubAction();
    // Records the engine's current undo record on the container when the render block asks
    // for undo (a new group first when NewUndoGroup is set); no commit.
    void doUndo();

    TPoint StartPoint;
    TPoint EndPoint;
    TPoint PreviousPoint;
    TPoint CurrentPoint;
    TRect BoundBox;
    bool IsDown = false;
    TShiftState Shift;
    TRect StrokeBound;
    TDataKeeper* Keeper = nullptr;
    TActionBasic* SubAction = nullptr;
    int ObjectHandle = -99;
    TImageContainer* Container = nullptr;
    TkreDrawParams* DrawParams = nullptr;
    TkreColorParams* ColorParams = nullptr;
    short CursorId = 0;
    int PreviewPenWidth = 0;
    int ActionType = 0;
    int DrawingMode = 0;
    TMouseClosure OnMouseDown;
    TMouseClosure OnMouseMove;
    TMouseClosure OnMouseUp;
    TDblClickClosure OnMouseDblClick;
    bool HoverMoves = false;
    bool NewUndoGroup = true;
    TAssistorBasic* Assistor = nullptr;
};
