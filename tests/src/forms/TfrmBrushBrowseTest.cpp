#include "FormTestSupport.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TqlSpinSlider.h"
#include "document/BrushDataStruct.h"
#include "document/TDataKeeper.h"
#include "document/structCommonBlock.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmBrowse.h"
#include "forms/tools/TfrmBrush.h"
#include "forms/tools/TfrmLoadSaveXML.h"
#include "controls/TqlButton.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnView.h"
#include "imaging/view/TImageEnVect.h"
#include "document/TImageContainer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QMessageBox>
#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

QString dataDir() { return QStringLiteral(QUILLMOOR_DATA_DIR); }

// The main window's part: slot records by engine slot, the pressed slot, balloons.
struct MainStandIn {
    // Indexed by the record's own EngineSlot without a range check, so a record sent here must
    // carry 0 to 8.
    BrushDataStruct* records[9] = {};
    // Counted from 0, while the panel's label counts from 1: pressed 0 goes with the label "1".
    int pressed = 0;
    // Collects each code in order of arrival, also those that slot() does not act on, so a test
    // can check exactly what one click sent.
    std::vector<int> codes;
    // Answers the bus in the main window's place. The data pointer works in both directions: the
    // index query writes pressed through it, the select message reads the new pressed slot from
    // it. Those two accept null data and then do nothing but record the code; BUS_SET_BRUSH_SLOT
    // must come with a valid record.
    void* slot(int code, void* data) {
        codes.push_back(code);
        if (code == BUS_SET_BRUSH_SLOT) {
            auto* r = static_cast<BrushDataStruct*>(data);
            records[r->EngineSlot] = r;
        }
        if (code == BUS_GET_BRUSH_SLOT_INDEX && data) *static_cast<int*>(data) = pressed;
        if (code == BUS_SELECT_BRUSH_SLOT && data) pressed = *static_cast<int*>(data);
        return nullptr;
    }
};

using formtest::engineSnapshot;

// The slots' pictures go too: the tests drop them into the slots.
void restoreEngine(const std::vector<char>& bytes) { formtest::restoreEngine(bytes, true); }

