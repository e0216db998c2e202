#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TMultiSlider.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlElevatorButton.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "engine/KREngine.h"
#include "forms/actions/TFormActionDraw.h"
#include "gui/CollapsibleGroup.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnVect.h"

#include <QLabel>
#include <QMimeData>
#include <QRadioButton>
#include <QTest>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Answers the main window's questions the form asks: the current layer and the colour dialog.
struct MainWindowStandIn {
    // Null stands for no open page.
    TImageContainer* container = nullptr;
    // clNone acts like a cancelled dialog: the request is counted but the picker keeps its colour.
    TColor dialogColour = clNone;
    int pickRequests = 0;
    // The answer to a layer request is the return value. A colour request is answered by changing
    // the picker passed in data, so it returns null even when a colour was chosen.
    void* slot(int code, void* data) {
        if (code == BUS_GET_CURRENT_CONTAINER) return container;
        if (code == BUS_PICK_COLOR) {
            ++pickRequests;
            // The pointer is taken back as a QObject first, and qobject_cast then yields null if
            // the sender was not a colour picker.
            auto* picker = qobject_cast<ColorPickerDropDown*>(static_cast<QObject*>(data));
            if (picker && dialogColour != clNone) picker->SetSelectedColor(dialogColour);
        }
        return nullptr;
    }
};

class DrawFormTest : public testing::Test {
protected:
    void SetUp() override {
        sigbus::Open();
        sigbus::RegisterSignal(BUS_SIGNAL_GLOBAL);
        sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(&main, &MainWindowStandIn::slot));
        p = keeper.DrawParams;
        saved = *p;
        p->DrawMode = p->DrawModeCopy = 0;
        p->EraseAll = true;
    }
    // The form is deleted while the bus is still open and before the block is restored, so nothing
    // it writes on the way out can survive. Deleting a null form is harmless, which lets tests
    // remove it themselves.
    void TearDown() override {
        delete form;
        *p = saved;
        sigbus::Close();
    }
    // Does not delete an earlier form. A test that builds several must delete each one before the
    // next call.
    TFormActionDraw* make() {
        form = new TFormActionDraw(&window, &host, &keeper);
        return form;
    }
    // Simulates a drag onto a picker and returns true only if both the enter and the drop are
    // accepted. The form's own format carries the colour as decimal text, so 0x00A0B0 travels as
    // "41136"; otherwise plain Qt colour data is offered and c is ignored.
    static bool dropOn(ColorPickerDropDown* picker, TColor c, bool ownFormat = true) {
        QMimeData mime;
        if (ownFormat) mime.setData(TqlElevatorButton::ColorDragMimeType, QByteArray::number(qint64(c)));
        else mime.setColorData(QColor(Qt::red));
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(picker, &enter);
        // A target that refuses the enter event gets no drop, as in a real drag.
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(picker, &drop);
        return drop.isAccepted();
    }
    QWidget window, host;
    TDataKeeper keeper;
    MainWindowStandIn main;
    TkreDrawParams* p = nullptr;
    TkreDrawParams saved{};
    TFormActionDraw* form = nullptr;
};

// Copies the bytes instead of casting the pointer, so the offset, counted in bytes, needs no
// particular alignment.
std::int32_t intAt(const void* block, int offset) {
    std::int32_t v;
    std::memcpy(&v, static_cast<const char*>(block) + offset, 4);
    return v;
}

}  // namespace

