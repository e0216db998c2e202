#include "TScriptRunWatch.h"

#include "engine/VeskEngineLibrary.h"

#include <QApplication>
#include <QProgressDialog>
#include <QThread>

namespace {
TScriptRunWatch* g_current = nullptr;
}  // namespace

int TScriptRunWatch::ShowAfterMs = 300;

TScriptRunWatch::TScriptRunWatch(const QString& what) : m_what(what) {
    // Only one watch at a time: the engine runs one script at a time.
    if (!qApp || QThread::currentThread() != qApp->thread() || g_current) return;
    m_watching = true;
    g_current = this;
    m_clock.start();
    veskSetCbIdle(&TScriptRunWatch::idle);
}

TScriptRunWatch::~TScriptRunWatch() {
    if (!m_watching) return;
    veskSetCbIdle(nullptr);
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
        m_box->show();
    }
    // Before the box shows, clicks wait: the script's window must not start another command.
    if (m_box) {
        m_box->setValue(0);
        QCoreApplication::processEvents();
    } else {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (m_box && m_box->wasCanceled() && !m_stopped) {
        m_stopped = true;
        veskStop();
    }
}
