/*
 * Paints with kreActionColors; the destructor deletes SubAction itself because the base destructor
 * frees only Assistor.
 */
#include "TActionColors.h"

TActionColors::TActionColors(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    EngineActionId = kreActionColors;
    kreSetAction(EngineActionId);
    SubAction = nullptr;
}

TActionColors::~TActionColors() {
    delete SubAction;
    SubAction = nullptr;
}
