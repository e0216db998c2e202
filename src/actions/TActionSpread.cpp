/*
 * Makes its engine action the current one on construction and frees the owned SubAction on
 * destruction.
 */
#include "TActionSpread.h"

TActionSpread::TActionSpread(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    EngineActionId = kreActionSpread;
    kreSetAction(EngineActionId);
    SubAction = nullptr;
}

TActionSpread::~TActionSpread() {
    delete SubAction;
    SubAction = nullptr;
}
