#include "TActionDraw.h"
#include "TActionShapeHand.h"

TActionDraw::TActionDraw(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    EngineActionId = kreActionDraw;
    kreSetAction(EngineActionId);
    SubAction = nullptr;
}

TActionDraw::~TActionDraw() {
    delete SubAction;
    SubAction = nullptr;
}

void TActionDraw::SetSubAction(TActionBasic* sub) {
    TActionBasic::SetSubAction(sub);
    if (auto* hand = dynamic_cast<TActionShapeHand*>(sub); hand && hand->HandThread) hand->HandThread->HandOnWorker = true;
}
