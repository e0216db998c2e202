/*
 * Checks the main brush panel against the three places it has to keep in step: the common record
 * of the slot, the engine's brush in the slot of the same number, and the widgets. A test loads
 * one of the nine slots, changes a control or a record, and reads the other places back. The
 * keeper's slot records are shared by pointer with the panel and the main window, so a change is
 * seen there without copying. Further tests follow colours, palettes and texture files from the
 * user's action to the slot, the engine or the disk.
 */
#include "BrushPanelFixture.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TMultiSlider.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlElevatorButton.h"
#include "controls/TqlPalette.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/structCommonBlock.h"
#include "document/TCommonFunctions.h"
#include "dialogs/TfrmDialogData.h"
#include "engine/KREngine.h"
#include "files/TParseXMLPalette.h"
#include "forms/tools/TfrmBrush.h"
#include "forms/tools/TfrmBrushContainer.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TAdvSmoothListBox.h"
#include "gui/TcxGroupBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIEThumbnailView.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMimeData>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace brushtest;

// Copies the record as raw bytes, so a comparison also notices changes in fields that the test
// does not name. It reads sizeof(T) bytes, which must all belong to the record.
template <class T>
std::vector<char> bytesOf(const T* r) {
    const char* b = reinterpret_cast<const char*>(r);
    return std::vector<char>(b, b + sizeof(T));
}

// Sets a fractional value and then raises the change event by hand, as an edit by the user would.
void setSpinF(TqlSpinSlider* s, double v) {
    s->setFloatValue(v);
    s->OnValueChange(s);
}

// pick() takes a list position, not a type number, and acts on the slot loaded last.
class BrushPanelTest : public BrushPanelFixture {
protected:
    // Picks a list position as a click does.
    void pick(int position) { panel->imageListBoxBrushes->setCurrentRow(position); }
    TfrmBrushContainer* box() const { return panel->BrushContainer; }
};

}  // namespace

TEST_F(BrushPanelTest, DefaultSetFillsTheNineSlots) {
    // What each slot of the default set must hold, in slot order. Colours have red in the low
    // byte, so 0x0000FF in the second row is red and 0xFF0000 blue.
    struct Row {
        int type;
        int size;
        TColor primary, secondary;
    } rows[9] = {{0, 20, 0x000000, 0xFFFFFF}, {0, 21, 0x0000FF, 0xFFFFFF}, {1, 22, 0x008000, 0xFFFFFF},
                 {2, 23, 0xFF0000, 0xFFFFFF}, {3, 24, 0x000080, 0xFFFFFF}, {4, 25, 0x800080, 0xFFFFFF},
                 {5, 26, 0x008080, 0xFFFFFF}, {6, 50, 0x800000, 0x00FFFF}, {3, 28, 0x000000, 0xFFFFFF}};
    // One message for each slot filled, and none sent twice.
    EXPECT_EQ(main.setSlotMessages, 9);
    for (int i = 0; i < 9; ++i) {
        BrushDataStruct* s = keeper.BrushSlots[i];
        // Compares pointers: the main window works on the keeper's record itself.
        EXPECT_EQ(main.records[i], s);
        EXPECT_EQ(s->BrushType, rows[i].type) << i;
        EXPECT_EQ(s->EngineSlot, i);
        EXPECT_EQ(s->ListIndex, TfrmBrush::getBrushIndex(rows[i].type));
        EXPECT_EQ(s->BrushCommon->Size, rows[i].size);
        EXPECT_EQ(s->BrushCommon->PrimaryColor, rows[i].primary);
        EXPECT_EQ(s->BrushCommon->SecondaryColor, rows[i].secondary);
        EXPECT_EQ(s->BrushCommon->PolyColor, TColor(0x008000));
        EXPECT_FALSE(s->Picture->isNull());
        // Starts at a value that is no type, so a match below shows that the engine filled it in.
        int type = -1;
        kreSelectBrush(i, &type);
        EXPECT_EQ(type, rows[i].type);
    }
    EXPECT_EQ(keeper.BrushSlots[7]->ClassName, QStringLiteral("BrushParallel"));
    // Slot 7 is of type 6, the parallel brush, and the default set gives it settings of its own in
    // the engine's record.
    kreSelectBrush(7, nullptr);
    auto* parallel = static_cast<TkreBrushParallel*>(kreGetBrushSpecific());
    EXPECT_EQ(parallel->Thickness, 6);
    EXPECT_EQ(parallel->Spacing, 8);
    // The first slot is the current one once the set has been built.
    EXPECT_EQ(keeper.BrushCommon, keeper.BrushSlots[0]->BrushCommon);
    EXPECT_EQ(panel->labBrushSetName->text(), QStringLiteral("internal-default"));
    EXPECT_EQ(TfrmBrush::getBrushIndex(4), 4);
    // Types 5 and 6 change places in the list; the others checked here keep their number, and an
    // unknown type falls back to position 0.
    EXPECT_EQ(TfrmBrush::getBrushIndex(6), 5);
    EXPECT_EQ(TfrmBrush::getBrushIndex(5), 6);
    EXPECT_EQ(TfrmBrush::getBrushIndex(42), 0);
}

