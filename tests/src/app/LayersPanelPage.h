#pragma once
// The layers panel with its questions answered, and the main window shown and active over a
// program folder of its own with one page the window has been told of.
#include "QuillmoorTestSupport.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "forms/tools/TfrmLayersTool.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIELayerThumbnailView.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <set>

// The layers panel of a main window: its confirmations answered yes, its new-layer dialog
// with nextW x nextH, nextColour and nextTransparent as they stand when it asks.
struct LayersPanelAnswers {
    TfrmLayersTool* panel = nullptr;
    int nextW = 40, nextH = 30;
    TColor nextColour = clRed;
    bool nextTransparent = false;

    void answerPanelOf(TfrmQuillmoor* w) {
        panel = qobject_cast<TfrmLayersTool*>(w->delegateRIB->LayersPanel);
        panel->Confirm = [](const QString&) { return true; };
        panel->AskNewLayer = [this](int& width, int& height, unsigned& colour, bool& transparent) {
            width = nextW, height = nextH, colour = nextColour, transparent = nextTransparent;
            return true;
        };
    }
};

struct LayersPanelPage : LayersPanelAnswers {
    ProgramFolder folder;
    std::unique_ptr<TfrmQuillmoor> w;
    TfrmPaint* page = nullptr;

    // pageCode is how the window hears of the page: BUS_PAGE_CLICKED gives it its action as a
    // click on it does, BUS_PAGE_CREATED as a new page.
    LayersPanelPage(TColor paper, int width, int height, int pageCode = BUS_PAGE_CLICKED) {
        w = std::make_unique<TfrmQuillmoor>(nullptr, folder.path());
        new TfrmDialog(w.get());
        w->show();
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        page = w->paintBook->AddImage(width, height, paper, false);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, pageCode, page);
        answerPanelOf(w.get());
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
    }

    TImageEnVect* view() const { return page->PaintView; }
};

// The view's layers, the page's containers, their surfaces and flag words (the background
// has none) and the panel's list agree.
inline void expectLayersInStep(TfrmPaint* page, TfrmLayersTool* panel) {
    TImageEnVect* v = page->PaintView;
    ASSERT_EQ(v->LayersCount(), page->Containers.size());
    std::set<int> surfaces;
    for (int i = 0; i < v->LayersCount(); ++i) {
        SCOPED_TRACE(i);
        TImageContainer* c = page->Containers[i];
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Bitmap, v->Layers(i)->Bitmap());
        ASSERT_NE(c->Image, nullptr);
        EXPECT_EQ(c->Width, v->Layers(i)->Bitmap()->Width());
        EXPECT_EQ(c->Height, v->Layers(i)->Bitmap()->Height());
        EXPECT_TRUE(surfaces.insert(c->SurfaceId).second);
        if (i == 0) EXPECT_EQ(v->Layers(i)->UserData, 0);
        else EXPECT_NE(v->Layers(i)->UserData, 0);
    }
    EXPECT_EQ(panel->PaintLayers->ImageCount(), v->LayersCount());
    EXPECT_EQ(page->CurrentContainer, page->Containers[v->LayersCurrent()]);
}
