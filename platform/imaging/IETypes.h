#pragma once
#include <cstdint>

// Enumerations of the image library. The order of TResampleFilter, TIEAntialiasMode and
// TIERenderOperation matches the program's display-name tables: item i of such a list
// names value i here, so the values must never be reordered.

enum TIEPixelFormat : int {
    ienull = 0,
    ie1g,       // 1 bit per pixel; exists only at load time, converted on arrival
    ie8p,       // 8-bit palette; exists only at load time
    ie8g,       // 8-bit grey: masks, alpha planes, nozzle and pump frames
    ie24RGB,    // B, G, R bytes: the working format
    ie32f,      // one float per pixel; only its row arithmetic is used
};

enum TResampleFilter : int {
    rfNone = 0,
    rfTriangle,
    rfHermite,
    rfBell,
    rfBSpline,
    rfLanczos3,
    rfMitchell,
    rfNearest,
    rfLinear,
    rfFastLinear,
    rfBilinear,
    rfBicubic,
};
constexpr int ResampleFilterCount = 12;

enum TIEAntialiasMode : int { ierNone = 0, ierFast, ierBilinear, ierBicubic };

enum TIERenderOperation : int {
    ielNormal = 0,
    ielAdd,
    ielSub,
    ielDiv,
    ielMul,
    ielOR,
    ielAND,
    ielXOR,
    ielMAX,
    ielMIN,
    ielAverage,
    ielScreen,
    ielNegation,
    ielExclusion,
    ielOverlay,
    ielHardLight,
    ielSoftLight,
    ielXFader,
    ielColorEdge,
    ielColorBurn,
    ielInverseColorDodge,
    ielInverseColorBurn,
    ielSoftDodge,
    ielSoftBurn,
    ielReflect,
    ielGlow,
    ielFreeze,
    ielEat,
    ielSubtractive,
    ielInterpolation,
    ielStamp,
    ielRed,
    ielGreen,
    ielBlue,
    ielHue,
    ielSaturation,
    ielColor,
    ielLuminosity,
    ielStereoBW,
    ielStereoColor,
    ielStereoColorDubois,
    ielStereoEven,
    ielStereoOdd,
    ielLuminosity2,
};
constexpr int RenderOperationCount = 44;

// What an undo or redo entry of an image processor holds: the pixels of the bitmap, or
// (for a view's processor) the placement of the current layer: position, shown size,
// rotation, visibility, weight and blend operation.
enum TIEUndoSource : int { ieuImage = 0, ieuLayer };

// Options of a view's layers.
enum : unsigned {
    loAutoUndoChangesByUser = 1u << 0,  // an undo entry before a user move, resize or rotate
};
using TIELayerOptions = unsigned;

// What the layer-notify event reports.
enum TIELayerEvent : int { ielSelected = 0, ielMoved, ielResized, ielRotated };

enum TIELayerKind : int { ielkImage = 0 };

// How MergeAlphaRectTo combines two alpha planes.
enum TIEMergeMethod : int { iemmMax = 0, iemmMin };

enum TFlipDirection : int { fdHorizontal = 0, fdVertical };

enum TIEPasteMode : int { iecpAuto = 0 };

// Where the old image lands when the canvas is resized.
enum TIEHAlign : int { iehLeft = 0, iehCenter, iehRight };
enum TIEVAlign : int { ievTop = 0, ievCenter, ievBottom };

// Mouse buttons as the views report them.
enum TIEMouseButton : int { mbLeft = 0, mbRight, mbMiddle };

// Print preview window: a dialog, or maximised.
enum TIEDialogType : int { iedtDialog = 0, iedtMaxi };

// What changed in a view, for its view-change event.
enum TIEViewChange : int { iecZoom = 0, iecScroll, iecSize };
