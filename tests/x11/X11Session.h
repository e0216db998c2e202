#pragma once
// Whether this run has an X server, and the program's main window on it as a painter starts
// it: maximised on the screen, with its message box and the pictures named as on the command
// line, driven by real input (XTestInput).
#include "QuillmoorTestSupport.h"
#include "XTestInput.h"
#include "app/TfrmQuillmoor.h"
#include "bus/TfrmDialog.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TImageEnIO.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

class X11Session {
public:
    // Set by the test entry when no X server could be had; empty when the run has one.
    static QString& Unavailable() {
        static QString why;
        return why;
    }
    static void SetUnavailable(const QString& why) {
        Unavailable() = why.isEmpty() ? QStringLiteral("no X server") : why;
    }
};

// Skips the test, saying why, where the run has no X server or cannot make input on it.
#define QUILLMOOR_NEED_X11()                                                                   \
    do {                                                                                      \
        if (!X11Session::Unavailable().isEmpty())                                             \
            GTEST_SKIP() << "no X11 run: " << qPrintable(X11Session::Unavailable());          \
    } while (0)

struct ProgramOnX11 {
    ProgramFolder folder;
    std::unique_ptr<TfrmQuillmoor> w;
    XTestInput input;
    QString inputUnavailable;

    explicit ProgramOnX11(const QStringList& files = {}) {
        w = std::make_unique<TfrmQuillmoor>(nullptr, folder.path());
        new TfrmDialog(w.get());
        w->CommandLineFiles = files;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) w->setGeometry(screen->availableGeometry());
        w->showMaximized();
        if (!QTest::qWaitForWindowExposed(w.get())) {
            inputUnavailable = QStringLiteral("the main window never showed");
            return;
        }
        if (input.Open(&inputUnavailable)) input.SetSyncWindow(w.get());
        settleGeometry();
    }
    // A window manager places, frames and maximises the window after it shows: waits until
    // it has done so (its place unchanged for a while) and the window is active.
    void settleGeometry() {
        (void)QTest::qWaitFor([this] { return w->isActiveWindow(); }, 3000);
        QRect last;
        for (int still = 0, tries = 0; still < 3 && tries < 100; ++tries) {
            QTest::qWait(50);
            const QRect now(w->mapToGlobal(QPoint(0, 0)), w->size());
            still = now == last ? still + 1 : 0;
            last = now;
        }
    }
    ~ProgramOnX11() {
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t != w.get() && t->isVisible()) t->hide();
        w.reset();
        QApplication::processEvents();
    }
};

// A picture a painter might open: 900 x 600 with some colour in it.
inline bool writeX11TestPicture(const QString& name) {
    TIEBitmap b(900, 600, ie24RGB);
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x) {
            row[3 * x] = std::uint8_t(x * 255 / 900);
            row[3 * x + 1] = std::uint8_t(y * 255 / 600);
            row[3 * x + 2] = 128;
        }
    }
    return TImageEnIO(&b).SaveToFile(name);
}

// The fixture of a walk: the program on the X server with that picture opened from the
// command line. Skips when this run has no X server or no input on it.
template <class Base = ::testing::Test>
class PictureOnX11 : public Base {
protected:
    void SetUp() override {
        QUILLMOOR_NEED_X11();
        picture = pictures.path() + QStringLiteral("/picture.png");
        ASSERT_TRUE(writeX11TestPicture(picture));
        program = std::make_unique<ProgramOnX11>(QStringList{picture});
        if (!program->inputUnavailable.isEmpty())
            GTEST_SKIP() << "no input on the X server: " << qPrintable(program->inputUnavailable);
        ASSERT_TRUE(QTest::qWaitFor([this] { return page() != nullptr; }, 10000)) << "the picture never opened";
        QTest::qWait(50);
    }
    void TearDown() override { program.reset(); }

    TfrmPaint* page() const { return program->w->paintBook ? program->w->paintBook->ActivePaintForm() : nullptr; }

    QTemporaryDir pictures;
    QString picture;
    std::unique_ptr<ProgramOnX11> program;
};
