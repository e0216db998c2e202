/*
 * Tests the new-image and blend dialogs by running them modally and working their controls as a
 * user would. A zero timer starts a script inside the dialog's own event loop; the script clicks,
 * types and reads the live state, and has to close the dialog for the run to end. The blend tests
 * share a fixture that wires a container, its page view and a borrowed sidekick image together, so
 * that layers can be counted before, during and after a run.
 */
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmDialogBlend.h"
#include "dialogs/TfrmNewImage.h"
#include "document/TCommonFunctions.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "gui/ColorPickerDropDown.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs `act` once the modal dialog is up, and returns exec()'s result.
template <class D, class F>
int execWith(D& dialog, F act) {
    // The timer is queued before exec and fires in exec's event loop, once the dialog is up.
    // Capturing act by reference holds because exec blocks until the dialog closes; an act that
    // leaves the dialog open would keep exec waiting.
    QTimer::singleShot(0, &dialog, [&] { act(); });
    return dialog.exec();
}

void click(TqlButton* b) {
    const QPoint c = b->rect().center();
    QTest::mousePress(b, Qt::LeftButton, {}, c);
    QTest::mouseRelease(b, Qt::LeftButton, {}, c);
}

// Takes the main window's colour-dialog message.
struct ColorDialogSpy {
    int calls = 0;
    void* data = nullptr;
    void* slot(int code, void* d) {
        // Other codes on the global signal pass by uncounted, so the test's count of 1 is for this
        // message alone.
        if (code == 7) {
            ++calls;
            data = d;
        }
        return nullptr;
    }
};

} // namespace

TEST(NewImageDialog, DefaultsAcceptDiscardAndTheCloseBox) {
    struct Case { const char* how; int expected; };
    for (const Case c : {Case{"accept", 1}, Case{"discard", 2}, Case{"close", 2}, Case{"escape", 2}}) {
        TfrmNewImage d(nullptr);
        EXPECT_EQ(d.windowTitle(), "New image...");
        EXPECT_EQ(d.editWidth->IntValue(), 1024);
        EXPECT_EQ(d.editHeight->IntValue(), 768);
        EXPECT_EQ(d.comboColor->SelectedColor(), TColor(0xFFFFFF));
        EXPECT_FALSE(d.chkTransparent->Checked());
        const std::string how = c.how;
        const int r = execWith(d, [&] {
            if (how == "accept") click(d.btnAccept);
            else if (how == "discard") click(d.btnDiscard);
            else if (how == "close") d.close();
            else QTest::keyClick(&d, Qt::Key_Escape);
        });
        EXPECT_EQ(r, c.expected) << c.how;
    }
}

TEST(NewImageDialog, SizesAreClampedAndThePositionRuleHolds) {
    TfrmNewImage d(nullptr, 0, 0);
    d.editWidth->setIntValue(20000);
    d.editHeight->setIntValue(0);
    EXPECT_EQ(d.editWidth->IntValue(), 10000);
    EXPECT_EQ(d.editHeight->IntValue(), 1);

    TfrmNewImage placed(nullptr, 137, 91);
    execWith(placed, [&] {
        EXPECT_EQ(placed.pos(), QPoint(137, 91));
        click(placed.btnDiscard);
    });
}

TEST(NewImageDialog, ColorDialogFooterAsksTheMainWindow) {
    // The signal is registered before the spy connects to it, and the bus is closed while spy is
    // still alive, since the connection is made with its address.
    sigbus::Open();
    sigbus::RegisterSignal(BUS_SIGNAL_GLOBAL);
    ColorDialogSpy spy;
    sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(&spy, &ColorDialogSpy::slot));
    TfrmNewImage d(nullptr);
    d.show();
    d.comboColor->DropDown();
    d.comboColor->FooterButton()->click();
    EXPECT_EQ(spy.calls, 1);
    EXPECT_EQ(spy.data, d.comboColor);
    EXPECT_FALSE(d.comboColor->IsDroppedDown());
    sigbus::Close();
}

TEST(NewImageDialog, PickerStyleFromTheSettings) {
    TfrmNewImage d(nullptr);
    struct Case { int style, height; };
    for (const Case c : {Case{0, 400}, Case{1, 300}, Case{2, 600}, Case{3, 500}}) {
        TCommonFunctions::SetColorPickerStyle(d.comboColor, c.style);
        EXPECT_EQ(d.comboColor->SelectionStyle(), c.style);
        EXPECT_EQ(d.comboColor->DropDownHeight(), c.height);
    }
    TCommonFunctions::SetColorPickerStyle(d.comboColor, 9);   // another value leaves the height
    EXPECT_EQ(d.comboColor->DropDownHeight(), 500);
}

