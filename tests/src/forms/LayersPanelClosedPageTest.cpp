// The layers panel in the real main window while pages close: it lets go of a page the
// moment the page closes and takes the next active one; its commands then act on that
// page, or on nothing when none is left.
#include "../app/QuillmoorTestSupport.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "controls/TqlButton.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TPaintPage.h"
#include "document/TfrmPaint.h"
#include "forms/tools/TfrmLayersTool.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIELayerThumbnailView.h"

#include <QApplication>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Window {
    ProgramFolder folder;   // its settings close pages without asking
    TfrmQuillmoor w{nullptr, folder.path()};
    TfrmLayersTool* panel = nullptr;
    Window() {
        w.show();
        panel = qobject_cast<TfrmLayersTool*>(w.delegateRIB->LayersPanel);
        panel->Confirm = [](const QString&) { return true; };
        panel->AskNewLayer = [](int& width, int& height, unsigned& colour, bool& transparent) {
            width = 20, height = 10, colour = 0x0000FF, transparent = false;
            return true;
        };
    }
    TfrmPaint* add() {
        TfrmPaint* form = w.paintBook->AddImage(60, 40, clWhite, false);
        w.paintBook->SetActivePaintForm(form);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
        return form;
    }
    bool close(TfrmPaint* form) {
        for (int i = 0; i < w.paintBook->getPC(); ++i)
            if (w.paintBook->GetFormW(i) == form) {
                const bool closed = w.paintBook->ClosePage(i);
                QApplication::processEvents();
                return closed;
            }
        return false;
    }
    // Every command a painter reaches with a page closed under the panel.
    void useThePanel() {
        panel->btnLayerEmtyClick(panel->btnLayerEmty);
        panel->btnLayerFixClick(panel->btnLayerFix);
        panel->btnLayerDuplicateClick(panel->btnLayerDuplicate);
        if (panel->PaintLayers->count() > 0) panel->PaintLayersImageSelect(panel->PaintLayers, 0);
        panel->RefreshList(true);
    }
};

}  // namespace

TEST(LayersPanelClosedPage, ClosingTheOnlyPageLeavesThePanelWithNoPageAndItsCommandsDoNothing) {
    Window win;
    TfrmPaint* form = win.add();
    ASSERT_EQ(win.panel->Page, form);
    ASSERT_TRUE(win.close(form));
    EXPECT_EQ(win.panel->Page, nullptr);
    EXPECT_EQ(win.panel->PageContainer, nullptr);
    win.useThePanel();   // used to fault on the freed page
    EXPECT_EQ(win.panel->PaintLayers->count(), 0);
    // A new page is taken again.
    TfrmPaint* next = win.add();
    EXPECT_EQ(win.panel->Page, next);
    win.panel->btnLayerEmtyClick(win.panel->btnLayerEmty);
    EXPECT_EQ(next->PaintView->LayersCount(), 2);
}

TEST(LayersPanelClosedPage, PagesClosedInEveryOrderHandTheirPlaceToTheNextActivePage) {
    // Three pages closed in each of the six orders, with the commands used after every close.
    std::vector<int> order = {0, 1, 2};
    do {
        Window win;
        std::vector<TfrmPaint*> forms = {win.add(), win.add(), win.add()};
        for (std::size_t step = 0; step < order.size(); ++step) {
            ASSERT_TRUE(win.close(forms[std::size_t(order[step])]));
            TfrmPaint* active = win.w.paintBook->ActivePaintForm();
            EXPECT_EQ(win.panel->Page, active) << "step " << step;
            EXPECT_EQ(win.panel->PageContainer, active ? active->BackgroundContainer : nullptr);
            const int before = active ? active->PaintView->LayersCount() : 0;
            win.useThePanel();
            if (active) {
                EXPECT_GT(active->PaintView->LayersCount(), before);
                EXPECT_EQ(win.panel->PaintLayers->count(), active->PaintView->LayersCount());
            }
        }
        // Reopening after the last close works the panel again.
        TfrmPaint* again = win.add();
        win.useThePanel();
        EXPECT_GT(again->PaintView->LayersCount(), 1);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(LayersPanelClosedPage, ClosingAPageThatIsNotActiveKeepsTheActiveOne) {
    Window win;
    TfrmPaint* first = win.add();
    TfrmPaint* second = win.add();
    ASSERT_EQ(win.panel->Page, second);
    ASSERT_TRUE(win.close(first));
    EXPECT_EQ(win.panel->Page, second);
    win.useThePanel();
    EXPECT_GT(second->PaintView->LayersCount(), 1);
}
