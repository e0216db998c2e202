#pragma once
#include "TActionBasic.h"
#include "TWarpThread.h"

// The warping action: deforms the current layer under the pointer with the engine's warp.
// Each press begins a warp with the keeper's warp settings. In the immediate drawing mode
// (60) smear, balloon, double balloon, blob and blub follow the pointer live through the
// warp worker, which hands the newest drag to the engine at most ten times a second; every
// other mode, and every mode in the delayed drawing mode (61), shows the drag with the
// preview shape and warps once at the release. Quadrangle and mesh (18, 19) only hand the
// mouse to their grip shapes; the warp form applies them. A stroke that warped is ended,
// recorded as one undo step and committed at its release.
class TActionWarp : public TActionBasic {
public:
    TActionWarp(TImageContainer* container, TDataKeeper* keeper);
    ~TActionWarp() override;

    QString ClassName() const override { return QStringLiteral("TActionWarp"); }
    bool MouseDown(TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(TShiftState shift, int x, int y) override;
    bool MouseDelayUp(TShiftState shift, int x, int y);
    void SetSubAction(TActionBasic* shape) override;

    // How a press of warp mode `mode` in drawing mode `drawingMode` is handled.
    enum class Handling { Live, LivePreview, Delayed, Grips, None };
    static Handling HandlingOf(int mode, int drawingMode);
    // The preview kind the shape draws for a delayed (or live, following) stroke.
    static int PreviewOf(int mode, int drawingMode);

    // The rectangle a drag from a to b covers on the layer: both end points counted,
    // clipped to the layer; empty when it misses the layer.
    TRect DragBound(const TPoint& a, const TPoint& b) const;

    TWarpThread* WarpThread = nullptr;
    TWarpThread::TWarpThData WarpData;
    bool PreviewFollows = false;
    // Engine executes made for the current stroke (the worker's included); for the tests.
    int StrokeExecutes = 0;

private:
    int warpMode() const;
    void executeAt(int x, int y);
    void endStroke();
    void closeStroke();
    int m_strokeId = 0;
};
