#pragma once
#include "vcl/TThread.h"

struct BrushDataStruct;
class TImageEnVect;

// While A, Q, S or W is held on a page, lowers or raises the pressed slot's capacity (A, S)
// or size (Q, W) by one every 100 ms and makes the engine take the changed brush.
class TBrushThread : public TThread {
public:
    TBrushThread(bool createSuspended, BrushDataStruct* slot, char key, int maxSize, TImageEnVect* view);
    ~TBrushThread() override;

    BrushDataStruct* BrushSlot = nullptr;
    char Key = 0;
    int MaxSize = 300;
    TImageEnVect* PageView = nullptr;

    // One step of the key on the slot's record, bounded as the key says; false for a key
    // that steps nothing. Runs on the user-interface thread.
    bool applyStep();

protected:
    void Execute() override;
    void doBrushUpdate();
};
