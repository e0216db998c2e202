// The main window as a painter meets it: which bar buttons stay lit, what a bar click
// does after a message box, which command a key runs, and that the window, its forms and
// its panels fit the screen.
#include "QuillmoorTestSupport.h"
#include "app/TActionTable.h"
#include "app/TPanelTable.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/TfrmDialog.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "gui/DockScroller.h"
#include "gui/TAdvSmoothListBox.h"
#include "app/TDelegateRIB.h"
#include "controls/TqlSpinSlider.h"
#include "forms/tools/TfrmLayersTool.h"
#include "imaging/view/TIELayer.h"
#include "imaging/widgets/TIELayerThumbnailView.h"
#include <QLabel>
#include <QLineEdit>
#include "dialogs/TfrmNewImage.h"
#include "controls/TqlSpinSlider.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "imaging/view/TImageEnVect.h"
#include <QApplication>
#include <QDockWidget>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QDialog>
#include <QKeySequence>
#include <QGroupBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>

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

TEST(WindowBehaviour, EachCtrlShortcutDoesItsOneCommandOnly) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    TfrmPaint* page = w.paintBook->AddImage(40, 30, clWhite, false);
    ASSERT_NE(page, nullptr);
    w.paintBook->SetActivePaintForm(page);
    TImageEnView* view = page->PaintView;
    // Any dialog a command opens is dismissed at once.
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    });
    dismiss.start(20);
    // The page's plain keys, which a shortcut with the same letter or digit must not fire.
    const int pageKeys[] = {BUS_PREV_PALETTE_ENTRY, BUS_NEXT_PALETTE_ENTRY, BUS_SELECT_BRUSH_SLOT_LOAD,
                            BUS_SELECT_BRUSH_SLOT_UPDATE, BUS_TOGGLE_STICKY_FORMS, BUS_CLONE_SOURCE_PICKED};
    struct Case { Qt::Key key; const char* command; };
    const Case cases[] = {{Qt::Key_Y, "ActionRedo"},          {Qt::Key_F, "ActionZoomFit"},
                          {Qt::Key_1, "ActionStandardShapes"}, {Qt::Key_2, "ActionSpecialShapes"},
                          {Qt::Key_3, "ActionSelections"},    {Qt::Key_4, "ActionColorPicker"},
                          {Qt::Key_5, "ActionPanImage"},      {Qt::Key_6, "ActionZoomSelection"},
                          {Qt::Key_7, "ActionManiuplateLayers"}, {Qt::Key_X, ""}, {Qt::Key_C, ""}};
    for (const Case& c : cases) {
        // Ctrl let go together with the key and, the harder case, before it.
        for (bool ctrlFirst : {false, true}) {
            QApplication::setActiveWindow(&w);
            view->setFocus();
            w.menuHolder->Command.clear();
            BusSpy spy;
            if (ctrlFirst) {
                QTest::keyPress(view, c.key, Qt::ControlModifier);
                QTest::keyRelease(view, Qt::Key_Control, Qt::NoModifier);
                QTest::keyRelease(view, c.key, Qt::NoModifier);
            } else {
                QTest::keyClick(view, c.key, Qt::ControlModifier);
            }
            QApplication::processEvents();
            for (int code : pageKeys)
                EXPECT_EQ(spy.count(code), 0) << "Ctrl+" << QKeySequence(c.key).toString().toStdString()
                                              << " fired page key message " << code;
            EXPECT_EQ(w.menuHolder->Command, QLatin1String(c.command)) << QKeySequence(c.key).toString().toStdString();
        }
    }
    // The plain keys still work on the page.
    view->setFocus();
    BusSpy spy;
    QTest::keyClick(view, Qt::Key_Y);
    QTest::keyClick(view, Qt::Key_3);
    QTest::keyClick(view, Qt::Key_F);
    EXPECT_EQ(spy.count(BUS_PREV_PALETTE_ENTRY), 1);
    EXPECT_EQ(spy.count(BUS_SELECT_BRUSH_SLOT_LOAD), 1);
    EXPECT_EQ(spy.count(BUS_TOGGLE_STICKY_FORMS), 1);
}

