#pragma once
#include "vcl/TColor.h"
#include <cstddef>
#include <cstdint>

class TImageContainer;

// What a page (or the slave window) reports about the pointer with the main
// window's mouse and clone-source messages. The page owns the record and sends
// its address; the receiver reads it during the call only.
struct structPaintData {
    TColor Color = 0;              // the view's canvas colour under the pointer
    int X = 0, Y = 0;              // current point, bitmap coordinates
    int PressX = 0, PressY = 0;    // point of the last button press, bitmap coordinates
    int ScreenX = 0, ScreenY = 0;  // current point, the view's client coordinates
    std::uint8_t ButtonDown = 0;   // a mouse button is down
    std::uint8_t CloneFromSlave = 0;               // clone from the container's slave image (1) or its layer image (0)
    TImageContainer* CloneContainer = nullptr;     // container picked as clone source
};

// Receivers read the record by these byte offsets too.
static_assert(offsetof(structPaintData, X) == 4 && offsetof(structPaintData, Y) == 8 &&
                  offsetof(structPaintData, PressX) == 12 && offsetof(structPaintData, PressY) == 16 &&
                  offsetof(structPaintData, ScreenX) == 20 && offsetof(structPaintData, ScreenY) == 24 &&
                  offsetof(structPaintData, ButtonDown) == 28 && offsetof(structPaintData, CloneFromSlave) == 29,
              "paint-data record layout");
