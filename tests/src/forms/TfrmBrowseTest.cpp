/*
 * Runs the picture browser against real image files written to a temporary folder, and checks what
 * it lists, which thumbnails it makes and what it hands on by drag or over the signal bus. Setting
 * a folder fills the list at once, while thumbnails arrive later from a worker, so tests check
 * names and counts directly but wait before looking at pixels. Tests set a style before the
 * folder, except the one that covers browsing without a style. Many end by waiting for the worker,
 * so that reading is over before the browser and its folder go away.
 */
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "forms/tools/TfrmBrowse.h"
#include "gui/ShellFolderCombo.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Fills the picture with one colour, so that any pixel of a thumbnail can be compared with it.
// JPEG is lossy, which is why the tests allow a small difference. A failed assertion here only
// leaves this helper; the calling test carries on.
void writeJpeg(const QString& path, int w, int h, QColor colour = QColor(180, 90, 40)) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "JPG", 85)) << path.toStdString();
}

void writePng(const QString& path) {
    QImage image(30, 30, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(path, "PNG"));
}

// Reads the texts from the list widget in display order, so comparing the result checks the
// sorting as well as the names.
QStringList captions(TfrmBrowse& b) {
    QStringList out;
    for (int i = 0; i < b.imageListBoxFolder->Count(); ++i) out << b.imageListBoxFolder->List()->item(i)->text();
    return out;
}

// Keeps the event loop running while it waits, which queued results from the worker need in order
// to arrive. Gives false if the thumbnails aren't done after 5 seconds.
bool waitDone(TfrmBrowse& b) {
    return QTest::qWaitFor([&] { return b.ThumbnailsDone(); }, 5000);
}

// Records each bus call in order with its code and data pointer. Its slot has to outlive the
// connection, so the test closes the bus while the listener still exists.
struct BusListener {
    std::vector<std::pair<int, void*>> calls;
    void* slot(int code, void* data) {
        calls.emplace_back(code, data);
        return nullptr;
    }
};

class BrowseTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        owner = std::make_unique<QWidget>();
        owner->resize(400, 600);
        // The parent widget owns the browser, so the plain pointer must never be deleted and
        // dangles once owner is reset.
        browser = new TfrmBrowse(owner.get());
    }
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    // Members are destroyed in reverse order: owner goes first and takes the browser with it, and
    // only then is the folder removed. Swapping these two would delete the files under a browser
    // that is still alive.
    QTemporaryDir dir;
    std::unique_ptr<QWidget> owner;
    TfrmBrowse* browser = nullptr;
};

TEST_F(BrowseTest, StyleSetsHeaderTagAndHidesTheFolderList) {
    EXPECT_EQ(browser->Style, 0);
    EXPECT_EQ(browser->BrowseWidth, 200);
    // The order carries the test: 7 follows 4 and must keep "Stencils", and 0 follows 1 and must
    // keep "Textures".
    struct Case {
        int style;
        const char* header;
    } cases[] = {{1, "Textures"}, {2, "Background Tiles"}, {4, "Stencils"}, {7, "Stencils"}, {1, "Textures"},
                 {0, "Textures"}};
    for (const Case& c : cases) {
        browser->SetStyle(c.style);
        EXPECT_EQ(browser->Style, c.style);
        EXPECT_EQ(browser->imageListBoxFolder->Tag, c.style);
        // Any other style keeps the caption it had.
        EXPECT_EQ(browser->imageListBoxFolder->HeaderCaption(), QString::fromLatin1(c.header)) << c.style;
        // isHidden is true only for a widget hidden in its own right. isVisible would be false in
        // any case, because the owner is never shown here.
        EXPECT_TRUE(browser->panLeft->isHidden());
        EXPECT_TRUE(browser->splitter->isHidden());
    }
}