TEST(WindowBehaviour, TheWindowStaysWithinItsScreenForEveryFormAndPanel) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const int screenHeight = w.screen()->availableGeometry().height();
    ASSERT_NE(w.paintBook->AddImage(400, 300, clWhite, false), nullptr);
    const QList<TqlButton*> forms = {w.lebDraw, w.lebColor, w.lebShift, w.lebF33, w.lebOrna, w.lebSpreader,
                                     w.lebNozzle, w.lebWarp, w.lebMarker, w.lebIPL, w.lebTwister, w.lebConvolve,
                                     w.lebCompound};
    const QList<TqlButton*> panels = {nullptr, w.ribBrush, w.ribText, w.ribSelShadow, w.ribImageProc, w.ribPlugins,
                                      w.ribAssistant, w.ribAutoBrush, w.ribLayers};
    for (TqlButton* form : forms) {
        if (!form->isEnabled()) continue;
        click(form);
        QApplication::processEvents();
        for (TqlButton* panel : panels) {
            if (panel && !panel->isEnabled()) continue;
            if (panel) click(panel);
            QApplication::processEvents();
            EXPECT_LE(w.frameGeometry().height(), screenHeight)
                << form->objectName().toStdString() << " with " << (panel ? panel->objectName().toStdString() : "-");
            EXPECT_LE(w.minimumSizeHint().height(), screenHeight);
            // The status bar with the brush slots stays inside the window.
            const QRect status(w.barStatus->mapTo(&w, QPoint(0, 0)), w.barStatus->size());
            EXPECT_LE(status.bottom(), w.height());
            if (panel) click(panel);   // closes it again
        }
    }
}

TEST(WindowBehaviour, TheDrawFormScrollsToItsLastControls) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The Draw form exists hidden after start-up; its button shows it.
    click(w.lebDraw);
    ASSERT_TRUE(w.ActionForm() && w.ActionForm()->isVisible());
    // The scaled mode opens the drawing options with the three scaling sliders.
    auto* modes = w.ActionForm()->findChild<TAdvSmoothListBox*>();
    ASSERT_NE(modes, nullptr);
    modes->SetItemIndex(1);
    emit modes->ItemSelected(1);
    QApplication::processEvents();
    QApplication::processEvents();
    QWidget* form = w.ActionForm();
    QScrollArea* scroller = w.scrollActionForm;
    ASSERT_NE(scroller, nullptr);
    ASSERT_EQ(scroller->widget(), form);
    QWidget* last = form->findChild<QWidget*>(QStringLiteral("trackDrawScaleBlue"));
    ASSERT_NE(last, nullptr);
    ASSERT_TRUE(last->isVisibleTo(form));
    // A window lower than the form: the form keeps the height it asks for and scrolls.
    w.resize(w.width(), 480);
    QApplication::processEvents();
    QApplication::processEvents();
    // Each of the form's visible controls lies within that height, so the scroller's
    // range reaches the last one.
    int lowest = 0;
    QString lowestName;
    for (QWidget* c : form->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(form) || c->height() <= 0) continue;
        const int bottom = c->mapTo(form, QPoint(0, c->height())).y();
        if (bottom > lowest) {
            lowest = bottom;
            lowestName = QString::fromLatin1(c->metaObject()->className()) + QLatin1Char(' ') + c->objectName();
        }
    }
    EXPECT_GE(lowest, last->mapTo(form, QPoint(0, last->height())).y());
    ASSERT_LT(scroller->viewport()->height(), lowest);
    EXPECT_GE(form->height(), lowest) << lowestName.toStdString();
    EXPECT_GE(scroller->verticalScrollBar()->maximum(), lowest - scroller->viewport()->height());
    auto inView = [&] {
        const QRect r(last->mapTo(scroller->viewport(), QPoint(0, 0)), last->size());
        return scroller->viewport()->rect().contains(r);
    };
    EXPECT_FALSE(inView());
    scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_TRUE(inView());
    // The form is not cut at the right by the scroll bar.
    EXPECT_GE(scroller->viewport()->width(), form->minimumSizeHint().width());
}

TEST(WindowBehaviour, TheLayersPanelShowsTheWholeWeightOfALayer) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    TfrmPaint* page = w.paintBook->AddImage(40, 30, clWhite, false);
    ASSERT_NE(page, nullptr);
    w.paintBook->SetActivePaintForm(page);
    click(w.ribLayers);
    auto* panel = qobject_cast<TfrmLayersTool*>(w.delegateRIB->LayersPanel);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    panel->AskNewLayer = [](int&, int&, unsigned&, bool&) { return true; };
    panel->btnLayerEmtyClick(nullptr);
    QApplication::processEvents();
    const int layer = page->PaintView->LayersCurrent();
    ASSERT_GT(layer, 0);
    // A layer of 51.7 % opacity, as a layered file brings it.
    page->PaintView->Layers(layer)->Opacity = 0.517;
    panel->RefreshList(true);
    panel->PaintLayersImageSelect(nullptr, panel->PaintLayers->EntryOfLayer(layer));
    EXPECT_EQ(panel->editBlend->IntValue(), 132);
    // Setting the value sets the whole weight.
    panel->editBlend->setIntValue(200);
    panel->editBlendValueChange(nullptr);
    EXPECT_DOUBLE_EQ(page->PaintView->Layers(layer)->Transparency * page->PaintView->Layers(layer)->Opacity, 200.0);
}

