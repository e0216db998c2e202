/*
 * Drives the whole main window as a user and the rest of the program would: by clicks, keys and
 * bus messages, then reads back its buttons, pages, engine state and files. Apart from the caption
 * test, each test builds a window over a program folder of its own, and files or environment
 * settings must be in place before the constructor, which reads them. The window opens the bus, so
 * messages can be sent once it is built. Engine brushes, the save-dialog hook and the user's
 * settings file outlive a window, so tests set or restore them by hand. Dialogs that block are
 * answered by timers or helpers armed beforehand.
 */
#include "QuillmoorTestSupport.h"
#include "UnsavedAnswer.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "app/TActionTable.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "actions/TActionBasic.h"
#include "actions/TBrushThread.h"
#include "actions/TActionDraw.h"
#include "actions/TActionShapeHand.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "controls/TqlElevatorButton.h"
#include "app/TDelegateTool.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "gui/ColorPickerDropDown.h"
#include "files/TParseXMLConfig.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/view/TIECursors.h"
#include "imaging/view/TImageEnVect.h"
#include <QAction>
#include <QColorDialog>
#include <QDockWidget>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenuBar>
#include <QToolBar>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QDialog>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Adds up the pressed states, each counting as 0 or 1, so a result of 1 means that exactly one
// button of the group is down.
int downCount(TqlElevatorButton* const* buttons, int n) {
    int c = 0;
    for (int i = 0; i < n; ++i) c += buttons[i]->Down();
    return c;
}

// The address of the engine's internal image serves as the mark of the surface now selected: two
// surfaces have different buffers, so comparing pointers shows which one is current. The alpha
// pointer is required by the call but not used.
std::uint8_t* backCopyOfCurrentSurface() {
    std::uint8_t* pixels = nullptr;
    std::uint8_t* alpha = nullptr;
    kreGetInternalImage(&pixels, &alpha);
    return pixels;
}

}  // namespace

// The two flags are independent and give four editions: with the second set, the first chooses
// between KQ64 and JQ64; without it, between QW64 and JV64. The function is static, so no window
// is built.
TEST(TfrmQuillmoor, CaptionNamesTheEditionOfTheFeaturesFound) {
    EXPECT_EQ(TfrmQuillmoor::CaptionFor(true, true), QStringLiteral("  Quillmoor KQ64 2020.07 "));
    EXPECT_EQ(TfrmQuillmoor::CaptionFor(false, true), QStringLiteral("  Quillmoor JQ64 2020.07 "));
    EXPECT_EQ(TfrmQuillmoor::CaptionFor(true, false), QStringLiteral("  Quillmoor QW64 2020.07 "));
    EXPECT_EQ(TfrmQuillmoor::CaptionFor(false, false), QStringLiteral("  Quillmoor JV64 2020.07 "));
}

TEST(TfrmQuillmoor, OpensTheBusForItsLifeAndAnswersItsChannel) {
    ProgramFolder folder;
    {
        // The inner scope ends the window's life before the last two checks, which expect its
        // destructor to have taken down both bus lists.
        TfrmQuillmoor form(nullptr, folder.path());
        EXPECT_EQ(form.windowTitle(), TfrmQuillmoor::CaptionFor(true, true));
        EXPECT_EQ(form.size(), QSize(1252, 712));
        ASSERT_NE(sigbus::signalList, nullptr);
        for (int signal : {BUS_SIGNAL_GLOBAL, BUS_SIGNAL_KEYSTROKE, BUS_SIGNAL_ASSISTOR, BUS_SIGNAL_UPDATE_IMAGE,
                           BUS_SIGNAL_LAYERS})
            EXPECT_TRUE(sigbus::IsSignalRegistered(signal)) << signal;
        // Signals 3 and 10 belong to the objects that use them.
        EXPECT_FALSE(sigbus::IsSignalRegistered(BUS_SIGNAL_THREAD));
        EXPECT_FALSE(sigbus::IsSignalRegistered(BUS_SIGNAL_HELPER));
        // The main window answers its own channel alone; the tool panels listen on theirs.
        ASSERT_GE(sigbus::slotList->size(), 1u);
        EXPECT_EQ((*sigbus::slotList)[0]->signal, BUS_SIGNAL_GLOBAL);
        EXPECT_EQ((*sigbus::slotList)[0]->handler.Object(), &form);
        // Starts at 1 because slot 0 was just shown to be the window's own. A second listener on
        // the global signal would break the rule that the window alone answers it.
        for (size_t i = 1; i < sigbus::slotList->size(); ++i)
            EXPECT_NE((*sigbus::slotList)[i]->signal, BUS_SIGNAL_GLOBAL) << i;
        EXPECT_EQ(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_DATA_KEEPER, nullptr), form.dataKeeper);
        // Codes the window has no answer for come back as null and change nothing these checks can
        // see.
        EXPECT_EQ(sigbus::Emit(BUS_SIGNAL_GLOBAL, 0, nullptr), nullptr);
        EXPECT_EQ(sigbus::Emit(BUS_SIGNAL_GLOBAL, 76, nullptr), nullptr);
    }
    EXPECT_EQ(sigbus::signalList, nullptr);
    EXPECT_EQ(sigbus::slotList, nullptr);
}

TEST(TfrmQuillmoor, ConstructionFillsFoldersThenReadsSettingsThenUserLists) {
    ProgramFolder folder;
    // The palette file must exist before the window is built, because the user lists are read
    // during construction.
    folder.write(QStringLiteral("userdef_xml/warm.spa"),
                 "<Body><Description>Warm</Description><ClassName>ShortPalette</ClassName><Colors>1</Colors>"
                 "<Type>uint</Type><_0>255</_0></Body>");
    TfrmQuillmoor w(nullptr, folder.path());
    // The block belongs to the window's data keeper, so this reference is good only while the
    // window lives.
    const structCommonBlock& c = *w.dataKeeper->CommonBlock;
    EXPECT_EQ(c.AppDir, folder.path());
    EXPECT_EQ(c.MainPanel, w.panMain);
    EXPECT_EQ(c.CurvesDir, folder.path() + QStringLiteral("home/data/") + QCoreApplication::applicationName() +
                               QStringLiteral("/curves/"));
    // The settings file's relative folder was taken below the folder block's program folder.
    EXPECT_EQ(c.TexturesDir, folder.path() + QStringLiteral("mytextures/"));
    // The value 0 comes from the settings file; without a readable file it would be 1, as the next
    // test shows.
    EXPECT_EQ(w.dataKeeper->GeneralOptions->CenterImage, 0);
    EXPECT_TRUE(w.SettingsMessage.isEmpty());
    // The user lists come from the folders as they stand after the settings.
    ASSERT_NE(w.dataKeeper->UserShortPalettes, nullptr);
    ASSERT_EQ(w.dataKeeper->UserShortPalettes->Count(), 1);
    EXPECT_EQ(w.dataKeeper->UserShortPalettes->Item(0)->Description, QStringLiteral("Warm"));
    ASSERT_NE(w.dataKeeper->UserFilters, nullptr);
    ASSERT_NE(w.dataKeeper->CurveFiles, nullptr);
    EXPECT_EQ(w.windowTitle(), TfrmQuillmoor::CaptionFor(true, true));
    EXPECT_TRUE(w.lebIPL->isEnabled());
    EXPECT_FALSE(w.lebCell->isVisibleTo(&w));
}

