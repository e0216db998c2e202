/*
 * Checks three filter option forms against the parameter blocks they edit: moving a control must
 * change the bytes of its own field and leave the rest of the block as it was. Each test puts any
 * starting values it needs into the keeper, builds the form on the stack, drives its controls,
 * then reads the block or the keeper back. Field tests go through a table of cases run in order on
 * one form, so a later case starts from what earlier ones left. The other tests cover what a form
 * shows for a given filter, and what its constructor may write.
 */
#include "FormTestSupport.h"
#include "controls/TMultiSlider.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "forms/actions/TFormActionCompound.h"
#include "forms/actions/TFormActionIPP.h"
#include "forms/actions/TFormActionShift.h"
#include "forms/actions/TFormLayout.h"
#include "gui/TAdvSmoothListBox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>
#include <functional>

using namespace formtest;

namespace {

// The keeper and blocks are ready before a test body starts, but the form is not: each test builds
// its own, so that it can set stored values first and see how the constructor takes them.
class FilterForms : public testing::Test {
protected:
    void SetUp() override {
        resetEngineBlocks();
        window.resize(700, 900);
        host = new QWidget(&window);
        host->setGeometry(0, 0, 40, 880);
    }
    // Goes through the list's current row, as a user's choice would. Qt reports no change when the
    // row is already current, so picking the same row twice in a row triggers nothing the second
    // time.
    static void pick(TAdvSmoothListBox* list, int row) { list->List()->setCurrentRow(row); }
    // Setting the two positions is followed by calling OnChange by hand, once, so the handler sees
    // both new ends together.
    static void slide(TMultiSlider* m, double low, double high) {
        m->SetPosLeft(low);
        m->SetPosRight(high);
        m->OnChange(m);
    }
    // Members are destroyed in reverse order, so the window goes first and the bus last. Forms are
    // locals of the test body and are gone before any of these.
    BusScope bus;
    TDataKeeper keeper;
    QWidget window;
    // Owned by the window as its Qt parent, so nothing here deletes it.
    QWidget* host = nullptr;
};

// One control and the field it must write. The lambdas capture the test's locals by reference,
// which holds because runCases calls them before the test goes on.
struct FieldCase {
    const char* what;
    std::function<void()> act;
    // Byte range allowed to change, counted from the start of the block. It is wider than one
    // field where a control writes several.
    int offset, width;
    std::function<void()> check;
};

// Takes a snapshot around each act and compares the changed offsets with the case's range, which
// catches a write to a wrong neighbour that a check of the field alone would miss.
template <class Block>
void runCases(const Block* block, const std::vector<FieldCase>& cases) {
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = bytesOf(block);
        c.act();
        const auto changed = changedOffsets(before, bytesOf(block));
        // An act that sets the value already stored fails here, so each case needs a value
        // different from the default or from what earlier cases left.
        EXPECT_FALSE(changed.empty());
        EXPECT_TRUE(onlyInside(changed, c.offset, c.width));
        c.check();
    }
}

// ---- Pixel shifting ----------------------------------------------------------