// Every control of the panel writes its field of the slot's common record.
TEST_F(BrushPanelTest, EachPanelControlWritesItsCommonField) {
    load(3);
    // Points into the slot's record, so it sees each change as soon as a control makes it.
    TkreBrushCommon* r = keeper.BrushSlots[3]->BrushCommon;
    TfrmBrush& p = *panel;
    // The offset counts bytes from the start of the common record, so the table also pins down the
    // layout of its fields.
    struct Case {
        const char* control;
        std::function<void()> act;
        int offset;
        double value;
        char kind;   // i int, b byte, f float
    };
    // The rows run in order on one slot without a reset in between. Rows that uncheck a box and
    // expect 0 rely on the flag being on beforehand, and the two shift buttons expect 1 because
    // both offsets start at 0. The envelope texts expect their flag to be 1: typing a curve
    // switches it on.
    const Case cases[] = {
        {"editSize", [&] { setSpin(p.editSize, 60); }, 4, 60, 'i'},
        {"editCapacity", [&] { setSpin(p.editCapacity, 55); }, 8, 55, 'i'},
        {"editColorVary", [&] { setSpin(p.editColorVary, 17); }, 12, 17, 'i'},
        {"editSizeVary", [&] { setSpin(p.editSizeVary, 33); }, 16, 33, 'i'},
        {"editCapVary", [&] { setSpin(p.editCapVary, 44); }, 20, 44, 'i'},
        {"editStep", [&] { setSpin(p.editStep, 9); }, 24, 9, 'i'},
        {"chkChalk", [&] { p.chkChalk->SetFChecked(true); }, 28, 1, 'b'},
        {"editInvert check", [&] { p.editInvert->CheckLabel()->SetFChecked(true); }, 29, 1, 'b'},
        {"editInvert", [&] { setSpin(p.editInvert, 99); }, 32, 99, 'i'},
        {"editBlur check", [&] { p.editBlur->CheckLabel()->SetFChecked(true); }, 36, 1, 'b'},
        {"editBlur", [&] { setSpin(p.editBlur, 7); }, 40, 7, 'i'},
        {"editMedian check", [&] { p.editMedian->CheckLabel()->SetFChecked(true); }, 44, 1, 'b'},
        {"editMedian", [&] { setSpin(p.editMedian, 5); }, 48, 5, 'i'},
        {"chkBumpEnable", [&] { p.chkBumpEnable->SetFChecked(true); }, 52, 1, 'b'},
        {"chkBumpSoft", [&] { p.chkBumpSoft->SetFChecked(true); }, 53, 1, 'b'},
        {"editBumpScale", [&] { setSpinF(p.editBumpScale, 2.4); }, 56, 2.4, 'f'},
        {"editBumpThreshold", [&] { setSpin(p.editBumpThreshold, 128); }, 60, 128, 'i'},
        {"editBumpRoughness", [&] { setSpin(p.editBumpRoughness, 31); }, 64, 31, 'i'},
        {"btnShift5", [&] { QTest::mouseClick(p.btnShift[5], Qt::LeftButton, {}, QPoint(5, 5)); }, 68, 1, 'i'},
        {"btnShift1", [&] { QTest::mouseClick(p.btnShift[1], Qt::LeftButton, {}, QPoint(5, 5)); }, 72, 1, 'i'},
        {"chkBumpInvertThreshold", [&] { p.chkBumpInvertThreshold->SetFChecked(true); }, 76, 1, 'b'},
        {"comboEnvelopeSize", [&] { p.comboEnvelopeSize->setEditText(QStringLiteral(" 10,40,80,100 ")); }, 77, 1, 'b'},
        {"comboEnvelopeCapacity", [&] { p.comboEnvelopeCapacity->setEditText(QStringLiteral("100,80,40,10")); }, 78, 1, 'b'},
        {"chkEnvelopeSizeRepeat", [&] { p.chkEnvelopeSizeRepeat->SetFChecked(true); }, 79, 1, 'b'},
        {"chkEnvelopeCapacityRepeat", [&] { p.chkEnvelopeCapacityRepeat->SetFChecked(true); }, 80, 1, 'b'},
        {"editEnvelopeResolution", [&] { setSpin(p.editEnvelopeResolution, 25); }, 84, 25, 'i'},
        {"editEnvelopeResolution check", [&] { p.editEnvelopeResolution->CheckLabel()->SetFChecked(true); }, 88, 1, 'b'},
        {"chkJitterOn", [&] { p.chkJitterOn->SetFChecked(false); }, 89, 0, 'b'},
        {"chkJitterConnected", [&] { p.chkJitterConnected->SetFChecked(false); }, 90, 0, 'b'},
        {"editJitterRange", [&] { setSpin(p.editJitterRange, 150); }, 92, 150, 'i'},
        {"editJitterLoop", [&] { setSpin(p.editJitterLoop, 12); }, 96, 12, 'i'},
        {"chkPolyFillOver", [&] { p.chkPolyFillOver->SetFChecked(true); }, 100, 1, 'b'},
        {"chkPolyExcludeFilters", [&] { p.chkPolyExcludeFilters->SetFChecked(false); }, 101, 0, 'b'},
        {"chkPolyExcludeBump", [&] { p.chkPolyExcludeBump->SetFChecked(true); }, 102, 1, 'b'},
        {"rbtPolyTexture", [&] { p.rbtPolyTexture->click(); }, 104, 1, 'i'},
        {"editPolyCapacity check", [&] { p.editPolyCapacity->CheckLabel()->SetFChecked(true); }, 108, 1, 'b'},
        {"editPolyCapacity", [&] { setSpin(p.editPolyCapacity, 70); }, 112, 70, 'i'},
        {"editPolyBlur check", [&] { p.editPolyBlur->CheckLabel()->SetFChecked(true); }, 116, 1, 'b'},
        {"editPolyBlur", [&] { setSpin(p.editPolyBlur, 4); }, 120, 4, 'i'},
        {"comboScratch", [&] { p.comboScratch->setCurrentIndex(3); }, 124, 3, 'i'},
        {"editScratchThickness", [&] { setSpin(p.editScratchThickness, 8); }, 128, 8, 'i'},
        {"editScratchNumber", [&] { setSpin(p.editScratchNumber, 66); }, 132, 66, 'i'},
        {"editPalGradStepper", [&] { setSpinF(p.editPalGradStepper, 3.5); }, 136, 3.5, 'f'},
        {"chkPalGradAuto", [&] { p.chkPalGradAuto->SetFChecked(false); }, 140, 0, 'b'},
        {"comboColorPrimary", [&] { p.comboColorPrimary->PickColor(0x0000FF); }, 144, 0x0000FF, 'i'},
        {"comboColorSecondary", [&] { p.comboColorSecondary->PickColor(0x00FF00); }, 148, 0x00FF00, 'i'},
        {"comboPolyColor", [&] { p.comboPolyColor->PickColor(0x808000); }, 152, 0x808000, 'i'},
        {"listBoxColorScheme", [&] { p.listBoxColorScheme->SetItemIndex(22); emit p.listBoxColorScheme->ItemSelected(22); }, 164, 22, 'i'},
    };
    for (const Case& c : cases) {
        c.act();
        if (c.kind == 'i') EXPECT_EQ(at32(r, c.offset), int(c.value)) << c.control;
        else if (c.kind == 'b') EXPECT_EQ(at8(r, c.offset), int(c.value)) << c.control;
        else EXPECT_FLOAT_EQ(atF(r, c.offset), float(c.value)) << c.control;
    }
    // The text was typed with a blank at either end, and the slot keeps it trimmed.
    EXPECT_EQ(keeper.BrushSlots[3]->SizeEnvelope, QStringLiteral("10,40,80,100"));
    EXPECT_EQ(panel->listBoxColorScheme->FooterCaption(), QStringLiteral("Alpha short palette"));
    // The primary colour reaches the slot button through code 4.
    EXPECT_EQ(main.records[3]->BrushCommon->PrimaryColor, TColor(0x0000FF));
    // Emptying an envelope switches it off.
    panel->comboEnvelopeSize->setEditText(QString());
    // Clearing the text has to reset both the flag in the record and the text in the slot.
    EXPECT_FALSE(r->EnvelopeSizeOn);
    EXPECT_TRUE(keeper.BrushSlots[3]->SizeEnvelope.isEmpty());
}

