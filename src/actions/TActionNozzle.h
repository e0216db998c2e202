#pragma once
#include "TActionBasic.h"

class TActionShapeHand;
class TIEBitmap;
class TImageEnProc;

// The page action of the image nozzle (type 7): along a stroke the engine stamps cells of a
// picture divided into rows x columns of equal cells. At every press the action hands the
// engine the nozzle picture of the keeper's nozzle settings, resampled to the cell size
// asked for, and fills the engine's nozzle block; only then does the stroke shape get the
// press. A press it refuses (no paintable nozzle, a resample that fails, the engine
// refusing the picture) takes the whole drag with it: the shape sees neither its moves nor
// its release, so nothing is painted and no undo step is added.
class TActionNozzle : public TActionBasic {
public:
    TActionNozzle(TImageContainer* container, TDataKeeper* keeper);
    ~TActionNozzle() override;
    QString ClassName() const override { return QStringLiteral("TActionNozzle"); }
    bool MouseDown(TShiftState shift, int x, int y) override;
    void SetSubAction(TActionBasic* sub) override;

    TImageEnProc* NozzleProc = nullptr;

    // The picture handed to the engine at the last accepted press (the settings' source
    // or resized bitmap), null before the first.
    const TIEBitmap* SentImage() const { return m_sent; }
    // True while the drag of a refused press goes on.
    bool DragRefused() const { return m_refused; }

private:
    // Hands the nozzle to the engine and fills its block; false when the press is refused.
    bool prepareNozzle();
    // Repaints, with the hand shape's next frame, what a piece of its stroke from `from`
    // to `to` can have changed: whole cells may lie around every point of it.
    void repaintSpan(TActionShapeHand* hand, TPoint from, TPoint to);

    const TIEBitmap* m_sent = nullptr;
    bool m_refused = false;
    int m_reach = 0;
    TActionShapeHand* m_wrappedHand = nullptr;
};