// Builds a fresh keeper, window and panel for each test. The panel is a child of window but works
// on keeper, which is declared later and so destroyed earlier; TearDown therefore deletes the
// panel itself instead of leaving it to the window.
class BrushBrowseTest : public testing::Test {
protected:
    void SetUp() override {
        // Taken before the first assertion: gtest runs TearDown even when SetUp fails, and
        // restoreEngine then needs a filled snapshot.
        saved = engineSnapshot();
        ASSERT_TRUE(dir.isValid());
        sigbus::Open();
        sigbus::RegisterSignal(BUS_SIGNAL_GLOBAL);
        // Connected before the panel is built, so whatever the panel sends from its construction
        // on has a receiver.
        sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(&main, &MainStandIn::slot));
        // The program's own pictures and presets; presets are copied so tests may write beside them.
        keeper.CommonBlock->SetFolders(dataDir() + "/");
        // The folder strings end in a slash because file names are appended to them directly, as
        // in UserDefDir + "Sunset.qlp".
        keeper.CommonBlock->UserDefDir = dir.path() + "/";
        // What the panel saves goes to a user folder of the test's own, made on first use.
        keeper.CommonBlock->UserDefSaveDir = userDir();
        for (const QString& f : QDir(dataDir() + "/userdef_xml").entryList({"*.brs", "*.bss", "*.qlp"}, QDir::Files))
            ASSERT_TRUE(QFile::copy(dataDir() + "/userdef_xml/" + f, dir.path() + "/" + f));
        // Has to follow both the redirect of UserDefDir and the copying: the tests expect palette
        // paths that lie in the temporary folder.
        keeper.LoadUserPalettes();
        window.setCentralWidget(new QLabel("page"));
        window.resize(1200, 800);
        panel = new TfrmBrush(&window, nullptr, &keeper);
        // Gathers the texts in a list, so a test can demand that there were none, or look for a
        // file name in one.
        panel->ShowMessage = [this](const QString& t) { messages << t; };
        // Kept aside before the replacement below, for the test that types names into the real
        // dialog.
        realChooser = panel->ChoosePreset;
        // Plays the user in the chooser. An empty chosenName stands for leaving it without a
        // choice: it returns false and leaves both output strings alone. Otherwise it hands out
        // the prepared name and description. The call is noted as caption and extension joined by
        // a bar, for example "Load single brush|brs", and the bool argument is ignored.
        panel->ChoosePreset = [this](const QString& caption, const QString& ext, bool, QString* name,
                                     QString* description) {
            captions << caption + "|" + ext;
            if (chosenName.isEmpty()) return false;
            *name = chosenName;
            *description = chosenDescription;
            return true;
        };
    }
    void TearDown() override {
        // The panel goes first, while the bus and the keeper still exist. The engine bytes come
        // last, so nothing the panel does on its way out can alter the restored state. Deleting is
        // harmless when SetUp stopped early, as panel is then still null.
        delete panel;
        sigbus::Close();
        restoreEngine(saved);
    }
    // Sets pressed before the panel gets the record, so a question about the pressed slot during
    // loading is answered with the same index. The slot counts from 0: loadSlot(2) shows the third
    // one.
    void loadSlot(int slot) {
        main.pressed = slot;
        panel->GetBrushParameters(keeper.BrushSlots[slot]);
    }
    void start() {
        panel->SetDefaultBrushSet();
        loadSlot(0);
    }
    // A drop from the browser's item `index` onto `view`, as the drag machinery delivers it.
    bool drop(TImageEnView* view, int index) {
        // The test owns the mime data, which has to live through both the enter and the drop event
        // sent by dropData.
        std::unique_ptr<QMimeData> data(panel->Browse->imageListBoxFolder->MimeFor(index));
        return dropData(view, data.get());
    }
    // Sends the enter event and, if that is accepted, the drop, as a real drag would. False can
    // therefore mean a refusal at either stage: a foreign kind of data, or a picture that could
    // not be taken. sendEvent delivers at once, so the slot can be checked as soon as this
    // returns.
    bool dropData(TImageEnView* view, const QMimeData* data) {
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropEvent(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &dropEvent);
        return dropEvent.isAccepted();
    }
    // Compares bare file names, without the folder, in the list the browser shows now. Gives -1
    // when the name is not there; the result changes with SetInitialDirectory, so an index must
    // not be kept across a change of folder.
    int indexOf(const QString& fileName) const {
        auto* box = panel->Browse->imageListBoxFolder;
        for (int i = 0; i < box->Count(); ++i)
            if (QFileInfo(box->Location(i)).fileName() == fileName) return i;
        return -1;
    }
    BrushDataStruct* slot(int i) const { return keeper.BrushSlots[i]; }
    // Lies inside the temporary directory, so it vanishes with it. The fixture does not create it.
    QString userDir() const { return dir.path() + "/home/userdef_xml/"; }

    std::vector<char> saved;
    QTemporaryDir dir;
    QMainWindow window;
    TDataKeeper keeper;
    MainStandIn main;
    TfrmBrush* panel = nullptr;
    QStringList messages, captions;
    // What the replaced chooser returns. Both keep their values between calls, so a second load in
    // the same test picks the same preset unless the name is changed.
    QString chosenName, chosenDescription;
    std::function<bool(const QString&, const QString&, bool, QString*, QString*)> realChooser;
};

