// The selection and shadow panel in the real main window: each control, driven as a
// painter drives it, writes its field of the keeper's selection settings, the engine's
// render block or its shadow block.
#include "../app/QuillmoorTestSupport.h"
#include "bus/BusMessages.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmSelShadow.h"
#include "gui/ColorPickerDropDown.h"
#include "imaging/view/TImageEnVect.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QTimer>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Replaces the whole entry, so earlier digits do not matter, and then presses Return. QLineEdit
// does not report a finished entry on setText alone, so the key press is what commits the number.
void type(TqlSpinSlider* s, int value) {
    s->Edit()->setText(QString::number(value));
    QTest::keyClick(s->Edit(), Qt::Key_Return);
}

// The engine's render and shadow blocks outlive the window; what the panel wrote into them
// is put back, so that the next test's window starts from the blocks as they were.
struct EngineBlocksKept {
    // Both blocks are copied by value when the struct is built, so it has to exist before anything
    // that writes to them.
    const TkreRenderParams render = *kreGetRenderParams();
    const TkreShadowParams shadow = *kreGetShadowParams();
    ~EngineBlocksKept() {
        *kreGetRenderParams() = render;
        *kreGetShadowParams() = shadow;
    }
};

// Member order matters here. The blocks are copied before the window is built, and since members
// are destroyed in reverse, they are put back only after the window has gone. The folder likewise
// exists before the window that takes its path and outlives it.
struct Panel {
    EngineBlocksKept kept;
    ProgramFolder folder;
    TfrmQuillmoor w{nullptr, folder.path()};
    // Stays null if the delegate's panel is not a TfrmSelShadow; the first test asserts on this.
    TfrmSelShadow* panel = nullptr;
    Panel() {
        w.show();
        panel = qobject_cast<TfrmSelShadow*>(w.delegateRIB->SelShadowPanel);
    }
};

// Answers the main window's colour dialog as a painter does: a colour chosen, OK.
void chooseInNextColourDialog(const QColor& c, int tries = 400) {
    // Call this before opening the dialog, because the timer has to fire inside the modal dialog's
    // own event loop. It looks every 5 ms and re-arms itself while tries remain: 400 tries give
    // 401 looks, about two seconds, after which it gives up silently. The captures are copies, as
    // the function has returned by the time the timer fires.
    QTimer::singleShot(5, [c, tries] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        if (dialog) {
            dialog->setCurrentColor(c);
            dialog->accept();
        } else if (tries > 0) {
            chooseInNextColourDialog(c, tries - 1);
        }
    });
}

} // namespace

