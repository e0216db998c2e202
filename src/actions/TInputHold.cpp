/*
 * Filters the whole application's events from construction to destruction, so that a long paint
 * can call Pump at intervals without new input reaching the program. The filter notes Escape and
 * stores copies of releases and closes, which the destructor posts again.
 */
#include "TInputHold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

TInputHold::TInputHold() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TInputHold::~TInputHold() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    // What was held back reaches its receivers in the order it came.
    for (auto& [receiver, event] : m_deferred)
        if (receiver) QCoreApplication::postEvent(receiver, event.release());
}

// Returns once nothing waits or about 20 ms have passed, so a busy queue cannot hold up the paint
// for long.
void TInputHold::Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

bool TInputHold::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) m_stopped = true;
        return true;
    case QEvent::MouseButtonRelease:
    case QEvent::Close:
        // Qt keeps ownership of the event it is delivering, so a copy is stored; the guarded
        // pointer turns null if the receiver is destroyed first.
        m_deferred.emplace_back(watched, std::unique_ptr<QEvent>(event->clone()));
        return true;
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}