// Follows the browser through opening, switching and closing by real mouse events. The widths are
// the measure: opening must add exactly the browser's 200 to the dock, and closing must take them
// away again.
TEST_F(BrushBrowseTest, DoubleClicksOpenSwitchAndCloseTheBrowserBesideThePanel) {
    start();
    window.show();
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.resizeDocks({panel}, {308}, Qt::Horizontal);
    // The dock settles over a few events: wait for the width, then until the layout has no
    // request left and the panel stays where it is over a few turns of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->width() == 308; }, 2000));
    const auto place = [&] { return QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()); };
    // Holds when the panel's global rectangle has stayed the same for five turns in a row. A move
    // sets the count back: with two equal turns, then a shift, five more equal ones are needed.
    // Pending layout requests are sent explicitly, so a delayed relayout cannot pass for rest, and
    // after 1000 turns it gives up with false.
    const auto settled = [&] {
        QRect last = place();
        for (int same = 0, turns = 0; turns < 1000; ++turns) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            if (place() != last) last = place(), same = 0;
            else if (++same == 5) return true;
        }
        return false;
    };
    ASSERT_TRUE(settled());
    const int closed = panel->width();
    ASSERT_EQ(closed, 308);
    // Remembered in global coordinates before opening. When the dock grows from 308 to 508, this
    // edge must stay put and the left one move.
    const int right = panel->mapToGlobal(QPoint(panel->width(), 0)).x();
    const auto rightEdge = [&] { return panel->mapToGlobal(QPoint(panel->width(), 0)).x(); };
    ASSERT_FALSE(panel->Browse->isVisible());
    EXPECT_EQ(panel->Browse->Style, 1);

    QTest::mouseDClick(panel->ievColorTexture->viewport(), Qt::LeftButton);
    (void)QTest::qWaitFor([&] { return panel->width() == closed + 200 && rightEdge() == right; }, 2000);
    ASSERT_TRUE(panel->Browse->isVisible());
    EXPECT_EQ(panel->Browse->width(), 200);
    EXPECT_EQ(panel->width(), closed + 200);
    EXPECT_EQ(rightEdge(), right);   // widened to the left
    EXPECT_EQ(panel->Browse->imageListBoxFolder->HeaderCaption(), "Textures");
    // absolutePath() removes the trailing slash that TexturesDir carries, so that it can equal
    // Folder().
    EXPECT_EQ(panel->Browse->Folder(), QDir(keeper.CommonBlock->TexturesDir).absolutePath());

    // The tile view switches the open browser to tiles and keeps it open.
    QTest::mouseDClick(panel->ievColorTile->viewport(), Qt::LeftButton);
    EXPECT_TRUE(settled());
    EXPECT_TRUE(panel->Browse->isVisible());
    EXPECT_EQ(panel->Browse->Style, 2);
    EXPECT_EQ(panel->Browse->imageListBoxFolder->Tag, 2);
    EXPECT_EQ(panel->Browse->imageListBoxFolder->HeaderCaption(), "Background Tiles");
    EXPECT_EQ(panel->Browse->Folder(), QDir(keeper.CommonBlock->TilesDir).absolutePath());
    EXPECT_EQ(panel->Browse->imageListBoxFolder->Count(), 4);

    // The same kind again closes it; the panel is back to its width.
    QTest::mouseDClick(panel->ievColorTile->viewport(), Qt::LeftButton);
    (void)QTest::qWaitFor([&] { return panel->width() == closed; }, 2000);
    EXPECT_FALSE(panel->Browse->isVisible());
    EXPECT_EQ(panel->width(), closed);

    // The polygon view opens the textures; the popup's Open/Close closes it again.
    QTest::mouseDClick(panel->ievPolyTexture->viewport(), Qt::LeftButton);
    (void)QTest::qWaitFor([&] { return panel->width() == closed + 200; }, 2000);
    EXPECT_TRUE(panel->Browse->isVisible());
    EXPECT_EQ(panel->Browse->Style, 1);
    EXPECT_EQ(panel->width(), closed + 200);
    // Names the view the popup acts on, since itemIevClick is called here without a right click
    // that would have set it.
    panel->PopupView = panel->ievColorTexture;
    panel->itemIevClick(panel->itemIevOpenClose);
    (void)QTest::qWaitFor([&] { return panel->width() == closed; }, 2000);
    EXPECT_FALSE(panel->Browse->isVisible());
    EXPECT_EQ(panel->width(), closed);

    // The browser's X asks the main window (code 51, the panel as data), which toggles it.
    panel->SetBrowseVisibility();
    // Cleared after the browser was opened, so the count of one below belongs to the click on the
    // X alone.
    main.codes.clear();
    QTest::mouseClick(panel->Browse->btnClose, Qt::LeftButton);
    ASSERT_EQ(main.codes.size(), 1u);
    EXPECT_EQ(main.codes[0], BUS_TOGGLE_BROWSE);
    // Lets the thumbnails finish, for at most five seconds, before TearDown deletes the panel
    // along with its browser.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->Browse->ThumbnailsDone(); }, 5000));
}

