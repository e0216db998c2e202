// Save and Save As of a page that has no file yet, through the real file dialog.
#include "QuillmoorTestSupport.h"
#include "ShownMainWindow.h"
#include "app/TDelegateTool.h"
#include "controls/TqlButton.h"
#include "dialogs/TfrmNewImage.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "imaging/view/TImageEnVect.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <QObject>
#include <gtest/gtest.h>

namespace {

// A home of its own, so that the user's pictures and documents folders are ours to look in,
// and the working folder in it, so that a name without a folder lands there too.
struct OwnHome {
    QByteArray oldHome = qgetenv("HOME");
    QString oldCurrent = QDir::currentPath();
    QString path;
    explicit OwnHome(const QString& where) : path(where) {
        QDir().mkpath(path);
        qputenv("HOME", QFile::encodeName(path));
        QDir::setCurrent(path);
    }
    ~OwnHome() {
        QDir::setCurrent(oldCurrent);
        qputenv("HOME", oldHome);
    }
};

void click(TqlButton* b) {
    const QPoint c = b->rect().center();
    QTest::mousePress(b, Qt::LeftButton, {}, c);
    QTest::mouseRelease(b, Qt::LeftButton, {}, c);
}

// What the save dialog offered when it came up: its folder and the name in its name field.
struct Offer {
    bool shown = false;
    QString folder;
    QString name;
};

// Runs `open`, which shows a modal dialog of type D and returns when it closes, with `drive`
// working the dialog once it shows. The poll ends with the call: nothing outlives it.
template <class D>
void driveModal(const std::function<void()>& open, const std::function<void(D*)>& drive) {
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            poll.stop();
            drive(d);
        }
    });
    poll.start();
    open();
}

// Presses `button`, reads what the file dialog offers and then accepts or cancels it.
Offer pressAndAnswerSaveDialog(TqlButton* button, bool accept) {
    Offer offer;
    driveModal<QFileDialog>([&] { click(button); }, [&](QFileDialog* d) {
        offer.shown = true;
        offer.folder = d->directory().absolutePath();
        if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) offer.name = edit->text();
        auto* box = d->findChild<QDialogButtonBox*>();
        QPushButton* answer = box ? box->button(accept ? QDialogButtonBox::Save : QDialogButtonBox::Cancel) : nullptr;
        if (answer) answer->click();
        else d->close();
    });
    return offer;
}

void newPage(TfrmQuillmoor* w) {
    driveModal<TfrmNewImage>([&] { click(w->toolNew); }, [](TfrmNewImage* d) { click(d->btnAccept); });
}

} // namespace

// A new page is offered under its tab's name in the user's pictures folder (documents when
// there is none), never as a hidden ".bmp"; cancelling writes nothing, accepting writes there.
TEST(SaveNewPage, TheDialogOffersThePagesNameInTheUsersFolderAndWritesOnlyWhenAccepted) {
    struct Case {
        const char* button;
        const char* folder;      // the user folder that exists
        bool layered;            // a second layer: offered in the layered format
        const char* extension;
    };
    const Case cases[] = {{"toolSave", "Pictures", false, ".bmp"},
                          {"toolSaveAs", "Pictures", false, ".bmp"},
                          {"toolSave", "Documents", false, ".bmp"},
                          {"toolSave", "Pictures", true, ".ora"}};
    // The program's own file dialog, not one a test left in its place.
    ASSERT_TRUE(TDelegateTool::ChooseSaveFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " with " + c.folder + (c.layered ? ", layered" : ""));
        ShownMainWindow win;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.w.get()));
        OwnHome home(win.folder.path() + QStringLiteral("home"));
        const QString folder = home.path + QLatin1Char('/') + QLatin1String(c.folder);
        ASSERT_TRUE(QDir().mkpath(folder));

        newPage(win.w.get());
        TfrmPaint* page = win.w->paintBook->ActivePaintForm();
        ASSERT_NE(page, nullptr);
        const QString caption = win.w->paintBook->PageName(page);
        ASSERT_EQ(caption, QStringLiteral("Untitled 1"));
        if (c.layered) page->PaintView->LayersAdd();
        const QString fileName = caption + QLatin1String(c.extension);
        auto* button = win.w->findChild<TqlButton*>(QLatin1String(c.button));
        ASSERT_NE(button, nullptr);

        const Offer cancelled = pressAndAnswerSaveDialog(button, false);
        ASSERT_TRUE(cancelled.shown);
        EXPECT_EQ(cancelled.name.toStdString(), fileName.toStdString());
        EXPECT_EQ(QDir(cancelled.folder).canonicalPath().toStdString(), QDir(folder).canonicalPath().toStdString());
        // Nothing is written until the painter confirms.
        EXPECT_TRUE(QDir(home.path).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_TRUE(page->BackgroundContainer->NoFile);

        const Offer accepted = pressAndAnswerSaveDialog(button, true);
        ASSERT_TRUE(accepted.shown);
        const QString written = folder + QLatin1Char('/') + fileName;
        EXPECT_TRUE(QFileInfo::exists(written));
        EXPECT_EQ(QFileInfo(page->BackgroundContainer->FileName).canonicalFilePath().toStdString(),
                  QFileInfo(written).canonicalFilePath().toStdString());
        EXPECT_EQ(win.w->paintBook->PageName(page).toStdString(), fileName.toStdString());
        EXPECT_TRUE(QDir(home.path).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}
