/*
 * Paints with kreActionDraw; the stroke shape is deleted here, since the base destructor leaves
 * it.
 */
#include "TActionDraw.h"

TActionDraw::TActionDraw(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    EngineActionId = kreActionDraw;
    kreSetAction(EngineActionId);
    SubAction = nullptr;
}

TActionDraw::~TActionDraw() {
    delete SubAction;
    SubAction = nullptr;
}
