#pragma once
#include "vcl/TColor.h"

// Options of the settings file and the settings dialog. The fields marked
// "not saved" are not in the settings file.
struct structGeneralOptions {
    int WMode = 0;                          // window mode in use: 0 tool bars, otherwise menu bar
    int WModeSaved = 0;                     // mode read from the settings file, applied when the window shows
    unsigned char WMode_HideStickyOnMouseDown = 1;
    unsigned char WMode_StatusAlwaysVisible = 1;
    int RenderingMode = 0;
    unsigned char CenterImage = 1;
    int UndoBufferSize = DefaultUndoBufferSize();   // undo memory of a page, in MB
    int ColorPickerStyle = 2;
    int PolySimplifyAlgorithm = 0;
    int PolySimplifyDPTolerance = 200;
    int PolySimplifyExtra = 0;              // not saved
    unsigned char PolySimplifyPolyline = 0;
    int PolygonModification = 0;
    int SplineMode = 0;
    int MaxBrushSizeIndex = 0;              // 0, 1 or 2
    int MaxBrushSize = 300;                 // not saved; 300, 500 or 1000 for the index
    unsigned char DrawTipOnMouseDown = 0;
    TColor StencilColor = 0x00A5FF;
    int StencilCapacity = 200;
    unsigned char ImageMagick = 0;
    int GripSize = 10;                      // not saved
    int GripTolerance = 5;                  // not saved
    unsigned char NewLayerOnTop = 0;
    TColor PreviewPenColor = 255;           // not saved
    int PreviewMode = 1;                    // not saved; 0 whole image, 1 right half
    unsigned char PreviewInSelection = 1;   // not saved
    unsigned char CloseImageWW = 0;
    int LuaAuxViewStyle = 0;
    int LuaFileViewStyle = 0;

    // The undo memory a page gets unless the settings say otherwise, in MB: a quarter of the
    // machine's memory, at most 1024 (a painter's history of whole-layer steps on a photo).
    static int DefaultUndoBufferSize();
    // What UndoBufferSize meant in settings files written before they carried a version: a
    // count of steps, 20 unless changed.
    static constexpr int StepsUndoBufferSize = 20;
};
