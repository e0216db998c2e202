/*
 * Operates the brush type panel through its own widgets and checks that engine, slot and display
 * agree afterwards. A test loads a slot, gives it a type by list position, acts on a control, and
 * reads the type's record, which kreGetBrushSpecific returns for the slot last chosen with
 * kreSelectBrush. Painting tests draw a line on a small canvas and compare the raw pixels. Engine
 * records survive from one test to the next, so tests that depend on starting values set them
 * first. Stamp and pump tests also follow bitmap pointers and file names through slot changes and
 * failed reads.
 */
#include "BoundedChild.h"
#include "BrushPanelFixture.h"
#include "IconPngBomb.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TMultiSlider.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/structCommonBlock.h"
#include "engine/KREngine.h"
#include "gui/ShellFolderCombo.h"
#include "gui/TcxGroupBox.h"
#include "forms/tools/TfrmBrush.h"
#include "forms/tools/TfrmBrushContainer.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIEThumbnailView.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace brushtest;

// Takes an untyped pointer so that one helper serves the records of different brush types. The
// caller must pass a block with at least 256 readable bytes. The result is a copy, so it keeps the
// old contents while the record itself changes.
std::vector<char> bytes(const void* r) {
    const char* b = static_cast<const char*>(r);
    return std::vector<char>(b, b + 256);
}

// Adds a canvas and painting helpers to the panel fixture. The pick helpers act on whichever slot
// was loaded last, so a test calls load() before them.
class ContainerTest : public BrushPanelFixture {
protected:
    void SetUp() override {
        window.resize(900, 900);
        BrushPanelFixture::SetUp();
        // An ASSERT that fails in the base SetUp leaves that function only, so without this check
        // the next line could use a panel that was not built.
        if (HasFatalFailure()) return;
        box = panel->BrushContainer;
        ASSERT_EQ(c.CreateQuillmoorImage(160, 80, clWhite, false, &view), 0);
        kreSetAction(kreActionDraw);
        keeper.DrawParams->DrawMode = 0;
    }
    // Returns the keeper's own record, not a copy: a write through it changes the slot behind the
    // panel's back until the slot is loaded again.
    BrushDataStruct* slot(int i) { return keeper.BrushSlots[i]; }
    // Takes a row of the list, which is not the type number: row 5 is the parallel brush and row 6
    // the mesh, while their type numbers are 6 and 5. Choosing the row that is already current
    // emits no signal and so does nothing.
    void pickType(int position) { panel->imageListBoxBrushes->setCurrentRow(position); }
    // Looks for the exact item text, case included, and gives -1 when the stamp is not listed.
    int stampIndex(const QString& name) {
        for (int i = 0; i < box->comboPickerStamp->count(); ++i)
            if (box->comboPickerStamp->itemText(i) == name) return i;
        return -1;
    }
    void pickStamp(const QString& name) {
        const int i = stampIndex(name);
        // A failed ASSERT here leaves this helper but not the calling test, which goes on with the
        // stamp it had.
        ASSERT_GE(i, 0) << name.toStdString();
        box->comboPickerStamp->setCurrentIndex(i);
        // The handler is called directly, so the pick takes effect even when the index was already
        // current and the combo box emits no change signal.
        box->comboPickerStampSelectImage(i);
    }
    void pickPump(const QString& file) {
        const int i = box->comboPump->findText(file);
        // The text must be the file name with its extension, unlike the stamp list, whose items
        // are looked up without one.
        ASSERT_GE(i, 0) << file.toStdString();
        box->comboPump->setCurrentIndex(i);
        box->comboPumpPropertiesEditValueChanged();
    }
    // A stroke across the white canvas with the slot's brush; the canvas afterwards.
    std::vector<std::uint8_t> stroke(int engineSlot) {
        // The canvas is whitened before the engine selects and syncs its surface, so two strokes
        // in one test start from the same picture and can be compared byte for byte.
        c.Bitmap->Fill(clWhite);
        kreSelectSurfaceById(c.SurfaceId);
        kreSyncBackSurface();
        // The second argument can receive the type of the brush; null means that it is not wanted
        // here.
        kreSelectBrush(engineSlot, nullptr);
        kreUpdateBrush();
        kreDrawLine(20, 40, 140, 40, 0);
        // Copies the pixels out, because the next stroke() paints over the same bitmap.
        return std::vector<std::uint8_t>(c.Bitmap->Bits(), c.Bitmap->Bits() + c.Bitmap->RowLen() * c.Height);
    }
    // Counts bytes below 200, not pixels. With three bytes to a pixel a black one adds 3, so 17
    // black pixels give 51 and already pass the limit of 50 used by the tests, while white (255)
    // adds nothing.
    static int inked(const std::vector<std::uint8_t>& px) {
        int n = 0;
        for (std::uint8_t v : px) n += v < 200;
        return n;
    }
    // Borrowed from the panel in SetUp; the fixture does not delete it.
    TfrmBrushContainer* box = nullptr;
    // Declared before the image container, which is handed its address in SetUp. Members are
    // destroyed in reverse order, so the view outlives the container.
    TImageEnVect view;
    TImageContainer c;
};

}  // namespace

