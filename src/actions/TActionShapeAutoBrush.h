#pragma once
#include "TActionVectLCS.h"

#include <functional>

class TAutoBrushThread;
class TStructureScan;
class TfrmThreadInfo;
struct TkreBrushCommon;

// Drawing mode 18, automatic brushing: one drag on the page sets a run's seed point and
// stroke vector (or a pointillize radius, or a moment window) with a preview; the release
// paints the whole layer stroke by stroke on a worker thread while a small progress window
// is shown, in one or several passes, as one undo step. Everything the run changes in the
// engine and the settings is put back afterwards, however the run ends.
class TActionShapeAutoBrush : public TActionVectLCS {
public:
    TActionShapeAutoBrush(TImageContainer* container, TDataKeeper* keeper);
    ~TActionShapeAutoBrush() override;
    QString ClassName() const override { return QStringLiteral("TActionShapeAutoBrush"); }
    bool MouseDown(TShiftState shift, int x, int y) override;
    bool MouseUp(TShiftState shift, int x, int y) override;

    // Slot of bus signal 3: code 0 pauses the running worker, code 1 resumes it.
    void* threadSlot(int code, void* data);

    void createStScan(int forceMask);
    void saveMsb();
    void setMsb(bool first);
    void restoreMsb();

    TAutoBrushThread* Thread = nullptr;
    TStructureScan* Scan = nullptr;
    TkreBrushCommon* BrushCommon = nullptr;
    int DragX = 0, DragY = 0;
    int StepSlot = 0;
    int SavedSize = 0, SavedParam8 = 0;
    float SavedStepper = 0;

    // Called with each worker before it starts (tests inject failures and watch it).
    std::function<void(TAutoBrushThread*)> OnThreadMade;

private:
    bool m_started = false;
};
