#include "TScriptRunWatch.h"

#include "engine/VeskEngineLibrary.h"

#include <QApplication>
#include <QCloseEvent>
#include <QList>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

namespace {
TScriptRunWatch* g_current = nullptr;

// Holds back the closes of top-level windows while a script runs, and asks for a stop: the
// script may be working on what the window holds. The windows are closed again afterwards.
class CloseKeeper : public QObject {
public:
    explicit CloseKeeper(std::function<void()> onClose) : m_onClose(std::move(onClose)) {
        qApp->installEventFilter(this);
    }
    ~CloseKeeper() override {
        qApp->removeEventFilter(this);
        // Asked again once the run has returned to the event loop, as if just asked.
        for (const QPointer<QWidget>& window : m_held)
            if (window) QTimer::singleShot(0, window.data(), [w = window.data()] { w->close(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        // Dialogs (the Stop box, a script's own message box) close as usual.
        if (!widget->isWindow() || widget->windowType() != Qt::Window) return false;
        event->ignore();
        if (!m_held.contains(widget)) m_held.append(widget);
        m_onClose();
        return true;
    }

private:
    std::function<void()> m_onClose;
    QList<QPointer<QWidget>> m_held;
};
}  // namespace

int TScriptRunWatch::ShowAfterMs = 300;

TScriptRunWatch::TScriptRunWatch(const QString& what) : m_what(what) {
    // Only one watch at a time: the engine runs one script at a time.
    if (!qApp || QThread::currentThread() != qApp->thread() || g_current) return;
    m_watching = true;
    g_current = this;
    m_clock.start();
    m_closeKeeper = std::make_unique<CloseKeeper>([this] { requestStop(); });
    veskSetCbIdle(&TScriptRunWatch::idle);
}

TScriptRunWatch::~TScriptRunWatch() {
    if (!m_watching) return;
    veskSetCbIdle(nullptr);
    m_box.reset();
    m_closeKeeper.reset();
    g_current = nullptr;
}

void TScriptRunWatch::idle() {
    if (g_current) g_current->tick();
}

void TScriptRunWatch::tick() {
    if (!m_box && m_clock.elapsed() >= ShowAfterMs) {
        m_box = std::make_unique<QProgressDialog>(m_what, QStringLiteral("Stop"), 0, 0, QApplication::activeWindow());
        m_box->setObjectName(QStringLiteral("scriptRunStop"));
        m_box->setWindowTitle(QStringLiteral("Lua script"));
        m_box->setWindowModality(Qt::ApplicationModal);
        m_box->setMinimumDuration(0);
        m_box->setAutoClose(false);
        m_box->setAutoReset(false);
        if (m_stopped)
            showStopping();
        else
            m_box->show();
    }
    // Before the box shows, and once Stop is pressed, clicks and keys wait: the script's
    // window must not start another command while the script works on its pages.
    if (m_box && !m_stopped) {
        m_box->setValue(0);
        QCoreApplication::processEvents();
    } else {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (m_box && m_box->wasCanceled()) requestStop();
}

void TScriptRunWatch::requestStop() {
    if (m_stopped) return;
    m_stopped = true;
    veskStop();
    if (m_box) showStopping();
}

void TScriptRunWatch::showStopping() {
    // Stop hid the box: it shows again, without its button, until the script has ended.
    m_box->setCancelButton(nullptr);
    m_box->setLabelText(QStringLiteral("Stopping the script..."));
    m_box->show();
}