namespace {

// A page view with a red background layer, a second layer, and a sidekick image of blue.
struct BlendFixture {
    TImageEnVect view;
    TImageContainer c;
    TIEBitmap sidekick{40, 30, ie24RGB};
    TQlImage* sidekickView = nullptr;
    BlendFixture() {
        // TColor keeps red in its low byte, so 0x0000FF is red, while a scan line stores blue,
        // green, red. The pixel checks after a discard therefore look for this red at byte 2 and
        // for the sidekick's blue, 0xFF0000, at byte 0.
        EXPECT_EQ(c.CreateQuillmoorImage(40, 30, TColor(0x0000FF), false, &view), 0);
        sidekick.Fill(TColor(0xFF0000));
        sidekickView = new TQlImage(&sidekick, mhBorrow);
        c.SidekickImage = sidekickView;
        TIEBitmap upper(40, 30, ie24RGB);
        view.LayersAdd(ielkImage, &upper);
        view.SetLayersCurrent(0);
    }
    // The container lets go of the wrapper before it is deleted, because c is destroyed after this
    // body and would otherwise still hold the dead pointer. The wrapper borrows sidekick, which as
    // a member outlives it.
    ~BlendFixture() {
        c.SidekickImage = nullptr;
        delete sidekickView;
    }
};

} // namespace

TEST(BlendDialog, PreviewLayersComeAndGoWithoutASelection) {
    BlendFixture f;
    TfrmDialogBlend d(nullptr, &f.c, 10, 10);
    EXPECT_EQ(d.BlendMode, 0);
    EXPECT_EQ(d.BlendValue, 128);
    EXPECT_EQ(d.comboBlendMode->count(), 44);
    d.comboBlendMode->setCurrentIndex(3);   // before showing: no layer touched
    EXPECT_EQ(f.view.LayersCount(), 2);
    const int r = execWith(d, [&] {
        EXPECT_TRUE(d.PreviewEnabled);
        EXPECT_EQ(f.view.LayersCount(), 3);
        EXPECT_EQ(d.MaskLayer, -1);
        EXPECT_FALSE(f.view.Layers(1)->Visible);   // all but the current layer hidden
        EXPECT_TRUE(f.view.Layers(0)->Visible);
        TIELayer* preview = f.view.Layers(d.PreviewLayer);
        // The mode chosen before showing, index 3, has reached the preview layer.
        EXPECT_EQ(preview->Operation, TIERenderOperation(3));
        EXPECT_EQ(preview->Transparency, 128);
        // Selecting everything first makes the typed digits replace the 128 in the field instead
        // of joining it.
        d.editBlender->Edit()->selectAll();
        QTest::keyClicks(d.editBlender->Edit(), "200");
        EXPECT_EQ(preview->Transparency, 200);
        d.comboBlendMode->setCurrentIndex(10);
        EXPECT_EQ(preview->Operation, TIERenderOperation(10));
        click(d.brnDiscard);
    });
    EXPECT_EQ(r, 2);
    EXPECT_EQ(d.BlendMode, 10);   // the last choice stays after a discard
    EXPECT_EQ(d.BlendValue, 200);
    EXPECT_EQ(f.view.LayersCount(), 2);
    EXPECT_TRUE(f.view.Layers(1)->Visible);
    EXPECT_EQ(f.view.LayersCurrent(), 0);        // the layer current before is current again
    EXPECT_EQ(f.sidekick.ScanLine(0)[0], 255);   // no pixels changed
    EXPECT_EQ(f.c.Bitmap->ScanLine(0)[2], 255);
}

TEST(BlendDialog, WithASelectionTheMaskLayerFollowsItAndTheSelectionComesBack) {
    BlendFixture f;
    f.view.Selection().SelectRect(TRect(5, 5, 25, 20));
    TfrmDialogBlend d(nullptr, &f.c, 0, 0);
    d.Feather = 4;
    const int r = execWith(d, [&] {
        // The two layers of the fixture, plus the preview and the mask.
        EXPECT_EQ(f.view.LayersCount(), 4);
        ASSERT_GT(d.MaskLayer, d.PreviewLayer);
        TIELayer* mask = f.view.Layers(d.MaskLayer);
        EXPECT_TRUE(mask->IsMask);
        EXPECT_FALSE(mask->Visible);
        // The mask is the feathered selection: full inside, partial at the edge.
        EXPECT_EQ(mask->Bitmap()->ScanLine(12)[15], 255);
        // Column 5 is the first one inside the selection, so a feather of 4 leaves it between 0
        // and 255, while column 15 lies well inside and stays full.
        EXPECT_GT(mask->Bitmap()->ScanLine(12)[5], 0);
        EXPECT_LT(mask->Bitmap()->ScanLine(12)[5], 255);
        click(d.btnAccept);
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(f.view.LayersCount(), 2);
    EXPECT_TRUE(f.view.Selected());
    EXPECT_EQ(f.view.GetSelectedRect(), TRect(5, 5, 25, 20));
    EXPECT_EQ(f.view.SelectionMask()->ScanLine(12)[5], 255);   // unfeathered again
    EXPECT_TRUE(f.view.Layers(1)->Visible);
}

TEST(BlendDialog, TheBlendValueNeverGoesBelowOne) {
    BlendFixture f;
    TfrmDialogBlend d(nullptr, &f.c, 0, 0);
    d.editBlender->setIntValue(0);
    EXPECT_EQ(d.editBlender->IntValue(), 1);
}