TEST_F(BrowseTest, ListsJpegFilesInAnyLetterCaseOnly) {
    writeJpeg(path("b-canvas.jpg"), 120, 120);
    writeJpeg(path("a-WOOD.JPG"), 120, 120);
    writeJpeg(path("c-noise.Jpg"), 120, 120);
    writePng(path("d-leaf.png"));
    writePng(path("e-other.bmp"));
    writeJpeg(path("f-photo.jpeg"), 50, 50);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.jpg"));   // a folder is never a picture
    browser->SetStyle(1);
    browser->SetInitialDirectory(dir.path());
    // The files were written in another order, so this also proves the sorting. Captions lose
    // their extension, and .jpeg is left out along with the PNG data and the folder.
    EXPECT_EQ(captions(*browser), (QStringList{"a-WOOD", "b-canvas", "c-noise"}));
    EXPECT_EQ(browser->imageListBoxFolder->FooterCaption(), QDir(dir.path()).absolutePath());
    EXPECT_EQ(browser->comboShell->Path(), QDir(dir.path()).absolutePath());
    ASSERT_TRUE(waitDone(*browser));
}

TEST_F(BrowseTest, FolderWithoutJpegsShowsAnEmptyList) {
    writePng(path("leaf.png"));
    writePng(path("grain.bmp"));
    browser->SetStyle(2);
    // The spy has to be attached before the folder is set: no event loop runs in this test, so the
    // single finished signal must be sent during that call.
    QSignalSpy finished(browser, &TfrmBrowse::ThumbnailsFinished);
    browser->SetInitialDirectory(dir.path());
    EXPECT_EQ(browser->imageListBoxFolder->Count(), 0);
    EXPECT_TRUE(browser->ThumbnailsDone());
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(BrowseTest, ThumbnailsAreReadSmallKeepingTheAspectRatio) {
    // The longer side is brought down to 60 and the other follows: 400 x 100 is scaled by 0.15 to
    // 60 x 15, and 90 x 300 by 0.2 to 18 x 60. A 40 x 20 picture already fits and keeps its size.
    struct Case {
        const char* name;
        int w, h;
        QSize thumb;
    } cases[] = {{"wide.jpg", 400, 100, {60, 15}},
                 {"tall.jpg", 90, 300, {18, 60}},
                 {"square.jpg", 2000, 2000, {60, 60}},
                 {"small.jpg", 40, 20, {40, 20}}};   // never enlarged
    for (const Case& c : cases) writeJpeg(path(c.name), c.w, c.h);
    // A file named like a picture that is not one is listed without a thumbnail.
    {
        QFile f(path("broken.jpg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all");
    }
    browser->SetStyle(1);
    browser->SetInitialDirectory(dir.path());
    ASSERT_TRUE(waitDone(*browser));
    auto* box = browser->imageListBoxFolder;
    ASSERT_EQ(box->Count(), 5);
    for (int i = 0; i < box->Count(); ++i) {
        // Finds the expected case by file name, so the check doesn't depend on the order of the
        // list.
        const QString name = QFileInfo(box->Location(i)).fileName();
        if (name == "broken.jpg") {
            EXPECT_TRUE(box->Thumbnail(i).isNull());
            continue;
        }
        for (const Case& c : cases)
            if (name == c.name) {
                EXPECT_EQ(box->Thumbnail(i).size(), c.thumb) << c.name;
                // The pixels are the picture's own colour, not the placeholder.
                const QColor centre = box->Thumbnail(i).pixelColor(c.thumb.width() / 2, c.thumb.height() / 2);
                EXPECT_NEAR(centre.red(), 180, 6) << c.name;
                EXPECT_NEAR(centre.blue(), 40, 6) << c.name;
            }
    }
}

TEST_F(BrowseTest, AFolderChangeWhileReadingShowsOnlyTheNewFolder) {
    QTemporaryDir other;
    // Forty large pictures give the worker enough to do that the switch below is likely to come
    // while it is still reading. The padding gives names from big00 to big39.
    for (int i = 0; i < 40; ++i) writeJpeg(path(QStringLiteral("big%1.jpg").arg(i, 2, 10, QLatin1Char('0'))), 800, 800);
    writeJpeg(other.path() + "/only.jpg", 64, 32, QColor(20, 200, 20));
    browser->SetStyle(1);
    browser->SetInitialDirectory(dir.path());
    // All names are listed before any waiting, so the count is right even though the thumbnails
    // are still to come.
    EXPECT_EQ(browser->imageListBoxFolder->Count(), 40);
    browser->SetInitialDirectory(other.path());
    ASSERT_TRUE(waitDone(*browser));
    QTest::qWait(50);   // anything the first worker still queued has arrived
    ASSERT_EQ(browser->imageListBoxFolder->Count(), 1);
    EXPECT_EQ(browser->imageListBoxFolder->Thumbnail(0).size(), QSize(60, 30));
    // The second folder's picture has green 200 and those of the first have 90, so a late
    // thumbnail from the old folder landing in row 0 would be noticed. Its size, 64 x 32 brought
    // down to 60 x 30, tells them apart too.
    EXPECT_NEAR(browser->imageListBoxFolder->Thumbnail(0).pixelColor(30, 15).green(), 200, 6);
}

TEST_F(BrowseTest, SettingTheSameFolderAgainListsNewPictures) {
    writeJpeg(path("one.jpg"), 30, 30);
    browser->SetStyle(1);
    browser->SetInitialDirectory(dir.path());
    EXPECT_EQ(browser->imageListBoxFolder->Count(), 1);
    writeJpeg(path("two.jpg"), 30, 30);
    // The path is unchanged, yet the folder must be read again; skipping an equal path as already
    // done would miss two.jpg.
    browser->SetInitialDirectory(dir.path());
    EXPECT_EQ(browser->imageListBoxFolder->Count(), 2);
    // A folder that does not exist leaves the list as it was.
    browser->SetInitialDirectory(path("missing"));
    EXPECT_EQ(browser->imageListBoxFolder->Count(), 2);
    EXPECT_EQ(browser->Folder(), QDir(dir.path()).absolutePath());
    ASSERT_TRUE(waitDone(*browser));
}

TEST_F(BrowseTest, FolderTypedInTheComboIsListed) {
    QTemporaryDir other;
    writeJpeg(other.path() + "/grain.jpg", 30, 30);
    browser->SetStyle(2);
    browser->SetInitialDirectory(dir.path());
    EXPECT_EQ(browser->imageListBoxFolder->Count(), 0);
    QComboBox* edit = browser->comboShell->Edit();
    edit->setFocus();
    // Selecting the old text first makes the typed path replace it instead of being added to it.
    // The Return key then commits the path.
    edit->lineEdit()->selectAll();
    QTest::keyClicks(edit->lineEdit(), other.path());
    QTest::keyClick(edit->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(captions(*browser), QStringList{"grain"});
    ASSERT_TRUE(waitDone(*browser));
}

TEST_F(BrowseTest, DragCarriesStyleFileAndFolder) {
    writeJpeg(path("crackle.jpg"), 50, 50);
    writeJpeg(path("weave.jpg"), 50, 50);
    for (int style : {1, 2, 4}) {
        browser->SetStyle(style);
        browser->SetInitialDirectory(dir.path());
        browser->imageListBoxFolder->SetItemIndex(1);
        // The caller owns the returned data, hence the unique_ptr. Row 1 is weave.jpg, since
        // crackle.jpg sorts before it.
        std::unique_ptr<QMimeData> data(browser->imageListBoxFolder->MimeFor(1));
        ASSERT_TRUE(data);
        int s = 0;
        QString file, folder;
        ASSERT_TRUE(TfrmBrowse::ReadDrag(data.get(), &s, &file, &folder));
        EXPECT_EQ(s, style);
        EXPECT_EQ(file, QDir(dir.path()).absoluteFilePath("weave.jpg"));
        // The folder travels with a trailing slash, unlike the value that Folder() gives.
        EXPECT_EQ(folder, QDir(dir.path()).absolutePath() + "/");
        // The list's own drag uses the same data.
        EXPECT_TRUE(browser->imageListBoxFolder->List()->model()->mimeTypes().contains(TfrmBrowse::DragMimeType));
    }
    // The list has two rows, so index 5 is out of range and must give null instead of data for
    // some other row.
    EXPECT_EQ(browser->imageListBoxFolder->MimeFor(5), nullptr);
    ASSERT_TRUE(waitDone(*browser));
}

TEST_F(BrowseTest, ReadDragRefusesOtherData) {
    QMimeData text;
    text.setText("/tmp/a.jpg");
    // Refused because the data lacks the drag format. Null output pointers are passed throughout
    // this test, so a refusal must not depend on them.
    EXPECT_FALSE(TfrmBrowse::ReadDrag(&text, nullptr, nullptr, nullptr));
    EXPECT_FALSE(TfrmBrowse::ReadDrag(nullptr, nullptr, nullptr, nullptr));
    // Valid data is exactly three lines: a numeric style, a file and a folder. These break that in
    // turn: nothing at all, a style alone, a style that isn't a number, an empty file line and a
    // fourth line.
    const char* bad[] = {"", "1", "x\n/a.jpg\n/", "1\n\n/", "1\n/a.jpg\n/\nextra"};
    for (const char* b : bad) {
        QMimeData d;
        d.setData(TfrmBrowse::DragMimeType, QByteArray(b));
        EXPECT_FALSE(TfrmBrowse::ReadDrag(&d, nullptr, nullptr, nullptr)) << b;
    }
}

TEST_F(BrowseTest, CloseButtonSendsToggleWithTheOwner) {
    BusListener listener;
    // The bus is opened and the signal registered before the listener is connected to it.
    sigbus::Open();
    sigbus::RegisterSignal(BUS_SIGNAL_GLOBAL);
    sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(&listener, &BusListener::slot));
    owner->show();
    QTest::mouseClick(browser->btnClose, Qt::LeftButton);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].first, BUS_TOGGLE_BROWSE);
    // The message carries the browser's parent widget, not the browser itself, so a receiver can
    // tell which host to toggle.
    EXPECT_EQ(listener.calls[0].second, owner.get());
    EXPECT_EQ(browser->btnClose->text(), "X");
    sigbus::Close();
    // With the bus closed nothing is sent and nothing breaks.
    QTest::mouseClick(browser->btnClose, Qt::LeftButton);
    EXPECT_EQ(listener.calls.size(), 1u);
}