TEST(TfrmQuillmoor, MissingOrBrokenSettingsStartWithDefaultsAndOneMessage) {
    // Three ways to have no usable settings: empty content, XML that breaks off before its closing
    // tag, and text that is no XML. Each must leave the same defaults and a message, and none may
    // stop the window from being built.
    for (const QByteArray& file : {QByteArray(), QByteArray("<Body><Nothing/>"), QByteArray("not xml at all")}) {
        ProgramFolder folder(file);
        TfrmQuillmoor w(nullptr, folder.path());
        EXPECT_FALSE(w.SettingsMessage.isEmpty()) << file.constData();
        EXPECT_EQ(w.dataKeeper->GeneralOptions->CenterImage, 1);
        EXPECT_EQ(w.dataKeeper->CommonBlock->TexturesDir, folder.path() + QStringLiteral("textures/"));
    }
}

TEST(TfrmQuillmoor, WithoutImageOperationsTheirButtonsAndMenuItemsAreDisabled) {
    ProgramFolder folder;
    // The variable is process-wide and is read while the window is built, so it is set just before
    // the constructor and removed right after it. Left in place, it would switch the image
    // operations off for the windows of later tests too.
    qputenv("QUILLMOOR_NO_IPP", "1");
    TfrmQuillmoor w(nullptr, folder.path());
    qunsetenv("QUILLMOOR_NO_IPP");
    EXPECT_EQ(w.windowTitle(), TfrmQuillmoor::CaptionFor(false, true));
    for (TqlButton* b : {w.lebIPL, w.lebTwister, w.lebConvolve, w.lebCompound, w.mobAnalyze})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // Counts the rows actually checked. Without the count, a table in which no row needs the image
    // operations would let the loop pass without testing anything.
    int imageOperationRows = 0;
    for (const TActionEntry& e : TActionTable::Rows())
        if (e.needsImageOperations) {
            ++imageOperationRows;
            QAction* a = w.menuHolder->ActionByName(QLatin1String(e.command));
            ASSERT_NE(a, nullptr) << e.command;
            EXPECT_FALSE(a->isEnabled()) << e.command;
        }
    EXPECT_GT(imageOperationRows, 0);
    EXPECT_FALSE(w.menuHolder->Analyzemegently1->isEnabled());
    // Drawing does not need the image operations, so its command and its button must stay usable.
    EXPECT_TRUE(w.menuHolder->ActionByName(QStringLiteral("ActionDraw"))->isEnabled());
    EXPECT_TRUE(w.lebDraw->isEnabled());
}

TEST(TfrmQuillmoor, ShowingLoadsEveryCursorAndPressesOneSlotAndOneEntry) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    EXPECT_TRUE(TfrmQuillmoor::LoadCursors());
    for (const auto& c : TfrmQuillmoor::Cursors) {
        // A bitmap shape shows that the program's own picture was registered under this number and
        // not a standard cursor. The hot spot must match the table too, or clicks would land
        // beside the point the user aims at.
        const QCursor cursor = TIECursors::CursorFor(c.Id);
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << c.Resource;
        EXPECT_EQ(cursor.hotSpot(), QPoint(c.HotX, c.HotY)) << c.Resource;
    }
    EXPECT_EQ(downCount(w.brushSlotButtons, 9), 1);
    EXPECT_TRUE(w.brushSlotButtons[0]->Down());
    // The button's shape position goes with its pressed state: a pressed button has its shape on
    // top, a released one at the bottom. Later tests check this pairing after each step.
    EXPECT_EQ(w.brushSlotButtons[0]->ShapePosition(), TqlElevatorButton::shTop);
    EXPECT_EQ(w.brushSlotButtons[1]->ShapePosition(), TqlElevatorButton::shBottom);
    EXPECT_EQ(downCount(w.paletteButtons, 16), 1);
    EXPECT_TRUE(w.paletteButtons[0]->Down());
    // A new window starts with all 16 entries taken from the default palette, which other tests
    // use as their reference for colours left unchanged.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(w.PaletteColor(i), TfrmQuillmoor::DefaultShortPalette[i]) << i;
    EXPECT_TRUE(w.lebDraw->Down());
    EXPECT_TRUE(w.omStandard->Down());
    EXPECT_FALSE(w.toolScreenCenter->Down());   // the settings file switched centring off
    EXPECT_TRUE(w.htmlMousePos->text().isEmpty());
}

TEST(TfrmQuillmoor, ExactlyOneSlotAndOneEntryStayDownWhateverIsClicked) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    // The fixed seed makes each run take the same 120 steps, so the step number printed with a
    // failure leads back to the same sequence.
    QRandomGenerator random(1234);
    for (int step = 0; step < 120; ++step) {
        const int what = int(random.bounded(4u));
        if (what == 0) {
            const int i = int(random.bounded(9u));
            // Either mouse button may press a brush slot. Palette entries below are clicked with
            // the left button only, since a right click there opens the colour dialog and would
            // wait for an answer.
            const Qt::MouseButton button = random.bounded(2u) ? Qt::LeftButton : Qt::RightButton;
            QTest::mouseClick(w.brushSlotButtons[i], button, {}, QPoint(10, 10));
            EXPECT_TRUE(w.brushSlotButtons[i]->Down()) << step;
        } else if (what == 1) {
            const int i = int(random.bounded(16u));
            QTest::mouseClick(w.paletteButtons[i], Qt::LeftButton, {}, QPoint(10, 10));
            EXPECT_TRUE(w.paletteButtons[i]->Down()) << step;
        } else if (what == 2) {
            // The sender passes no data: the window works out the neighbouring entry from the one
            // now pressed.
            sigbus::Emit(BUS_SIGNAL_GLOBAL, random.bounded(2u) ? BUS_NEXT_PALETTE_ENTRY : BUS_PREV_PALETTE_ENTRY, nullptr);
        } else {
            // The slot number travels as a pointer to an int, so the variable has to live until
            // the call returns.
            int slot = int(random.bounded(9u));
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT, &slot);
            EXPECT_EQ(w.PressedBrushSlotIndex(), slot);
        }
        // These are assertions rather than expectations, so the test stops at the first step that
        // breaks the rule instead of repeating the failure for the remaining steps.
        ASSERT_EQ(downCount(w.brushSlotButtons, 9), 1) << "step " << step;
        ASSERT_EQ(downCount(w.paletteButtons, 16), 1) << "step " << step;
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(w.paletteButtons[i]->ShapePosition(),
                      w.paletteButtons[i]->Down() ? TqlElevatorButton::shTop : TqlElevatorButton::shBottom);
        for (int i = 0; i < 9; ++i)
            ASSERT_EQ(w.brushSlotButtons[i]->ShapePosition(),
                      w.brushSlotButtons[i]->Down() ? TqlElevatorButton::shTop : TqlElevatorButton::shBottom);
    }
}

TEST(TfrmQuillmoor, PaletteSteppingWrapsWithinTheEntriesInUse) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    // Each case gives the entries in use, the pressed entry, the step and the entry expected. With
    // 4 in use, next from 3 gives 0 and previous from 0 gives 3; with 1 in use, next from 0 stays
    // at 0. Stepping must never reach an entry beyond the count.
    struct Case { int count, pressed, code, expected; };
    const Case cases[] = {{16, 15, BUS_NEXT_PALETTE_ENTRY, 0}, {4, 3, BUS_NEXT_PALETTE_ENTRY, 0},
                          {4, 0, BUS_PREV_PALETTE_ENTRY, 3},   {16, 5, BUS_NEXT_PALETTE_ENTRY, 6},
                          {1, 0, BUS_NEXT_PALETTE_ENTRY, 0},   {16, 0, BUS_PREV_PALETTE_ENTRY, 15}};
    for (const Case& c : cases) {
        w.paletteCount = c.count;
        w.PressPaletteEntry(c.pressed);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, c.code, nullptr);
        EXPECT_EQ(w.PressedPaletteIndex(), c.expected) << c.count << " " << c.pressed;
        // The query writes its answer through this pointer, so the variable starts with a value
        // that would show if nothing had been written.
        TColor colour = clNone;
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_PALETTE_COLOR, &colour);
        EXPECT_EQ(colour, w.PaletteColor(c.expected));
    }
}

