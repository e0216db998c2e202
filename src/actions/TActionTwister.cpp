/*
 * Makes its engine action the current one on construction and deletes the SubAction it owns on
 * destruction.
 */
#include "TActionTwister.h"

TActionTwister::TActionTwister(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    EngineActionId = kreActionTwister;
    kreSetAction(EngineActionId);
    SubAction = nullptr;
}

TActionTwister::~TActionTwister() {
    delete SubAction;
    SubAction = nullptr;
}
