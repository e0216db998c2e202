// The settings dialog through the top bar's "Settings..." button of the real main window:
// every control loads its option and writes it back on Accept, the close box and Discard
// change nothing, values a hand-edited file holds out of range show clamped, and what the
// dialog sets is applied at once.
#include "QuillmoorTestSupport.h"

#include "app/TfrmQuillmoor.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/BrushDataStruct.h"
#include "document/TDataKeeper.h"
#include "document/structGeneralOptions.h"
#include "engine/KREngine.h"
#include "files/TParseXMLConfig.h"
#include "forms/tools/TfrmSettings.h"
#include "gui/ColorPickerDropDown.h"

#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs `act` on the settings dialog once it is shown modally.
void onSettings(std::function<void(TfrmSettings*)> act) {
    // Polls every 10 ms because the click that opens the dialog doesn't return while the dialog is
    // modal. The timer has to be running before that click, and then fires from the dialog's own
    // event loop.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* d = qobject_cast<TfrmSettings*>(QApplication::activeModalWidget())) {
            // Stopped before the action runs, since actions process events themselves and a
            // running timer would start the action a second time. It is deleted later because this
            // code is still inside its signal.
            timer->stop();
            timer->deleteLater();
            act(d);
        }
    });
    timer->start();
}

void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
void showPage(TfrmSettings* d, int index) {
    d->pageSettings->setCurrentIndex(index);
    QApplication::processEvents();
}
// Clicks the button instead of setting the index, so the group reacts as it does to a user.
void choose(TcxRadioGroup* g, int i) { g->Button(i)->click(); }

class SettingsDialog : public testing::Test {
protected:
    // Belongs to the test and not to the window, so a second window opened on it finds what the
    // first one saved.
    ProgramFolder folder;
    std::unique_ptr<TfrmQuillmoor> w;
    // Points into the current window's data keeper. It dangles once the window is reset, until
    // open() sets it again.
    structGeneralOptions* g = nullptr;
    void SetUp() override { open(); }
    void open() {
        w = std::make_unique<TfrmQuillmoor>(nullptr, folder.path());
        w->show();
        g = w->dataKeeper->GeneralOptions;
    }
    // Returns after the dialog has closed, so the options can be checked on the next line. The
    // action must close the dialog itself, by Accept, Discard or the close box, or the click never
    // comes back.
    void settings(std::function<void(TfrmSettings*)> act) {
        onSettings(std::move(act));
        click(w->toolSettings);
    }
};

TEST_F(SettingsDialog, AcceptWritesEveryControlAndAppliesItAtOnce) {
    ASSERT_EQ(g->WMode, 0);
    // The check box is toggled, so the expected value is the opposite of whatever the option
    // starts with.
    const unsigned char closeWW = g->CloseImageWW;
    settings([](TfrmSettings* d) {
        EXPECT_EQ(d->windowTitle(), "Settings");
        EXPECT_EQ(d->pageSettings->count(), 5);
        choose(d->rgpWorkspaceMode, 1);
        click(d->chkCloseImageWW);
        choose(d->rgpRendering, 3);
        // The page is brought to the front first, so that the mouse clicks below reach visible
        // controls.
        showPage(d, 1);
        choose(d->rgbColorPicker, 0);
        choose(d->rgbBrushSize, 1);
        click(d->chkDrawTipOnMouseDown);
        d->editStencilCapacity->setIntValue(77);
        d->editUndoSize->setIntValue(33);
        d->editGripSize->setIntValue(25);
        click(d->chkNLT);
        d->editToleranceDP->setIntValue(450);
        choose(d->rgpPolygonModification, 2);
        choose(d->rgpLuaFileViewStyle, 1);
        click(d->btnAccept);
    });
    EXPECT_EQ(g->WModeSaved, 1);
    EXPECT_EQ(g->WMode, 1); // applied at once: menu mode
    EXPECT_EQ(g->CloseImageWW, closeWW ? 0 : 1);
    EXPECT_EQ(g->RenderingMode, 3);
    EXPECT_EQ(g->ColorPickerStyle, 0);
    EXPECT_EQ(g->MaxBrushSizeIndex, 1);
    // The size limit follows from the chosen index: 1 gives 500 here, and 0 gives 300 in the brush
    // size test.
    EXPECT_EQ(g->MaxBrushSize, 500);
    EXPECT_EQ(g->DrawTipOnMouseDown, 1);
    EXPECT_EQ(g->StencilCapacity, 77);
    EXPECT_EQ(g->UndoBufferSize, 33);
    EXPECT_EQ(g->GripSize, 25);
    // The tolerance isn't set in the dialog. It is half the grip size rounded down: 25 gives 12,
    // and 10 gives 5.
    EXPECT_EQ(g->GripTolerance, 12);
    EXPECT_EQ(g->NewLayerOnTop, 1);
    EXPECT_EQ(g->PolySimplifyDPTolerance, 450);
    EXPECT_EQ(g->PolygonModification, 2);
    EXPECT_EQ(g->LuaFileViewStyle, 1);
    EXPECT_EQ(w->dataKeeper->RenderParams->RenderingMode, 3);

    // Reopened: on the page it was accepted on, showing what was set.
    settings([](TfrmSettings* d) {
        EXPECT_EQ(d->pageSettings->currentIndex(), 1);
        EXPECT_EQ(d->rgpWorkspaceMode->ItemIndex(), 1);
        EXPECT_EQ(d->editGripSize->IntValue(), 25);
        click(d->btnDiscard);
    });

    // The options, the grip size with them, survive a restart.
    {
        TParseXMLConfig config(nullptr, folder.path() + "Quillmoor.cfg", w->dataKeeper);
        ASSERT_TRUE(config.Save(QStringLiteral("Config-Settings"), config.ClassName()));
    }
    // The old window is destroyed first; otherwise open() would build the new one while the old
    // one still lives on the same folder.
    w.reset();
    open();
    EXPECT_EQ(g->GripSize, 25);
    EXPECT_EQ(g->GripTolerance, 12);
    EXPECT_EQ(g->UndoBufferSize, 33);
}