TEST(TfrmQuillmoor, ReversingSwapsTheEntriesInUseAroundTheMiddle) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    // With 5 entries in use, 0 and 4 change places, as do 1 and 3, while 2 stays in the middle.
    // Entries 5 and 6 are checked as well, because entries out of use must keep their colours.
    w.paletteCount = 5;
    QAction reverse;
    // The menu handler reads its command from the action's data, so a bare action is enough to
    // call it: 1 reverses, 0 resets, and numbers such as 4 or 16 ask for that many colours from
    // the image.
    reverse.setData(1);
    w.popShortPaletteClick(&reverse);
    const TColor* d = TfrmQuillmoor::DefaultShortPalette;
    const TColor expected[] = {d[4], d[3], d[2], d[1], d[0], d[5], d[6]};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(w.PaletteColor(i), expected[i]) << i;
}

TEST(TfrmQuillmoor, PaletteFromImageTakesOnlyTheColoursItFinds) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    QAction four;
    four.setData(4);
    // No page: nothing happens.
    w.popShortPaletteClick(&four);
    EXPECT_EQ(w.paletteCount, 16);

    // Two colours in the image: two entries, however many were asked for.
    TIEBitmap two(40, 20, ie24RGB);
    // The left 20 columns get one colour and the right 20 the other, so the image holds exactly
    // two colours.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) two.SetPixel(x, y, x < 20 ? TColor(0x0000FF) : TColor(0xFF0000));
    TfrmPaint* page = w.paintBook->AddImage(&two);
    ASSERT_NE(page, nullptr);
    QAction sixteen;
    sixteen.setData(16);
    w.popShortPaletteClick(&sixteen);
    EXPECT_EQ(w.paletteCount, 2);
    std::vector<TColor> got{w.PaletteColor(0), w.PaletteColor(1)};
    // The order in which the image's colours fill the entries is not part of what is checked, so
    // both sides are compared sorted.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<TColor>{0x0000FF, 0xFF0000}));
    EXPECT_TRUE(w.paletteButtons[1]->isVisibleTo(&w));
    EXPECT_FALSE(w.paletteButtons[2]->isVisibleTo(&w));

    // A colourful image reduced to 4: at most 4 entries in use, the rest hidden.
    TIEBitmap many(64, 64, ie24RGB);
    // No two pixels share a colour, since red follows x and green follows y in steps of 4. That
    // makes 64 x 64 = 4096 colours, far more than the 4 asked for, so the image has to be reduced.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) many.SetPixel(x, y, RGB(x * 4, y * 4, (x + y) * 2));
    w.paintBook->AddImage(&many);
    w.popShortPaletteClick(&four);
    EXPECT_GE(w.paletteCount, 1);
    EXPECT_LE(w.paletteCount, 4);
    for (int i = w.paletteCount; i < 16; ++i) EXPECT_FALSE(w.paletteButtons[i]->isVisibleTo(&w)) << i;
    // The pressed entry must be one of those in use, even when the palette has just become
    // shorter.
    EXPECT_LT(w.PressedPaletteIndex(), w.paletteCount);

    // Resetting also has to show the buttons again that a shorter palette had hidden.
    QAction reset;
    reset.setData(0);
    w.popShortPaletteClick(&reset);
    EXPECT_EQ(w.paletteCount, 16);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(w.paletteButtons[i]->isVisibleTo(&w));
}

TEST(TfrmQuillmoor, ShortPaletteFilesWithoutColoursAreRefusedAndLongOnesCut) {
    ProgramFolder folder;
    QByteArray many = "<Body><Description>Many</Description><ClassName>ShortPalette</ClassName><Colors>20</Colors><Type>uint</Type>";
    // Writes entries _0 to _19 with the values 0, 1000, 2000 and so on up to 19000, four more than
    // the palette can hold.
    for (int i = 0; i < 20; ++i) many += "<_" + QByteArray::number(i) + ">" + QByteArray::number(i * 1000) + "</_" + QByteArray::number(i) + ">";
    many += "</Body>";
    folder.write(QStringLiteral("userdef_xml/a_many.spa"), many);
    folder.write(QStringLiteral("userdef_xml/b_none.spa"),
                 "<Body><Description>None</Description><ClassName>ShortPalette</ClassName><Colors>0</Colors><Type>uint</Type></Body>");
    folder.write(QStringLiteral("userdef_xml/c_three.spa"),
                 "<Body><Description>Three</Description><ClassName>ShortPalette</ClassName><Colors>3</Colors><Type>uint</Type>"
                 "<_0>1</_0><_1>2</_1><_2>3</_2></Body>");
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    // The file without colours is still listed; it is refused only when someone tries to load it.
    ASSERT_EQ(w.dataKeeper->UserShortPalettes->Count(), 3);
    // Finds the palette by its description, so the test does not depend on the order in which the
    // folder was read. The menu data counts from 1, hence i + 1 for list position i.
    auto load = [&w](const QString& description) {
        for (int i = 0; i < w.dataKeeper->UserShortPalettes->Count(); ++i)
            if (w.dataKeeper->UserShortPalettes->Item(i)->Description == description) {
                QAction item;
                item.setData(i + 1);
                w.popShortPaletteLoadClick(&item);
            }
    };
    // Entry 10 is pressed first so that loading a palette of three leaves the pressed entry out of
    // range. The window must then fall back to entry 0.
    w.PressPaletteEntry(10);
    load(QStringLiteral("Three"));
    EXPECT_EQ(w.paletteCount, 3);
    EXPECT_EQ(w.PaletteColor(2), 3);
    EXPECT_FALSE(w.paletteButtons[3]->isVisibleTo(&w));
    EXPECT_EQ(w.PressedPaletteIndex(), 0);   // the pressed entry fell out of use
    load(QStringLiteral("None"));            // refused: the palette stays
    EXPECT_EQ(w.paletteCount, 3);
    load(QStringLiteral("Many"));
    // Of the 20 colours, the first 16 are kept, so the last entry holds 15 x 1000 = 15000.
    EXPECT_EQ(w.paletteCount, 16);
    EXPECT_EQ(w.PaletteColor(15), 15000);
}

TEST(TfrmQuillmoor, ShortcutsReachTheirCommands) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    // Shortcuts are delivered only in an active window, so the test waits for activation before it
    // sends any key.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    struct Case { int key; Qt::KeyboardModifiers mods; const char* command; };
    const Case cases[] = {
        {Qt::Key_N, Qt::ControlModifier, "ActionNew"},      {Qt::Key_O, Qt::ControlModifier, "ActionOpen"},
        {Qt::Key_P, Qt::ControlModifier, "ActionPrint"},    {Qt::Key_Y, Qt::ControlModifier, "ActionRedo"},
        {Qt::Key_F9, Qt::NoModifier, "ActionMarker"},       {Qt::Key_F4, Qt::ControlModifier, "ActionIPPCompound"},
        {Qt::Key_E, Qt::ControlModifier, "ActionCenter"},   {Qt::Key_7, Qt::ControlModifier, "ActionManiuplateLayers"},
        {Qt::Key_M, Qt::ControlModifier, "ActionAppMask"},  {Qt::Key_F8, Qt::ShiftModifier, "ActionToolLayers"},
    };
    // The commands now run: any dialog they open is dismissed at once.
    QTimer dismiss;
    // A command may open a modal dialog and not return until it closes. The timer keeps firing
    // inside that dialog's event loop and rejects it, otherwise the key click would never come
    // back.
    QObject::connect(&dismiss, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    });
    dismiss.start(20);
    for (const Case& c : cases) {
        // Cleared before each key, so a shortcut that reaches no command leaves an empty name
        // instead of the one from the case before.
        w.menuHolder->Command.clear();
        QApplication::setActiveWindow(&w);   // a dismissed dialog leaves no window active
        QTest::keyClick(&w, Qt::Key(c.key), c.mods);
        EXPECT_EQ(w.menuHolder->Command, QLatin1String(c.command));
    }
}