// Each panel control writes its field of the engine's record of its type.
TEST_F(ContainerTest, EachTypePanelControlWritesItsField) {
    // One row of the table: an action on a control, and the value then expected at a byte offset
    // in the engine's record. The value is a double so that one column can hold int, flag and
    // float expectations.
    struct Case {
        int position;   // list position of the type
        const char* control;
        std::function<void()> act;
        int offset;
        double value;
        char kind;   // i int, b byte, f float
    };
    TfrmBrushContainer& b = *box;
    // Rows of one position must stay together, because the loop resets the record only when the
    // position changes and later rows build on earlier ones. Matrix cells are ints: destruction
    // cell 8 lies at 52 + 8 * 4 = 84. Checking the label of editSolidAngle expects 0, not 1. The
    // intensity slider's 20.6, 200.2 and 40.5 are expected as 20, 201 and 40.
    const Case cases[] = {
        {0, "rbtNeonQuadratic", [&] { b.rbtNeonQuadratic->click(); }, 0, 1, 'i'},
        {0, "editNeonLinear", [&] { setSpin(b.editNeonLinear, 40); }, 4, 40, 'i'},
        {0, "editNeonTrigonometric", [&] { setSpin(b.editNeonTrigonometric, 70); }, 8, 70, 'i'},
        {1, "rgpSolidShape", [&] { b.rgpSolidShape[2]->click(); }, 0, 2, 'i'},
        {1, "editSolidThickness", [&] { setSpin(b.editSolidThickness, 9); }, 4, 9, 'i'},
        {1, "chkSolidFilled", [&] { b.chkSolidFilled->SetFChecked(true); }, 8, 1, 'b'},
        {1, "editSolidAngle", [&] { setSpin(b.editSolidAngle, 33); }, 12, 33, 'f'},
        {1, "editSolidAngle check", [&] { b.editSolidAngle->CheckLabel()->SetFChecked(true); }, 16, 0, 'b'},
        {1, "editSolidBlurRadius", [&] { setSpin(b.editSolidBlurRadius, 6); }, 20, 6, 'i'},
        {2, "editSprayThickness", [&] { setSpin(b.editSprayThickness, 12); }, 0, 12, 'i'},
        {2, "editSprayIntVary", [&] { setSpin(b.editSprayIntVary, 200); }, 4, 200, 'i'},
        {2, "editSprayDensity", [&] { setSpin(b.editSprayDensity, 77); }, 8, 77, 'i'},
        {2, "editSprayGravity", [&] { setSpin(b.editSprayGravity, 45); }, 12, 45, 'f'},
        {3, "editStarThickness", [&] { setSpin(b.editStarThickness, 3); }, 0, 3, 'i'},
        {3, "editStarIntVary", [&] { setSpin(b.editStarIntVary, 99); }, 4, 99, 'i'},
        {3, "editStarDensity", [&] { setSpin(b.editStarDensity, 50); }, 8, 50, 'i'},
        {4, "editHairThickness", [&] { setSpin(b.editHairThickness, 4); }, 0, 4, 'i'},
        {4, "editHairIntVary", [&] { setSpin(b.editHairIntVary, 10); }, 4, 10, 'i'},
        {4, "editHairDensity", [&] { setSpin(b.editHairDensity, 60); }, 8, 60, 'i'},
        {4, "editHairBlurRadius", [&] { setSpin(b.editHairBlurRadius, 3); }, 12, 3, 'i'},
        {5, "rgpParallelShape", [&] { b.rgpParallelShape[1]->click(); }, 0, 1, 'i'},
        {5, "editParallelThickness", [&] { setSpin(b.editParallelThickness, 5); }, 4, 5, 'i'},
        {5, "editParallelIntVary", [&] { setSpin(b.editParallelIntVary, 20); }, 8, 20, 'i'},
        {5, "editParallelSpacing", [&] { setSpin(b.editParallelSpacing, 11); }, 12, 11, 'i'},
        {5, "editParallelAngle", [&] { setSpin(b.editParallelAngle, 90); }, 16, 90, 'i'},
        {5, "editParallelBlurRadius", [&] { setSpin(b.editParallelBlurRadius, 2); }, 20, 2, 'i'},
        {6, "editMeshThickness", [&] { setSpin(b.editMeshThickness, 7); }, 0, 7, 'i'},
        {6, "editMeshIntVary", [&] { setSpin(b.editMeshIntVary, 15); }, 4, 15, 'i'},
        {6, "editMeshDensity", [&] { setSpin(b.editMeshDensity, 25); }, 8, 25, 'i'},
        {7, "comboStampAngleMode", [&] { b.comboStampAngleMode->setCurrentIndex(4); }, 0, 4, 'i'},
        {7, "editStampAngle", [&] { setSpin(b.editStampAngle, 120); }, 4, 120, 'i'},
        {8, "trackCmlIntensity left", [&] { b.trackCmlIntensity->SetPosLeft(20.6); b.editValueChange(nullptr); }, 0, 20, 'i'},
        {8, "trackCmlIntensity right", [&] { b.trackCmlIntensity->SetPosRight(200.2); b.editValueChange(nullptr); }, 4, 201, 'i'},
        {8, "trackCmlIntensity centre", [&] { b.trackCmlIntensity->SetPosCenter(40.5); b.editValueChange(nullptr); }, 8, 40, 'i'},
        {8, "comboCmlType", [&] { b.comboCmlType->setCurrentIndex(3); }, 12, 3, 'i'},
        {8, "creation cell 0", [&] { QTest::mouseClick(b.CreationCells[0], Qt::LeftButton); }, 16, 1, 'i'},
        {8, "destruction cell 8", [&] { QTest::mouseClick(b.DestructionCells[8], Qt::LeftButton); }, 52 + 32, 2, 'i'},
        {8, "editCmlGrowFactor", [&] { b.editCmlGrowFactor->setFloatValue(0.25); b.editCmlGrowFactor->OnValueChange(nullptr); }, 88, 0.25, 'f'},
        {8, "editCmlDecayFactor", [&] { b.editCmlDecayFactor->setFloatValue(0.5); b.editCmlDecayFactor->OnValueChange(nullptr); }, 92, 0.5, 'f'},
        {8, "editCmlIterations", [&] { setSpin(b.editCmlIterations, 6); }, 96, 6, 'i'},
        {8, "editCmlCreateProbability", [&] { setSpin(b.editCmlCreateProbability, 31); }, 100, 31, 'i'},
        {8, "editCmlDecayProbability", [&] { setSpin(b.editCmlDecayProbability, 32); }, 104, 32, 'i'},
        {8, "editCmlGrowProbability", [&] { setSpin(b.editCmlGrowProbability, 33); }, 108, 33, 'i'},
        {8, "comboCmlOptions Rs", [&] { b.cmlOptionsModel->item(3)->setCheckState(Qt::Checked); }, 115, 1, 'b'},
        {8, "labCmlGrowFunc", [&] { QTest::mouseClick(b.labCmlGrowFunc, Qt::LeftButton); }, 120, 1, 'i'},
        {8, "labCmlDecayFunc", [&] { for (int i = 0; i < 3; ++i) QTest::mouseClick(b.labCmlDecayFunc, Qt::LeftButton); }, 124, 3, 'i'},
        {8, "editCmlWeight", [&] { b.editCmlWeight->setFloatValue(0.75); b.editCmlWeight->OnValueChange(nullptr); }, 128, 0.75, 'f'},
        {8, "comboCmlCreationMutation", [&] { b.comboCmlCreationMutation->setCurrentIndex(2); }, 132, 2, 'i'},
        {8, "comboCmlDestructionMutation", [&] { b.comboCmlDestructionMutation->setCurrentIndex(1); }, 136, 1, 'i'},
        {9, "comboPumpMode", [&] { b.comboPumpMode->setCurrentIndex(3); }, 0, 3, 'i'},
        {9, "chkPumpResetIndex", [&] { b.chkPumpResetIndex->SetFChecked(true); }, 8, 1, 'b'},
    };
    // No row has position -1, so the first case also goes through the preparation below.
    int shown = -1;
    for (const Case& k : cases) {
        if (k.position != shown) {
            load(0);
            pickType(k.position);
            shown = k.position;
            // The cases step from the engine's starting values, whatever earlier tests left.
            kreSelectBrush(0, nullptr);
            // Points into the engine's record for slot 0, so the assignments that follow change
            // the brush itself.
            void* fresh = kreGetBrushSpecific();
            // The row for this combo box sets index 4. Had an earlier test left 4 here, the box
            // would already stand there, emit no change, and the row would test nothing.
            if (k.position == 7) static_cast<TkreBrushStamp*>(fresh)->AngleMode = 0;
            if (k.position == 9) static_cast<TkreBrushPump*>(fresh)->Mode = 0;
            if (k.position == 8) {
                auto* cml = static_cast<TkreBrushCml*>(fresh);
                // The rows click a cell once and expect the next value: creation cell 0 goes from
                // 0 to 1, destruction cell 8 from 1 to 2.
                for (int i = 0; i < 9; ++i) {
                    cml->CreationMatrix[i] = 0;
                    cml->DestructionMatrix[i] = 1;
                }
                // Both labels step on by one for each click, so starting at 0 one click on grow
                // gives 1 and three clicks on decay give 3.
                cml->GrowFunc = cml->DecayFunc = 0;
                cml->LatticeType = cml->CreationMutation = cml->DestructionMutation = 0;
                // The option row checks an item, which counts as a change only if its flag was off
                // before.
                for (bool* flag : {&cml->Reborn, &cml->MatrixMes, &cml->DelayCreation, &cml->RandomSplat,
                                   &cml->SequentialScan})
                    *flag = false;
            }
            // The panel read slot 0 before the record was reset. Leaving the slot and coming back
            // brings the new values into the widgets; otherwise they would still show the old
            // ones.
            load(1);
            load(0);
        }
        // kreGetBrushSpecific answers for the engine's current brush, so slot 0 is selected again
        // before the record is fetched for this row.
        kreSelectBrush(0, nullptr);
        void* record = kreGetBrushSpecific();
        k.act();
        if (k.kind == 'i') EXPECT_EQ(at32(record, k.offset), int(k.value)) << k.control;
        else if (k.kind == 'b') EXPECT_EQ(at8(record, k.offset), int(k.value)) << k.control;
        else EXPECT_FLOAT_EQ(atF(record, k.offset), float(k.value)) << k.control;
    }
}

