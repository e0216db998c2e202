/*
 * Paints with kreActionFilter33 and frees SubAction on destruction, as the base destructor does
 * not.
 */
#include "TActionF33.h"

TActionF33::TActionF33(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    EngineActionId = kreActionFilter33;
    kreSetAction(EngineActionId);
    SubAction = nullptr;
}

TActionF33::~TActionF33() {
    delete SubAction;
    SubAction = nullptr;
}
