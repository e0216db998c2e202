/*
 * Checks that the spreader form shows the groups its mode calls for and that each control writes
 * to its own place in the keeper's SpreadParams block. Writes are tested by taking the block's
 * bytes before and after an action and comparing which offsets changed, so a stray write to a
 * neighbouring field is caught as well. The warp tests deal with a list the user can reorder,
 * while the block stays indexed by style. The fixture resets the engine blocks and the global IPP
 * flag before each test, and a form has to be made after the block holds its starting values.
 */
#include "FormTestSupport.h"
#include "controls/TMultiSlider.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TQilHelper.h"
#include "forms/actions/TFormActionSpread.h"
#include "forms/actions/TFormLayout.h"
#include "gui/TAdvSmoothListBox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <memory>

using namespace formtest;

namespace {

class SpreadForm : public testing::Test {
protected:
    void SetUp() override {
        resetEngineBlocks();
        // A global that outlives the fixture. One test below turns it off, so it is set again here
        // for whichever test runs next.
        TQilHelper::IppInstalled = true;
        window.resize(700, 1000);
        host = new QWidget(&window);
        host->setGeometry(0, 0, 40, 980);
    }
    std::unique_ptr<TFormActionSpread> make() { return std::make_unique<TFormActionSpread>(&window, host, &keeper); }
    static void pick(TAdvSmoothListBox* list, int row) { list->List()->setCurrentRow(row); }
    BusScope bus;
    TDataKeeper keeper;
    QWidget window;
    QWidget* host = nullptr;
};

TEST_F(SpreadForm, EachModeShowsItsGroupsInOrder) {
    auto form = make();
    EXPECT_EQ(form->ActionName(), "Spreader");
    EXPECT_EQ(keeper.ActionType, 6);
    // The order within a row counts: for mode 4 the picker stands before the blender.
    const QStringList expected[5] = {
        {"Spreading mode", "Spread drawing mode", "Color picker mode"},
        {"Spreading mode", "Blender"},
        {"Spreading mode", "Color picker mode", "Color mode"},
        {"Spreading mode", "Shuffler mode"},
        {"Spreading mode", "Color picker mode", "Blender", "Warping style"}};
    for (int m = 0; m < 5; ++m) {
        pick(form->listBoxModes, m);
        EXPECT_EQ(keeper.SpreadParams->SpreadMode, m);
        EXPECT_EQ(form->dxLayoutControl1->AttachedCaptions(), expected[m]) << m;
    }
    // Two groups share the caption "Color picker mode", so the captions cannot tell them apart.
    // After the loop ends on mode 4, the warp one must be attached and the spread one not.
    EXPECT_TRUE(form->dxLayoutControl1->IsAttached(form->groupPickerWarp));
    EXPECT_FALSE(form->dxLayoutControl1->IsAttached(form->groupPickerSpread));
}

TEST_F(SpreadForm, ControlsWriteTheirFields) {
    auto form = make();
    const TkreSpreadParams* b = keeper.SpreadParams;
    struct Case {
        const char* what;
        std::function<void()> act;
        // The byte range in the block that the action may touch. Luminance covers 8 bytes, as its
        // low and high ends are two fields of 4.
        int offset, width;
        std::function<void()> check;
    } cases[] = {
        {"blend in", [&] { form->editBlenderIn->Edit()->setText("30"); }, 0x04, 4, [&] { EXPECT_EQ(b->BlenderIn, 30); }},
        {"blend out", [&] { form->editBlenderOut->Edit()->setText("70"); }, 0x08, 4, [&] { EXPECT_EQ(b->BlenderOut, 70); }},
        {"combine XOR", [&] { pick(form->listBoxSpreadModes, 1); }, 0x0C, 4, [&] { EXPECT_EQ(b->SpreadCombineMode, 3); }},
        {"combine Exclusion", [&] { pick(form->listBoxSpreadModes, 23); }, 0x0C, 4,
         [&] { EXPECT_EQ(b->SpreadCombineMode, 25); }},
        {"picker", [&] { form->rgpSpreadPickerMode->Button(2)->click(); }, 0x10, 4, [&] { EXPECT_EQ(b->PickerMode, 2); }},
        {"multicolour", [&] { pick(form->listBoxSpreadMC, 7); }, 0x14, 4, [&] { EXPECT_EQ(b->MulticolorMode, 7); }},
        {"walker", [&] { QTest::mouseClick(form->chkMcRandomWalker, Qt::LeftButton); }, 0x18, 1,
         [&] { EXPECT_EQ(b->RandomWalker, !keeper.SpreadParams->RandomWalker ? 0 : 1); }},
        {"entries", [&] { form->editMcPalCount->Edit()->setText("16"); }, 0x1C, 4, [&] { EXPECT_EQ(b->PaletteEntries, 16); }},
        {"shuffler", [&] { pick(form->listBoxShufflerMode, 3); }, 0x20, 4, [&] { EXPECT_EQ(b->ShufflerMode, 3); }},
        {"distance", [&] { form->editShufflerDistance->Edit()->setText("42"); }, 0x24, 4,
         [&] { EXPECT_EQ(b->ShufflerDistance, 42); }},
        {"random distance", [&] { QTest::mouseClick(form->chkShufflerRandomDistance, Qt::LeftButton); }, 0x28, 1, [] {}},
        {"group", [&] { form->editShufflerGroupSize->Edit()->setText("30"); }, 0x2C, 4,
         [&] { EXPECT_EQ(b->ShufflerGroupSize, 30); }},
        {"luminance", [&] {
             // The positions are set in code and OnChange is then called by hand, once for both.
             // The range is rounded outwards, 63.6 down to 63 and 191.2 up to 192, so it still
             // covers what was chosen.
             form->trackShufflerLuminance->SetPosLeft(63.6);
             form->trackShufflerLuminance->SetPosRight(191.2);
             form->trackShufflerLuminance->OnChange(form->trackShufflerLuminance);
         }, 0x30, 8, [&] { EXPECT_EQ(b->LuminanceLow, 63); EXPECT_EQ(b->LuminanceHigh, 192); }},
        {"sort", [&] { form->comboShufflerSortGroup->setCurrentIndex(2); }, 0x38, 4,
         [&] { EXPECT_EQ(b->ShufflerSortGroup, 2); }},
        {"warp picker", [&] { form->rgpWarpPickerMode->Button(5)->click(); }, 0x3C, 4,
         [&] { EXPECT_EQ(b->WarperPickerMode, 5); }},
        {"same range", [&] { QTest::mouseClick(form->chkWarpSameRange, Qt::LeftButton); }, 0xA0, 1,
         [&] { EXPECT_EQ(b->WarpSameRange, 1); }},
        {"mode", [&] { pick(form->listBoxModes, 3); }, 0x00, 4, [&] { EXPECT_EQ(b->SpreadMode, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = bytesOf(b);
        c.act();
        const auto changed = changedOffsets(before, bytesOf(b));
        // Needed beside the range check, which says nothing about a control that wrote nothing at
        // all.
        EXPECT_FALSE(changed.empty());
        EXPECT_TRUE(onlyInside(changed, c.offset, c.width));
        c.check();
    }
}

TEST_F(SpreadForm, ConstructionWritesNothingAndUnknownCombineStays) {
    // No row stands for the value 2: the list's row 1 stores 3. The form must then select nothing
    // (-1) and leave the 2 in place instead of replacing it with a row's value.
    keeper.SpreadParams->SpreadCombineMode = 2;
    keeper.SpreadParams->SpreadMode = 3;
    keeper.SpreadParams->ShufflerMode = 3;
    const auto before = bytesOf(keeper.SpreadParams);
    auto form = make();
    // Filling the controls must not pass for user input; the whole block is compared, so a
    // write-back to any of its fields shows.
    EXPECT_EQ(bytesOf(keeper.SpreadParams), before);
    EXPECT_EQ(form->listBoxSpreadModes->ItemIndex(), -1);
    EXPECT_TRUE(form->trackShufflerLuminance->isVisibleTo(form.get()));
    for (int mode = 0; mode < 5; ++mode) {
        pick(form->listBoxShufflerMode, mode);
        // Mode 0 uses the distance alone, modes 1 and 2 add the group size, and mode 3 adds
        // luminance and sorting as well.
        EXPECT_EQ(form->editShufflerGroupSize->isVisibleTo(form.get()), mode != 0) << mode;
        EXPECT_EQ(form->trackShufflerLuminance->isVisibleTo(form.get()), mode == 3) << mode;
        EXPECT_EQ(form->comboShufflerSortGroup->isVisibleTo(form.get()), mode == 3) << mode;
        EXPECT_TRUE(form->editShufflerDistance->isVisibleTo(form.get()));
    }
    pick(form->listBoxModes, 2);
    pick(form->listBoxSpreadMC, 5);
    // The panel's limit lies between these two rows: 5 hides it and 6 shows it.
    EXPECT_FALSE(form->panSpreadMC->isVisibleTo(form.get()));
    pick(form->listBoxSpreadMC, 6);
    EXPECT_TRUE(form->panSpreadMC->isVisibleTo(form.get()));
}

TEST_F(SpreadForm, WithoutIppTheWarperCannotBeChosenButAStoredOneShows) {
    TQilHelper::IppInstalled = false;
    auto form = make();
    EXPECT_FALSE(form->listBoxModes->ItemEnabled(4));
    // Selecting by code gets past what a disabled row does to the mouse, so the form has to hold
    // back the write itself.
    pick(form->listBoxModes, 4);
    EXPECT_NE(keeper.SpreadParams->SpreadMode, 4);
    // The old form goes first, so the stored 4 is met by a newly made form. It shows the warp
    // group although the row cannot be chosen.
    form.reset();
    keeper.SpreadParams->SpreadMode = 4;
    form = make();
    EXPECT_TRUE(form->dxLayoutControl1->IsAttached(form->groupWarp));
}

TEST_F(SpreadForm, WarpStylesAreIndexedByTheirTag) {
    auto form = make();
    TkreSpreadParams* b = keeper.SpreadParams;
    EXPECT_EQ(form->listWarp->item(0)->text(), "Blob: range = 100, strength = 250");
    EXPECT_EQ(form->listWarp->item(2)->text(), "Twirl: range = 100, angle = 10.000");
    EXPECT_EQ(form->editWarpParam2->CheckLabel()->Caption(), "Strength");

    // Loads style 2 into the shared editors: the second one turns from a whole-number strength
    // into a fractional angle, so its mode and caption change with the style.
    form->listWarpClick(2);
    EXPECT_EQ(form->editWarpParam2->EditMode(), TqlSpinSlider::teFloat);
    EXPECT_EQ(form->editWarpParam2->CheckLabel()->Caption(), "Angle");
    form->editWarpParam2->Edit()->setText("12.5");
    EXPECT_DOUBLE_EQ(b->WarpParam[2], 12.5);
    EXPECT_EQ(form->listWarp->item(2)->text(), "Twirl: range = 100, angle = 12.500");

    // Reordered: the block still follows each item's style.
    EXPECT_FALSE(form->listWarpDragOver(2));   // onto itself
    // The list has five styles, rows 0 to 4. A refused target leaves nothing to drop, so ending
    // the drag must keep the order.
    EXPECT_FALSE(form->listWarpDragOver(7));   // onto no item
    form->listWarpEndDrag();
    EXPECT_EQ(form->listWarp->item(2)->data(Qt::UserRole).toInt(), 2);
    // Row 2 is still the one selected by the click above. Twirl moves to the top and Blob from row
    // 0 to row 1.
    ASSERT_TRUE(form->listWarpDragOver(0));
    form->listWarpEndDrag();
    EXPECT_EQ(form->listWarp->item(0)->data(Qt::UserRole).toInt(), 2);
    EXPECT_EQ(form->listWarp->currentRow(), 0);
    form->listWarp->item(1)->setCheckState(Qt::Checked);   // "Blob:" now stands second
    // Blob is style 0, so its check mark goes to WarpOn[0] although it now stands in row 1.
    // Indexing by row would switch on another style.
    EXPECT_EQ(b->WarpOn[0], 1);
    form->listWarpClick(1);
    EXPECT_EQ(form->editWarpParam2->EditMode(), TqlSpinSlider::teInt);
    form->editWarpParam2->Edit()->setText("300");
    EXPECT_EQ(b->WarpParam[0], 300.0);
    EXPECT_EQ(b->WarpParam[2], 12.5);

    QTest::mouseClick(form->chkWarpSameRange, Qt::LeftButton);
    // With the shared range on, one edit reaches all five styles, in the block and in the list
    // texts, and leaves each style's second parameter alone: Blob keeps 300.
    form->editWarpParam1->Edit()->setText("77");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b->WarpRange[i], 77) << i;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(form->listWarp->item(i)->text().contains("range = 77,")) << i;
    EXPECT_EQ(form->listWarp->item(1)->text(), "Blob: range = 77, strength = 300");
}

TEST_F(SpreadForm, MaskOptionsExcludeEachOther) {
    auto form = make();
    TkreSpreadParams* b = keeper.SpreadParams;
    QTest::mouseClick(form->chkWarpMaskHard, Qt::LeftButton);
    EXPECT_EQ(b->WarpMaskHard, 1);
    QTest::mouseClick(form->chkWarpMaskSoft, Qt::LeftButton);
    EXPECT_EQ(b->WarpMaskSoft, 1);
    EXPECT_EQ(b->WarpMaskHard, 0);
    // The other option's check mark has to go as well as its field, or the form would show both as
    // chosen.
    EXPECT_FALSE(form->chkWarpMaskHard->Checked());
    // A second click on the active option clears it without bringing the other back, so neither
    // being set is a valid state.
    QTest::mouseClick(form->chkWarpMaskSoft, Qt::LeftButton);
    EXPECT_EQ(b->WarpMaskSoft, 0);
    EXPECT_EQ(b->WarpMaskHard, 0);
}

}  // namespace
