// A tessellation accepted in the dialog the image-processing panel opens: the step
// holds the layer as it was before the preview, byte for byte, and the engine keeps
// no second copy of that whole-layer record; undo and redo give back both states.
#include "GlueDialogWindow.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmGlueTessellation.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmImageProc.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"

#include <QApplication>
#include <QTimer>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

TEST(TessellationAccept, TheStepHoldsTheLayerFromBeforeAndTheEngineNoSecondCopy) {
    struct Case {
        const char* name;
        bool transparent;
        bool picture;
    };
    const Case cases[] = {
        {"picture", false, true},
        {"new transparent layer", true, false},
        {"picture with alpha", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlueDialogWindow p(240, 150, c.transparent, c.picture);
        const Bytes before = bytesOf(p.bg()->Bitmap);
        const int steps = p.bg()->UndoCount();
        Bytes preview;
        ASSERT_TRUE(p.run<TfrmGlueTessellation>(7, [&](TfrmGlueTessellation* d) {
            d->editMax->setIntValue(200);
            d->btnTessellateClick();
            preview = bytesOf(p.bg()->Bitmap);
            d->btnAcceptClick();
        }));
        EXPECT_NE(preview, before);
        EXPECT_EQ(bytesOf(p.bg()->Bitmap), preview);
        ASSERT_EQ(p.bg()->UndoCount(), steps + 1);

        // The step's record: the whole layer as it was before the preview.
        const structUndoData* r = p.bg()->UndoRecord(p.bg()->UndoCount() - 1);
        ASSERT_NE(r, nullptr);
        const int w = p.bg()->Width, h = p.bg()->Height;
        EXPECT_EQ(r->Region.Left, 0);
        EXPECT_EQ(r->Region.Top, 0);
        EXPECT_EQ(r->Region.Right, w);
        EXPECT_EQ(r->Region.Bottom, h);
        const std::size_t colour = std::size_t(w) * h * 3;
        ASSERT_GE(r->PixelsSize, int(colour));
        Bytes recorded(r->Pixels, r->Pixels + colour);
        if (c.transparent) {
            ASSERT_NE(r->Alpha, nullptr);
            recorded.insert(recorded.end(), r->Alpha, r->Alpha + std::size_t(w) * h);
        }
        EXPECT_EQ(recorded, before);

        // The engine holds no copy of it.
        kreSelectSurfaceById(p.bg()->SurfaceId);
        const structUndoData* engineRecord = kreGetUndo();
        ASSERT_NE(engineRecord, nullptr);
        EXPECT_TRUE(engineRecord->Pixels == nullptr || engineRecord->Pixels == r->Pixels);
        EXPECT_EQ(engineRecord->Region.Right - engineRecord->Region.Left, 0);

        p.bg()->Undo();
        EXPECT_EQ(bytesOf(p.bg()->Bitmap), before);
        p.bg()->Redo();
        EXPECT_EQ(bytesOf(p.bg()->Bitmap), preview);
        p.bg()->Undo();
        EXPECT_EQ(bytesOf(p.bg()->Bitmap), before);
    }
}
