// One file, one page: a page counts as saved only while its file holds its picture. Writing a
// file another open page holds leaves that page unsaved and says so; the close question never
// writes two pages into one file unasked; the name a save offers is never another page's file;
// opening a file that is open (by any name, by any route) shows its page. A close asked for
// while a stroke is being painted ends the stroke and asks. When Save cannot write the page's
// own file, the dialog that asks for another says why.
#include "ShownMainWindow.h"
#include "UnsavedAnswer.h"
#include "actions/TActionDraw.h"
#include "actions/TActionShapeHand.h"
#include "app/TCommandLineOpen.h"
#include "app/TDelegateTool.h"
#include "bus/BusMessages.h"
#include "controls/TqlButton.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TUndoStep.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMultiBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/view/TImageEnVect.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A home of its own for the folders a new page is offered in.
struct OwnHome {
    QTemporaryDir dir;
    QByteArray old = qgetenv("HOME");
    OwnHome() { qputenv("HOME", QFile::encodeName(dir.path())); }
    ~OwnHome() { qputenv("HOME", old); }
};

// The main window with its file dialogs answered by the test and its messages read and
// accepted; closing a page asks.
struct Pages {
    const decltype(TDelegateTool::ChooseSaveFile) ownSave = TDelegateTool::ChooseSaveFile;
    const decltype(TDelegateTool::ChooseOpenFile) ownOpen = TDelegateTool::ChooseOpenFile;
    ShownMainWindow shown;
    std::unique_ptr<TfrmQuillmoor>& w = shown.w;
    QTemporaryDir dir;
    QStringList messages;
    QTimer answering;
    // What each save chooser was offered and told; `answer` says what it gives back.
    struct Offer {
        QString proposed, why;
    };
    std::vector<Offer> offers;
    std::function<QString(const Offer&)> answer;

    Pages() {
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->dataKeeper->GeneralOptions->CloseImageWW = 0;
        answering.setInterval(5);
        QObject::connect(&answering, &QTimer::timeout, [this] {
            if (!qilDialog || !qilDialog->isVisible()) return;
            messages << qilDialog->htmlDialog->text();
            qilDialog->btnAcceptClick();
        });
        answering.start();
        TDelegateTool::ChooseSaveFile = [this](QWidget*, const QString& proposed, const QString& why) {
            offers.push_back({proposed, why});
            return answer ? answer(offers.back()) : QString();
        };
    }
    ~Pages() {
        TDelegateTool::ChooseSaveFile = ownSave;
        TDelegateTool::ChooseOpenFile = ownOpen;
        answering.stop();
        delete qilDialog;
    }
    TPaintBook* book() const { return w->paintBook; }
    TfrmPaint* active() const { return book()->ActivePaintForm(); }
    void click(QWidget* b) {
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QApplication::processEvents();
    }
    TfrmPaint* open(const QString& file, int frame = 0) {
        TDelegateTool::ChooseOpenFile = [file, frame](QWidget*, int* chosen) {
            *chosen = frame;
            return file;
        };
        click(w->toolOpen);
        return active();
    }
    TfrmPaint* newPage(TColor colour, int width = 40, int height = 30) {
        TfrmPaint* page = book()->AddImage(width, height, colour, false);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
        QApplication::processEvents();
        return page;
    }
    int indexOf(const TfrmPaint* p) const {
        for (int i = 0; i < book()->getPC(); ++i)
            if (book()->GetFormW(i) == p) return i;
        return -1;
    }
    void activate(TfrmPaint* p) { book()->ShowForm(p); }
    QString tabText(const TfrmPaint* p) const {
        book()->RefreshChangeMarks();
        const int i = indexOf(p);
        return i >= 0 && i < book()->count() ? book()->tabText(i) : QString();
    }
    QString name(const TfrmPaint* p) const { return book()->PageName(p); }
};

QString writeColour(const QString& path, QColor colour, int width = 40, int height = 30) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(colour);
    EXPECT_TRUE(img.save(path));
    return path;
}

