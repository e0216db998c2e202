#pragma once
#include "imaging/IETypes.h"
#include "vcl/TShiftState.h"

class QPainter;
class TImageEnView;

// Something a view draws over its composed layers and that may take part in its mouse
// and key handling: selections, vector objects, layer grips and the mouse-interaction
// tools plug in through this, each in its own class. Overlays are called in the order
// they were added; a handler that returns true has used the event, and the later overlays
// and the view's own event do not see it.
class TIEViewOverlay {
public:
    virtual ~TIEViewOverlay() = default;
    // Draws in client coordinates after the layers.
    virtual void Paint(QPainter& painter, TImageEnView& view) = 0;
    virtual bool MouseDown(TImageEnView&, TIEMouseButton, TShiftState, int /*x*/, int /*y*/) { return false; }
    virtual bool MouseMove(TImageEnView&, TShiftState, int /*x*/, int /*y*/) { return false; }
    virtual bool MouseUp(TImageEnView&, TIEMouseButton, TShiftState, int /*x*/, int /*y*/) { return false; }
    virtual bool KeyDown(TImageEnView&, int /*key*/, TShiftState) { return false; }
};
