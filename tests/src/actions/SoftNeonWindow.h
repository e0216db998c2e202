#pragma once
// The page window with the engine's brush set to a soft round neon tip of `size` px at
// `capacity`, one dab a pixel, with no variations, written into the pressed brush slot so
// that mouse-ups store it back unchanged. Undo is recorded and applies are committed. The
// engine's brush slots are the process's: the brush the next tests find comes back at the end.
#include "PageWindow.h"
#include "PaintedArea.h"
#include "actions/TActionShapeHand.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"

#include <QMouseEvent>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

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
        loadBrush();
        recordStrokes();
    }
    ~SoftNeonWindow() {
        kreSetBrush(kbtNeon);
        *static_cast<TkreBrushNeon*>(kreGetBrushSpecific()) = savedNeon;
        kreSetBrush(savedCommon.BrushType);
        *kreGetBrushCommon() = savedCommon;
        kreUpdateBrush();
    }

    std::vector<std::uint8_t> pixels() const { return layerBytes(*layer()->Bitmap); }

    TkreBrushCommon savedCommon{};
    TkreBrushNeon savedNeon{};
};
