#include "TBrushThread.h"
#include "document/BrushDataStruct.h"
#include "engine/KREngine.h"
#include "imaging/view/TImageEnVect.h"
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <thread>

TBrushThread::TBrushThread(bool createSuspended, BrushDataStruct* slot, char key, int maximumSize, TImageEnVect* view)
    : TThread(createSuspended), m_slot(slot), m_key(key), m_maximumSize(std::max(1, maximumSize)), m_view(view) {
    NameThreadForDebugging(QStringLiteral("BrushThread"));
}

TBrushThread::~TBrushThread() {
    Terminate();
    WaitFor();
}

bool TBrushThread::StepRecord(BrushDataStruct* slot, char key, int maximumSize) {
    if (!slot || !slot->BrushCommon) return false;
    TkreBrushCommon& c = *slot->BrushCommon;
    const int capacity = c.Capacity, size = c.Size;
    switch (key) {
    case 'A': c.Capacity = std::clamp(c.Capacity - 1, 1, 100); break;
    case 'S': c.Capacity = std::clamp(c.Capacity + 1, 1, 100); break;
    case 'Q': c.Size = std::clamp(c.Size - 1, 1, std::max(1, maximumSize)); break;
    case 'W': c.Size = std::clamp(c.Size + 1, 1, std::max(1, maximumSize)); break;
    default: return false;
    }
    return c.Capacity != capacity || c.Size != size;
}

void TBrushThread::Execute() {
    QPointer<TImageEnVect> view(m_view);
    while (!Terminated()) {
        for (int i = 0; i < 10 && !Terminated(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (Terminated()) break;
        Synchronize([this, &view] {
            if (!StepRecord(m_slot, m_key, m_maximumSize)) return;
            if (view) view->LockUpdate();
            kreUpdateBrush();
            if (view) view->UnLockUpdate();
        });
    }
}