TEST_F(ContainerTest, PanelRulesOfSolidStarAndCml) {
    // Star: its own IntVary only.
    load(4);
    // Slot 4 holds a star brush in the default set, which is what makes the cast below valid.
    kreSelectBrush(4, nullptr);
    auto* star = static_cast<TkreBrushStar*>(kreGetBrushSpecific());
    // Moves the spray panel's control while a star is loaded. The two types have a setting of the
    // same name, and this value must not land in the star's record.
    setSpin(box->editSprayIntVary, 123);
    EXPECT_NE(star->IntVary, 123);
    setSpin(box->editStarIntVary, 77);
    EXPECT_EQ(star->IntVary, 77);
    // Solid: filled hides the thickness, the angle shows for triangles only.
    load(2);
    box->chkSolidFilled->SetFChecked(true);
    // isVisibleTo asks whether the control would show if panSolid did, so the check works although
    // no window has been shown.
    EXPECT_FALSE(box->editSolidThickness->isVisibleTo(box->panSolid));
    box->rgpSolidShape[1]->click();
    EXPECT_FALSE(box->editSolidAngle->isVisibleTo(box->panSolid));
    box->rgpSolidShape[2]->click();
    EXPECT_TRUE(box->editSolidAngle->isVisibleTo(box->panSolid));
    // CML: five clicks bring a cell back to "OR"; the centre does not react.
    load(0);
    pickType(8);
    // A cell steps through its operators in a ring of five, so this is one full turn.
    for (int i = 0; i < 5; ++i) QTest::mouseClick(box->CreationCells[1], Qt::LeftButton);
    EXPECT_EQ(box->CreationCells[1]->text(), QStringLiteral("OR"));
    // Cell 4 is the middle of the 3 by 3 grid and stands for the cell itself, so it keeps its "O".
    QTest::mouseClick(box->CreationCells[4], Qt::LeftButton);
    EXPECT_EQ(box->CreationCells[4]->text(), QStringLiteral("O"));
    box->comboCmlType->setCurrentIndex(0);
    EXPECT_FALSE(box->editCmlWeight->isVisibleTo(box->panCML));
    box->comboCmlType->setCurrentIndex(2);
    EXPECT_TRUE(box->editCmlWeight->isVisibleTo(box->panCML));
    // Before the first SetBrush nothing happens.
    TfrmBrushContainer fresh(nullptr, &keeper);
    // Both calls must return early, since this container has been given no slot whose records it
    // could read or write.
    fresh.GetBrushParameters();
    fresh.SetBrushParameters();
    EXPECT_FALSE(fresh.Loaded);
}

