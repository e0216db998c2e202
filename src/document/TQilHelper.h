#pragma once
// The rules by which the current engine action is applied to, or previewed on, one layer
// of a page; the rectangles such operations work on; hiding and restoring the upper layers
// around a geometry dialog; blending a bitmap back into a layer through the selection; and
// the dark colours given to the program's own controls on every form. Process-wide feature
// flags found at start-up live here too. User-interface thread only.
#include "engine/KREngine.h"
#include "imaging/IETypes.h"
#include "vcl/TRect.h"

#include <vector>

class QWidget;
class TDataKeeper;
class TIEBitmap;
class TImageContainer;

class TQilHelper {
public:
    TQilHelper() = delete;

    using TRenderAction = void (*)(TImageContainer*, TkreApplyType, TRect*);

    static TRenderAction RenderAction;
    static TDataKeeper* _dataKeeper;
    static bool IppInstalled;
    static bool OcvInstalled;
    static bool OcvInitialize;

    static void Initialize(TDataKeeper* keeper);
    static void Image(TImageContainer* c, TkreApplyType where, TRect* rect);
    static void Preview(TImageContainer* c);
    static void OnImageSimple(TImageContainer* c, TkreApplyType where, TRect* rect);
    static void PreviewImageSimple(TImageContainer* c, TkreApplyType where, TRect* rect);
    static TRect GetPreviewRect(TImageContainer* c);
    static TRect GetProperBound(TImageContainer* c, int x1, int y1, int x2, int y2);
    static void InspectBoundRect(TImageContainer* c, TRect* r);
    static int HideLayers(TImageContainer* c);
    static int RestoreLayers(TImageContainer* c);
    static void BlendSelection(TImageContainer* c, TIEBitmap* source, TIEBitmap* target, int opacity,
                               TIERenderOperation op);
    static void Styler(QWidget* form);

private:
    // Hands the view's selection mask to the engine for the container's surface, when the
    // mask has the layer's size (the engine never reads a mask of another size).
    static void handSelectionOver(TImageContainer* c);

    static int _currLyrIndex;
    static bool _bckSelected;
    static std::vector<bool> _lyrVisibility;
};
