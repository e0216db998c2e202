/*
 * Makes the shift action current in the engine and frees the stroke shape it owns.
 */
#include "TActionShift.h"

TActionShift::TActionShift(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    EngineActionId = kreActionShift;
    kreSetAction(EngineActionId);
    SubAction = nullptr;
}

TActionShift::~TActionShift() {
    delete SubAction;
    SubAction = nullptr;
}