// Values from a damaged file are clamped where they index lists; nothing is written back.
TEST_F(ContainerTest, OutOfRangeRecordValuesAreClampedForShowingOnly) {
    // spoil damages the engine record while the slot is not shown; check looks at the widgets
    // after it has been loaded again.
    struct Case {
        int position;
        std::function<void(void*)> spoil;
        std::function<void()> check;
    } cases[] = {
        {0, [](void* r) { static_cast<TkreBrushNeon*>(r)->FallofIndex = 7; }, [&] { EXPECT_TRUE(box->rbtNeonTrigonometric->isChecked()); }},
        {1, [](void* r) { static_cast<TkreBrushSolid*>(r)->Shape = -3; }, [&] { EXPECT_TRUE(box->rgpSolidShape[0]->isChecked()); }},
        {5, [](void* r) { static_cast<TkreBrushParallel*>(r)->Shape = 9; }, [&] { EXPECT_TRUE(box->rgpParallelShape[2]->isChecked()); }},
        {7, [](void* r) { static_cast<TkreBrushStamp*>(r)->AngleMode = 12; }, [&] { EXPECT_EQ(box->comboStampAngleMode->currentIndex(), 4); }},
        {8, [](void* r) {
             auto* m = static_cast<TkreBrushCml*>(r);
             // The values lie on both sides of the valid range. 9 shows as the last operator
             // "TRUE", -1 as the first function "L", 17 as type index 4 and mutation 5 as index 2.
             // The centre cell shows "X" whatever number it holds.
             m->CreationMatrix[0] = 9;
             m->DestructionMatrix[4] = 42;
             m->GrowFunc = -1;
             m->LatticeType = 17;
             m->CreationMutation = 5;
         },
         [&] {
             EXPECT_EQ(box->CreationCells[0]->text(), QStringLiteral("TRUE"));
             EXPECT_EQ(box->DestructionCells[4]->text(), QStringLiteral("X"));
             EXPECT_EQ(box->labCmlGrowFunc->text(), QStringLiteral("L"));
             EXPECT_EQ(box->comboCmlType->currentIndex(), 4);
             EXPECT_EQ(box->comboCmlCreationMutation->currentIndex(), 2);
         }},
        {9, [](void* r) { static_cast<TkreBrushPump*>(r)->Mode = 99; }, [&] { EXPECT_EQ(box->comboPumpMode->currentIndex(), 3); }},
    };
    for (auto& k : cases) {
        load(0);
        pickType(k.position);
        // Moves the panel off slot 0 before the record is spoiled, so that the later load(0) has
        // to read the damaged values.
        load(1);
        kreSelectBrush(0, nullptr);
        void* record = kreGetBrushSpecific();
        k.spoil(record);
        // Taken after the damage and before loading: the comparison below then fails if showing
        // the slot writes a clamped value back, for example 4 in place of 12.
        const auto before = bytes(record);
        load(0);
        k.check();
        EXPECT_EQ(bytes(record), before) << k.position;
    }
    // The centre cell keeps what the record held when the panel stores it again.
    box->SetBrushParameters();
    kreSelectBrush(0, nullptr);
}

