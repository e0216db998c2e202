/*
 * Paints with kreActionCompound, selected again at each press by the base's handler, and deletes
 * its stroke shape.
 */
#include "TActionCompound.h"

TActionCompound::TActionCompound(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    EngineActionId = kreActionCompound;
    kreSetAction(EngineActionId);
    SubAction = nullptr;
}

TActionCompound::~TActionCompound() {
    delete SubAction;
    SubAction = nullptr;
}
