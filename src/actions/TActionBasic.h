#pragma once
// The root of every painting action, stroke shape and vector preview. A page holds one
// current action and calls its four bound mouse methods, which SetSubAction points at the
// stroke shape's own handlers. The base keeps the geometry of the current gesture and
// provides the one shared undo step.
#include "engine/KREngine.h"
#include "vcl/TPoint.h"
#include "vcl/TRect.h"
#include "vcl/TShiftState.h"

#include <QString>
#include <cstdint>
#include <functional>

class QObject;
class TAssistorBasic;
class TDataKeeper;
class TImageContainer;

class TActionBasic {
public:
    using TMouseMethod = std::function<bool(TShiftState, int, int)>;
    using TDblClickMethod = std::function<void(QObject*)>;

    TActionBasic(TImageContainer* container, TDataKeeper* keeper);
    virtual ~TActionBasic();
    TActionBasic(const TActionBasic&) = delete;
    TActionBasic& operator=(const TActionBasic&) = delete;

    virtual QString ClassName() const { return QStringLiteral("TActionBasic"); }
    virtual bool MouseDown(TShiftState shift, int x, int y);
    virtual bool MouseMove(TShiftState shift, int x, int y);
    virtual bool MouseUp(TShiftState shift, int x, int y);
    virtual void MouseDblClick(QObject* sender);
    virtual void MouseTranslate(int dx, int dy);
    virtual void MouseTranslate();
    virtual bool Reset();
    virtual bool Apply(int code);
    virtual void CopyObjectPosition(TActionBasic* other);
    virtual void RotateObjectMidPoint(TPoint* point, double angle);
    virtual void SetSubAction(TActionBasic* sub);
    virtual TActionBasic* GetSubAction();
    virtual TPoint* GetPolyPts(int& count);

    // Adds the engine's undo record of the stroke just painted to the layer's history,
    // when the render block asks for undo.
    void doUndo();

    TPoint StartPoint;
    TPoint EndPoint;
    TPoint PreviousPoint;
    TPoint CurrentPoint;
    TRect BoundBox;
    bool IsDown = false;
    TShiftState Shift;
    TRect StrokeBound{0, 0, 0, 0};
    TDataKeeper* Keeper = nullptr;
    TActionBasic* SubAction = nullptr;
    int ObjectHandle = -99;
    TImageContainer* Container = nullptr;
    TkreDrawParams* DrawParams = nullptr;
    TkreColorParams* ColorParams = nullptr;
    std::int16_t CursorId = 0;
    int PreviewPenWidth = 0;
    int ActionType = 0;
    int DrawingMode = 0;
    TMouseMethod OnMouseDown;
    TMouseMethod OnMouseMove;
    TMouseMethod OnMouseUp;
    TDblClickMethod OnMouseDblClick;
    bool HoverMoves = false;
    bool NewUndoGroup = true;
    TAssistorBasic* Assistor = nullptr;
    // The engine action this action paints with (-1: none of its own). The engine holds
    // one action for the whole process, so it is selected again at every press.
    int EngineActionId = -1;

protected:
    // The index of the brush slot pressed in the status bar (0 when nobody answers).
    static int pressedSlotIndex();
    // The size of the pressed slot's brush (1 when it cannot be read).
    int pressedSlotBrushSize() const;
    void unbind();
};
