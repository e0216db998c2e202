#pragma once
// Whether this run has an X server, and the program's main window on it as a painter starts
// it: maximised on the screen, with its message box and the pictures named as on the command
// line, driven by real input (XTestInput).
#include "QuillmoorTestSupport.h"
#include "XTestInput.h"
#include "app/TfrmQuillmoor.h"
#include "bus/TfrmDialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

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