// What the brush panel and the action factory set up, by hand: a five-pixel black brush of
// full capacity, nothing varied, drawing free hand on the page.
void drawFreeHandOn(TfrmQuillmoor& w, TfrmPaint* page) {
    // The brush has to be selected first, because the block fetched next is the one of the
    // selected brush.
    kreSelectBrush(0);
    TkreBrushCommon* b = kreGetBrushCommon();
    b->Size = 5;
    b->Capacity = 100;
    b->ColorVary = 0;   // the engine's blocks outlive a window: what an earlier test varied stays
    b->SizeVary = 0;
    b->CapVary = 0;
    b->PrimaryColor = clBlack;
    kreGetDrawParams()->DrawMode = 0;
    w.dataKeeper->RenderParams->RecordUndo = true;
    w.dataKeeper->RenderParams->CommitAfterApply = true;
    // The draw action gets the free-hand shape as its sub-action, and both work on the page's
    // current container. They are tied to that container, so the setup belongs after the page has
    // been created.
    auto* draw = new TActionDraw(page->CurrentContainer, w.dataKeeper);
    draw->SetSubAction(new TActionShapeHand(page->CurrentContainer, w.dataKeeper));
    // The page's previous action is freed before the pointer is replaced; the other way round, the
    // new action would be the one freed.
    page->FreeCurrentAction();
    page->CurrentAction = draw;
    w.dataKeeper->DrawParams->DrawingMode = 1;
}

// A short free-hand stroke across the page, through its view: one undo step.
void strokeOn(TfrmQuillmoor& w, TfrmPaint* page) {
    // The stroke runs along y = 20 from x = 10 to x = 40 in image coordinates. Press, move and
    // release go to the viewport, which is the widget that receives a scrolling view's mouse
    // events.
    drawFreeHandOn(w, page);
    QWidget* viewport = page->PaintView->viewport();
    auto at = [page](int x, int y) { return QPoint(page->PaintView->XBmp2Scr(x), page->PaintView->YBmp2Scr(y)); };
    QTest::mousePress(viewport, Qt::LeftButton, {}, at(10, 20));
    // The move event is built by hand so that it says the left button is held down, which is what
    // makes it part of a drag. A move has no button of its own, hence NoButton for the first of
    // the two.
    QMouseEvent move(QEvent::MouseMove, QPointF(at(40, 20)), viewport->mapToGlobal(QPointF(at(40, 20))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at(40, 20));
    // Drawing mode is switched off again, so later mouse events on the page do not paint.
    w.dataKeeper->DrawParams->DrawingMode = 0;
}

TEST(TfrmQuillmoor, ClosingAsksOnlyAboutUnsavedPagesAndWritesTheSettingsWhenItCloses) {
    ProgramFolder folder;
    // A page read from a file, unchanged, holds nothing unsaved.
    const QString keptFile = folder.path() + QStringLiteral("kept.png");
    {
        // The page's image is written to disk first, so that the window can open it as a file and
        // regard it as saved.
        TIEBitmap white(60, 40, ie24RGB);
        white.Fill(clWhite);
        ASSERT_TRUE(TImageEnIO(&white).SaveToFile(keptFile));
    }
    {
        // Nothing changed: it closes at once (a question would be called off and keep it open).
        TfrmQuillmoor w(nullptr, folder.path());
        new TfrmDialog(&w);
        w.show();
        w.paintBook->AddImage(keptFile, 0);
        // The helper stands ready to press Cancel, so if the window did ask, closing would fail
        // and the count of questions would not be 0.
        UnsavedAnswer cancel(QMessageBox::Cancel);
        EXPECT_TRUE(w.close());
        EXPECT_EQ(cancel.Asked, 0) << cancel.Text.toStdString();
        delete qilDialog;
        // This close has just written the user's settings. The file is removed so that the checks
        // below can tell whether a refused close wrote one.
        QFile::remove(ProgramFolder::userSettingsFile());
    }
    TfrmQuillmoor w(nullptr, folder.path());
    new TfrmDialog(&w);
    w.resize(1300, 800);
    w.show();
    // The shipped settings are kept as bytes and compared at the end, because closing must write
    // to the user's own file and leave these alone.
    const QByteArray shipped = folder.read(QStringLiteral("Quillmoor.cfg"));
    // Two settings get values of the test's own, so that finding them in the file afterwards
    // proves that they were written on closing.
    w.dataKeeper->GeneralOptions->UndoBufferSize = 33;
    w.dataKeeper->GeneralOptions->StencilColor = 0x123456;
    TfrmPaint* kept = w.paintBook->AddImage(keptFile, 0);
    TfrmPaint* changed = w.paintBook->AddImage(60, 40, clWhite, false);
    ASSERT_TRUE(kept && changed);
    QApplication::processEvents();
    // The stroke is aimed through the view's coordinate conversion, so the zoom is fixed before
    // any point is worked out.
    changed->PaintView->SetZoom(100);
    const QString keptName = w.paintBook->PageName(kept), changedName = w.paintBook->PageName(changed);
    strokeOn(w, changed);
    ASSERT_EQ(changed->CurrentContainer->UndoCount(), 1);
    // The star on the tab does not have to appear at once, so the test lets events run until it
    // does, for at most five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.paintBook->tabText(1) == changedName + " *"; }, 5000))
        << w.paintBook->tabText(1).toStdString();
    EXPECT_EQ(w.paintBook->tabText(0), keptName);

    // Cancel, and a Save whose file dialog is called off, keep the window open and write nothing.
    QString chosen;
    // The function that asks for a file name is shared by the whole process. The test puts its own
    // in place, keeps the old one and gives it back after saving; otherwise later tests would call
    // a function whose captured string no longer exists.
    const auto ownSave = TDelegateTool::ChooseSaveFile;
    // The string is captured by reference, so its value at the moment of saving counts. While it
    // is empty it stands for a file dialog that was called off; once it holds a path, the page is
    // saved there.
    TDelegateTool::ChooseSaveFile = [&chosen](QWidget*, const QString&, const QString&) { return chosen; };
    // Both answers must end the same way, though by different routes: Cancel stops at the
    // question, while Save goes on to the file dialog and gets no name. The question has to list
    // the changed page and leave the unchanged one out.
    for (QMessageBox::StandardButton button : {QMessageBox::Cancel, QMessageBox::Save}) {
        UnsavedAnswer answer(button);
        EXPECT_FALSE(w.close());
        const QString& text = answer.Text;
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(QFileInfo::exists(ProgramFolder::userSettingsFile()));
        EXPECT_TRUE(text.contains("<b>Closing program:</b> are your sure you want to exit Quillmoor?")) << text.toStdString();
        EXPECT_TRUE(text.contains(changedName)) << text.toStdString();
        EXPECT_FALSE(text.contains(keptName)) << text.toStdString();
    }

    // Save writes the page, then the window closes.
    chosen = folder.path() + QStringLiteral("changed.png");
    {
        UnsavedAnswer save(QMessageBox::Save);
        EXPECT_TRUE(w.close());
        // Two pages are open but only one has changes, so a single question is expected.
        EXPECT_EQ(save.Asked, 1);
    }
    TDelegateTool::ChooseSaveFile = ownSave;
    TIEBitmap saved;
    ASSERT_TRUE(TImageEnIO(&saved).LoadFromFile(chosen));
    // The point (25, 20) lies on the stroke, which runs from x = 10 to 40 at y = 20. The point
    // (25, 35) is 15 rows below it, well outside a brush of size 5.
    EXPECT_EQ(saved.Pixel(25, 20), clBlack);
    EXPECT_EQ(saved.Pixel(25, 35), clWhite);

    // Written into the user's configuration folder, made for it; the shipped file is untouched.
    EXPECT_EQ(w.SettingsFile(), ProgramFolder::userSettingsFile());
    EXPECT_FALSE(ProgramFolder::readUserSettings().isEmpty());
    EXPECT_EQ(folder.read(QStringLiteral("Quillmoor.cfg")), shipped);
    // The written file is read into an empty data keeper, so the values compared can come only
    // from the file or the defaults. The folders are set first because relative folder settings
    // are resolved against them.
    TDataKeeper fresh;
    fresh.CommonBlock->SetFolders(folder.path());
    TParseXMLConfig reader(nullptr, w.SettingsFile(), &fresh);
    QString message;
    ASSERT_TRUE(reader.LoadSettings(&message)) << message.toStdString();
    EXPECT_EQ(fresh.GeneralOptions->UndoBufferSize, 33);
    EXPECT_EQ(fresh.GeneralOptions->StencilColor, 0x123456);
    // Centring was switched off by the shipped settings and not touched by the test, so this shows
    // that unchanged values are carried over into the user's file too.
    EXPECT_EQ(fresh.GeneralOptions->CenterImage, 0);
    EXPECT_EQ(fresh.CommonBlock->TexturesDir, w.dataKeeper->CommonBlock->TexturesDir);
    delete qilDialog;
    // The next start reads the user's settings, not the shipped ones.
    TfrmQuillmoor again(nullptr, folder.path());
    EXPECT_EQ(again.dataKeeper->GeneralOptions->UndoBufferSize, 33);
    EXPECT_EQ(again.dataKeeper->CommonBlock->TexturesDir, folder.path() + QStringLiteral("mytextures/"));
}

TEST(TfrmQuillmoor, PageActivationSelectsThatPagesEngineSurface) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    TfrmPaint* a = w.paintBook->AddImage(100, 80, clRed, false);
    TfrmPaint* b = w.paintBook->AddImage(120, 60, clBlue, false);
    ASSERT_TRUE(a && b);
    // Selects each surface in turn to learn its buffer address. The second page's surface ends up
    // selected, so the tab click that follows has to cause a real change.
    kreSelectSurfaceById(a->CurrentContainer->SurfaceId);
    std::uint8_t* backA = backCopyOfCurrentSurface();
    kreSelectSurfaceById(b->CurrentContainer->SurfaceId);
    std::uint8_t* backB = backCopyOfCurrentSurface();
    ASSERT_NE(backA, backB);

    QTabBar* tabs = w.paintBook->tabBar();
    // Clicking the tab must change four things together: the active form, the book's own pointer
    // to it, the engine's surface and the answers given over the bus. If the surface lagged
    // behind, strokes would go to the wrong page.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    EXPECT_EQ(w.paintBook->ActivePaintForm(), a);
    EXPECT_EQ(w.paintBook->ActiveForm, a);
    EXPECT_EQ(backCopyOfCurrentSurface(), backA);
    EXPECT_EQ(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_ACTIVE_PAGE, nullptr), a);
    EXPECT_EQ(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr), a->CurrentContainer);

    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(backCopyOfCurrentSurface(), backB);

    // A click on a page's view makes that page active too.
    kreSelectSurfaceById(a->CurrentContainer->SurfaceId);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CLICKED, a);
    EXPECT_EQ(w.paintBook->ActivePaintForm(), a);
    EXPECT_EQ(backCopyOfCurrentSurface(), backA);
}

