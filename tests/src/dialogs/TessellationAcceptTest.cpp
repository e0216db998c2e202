// A tessellation accepted in the dialog the image-processing panel opens: the step
// holds the layer as it was before the preview, byte for byte, and the engine keeps
// no second copy of that whole-layer record; undo and redo give back both states.
#include "../app/QuillmoorTestSupport.h"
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

namespace {

using Bytes = std::vector<std::uint8_t>;

// Colour rows top to bottom, then alpha rows: the layout of an undo record.
Bytes bytesOf(const TIEBitmap* b) {
    Bytes out;
    for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
    if (const TIEBitmap* a = b->AlphaChannelOrNull())
        for (int y = 0; y < a->Height(); ++y) out.insert(out.end(), a->ScanLine(y), a->ScanLine(y) + a->Width());
    return out;
}

struct Page {
    ProgramFolder folder;
    TfrmQuillmoor w{nullptr, folder.path()};
    TfrmPaint* page = nullptr;
    TfrmImageProc* panel = nullptr;

    Page(int width, int height, bool transparent) {
        w.show();
        page = w.paintBook->AddImage(width, height, clWhite, transparent);
        panel = qobject_cast<TfrmImageProc*>(w.delegateRIB->ImageProcPanel);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
        w.dataKeeper->RenderParams->RecordUndo = true;
        w.dataKeeper->RenderParams->CommitAfterApply = true;
    }
    TImageContainer* bg() { return page->BackgroundContainer; }
    // Opens the tessellation dialog through "Show" and drives it; true when it opened.
    bool run(const std::function<void(TfrmGlueTessellation*)>& drive) {
        panel->listBoxModes->SetItemIndex(7);
        panel->listBoxModesItemSelected(7);
        bool ran = false;
        std::function<void(int)> poll = [&](int tries) {
            auto* d = qobject_cast<TfrmGlueTessellation*>(QApplication::activeModalWidget());
            if (!d) {
                if (tries > 0) QTimer::singleShot(5, [&, tries] { poll(tries - 1); });
                return;
            }
            ran = true;
            drive(d);
            if (d->isVisible()) d->btnDiscardClick();
        };
        QTimer::singleShot(0, [&] { poll(400); });
        panel->btnGlueShowClick();
        return ran;
    }
};

// A picture on the layer (and a varied alpha where the layer has one).
void paintPicture(TImageContainer* c, bool withAlpha) {
    TIEBitmap* b = c->Bitmap;
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) b->SetPixel(x, y, RGB((x * 5) % 256, (y * 3) % 256, (x + y) % 200 + 20));
    if (withAlpha && b->HasAlphaChannel())
        for (int y = 0; y < b->Height(); ++y)
            for (int x = 0; x < b->Width(); ++x) b->AlphaChannel()->ScanLine(y)[x] = std::uint8_t(128 + (x % 100));
    kreSelectSurfaceById(c->SurfaceId);
    c->UpdateSurface();
}

} // namespace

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
        Page p(240, 150, c.transparent);
        if (c.picture) paintPicture(p.bg(), true);
        const Bytes before = bytesOf(p.bg()->Bitmap);
        const int steps = p.bg()->UndoCount();
        Bytes preview;
        ASSERT_TRUE(p.run([&](TfrmGlueTessellation* d) {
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
