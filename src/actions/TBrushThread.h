#pragma once
#include "vcl/TThread.h"

struct BrushDataStruct;
class TImageEnVect;

// Runs while one of the keys A, Q, S, W is held on a page: every 100 ms it lowers the
// capacity (A, down to 1), raises it (S, up to 100), lowers the size (Q, down to 1) or
// raises it (W, up to the maximum size) in the slot's common brush record and lets the
// engine take the record up. The record is changed on the user-interface thread, in the
// same synchronous call as the engine update, so the brush panel never reads it half
// written. Any other key changes nothing.
class TBrushThread : public TThread {
public:
    TBrushThread(bool createSuspended, BrushDataStruct* slot, char key, int maximumSize, TImageEnVect* view);
    ~TBrushThread() override;

    // One step of the held key on the record; false when nothing changed.
    static bool StepRecord(BrushDataStruct* slot, char key, int maximumSize);

protected:
    void Execute() override;

private:
    BrushDataStruct* m_slot;
    char m_key;
    int m_maximumSize;
    TImageEnVect* m_view;
};