// Each control writes its field, found by its byte offset in the engine block.
TEST_F(DrawFormTest, EachControlWritesItsFieldAtItsOffset) {
    make();
    struct Case {
        const char* control;
        std::function<void(TFormActionDraw&)> act;
        int offset;
        std::int32_t value;
        int width;   // 1: a byte flag
    };
    // The cases share one form and one block. A mode selection has to fill both 0x00 and 0x04.
    // Scale thumbs are rounded outwards, 200.2 to 201 and 10.7 to 10. EraseAll starts as true, so
    // the 0 expected at 0x34 is a real change.
    const Case cases[] = {
        {"listBoxModes", [](TFormActionDraw& f) { f.listBoxModes->SetItemIndex(7); f.listBoxModesItemSelected(7); }, 0x00, 7, 4},
        {"listBoxModes copy", [](TFormActionDraw& f) { f.listBoxModesItemSelected(7); }, 0x04, 7, 4},
        {"chkInvertSource", [](TFormActionDraw& f) { f.chkInvertSource->SetFChecked(true); }, 0x0C, 1, 1},
        {"editBitShift", [](TFormActionDraw& f) { f.editBitShift->setIntValue(-5); f.editBitShift->OnValueChange(f.editBitShift); }, 0x10, -5, 4},
        {"trackDrawScaleGreen high", [](TFormActionDraw& f) { f.trackDrawScaleGreen->SetPosRight(200.2); f.trackDrawScaleChange(nullptr); }, 0x18, 201, 4},
        {"trackDrawScaleBlue low", [](TFormActionDraw& f) { f.trackDrawScaleBlue->SetPosLeft(10.7); f.trackDrawScaleChange(nullptr); }, 0x28, 10, 4},
        {"rbtEraseMatchColor", [](TFormActionDraw& f) { f.rbtEraseMatchColor->click(); }, 0x34, 0, 1},
        {"editEraseMatchColorTolerance", [](TFormActionDraw& f) { f.editEraseMatchColorTolerance->setIntValue(77); f.editEraseMatchColorTolerance->OnValueChange(nullptr); }, 0x38, 77, 4},
        {"comboEraseMatchColor", [](TFormActionDraw& f) { f.comboEraseMatchColor->PickColor(0x123456); }, 0x3C, 0x123456, 4},
        {"comboEraseReplaceColor", [](TFormActionDraw& f) { f.comboEraseReplaceColor->PickColor(0x00FF00); }, 0x40, 0x00FF00, 4},
    };
    for (const Case& c : cases) {
        c.act(*form);
        // Flags are read as a single byte, since the three bytes after them may hold something
        // else.
        const std::int32_t got = c.width == 1 ? *(reinterpret_cast<const std::uint8_t*>(p) + c.offset) : intAt(p, c.offset);
        EXPECT_EQ(got, c.value) << c.control;
    }
    // The bytes the form never touches stay as they were.
    EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(p) + 0x2C, reinterpret_cast<char*>(&saved) + 0x2C, 8), 0);
}

TEST_F(DrawFormTest, OpeningWritesNothingAndShowsTheBlock) {
    p->DrawMode = p->DrawModeCopy = 2;
    p->EraseAll = false;
    p->EraseTolerance = 40;
    p->BitShift = 3;
    p->InvertSource = true;
    p->ScaleLow[0] = 12;
    p->ScaleHigh[0] = 230;
    p->EraseMatchColor = 0x0A0B0C;
    p->EraseReplaceColor = 0x0D0E0F;
    // Taken after the last assignment, so a difference found later can only come from opening the
    // form.
    const TkreDrawParams before = *p;
    make();
    EXPECT_EQ(std::memcmp(p, &before, sizeof before), 0);
    EXPECT_EQ(form->listBoxModes->ItemIndex(), 2);
    EXPECT_TRUE(form->rbtEraseMatchColor->isChecked());
    EXPECT_FALSE(form->rbtEraseMatchAll->isChecked());
    EXPECT_EQ(form->editEraseMatchColorTolerance->IntValue(), 40);
    EXPECT_EQ(form->editBitShift->IntValue(), 3);
    EXPECT_TRUE(form->chkInvertSource->Checked());
    EXPECT_EQ(form->trackDrawScaleRed->PosLeft(), 12);
    EXPECT_EQ(form->trackDrawScaleRed->PosRight(), 230);
    EXPECT_EQ(form->comboEraseMatchColor->SelectedColor(), TColor(0x0A0B0C));
    EXPECT_EQ(form->comboEraseReplaceColor->SelectedColor(), TColor(0x0D0E0F));
    EXPECT_EQ(form->ActionName(), QStringLiteral("Draw"));
    EXPECT_EQ(keeper.ActionType, 1);
}

TEST_F(DrawFormTest, OptionGroupsFollowTheMode) {
    struct Case {
        int mode;
        // Mode 0 shows neither group and mode 2 the erase group. The other modes tried here show
        // the drawing group, including -3 and 40, which lie outside the 26 list entries.
        bool drawing, erase;
    } cases[] = {{0, false, false}, {2, false, true}, {1, true, false}, {25, true, false}, {-3, true, false}, {40, true, false}};
    for (const Case& c : cases) {
        p->DrawMode = c.mode;
        make();
        // The window is never shown, so isVisible() would be false throughout; isVisibleTo() tells
        // whether the group itself is hidden.
        EXPECT_EQ(form->groupDrawing->isVisibleTo(&window), c.drawing) << c.mode;
        EXPECT_EQ(form->groupErase->isVisibleTo(&window), c.erase) << c.mode;
        // A mode outside the list selects no item.
        EXPECT_EQ(form->listBoxModes->ItemIndex(), c.mode >= 0 && c.mode < 26 ? c.mode : -1);
        delete form;
        form = nullptr;
    }
    p->DrawMode = 0;
    make();
    form->listBoxModesItemSelected(1);   // "Scaled"
    EXPECT_EQ(p->DrawMode, 1);
    EXPECT_EQ(p->DrawModeCopy, 1);
    EXPECT_TRUE(form->groupDrawing->isVisibleTo(&window));
    EXPECT_EQ(form->listBoxModes->Caption(23), QStringLiteral("SQRT (A^2+ B^2)"));
}

