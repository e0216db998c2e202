#pragma once
#include "vcl/TShiftState.h"
#include <QString>

class QObject;
class TActionBasic;
class TAssistorStencil;
class TImageContainer;

// What the pages and layers need of the actions and of the stencil overlay, which live in a
// room above them: the page holds its current action, and a layer its stencil overlay, as
// pointers it cannot look into, and reaches them through this interface. The actions' room
// installs its implementation the first time one of its actions or overlays is made, so there
// is always one by the time there is something to reach.
class TActionLink {
public:
    virtual ~TActionLink();

    // The layer the action paints on.
    virtual TImageContainer* Container(const TActionBasic* action) const = 0;
    // Whether the action's drawing parameters have the drawing mode on.
    virtual bool DrawingMode(const TActionBasic* action) const = 0;
    // Whether the action wants the pointer's moves while no button is down.
    virtual bool HoverMoves(const TActionBasic* action) const = 0;
    virtual QString ClassName(const TActionBasic* action) const = 0;
    // Hand a pointer event to the action's handler; a move answers whether the view must be
    // repainted (false when the action has no handler).
    virtual void MouseDown(TActionBasic* action, TShiftState shift, int x, int y) const = 0;
    virtual bool MouseMove(TActionBasic* action, TShiftState shift, int x, int y) const = 0;
    virtual void MouseUp(TActionBasic* action, TShiftState shift, int x, int y) const = 0;
    virtual void MouseDblClick(TActionBasic* action, QObject* sender) const = 0;
    virtual void Free(TActionBasic* action) const = 0;

    // The overlay's object in the view, or -99 (no object).
    virtual int StencilHandle(const TAssistorStencil* overlay) const = 0;
    virtual void Free(TAssistorStencil* overlay) const = 0;

    // The installed implementation; null until an action or an overlay has been made.
    static const TActionLink* Get();
    static void Install(const TActionLink* link);
};