TEST(TfrmQuillmoor, PageQueriesAnswerNullOutsideThePages) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    // The answer is a pointer to the count rather than the count itself, so it is read at once.
    EXPECT_EQ(*static_cast<int*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_PAGE_COUNT, nullptr)), 0);
    EXPECT_EQ(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_BACKGROUND_CONTAINER, nullptr), nullptr);
    EXPECT_EQ(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_ACTION, nullptr), nullptr);
    TfrmPaint* page = w.paintBook->AddImage(10, 10, clWhite, false);
    EXPECT_EQ(*static_cast<int*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_PAGE_COUNT, nullptr)), 1);
    // With one page open, 0 is the only valid index. The values -1, 1 and 7 stand for below the
    // range, just past its end and far beyond it.
    for (int index : {-1, 1, 7}) EXPECT_EQ(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_PAGE_BACKGROUND, &index), nullptr);
    int zero = 0;
    EXPECT_EQ(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_PAGE_BACKGROUND, &zero), page->BackgroundContainer);
}

TEST(TfrmQuillmoor, PageFromBitmapIsBuiltUnheardAndBecomesActive) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    w.paintBook->AddImage(30, 30, clWhite, false);
    // The spy is attached after the first page was added, so it records only what the request for
    // the second page causes.
    BusSpy spy;
    TIEBitmap bitmap(50, 40, ie24RGB);
    auto* container = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_NEW_PAGE_FROM_BITMAP, &bitmap));
    ASSERT_NE(container, nullptr);
    // Only the request itself and, once the page stands, the action factory's questions
    // (drawing mode, shape menu) reached the channel; what the new page sent while built did not.
    const std::vector<int> codes = spy.codes();
    for (int code : codes)
        EXPECT_TRUE(code == BUS_NEW_PAGE_FROM_BITMAP || code == BUS_GET_DRAWING_MODE || code == BUS_SHAPE_MENU_ON) << code;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), BUS_NEW_PAGE_FROM_BITMAP), 1);
    // The active form is used without a check of its own: the request made the new page active,
    // and the container check below confirms which page it is.
    ASSERT_NE(w.paintBook->ActivePaintForm()->CurrentAction, nullptr);   // the new page can paint at once
    EXPECT_EQ(w.paintBook->ActivePaintForm()->CurrentContainer, container);
    EXPECT_EQ(w.paintBook->tabText(1), QStringLiteral("Untitled 2"));
    // A request without a bitmap must answer null and create nothing.
    EXPECT_EQ(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_NEW_PAGE_FROM_BITMAP, nullptr), nullptr);
    for (auto& r : *sigbus::slotList) EXPECT_EQ(r->enabled, 1);
}

TEST(TfrmQuillmoor, StatusBarShowsThePointerAndItsColour) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    structPaintData d;
    d.Color = RGB(10, 200, 30);
    d.X = 12, d.Y = 34, d.PressX = 5, d.PressY = 6;
    // The labels are read straight after the message, without running events, so for a single move
    // the texts have to be set before the call returns.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_MOUSE_MOVE_DATA, &d);
    EXPECT_EQ(w.htmlMousePos->text(), QStringLiteral("<B>X:</B> 12<BR><B>Y:</B> 34"));
    EXPECT_TRUE(w.htmlMouseColor->text().contains(QStringLiteral("\"#008000\"> 200")));
    EXPECT_EQ(w.shapeMouseColor->ShapeBrush().Color, d.Color);
    EXPECT_EQ(w.shapeMouseColor->ShapeBrush().Style, Qt::SolidPattern);
    // With a button held, the label adds the point of the press, here 5 and 6, to the pointer's
    // position. Without one, the press point is ignored although the data contains it.
    d.ButtonDown = 1;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_MOUSE_DOWN_DATA, &d);
    EXPECT_EQ(w.htmlMousePos->text(), QStringLiteral("<B>Xd:</B> 5 <B>X:</B> 12<BR><B>Yd:</B> 6 <B>Y:</B> 34"));
    // Clearing empties the position text and turns the colour sample to a hatched pattern, so that
    // no colour seems to be shown.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_CLEAR_STATUS, nullptr);
    EXPECT_TRUE(w.htmlMousePos->text().isEmpty());
    EXPECT_EQ(w.shapeMouseColor->ShapeBrush().Style, Qt::DiagCrossPattern);
}

