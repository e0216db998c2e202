#pragma once
#include "TActionBasic.h"
#include "imaging/view/TIEVectObject.h"

#include <cstdint>

class TAssistorMarker;

// The page action of the marker (type 9). In mode 0 the pressed brush paints the marker
// (its strokes go into the marker plane, never into the layer); in modes 1-3 a drag moves,
// stretches or stretches inside its shape a copy of the marked piece; in mode 4 a drag
// places the clipboard's image; mode 5 only shows the inpainting options, and presses do
// nothing there. The numbered edits (copy, cut, crop, paste into, mirror, flip, clear,
// inpaint) come from the marker form through Apply; the form's other commands come on
// the helper signal, the assistant refresh on the assistor signal. Pixels and the marker
// itself belong to the marker assistor.
class TActionMarker : public TActionBasic {
public:
    TActionMarker(TImageContainer* container, TDataKeeper* keeper);
    ~TActionMarker() override;

    QString ClassName() const override { return QStringLiteral("TActionMarker"); }
    bool Apply(int code) override;
    void SetSubAction(TActionBasic* shape) override;
    TActionBasic* GetSubAction() override { return SubAction; }

    // Prepares the assistor for the current mode; false without an assistor or a mark.
    bool Prepare(bool forMode);

    void* assistorSlot(int code, void* data);
    void* helperSlot(int code, void* data);

    bool StandardMouseDown(TShiftState shift, int x, int y);
    bool StandardMouseMove(TShiftState shift, int x, int y);
    bool StandardMouseUp(TShiftState shift, int x, int y);
    bool CloneMouseDown(TShiftState shift, int x, int y);
    bool CloneMouseMove(TShiftState shift, int x, int y);
    bool CloneMouseUp(TShiftState shift, int x, int y);
    bool ResizeMouseMove(TShiftState shift, int x, int y);
    bool ResizeMouseUp(TShiftState shift, int x, int y);
    bool ResizeInsideMouseMove(TShiftState shift, int x, int y);
    bool ResizeInsideMouseUp(TShiftState shift, int x, int y);
    bool PasteMouseDown(TShiftState shift, int x, int y);
    bool PasteMouseMove(TShiftState shift, int x, int y);
    bool PasteMouseUp(TShiftState shift, int x, int y);

    // The assistor while the action holds one (the same object as Assistor), else null.
    TAssistorMarker* MarkerAssistor() const;

    int SavedColorScheme = 0;
    bool SavedBumpEnable = false;
    TIEVStyle SavedMarkerStyle = 0;
    bool PrepareFailed = true;
    bool PasteRefused = false;

private:
    enum class Drag { Clone, Resize, ResizeInside };
    // Connects the helper slot when the signal is registered and the slot is not connected
    // (a form closed meanwhile may have let it go).
    void connectHelper();
    bool dragDown(bool needsPrepare);
    bool dragMove(Drag kind, bool allowed, int x, int y);
    bool dragUp(Drag kind, bool allowed, int x, int y);
    void runDrag(Drag kind, int dx, int dy, bool commit);
    // Puts back the slot record and the render switches a marking press changed.
    void endMarking();

    TkreBrushCommon* m_markedSlot = nullptr;
    bool m_switchesOff = false;
    bool m_savedClearMasks = true;
    bool m_savedCommit = true;
    bool m_savedRecordUndo = true;
    bool m_dragging = false;
};