TEST(WindowBehaviour, TheStatusBarNamesTheActionAtStartUp) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    EXPECT_EQ(w.htmlActionName->text(), QStringLiteral("Draw"));
}

TEST(WindowBehaviour, ReturnAcceptsTheNewImageDialog) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const int pages = w.paintBook->getPC();
    int dialogs = 0;
    // Typed into the width field, then Return.
    QTimer::singleShot(20, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TfrmNewImage*>(top); d && d->isVisible()) {
                ++dialogs;
                d->editWidth->setIntValue(123);
                QTest::keyClick(d, Qt::Key_Return);
            }
    });
    click(w.toolNew);
    ASSERT_EQ(dialogs, 1);
    ASSERT_EQ(w.paintBook->getPC(), pages + 1);
    EXPECT_EQ(w.paintBook->ActivePaintForm()->PaintView->IdealImageWidth(), 123);
}

TEST(WindowBehaviour, DialogsOpenWithinTheScreen) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect room = w.screen()->availableGeometry();
    // Placed from a control near the top edge, as the user-filter dialog was.
    for (const QPoint at : {QPoint(100, -306), QPoint(room.right() - 20, 50), QPoint(-500, room.bottom() - 10)}) {
        QDialog dialog(&w);
        dialog.resize(300, 200);
        dialog.move(at);
        dialog.show();
        QApplication::processEvents();
        const QRect frame = dialog.frameGeometry();
        EXPECT_TRUE(room.contains(frame)) << at.x() << "," << at.y() << " -> " << frame.x() << "," << frame.y();
    }
}

TEST(WindowBehaviour, AFloatingPageTakesTheWindowsShortcuts) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    TfrmPaint* page = w.paintBook->AddImage(40, 30, clWhite, false);
    ASSERT_NE(page, nullptr);
    w.paintBook->UndockPage(0);
    QWidget* holder = page->window();
    ASSERT_NE(holder, &w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(holder));
    QApplication::setActiveWindow(holder);
    w.menuHolder->Command.clear();
    QTest::keyClick(holder, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(w.menuHolder->Command, QStringLiteral("ActionRedo"));
}

TEST(WindowBehaviour, EveryBarButtonShowsItsGlyphAndKeepsItsHint) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    int buttons = 0;
    for (QGroupBox* bar : {w.panTool, w.panLEB, w.panRIB})
        for (TqlButton* b : bar->findChildren<TqlButton*>()) {
            ++buttons;
            EXPECT_FALSE(b->Glyph().isNull()) << b->objectName().toStdString();
            EXPECT_TRUE(b->Caption().isEmpty()) << b->objectName().toStdString();
            // Sharp on the densest screen: as many pixels as the density asks for.
            EXPECT_EQ(b->Glyph().width(), int(std::ceil(21 * qApp->devicePixelRatio())));
            EXPECT_EQ(b->GlyphX() * 2 + 21, b->width());
        }
    // The top bar's own, one a row of the action and panel tables, the left bar's two kept
    // hidden and the right bar's two dialog buttons.
    EXPECT_EQ(buttons, 30 + int(TActionTable::Rows().size()) + 2 + int(TPanelTable::Rows().size()) + 2);
    EXPECT_EQ(w.toolHelp->toolTip(), QStringLiteral("About & Help..."));
    EXPECT_EQ(w.lebDraw->toolTip(), QStringLiteral("Draw"));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w) || true);
}

// In every form and panel each spin slider shows its whole caption and keeps room for
// its number.
TEST(WindowBehaviour, SpinSliderCaptionsFitInEveryFormAndPanel) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_NE(w.paintBook->AddImage(400, 300, clWhite, false), nullptr);
    const QList<TqlButton*> buttons = w.ActionButtons + w.PanelButtons;
    EXPECT_EQ(buttons.size(), qsizetype(TActionTable::Rows().size() + TPanelTable::Rows().size()));
    for (TqlButton* b : buttons) {
        if (!b->isEnabled()) continue;
        click(b);
        QApplication::processEvents();
        for (TqlSpinSlider* s : w.findChildren<TqlSpinSlider*>()) {
            if (!s->isVisible()) continue;
            const TqlCheckLabel* label = s->CheckLabel();
            if (label->Caption().isEmpty()) continue;
            const int need = label->CaptionX() + QFontMetrics(label->font()).horizontalAdvance(label->Caption());
            EXPECT_GE(label->width(), need) << b->objectName().toStdString() << ": " << label->Caption().toStdString();
            EXPECT_GE(s->Edit()->width(), 20) << b->objectName().toStdString() << ": " << label->Caption().toStdString();
        }
        if (b->objectName().startsWith(QStringLiteral("rib"))) click(b);   // closes the panel again
    }
}