TEST(TfrmQuillmoor, ClosingTheLastPageTellsTheAssistantsNoPageIsLeft) {
    ProgramFolder folder;   // its settings close pages without asking
    TfrmQuillmoor w(nullptr, folder.path());
    w.paintBook->AddImage(10, 10, clWhite, false);
    w.paintBook->AddImage(10, 10, clWhite, false);
    // Counts only refresh messages without data, which is how the assistants learn that no page is
    // left. Refreshes that carry a page are ignored.
    struct AssistorSpy {
        int refreshWithNull = 0;
        void* on(int code, void* data) {
            if (code == BUS_ASSISTOR_REFRESH && !data) ++refreshWithNull;
            return nullptr;
        }
    } assist;
    sigbus::Connect(BUS_SIGNAL_ASSISTOR, sigbus::TSlotMethod(&assist, &AssistorSpy::on));
    // Index 0 is used twice because the remaining page moves up to 0 after the first close. Only
    // the second close may send the message without data.
    EXPECT_TRUE(w.paintBook->ClosePage(0));
    EXPECT_EQ(assist.refreshWithNull, 0);
    EXPECT_TRUE(w.paintBook->ClosePage(0));
    EXPECT_EQ(assist.refreshWithNull, 1);
    EXPECT_EQ(w.paintBook->getPC(), 0);
    // The spy is declared after the window and so destroyed before it. Its slot is removed here,
    // since a message sent while the window is taken down would otherwise reach a dead object.
    sigbus::DeleteSlot(sigbus::TSlotMethod(&assist, &AssistorSpy::on));
}

TEST(TfrmQuillmoor, MenuModeCollapsesTheBarsAndBorrowsTheMainMenu) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    EXPECT_EQ(w.menuWidget(), nullptr);
    EXPECT_EQ(w.panLEB->width(), 42);
    structGeneralOptions& g = *w.dataKeeper->GeneralOptions;
    // The saved mode takes effect only when the settings message arrives, which copies it into the
    // active mode. The status bar is set not to stay visible, so that it has to disappear with the
    // other bars.
    g.WModeSaved = 1;
    g.WMode_StatusAlwaysVisible = 0;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SETTINGS_CHANGED, nullptr);
    EXPECT_EQ(g.WMode, 1);
    // A main window takes ownership of its menu widget, so the holder's menu bar is only borrowed.
    // Leaving the mode has to give it back to the holder, which the parent check below confirms.
    EXPECT_EQ(w.menuWidget(), static_cast<QWidget*>(w.menuHolder->MainMenu1));
    // The bars are squeezed to 2 pixels and their buttons hidden, not removed, so that going back
    // can restore the width of 42.
    EXPECT_EQ(w.panLEB->maximumWidth(), 2);
    EXPECT_EQ(w.panTool->maximumHeight(), 2);
    EXPECT_FALSE(w.barStatus->isVisible());
    EXPECT_FALSE(w.lebDraw->isVisible());
    g.WModeSaved = 0;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SETTINGS_CHANGED, nullptr);
    EXPECT_EQ(w.menuWidget(), nullptr);
    EXPECT_EQ(w.menuHolder->MainMenu1->parent(), static_cast<QObject*>(w.menuHolder));
    EXPECT_EQ(w.panLEB->maximumWidth(), 42);
    EXPECT_TRUE(w.barStatus->isVisible());
    EXPECT_TRUE(w.lebDraw->isVisible());
    // Going back must not show each button blindly: this one was hidden from the start and stays
    // hidden.
    EXPECT_FALSE(w.lebCell->isVisible());
    // The brush-size limit follows its index.
    for (auto [index, size] : {std::pair{0, 300}, {1, 500}, {2, 1000}, {7, 300}}) {
        // The indexes 0, 1 and 2 give 300, 500 and 1000, while an index outside the list, such as
        // 7, falls back to 300.
        g.MaxBrushSizeIndex = index;
        w.applySettingParams();
        EXPECT_EQ(g.MaxBrushSize, size);
    }
}

TEST(TfrmQuillmoor, PagesTakeTheMagicWandSettings) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    // The settings are changed before the page exists, so the page has to fetch them itself when
    // it is shown. The mode number 2 reaches the view as iewGlobal.
    w.dataKeeper->SelectionSettings->WandTolerance = 42;
    w.dataKeeper->SelectionSettings->WandMode = 2;
    TfrmPaint* a = w.paintBook->AddImage(20, 20, clWhite, false);
    QApplication::processEvents();
    EXPECT_EQ(a->PaintView->MagicWandTolerance(), 42);   // when shown
    EXPECT_EQ(a->PaintView->MagicWandMode(), iewGlobal);
    w.dataKeeper->SelectionSettings->WandTolerance = 7;
    // Pages already open do not notice a changed setting by themselves; this message hands it on
    // to them.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_APPLY_WAND_SETTINGS, nullptr);
    EXPECT_EQ(a->PaintView->MagicWandTolerance(), 7);
}

TEST(TfrmQuillmoor, UnreadableSettingsAreReportedOnceAtTheFirstActivation) {
    ProgramFolder folder(QByteArray("broken"));
    TfrmQuillmoor w(nullptr, folder.path());
    new TfrmDialog(&w);
    ASSERT_FALSE(w.SettingsMessage.isEmpty());
    w.show();
    QApplication::setActiveWindow(&w);
    // The answer is arranged before any events run, because the message appears during activation
    // and waits for the user.
    answerNextDialog(true);
    // The stored message is emptied when it is reported, and that is what keeps a later activation
    // from showing it again.
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.SettingsMessage.isEmpty(); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([] { return !qilDialog->isVisible(); }, 5000));
    delete qilDialog;
}

TEST(TfrmQuillmoor, PaletteEntriesColourTheBrushSlotAndTakeTheDialogsColour) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    // The brush panel binds each slot to its engine record; done by hand here.
    kreSelectBrush(0);
    w.brushSlots[0]->BrushCommon = kreGetBrushCommon();
    TkreBrushCommon* common = w.brushSlots[0]->BrushCommon;
    // Both colours start as black, so each click below shows which of the two it changes and which
    // it leaves alone.
    common->PrimaryColor = clBlack;
    common->SecondaryColor = clBlack;
    // Ctrl + left: the pressed slot's primary colour, shown on the slot.
    QTest::mouseClick(w.paletteButtons[3], Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    EXPECT_EQ(common->PrimaryColor, TfrmQuillmoor::DefaultShortPalette[3]);
    EXPECT_EQ(w.brushSlotButtons[0]->InactiveBrush().Color, TfrmQuillmoor::DefaultShortPalette[3]);
    // Ctrl + right: only the secondary colour; the slot keeps showing the primary one.
    QTest::mouseClick(w.paletteButtons[5], Qt::RightButton, Qt::ControlModifier, QPoint(5, 5));
    EXPECT_EQ(common->SecondaryColor, TfrmQuillmoor::DefaultShortPalette[5]);
    EXPECT_EQ(common->PrimaryColor, TfrmQuillmoor::DefaultShortPalette[3]);
    EXPECT_EQ(w.brushSlotButtons[0]->InactiveBrush().Color, TfrmQuillmoor::DefaultShortPalette[3]);
    // A right click edits the entry with the colour dialog.
    QTimer::singleShot(30, [&w] {
        w.colorDialog->setCurrentColor(QColor(10, 20, 30));
        w.colorDialog->accept();
    });
    QTest::mouseClick(w.paletteButtons[7], Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(w.PaletteColor(7), RGB(10, 20, 30));
    // The entry's colour and its button's brushes are separate values and have to change together,
    // or the button would show the old colour when pressed or hovered over.
    EXPECT_EQ(w.paletteButtons[7]->DownBrush().Color, RGB(10, 20, 30));
    EXPECT_EQ(w.paletteButtons[7]->HoverBrush().Color, RGB(10, 20, 30));
    // A rejected dialog must leave the entry as it was, whatever the dialog displayed.
    QTimer::singleShot(30, [&w] { w.colorDialog->reject(); });
    QTest::mouseClick(w.paletteButtons[8], Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(w.PaletteColor(8), TfrmQuillmoor::DefaultShortPalette[8]);
    // A colour picked on a page becomes the pressed entry's colour.
    TColor picked = RGB(1, 2, 3);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SET_PALETTE_ENTRY_COLOR, &picked);
    EXPECT_EQ(w.PaletteColor(w.PressedPaletteIndex()), picked);
    // The picker menu carries the chosen colour in its Tag property, and the message that follows
    // names only the entry to fill, here 11.
    w.menuHolder->popColorPicker->setProperty("Tag", int(RGB(4, 5, 6)));
    int entry = 11;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PALETTE_ENTRY_FROM_PICKER, &entry);
    EXPECT_EQ(w.PaletteColor(11), RGB(4, 5, 6));
    TColor primary = RGB(200, 100, 0);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SET_PRIMARY_COLOR, &primary);
    EXPECT_EQ(common->PrimaryColor, primary);
    EXPECT_EQ(w.brushSlotButtons[0]->DownBrush().Color, primary);
    // The binding made by hand above is undone before the window is destroyed.
    w.brushSlots[0]->BrushCommon = nullptr;
}