QColor colourIn(const QString& file) {
    const QImage img(file);
    return img.isNull() ? QColor() : img.pixelColor(5, 5);
}

// A change of the page's current layer, as a command makes it: its whole picture one colour,
// one undo step.
void paint(TfrmPaint* page, TColor colour) {
    TImageContainer* layer = page->CurrentContainer;
    const TRect box(0, 0, layer->Bitmap->Width(), layer->Bitmap->Height());
    TUndoStep step;
    ASSERT_TRUE(step.Begin(layer, &box));
    layer->Bitmap->FillRect(box, colour);
    step.Commit();
    page->PaintView->Update();
}

}  // namespace

// Save As over the file of another open page: the file holds the page written, and the other
// page, whose picture is now in no file, is marked unsaved, named to the painter and asks
// before it closes. Saving that page then does not silently take the file back: it is
// offered a name no page holds.
TEST(OneFileOnePage, SaveAsOverAnotherPagesFileLeavesThatPageUnsaved) {
    Pages win;
    const QString shared = writeColour(win.dir.filePath(QStringLiteral("shared.png")), Qt::red);
    TfrmPaint* first = win.open(shared);
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(first->HasUnsavedChanges());
    TfrmPaint* second = win.newPage(clBlue);
    ASSERT_EQ(win.active(), second);

    win.answer = [&](const Pages::Offer&) { return shared; };
    win.click(win.w->toolSaveAs);
    ASSERT_EQ(win.offers.size(), 1u);
    EXPECT_EQ(colourIn(shared), QColor(Qt::blue));
    EXPECT_FALSE(second->HasUnsavedChanges());
    EXPECT_TRUE(first->HasUnsavedChanges());
    EXPECT_EQ(win.tabText(first), win.name(first) + QStringLiteral(" *"));
    ASSERT_EQ(win.messages.size(), 1);
    EXPECT_TRUE(win.messages[0].contains(QStringLiteral("counts as unsaved"))) << win.messages[0].toStdString();
    EXPECT_TRUE(win.messages[0].contains(win.name(first))) << win.messages[0].toStdString();
    {
        UnsavedAnswer cancel(QMessageBox::Cancel);
        EXPECT_FALSE(win.book()->ClosePage(win.indexOf(first)));
        EXPECT_EQ(cancel.Asked, 1);
    }

    // Save on the first page: its file is the second's now, so it is offered another name,
    // told why, and the second page's file keeps the second page's picture.
    win.activate(first);
    ASSERT_EQ(win.active(), first);
    win.answer = [](const Pages::Offer& offer) { return offer.proposed; };
    win.click(win.w->toolSave);
    ASSERT_EQ(win.offers.size(), 2u);
    const Pages::Offer offer = win.offers.back();
    EXPECT_TRUE(offer.why.contains(QStringLiteral("also the file of the open page ") + win.name(second)))
        << offer.why.toStdString();
    EXPECT_FALSE(TPaintBook::SameFile(offer.proposed, shared)) << offer.proposed.toStdString();
    EXPECT_EQ(QFileInfo(offer.proposed).absolutePath(), QFileInfo(shared).absolutePath());
    EXPECT_EQ(colourIn(shared), QColor(Qt::blue));
    EXPECT_EQ(colourIn(offer.proposed), QColor(Qt::red));
    EXPECT_FALSE(first->HasUnsavedChanges());
    EXPECT_FALSE(second->HasUnsavedChanges());
    EXPECT_EQ(win.messages.size(), 1);
}

