// Test entry of the real X11 tests: the program runs on Qt's xcb platform, on an Xvfb of the
// run's own (or on the display QUILLMOOR_TEST_DISPLAY names), driven by real input through the
// server (XTestInput). QUILLMOOR_TEST_WM names a window manager to run on the run's own server
// ("openbox"). The application is the program's own (GuardedApplication, dark theme). Where no X server can be had, every test skips and says why.
// As in the other widget tests, the user's configuration and data folders are a fresh home.
#include "X11Session.h"
#include "XvfbServer.h"

#include "gui/DarkTheme.h"
#include "vcl/GuardedApplication.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace {

// Whether a client can connect to `display` now.
bool canConnect(const QByteArray& display) {
    Display* d = XOpenDisplay(display.constData());
    if (!d) return false;
    XCloseDisplay(d);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no server.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quillmoor-test-home-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));

    XvfbServer server;
    QString why;
    QByteArray display = qgetenv("QUILLMOOR_TEST_DISPLAY");
    if (display.isEmpty() && server.Start(&why)) {
        display = server.Display().toLocal8Bit();
        if (const QByteArray wm = qgetenv("QUILLMOOR_TEST_WM"); !wm.isEmpty()) {
            if (!server.StartWindowManager(wm)) {
                why = QStringLiteral("the window manager %1 could not be started").arg(QString::fromLocal8Bit(wm));
                display.clear();
            }
            // It takes the screen before the program's first window maps.
            QThread::msleep(500);
        }
    }
    if (!display.isEmpty() && !canConnect(display)) {
        why = QStringLiteral("cannot connect to the X display ") + QString::fromLocal8Bit(display);
        display.clear();
    }
    if (display.isEmpty()) {
        X11Session::SetUnavailable(why);
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        // The program's own look, whatever the desktop around says.
        qunsetenv("QT_QPA_PLATFORMTHEME");
    }
    // The program's own application object and look.
    GuardedApplication app(argc, argv);
    DarkTheme::Apply(app);
    return RUN_ALL_TESTS();
}