// Loading a slot shows it and writes nothing, whatever the records hold.
TEST_F(BrushPanelTest, LoadingSlotsWritesNothingAndClampsIndices) {
    for (int slot = 0; slot < 9; ++slot) {
        BrushDataStruct* s = keeper.BrushSlots[slot];
        // Values out of range in the records, as a damaged brush file leaves them.
        s->BrushCommon->SchemeIndex = 99;
        // One index is too high and the other negative, so both ends of the clamping are tried.
        s->BrushCommon->ScratchStyle = -4;
        kreSelectBrush(slot, nullptr);
        void* specific = kreGetBrushSpecific();
        // Bytes of 1: every int far out of range, every flag still a valid bool.
        std::memset(static_cast<char*>(specific), 0x01, 16);
        const auto common = bytesOf(s->BrushCommon);
        // Read as a TkreBrushCml whatever the slot's type, so the same number of bytes is compared
        // for each slot. The engine's record must be at least that large.
        const auto own = bytesOf(static_cast<TkreBrushCml*>(specific));
        // The snapshots are taken before this call, so a widget that stores its clamped value
        // while being filled shows up as a difference.
        load(slot);
        EXPECT_EQ(bytesOf(s->BrushCommon), common) << slot;
        EXPECT_EQ(bytesOf(static_cast<TkreBrushCml*>(specific)), own) << slot;
        // 99 is shown as the last scheme, 27, and the scratch style -4 as item 0, while the record
        // keeps the odd values.
        EXPECT_EQ(panel->listBoxColorScheme->ItemIndex(), 27);
        EXPECT_EQ(panel->comboScratch->currentIndex(), 0);
        // The label counts from 1, the slots from 0.
        EXPECT_EQ(panel->labBrushNumber->text(), QString::number(slot + 1));
        EXPECT_EQ(panel->imageListBoxBrushes->currentRow(), s->ListIndex);
        // The settings panel of the slot's type has to be the one placed in the host.
        EXPECT_EQ(panel->TypePanels[s->ListIndex]->parentWidget(), panel->basicPanelHost);
    }
    // Releasing a slot shows its three colours.
    load(7);
    EXPECT_EQ(panel->comboColorPrimary->SelectedColor(), TColor(0x800000));
    EXPECT_EQ(panel->comboColorSecondary->SelectedColor(), TColor(0x00FFFF));
    EXPECT_EQ(panel->comboPolyColor->SelectedColor(), TColor(0x008000));
}

