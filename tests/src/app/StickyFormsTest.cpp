// The sticky forms (the action's parameter form and the docked panel's content) step aside while a
// button is held on a page, when the settings ask for it and the sticky toggle is off;
// the release brings them back, and the page does not move under the pointer meanwhile.
#include "QuillmoorTestSupport.h"
#include "app/TDelegateLEB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "controls/TqlButton.h"
#include "document/TDataKeeper.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "document/structCommonBlock.h"
#include "document/structGeneralOptions.h"
#include "forms/actions/TFormActionBasic.h"
#include "forms/tools/TfrmBrush.h"
#include "imaging/view/TImageEnVect.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

TEST(StickyForms, APressOnAPageHidesThemAndTheReleaseShowsThem) {
    struct Case {
        const char* name;
        bool option;
        bool toggle;
        bool hidden;
    };
    const Case cases[] = {
        {"option on, toggle off", true, false, true},
        {"option off", false, false, false},
        {"option on, toggle on", true, true, false},
    };
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    new TfrmDialog(&w);
    w.resize(1200, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    TfrmPaint* page = w.paintBook->AddImage(200, 150, clWhite, false);
    ASSERT_NE(page, nullptr);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
    QTest::mouseClick(w.ribBrush, Qt::LeftButton);
    QApplication::processEvents();
    // The Draw form is shown by its left-bar button.
    QWidget* form = w.delegateLEB->CurrentForm;
    for (int tries = 0; tries < 2 && !(form && form->isVisible()); ++tries) {
        QTest::mouseClick(w.lebDraw, Qt::LeftButton);
        QApplication::processEvents();
        form = w.delegateLEB->CurrentForm;
    }
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isVisible());
    ASSERT_TRUE(w.brushPanel->isVisible());
    TImageEnVect* view = page->PaintView;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.dataKeeper->GeneralOptions->WMode_HideStickyOnMouseDown = c.option ? 1 : 0;
        w.dataKeeper->CommonBlock->StickyToggle = c.toggle ? 1 : 0;
        const QPoint at = view->mapTo(&w, QPoint(view->XBmp2Scr(100), view->YBmp2Scr(75)));
        const QPoint placed = view->mapTo(&w, QPoint(view->XBmp2Scr(0), view->YBmp2Scr(0)));
        QTest::mousePress(w.windowHandle(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
        EXPECT_EQ(form->isVisible(), !c.hidden);
        EXPECT_EQ(w.brushPanel->widget()->isVisible(), !c.hidden);
        // The picture stays where the press found it.
        EXPECT_EQ(view->mapTo(&w, QPoint(view->XBmp2Scr(0), view->YBmp2Scr(0))), placed);
        QTest::mouseMove(w.windowHandle(), at + QPoint(20, 5));
        QTest::mouseRelease(w.windowHandle(), Qt::LeftButton, {}, at + QPoint(20, 5));
        QApplication::processEvents();
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(w.brushPanel->widget()->isVisible());
    }
}