TEST_F(FilterForms, ShiftControlsWriteTheirFields) {
    TFormActionShift form(&window, host, &keeper);
    EXPECT_EQ(keeper.ActionType, 3);
    EXPECT_EQ(form.ActionName(), "Pixels shifting");
    // Read-only view of the keeper's block: changes seen through it come from the form, not from
    // the test.
    const TkreShiftParams* b = keeper.ShiftParams;
    // The stored mode is two above the row in the rows tried: row 1 gives 3, row 23 gives 25. The
    // blue scale range of 0x18 bytes from 0x14 ends at 0x2C, where the invert flag starts. Slider
    // ends round outwards, so 63.6 to 191.2 is stored as 63 to 192.
    runCases(b, {
        {"XOR", [&] { pick(form.listBoxModes, 1); }, 0x00, 4, [&] { EXPECT_EQ(b->ShiftMode, 3); }},
        {"Exclusion", [&] { pick(form.listBoxModes, 23); }, 0x00, 4, [&] { EXPECT_EQ(b->ShiftMode, 25); }},
        {"Bump image color", [&] { pick(form.listBoxModes, 25); }, 0x00, 4, [&] { EXPECT_EQ(b->ShiftMode, 27); }},
        {"bump scale", [&] { form.editBumpScale->Edit()->setText("2.4"); }, 0x0C, 4,
         [&] { EXPECT_FLOAT_EQ(b->BumpScale, 2.4f); }},
        {"bit shift", [&] { form.editBitShift->Edit()->setText("-5"); }, 0x10, 4, [&] { EXPECT_EQ(b->BitShift, -5); }},
        {"blue scale", [&] { slide(form.trackShiftScaleBlue, 63.6, 191.2); }, 0x14, 0x18,
         [&] { EXPECT_EQ(b->ScaleLow[2], 63); EXPECT_EQ(b->ScaleHigh[2], 192); }},
        {"invert", [&] { QTest::mouseClick(form.chkInvertSource, Qt::LeftButton); }, 0x2C, 1,
         [&] { EXPECT_TRUE(b->InvertSource); }},
        {"random", [&] { form.edShiftRandom->Edit()->setText("150"); }, 0x30, 4, [&] { EXPECT_EQ(b->ShiftRandom, 150); }},
    });
}

// The buttons act like a 3 by 3 pad numbered by rows, with Y growing upwards. Button 0 steps by
// (-1, +1), so three presses give (-3, 3); buttons 8 and 7 together add (+1, -2), giving (-2, 1);
// the middle button, 4, sets both to zero.
TEST_F(FilterForms, ShiftPadStepsTheVector) {
    keeper.ShiftParams->ShiftX = 0;
    keeper.ShiftParams->ShiftY = 0;
    TFormActionShift form(&window, host, &keeper);
    // Only presses are sent, never a release, so the step has to happen on the press itself.
    for (int i = 0; i < 3; ++i) QTest::mousePress(form.btnShift[0], Qt::LeftButton);
    EXPECT_EQ(keeper.ShiftParams->ShiftX, -3);
    EXPECT_EQ(keeper.ShiftParams->ShiftY, 3);
    EXPECT_EQ(form.hlabShiftX->text(), "X shift = <b>-3</b>");
    EXPECT_EQ(form.hlabShiftY->text(), "Y shift = <b>3</b>");
    QTest::mousePress(form.btnShift[8], Qt::LeftButton);
    QTest::mousePress(form.btnShift[7], Qt::LeftButton);
    EXPECT_EQ(keeper.ShiftParams->ShiftX, -2);
    EXPECT_EQ(keeper.ShiftParams->ShiftY, 1);
    QTest::mousePress(form.btnShift[4], Qt::LeftButton);
    EXPECT_EQ(keeper.ShiftParams->ShiftX, 0);
    EXPECT_EQ(keeper.ShiftParams->ShiftY, 0);
}

TEST_F(FilterForms, ShiftBumpModesShowTheBumpScale) {
    keeper.ShiftParams->ShiftMode = 2;
    const auto before = bytesOf(keeper.ShiftParams);
    TFormActionShift form(&window, host, &keeper);
    EXPECT_EQ(bytesOf(keeper.ShiftParams), before);   // construction writes nothing
    // The stored mode 2 leaves the list with no row selected.
    EXPECT_EQ(form.listBoxModes->ItemIndex(), -1);
    pick(form.listBoxModes, 24);
    // The fixture does not show the window, so plain visibility would be false throughout.
    // isVisibleTo asks whether the widget would show if the form did.
    EXPECT_TRUE(form.editBumpScale->isVisibleTo(&form));
    EXPECT_FALSE(form.panShiftScale->isVisibleTo(&form));
    pick(form.listBoxModes, 1);
    EXPECT_FALSE(form.editBumpScale->isVisibleTo(&form));
    EXPECT_TRUE(form.panShiftScale->isVisibleTo(&form));
}

// ---- IPP filters ---------------------------------------------------------------

