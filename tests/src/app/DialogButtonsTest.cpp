// The bar's dialog buttons as a painter uses them: pressed through the window, each opens
// its dialog after any other dialog was closed by Escape, Return, one of its buttons or
// its close box; and the main window takes the keys again once a dialog has closed.
#include "QuillmoorTestSupport.h"
#include "app/TDelegateTool.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/TfrmDialog.h"
#include "controls/TqlButton.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

enum class Close { Escape, Return, Button, CloseBox };

const char* nameOf(Close c) {
    switch (c) {
    case Close::Escape: return "Escape";
    case Close::Return: return "Return";
    case Close::Button: return "its button";
    case Close::CloseBox: return "its close box";
    }
    return "";
}

QDialog* visibleDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// The button that leaves the dialog without doing anything, else the one that answers it.
QWidget* leavingButton(QDialog* d) {
    for (const char* name : {"btnDiscard", "btnCancel", "btnClose", "btnConfirm", "btnAccept"})
        if (auto* b = d->findChild<TqlButton*>(QLatin1String(name)); b && b->isVisible()) return b;
    if (auto* box = d->findChild<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::RejectRole && b->isVisible()) return b;
    return nullptr;
}

void closeBy(QDialog* d, Close how) {
    QWidget* focus = d->focusWidget() ? d->focusWidget() : d;
    switch (how) {
    case Close::Escape: QTest::keyClick(focus, Qt::Key_Escape); break;
    case Close::Return: QTest::keyClick(focus, Qt::Key_Return); break;
    case Close::Button:
        if (QWidget* b = leavingButton(d)) QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
        else d->close();
        break;
    case Close::CloseBox: d->close(); break;
    }
}

struct Window {
    ProgramFolder folder;
    QString picture;
    std::unique_ptr<TfrmQuillmoor> w;
    TfrmPaint* page = nullptr;
    decltype(TDelegateTool::ChooseSaveFile) chooser = TDelegateTool::ChooseSaveFile;

    ~Window() { TDelegateTool::ChooseSaveFile = chooser; }
    Window() {
        picture = folder.path() + QStringLiteral("picture.png");
        QImage image(160, 120, QImage::Format_RGB32);
        image.fill(QColor(200, 180, 120));
        image.save(picture);
        // A file chooser of the platform's would wait for a person.
        TDelegateTool::ChooseSaveFile = [](QWidget*, const QString&, const QString&) { return QString(); };
        w = std::make_unique<TfrmQuillmoor>(nullptr, folder.path());
        new TfrmDialog(w.get());
        w->resize(1200, 800);
        w->show();
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        page = w->paintBook->AddImage(picture, 0);
        EXPECT_NE(page, nullptr);
        if (!page) return;
        w->paintBook->SetActivePaintForm(page);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_OPENED, page);
        QApplication::processEvents();
    }

    QWindow* handle() const { return w->windowHandle(); }
    QPoint at(QWidget* child, QPoint p) const { return child->mapTo(w.get(), p); }
    QPoint onPicture(double fx, double fy) const {
        TImageEnVect* v = page->PaintView;
        return at(v, QPoint(v->XBmp2Scr(int(fx * 160)), v->YBmp2Scr(int(fy * 120))));
    }
    void drag(QPoint from, QPoint to, QPoint turn) {
        QTest::mousePress(handle(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= 10; ++i) QTest::mouseMove(handle(), from + (to - from) * i / 10);
        QTest::mouseMove(handle(), turn);
        QTest::mouseRelease(handle(), Qt::LeftButton, {}, turn);
        QApplication::processEvents();
    }
    void click(TqlButton* b) {
        QTest::mouseClick(handle(), Qt::LeftButton, {}, at(b, QPoint(b->width() / 2, b->height() / 2)));
        QApplication::processEvents();
    }

    // A Draw stroke taken back, then a lasso selection: the painter's way to the shadow caster.
    void strokeUndoLasso() {
        const QByteArray before = bytes();
        drag(onPicture(0.2, 0.3), onPicture(0.7, 0.5), onPicture(0.7, 0.5));
        EXPECT_NE(bytes(), before) << "the stroke painted nothing";
        click(w->toolUndo);
        EXPECT_EQ(bytes(), before) << "the undo did not take the stroke back";
        click(w->omSelection);
        drag(onPicture(0.1, 0.1), onPicture(0.6, 0.8), onPicture(0.7, 0.2));
        EXPECT_TRUE(page->PaintView->Selected()) << "the lasso selected nothing";
    }
    QByteArray bytes() const {
        const TIEBitmap* b = page->CurrentContainer->Bitmap;
        QByteArray out;
        for (int y = 0; y < b->Height(); ++y) out.append(reinterpret_cast<const char*>(b->ScanLine(y)), b->Width() * 3);
        return out;
    }

    // Presses the button through the window as a pointer does; the release comes while
    // what the press opened is up. Returns the class of the dialog that showed (empty: none)
    // after closing it the given way.
    QString pressAndClose(TqlButton* b, Close how) {
        const QPoint p = at(b, QPoint(b->width() / 2, b->height() / 2));
        QString seen;
        bool released = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QDialog* d = visibleDialog();
            if (!d) return;
            poll.stop();
            seen = QString::fromLatin1(d->metaObject()->className());
            QTest::mouseRelease(handle(), Qt::LeftButton, {}, p);
            released = true;
            closeBy(d, how);
            // A dialog that keeps Return for itself is left the usual way.
            QTimer::singleShot(0, [d = QPointer<QDialog>(d)] {
                if (d && d->isVisible()) QTest::keyClick(d, Qt::Key_Escape);
            });
        });
        poll.start();
        QTest::mousePress(handle(), Qt::LeftButton, {}, p);
        // A press that opened nothing: its release.
        if (!released) QTest::mouseRelease(handle(), Qt::LeftButton, {}, p);
        EXPECT_TRUE(QTest::qWaitFor([] { return !visibleDialog(); }, 5000)) << "a dialog stayed open";
        QApplication::processEvents();
        // The page the painter works on stays the only one (Return on "New..." made one more).
        while (w->paintBook->getPC() > 1) w->paintBook->ClosePage(w->paintBook->getPC() - 1);
        w->paintBook->SetActivePaintForm(page);
        return seen;
    }
};