TEST_F(BrowseTest, DestroyingWhileReadingStopsTheWorker) {
    for (int i = 0; i < 30; ++i) writeJpeg(path(QStringLiteral("p%1.jpg").arg(i)), 600, 600);
    browser->SetStyle(1);
    browser->SetInitialDirectory(dir.path());
    owner.reset();   // frees the browser while its worker may still be reading
    // Lets the event loop deliver anything the worker had queued before it stopped. Reaching the
    // next line without a crash is the whole check.
    QTest::qWait(20);
    SUCCEED();
}

TEST_F(BrowseTest, FolderListBeforeAStyleSwitchesFolders) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    writeJpeg(path("sub/inner.jpg"), 20, 20);
    // No style has been set, and the folder list is filled with the one subfolder. Selecting its
    // item must change the current folder and refill the picture list, just as setting the folder
    // directly does.
    browser->SetInitialDirectory(dir.path());
    ASSERT_EQ(browser->listShell->count(), 1);
    browser->listShellSelectItem(browser->listShell->item(0));
    EXPECT_EQ(browser->Folder(), QDir(dir.path()).absoluteFilePath("sub"));
    EXPECT_EQ(captions(*browser), QStringList{"inner"});
    ASSERT_TRUE(waitDone(*browser));
}

}  // namespace