TEST(TfrmQuillmoor, HeldBrushKeyRunsOneThreadUntilReleased) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    kreSelectBrush(0);
    w.brushSlots[0]->BrushCommon = kreGetBrushCommon();
    TkreBrushCommon* common = w.brushSlots[0]->BrushCommon;
    // A known starting size, so that the growth to 22 below can come only from the running thread.
    common->Size = 20;
    char key = 'W';
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_START_BRUSH_THREAD, &key);
    TBrushThread* first = w.brushThread;
    ASSERT_NE(first, nullptr);
    // A held key sends the same message again and again. The running thread must be kept, since a
    // second one would change the same brush at the same time.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_START_BRUSH_THREAD, &key);   // the key repeats
    EXPECT_EQ(w.brushThread, first);
    EXPECT_EQ(w.brushThreadSlot, w.brushSlots[0]);
    // The size changes on another thread, so the test waits for two units of growth, with a limit
    // of three seconds, instead of reading it once.
    ASSERT_TRUE(QTest::qWaitFor([common] { return common->Size >= 22; }, 3000));
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_STOP_BRUSH_THREAD, nullptr);
    EXPECT_EQ(w.brushThread, nullptr);
    // The size is read after the stop and compared 250 ms later. A thread still at work would have
    // changed it in the meantime.
    const int size = common->Size;
    QTest::qWait(250);
    EXPECT_EQ(common->Size, size);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_STOP_BRUSH_THREAD, nullptr);   // none runs: nothing
    w.brushSlots[0]->BrushCommon = nullptr;
}

TEST(TfrmQuillmoor, LayerButtonsFollowTheActivePagesImageMode) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.show();
    TfrmPaint* page = w.paintBook->AddImage(20, 20, clWhite, false);
    page->SetImageMode(2);   // sends the image-mode message
    EXPECT_FALSE(w.ribLayers->isEnabled());
    EXPECT_FALSE(w.omLayer->isEnabled());
    page->SetImageMode(0);
    EXPECT_TRUE(w.ribLayers->isEnabled());
    EXPECT_TRUE(w.omLayer->isEnabled());
    // Another page in decomposition mode disables them when it becomes active.
    TfrmPaint* other = w.paintBook->AddImage(20, 20, clWhite, false);
    // The page just added is the active one, so its mode switches the layer buttons off. The first
    // page is in mode 0, so moving between the two has to turn the buttons on and off without a
    // new mode message.
    other->SetImageMode(2);
    w.paintBook->setCurrentIndex(0);
    EXPECT_TRUE(w.omLayer->isEnabled());
    w.paintBook->setCurrentIndex(1);
    EXPECT_FALSE(w.omLayer->isEnabled());
}

TEST(TfrmQuillmoor, FormsSitBesideTheLeftBarAndPanelsDockBesideTheRightBar) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.resize(1400, 800);
    w.show();
    QApplication::processEvents();
    EXPECT_FALSE(w.panActionForm->isVisible());
    // Both forms live on the stack, so the window must let go of them without deleting them. That
    // is why each is checked for having no parent after it was replaced or removed.
    QWidget first, second;
    first.setFixedWidth(180);
    w.SetActionForm(&first);
    QApplication::processEvents();
    EXPECT_TRUE(w.panActionForm->isVisible());
    // Rectangles are converted to the window's coordinates, because widgets with different parents
    // cannot be compared by their own positions.
    const QRect form = QRect(first.mapTo(&w, QPoint(0, 0)), first.size());
    const QRect leftBar = QRect(w.barLEB->mapTo(&w, QPoint(0, 0)), w.barLEB->size());
    const QRect book = QRect(w.paintBook->mapTo(&w, QPoint(0, 0)), w.paintBook->size());
    EXPECT_GE(form.left(), leftBar.right());
    EXPECT_LE(form.right(), book.left());
    // Replacing the form takes the old one out without freeing it.
    w.SetActionForm(&second);
    EXPECT_EQ(first.parent(), nullptr);
    EXPECT_EQ(w.ActionForm(), &second);
    // Passing null takes the current form out and hides the panel, so that no empty strip stays
    // between the bar and the pages.
    w.SetActionForm(nullptr);
    EXPECT_EQ(second.parent(), nullptr);
    EXPECT_FALSE(w.panActionForm->isVisibleTo(&w));

    QDockWidget panel(QStringLiteral("Brush"), &w);
    w.addDockWidget(Qt::RightDockWidgetArea, &panel);
    QApplication::processEvents();
    const QRect rightBar = QRect(w.barRIB->mapTo(&w, QPoint(0, 0)), w.barRIB->size());
    // Works out the panel's place anew at each call, because floating and docking again moves it.
    // The panel has to lie right of the pages and left of the right bar.
    auto dockedBesideTheBar = [&] {
        const QRect p = QRect(panel.mapTo(&w, QPoint(0, 0)), panel.size());
        return p.right() < rightBar.left() && p.left() > book.left();
    };
    EXPECT_TRUE(dockedBesideTheBar());
    // A floating dock is a window of its own; docking it again has to bring it back to the same
    // side of the bar.
    panel.setFloating(true);
    EXPECT_TRUE(panel.isWindow());
    panel.setFloating(false);
    QApplication::processEvents();
    EXPECT_FALSE(panel.isWindow());
    EXPECT_TRUE(dockedBesideTheBar());
}

TEST(TfrmQuillmoor, ColourPickerDropDownsChooseThroughTheSharedDialog) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    ColorPickerDropDown picker;
    picker.SetSelectedColor(clRed);
    // The first check runs while the dialog is open and shows that it starts with the picker's
    // present colour. Accepting then passes the new colour back to the picker.
    QTimer::singleShot(30, [&w] {
        EXPECT_EQ(QColorToTColor(w.colorDialog->currentColor()), clRed);
        w.colorDialog->setCurrentColor(QColor(0, 0, 128));
        w.colorDialog->accept();
    });
    // Message data is an untyped pointer, so the sender converts to QObject first. The receiver
    // can then treat the pointer as a QObject and ask for its real type.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PICK_COLOR, static_cast<QObject*>(&picker));
    EXPECT_EQ(picker.SelectedColor(), RGB(0, 0, 128));
    QTimer::singleShot(30, [&w] { w.colorDialog->reject(); });
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PICK_COLOR, static_cast<QObject*>(&picker));
    EXPECT_EQ(picker.SelectedColor(), RGB(0, 0, 128));
    QWidget notAPicker;
    // No timer is armed here, so a dialog opened by mistake would wait for an answer. The object
    // is no picker, and the window has to ignore it.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PICK_COLOR, static_cast<QObject*>(&notAPicker));   // nothing opens
}

