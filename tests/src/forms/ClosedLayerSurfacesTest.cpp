// A layer whose last undo kept pages of its engine back copy for the redo: when the layer
// goes for good (deleted, or its page closed, with or without the layer history keeping it
// for a while), its engine surface goes with it, and with the surface those pages. The
// engine's own tests check that a surface deleted gives its kept pages back.
#include "../app/QuillmoorTestSupport.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "document/structGeneralOptions.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmLayersTool.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "krengine/Surface.h"

#include <QApplication>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct Page {
    ProgramFolder folder;
    TfrmQuillmoor w{nullptr, folder.path()};
    TfrmPaint* page = nullptr;
    TfrmLayersTool* layers = nullptr;

    Page() {
        w.show();
        w.dataKeeper->GeneralOptions->CloseImageWW = 1;
        page = w.paintBook->AddImage(700, 500, clWhite, false);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
        w.dataKeeper->RenderParams->RecordUndo = true;
        w.dataKeeper->RenderParams->CommitAfterApply = true;
        layers = qobject_cast<TfrmLayersTool*>(w.delegateRIB->LayersPanel);
        layers->AskNewLayer = [](int& width, int& height, unsigned& colour, bool& transparent) {
            width = 700, height = 500, colour = clWhite, transparent = true;
            return true;
        };
        layers->Confirm = [](const QString&) { return true; };
    }
    TImageContainer* layer() { return page->GetContainer(1); }
};

// A picture written into r of the layer as one step, then undone: the undo makes the
// layer's bands under r one value again and keeps their pages.
void stepAndUndo(TImageContainer* c, const TRect& r) {
    kreSelectSurfaceById(c->SurfaceId);
    const TkreRect k{r.Left, r.Top, r.Right, r.Bottom};
    kreSetUndoRect(&k, 1);
    for (int y = r.Top; y < r.Bottom; ++y) {
        std::uint8_t* p = c->Bitmap->ScanLine(y);
        for (int x = r.Left * 3; x < r.Right * 3; ++x) p[x] = std::uint8_t(x * 7 + y);
        std::uint8_t* a = c->Bitmap->AlphaChannel()->ScanLine(y);
        for (int x = r.Left; x < r.Right; ++x) a[x] = std::uint8_t(x + y);
    }
    c->UndoBufferNewGroup();
    c->UndoBufferTake();
    c->Commit();
    c->Undo();
    kreSelectSurfaceById(c->SurfaceId);
}

} // namespace

TEST(ClosedLayerSurfaces, ALayerGoneForGoodTakesItsSurfaceAndTheUndosKeptPagesAlong) {
    struct Case {
        const char* name;
        std::function<void(Page&)> removeLayer; // what happens to layer 1
        bool aliveAfterRemoval;                 // its surface, while the page is open
    };
    const Case cases[] = {
        {"page closed", [](Page&) {}, true},
        {"layer deleted (kept by the layer history), then page closed",
         [](Page& p) {
             p.page->PaintView->SetLayersCurrent(1);
             p.layers->btnLayerDeleteClick(nullptr);
         },
         true},
        {"layer deleted for good", [](Page& p) { p.page->LayerDelete(1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.layers->btnLayerEmtyClick(nullptr);
        ASSERT_NE(p.layer(), nullptr);
        const int background = p.page->BackgroundContainer->SurfaceId;
        const int layer = p.layer()->SurfaceId;
        stepAndUndo(p.layer(), TRect(0, 70, 700, 420));
        ASSERT_TRUE(kreSelectSurfaceById(layer));
        EXPECT_GT(kre::currentKeptBackBands(), 0);

        c.removeLayer(p);
        EXPECT_EQ(kreSelectSurfaceById(layer), c.aliveAfterRemoval);
        ASSERT_TRUE(p.w.paintBook->ClosePage(0));
        QApplication::processEvents();
        EXPECT_FALSE(kreSelectSurfaceById(layer));
        EXPECT_FALSE(kreSelectSurfaceById(background));
    }
}