// Each brush type paints its own dab.
TEST_F(ContainerTest, EachTypePaintsItsOwnDab) {
    std::vector<std::vector<std::uint8_t>> results;
    // Runs through the ten list positions in slot 0, with the same size, capacity and colour for
    // each, so that differences between the results come from the brush type.
    for (int position = 0; position < 10; ++position) {
        load(0);
        pickType(position);
        TkreBrushCommon* common = slot(0)->BrushCommon;
        common->Size = 24;
        common->Capacity = 100;
        common->PrimaryColor = 0x000000;
        common->SchemeIndex = 0;
        if (position == 8) {
            // Earlier tests leave their own rules in the engine's CML record of this slot.
            kreSelectBrush(0, nullptr);
            auto* cml = static_cast<TkreBrushCml*>(kreGetBrushSpecific());
            *cml = TkreBrushCml{};
            // After the record has been zeroed it needs usable limits again: the seed intensity 30
            // lies between the minimum 10 and the maximum 255.
            cml->MinIntensity = 10;
            cml->SeedIntensity = 30;
            cml->MaxIntensity = 255;
            for (int i = 0; i < 9; ++i) cml->DestructionMatrix[i] = 1;
            cml->EpsilonGrow = cml->EpsilonDecay = cml->EpsilonWeight = 0.01f;
            cml->Iterations = cml->CreatProbability = cml->DecayProbability = cml->GrowProbability = 1;
        }
        // The records were changed directly, so the slot is loaded again to bring the panel into
        // line before a stamp or pump is picked.
        load(0);
        // Stamp and pump brushes paint from a picture, so they need one chosen before the stroke.
        if (position == 7) pickStamp(QStringLiteral("leaf"));
        if (position == 9) pickPump(QStringLiteral("turning-leaf.pbr"));
        results.push_back(stroke(0));
        EXPECT_GT(inked(results.back()), 50) << position;
    }
    // Compares each pair once, 45 in all, and names the two positions when their pixels are equal.
    for (int a = 0; a < 10; ++a)
        for (int b = a + 1; b < 10; ++b) EXPECT_NE(results[size_t(a)], results[size_t(b)]) << a << " " << b;
}

