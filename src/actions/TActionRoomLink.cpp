/*
 * Forwards each question or event of the TActionLink interface to the action or overlay passed in.
 * No state is kept here, so one shared instance serves them all, and optional handlers or
 * parameters that are missing simply yield false or no call.
 */
#include "TActionRoomLink.h"

#include "TActionBasic.h"
#include "TAssistorStencil.h"
#include "engine/KREngine.h"

void TActionRoomLink::Install() {
    // Both statics are initialized on the first call only, so repeated calls register nothing
    // twice, and the registered pointer stays valid because link has static storage.
    static const TActionRoomLink link;
    static const bool installed = (TActionLink::Install(&link), true);
    (void)installed;
}

TImageContainer* TActionRoomLink::Container(const TActionBasic* action) const { return action->Container; }

bool TActionRoomLink::DrawingMode(const TActionBasic* action) const {
    return action->DrawParams && action->DrawParams->DrawingMode != 0;
}

bool TActionRoomLink::HoverMoves(const TActionBasic* action) const { return action->HoverMoves; }

QString TActionRoomLink::ClassName(const TActionBasic* action) const { return action->ClassName(); }

void TActionRoomLink::MouseDown(TActionBasic* action, TShiftState shift, int x, int y) const {
    if (action->OnMouseDown) action->OnMouseDown(shift, x, y);
}

bool TActionRoomLink::MouseMove(TActionBasic* action, TShiftState shift, int x, int y) const {
    // Without a handler the answer is false, the same as from a handler that declines the move.
    return action->OnMouseMove && action->OnMouseMove(shift, x, y);
}

void TActionRoomLink::MouseUp(TActionBasic* action, TShiftState shift, int x, int y) const {
    if (action->OnMouseUp) action->OnMouseUp(shift, x, y);
}

void TActionRoomLink::MouseDblClick(TActionBasic* action, QObject* sender) const {
    if (action->OnMouseDblClick) action->OnMouseDblClick(sender);
}

void TActionRoomLink::Free(TActionBasic* action) const { delete action; }

int TActionRoomLink::StencilHandle(const TAssistorStencil* overlay) const { return overlay->StencilHandle; }

void TActionRoomLink::Free(TAssistorStencil* overlay) const { delete overlay; }