// Checks which view takes which kind of item and in what pixel format it is stored: 24-bit colour
// for the texture, 8-bit grey for the tile.
TEST_F(BrushBrowseTest, DropsGiveTheSlotItsPictures) {
    start();
    BrushDataStruct* s = slot(0);
    auto* box = panel->Browse->imageListBoxFolder;
    ASSERT_EQ(box->Count(), 5);
    const int weave = indexOf("canvas-weave.jpg");
    ASSERT_GE(weave, 0);
    ASSERT_TRUE(drop(panel->ievColorTexture, weave));
    ASSERT_TRUE(s->TextureImage);
    EXPECT_EQ(s->TextureImage->PixelFormat(), ie24RGB);
    EXPECT_EQ(s->TextureFile, QDir(keeper.CommonBlock->TexturesDir).absoluteFilePath("canvas-weave.jpg"));
    EXPECT_EQ(s->TextureImage->Width(), 256);

    // A colour texture dropped on the tile view becomes grey.
    ASSERT_TRUE(drop(panel->ievColorTile, indexOf("wood.jpg")));
    ASSERT_TRUE(s->TileImage);
    EXPECT_EQ(s->TileImage->PixelFormat(), ie8g);
    ASSERT_TRUE(drop(panel->ievPolyTexture, indexOf("marble.jpg")));
    ASSERT_TRUE(s->PolyTextureImage);
    EXPECT_TRUE(s->PolyTextureFile.endsWith("marble.jpg"));

    // Items of the tiles browser: taken by the tile and texture views, the texture folder
    // stays; the polygon view refuses them.
    QTemporaryDir grains;
    // The width of 32 tells this picture from the 256 wide one dropped before, so the later check
    // proves that the texture was really replaced.
    QImage grain(32, 16, QImage::Format_Grayscale8);
    grain.fill(90);
    ASSERT_TRUE(grain.save(grains.path() + "/fine.jpg", "JPG"));
    panel->Browse->SetStyle(2);
    panel->Browse->SetInitialDirectory(grains.path());
    // The item about to be dropped comes from the tiles browser, so taking it as a texture must
    // not move the textures folder.
    const QString texturesBefore = keeper.CommonBlock->TexturesDir;
    ASSERT_TRUE(drop(panel->ievColorTexture, 0));
    EXPECT_EQ(s->TextureImage->PixelFormat(), ie24RGB);
    EXPECT_EQ(s->TextureImage->Width(), 32);
    EXPECT_EQ(keeper.CommonBlock->TexturesDir, texturesBefore);
    ASSERT_TRUE(drop(panel->ievColorTile, 0));
    // The tile view does remember the folder of its item, and it is stored with a closing slash:
    // absolutePath() gives none, so the test adds one.
    EXPECT_EQ(keeper.CommonBlock->TilesDir, QDir(grains.path()).absolutePath() + "/");
    // Comparing the pointer shows that the refused drop did not even reload or replace the
    // picture.
    const TIEBitmap* poly = s->PolyTextureImage;
    EXPECT_FALSE(drop(panel->ievPolyTexture, 0));
    EXPECT_EQ(s->PolyTextureImage, poly);

    // Anything but the browser's drag is refused.
    QMimeData text;
    // The path leads to a readable picture, so a refusal can come only from the kind of data, not
    // from the file.
    text.setText(grains.path() + "/fine.jpg");
    EXPECT_FALSE(dropData(panel->ievColorTexture, &text));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->Browse->ThumbnailsDone(); }, 5000));
}

TEST_F(BrushBrowseTest, AnUnreadableDropKeepsTheOldPicture) {
    start();
    BrushDataStruct* s = slot(0);
    // A good picture has to be in place first; otherwise there would be nothing for the failed
    // drop to lose.
    ASSERT_TRUE(drop(panel->ievColorTexture, indexOf("wood.jpg")));
    const TIEBitmap* before = s->TextureImage;
    const QString fileBefore = s->TextureFile;
    QTemporaryDir bad;
    {
        // The inner block closes the file, and so writes its text out, before the browser is
        // pointed at the folder.
        QFile f(bad.path() + "/broken.jpg");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no picture here");
    }
    panel->Browse->SetInitialDirectory(bad.path());
    ASSERT_EQ(panel->Browse->imageListBoxFolder->Count(), 1);
    // Leaves the failed drop as the sole source of the message counted below.
    messages.clear();
    EXPECT_FALSE(drop(panel->ievColorTexture, 0));
    EXPECT_EQ(s->TextureImage, before);
    EXPECT_EQ(s->TextureFile, fileBefore);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("broken.jpg"));
    // The textures folder is not moved by a drop that failed.
    EXPECT_EQ(keeper.CommonBlock->TexturesDir, dataDir() + "/textures/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->Browse->ThumbnailsDone(); }, 5000));
}

// Leaves out start(), so the panel has no record to work on.
TEST_F(BrushBrowseTest, NothingBeforeTheFirstSlotIsLoaded) {
    // No slot loaded yet: drops and the popup do nothing.
    ASSERT_FALSE(panel->ParamsLoaded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->Browse->ThumbnailsDone(); }, 5000));
    EXPECT_FALSE(drop(panel->ievColorTexture, indexOf("wood.jpg")));
    panel->PopupView = panel->ievColorTexture;
    panel->itemIevClick(panel->itemIevOpenClose);
    // The window is not shown in this test, so isVisible() would be false in any case.
    // isVisibleTo(panel) tells whether the browser would appear if the panel did, which makes the
    // check meaningful.
    EXPECT_FALSE(panel->Browse->isVisibleTo(panel));
}