struct Opener {
    const char* name;
    TqlButton* TfrmQuillmoor::*button;
    const char* dialog;
};

const Opener kOpeners[] = {
    {"New...", &TfrmQuillmoor::toolNew, "TfrmNewImage"},
    {"Save", &TfrmQuillmoor::toolSave, "TfrmDialog"},
    {"Print...", &TfrmQuillmoor::toolPrint, "QPrintPreviewDialog"},
    {"Settings...", &TfrmQuillmoor::toolSettings, "TfrmSettings"},
    {"About & Help...", &TfrmQuillmoor::toolHelp, "TfrmDialog"},
    {"Multi folding shadow caster...", &TfrmQuillmoor::mobShadowCaster, "TfrmDialogShadowCaster"},
};

} // namespace

TEST(DialogButtons, EachOpensItsDialogAfterEveryOtherClosedEveryWay) {
    Window win;
    ASSERT_NE(win.page, nullptr);
    win.strokeUndoLasso();
    for (Close how : {Close::Escape, Close::Return, Close::Button, Close::CloseBox})
        for (const Opener& first : kOpeners)
            for (const Opener& next : kOpeners) {
                if (&first == &next) continue;
                // Print's Return would print; it is left with its other ways.
                const Close firstHow = how == Close::Return && first.button == &TfrmQuillmoor::toolPrint ? Close::Escape : how;
                const Close nextHow = how == Close::Return && next.button == &TfrmQuillmoor::toolPrint ? Close::Escape : how;
                EXPECT_EQ(win.pressAndClose(win.w.get()->*first.button, firstHow), QLatin1String(first.dialog))
                    << first.name << " closed by " << nameOf(firstHow);
                EXPECT_EQ(win.pressAndClose(win.w.get()->*next.button, nextHow), QLatin1String(next.dialog))
                    << next.name << " after " << first.name << " closed by " << nameOf(firstHow);
            }
}

TEST(DialogButtons, TheWindowTakesTheKeysAgainWhenItsDialogCloses) {
    Window win;
    ASSERT_NE(win.page, nullptr);
    win.strokeUndoLasso();
    for (const Opener& o : kOpeners)
        for (Close how : {Close::Escape, Close::Button, Close::CloseBox}) {
            ASSERT_EQ(win.pressAndClose(win.w.get()->*o.button, how), QLatin1String(o.dialog)) << o.name;
            // Keys go where the window system sends them: to the active window.
            EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == win.handle(); }, 2000))
                << o.name << " closed by " << nameOf(how) << "; keys go to "
                << (QGuiApplication::focusWindow() ? qPrintable(QGuiApplication::focusWindow()->objectName()) : "nowhere");
        }
    // A stroke, a dialog, and Ctrl+Z at once takes the stroke back.
    win.click(win.w->omStandard);
    const QByteArray before = win.bytes();
    win.drag(win.onPicture(0.3, 0.6), win.onPicture(0.8, 0.7), win.onPicture(0.8, 0.7));
    ASSERT_NE(win.bytes(), before);
    ASSERT_EQ(win.pressAndClose(win.w->mobShadowCaster, Close::Escape), QLatin1String("TfrmDialogShadowCaster"));
    QWindow* keys = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (keys = QGuiApplication::focusWindow()) != nullptr; }, 2000));
    QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(win.bytes(), before);
}
