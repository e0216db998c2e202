// The auto-brush panel in the real main window: how it is reached, its pages per mode, and
// every control writing its field of the keeper's settings.
#include "../app/QuillmoorTestSupport.h"
#include "../app/ShownMainWindow.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/TfrmDialog.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/structAutoBrushSettings.h"
#include "forms/tools/TfrmAutoBrush.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TAdvSmoothListBox.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Gives each test its own main window and the panel hanging off that window's right bar. The
// settings are reached through the same window's keeper, so a test can change a control and then
// read the record that the panel writes to.
struct Program : ShownMainWindow {
    TfrmAutoBrush* panel = nullptr;

    Program() {
        // The cast gives null if the bar holds nothing or a widget of another class. Only the
        // first test asserts on it; the others use the pointer straight away.
        panel = qobject_cast<TfrmAutoBrush*>(w->delegateRIB->AutoBrushPanel);
    }
    // Returns a reference into the keeper's own record, not a copy, so a value read after a click
    // shows what the panel has just stored.
    structAutoBrushSettings& s() const { return *w->dataKeeper->AutoBrushSettings; }
    // Goes through the list widget so that the panel's own selection handler runs. Choosing the
    // row that is already current emits no signal in Qt, so a caller has to move to a different
    // row to cause a write.
    void mode(int m) { panel->listBoxModes->List()->setCurrentRow(m); }
};

}  // namespace

TEST(TfrmAutoBrush, ReachedFromTheRightBarAndTools) {
    Program p;
    ASSERT_NE(p.panel, nullptr);
    EXPECT_EQ(p.panel->windowTitle(), QStringLiteral("AutoBrush tool"));
    EXPECT_FALSE(p.panel->isVisible());
    // The bar button opens the panel here; the menu action further down then works as a toggle on
    // the same panel, so its first trigger hides it and its second shows it again.
    QTest::mouseClick(p.w->ribAutoBrush, Qt::LeftButton, {}, QPoint(5, 5));
    QApplication::processEvents();
    EXPECT_TRUE(p.panel->isVisible());
    QAction* tools = p.w->findChild<QAction*>(QStringLiteral("ActionToolAutoBrush"));
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->text(), QStringLiteral("AutoBrush Settings"));
    EXPECT_EQ(tools->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F7));
    tools->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(p.panel->isVisible());
    tools->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(p.panel->isVisible());
    // Loaded from the keeper's initial record.
    EXPECT_EQ(p.panel->listBoxModes->ItemIndex(), 1);
    EXPECT_EQ(p.panel->listBoxModes->Count(), 6);
    // The doubled spaces are part of the expected caption, so tidying the text on either side
    // makes this fail.
    EXPECT_EQ(p.panel->listBoxModes->Caption(2), QStringLiteral("Multi  step radial sweep best  fit strokes"));
    EXPECT_EQ(p.panel->editSeedWindow->IntValue(), 10);
    EXPECT_TRUE(p.panel->chkBlendDirect->Checked());
    EXPECT_TRUE(p.panel->chkSelOutsideSkip->Checked());
    EXPECT_EQ(p.panel->comboContourRetMode->currentIndex(), 1);
    EXPECT_EQ(p.panel->pageParams->currentIndex(), 0);
    EXPECT_EQ(p.panel->pageParams->tabText(2), QStringLiteral("Multi-pass"));
}