TEST_F(BrushBrowseTest, RightClickOnAViewOpensItsPopup) {
    start();
    window.show();
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (TImageEnView* v : {panel->ievColorTexture, panel->ievColorTile, panel->ievPolyTexture}) {
        // Carries the same point twice, in the viewport's coordinates and on the screen, as a real
        // right click does.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), v->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(v->viewport(), &menu);
        EXPECT_EQ(panel->PopupView, v);
        EXPECT_TRUE(panel->popIev->isVisible());
        // Hidden again before the next view, so that each visibility check sees a popup opened by
        // its own event.
        panel->popIev->hide();
    }
    const QList<QAction*> items = panel->popIev->actions();
    // Counts the separator too, since it is an action of the menu like the others.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Open/Close");
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), "Clear");
}

TEST_F(BrushBrowseTest, ClearTakesThePictureAway) {
    start();
    BrushDataStruct* s = slot(0);
    ASSERT_TRUE(drop(panel->ievColorTile, indexOf("noise.jpg")));
    ASSERT_TRUE(s->TileImage);
    panel->PopupView = panel->ievColorTile;
    panel->itemIevClick(panel->itemIevClear);
    EXPECT_EQ(s->TileImage, nullptr);
    EXPECT_TRUE(s->TileFile.isEmpty());
    // Again, on a view without picture: nothing to take away.
    panel->itemIevClick(panel->itemIevClear);
    EXPECT_EQ(s->TileImage, nullptr);
    // The texture view's picture is untouched by a clear of the tile view.
    ASSERT_TRUE(drop(panel->ievColorTexture, indexOf("noise.jpg")));
    panel->PopupView = panel->ievColorTile;
    panel->itemIevClick(panel->itemIevClear);
    EXPECT_NE(s->TextureImage, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->Browse->ThumbnailsDone(); }, 5000));
}

// Takes three kinds of preset through the same slot: a solid brush, a stamp and one with a
// palette. The pointer s stays in use throughout, as loading fills the existing record.
TEST_F(BrushBrowseTest, ShippedSingleBrushLoadsIntoTheThirdSlotAndStays) {
    start();
    loadSlot(2);
    chosenName = "Oil on canvas";
    panel->btnLoadSingleClick();
    ASSERT_EQ(captions.size(), 1);
    EXPECT_EQ(captions[0], "Load single brush|brs");
    BrushDataStruct* s = slot(2);
    EXPECT_EQ(s->ClassName, "BrushSolid");
    EXPECT_EQ(s->BrushType, kbtSolid);
    EXPECT_EQ(s->BrushCommon->Size, 28);
    EXPECT_EQ(panel->editSize->IntValue(), 28);
    // The expected path is the current textures folder plus a bare file name, so the preset's
    // picture is looked up there.
    EXPECT_EQ(s->TextureFile, keeper.CommonBlock->TexturesDir + "canvas-weave.jpg");
    ASSERT_TRUE(s->TextureImage);
    ASSERT_TRUE(s->TileImage);
    EXPECT_EQ(s->TileImage->PixelFormat(), ie8g);
    EXPECT_EQ(keeper.HintTitle, "Done");
    EXPECT_EQ(keeper.HintText, "Single brush loaded.");
    // A picture that could not be found would show up here as a message; the texts are printed to
    // tell which.
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
    // Another slot and back: the brush is still there.
    loadSlot(5);
    loadSlot(2);
    EXPECT_EQ(panel->editSize->IntValue(), 28);
    EXPECT_EQ(slot(2)->TextureImage, s->TextureImage);
    EXPECT_EQ(slot(2)->ClassName, "BrushSolid");

    // A stamp preset brings its stamp, found in the stamp folder by name.
    chosenName = "Leaf stamp";
    panel->btnLoadSingleClick();
    EXPECT_EQ(s->BrushType, kbtStamp);
    EXPECT_EQ(s->StampFile, keeper.CommonBlock->StampBrushDir + "leaf.png");
    EXPECT_TRUE(s->StampImage);
    // A palette preset picks its palette from the list.
    chosenName = "Sunset glow";
    panel->btnLoadSingleClick();
    EXPECT_EQ(s->PalettePath, keeper.CommonBlock->UserDefDir + "Sunset.qlp");
    EXPECT_EQ(panel->comboColorPalette->currentText(), "Sunset");
}