TEST_F(BrushPanelTest, ListPickGivesTheSlotTheTypeOfThePosition) {
    load(0);
    // Pairs a list position with the type and class name it must give; rows 5 and 6 cover the two
    // types that change places.
    struct Case {
        int position, type;
        const char* className;
    } cases[] = {{5, 6, "BrushParallel"}, {6, 5, "BrushMesh"}, {4, 4, "BrushHair"}, {8, 8, "BrushCml"}, {0, 0, "BrushNeon"}};
    // The last case returns the slot to Neon at position 0, and the refused pick below expects to
    // find it there.
    for (const Case& c : cases) {
        pick(c.position);
        BrushDataStruct* s = keeper.BrushSlots[0];
        EXPECT_EQ(s->BrushType, c.type);
        EXPECT_EQ(s->ClassName, QLatin1String(c.className));
        EXPECT_EQ(s->ListIndex, c.position);
        // The slot points at the panel's own picture for that position and holds no copy.
        EXPECT_EQ(s->Picture, &panel->TipPictures[c.position]);
        int engineType = -1;
        kreSelectBrush(0, &engineType);
        EXPECT_EQ(engineType, c.type);
        EXPECT_EQ(panel->TypePanels[c.position]->parentWidget(), panel->basicPanelHost);
    }
    // An engine slot that refuses to be selected: the record stays as it was.
    BrushDataStruct* s = keeper.BrushSlots[0];
    // Outside the nine slots 0 to 8, so the engine turns the selection down.
    s->EngineSlot = 12;
    pick(2);
    EXPECT_EQ(s->BrushType, 0);
    EXPECT_EQ(s->ClassName, QStringLiteral("BrushNeon"));
    EXPECT_EQ(s->ListIndex, 0);
    // The click had already moved the list to row 2; after the refusal it has to go back to the
    // type the slot still has.
    EXPECT_EQ(panel->imageListBoxBrushes->currentRow(), 0);
    EXPECT_EQ(panel->TypePanels[0]->parentWidget(), panel->basicPanelHost);
    // Restored before the next pick, which needs a slot the engine accepts.
    s->EngineSlot = 0;
    // Picking the position already shown changes nothing.
    const int before = main.setSlotMessages;
    pick(0);
    // An unchanged count shows that the slot was not announced again.
    EXPECT_EQ(main.setSlotMessages, before);
}

