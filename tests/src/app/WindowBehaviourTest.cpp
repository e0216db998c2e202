// The main window as a painter meets it: which bar buttons stay lit, what a bar click
// does after a message box, which command a key runs, and that the window, its forms and
// its panels fit the screen.
#include "QuillmoorTestSupport.h"
#include "app/TfrmQuillmoor.h"
#include "bus/TfrmDialog.h"
#include "controls/TqlButton.h"
#include "dialogs/TfrmNewImage.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "imaging/view/TImageEnVect.h"
#include <QApplication>
#include <QGroupBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
    QApplication::processEvents();
}

// Closes the next top-level dialog of the given class with the key; counts it in *seen.
template <typename D>
void keyToNext(int* seen, Qt::Key key = Qt::Key_Escape, int tries = 200) {
    QTimer::singleShot(10, [seen, key, tries] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<D*>(w); d && d->isVisible()) {
                ++*seen;
                QTest::keyClick(d, key);
                return;
            }
        if (tries > 0) keyToNext<D>(seen, key, tries - 1);
    });
}

}  // namespace

TEST(WindowBehaviour, OnlyTogglesAndThePressedModeStayLit) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    TfrmPaint* page = w.paintBook->AddImage(40, 30, clWhite, false);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const bool centring = w.toolScreenCenter->Down();
    click(w.toolScreenCenter);
    EXPECT_NE(w.toolScreenCenter->Down(), centring);
    // Push buttons light only while held; the centring toggle keeps its state.
    for (TqlButton* b : {w.toolZoomPlus, w.toolZoomMinus, w.toolZoomReset, w.toolZoomFit, w.toolUndo, w.toolRedo,
                         w.toolRevert, w.toolApplyImage}) {
        click(b);
        EXPECT_FALSE(b->Down()) << b->objectName().toStdString();
        EXPECT_NE(w.toolScreenCenter->Down(), centring) << b->objectName().toStdString();
    }
    click(w.toolScreenCenter);
    EXPECT_EQ(w.toolScreenCenter->Down(), centring);
    // The mode buttons are one radio group.
    click(w.omPan);
    EXPECT_TRUE(w.omPan->Down());
    EXPECT_FALSE(w.omStandard->Down());
    click(w.omPan);
    EXPECT_TRUE(w.omPan->Down());
    click(w.omStandard);
    EXPECT_FALSE(w.omPan->Down());
    // Right bar: one docked panel at a time; its button is the only one lit.
    click(w.ribBrush);
    EXPECT_TRUE(w.ribBrush->Down());
    click(w.ribLayers);
    EXPECT_TRUE(w.ribLayers->Down());
    EXPECT_FALSE(w.ribBrush->Down());
    click(w.ribLayers);
    EXPECT_FALSE(w.ribLayers->Down());
    // A right-bar button without a panel cannot light up for nothing.
    for (TqlButton* b : {w.ribBrush, w.ribText, w.ribSelShadow, w.ribImageProc, w.ribPlugins, w.ribAssistant,
                         w.ribAutoBrush, w.ribLayers}) {
        if (!b->isEnabled()) {
            click(b);
            EXPECT_FALSE(b->Down()) << b->objectName().toStdString();
        }
    }
    int lit = 0;
    for (TqlButton* b : w.panRIB->findChildren<TqlButton*>()) lit += b->Down();
    EXPECT_EQ(lit, 0);
}

TEST(WindowBehaviour, ABarClickAfterAMessageBoxRunsItsCommand) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    new TfrmDialog(&w);
    TfrmPaint* page = w.paintBook->AddImage(40, 30, clWhite, false);
    ASSERT_NE(page, nullptr);
    w.paintBook->SetActivePaintForm(page);
    for (Qt::Key close : {Qt::Key_Escape, Qt::Key_Return}) {
        // The shadow caster without a selection tells so in a message box.
        // Pressed through the window, as a pointer does; the release comes while the box
        // is up and the window is blocked.
        int boxes = 0;
        const QPoint sc = w.mobShadowCaster->mapTo(&w, QPoint(10, 10));
        QTimer::singleShot(10, [&] {
            QTest::mouseRelease(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, sc);
            keyToNext<TfrmDialog>(&boxes, close);
        });
        QTest::mousePress(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, sc);
        QApplication::processEvents();
        EXPECT_EQ(boxes, 1);
        EXPECT_FALSE(qilDialog->isVisible());
        EXPECT_FALSE(w.mobShadowCaster->Down());
        // The next bar button opens its dialog.
        int dialogs = 0;
        keyToNext<TfrmNewImage>(&dialogs);
        const QPoint n = w.toolNew->mapTo(&w, QPoint(10, 10));
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, n);
        QApplication::processEvents();
        EXPECT_EQ(dialogs, 1) << "closed with key " << close;
        EXPECT_FALSE(w.toolNew->Down());
    }
}