TEST_F(FilterForms, IppControlsWriteTheirFields) {
    TFormActionIPP form(&window, host, &keeper);
    EXPECT_EQ(keeper.ActionType, 10);
    const TkreFilterIppParams* b = keeper.FilterIppParams;
    // Order matters here. A new kernel size recentres the anchor: 7 gives anchor 3 with a maximum
    // of 6, and 4 gives 1, even though the anchor had just been set to 6. The kernel range is
    // therefore 12 bytes, reaching through AnchorX at 0x20. Filter 11 stays picked after the first
    // case, so the later fields must be written whichever group is attached.
    runCases(b, {
        {"Wiener", [&] { pick(form.listBoxModes, 11); }, 0x00, 4, [&] { EXPECT_EQ(b->FilterId, 11); }},
        {"border", [&] { form.comboBorder->setCurrentIndex(2); }, 0x04, 4, [&] { EXPECT_EQ(b->Border, 2); }},
        {"blue", [&] { QTest::mouseClick(form.chkBlue, Qt::LeftButton); }, 0x08, 1, [&] { EXPECT_EQ(b->ChannelBlue, 0); }},
        {"red", [&] { QTest::mouseClick(form.chkRed, Qt::LeftButton); }, 0x0A, 1, [&] { EXPECT_EQ(b->ChannelRed, 0); }},
        {"radius x", [&] { form.editRadiusX->Edit()->setText("7"); }, 0x0C, 4, [&] { EXPECT_EQ(b->RadiusX, 7); }},
        {"radius y", [&] { form.editRadiusY->Edit()->setText("9"); }, 0x10, 4, [&] { EXPECT_EQ(b->RadiusY, 9); }},
        {"kernel x", [&] { form.editKernelX->Edit()->setText("7"); }, 0x18, 12,
         [&] { EXPECT_EQ(b->KernelX, 7); EXPECT_EQ(b->AnchorX, 3); EXPECT_EQ(form.editAnchorX->MaxInt(), 6); }},
        {"anchor x", [&] { form.editAnchorX->Edit()->setText("6"); }, 0x20, 4, [&] { EXPECT_EQ(b->AnchorX, 6); }},
        {"kernel x 4", [&] { form.editKernelX->Edit()->setText("4"); }, 0x18, 12,
         [&] { EXPECT_EQ(b->KernelX, 4); EXPECT_EQ(b->AnchorX, 1); }},
        {"anchor y", [&] { form.editAnchorY->Edit()->setText("1"); }, 0x24, 4, [&] { EXPECT_EQ(b->AnchorY, 1); }},
        {"noise", [&] { form.editNoise->Edit()->setText("0.5"); }, 0x28, 4, [&] { EXPECT_FLOAT_EQ(b->Noise, 0.5f); }},
        {"sigma colour", [&] { form.editSigmaColor->Edit()->setText("1200"); }, 0x2C, 4,
         [&] { EXPECT_EQ(b->SigmaColor, 1200.0f); }},
        {"sigma space", [&] { form.editSigmaSpace->Edit()->setText("33"); }, 0x30, 4, [&] { EXPECT_EQ(b->SigmaSpace, 33.0f); }},
        {"deviation", [&] { form.editStDev->Edit()->setText("4.5"); }, 0x34, 4, [&] { EXPECT_FLOAT_EQ(b->StdDev, 4.5f); }},
        {"5x5", [&] { form.rbgFixedMask->Button(1)->click(); }, 0x38, 1, [&] { EXPECT_EQ(b->FixedMask3x3, 0); }},
        {"radius", [&] { form.editRadius->Edit()->setText("3"); }, 0x14, 4, [&] { EXPECT_EQ(b->Radius, 3); }},
    });
}

