/*
 * Paints with kreActionFilterIpp, which the base's press handler selects again, and deletes its
 * stroke shape.
 */
#include "TActionFilterIpp.h"

TActionFilterIpp::TActionFilterIpp(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    EngineActionId = kreActionFilterIpp;
    kreSetAction(EngineActionId);
    SubAction = nullptr;
}

TActionFilterIpp::~TActionFilterIpp() {
    delete SubAction;
    SubAction = nullptr;
}