TEST_F(BrushPanelTest, BumpShiftButtonsMoveWithoutLimit) {
    load(1);
    // The buttons form a 3 by 3 grid, and number 2, in a corner, adds 1 to both offsets. Eight
    // clicks therefore give 8 and 8.
    for (int i = 0; i < 8; ++i) QTest::mouseClick(panel->btnShift[2], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(keeper.BrushSlots[1]->BrushCommon->BumpXoffsetValue, 8);
    EXPECT_EQ(keeper.BrushSlots[1]->BrushCommon->BumpYoffsetValue, 8);
    EXPECT_EQ(panel->hlabBumpX->text(), QStringLiteral("X shift = <b>8</b>"));
    EXPECT_EQ(panel->hlabBumpY->text(), QStringLiteral("Y shift = <b>8</b>"));
    // Number 6 is the opposite corner and takes 1 off both, from 8 to 7.
    QTest::mouseClick(panel->btnShift[6], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(keeper.BrushSlots[1]->BrushCommon->BumpXoffsetValue, 7);
    EXPECT_EQ(keeper.BrushSlots[1]->BrushCommon->BumpYoffsetValue, 7);
    // Number 4, in the middle, sets both offsets back to 0 in one click.
    QTest::mouseClick(panel->btnShift[4], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(keeper.BrushSlots[1]->BrushCommon->BumpXoffsetValue, 0);
    EXPECT_EQ(keeper.BrushSlots[1]->BrushCommon->BumpYoffsetValue, 0);
}

TEST_F(BrushPanelTest, ShortPaletteDropsAndColourDialogReachTheSlot) {
    load(2);
    QMimeData mime;
    // The colour travels as decimal text under the button's own type: 0x00AA55 is sent as "43605".
    mime.setData(TqlElevatorButton::ColorDragMimeType, QByteArray::number(qint64(0x00AA55)));
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the event can live on the stack and its answer can be read on
    // the next line.
    QApplication::sendEvent(panel->comboColorSecondary, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel->comboColorSecondary, &drop);
    EXPECT_EQ(keeper.BrushSlots[2]->BrushCommon->SecondaryColor, TColor(0x00AA55));
    // Holds an ordinary Qt colour without the panel's own type, and has to be turned away.
    QMimeData other;
    other.setColorData(QColor(Qt::red));
    QDragEnterEvent refusedEnter(QPoint(2, 2), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel->comboColorPrimary, &refusedEnter);
    EXPECT_FALSE(refusedEnter.isAccepted());
    // Sent although the enter event was refused, to check that the drop handler tests the type for
    // itself.
    QDropEvent refused(QPointF(2, 2), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel->comboColorPrimary, &refused);
    // Still the primary colour that the default set gave slot 2.
    EXPECT_EQ(keeper.BrushSlots[2]->BrushCommon->PrimaryColor, TColor(0x008000));
}

TEST_F(BrushPanelTest, UserPaletteReachesTheEngineAndMissingOnesAreNamed) {
    // A user palette: a ramp of reds.
    unsigned colours[256];
    // Entry i is red with strength i, so a single entry read back tells whether the table arrived
    // in the right order.
    for (int i = 0; i < 256; ++i) colours[i] = unsigned(RGB(i, 0, 0));
    const QString path = dir.filePath(QStringLiteral("reds.qlp"));
    ASSERT_TRUE(TParseXMLPalette(nullptr, path, colours).Save(QStringLiteral("Reds"), QStringLiteral("Palette")));
    // The keeper has to read the folder before the panel fills its list from what the keeper
    // found.
    keeper.LoadUserPalettes();
    panel->loadExternalPaletteList();
    // The new palette is the last of three items, which is why index 2 is picked below.
    ASSERT_EQ(panel->comboColorPalette->count(), 3);
    load(4);
    panel->comboColorPalette->setCurrentIndex(2);
    EXPECT_EQ(keeper.BrushSlots[4]->PalettePath, path);
    TColor engine[256];
    // kreGetPalette answers for the selected brush, so slot 4 is selected first.
    kreSelectBrush(4, nullptr);
    kreGetPalette(engine);
    EXPECT_EQ(engine[200], RGB(200, 0, 0));
    // Loaded again from another slot, the user palette is handed to the engine once more.
    load(0);
    load(4);
    kreSelectBrush(4, nullptr);
    kreGetPalette(engine);
    EXPECT_EQ(engine[100], RGB(100, 0, 0));
    EXPECT_EQ(panel->comboColorPalette->currentIndex(), 2);
    // A path no user palette has: item 0 and the missing file named.
    keeper.BrushSlots[4]->PalettePath = dir.filePath(QStringLiteral("gone.qlp"));
    load(0);
    panel->comboColorPalette->setCurrentIndex(1);   // the list shows another item first
    load(4);
    EXPECT_EQ(panel->comboColorPalette->currentIndex(), 0);
    EXPECT_TRUE(panel->labPaletteNote->text().contains(QStringLiteral("gone.qlp")));
    // The slot also lets go of the path, so it no longer refers to a palette that cannot be found.
    EXPECT_TRUE(keeper.BrushSlots[4]->PalettePath.isEmpty());
}

TEST_F(BrushPanelTest, UnreadableMapsAreDroppedFromSlotAndEngineButKeepTheirNames) {
    load(5);
    BrushDataStruct* s = keeper.BrushSlots[5];
    s->TextureFile = dataDir() + QStringLiteral("/bstamps/leaf.png");
    s->TileFile = dataDir() + QStringLiteral("/bstamps/star.png");
    // Reads both files named in the slot into its images: the texture as 24-bit colour and the
    // tile as 8-bit grey, as the checks below show.
    panel->loadMaps(s);
    ASSERT_NE(s->TextureImage, nullptr);
    ASSERT_NE(s->TileImage, nullptr);
    EXPECT_EQ(s->TextureImage->PixelFormat(), ie24RGB);
    EXPECT_EQ(s->TileImage->PixelFormat(), ie8g);
    s->TextureFile = dir.filePath(QStringLiteral("missing.png"));
    // Drops earlier messages so that the count below belongs to this one call.
    messages.clear();
    panel->loadMaps(s);
    // A texture that cannot be read is dropped on its own. The tile stays, and the slot keeps the
    // missing file's name so that the user can still see which one it was.
    EXPECT_EQ(s->TextureImage, nullptr);
    EXPECT_NE(s->TileImage, nullptr);
    EXPECT_EQ(s->TextureFile, dir.filePath(QStringLiteral("missing.png")));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("missing.png")));
}

TEST_F(BrushPanelTest, DoubleClickOnThePaletteStripWritesANewUserPalette) {
    BrushDataStruct* slot = keeper.BrushSlots[0];
    // A copy of the slot's 256 colours, to show later that saving a palette leaves them alone.
    const std::vector<TColor> before(slot->Palette, slot->Palette + 256);
    std::vector<TColor> written;
    // Takes the place of the dialog's modal run: the function fills in the form and returns 1 to
    // accept or 2 to discard.
    panel->RunPaletteDialog = [&](TfrmDialogData& d) {
        EXPECT_EQ(d.Mode, 1000);
        EXPECT_EQ(d.Palette, slot->Palette);   // it starts from the slot's palette
        d.show();                               // the palette page builds its entries when shown
        d.comboPaletteName->setEditText("fresh");
        d.editPaletteDescription->setText("Fresh colours");
        // Gives up as a cancel when the page has built no entries, so that the loop below does not
        // read through a null pointer.
        if (!d.PaletteEntries) return 2;
        // The dialog keeps its entries in another byte order, so they are converted before being
        // compared with colours read from the file.
        for (int i = 0; i < 256; ++i) written.push_back(TCommonFunctions::BGR2Color(d.PaletteEntries[i]));
        d.hide();
        return 1;
    };
    // Raises the double click directly and returns after the dialog function has run, so the file
    // can be checked at once.
    panel->qlPalette->OnDblClick(panel->qlPalette);
    const QString path = dir.path() + "/fresh.qlp";
    ASSERT_TRUE(QFile::exists(path));
    // The parser writes into this buffer, so it has to have room for all 256 entries beforehand.
    std::vector<unsigned> read(256, 0);
    TParseXMLPalette parser(nullptr, path, read.data());
    parser.Load();
    // Samples six entries, 0, 51 and so on up to 255, which include both ends of the palette.
    for (int i = 0; i < 256; i += 51) EXPECT_EQ(TColor(read[i]), written[i]) << i;
    EXPECT_EQ(std::vector<TColor>(slot->Palette, slot->Palette + 256), before);   // the slot keeps its palette

    // Discarded: nothing written.
    panel->RunPaletteDialog = [](TfrmDialogData& d) {
        d.comboPaletteName->setEditText("never");
        return 2;
    };
    panel->qlPalette->OnDblClick(panel->qlPalette);
    EXPECT_FALSE(QFile::exists(dir.path() + "/never.qlp"));
}

// A palette is saved into the user's folder, made on first use, never beside the program; the
// keeper lists the shipped palettes and the user's, a user palette named like a shipped one winning.
TEST_F(BrushPanelTest, UserPalettesGoToTheUserFolderAndAreListedAfterTheShippedOnes) {
    for (const char* name : {"Sunset.qlp", "Deep sea.qlp"})
        ASSERT_TRUE(QFile::copy(dataDir() + "/userdef_xml/" + name, dir.path() + "/" + name));
    const QString user = dir.path() + "/home/userdef_xml/";
    // Sends saves to a folder other than the one with the shipped palettes, so the two can be told
    // apart.
    keeper.CommonBlock->UserDefSaveDir = user;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser |
                                                       QFile::ExeUser));
    // The first name is new; the second repeats a shipped palette, to see which of the two is
    // listed later.
    for (const char* name : {"mine", "Sunset"}) {
        panel->RunPaletteDialog = [&](TfrmDialogData& d) {
            d.show();
            d.comboPaletteName->setEditText(name);
            d.editPaletteDescription->setText("Mine");
            d.hide();
            return 1;
        };
        panel->qlPalette->OnDblClick(panel->qlPalette);
        EXPECT_TRUE(QFile::exists(user + name + ".qlp")) << name;
    }
    // The shipped folder still holds its two files and nothing else; subfolders are left out of
    // this list.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), QStringList({"Deep sea.qlp", "Sunset.qlp"}));
    // Gives write permission back, without which the temporary folder could not be emptied when
    // the test ends.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    keeper.LoadUserPalettes();
    ASSERT_TRUE(keeper.UserPalettes);
    QStringList listed;
    for (int k = 0; k < keeper.UserPalettes->Count(); ++k) listed << keeper.UserPalettes->Text(k);
    // Sorted so that the comparison does not depend on reading order. The sort goes by character
    // code, which puts "Sunset" before "mine".
    listed.sort();
    // Three entries from four files: the name Sunset exists twice, and the user's file takes the
    // place of the shipped one.
    EXPECT_EQ(listed, QStringList({dir.path() + "/Deep sea.qlp", user + "Sunset.qlp", user + "mine.qlp"}));
    std::vector<unsigned> read(256, 0);
    TParseXMLPalette parser(nullptr, user + "mine.qlp", read.data());
    // Load() returns the description stored in the file, so this also shows that the text from the
    // dialog was saved.
    EXPECT_EQ(parser.Load(), "Mine");
}

TEST_F(BrushPanelTest, APaletteNameTypedWithItsExtensionIsNotGivenASecondOne) {
    // The second form adds blanks and an upper-case extension; both have to end up as warm.qlp.
    for (const char* typed : {"warm.qlp", " warm.QLP "}) {
        panel->RunPaletteDialog = [&](TfrmDialogData& d) {
            d.show();
            d.comboPaletteName->setEditText(typed);
            d.editPaletteDescription->setText("Warm");
            d.hide();
            return 1;
        };
        panel->qlPalette->OnDblClick(panel->qlPalette);
        EXPECT_TRUE(QFile::exists(dir.path() + "/warm.qlp")) << typed;
        EXPECT_FALSE(QFile::exists(dir.path() + "/warm.qlp.qlp")) << typed;
        EXPECT_FALSE(QFile::exists(dir.path() + "/warm.QLP.qlp")) << typed;
        // Removed so that the second round finds the file only if its own save wrote it.
        QFile::remove(dir.path() + "/warm.qlp");
    }
}