TEST_F(FilterForms, IppGroupsPerFilter) {
    TFormActionIPP form(&window, host, &keeper);
    for (int id = 0; id < 22; ++id) {
        pick(form.listBoxModes, id);
        const QStringList groups = form.dxLayoutControl1->AttachedCaptions();
        EXPECT_EQ(groups, QStringList({"Filters", "Options", "Filter params"})) << id;
        // All four parameter groups carry the caption "Filter params", so the captions cannot tell
        // them apart and the attached group itself is checked. Ids 6 to 10 and 18 to 21 fall
        // through to groupFixed.
        CollapsibleGroup* expected = (id <= 1 || id == 4 || id == 5) ? form.groupRadiusXY
                                     : (id == 2 || id == 3)        ? form.groupRadius
                                     : (id >= 11 && id <= 17)      ? form.groupKernel
                                                                   : form.groupFixed;
        EXPECT_TRUE(form.dxLayoutControl1->IsAttached(expected)) << id;
        // Filters 2 and 3 share one group, so a panel inside it has to be switched as well.
        if (id == 2 || id == 3) {
            EXPECT_EQ(form.panIppBilateral->isVisibleTo(&form), id == 2);
            EXPECT_EQ(form.panIppGaussian->isVisibleTo(&form), id == 3);
        }
        if (id >= 11 && id <= 17) EXPECT_EQ(form.panWiener->isVisibleTo(&form), id == 11);
    }
}

TEST_F(FilterForms, IppRadiusRaisesTheDeviationFloorAndWritesWhatIsShown) {
    // Below the floor that radius 15 brings, so the edit must lift 1.0 to 1.5 and store it too,
    // keeping the block equal to what is shown.
    keeper.FilterIppParams->StdDev = 1.0f;
    TFormActionIPP form(&window, host, &keeper);
    form.editRadius->Edit()->setText("15");
    EXPECT_DOUBLE_EQ(form.editStDev->MinFloat(), 1.5);
    EXPECT_DOUBLE_EQ(form.editStDev->FloatValue(), 1.5);
    EXPECT_FLOAT_EQ(keeper.FilterIppParams->StdDev, 1.5f);
}

TEST_F(FilterForms, IppConstructionWritesNothingAndShowsConvolutionAsNoFilter) {
    // An id with no row of its own: nothing is selected and no parameter group is attached, yet
    // the stored id must survive construction.
    keeper.FilterIppParams->FilterId = 23;
    keeper.FilterIppParams->FixedMask3x3 = 0;
    const auto before = bytesOf(keeper.FilterIppParams);
    TFormActionIPP form(&window, host, &keeper);
    EXPECT_EQ(bytesOf(keeper.FilterIppParams), before);
    EXPECT_EQ(form.listBoxModes->ItemIndex(), -1);
    EXPECT_EQ(form.dxLayoutControl1->AttachedCaptions(), QStringList({"Filters", "Options"}));
    // The flag is inverted against the button index: 0 selects button 1, the 5x5 mask.
    EXPECT_EQ(form.rbgFixedMask->ItemIndex(), 1);
    EXPECT_EQ(form.listBoxModes->Tag(21), 21);
}

// Here the constructor does write. Anchors count from zero, so a kernel of 4 allows 0 to 3 and the
// stored 9 becomes 3. Unlike an edit of the kernel size, this clamps rather than recentres.
TEST_F(FilterForms, IppStoredAnchorBeyondItsKernelIsPulledIn) {
    keeper.FilterIppParams->KernelX = 4;
    keeper.FilterIppParams->AnchorX = 9;
    TFormActionIPP form(&window, host, &keeper);
    EXPECT_EQ(form.editAnchorX->IntValue(), 3);
    EXPECT_EQ(keeper.FilterIppParams->AnchorX, 3);
}

// ---- Compound filters ----------------------------------------------------------