// Two unsaved pages that hold one file, "Save" answered to the window's close question: the
// first is offered a name of its own before anything is written. Taking the offer writes each
// page to its own file and closes; calling it off writes nothing and keeps the window open;
// naming the shared file again still loses nothing: the window stays open, the page whose
// picture is in no file is unsaved, and the painter is told.
TEST(OneFileOnePage, TheCloseQuestionNeverWritesTwoPagesIntoOneFile) {
    enum class Answer { TheOffer, CallOff, TheSharedFile };
    struct Case {
        const char* name;
        Answer answer;
        bool closes;
        std::size_t offers;
    };
    const Case cases[] = {{"the offered name", Answer::TheOffer, true, 1},
                          {"called off", Answer::CallOff, false, 1},
                          {"the shared file again", Answer::TheSharedFile, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pages win;
        const QString shared = writeColour(win.dir.filePath(QStringLiteral("shared.png")), Qt::red);
        TfrmPaint* first = win.open(shared);
        TfrmPaint* second = win.newPage(clBlue);
        ASSERT_TRUE(first && second);
        win.answer = [&](const Pages::Offer&) { return shared; };
        win.click(win.w->toolSaveAs);
        ASSERT_TRUE(TPaintBook::SameFile(second->BackgroundContainer->FileName, shared));
        ASSERT_TRUE(TPaintBook::SameFile(first->BackgroundContainer->FileName, shared));
        paint(first, clLime);
        paint(second, clYellow);
        ASSERT_TRUE(first->HasUnsavedChanges() && second->HasUnsavedChanges());
        win.offers.clear();
        win.messages.clear();

        win.answer = [&](const Pages::Offer& offer) {
            return c.answer == Answer::TheOffer ? offer.proposed : c.answer == Answer::CallOff ? QString() : shared;
        };
        bool closed = false;
        {
            UnsavedAnswer save(QMessageBox::Save);
            closed = win.w->close();
            EXPECT_EQ(save.Asked, 1);
        }
        EXPECT_EQ(closed, c.closes);
        ASSERT_EQ(win.offers.size(), c.offers);
        const Pages::Offer offer = win.offers.front();
        EXPECT_TRUE(offer.why.contains(QStringLiteral("also the file of the open page"))) << offer.why.toStdString();
        EXPECT_FALSE(TPaintBook::SameFile(offer.proposed, shared)) << offer.proposed.toStdString();
        switch (c.answer) {
        case Answer::TheOffer:
            EXPECT_EQ(colourIn(offer.proposed), QColor(Qt::green));
            EXPECT_EQ(colourIn(shared), QColor(Qt::yellow));
            EXPECT_TRUE(win.messages.isEmpty()) << win.messages.join('\n').toStdString();
            break;
        case Answer::CallOff:
            EXPECT_EQ(colourIn(shared), QColor(Qt::blue));
            EXPECT_TRUE(first->HasUnsavedChanges() && second->HasUnsavedChanges());
            break;
        case Answer::TheSharedFile:
            // The second page went last: the file holds it, and the first holds its own
            // picture alone, unsaved and open.
            EXPECT_EQ(colourIn(shared), QColor(Qt::yellow));
            EXPECT_TRUE(first->HasUnsavedChanges());
            EXPECT_FALSE(second->HasUnsavedChanges());
            EXPECT_EQ(first->CurrentContainer->Bitmap->Pixel(5, 5), clLime);
            ASSERT_FALSE(win.messages.isEmpty());
            EXPECT_TRUE(win.messages.back().contains(win.name(first))) << win.messages.back().toStdString();
            break;
        }
    }
}

// A page without a file is offered its tab's name in the user's pictures folder: never when
// another open page holds that file (here a file opened from there, whose name the new page's
// tab takes), for a layered page (".ora") and a flat one (".bmp"), through Save and Save As.
TEST(OneFileOnePage, TheOfferedNameIsNeverAnotherOpenPagesFile) {
    struct Case {
        bool layered;
        const char* button;
    };
    for (const Case c : {Case{true, "toolSaveAs"}, Case{true, "toolSave"}, Case{false, "toolSaveAs"}}) {
        SCOPED_TRACE(std::string(c.button) + (c.layered ? ", layered" : ", flat"));
        OwnHome home;
        const QString pictures = home.dir.filePath(QStringLiteral("Pictures"));
        ASSERT_TRUE(QDir().mkpath(pictures));
        Pages win;
        TfrmPaint* fresh = win.newPage(clWhite);
        ASSERT_NE(fresh, nullptr);
        if (c.layered) fresh->PaintView->LayersAdd();
        // What it is offered while no page holds that file.
        win.click(win.w->findChild<TqlButton*>(QLatin1String(c.button)));
        ASSERT_EQ(win.offers.size(), 1u);
        const QString first = win.offers[0].proposed;
        EXPECT_EQ(QFileInfo(first).absolutePath(), pictures);
        EXPECT_EQ(QFileInfo(first).suffix(), QLatin1String(c.layered ? "ora" : "bmp"));

        // That file written by another program and opened: the new page is offered another.
        ASSERT_TRUE(TDelegateTool::saveImageToFile(fresh->PaintView, first));
        TfrmPaint* held = win.open(first);
        ASSERT_NE(held, fresh);
        win.activate(fresh);
        ASSERT_EQ(win.active(), fresh);
        win.click(win.w->findChild<TqlButton*>(QLatin1String(c.button)));
        ASSERT_EQ(win.offers.size(), 2u);
        const QString second = win.offers[1].proposed;
        EXPECT_FALSE(TPaintBook::SameFile(second, first)) << second.toStdString();
        EXPECT_TRUE(win.book()->FormsOfFile(second).isEmpty()) << second.toStdString();
        EXPECT_FALSE(QFileInfo::exists(second)) << second.toStdString();
        EXPECT_EQ(QFileInfo(second).absolutePath(), pictures);
        EXPECT_EQ(QFileInfo(second).suffix(), QFileInfo(first).suffix());
    }
}

// Opening a file that is open shows its page, whatever name reaches the file and wherever
// the page is; another picture of a file of several is a page of its own.
TEST(OneFileOnePage, OpeningAnOpenFileShowsItsPage) {
    struct Route {
        const char* name;
        std::function<QString(const QString& file)> nameOf;   // the name opened the second time
        bool floating;
    };
    const Route routes[] = {
        {"the same name", [](const QString& f) { return f; }, false},
        {"a link to it",
         [](const QString& f) {
             const QString link = QFileInfo(f).absolutePath() + QStringLiteral("/link.png");
             EXPECT_TRUE(QFile::link(f, link));
             return link;
         },
         false},
        {"a name through its folder", [](const QString& f) {
             return QFileInfo(f).absolutePath() + QStringLiteral("/./sub/../") + QFileInfo(f).fileName();
         },
         false},
        {"while its page floats", [](const QString& f) { return f; }, true},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        Pages win;
        QDir(win.dir.path()).mkpath(QStringLiteral("sub"));
        const QString file = writeColour(win.dir.filePath(QStringLiteral("photo.png")), Qt::red);
        TfrmPaint* page = win.open(file);
        ASSERT_NE(page, nullptr);
        paint(page, clBlue);   // its changes stay with it
        TfrmPaint* other = win.newPage(clWhite);
        ASSERT_EQ(win.active(), other);
        if (r.floating) win.book()->UndockPage(win.indexOf(page));   // docked pages come first, in tab order
        const int pages = win.book()->getPC();

        EXPECT_EQ(win.open(r.nameOf(file)), page);
        EXPECT_EQ(win.book()->getPC(), pages);
        EXPECT_EQ(win.book()->ActivePaintForm(), page);
        EXPECT_EQ(page->CurrentContainer->Bitmap->Pixel(5, 5), clBlue);
        EXPECT_TRUE(win.messages.isEmpty()) << win.messages.join('\n').toStdString();
    }

    // A file of two pictures: each picture opens once.
    Pages win;
    TIEMultiBitmap frames;
    for (const TColor colour : {clRed, clBlue}) {
        TIEBitmap b(16, 16, ie24RGB);
        b.Fill(colour);
        frames.AppendImage(b);
    }
    const QString tiff = win.dir.filePath(QStringLiteral("two.tif"));
    ASSERT_TRUE(TImageEnIO().SaveFramesToTIFF(tiff, frames));
    TfrmPaint* zero = win.open(tiff, 0);
    TfrmPaint* one = win.open(tiff, 1);
    ASSERT_TRUE(zero && one);
    EXPECT_NE(zero, one);
    EXPECT_EQ(one->CurrentContainer->Bitmap->Pixel(5, 5), clBlue);
    EXPECT_EQ(win.open(tiff, 0), zero);
    EXPECT_EQ(win.open(tiff, 1), one);
    EXPECT_EQ(win.book()->getPC(), 2);
}

// The command line names a file twice, once through a link, and a large one twice: one page
// each, and File > Open of one of them afterwards shows its page.
TEST(OneFileOnePage, FilesNamedTwiceOnTheCommandLineOpenOnePageEach) {
    ProgramFolder folder;
    const QString small = writeColour(folder.path() + QStringLiteral("small.png"), Qt::red);
    const QString link = folder.path() + QStringLiteral("link.png");
    ASSERT_TRUE(QFile::link(small, link));
    const QString large = writeColour(folder.path() + QStringLiteral("large.png"), Qt::blue, 2100, 2000);
    ASSERT_TRUE(TCommandLineOpen::IsLarge(large));

    TfrmQuillmoor w(nullptr, folder.path());
    new TfrmDialog(&w);
    w.CommandLineFiles = {small, link, large, small, large};
    w.resize(1300, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.paintBook->getPC() >= 2; }, 30000));
    QTest::qWait(300);
    EXPECT_EQ(w.paintBook->getPC(), 2);
    EXPECT_EQ(w.paintBook->tabText(0), QStringLiteral("small.png"));
    EXPECT_EQ(w.paintBook->tabText(1), QStringLiteral("large.png"));

    const auto ownOpen = TDelegateTool::ChooseOpenFile;
    TDelegateTool::ChooseOpenFile = [small](QWidget*, int* frame) {
        *frame = 0;
        return small;
    };
    QTest::mouseClick(w.toolOpen, Qt::LeftButton, {}, w.toolOpen->rect().center());
    TDelegateTool::ChooseOpenFile = ownOpen;
    EXPECT_EQ(w.paintBook->getPC(), 2);
    EXPECT_EQ(w.paintBook->ActivePaintForm(), w.paintBook->GetFormW(0));
    delete qilDialog;
}

