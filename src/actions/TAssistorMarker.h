#pragma once
#include "TAssistorBasic.h"
#include "vcl/TColor.h"
#include "vcl/TRect.h"

#include <QString>
#include <functional>

class TIEBitmap;
class TUndoStep;
class TImageEnProc;

// The marker of the marker action: a soft region painted over a layer (or taken from the
// selection) and the edits made on it as one piece. It is two bitmap objects of the page
// view, both the layer's size:
// - the marker object, the marker colour drawn through the marker itself, which is the
//   object's alpha plane; the painting engine paints marker strokes straight into that
//   plane and keeps the marked area's bounding rectangle;
// - the clone object, a snapshot of the layer taken by Prepare, on which the drags show
//   their preview.
// Every edit works on the snapshot of the last Prepare, clips its rectangles to the layer,
// is one undo step with a commit, and runs with the layer's own surface selected in the
// engine (the engine keeps one marker per surface), the surface found before selected again
// afterwards.
class TAssistorMarker : public TAssistorBasic {
public:
    TAssistorMarker(TImageContainer* container, TImageEnVect* view, TDataKeeper* keeper);
    ~TAssistorMarker() override;

    QString ClassName() const override;
    void Create() override;
    // Rebuilds (the marker is lost) only when the layer, its view or its size changed;
    // otherwise hands the marker to the engine again, which a re-made surface forgot.
    void Refresh(TImageContainer* container) override;

    void SetMarkerBlenderMode(int mode);
    void SetMarkerColor(TColor colour);
    void ShowHideMarker(bool hide);
    // Empties the marker, the marked-area rectangle and the engine's internal masks.
    void ClearMarker();
    // The marker becomes the feathered selection (in the layer's pixels) and the selection
    // goes. False, changing nothing, without a selection.
    bool MarkerFromSelection();
    // Copies the marker over the layer's mask, which is asked for when missing. False when
    // nothing is marked or no mask could be had.
    bool MarkerToMask();
    // Takes the snapshot, the bound and the clip; with reset also sets the clone object's
    // alpha for the marker mode. False, changing nothing, when nothing is marked.
    bool Prepare(bool reset);
    // The clipboard's image becomes the clip, centred on (x, y). False without an image.
    bool Check4Paste(int x, int y);
    void CopyToClipboard();
    void CopyCut();
    void Clear(bool inside);
    void Crop();
    // direction 1 mirrors left to right, 0 turns upside down.
    void Mirror(int direction, bool inside);
    void PasteInto();
    // The drags: without commit only the clone object shows the result.
    void Clone(int dx, int dy, bool commit);
    void Resize(int dx, int dy, bool commit);
    void ResizeInside(int dx, int dy, bool commit);
    void Inpaint();

    // The stretched rectangle of a resize-inside drag by (dx, dy).
    TRect InsideRect(int dx, int dy) const;
    // The marker plane (the marker object's alpha) and the clone object's bitmap; null
    // before the objects are built.
    TIEBitmap* MarkerAlpha();
    TIEBitmap* CloneBitmap();
    // True when some pixel of the marker is not zero.
    bool IsMarked();

    int BuiltWidth = 0;
    int BuiltHeight = 0;
    TIEBitmap* Clip = nullptr;
    TImageEnProc* Proc = nullptr;
    TRect BoundRect{0, 0, 0, 0};
    TRect PlaceRect{0, 0, 0, 0};
    int MarkerHandle = -99;
    int CloneHandle = -99;

    // Shows a script's failure; the message dialog unless replaced (tests).
    std::function<void(const QString& title, const QString& text)> ShowInfo;

private:
    TRect layerRect() const;
    int surfaceId() const;
    // Opens `step` over r (clipped; null: the whole layer). False when r misses the layer:
    // nothing may be drawn then.
    bool beginStep(TUndoStep& step, const TRect* r);
    void info(const QString& title, const QString& text);
    bool runScript(const QString& name, TIEBitmap* source, TIEBitmap* sourceMask, TIEBitmap* custom,
                   TIEBitmap* customMask, const TRect* targetRegion, const QString& params, QString& error);
    // Puts the layer's pixels back into the clone object over r and gives them alpha a.
    void restoreClone(const TRect& r, int a);

    TRect m_insideShown{0, 0, 0, 0};
};
