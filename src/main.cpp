// The entry: the application, its style, the main window and the message box,
// then the message loop.
#include "bus/TfrmDialog.h"
#include "app/TfrmQuillmoor.h"
#include "gui/DarkTheme.h"
#include "vcl/GuardedApplication.h"
#include <QGuiApplication>
#include <QScreen>
#include <exception>
#include <memory>

#include <malloc.h>

int main(int argc, char** argv) {
    // Fixed allocator thresholds. Left to itself, glibc raises them after each large block
    // it frees (up to 32 MB, and twice that for giving the heap's top back), so once a page
    // has been read or its selection outlined, blocks of a few megabytes stay in the heap
    // and in each worker thread's arena after they are freed, several MB each. With these,
    // a block of 1 MB or more is the system's own mapping and goes back when freed, and the
    // heap gives back a free top of more than 2 MB.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 2 << 20);
    GuardedApplication::PreferX11();
    GuardedApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Quillmoor"));
    DarkTheme::Apply(app);
    try {
        // A failure while the main window is built ends the program without showing it.
        auto mainForm = std::make_unique<TfrmQuillmoor>();
        frmQuillmoor = mainForm.get();
        new TfrmDialog(mainForm.get());   // the shared message box; the main window owns it
        // Every argument is an image to open as a page once the window shows.
        mainForm->CommandLineFiles = app.arguments().mid(1);
        // Maximised; the geometry also holds where no window manager maximises it.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            mainForm->setGeometry(screen->availableGeometry());
        mainForm->showMaximized();
        app.exec();
        frmQuillmoor = nullptr;
    } catch (const std::exception& e) {
        frmQuillmoor = nullptr;
        GuardedApplication::ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        frmQuillmoor = nullptr;
        GuardedApplication::ShowException(QString());
    }
    return 0;
}
