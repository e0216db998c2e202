#pragma once
// The layers panel with its questions answered, and the main window shown and active over a
// program folder of its own with one page the window has been told of.
#include "QuillmoorTestSupport.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "forms/tools/TfrmLayersTool.h"
#include "imaging/view/TImageEnVect.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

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