namespace {

// The draw action free hand with a five-pixel black brush, as the brush panel and the
// action factory set it up.
void drawFreeHandOn(TfrmQuillmoor& w, TfrmPaint* page) {
    kreSelectBrush(0);
    TkreBrushCommon* b = kreGetBrushCommon();
    b->Size = 5;
    b->Capacity = 100;
    b->ColorVary = b->SizeVary = b->CapVary = 0;
    b->PrimaryColor = clBlack;
    kreGetDrawParams()->DrawMode = 0;
    w.dataKeeper->RenderParams->RecordUndo = true;
    w.dataKeeper->RenderParams->CommitAfterApply = true;
    auto* draw = new TActionDraw(page->CurrentContainer, w.dataKeeper);
    draw->SetSubAction(new TActionShapeHand(page->CurrentContainer, w.dataKeeper));
    page->FreeCurrentAction();
    page->CurrentAction = draw;
    w.dataKeeper->DrawParams->DrawingMode = 1;
}

}  // namespace

// The page's close button and the window's close, asked for while the button is still down
// on a saved page with no other change: the stroke ends where the pointer was, the question
// comes (Cancel keeps everything open), and the release that comes later paints nothing.
TEST(OneFileOnePage, ACloseDuringAStrokeEndsTheStrokeAndAsks) {
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "the window" : "the page");
        Pages win;
        TfrmPaint* page = win.open(writeColour(win.dir.filePath(QStringLiteral("white.png")), Qt::white, 120, 80));
        ASSERT_NE(page, nullptr);
        page->PaintView->SetZoom(100);
        page->PaintView->SetViewXY(0, 0);
        QApplication::processEvents();
        ASSERT_FALSE(page->HasUnsavedChanges());
        drawFreeHandOn(*win.w, page);
        QWidget* viewport = page->PaintView->viewport();
        auto at = [page](int x, int y) { return QPoint(page->PaintView->XBmp2Scr(x), page->PaintView->YBmp2Scr(y)); };
        auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(p), viewport->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(viewport, &e);
        };
        send(QEvent::MouseButtonPress, at(10, 40), Qt::LeftButton, Qt::LeftButton);
        for (int x = 20; x <= 60; x += 10) {
            send(QEvent::MouseMove, at(x, 40), Qt::NoButton, Qt::LeftButton);
            QTest::qWait(5);
        }
        ASSERT_TRUE(page->ButtonDown);

        {
            UnsavedAnswer cancel(QMessageBox::Cancel);
            if (window) {
                EXPECT_FALSE(win.w->close());
            } else {
                QTabBar* tabs = win.book()->tabBar();
                const auto side = QTabBar::ButtonPosition(
                    tabs->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, tabs));
                auto* close = qobject_cast<QAbstractButton*>(tabs->tabButton(win.indexOf(page), side));
                ASSERT_NE(close, nullptr);
                close->click();
                QApplication::processEvents();
            }
            EXPECT_EQ(cancel.Asked, 1);
        }
        ASSERT_EQ(win.indexOf(page), 0) << "the page closed without asking";
        EXPECT_FALSE(page->ButtonDown);
        EXPECT_TRUE(page->HasUnsavedChanges());
        EXPECT_EQ(page->CurrentContainer->UndoCount(), 1);
        const TIEBitmap& bitmap = *page->CurrentContainer->Bitmap;
        EXPECT_EQ(bitmap.Pixel(40, 40), clBlack);
        EXPECT_EQ(bitmap.Pixel(100, 40), clWhite);

        // The release comes later: nothing more is painted.
        send(QEvent::MouseMove, at(100, 40), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at(100, 40), Qt::LeftButton, Qt::NoButton);
        QApplication::processEvents();
        EXPECT_EQ(bitmap.Pixel(100, 40), clWhite);
        EXPECT_EQ(page->CurrentContainer->UndoCount(), 1);
        win.w->dataKeeper->DrawParams->DrawingMode = 0;
    }
}

