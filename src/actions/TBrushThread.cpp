#include "TBrushThread.h"

#include "document/BrushDataStruct.h"
#include "engine/KREngine.h"
#include "imaging/view/TImageEnVect.h"

#include <chrono>
#include <thread>

TBrushThread::TBrushThread(bool createSuspended, BrushDataStruct* slot, char key, int maxSize, TImageEnVect* view)
    : TThread(createSuspended), BrushSlot(slot), Key(key), MaxSize(maxSize), PageView(view) {}

TBrushThread::~TBrushThread() {
    Terminate();
    WaitFor();
}

bool TBrushThread::applyStep() {
    if (!BrushSlot) return false;
    // A slot whose record the brush panel has not bound yet steps the brush the engine
    // paints with, which is the pressed slot's.
    TkreBrushCommon* c = BrushSlot->BrushCommon ? BrushSlot->BrushCommon : kreGetBrushCommon();
    if (!c) return false;
    switch (Key) {
    case 'A': if (c->Capacity >= 2) --c->Capacity; return true;
    case 'S': if (c->Capacity <= 99) ++c->Capacity; return true;
    case 'Q': if (c->Size >= 2) --c->Size; return true;
    case 'W': if (c->Size < MaxSize) ++c->Size; return true;
    default: return false;
    }
}

void TBrushThread::Execute() {
    NameThreadForDebugging(QStringLiteral("BrushThread"));
    // At least one step: a tap shorter than one interval still changes the value once.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        try {
            // The record is shared with the brush panel and the engine: it changes only on
            // the user-interface thread, inside the synchronous call.
            Synchronize([this] { doBrushUpdate(); });
        } catch (...) {
            break;
        }
    } while (!Terminated());
}

void TBrushThread::doBrushUpdate() {
    if (!applyStep()) return;
    if (PageView) PageView->LockUpdate();
    kreUpdateBrush();
    if (PageView) PageView->UnLockUpdate();
}
