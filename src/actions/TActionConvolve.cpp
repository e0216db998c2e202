/*
 * Paints with kreActionFilterIpp and deletes its stroke shape, which the base destructor does not
 * do.
 */
#include "TActionConvolve.h"

TActionConvolve::TActionConvolve(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    EngineActionId = kreActionFilterIpp;
    kreSetAction(EngineActionId);
    SubAction = nullptr;
}

TActionConvolve::~TActionConvolve() {
    delete SubAction;
    SubAction = nullptr;
}