namespace {
// Stands in for a drawing action: it records the codes it is asked to apply and paints nothing, so
// the test can see exactly what reached it.
struct RecordingAction : TActionBasic {
    using TActionBasic::TActionBasic;
    // As every concrete action does, it frees its shape.
    ~RecordingAction() override { delete SubAction; }
    std::vector<int> applied;
    bool Apply(int code) override {
        applied.push_back(code);
        return true;
    }
};
}  // namespace

TEST(TfrmQuillmoor, ThePagesActionIsReachedThroughTheChannel) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    TfrmPaint* page = w.paintBook->AddImage(20, 20, clWhite, false);
    auto* action = new RecordingAction(page->CurrentContainer, w.dataKeeper);
    auto* shape = new TActionBasic(page->CurrentContainer, w.dataKeeper);
    action->SetSubAction(shape);
    page->CurrentAction = action;
    // The data here is a small number written as a pointer, not an address. The value 0 asks for
    // the page's action, 1 for its sub-action, and 2 has no answer and gives null.
    EXPECT_EQ(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_ACTION, reinterpret_cast<void*>(0)), action);
    EXPECT_EQ(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_ACTION, reinterpret_cast<void*>(1)), shape);
    EXPECT_EQ(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_ACTION, reinterpret_cast<void*>(2)), nullptr);
    int tag = 36;
    // The shape's number is sent by pointer and must reach the active page's action unchanged,
    // once.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SHAPE_COMMAND, &tag);
    EXPECT_EQ(action->applied, std::vector<int>{36});
    // F on a page flips the sticky toggle.
    const unsigned char before = w.dataKeeper->CommonBlock->StickyToggle;
    int f = Qt::Key_F;
    // The page's key handler is called directly, so neither focus nor an active window is needed.
    // A second call must bring the toggle back to its first value.
    page->PaintViewKeyUp(page->PaintView, f, {});
    EXPECT_NE(w.dataKeeper->CommonBlock->StickyToggle, before);
    page->PaintViewKeyUp(page->PaintView, f, {});
    EXPECT_EQ(w.dataKeeper->CommonBlock->StickyToggle, before);
}

TEST(TfrmQuillmoor, ASettingsFileThatCannotBeWrittenKeepsTheWindowOpen) {
    ProgramFolder folder(QByteArray{});
    // A folder is created under the very name of the settings file, so opening that name for
    // writing has to fail.
    QDir().mkpath(ProgramFolder::userSettingsFile());   // a folder where the file should go
    TfrmQuillmoor w(nullptr, folder.path());
    new TfrmDialog(&w);
    w.show();
    // The answer is arranged before the close, because the failure message waits for it inside the
    // call.
    answerNextDialog(true);   // the message that it failed (no page holds changes: nothing is asked first)
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    delete qilDialog;
}

TEST(TfrmQuillmoor, CommandLineImagesOpenAsPagesWhenShown) {
    ProgramFolder folder;
    TIEBitmap a(80, 60, ie24RGB), b(160, 100, ie24RGB);
    a.Fill(clRed);
    b.Fill(clBlue);
    ASSERT_TRUE(TImageEnIO(&a).SaveToFile(folder.path() + QStringLiteral("a.png")));
    ASSERT_TRUE(TImageEnIO(&b).SaveToFile(folder.path() + QStringLiteral("b.jpg")));
    TfrmQuillmoor w(nullptr, folder.path());
    // The list is set before the window is shown, because that is when the files are opened. The
    // missing file stands in the middle, to show that a failure does not stop the files after it.
    w.CommandLineFiles = {folder.path() + QStringLiteral("a.png"), folder.path() + QStringLiteral("missing.png"),
                          folder.path() + QStringLiteral("b.jpg")};
    w.resize(1300, 800);
    w.show();
    ASSERT_EQ(w.paintBook->getPC(), 2);
    EXPECT_EQ(w.paintBook->tabText(0), QStringLiteral("a.png"));
    EXPECT_EQ(w.paintBook->tabText(1), QStringLiteral("b.jpg"));
    // The pages follow the order of the list, and the last image opened is the active one.
    EXPECT_EQ(w.paintBook->ActivePaintForm(), w.paintBook->GetFormW(1));
    EXPECT_EQ(w.paintBook->GetFormW(0)->BackgroundContainer->Width, 80);
    EXPECT_EQ(w.paintBook->GetFormW(1)->BackgroundContainer->Height, 100);
    // The image that could not be opened is named for the user, the others are not.
    EXPECT_TRUE(w.OpenFailuresMessage.contains(QStringLiteral("missing.png")));
    EXPECT_FALSE(w.OpenFailuresMessage.contains(QStringLiteral("a.png")));
    // The settings switched centring off; the pages follow.
    EXPECT_FALSE(w.paintBook->GetFormW(1)->PaintView->Centered());
}

TEST(TfrmQuillmoor, ADragOnAPagePaintsThroughItsActionAndShowsInTheStatusBar) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.resize(1300, 800);
    w.show();
    TfrmPaint* page = w.paintBook->AddImage(200, 160, clWhite, false);
    ASSERT_NE(page, nullptr);
    QApplication::processEvents();
    // The zoom is set before the points are worked out, since the conversion from image to screen
    // coordinates depends on it.
    page->PaintView->SetZoom(100);
    drawFreeHandOn(w, page);

    QWidget* viewport = page->PaintView->viewport();
    auto at = [page](int x, int y) { return QPoint(page->PaintView->XBmp2Scr(x), page->PaintView->YBmp2Scr(y)); };
    QTest::mousePress(viewport, Qt::LeftButton, {}, at(20, 80));
    // Sends 16 moves along y = 80, from x = 30 to 180 in steps of 10, each with the left button
    // held. The short waits let events run between them, as in a real drag.
    for (int x = 30; x <= 180; x += 10) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at(x, 80)), viewport->mapToGlobal(QPointF(at(x, 80))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::qWait(5);
    }
    // The status bar takes the newest position with its next frame.
    EXPECT_TRUE(QTest::qWaitFor([&w] { return w.htmlMousePos->text().contains(QStringLiteral("<B>Xd:</B> 20")); }, 5000))
        << w.htmlMousePos->text().toStdString();
    // The release comes after the wait for the status text, because the press point Xd is shown
    // only while the button is held.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at(180, 80));
    const TIEBitmap& bitmap = *page->CurrentContainer->Bitmap;
    // The point (100, 80) is on the line drawn, and (100, 60) is 20 rows above it, out of reach of
    // the five-pixel brush.
    EXPECT_EQ(bitmap.Pixel(100, 80), clBlack);
    EXPECT_EQ(bitmap.Pixel(100, 60), clWhite);
    // The whole drag, from press to release, counts as one undo step, however many moves it had.
    EXPECT_EQ(page->CurrentContainer->UndoCount(), 1);
    EXPECT_EQ(w.htmlMousePos->text(), QStringLiteral("<B>X:</B> 180<BR><B>Y:</B> 80"));
    // The shared helper leaves drawing mode on, so the test switches it off itself.
    w.dataKeeper->DrawParams->DrawingMode = 0;
}