TEST(TfrmAutoBrush, ModePages) {
    Program p;
    struct Case {
        int mode;
        const char* page;
        bool scanOnContour;
        bool maxStepShown;
    };
    // The order matters. The panel starts in mode 1, so the table starts with 2, and no two
    // neighbours are equal, which makes each step a real change. Mode 1 comes again right after 5
    // to prove that the radar scan group returns from the contour page to its own.
    const Case cases[] = {
        {2, "tabRadarScan", false, true}, {1, "tabRadarScan", false, false}, {5, "tabContour", true, false},
        {1, "tabRadarScan", false, false}, {4, "tabNone", false, false},     {3, "tabMoment", false, false},
        {0, "tabLines", false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        p.mode(k.mode);
        EXPECT_EQ(p.s().Mode, k.mode);
        EXPECT_EQ(p.panel->pageAutoBrush->currentWidget()->objectName(), QLatin1String(k.page));
        // One radio group serves two pages and is moved between them, so its parent chain tells
        // where it is now. For mode 5 it must sit under tabContour and not under tabRadarScan; for
        // the other modes it is the reverse.
        const bool onContour = p.panel->tabContour->isAncestorOf(p.panel->rgbRadarScan);
        EXPECT_EQ(onContour, k.scanOnContour);
        EXPECT_EQ(p.panel->tabRadarScan->isAncestorOf(p.panel->rgbRadarScan), !k.scanOnContour);
        // isVisibleTo asks whether the control would show if the page did, so the answer doesn't
        // depend on the window. Modes 1 and 2 share the page and differ in these two controls:
        // shown for 2, hidden for 1.
        if (k.mode == 1 || k.mode == 2) {
            EXPECT_EQ(p.panel->editRadarScanMaxStep->isVisibleTo(p.panel->tabRadarScan), k.maxStepShown);
            EXPECT_EQ(p.panel->chkRadarScanSpline->isVisibleTo(p.panel->tabRadarScan), k.maxStepShown);
        }
    }
}

// Each table pairs a control with the address of the field it must write. The pointers lead into
// the live record, so they stay useful only while Program p exists and keeps that record.
TEST(TfrmAutoBrush, EveryControlWritesItsField) {
    Program p;
    TfrmAutoBrush* f = p.panel;
    structAutoBrushSettings& s = p.s();
    // Sliders: typed values. Check labels: clicks. Radio groups: a click on an item. Combos: a pick.
    struct SliderCase {
        TqlSpinSlider* control;
        int value;
        int* field;
    };
    const SliderCase sliders[] = {
        {f->editSeedWindow, 37, &s.SeedWindow},
        {f->editLineDitherPercentage, 55, &s.LineDitherPercentage},
        {f->editRadarScanMaxStep, 7, &s.RadarScanMaxStep},
        {f->editRadarScanCurvature, 40, &s.Curvature},
        {f->editMomentColorTolerance, 99, &s.MomentColorTolerance},
        {f->editContourMinPts, 12, &s.ContourMinPts},
        {f->editMultiSteps, 4, &s.MultiSteps},
        {f->editMultiSizeDecr, 20, &s.MultiSizeDecr},
        {f->editMultiLengthDecr, 80, &s.MultiLengthDecr},
        {f->editMultiColorError, 77, &s.MultiColorError},
    };
    for (const SliderCase& k : sliders) {
        SCOPED_TRACE(k.control->objectName().toStdString());
        k.control->setIntValue(k.value);
        ASSERT_TRUE(k.control->OnValueChange);
        // The handler is called by hand, with the slider as its sender, after the value is set.
        // The assertion before it ends the test if no handler is attached.
        k.control->OnValueChange(k.control);
        EXPECT_EQ(*k.field, k.value);
    }
    struct CheckCase {
        TqlCheckLabel* control;
        unsigned char* field;
    };
    const CheckCase checks[] = {
        {f->chkShuffleSeed, &s.ShuffleSeed},       {f->chkUpdateInput, &s.UpdateInput},
        {f->chkWatch, &s.Watch},                   {f->chkCopyToAssMask, &s.CopyToAssMask},
        {f->chkFillCanvas, &s.FillCanvas},         {f->chkBlendDirect, &s.BlendDirect},
        {f->chkArithDirect, &s.ArithDirect},       {f->chkRadarScanSuc, &s.RadarScanSuc},
        {f->chkRadarScanSpline, &s.RadarScanSpline}, {f->chkMomentLogFall, &s.MomentLogFall},
        {f->chkContourMouseColor, &s.ContourMouseColor}, {f->chkSelOutsideSkip, &s.SelOutsideSkip},
    };
    for (const CheckCase& k : checks) {
        SCOPED_TRACE(k.control->objectName().toStdString());
        const unsigned char before = *k.field;
        // Flips whatever state the label has, so the starting value doesn't matter as long as
        // label and field agree. BlendDirect, for instance, starts checked, so its field must end
        // at 0.
        k.control->SetFChecked(!k.control->Checked());
        EXPECT_EQ(*k.field, before ? 0 : 1);
    }
    struct RadioCase {
        TcxRadioGroup* control;
        int item;
        int* field;
    };
    const RadioCase radios[] = {
        {f->rgbSeedMethod, 3, &s.SeedMethod},         {f->rgbStrokeMasking, 2, &s.StrokeMasking},
        {f->rgbLineDither, 1, &s.LineDither},         {f->rgbRadarScan, 2, &s.RadarScan},
        {f->rgbMomentStrokesOption, 1, &s.MomentStrokesOption}, {f->rgpMultiDistanceMode, 2, &s.MultiDistanceMode},
    };
    for (const RadioCase& k : radios) {
        SCOPED_TRACE(k.control->objectName().toStdString());
        // The stored number is the index of the clicked item: item 3 of rgbSeedMethod must leave 3
        // in SeedMethod.
        k.control->Button(k.item)->click();
        EXPECT_EQ(*k.field, k.item);
    }
    struct ComboCase {
        QComboBox* control;
        int item;
        int* field;
    };
    // A combo box signals only when its index changes, so a pick must differ from the starting
    // one. The return mode, for example, goes from 1 to 3 and the multi mode from 0 to 4.
    const ComboCase combos[] = {{f->comboContourRetMode, 3, &s.ContourRetMode},
                                {f->comboContourAppMode, 2, &s.ContourAppMode},
                                {f->comboMultiMode, 4, &s.MultiMode}};
    for (const ComboCase& k : combos) {
        k.control->setCurrentIndex(k.item);
        EXPECT_EQ(*k.field, k.item);
    }
    f->comboColorFill->PickColor(TColor(0x123456));
    EXPECT_EQ(s.ColorFill, TColor(0x123456));
}

TEST(TfrmAutoBrush, NothingIsWrittenBeforeTheConstructorEnds) {
    Program p;
    TfrmAutoBrush* f = p.panel;
    structAutoBrushSettings& s = p.s();
    // The constructor has already run here, so clearing the flag by hand recreates the state in
    // which handlers must ignore changes. Slider, check label, radio group, combo and mode list
    // are then each changed once, and the record must keep its initial values.
    f->Loaded = false;
    f->editSeedWindow->setIntValue(50);
    f->editSeedWindow->OnValueChange(f->editSeedWindow);
    f->chkWatch->SetFChecked(true);
    f->rgbSeedMethod->Button(2)->click();
    f->comboMultiMode->setCurrentIndex(2);
    p.mode(4);
    EXPECT_EQ(s.SeedWindow, 10);
    EXPECT_EQ(s.Watch, 0);
    EXPECT_EQ(s.SeedMethod, 0);
    EXPECT_EQ(s.MultiMode, 0);
    EXPECT_EQ(s.Mode, 1);
    f->Loaded = true;
}

TEST(TfrmAutoBrush, ColorDialogFooter) {
    Program p;
    TfrmAutoBrush* f = p.panel;
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        f->comboColorFill->SetSelectedColor(TColor(0x00AA00));
        // Cleared after the picker gets its colour, so the final check can pass only if the footer
        // handler itself stores something.
        p.s().ColorFill = 0;
        // Queued before the handler is called, because that call doesn't return until the dialog
        // closes. The dialog's own event loop runs this lambda, which then answers the dialog from
        // inside.
        QTimer::singleShot(0, [accept] {
            QColorDialog* d = nullptr;
            // Looks up to 200 times with 10 ms between tries, about two seconds, since the dialog
            // may not be visible yet when the timer fires.
            for (int i = 0; i < 200 && !d; ++i) {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* c = qobject_cast<QColorDialog*>(w); c && c->isVisible()) d = c;
                if (!d) QTest::qWait(10);
            }
            if (!d) return;
            if (accept) {
                // TColor keeps red in the lowest byte, so red 0x11, green 0x22 and blue 0x33 are
                // expected back as 0x332211.
                d->setCurrentColor(QColor(0x11, 0x22, 0x33));
                d->accept();
            } else {
                d->reject();
            }
        });
        f->comboColorFillDropDownFooterButtonClick(f->comboColorFill->FooterButton());
        // Cancelled: the picker's colour as it was is stored all the same.
        EXPECT_EQ(p.s().ColorFill, accept ? TColor(0x332211) : TColor(0x00AA00));
    }
}
