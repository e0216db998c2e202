// The analysis and shadow caster dialogs on the real X11 platform, driven as a painter does:
// a stroke taken back with the bar's Undo, a lasso selection, the dialog opened from the right
// bar and closed each way there is (Escape's release lost too: the press sent to the dialog's
// window alone, or pressed on the server and never let go); then the top bar's New... and
// Settings... open their dialogs, and Save of a new stroke asks and writes the file.
#include "X11Session.h"
#include "app/TfrmQuillmoor.h"
#include "bus/TfrmDialog.h"
#include "controls/TqlButton.h"
#include "dialogs/TfrmDialogAnalyze.h"
#include "dialogs/TfrmDialogShadowCaster.h"
#include "dialogs/TfrmNewImage.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "forms/tools/TfrmSettings.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/view/TImageEnVect.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

enum class Close { Escape, Discard, Accept, CloseBox, EscapeSentNoRelease, EscapeHeldNoRelease };

struct Case {
    const char* button;   // the right bar's button that opens the dialog
    Close close;
};

const char* const kCloseNames[] = {"Escape", "Discard", "Accept", "CloseBox", "EscapeSentNoRelease", "EscapeHeldNoRelease"};

void PrintTo(const Case& c, std::ostream* out) { *out << c.button << " closed by " << kCloseNames[int(c.close)]; }

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.button) + "_" + kCloseNames[int(info.param.close)];
}

QByteArray fileBytes(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}


class ViewDialogsOnX11 : public PictureOnX11<::testing::TestWithParam<Case>> {
protected:
    TqlButton* bar(const char* name) const {
        auto* b = program->w->findChild<TqlButton*>(QLatin1String(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    XTestInput& input() { return program->input; }
    QWidget* viewport() { return page()->PaintView->viewport(); }
    // A point of the picture where the view shows it.
    QPoint at(int x, int y) { return QPoint(page()->PaintView->XBmp2Scr(x), page()->PaintView->YBmp2Scr(y)); }

    void stroke() {
        // The view takes its new place after a form opened beside it.
        QTest::qWait(200);
        std::vector<QPoint> path;
        for (int i = 0; i <= 12; ++i) path.push_back(at(200 + 30 * i, 250 + 10 * i));
        input().Drag(viewport(), path);
    }

    // Clicks `button`, which opens a modal dialog of type D; `answer` works the dialog once
    // it shows. True when the dialog showed.
    template <class D>
    bool clickOpening(TqlButton* button, const std::function<void(D*)>& answer) {
        QPointer<D> seen;
        bool answered = false;
        QTimer watch;
        watch.setInterval(10);
        QElapsedTimer since;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible() || !d->windowHandle() || !d->windowHandle()->isExposed()) return;
            if (answered) {
                // The answer did not close it: closed here, so that the test goes on.
                if (d == seen && since.elapsed() > 3000) {
                    ADD_FAILURE() << "the " << d->metaObject()->className() << " stayed open after the answer";
                    static_cast<QDialog*>(d)->reject();
                }
                return;
            }
            answered = true;
            seen = d;
            since.start();
            answer(d);
        });
        watch.start();
        input().Click(button);
        // A window manager may hand the click on a moment later.
        (void)QTest::qWaitFor([&] { return answered; }, 3000);
        // A dialog that does not close by itself is gone after a while, so the test ends.
        (void)QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }, 5000);
        watch.stop();
        if (QWidget* left = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a " << left->metaObject()->className() << " stayed open";
            left->close();
        }
        return answered;
    }

    void walk();
};