TEST_F(FilterForms, CompoundShowsTheKeepersChainAndWritesIt) {
    keeper.CompoundModeIndex = 5;
    // Deliberately differs from the keeper's index 5: the index wins, and the constructor copies
    // it into the first four bytes of the block.
    keeper.CompoundIppParams->CompoundMode = 2;
    const auto before = bytesOf(keeper.CompoundIppParams);
    TFormActionCompound form(&window, host, &keeper);
    EXPECT_EQ(keeper.ActionType, 13);
    EXPECT_EQ(form.listBoxModes->ItemIndex(), 5);
    EXPECT_TRUE(onlyInside(changedOffsets(before, bytesOf(keeper.CompoundIppParams)), 0, 4));
    EXPECT_EQ(keeper.CompoundIppParams->CompoundMode, 5);
    const QStringList expected[8] = {
        {"Filters", "Options", "Basic params"},
        {"Filters", "Options", "Basic params", "Additional params"},
        {"Filters", "Options", "Basic params", "Additional params"},
        {"Filters", "Options", "Basic params", "Additional params"},
        {"Filters", "Options", "Basic params", "Additional params"},
        {"Filters", "Options", "Basic params", "Additional params"},
        {"Filters", "Options", "Basic params", "Additional params"},
        {"Filters", "Options", "Basic params", "Additional params"}};
    for (int m = 0; m < 8; ++m) {
        pick(form.listBoxModes, m);
        EXPECT_EQ(keeper.CompoundModeIndex, m);
        EXPECT_EQ(keeper.CompoundIppParams->CompoundMode, m);
        EXPECT_EQ(form.dxLayoutControl1->AttachedCaptions(), expected[m]) << m;
        // The basic group is the kernel for modes 5 and 6 and the radius otherwise. The additional
        // one is the range for 1 to 6 and the K factor for 7; mode 0 has none.
        EXPECT_EQ(form.dxLayoutControl1->IsAttached(form.groupKernel), m == 5 || m == 6) << m;
        EXPECT_EQ(form.dxLayoutControl1->IsAttached(form.groupRadius), !(m == 5 || m == 6)) << m;
        EXPECT_EQ(form.dxLayoutControl1->IsAttached(form.groupKFactor), m == 7) << m;
        EXPECT_EQ(form.dxLayoutControl1->IsAttached(form.groupRange), m >= 1 && m <= 6) << m;
    }
}

TEST_F(FilterForms, CompoundControlsWriteTheirFields) {
    TFormActionCompound form(&window, host, &keeper);
    const TkreCompoundIppParams* b = keeper.CompoundIppParams;
    // Kernel edits have a range of only four bytes here, as no anchor follows them. The range
    // slider writes both ends, hence eight bytes, with the same outward rounding to 63 and 192.
    runCases(b, {
        {"border", [&] { form.comboBorder->setCurrentIndex(1); }, 0x04, 4, [&] { EXPECT_EQ(b->Border, 1); }},
        {"green", [&] { QTest::mouseClick(form.chkGreen, Qt::LeftButton); }, 0x09, 1, [&] { EXPECT_EQ(b->ChannelGreen, 0); }},
        {"red", [&] { QTest::mouseClick(form.chkRed, Qt::LeftButton); }, 0x0A, 1, [&] { EXPECT_EQ(b->ChannelRed, 0); }},
        {"radius x", [&] { form.editRadiusX->Edit()->setText("12"); }, 0x0C, 4, [&] { EXPECT_EQ(b->RadiusX, 12); }},
        {"radius y", [&] { form.editRadiusY->Edit()->setText("2"); }, 0x10, 4, [&] { EXPECT_EQ(b->RadiusY, 2); }},
        {"kernel x", [&] { form.editKernelX->Edit()->setText("9"); }, 0x14, 4, [&] { EXPECT_EQ(b->KernelX, 9); }},
        {"kernel y", [&] { form.editKernelY->Edit()->setText("11"); }, 0x18, 4, [&] { EXPECT_EQ(b->KernelY, 11); }},
        {"range", [&] { slide(form.trackRange, 63.6, 191.2); }, 0x1C, 8,
         [&] { EXPECT_EQ(b->RangeLow, 63); EXPECT_EQ(b->RangeHigh, 192); }},
        {"out low", [&] { form.rgpRange->Button(3)->click(); }, 0x24, 4, [&] { EXPECT_EQ(b->RangeMode, 3); }},
        {"k factor", [&] { form.editKFactor->Edit()->setText("0.25"); }, 0x28, 4, [&] { EXPECT_FLOAT_EQ(b->KFactor, 0.25f); }},
        {"distance", [&] { form.comboDistance->setCurrentIndex(1); }, 0x2C, 4, [&] { EXPECT_EQ(b->Distance, 1); }},
    });
}

}  // namespace
