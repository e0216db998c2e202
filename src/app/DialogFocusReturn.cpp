#include "DialogFocusReturn.h"
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

DialogFocusReturn::DialogFocusReturn(QWidget* mainWindow) : QObject(mainWindow), m_mainWindow(mainWindow) {}

bool DialogFocusReturn::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched->isWidgetType() && !m_pending) {
        auto* w = static_cast<QWidget*>(watched);
        // Dialogs and modal windows (progress boxes); not tool windows, popups or tips.
        if (w->isWindow() && w != m_mainWindow && (w->windowType() == Qt::Dialog || w->isModal())) {
            // Once the hide is through: the window system has then said where the focus went.
            m_pending = true;
            QTimer::singleShot(0, this, [this] { giveBack(); });
        }
    }
    return QObject::eventFilter(watched, event);
}

void DialogFocusReturn::giveBack() {
    m_pending = false;
    if (!m_mainWindow || !m_mainWindow->isVisible() || m_mainWindow->isMinimized()) return;
    if (QApplication::activePopupWidget()) return;
    // A window of ours still active keeps the keys.
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return;
    QWidget* target = QApplication::activeModalWidget();
    if (!target || !target->isVisible()) target = m_mainWindow;
    target->activateWindow();
}
