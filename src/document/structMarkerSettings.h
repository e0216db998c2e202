#pragma once
#include "vcl/TColor.h"

// Marker form and marker action.
struct structMarkerSettings {
    int Mode = 0;                 // marker sub-mode 0-5
    TColor Color = 0xFFFFFF;
    int BlendMode = 7;
    unsigned char Hide = 0;
    int OutputResize = 9;         // resample filter
    int OutputBlend = 0;
    int FillColor = 0;
    int CloneOption = 0;
    int InpaintMethod = 0;
    int InpaintRadius = 3;
};