TEST_F(SettingsDialog, TheCloseBoxAndDiscardChangeNothing) {
    // A copy by value, because g points at the live options that the dialog could change.
    const structGeneralOptions before = *g;
    for (int how = 0; how < 2; ++how) {
        settings([how](TfrmSettings* d) {
            choose(d->rgpRendering, 2);
            d->editUndoSize->setIntValue(150);
            if (how == 0) d->close();
            else click(d->btnDiscard);
        });
        EXPECT_EQ(g->RenderingMode, before.RenderingMode);
        EXPECT_EQ(g->UndoBufferSize, before.UndoBufferSize);
        EXPECT_EQ(g->WModeSaved, before.WModeSaved);
    }
}

TEST_F(SettingsDialog, TheStylePreviewFollowsTheChoiceBeforeAccept) {
    settings([](TfrmSettings* d) {
        showPage(d, 1);
        // Indexed by style: style 0 drops down 400 high, style 1 300, style 2 600 and style 3 500.
        const int heights[] = {400, 300, 600, 500};
        for (int style = 0; style < 4; ++style) {
            choose(d->rgbColorPicker, style);
            EXPECT_EQ(d->comboColorTest->SelectionStyle(), style);
            EXPECT_EQ(d->comboColorTest->DropDownHeight(), heights[style]);
        }
        click(d->btnDiscard);
    });
    // The loop ends with style 3 chosen, so finding 2 here shows that the preview never touched
    // the option.
    EXPECT_EQ(g->ColorPickerStyle, 2);
}

// Values are planted past both ends of their ranges. The dialog shows the nearest limit, 50000 as
// 16384 and -4 as 0, and Accept stores what is shown even though no control was touched.
TEST_F(SettingsDialog, OutOfRangeValuesShowClampedAndAcceptWritesThem) {
    g->RenderingMode = 9;
    g->ColorPickerStyle = -4;
    g->UndoBufferSize = 50000;
    g->StencilCapacity = 1;
    g->GripSize = 3;
    g->LuaAuxViewStyle = 7;
    settings([](TfrmSettings* d) {
        EXPECT_EQ(d->rgpRendering->ItemIndex(), 3);
        EXPECT_EQ(d->rgbColorPicker->ItemIndex(), 0);
        EXPECT_EQ(d->editUndoSize->IntValue(), 16384);
        EXPECT_EQ(d->editStencilCapacity->IntValue(), 10);
        EXPECT_EQ(d->editGripSize->IntValue(), 10);
        click(d->btnAccept);
    });
    EXPECT_EQ(g->RenderingMode, 3);
    EXPECT_EQ(g->ColorPickerStyle, 0);
    EXPECT_EQ(g->UndoBufferSize, 16384);
    EXPECT_EQ(g->StencilCapacity, 10);
    EXPECT_EQ(g->GripSize, 10);
    EXPECT_EQ(g->LuaAuxViewStyle, 1);
}

TEST_F(SettingsDialog, ALowerMaximumBrushSizeClampsTheSlotsAndTheEngine) {
    // The higher limit is applied before the slot gets its 800. Accepting index 0 then lowers the
    // limit to 300, and both the slot's copy and the engine's brush must follow.
    g->MaxBrushSizeIndex = 2;
    w->applySettingParams();
    BrushDataStruct* slot = w->dataKeeper->BrushSlots[0];
    ASSERT_TRUE(slot && slot->BrushCommon);
    slot->BrushCommon->Size = 800;
    settings([](TfrmSettings* d) {
        choose(d->rgbBrushSize, 0);
        click(d->btnAccept);
    });
    EXPECT_EQ(g->MaxBrushSize, 300);
    EXPECT_EQ(slot->BrushCommon->Size, 300);
    // kreGetBrushCommon() returns the data of the selected brush, so the slot is selected before
    // its size is read.
    ASSERT_TRUE(kreSelectBrush(slot->EngineSlot));
    EXPECT_EQ(kreGetBrushCommon()->Size, 300);
}

TEST(SettingsFile, AFileWithoutAGripSizeGivesTen) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    EXPECT_EQ(w.dataKeeper->GeneralOptions->GripSize, 10);
    EXPECT_EQ(w.dataKeeper->GeneralOptions->GripTolerance, 5);
}

} // namespace

TEST_F(SettingsDialog, EveryTabCaptionShowsWholeWithoutScrollArrows) {
    // The checks run inside a callback. Without this flag the test would pass even if the callback
    // were never called.
    bool checked = false;
    settings([&](TfrmSettings* d) {
        QTabBar* bar = d->pageSettings->tabBar();
        QApplication::processEvents();
        for (int i = 0; i < bar->count(); ++i) {
            const QRect tab = bar->tabRect(i);
            // Two separate conditions: the tab lies wholly within the bar, and it is at least as
            // wide as its caption in the bar's font, so the text isn't shortened.
            EXPECT_TRUE(bar->rect().contains(tab)) << bar->tabText(i).toStdString();
            EXPECT_GE(tab.width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i))) << bar->tabText(i).toStdString();
        }
        // The bar's scroll arrows are tool buttons of its own; none is shown.
        for (QToolButton* arrow : bar->findChildren<QToolButton*>()) EXPECT_FALSE(arrow->isVisible());
        checked = true;
        d->close();
    });
    EXPECT_TRUE(checked);
}