// The walk runs inside the application's own loop, as every click of the program does.
TEST_P(ViewDialogsOnX11, TopBarAndSaveWorkAfterTheDialogCloses) {
    QTimer::singleShot(0, [this] {
        walk();
        // Nothing is left down on the server for the tests after.
        if (GetParam().close == Close::EscapeHeldNoRelease) input().KeyUp(Qt::Key_Escape);
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
}

void ViewDialogsOnX11::walk() {
    const Case c = GetParam();
    // 1. A stroke, taken back with the bar's Undo.
    input().Click(bar("lebDraw"));
    stroke();
    ASSERT_TRUE(QTest::qWaitFor([this] { return page()->HasUnsavedChanges(); }, 3000)) << "the stroke left no step";
    input().Click(bar("toolUndo"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page()->HasUnsavedChanges(); }, 3000))
        << "Undo did not take the stroke back";
    // 2. A closed lasso loop.
    input().Click(bar("omSelection"));
    QTest::qWait(200);
    std::vector<QPoint> loop;
    for (int i = 0; i <= 24; ++i) {
        const double a = i * 2 * M_PI / 24;
        loop.push_back(at(450 + int(150 * std::cos(a)), 300 + int(120 * std::sin(a))));
    }
    input().Drag(viewport(), loop);
    ASSERT_TRUE(QTest::qWaitFor([this] { return page()->PaintView->Selected(); }, 3000)) << "the lasso made no selection";
    // 3. The dialog, closed.
    auto close = [&](QDialog* d) {
        switch (c.close) {
        case Close::Escape:
            // With the pointer over the dialog's picture, where a painter's hand rests.
            if (QWidget* view = d->findChild<QWidget*>(QStringLiteral("PaintView"))) input().MoveTo(view, view->rect().center());
            input().Key(Qt::Key_Escape);
            break;
        case Close::Discard: input().Click(d->findChild<TqlButton*>(QStringLiteral("btnDiscard"))); break;
        case Close::Accept: input().Click(d->findChild<TqlButton*>(QStringLiteral("btnAccept"))); break;
        case Close::CloseBox: input().CloseBox(d); break;
        // The press closes the dialog; its release never comes.
        case Close::EscapeSentNoRelease: input().SendKeyPress(d, Qt::Key_Escape); break;
        // Escape stays down on the server and repeats to each window that has the focus after.
        case Close::EscapeHeldNoRelease: input().KeyDown(Qt::Key_Escape); break;
        }
    };
    const bool shown = std::string(c.button) == "mobShadowCaster"
                           ? clickOpening<TfrmDialogShadowCaster>(bar(c.button), close)
                           : clickOpening<TfrmDialogAnalyze>(bar(c.button), close);
    ASSERT_TRUE(shown) << c.button << " opened no dialog";
    // 4. New... and Settings... open their dialogs.
    // (With Escape still down on the server, the painter's first Escape there is only a release,
    // which lets the key go; the next one closes the dialog.)
    const auto escape = [&](QWidget* d) {
        input().Key(Qt::Key_Escape);
        if (c.close != Close::EscapeHeldNoRelease) return;
        QPointer<QWidget> dialog(d);
        QTest::qWait(300);
        if (dialog && dialog->isVisible()) input().Key(Qt::Key_Escape);
    };
    EXPECT_TRUE(clickOpening<TfrmNewImage>(bar("toolNew"), [&](TfrmNewImage* d) { escape(d); }))
        << "New... opened nothing";
    EXPECT_TRUE(clickOpening<TfrmSettings>(bar("toolSettings"), [&](TfrmSettings* d) { escape(d); }))
        << "Settings... opened nothing";
    // 5. A stroke, saved: the question comes, Return answers it, the file is written.
    input().Click(bar("omStandard"));
    stroke();
    ASSERT_TRUE(QTest::qWaitFor([this] { return page()->HasUnsavedChanges(); }, 3000)) << "the second stroke left no step";
    const QByteArray before = fileBytes(picture);
    EXPECT_TRUE(clickOpening<TfrmDialog>(bar("toolSave"), [&](TfrmDialog*) { input().Key(Qt::Key_Return); }))
        << "Save asked nothing";
    EXPECT_TRUE(QTest::qWaitFor([&] { return fileBytes(picture) != before; }, 3000)) << "the file was not written";
    EXPECT_FALSE(page()->HasUnsavedChanges()) << "the page still shows unsaved changes";
}

INSTANTIATE_TEST_SUITE_P(EveryDialogEveryClose, ViewDialogsOnX11,
                         ::testing::Values(Case{"mobShadowCaster", Close::Escape}, Case{"mobShadowCaster", Close::Discard},
                                           Case{"mobShadowCaster", Close::Accept}, Case{"mobShadowCaster", Close::CloseBox},
                                           Case{"mobShadowCaster", Close::EscapeSentNoRelease},
                                           Case{"mobShadowCaster", Close::EscapeHeldNoRelease},
                                           Case{"mobAnalyze", Close::Escape}, Case{"mobAnalyze", Close::Discard},
                                           Case{"mobAnalyze", Close::CloseBox}, Case{"mobAnalyze", Close::EscapeSentNoRelease},
                                           Case{"mobAnalyze", Close::EscapeHeldNoRelease}),
                         caseName);

}  // namespace
