#pragma once
// The page window with the engine's brush set to a soft round neon tip of `size` px at
// `capacity`, one dab a pixel, with no variations, written into the pressed brush slot so
// that mouse-ups store it back unchanged. Undo is recorded and applies are committed. The
// engine's brush slots are the process's: the brush the next tests find comes back at the end.
#include "PageWindow.h"
#include "document/TDataKeeper.h"
#include "engine/KREngine.h"

#include <gtest/gtest.h>

struct SoftNeonWindow : PageWindow {
    SoftNeonWindow(int width, int height, int size, int capacity) : PageWindow(width, height) {
        EXPECT_TRUE(exposed);
        savedCommon = *kreGetBrushCommon();
        kreSetBrush(kbtNeon);
        auto* neon = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
        savedNeon = *neon;
        neon->FallofIndex = 0;
        neon->LinearValue = 50;
        TkreBrushCommon* b = kreGetBrushCommon();
        b->Size = size;
        b->Capacity = capacity;
        b->Step = 1;
        b->SizeVary = b->CapVary = b->ColorVary = 0;
        b->JitterOn = false;
        b->PrimaryColor = 0x2040C0;
        b->SchemeIndex = 0;
        kreUpdateBrush();
        int pressed = w->PressedBrushSlotIndex();
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_LOAD, &pressed);
        kreGetDrawParams()->DrawMode = 0;
        w->dataKeeper->RenderParams->RecordUndo = true;
        w->dataKeeper->RenderParams->CommitAfterApply = true;
    }
    ~SoftNeonWindow() {
        kreSetBrush(kbtNeon);
        *static_cast<TkreBrushNeon*>(kreGetBrushSpecific()) = savedNeon;
        kreSetBrush(savedCommon.BrushType);
        *kreGetBrushCommon() = savedCommon;
        kreUpdateBrush();
    }
    TkreBrushCommon savedCommon{};
    TkreBrushNeon savedNeon{};
};