// Loading must be all or nothing: after a damaged file, the record and the engine's bytes are as
// they were before.
TEST_F(BrushBrowseTest, ABadPresetChangesNothing) {
    start();
    loadSlot(4);
    // Taken after loadSlot(4), so that changes made by showing the slot are not blamed on the
    // preset.
    const std::vector<char> before = engineSnapshot();
    BrushDataStruct* s = slot(4);
    const QString className = s->ClassName;
    const int size = s->BrushCommon->Size;
    const QByteArray good = [] {
        QFile f(dataDir() + "/userdef_xml/Oil on canvas.brs");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QFile bad(dir.path() + "/Broken.brs");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Half of a good preset begins correctly and then breaks off, so the error comes up in the
    // middle of reading rather than at the first character.
    bad.write(good.left(good.size() / 2));
    // Closing writes out the buffered bytes; without it the panel could find a shorter or empty
    // file.
    bad.close();
    chosenName = "Broken";
    panel->btnLoadSingleClick();
    EXPECT_EQ(keeper.HintTitle, "Error");
    EXPECT_FALSE(keeper.HintText.isEmpty());
    EXPECT_EQ(s->ClassName, className);
    EXPECT_EQ(s->BrushCommon->Size, size);
    EXPECT_TRUE(before == engineSnapshot());
    // A chooser left without a choice does nothing either.
    chosenName.clear();
    // Emptied so that the "Error" of the first load cannot be mistaken for an answer to the
    // second.
    keeper.HintTitle.clear();
    panel->btnLoadSingleClick();
    EXPECT_TRUE(keeper.HintTitle.isEmpty());
    EXPECT_TRUE(before == engineSnapshot());
}

// A round trip: save the set, spoil three slots, load it and compare all nine with what was noted
// before.
TEST_F(BrushBrowseTest, SavedSetComesBackAfterThreeSlotsChanged) {
    start();
    // Slot 4 gets a texture, slot 7 a tile, then the set is saved.
    loadSlot(3);
    ASSERT_TRUE(drop(panel->ievColorTexture, indexOf("crackle.jpg")));
    loadSlot(6);
    panel->Browse->SetStyle(2);
    // The browser must show tiles at this point: it is the style set above that decides what kind
    // of item the drop carries.
    panel->Browse->SetInitialDirectory(keeper.CommonBlock->TilesDir);
    ASSERT_TRUE(drop(panel->ievColorTile, 0));
    // Noted from the record, because the tile is taken by position 0 and its name is not known
    // here.
    const QString tileFile = slot(6)->TileFile;
    int sizes[9];
    QString classes[9];
    for (int i = 0; i < 9; ++i) {
        sizes[i] = slot(i)->BrushCommon->Size;
        classes[i] = slot(i)->ClassName;
    }
    chosenName = "Mine";
    chosenDescription = "My set";
    panel->btnSaveSetClick();
    EXPECT_EQ(keeper.HintText, "Complete brush set saved.");
    ASSERT_TRUE(QFileInfo(userDir() + "Mine.bss").isFile());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Mine.bss"));

    // Three slots change.
    for (int i : {1, 3, 6}) {
        loadSlot(i);
        // Adding 17 to the saved size makes sure that a slot left out by the load would fail the
        // comparison.
        panel->editSize->setIntValue(sizes[i] + 17);
        // Calls the handler by hand with the control as sender, to pass the new value on as an
        // edit by the user would.
        panel->editSize->OnValueChange(panel->editSize);
        panel->PopupView = panel->ievColorTexture;
        panel->itemIevClick(panel->itemIevClear);
        panel->PopupView = panel->ievColorTile;
        panel->itemIevClick(panel->itemIevClear);
    }
    ASSERT_EQ(slot(3)->TextureImage, nullptr);
    // Starts from another slot, so the 0 expected at the end proves that the load itself selected
    // the first slot over the bus.
    main.pressed = 6;
    panel->btnLoadSetClick();
    EXPECT_EQ(keeper.HintText, "Complete brush set loaded.");
    EXPECT_EQ(panel->labBrushSetName->text(), "My set");
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(slot(i)->BrushCommon->Size, sizes[i]) << i;
        EXPECT_EQ(slot(i)->ClassName, classes[i]) << i;
    }
    ASSERT_TRUE(slot(3)->TextureImage);
    EXPECT_TRUE(slot(3)->TextureFile.endsWith("crackle.jpg"));
    ASSERT_TRUE(slot(6)->TileImage);
    EXPECT_EQ(slot(6)->TileFile, tileFile);
    // Slot 1 is shown and pressed.
    EXPECT_EQ(panel->CurrentSlot, slot(0));
    EXPECT_EQ(main.pressed, 0);
    EXPECT_EQ(panel->labBrushNumber->text(), "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->Browse->ThumbnailsDone(); }, 5000));
}

TEST_F(BrushBrowseTest, ShippedSetGivesEverySlotItsPictures) {
    start();
    chosenName = "Studio";
    panel->btnLoadSetClick();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
    // Slot 8 is a stamp with its stamp image, slot 9 a pump; pictures in every slot that names one.
    EXPECT_EQ(slot(7)->BrushType, kbtStamp);
    EXPECT_TRUE(slot(7)->StampImage);
    EXPECT_EQ(slot(8)->BrushType, kbtPump);
    for (int i = 0; i < 9; ++i) {
        // Both sides must agree: a named file without a picture fails, and so does a picture
        // without a file name.
        EXPECT_EQ(slot(i)->TextureFile.isEmpty(), slot(i)->TextureImage == nullptr) << i;
        EXPECT_EQ(slot(i)->TileFile.isEmpty(), slot(i)->TileImage == nullptr) << i;
    }
    // Each slot's palette is its own: slot 4 the "Deep sea" palette, slot 1 the built-in one.
    EXPECT_EQ(slot(3)->PalettePath, keeper.CommonBlock->UserDefDir + "Deep sea.qlp");
    // Compares the palette contents, since different paths alone would not show that the palettes
    // were really loaded.
    EXPECT_NE(std::memcmp(slot(3)->Palette, slot(0)->Palette, sizeof(slot(0)->Palette)), 0);
}

// The program's folder may be read-only: a single brush is saved into the user's folder, made on
// first use; the chooser lists the shipped presets and the user's, and loads the user's back.
TEST_F(BrushBrowseTest, SavedBrushGoesToTheUserFolderAndTheChooserListsBoth) {
    start();
    ASSERT_FALSE(QFileInfo::exists(userDir()));
    // Sorted by name, so the same listing after saving can be compared as a whole: an added,
    // missing or renamed preset makes it differ.
    const QStringList shipped = QDir(dir.path()).entryList({"*.brs"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(shipped.isEmpty());
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser |
                                                       QFile::ExeUser));
    loadSlot(2);
    panel->editSize->setIntValue(37);
    panel->editSize->OnValueChange(panel->editSize);
    chosenName = "My single";
    chosenDescription = "Mine";
    panel->btnSaveSingleClick();
    EXPECT_EQ(keeper.HintText, "Single brush saved.");
    EXPECT_TRUE(QFileInfo(userDir() + "My single.brs").isFile());
    EXPECT_EQ(QDir(dir.path()).entryList({"*.brs"}, QDir::Files, QDir::Name), shipped);
    // Gives the owner write access back, which removing the temporary directory needs. The checks
    // before it are EXPECTs, so this line is reached even when they fail.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A real chooser is made here directly, because the panel's own has been replaced and would
    // list nothing.
    TfrmLoadSaveXML chooser(&window, &keeper);
    chooser.LoadFileList("brs");
    QStringList listed;
    for (int i = 0; i < chooser.comboFileName->count(); ++i) listed << chooser.comboFileName->itemText(i);
    for (const QString& f : shipped) EXPECT_TRUE(listed.contains(QFileInfo(f).completeBaseName())) << f.toStdString();
    EXPECT_TRUE(listed.contains("My single"));

    // Moves the size away from 37, so that the value can return only from the saved file.
    // chosenName is still "My single".
    panel->editSize->setIntValue(12);
    panel->editSize->OnValueChange(panel->editSize);
    panel->btnLoadSingleClick();
    EXPECT_EQ(keeper.HintText, "Single brush loaded.");
    EXPECT_EQ(panel->editSize->IntValue(), 37);
}

// Names typed in the real chooser: a refused one keeps the chooser open with a message; a
// typed extension is taken off.
TEST_F(BrushBrowseTest, TypedNamesAreCheckedInTheChooser) {
    start();
    panel->ChoosePreset = realChooser;
    QStringList warnings;
    int step = 0;
    // Plays the user from a timer, as the save call does not return while the chooser is open.
    // Step 0 enters "../escape", step 1 enters "Kept.BRS", step 2 waits for the dialog to go and
    // step 3 is the end. A message box is dealt with first, whatever the step: its text is noted
    // and it is accepted, which leaves the step unchanged.
    std::function<void()> drive = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* chooser = qobject_cast<TfrmLoadSaveXML*>(modal);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            warnings << box->text();
            box->accept();
        } else if (chooser && step == 0) {
            chooser->comboFileName->setEditText("../escape");
            chooser->edDescription->setText("Typed");
            ++step;
            chooser->btnAccept->OnClick(chooser->btnAccept);
        } else if (chooser && step == 1) {
            chooser->comboFileName->setEditText("Kept.BRS");
            ++step;
            chooser->btnAccept->OnClick(chooser->btnAccept);
        }
        // Below step 2 it always asks for another turn, even if no dialog is up yet; at step 2 it
        // goes on only while a modal window remains.
        if (step < 3 && (step < 2 || QApplication::activeModalWidget())) QTimer::singleShot(20, drive);
        if (step == 2 && !QApplication::activeModalWidget()) step = 3;
    };
    QTimer::singleShot(20, drive);
    panel->btnSaveSingleClick();
    // Exactly one warning: the name with the slash was refused, and "Kept.BRS" passed without
    // complaint.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("/")) << warnings[0].toStdString();
    // "Kept.BRS" is saved as "Kept.brs": the typed extension is recognised despite its capitals
    // and not kept in front of the new one.
    EXPECT_TRUE(QFileInfo(userDir() + "Kept.brs").isFile());
    EXPECT_FALSE(QFileInfo(userDir() + "Kept.BRS.brs").exists());
    EXPECT_FALSE(QFileInfo(QFileInfo(dir.path()).path() + "/escape.brs").exists());
    EXPECT_EQ(keeper.HintText, "Single brush saved.");
}