// The low thumb is rounded down and the high one up, 63.4 to 63 and 190.2 to 191, so the stored
// range is never narrower than the one set.
TEST_F(DrawFormTest, ScaleThumbsAreStoredAsIntegerReadings) {
    make();
    form->trackDrawScaleRed->SetPosLeft(63.4);
    form->trackDrawScaleRed->SetPosRight(190.2);
    form->trackDrawScaleChange(form->trackDrawScaleRed);
    EXPECT_EQ(p->ScaleLow[0], 63);
    EXPECT_EQ(p->ScaleHigh[0], 191);
}

TEST_F(DrawFormTest, ColoursFromTheDialogAndFromShortPaletteDrops) {
    make();
    // A colour that is none of the listed ones still reaches the block.
    main.dialogColour = 0x010203;
    form->comboFooterButtonClick(form->comboEraseMatchColor);
    EXPECT_EQ(main.pickRequests, 1);
    EXPECT_EQ(p->EraseMatchColor, TColor(0x010203));
    // A short-palette button dropped on the replace picker writes also when the erase
    // options were never touched; other drags are refused.
    EXPECT_TRUE(dropOn(form->comboEraseReplaceColor, 0x00A0B0));
    EXPECT_EQ(p->EraseReplaceColor, TColor(0x00A0B0));
    EXPECT_FALSE(dropOn(form->comboEraseReplaceColor, 0, false));
    EXPECT_EQ(p->EraseReplaceColor, TColor(0x00A0B0));
}

TEST_F(DrawFormTest, DominantColourFillsTheReplaceColourAndTheShare) {
    TImageEnVect view;
    TImageContainer c;
    ASSERT_EQ(c.CreateQuillmoorImage(40, 20, clWhite, false, &view), 0);
    // Three quarters blue, one quarter red.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            // Three bytes per pixel in the order blue, green, red.
            std::uint8_t* px = c.Image->Bitmap->ScanLine(y) + 3 * x;
            // Ten of 40 columns are red, 200 of 800 pixels; the 600 blue ones give the expected 75
            // percent.
            const bool red = x < 10;
            px[0] = red ? 0 : 255;
            px[1] = 0;
            px[2] = red ? 255 : 0;
        }
    // A marker value: the button fills the replace colour and must leave the match colour alone.
    p->EraseMatchColor = 0x777777;
    make();
    // Set after make(), which works because the form asks for the current layer at the click.
    main.container = &c;
    QTest::mouseClick(form->btnEraseDominant, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(p->EraseReplaceColor, TColor(0xFF0000));   // blue as 0x00BBGGRR
    EXPECT_EQ(p->EraseMatchColor, TColor(0x777777));
    EXPECT_DOUBLE_EQ(c.DominantShare, 75.0);
    EXPECT_EQ(form->labDominant->text(), QStringLiteral("DCP: 75.000000%"));
    // Without a page nothing is read or written.
    main.container = nullptr;
    // Another marker, so that a write without a page would be noticed; the label must also keep
    // its earlier text.
    p->EraseReplaceColor = 0x111111;
    form->btnEraseDominantClick();
    EXPECT_EQ(p->EraseReplaceColor, TColor(0x111111));
    EXPECT_EQ(form->labDominant->text(), QStringLiteral("DCP: 75.000000%"));
}

TEST(DominantColour, CountsExactColoursAndGreyLevels) {
    // With no pixels the result is negative and the colour passed in stays untouched, so callers
    // must test the sign before using it.
    TIEBitmap empty;
    TColor c = 0x123456;
    EXPECT_LT(TImageEnProc(&empty).GetDominantColor(c), 0);
    EXPECT_EQ(c, TColor(0x123456));
    TIEBitmap grey(4, 2, ie8g);
    // Four times 9 and four times 200 among eight pixels, hence 50 percent for either.
    const std::uint8_t values[8] = {9, 9, 9, 200, 200, 200, 200, 9};
    // Copied row by row through ScanLine, as rows need not follow each other directly in memory.
    for (int y = 0; y < 2; ++y) std::memcpy(grey.ScanLine(y), values + 4 * y, 4);
    // A tie: 9 is met first from the top.
    EXPECT_DOUBLE_EQ(TImageEnProc(&grey).GetDominantColor(c), 50.0);
    EXPECT_EQ(c, RGB(9, 9, 9));
}