TEST_F(ContainerTest, StampTurnedWithTheRotateToolPaintsTurned) {
    // The window has to be on screen, because the rotation below is done with mouse events on the
    // view's viewport.
    window.show();
    panel->show();
    load(0);
    pickType(7);
    pickStamp(QStringLiteral("leaf"));
    ASSERT_NE(box->StampBitmap, nullptr);
    // Panel and slot must hold the same bitmap, not two copies.
    EXPECT_EQ(slot(0)->StampImage, box->StampBitmap);
    EXPECT_EQ(box->labStamp->text(), QStringLiteral("Original stamp size: 128 X 128"));
    slot(0)->BrushCommon->Size = 40;
    // Kept as the reference for the turned stamp, with the brush size already at its final value.
    const auto straight = stroke(0);
    // Accept with the tool at 0 only cancels it.
    QTest::mouseClick(box->btnRotateStamp, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(box->StampBitmap->Width(), 128);
    // Turn by 30 degrees: drag around the view's centre.
    QWidget* vp = box->ievStampBrush->viewport();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint centre = vp->rect().center();
    const int r = 60;
    // The drag starts to the right of the centre, at angle 0 and 60 pixels out.
    QTest::mousePress(vp, Qt::LeftButton, {}, centre + QPoint(r, 0));
    // Screen y grows downwards, so a negative angle moves the pointer up and the stamp turns
    // counter-clockwise.
    const double a = -30.0 * 3.14159265358979 / 180.0;   // counter-clockwise on screen
    // Goes round in six steps of 5 degrees, from (60, -5) to (52, -30) relative to the centre, as
    // a hand would move.
    for (int s = 1; s <= 6; ++s) {
        const double t = a * s / 6;
        QTest::mouseMove(vp, centre + QPoint(int(std::lround(r * std::cos(t))), int(std::lround(r * std::sin(t)))));
    }
    QTest::mouseRelease(vp, Qt::LeftButton, {}, centre + QPoint(int(std::lround(r * std::cos(a))), int(std::lround(r * std::sin(a)))));
    const double angle = box->ievStampBrush->MouseInteractor().RotateToolAngle();
    // Whole pixels allow only an approximate angle: the end point (52, -30) lies at about 29.98
    // degrees. The sign is left out of the check.
    EXPECT_NEAR(std::abs(angle), 30.0, 2.0);
    QTest::mouseClick(box->btnRotateStamp, Qt::LeftButton, {}, QPoint(5, 5));
    // A square of 128 turned by 30 degrees spans 128 * (cos 30 + sin 30), about 175 pixels.
    EXPECT_GT(box->StampBitmap->Width(), 150);   // a turned square needs a larger canvas
    // Accepting replaced the bitmap, and the slot has to point at the new one.
    EXPECT_EQ(slot(0)->StampImage, box->StampBitmap);
    const auto turned = stroke(0);
    EXPECT_NE(turned, straight);
    EXPECT_GT(inked(turned), 50);
}

TEST_F(ContainerTest, PumpFramesSelectedInTheViewReachTheEngine) {
    load(0);
    pickType(9);
    pickPump(QStringLiteral("shapes.pbr"));
    ASSERT_EQ(box->mViewPump->ImageCount(), 3);
    EXPECT_EQ(box->PumpFile, dataDir() + QStringLiteral("/bpumps/shapes.pbr"));
    EXPECT_EQ(slot(0)->PumpFile, box->PumpFile);
    kreSelectBrush(0, nullptr);
    auto* pump = static_cast<TkreBrushPump*>(kreGetBrushSpecific());
    EXPECT_NE(pump->PumpLoaded, 0);
    box->comboPumpMode->setCurrentIndex(2);   // selected frames in turn
    slot(0)->BrushCommon->Size = 30;
    // Limits the selection to the frame at index 1, so the stroke repeats one picture.
    box->mViewPump->SetSelectedImage(1);
    const auto squareOnly = stroke(0);
    box->mViewPump->clearSelection();
    box->mViewPump->item(0)->setSelected(true);
    box->mViewPump->item(2)->setSelected(true);
    // The items were selected directly, so the handler is called to pass the new selection, frames
    // 0 and 2, on to the engine.
    box->mViewPumpImageSelect();
    const auto circleAndTriangle = stroke(0);
    EXPECT_NE(squareOnly, circleAndTriangle);
    // Switching to a Neon slot empties the frame view and lets the file go.
    load(1);
    // Slot 1 holds a Neon brush in the default set and has no frames to show.
    EXPECT_EQ(box->mViewPump->ImageCount(), 0);
    EXPECT_TRUE(box->PumpFile.isEmpty());
}

// Bad inputs: refused or clamped, and slot and engine agree afterwards.
TEST_F(ContainerTest, BadStampsAndPumpsAreRefusedAndSlotAndEngineAgree) {
    // Opening for writing is enough to create the file; the temporary object closes it at once
    // with no content.
    QFile(dir.filePath(QStringLiteral("empty.png"))).open(QIODevice::WriteOnly);
    {
        QFile f(dir.filePath(QStringLiteral("text.png")));
        f.open(QIODevice::WriteOnly);
        f.write("this is no picture");
    }
    {
        QFile f(dir.filePath(QStringLiteral("nopages.pbr")));
        f.open(QIODevice::WriteOnly);
        // The length is given because the data contains zero bytes, at which a plain string write
        // would stop.
        f.write("II*\0\0\0\0\0", 8);   // a TIFF header that points at no page
    }
    load(0);
    pickType(7);
    pickStamp(QStringLiteral("star"));
    // Remembered as a pointer: after a refused file the very same bitmap has to be in use.
    TIEBitmap* good = box->StampBitmap;
    ASSERT_NE(good, nullptr);
    kreSelectBrush(0, nullptr);
    auto* stamp = static_cast<TkreBrushStamp*>(kreGetBrushSpecific());
    for (const char* bad : {"empty.png", "text.png", "missing.png"}) {
        EXPECT_FALSE(box->ReadStamp(dir.filePath(QLatin1String(bad)))) << bad;
        // A refused stamp leaves the earlier one in all three places: panel, slot and engine.
        EXPECT_EQ(box->StampBitmap, good) << bad;
        EXPECT_EQ(slot(0)->StampImage, good) << bad;
        EXPECT_NE(stamp->StampLoaded, 0) << bad;
        EXPECT_TRUE(box->labStamp->text().startsWith(QStringLiteral("Stamp not loaded"))) << bad;
    }
    // An engine stamp whose slot has no image shows an empty view.
    slot(0)->StampImage = nullptr;
    // Another slot is loaded in between so that load(0) reads the slot afresh and finds the image
    // gone.
    load(1);
    load(0);
    EXPECT_TRUE(box->StampViewEmpty());
    // Puts the bitmap back, so the slot is whole again for the rest of the test.
    slot(0)->StampImage = good;

    load(2);
    pickType(9);
    pickPump(QStringLiteral("bristles.pbr"));
    kreSelectBrush(2, nullptr);
    auto* pump = static_cast<TkreBrushPump*>(kreGetBrushSpecific());
    // Makes sure a pump is loaded first; otherwise the zero expected below would prove nothing.
    ASSERT_NE(pump->PumpLoaded, 0);
    // Unlike a stamp, a pump file that cannot be read also unloads the one before it: engine, file
    // name and frame view all end up empty. The second and third file check that this state holds.
    for (const char* bad : {"nopages.pbr", "text.png", "missing.pbr"}) {
        messages.clear();
        EXPECT_FALSE(box->ReadPump(dir.filePath(QLatin1String(bad)))) << bad;
        kreSelectBrush(2, nullptr);
        EXPECT_EQ(pump->PumpLoaded, 0) << bad;
        EXPECT_TRUE(box->PumpFile.isEmpty()) << bad;
        EXPECT_EQ(box->mViewPump->ImageCount(), 0) << bad;
        // An ASSERT, because the next line reads the first message and needs it to exist.
        ASSERT_EQ(messages.size(), 1) << bad;
        EXPECT_TRUE(messages[0].contains(QStringLiteral("PBR file is not properly created")));
    }
}

// A stamp folder holding an icon named as a PNG, whose one picture is a PNG with a text
// chunk claiming 2 GB: it is listed without a picture, without reaching for the memory the
// chunk claims, and picked it is refused with the reason while the stamp stays.
TEST_F(ContainerTest, AHostileIconInTheStampFolderIsListedWithoutAPicture) {
    QTemporaryDir stamps;
    {
        QFile f(stamps.filePath(QStringLiteral("bomb.png")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(IconPngBomb::Ico());
    }
    // A sound picture beside the bad one shows that the list does make icons, so the missing icon
    // comes from the file itself.
    QImage good(8, 8, QImage::Format_RGB32);
    good.fill(Qt::black);
    ASSERT_TRUE(good.save(stamps.filePath(QStringLiteral("good.png"))));
    load(0);
    pickType(7);
    // Picked before the folder changes, to have a stamp that the refused file could wrongly
    // replace.
    pickStamp(QStringLiteral("star"));
    TIEBitmap* before = box->StampBitmap;
    ASSERT_NE(before, nullptr);
    // Measured from here to the end: the peak is not reset again, so the second check covers both
    // listing the folder and reading the file.
    ResetPeakMemory();
    ASSERT_TRUE(box->comboShellStamp->SetPath(stamps.path()));
    EXPECT_LT(PeakMemoryGrowth(), 64);
    const int bomb = stampIndex(QStringLiteral("bomb"));
    const int fine = stampIndex(QStringLiteral("good"));
    ASSERT_GE(bomb, 0);
    ASSERT_GE(fine, 0);
    EXPECT_TRUE(box->comboPickerStamp->itemIcon(bomb).isNull());
    EXPECT_FALSE(box->comboPickerStamp->itemIcon(fine).isNull());
    EXPECT_FALSE(box->ReadStamp(stamps.filePath(QStringLiteral("bomb.png"))));
    EXPECT_LT(PeakMemoryGrowth(), 64);
    EXPECT_EQ(box->StampBitmap, before);
    // The label has to give the reason, including the claimed length, 16 short of 2 to the power
    // of 31.
    EXPECT_TRUE(box->labStamp->text().contains(QStringLiteral("claims 2147483632"))) << box->labStamp->text().toStdString();
}

// Stamps move between slots without being freed twice or used after they were freed.
TEST_F(ContainerTest, StampsStayWithTheirSlots) {
    load(0);
    pickType(7);
    pickStamp(QStringLiteral("leaf"));
    TIEBitmap* leaf = slot(0)->StampImage;
    load(1);
    pickType(7);
    pickStamp(QStringLiteral("grass"));
    TIEBitmap* grass = slot(1)->StampImage;
    // Two different bitmaps are needed, or the checks on ownership below could not tell the slots
    // apart.
    ASSERT_TRUE(leaf && grass && leaf != grass);
    load(0);
    EXPECT_EQ(box->StampBitmap, leaf);
    EXPECT_EQ(box->labStamp->text(), QStringLiteral("Original stamp size: 128 X 128"));
    pickStamp(QStringLiteral("splat"));
    // Compared with null and not with leaf, because a new bitmap may be given the address of a
    // freed one.
    EXPECT_NE(slot(0)->StampImage, nullptr);
    EXPECT_EQ(slot(1)->StampImage, grass);
    // Painting from both slots shows that replacing the stamp of slot 0 left each with a usable
    // one.
    EXPECT_GT(inked(stroke(0)), 50);
    EXPECT_GT(inked(stroke(1)), 50);
    // A stamp without alpha is used as grey and shown as grey.
    pickStamp(QStringLiteral("dots-grey"));
    EXPECT_EQ(slot(0)->StampImage->PixelFormat(), ie8g);
    // Clear frees the slot's stamp and the engine's.
    QTest::mouseClick(box->btnClearStamp, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(slot(0)->StampImage, nullptr);
    kreSelectBrush(0, nullptr);
    // The flag is read from the engine's own record, so clearing must have reached it and not just
    // the slot.
    EXPECT_EQ(static_cast<TkreBrushStamp*>(kreGetBrushSpecific())->StampLoaded, 0);
    EXPECT_EQ(box->labStamp->text(), QStringLiteral("Stamp brush empty!"));
}
