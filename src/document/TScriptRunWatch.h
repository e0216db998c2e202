#pragma once
#include <QElapsedTimer>
#include <QString>
#include <memory>

class QObject;
class QProgressDialog;

// While it lives, a script load or run made on the user-interface thread keeps the
// program's windows repainting, and once the script has run for a moment it shows a modal
// box "<what>" with a Stop button: Stop (or Escape) ends the script at once, and the load
// or run then fails with "The script was stopped.". Once Stop is pressed the box says the
// script is stopping and takes no more input until it has ended. A window asked to close
// during the run (the main window's close box) stops the script and closes once it has
// ended, so the run never outlives its window. On any other thread it does nothing.
class TScriptRunWatch {
public:
    explicit TScriptRunWatch(const QString& what);
    ~TScriptRunWatch();
    TScriptRunWatch(const TScriptRunWatch&) = delete;
    TScriptRunWatch& operator=(const TScriptRunWatch&) = delete;

    // Whether Stop was pressed.
    bool Stopped() const { return m_stopped; }

    // How long a script runs before the box shows.
    static int ShowAfterMs;

private:
    static void idle();
    void tick();
    void requestStop();
    void showStopping();

    QString m_what;
    QElapsedTimer m_clock;
    std::unique_ptr<QProgressDialog> m_box;
    std::unique_ptr<QObject> m_closeKeeper;
    bool m_watching = false;
    bool m_stopped = false;
};