TEST(TfrmSelShadow, ShowsWhatTheKeeperAndTheEngineHold) {
    Panel p;
    ASSERT_NE(p.panel, nullptr);
    const structSelectionSettings* s = p.w.dataKeeper->SelectionSettings;
    const TkreShadowParams* sh = p.w.dataKeeper->ShadowParams;
    EXPECT_EQ(p.panel->editSelFeather->IntValue(), s->Feather);
    EXPECT_EQ(p.panel->editWandTol->IntValue(), s->WandTolerance);
    // The texts at 0 and 11 pin the list order, which matters because the list index itself is
    // stored in PasteResize.
    EXPECT_EQ(p.panel->comboOutputResize->currentText(), QStringLiteral("FastLinear"));
    EXPECT_EQ(p.panel->comboOutputResize->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(p.panel->comboOutputResize->itemText(11), QStringLiteral("Bicubic"));
    EXPECT_EQ(p.panel->comboOutputBlend->currentText(), QStringLiteral("Normal"));
    // The button ids are the field's own values, so the checked id compares directly with
    // ShadowType.
    EXPECT_EQ(p.panel->rgpShadowType->checkedId(), sh->ShadowType);
    EXPECT_EQ(p.panel->editXoffset->IntValue(), sh->OffsetX);
    EXPECT_EQ(p.panel->editBlur->IntValue(), sh->Blur);
    EXPECT_EQ(p.panel->editCapacity->IntValue(), sh->ShadowCapacity);
    EXPECT_EQ(p.panel->chkSelClipping->Checked(), p.w.dataKeeper->RenderParams->SelClipping);
}

TEST(TfrmSelShadow, EachControlWritesItsField) {
    Panel p;
    structSelectionSettings* s = p.w.dataKeeper->SelectionSettings;
    TkreShadowParams* sh = p.w.dataKeeper->ShadowParams;
    TkreRenderParams* r = p.w.dataKeeper->RenderParams;

    // The old value is read before each click, so the check holds whichever state the settings
    // start in.
    const bool clip = r->SelClipping;
    QTest::mouseClick(p.panel->chkSelClipping, Qt::LeftButton);
    EXPECT_EQ(r->SelClipping, !clip);
    const int restore = s->RestoreSelection;
    QTest::mouseClick(p.panel->chkSelRestore, Qt::LeftButton);
    // RestoreSelection and WandMaxFilter are integers, so a click must give exactly 0 or 1, not
    // just a changed value.
    EXPECT_EQ(s->RestoreSelection, restore ? 0 : 1);
    const int maxFilter = s->WandMaxFilter;
    QTest::mouseClick(p.panel->chkSelMaxFilter, Qt::LeftButton);
    EXPECT_EQ(s->WandMaxFilter, maxFilter ? 0 : 1);
    type(p.panel->editSelFeather, 7);
    EXPECT_EQ(s->Feather, 7);
    p.panel->comboOutputResize->setCurrentIndex(3);
    EXPECT_EQ(s->PasteResize, 3);
    p.panel->comboOutputBlend->setCurrentIndex(11);
    EXPECT_EQ(s->PasteBlend, 11);
    p.panel->rgpWandModes->button(2)->click();
    EXPECT_EQ(s->WandMode, 2);

    p.panel->rgpShadowType->button(2)->click();
    EXPECT_EQ(sh->ShadowType, 2);
    type(p.panel->editXoffset, -12);
    type(p.panel->editYoffset, 9);
    EXPECT_EQ(sh->OffsetX, -12);
    EXPECT_EQ(sh->OffsetY, 9);
    type(p.panel->editBlur, 17);
    EXPECT_EQ(sh->Blur, 17);
    // The blur slider carries its own check label, which switches the unit flag while the number
    // is written separately.
    const bool inPixels = sh->BlurInPixels;
    QTest::mouseClick(p.panel->editBlur->CheckLabel(), Qt::LeftButton);
    EXPECT_EQ(sh->BlurInPixels, !inPixels);
    type(p.panel->editCapacity, 33);
    EXPECT_EQ(sh->ShadowCapacity, 33);
    p.panel->comboColorShadow->PickColor(clBlue);
    EXPECT_EQ(sh->ShadowColor, clBlue);
}

TEST(TfrmSelShadow, TheShadowSquareFollowsTheOffsets) {
    Panel p;
    type(p.panel->editXoffset, -50);
    type(p.panel->editYoffset, 0);
    // One unit of offset moves the back square one pixel: at -50 it stands 50 pixels left of the
    // front one.
    EXPECT_EQ(p.panel->shapeBack->x(), p.panel->shapeFor->x() - 50);
    EXPECT_EQ(p.panel->shapeBack->y(), p.panel->shapeFor->y());
    type(p.panel->editXoffset, 0);
    // With both offsets at 0 the whole geometry is compared, so the squares must match in size as
    // well as position.
    EXPECT_EQ(p.panel->shapeBack->geometry(), p.panel->shapeFor->geometry());
}

TEST(TfrmSelShadow, TheColourDialogsColourReachesTheShadowWithoutASelectEvent) {
    Panel p;
    // Starting from black means that fuchsia, which is red 255, green 0, blue 255, can only have
    // come from the dialog.
    p.w.dataKeeper->ShadowParams->ShadowColor = clBlack;
    // Armed first, since the colour is checked as soon as the handler below returns.
    chooseInNextColourDialog(QColor(255, 0, 255));
    ASSERT_TRUE(p.panel->comboColorShadow->OnDropDownFooterButtonClick);
    p.panel->comboColorShadow->OnDropDownFooterButtonClick(p.panel->comboColorShadow);
    EXPECT_EQ(p.w.dataKeeper->ShadowParams->ShadowColor, clFuchsia);
}

TEST(TfrmSelShadow, WandToleranceReachesEveryOpenPage) {
    Panel p;
    // Two pages are open, so a change that reached just one of them would fail.
    TfrmPaint* a = p.w.paintBook->AddImage(30, 30, clWhite, false);
    TfrmPaint* b = p.w.paintBook->AddImage(40, 20, clWhite, false);
    QApplication::processEvents();
    type(p.panel->editWandTol, 77);
    EXPECT_EQ(p.w.dataKeeper->SelectionSettings->WandTolerance, 77);
    EXPECT_EQ(a->PaintView->MagicWandTolerance(), 77);
    EXPECT_EQ(b->PaintView->MagicWandTolerance(), 77);
    // Button 1 must arrive in each view as iewExclusive, which ties the button id to the view's
    // mode.
    p.panel->rgpWandModes->button(1)->click();
    EXPECT_EQ(a->PaintView->MagicWandMode(), iewExclusive);
    EXPECT_EQ(b->PaintView->MagicWandMode(), iewExclusive);
    // A page opened afterwards gets the same settings.
    TfrmPaint* c = p.w.paintBook->AddImage(20, 20, clWhite, false);
    QApplication::processEvents();
    EXPECT_EQ(c->PaintView->MagicWandTolerance(), 77);
}