// Save asks for another file when it cannot write the page's own, and the dialog itself says
// why (its title is not drawn without a window manager); Save As, which has no reason, says none.
TEST(OneFileOnePage, TheFileDialogSaysWhySaveAsksForAnotherFile) {
    struct Case {
        const char* button;
        QString reason;
    };
    for (const Case& c : {Case{"toolSave", QStringLiteral("PSD files cannot be written")}, Case{"toolSaveAs", QString()}}) {
        SCOPED_TRACE(c.button);
        Pages win;
        TDelegateTool::ChooseSaveFile = win.ownSave;   // the program's own dialog
        const QString psd = win.dir.filePath(QStringLiteral("own.psd"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLMOOR_SOURCE_DIR "/fuzz/corpus/psd/flat.psd"), psd));
        ASSERT_NE(win.open(psd), nullptr);
        win.messages.clear();   // what reading it may have said

        bool shown = false;
        QString said;
        bool visible = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            poll.stop();
            shown = true;
            if (auto* label = d->findChild<QLabel*>(QStringLiteral("saveReason"))) {
                said = label->text();
                visible = label->isVisible();
            }
            auto* box = d->findChild<QDialogButtonBox*>();
            QPushButton* cancel = box ? box->button(QDialogButtonBox::Cancel) : nullptr;
            if (cancel) cancel->click();
            else d->reject();
        });
        poll.start();
        win.click(win.w->findChild<TqlButton*>(QLatin1String(c.button)));
        poll.stop();
        ASSERT_TRUE(shown);
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
        } else {
            EXPECT_TRUE(visible);
            EXPECT_TRUE(said.contains(c.reason)) << said.toStdString();
        }
        EXPECT_TRUE(win.messages.isEmpty()) << win.messages.join('\n').toStdString();
    }
}