// Every shipped single brush loads through the panel, finds its pictures and paints.
TEST_F(BrushBrowseTest, EveryShippedPresetLoadsAndPaints) {
    start();
    // Declared before the container that is given its address, so it is destroyed after it.
    TImageEnVect view;
    TImageContainer c;
    ASSERT_EQ(c.CreateQuillmoorImage(200, 100, clWhite, false, &view), 0);
    kreSetAction(kreActionDraw);
    keeper.DrawParams->DrawMode = 0;
    const QStringList presets = QDir(dir.path()).entryList({"*.brs"}, QDir::Files, QDir::Name);
    // Guards against an empty listing, with which the loop below would pass without testing a
    // thing.
    ASSERT_GE(presets.size(), 5);
    for (const QString& file : presets) {
        SCOPED_TRACE(file.toStdString());
        loadSlot(2);
        messages.clear();
        chosenName = QFileInfo(file).completeBaseName();
        panel->btnLoadSingleClick();
        EXPECT_EQ(keeper.HintText, "Single brush loaded.");
        EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
        BrushDataStruct* s = slot(2);
        EXPECT_EQ(s->TextureFile.isEmpty(), s->TextureImage == nullptr);
        EXPECT_EQ(s->TileFile.isEmpty(), s->TileImage == nullptr);
        if (s->BrushType == kbtStamp) {
            EXPECT_TRUE(s->StampImage);
        }
        // Wipes the stroke of the previous preset, whose ink would otherwise count for this one.
        c.Bitmap->Fill(clWhite);
        // The fill went straight to the bitmap, so the surface is selected and synced before the
        // stroke. The brush is then selected and updated after its preset was loaded; the line
        // comes last, across the middle of the 200 by 100 canvas.
        kreSelectSurfaceById(c.SurfaceId);
        kreSyncBackSurface();
        kreSelectBrush(2, nullptr);
        kreUpdateBrush();
        kreDrawLine(20, 50, 180, 50, 0);
        int inked = 0;
        for (int y = 0; y < c.Height; ++y) {
            const std::uint8_t* row = c.Bitmap->ScanLine(y);
            // Counts bytes, not pixels, at three to a pixel: a black pixel adds 3, a pure red one
            // 2, a white one none. The limit of 235 leaves nearly white values out, and 34 black
            // pixels, 102 bytes, would be enough to pass the check below.
            for (int x = 0; x < c.Width * 3; ++x) inked += row[x] < 235;
        }
        EXPECT_GT(inked, 100);
    }
}

}  // namespace
