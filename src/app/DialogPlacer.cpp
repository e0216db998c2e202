/*
 * Watches show events and moves top-level dialogs, tool windows and plain windows back onto the
 * main window's screen, at the show event and again from a zero timer.
 */
#include "DialogPlacer.h"
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

DialogPlacer::DialogPlacer(QWidget* mainWindow) : QObject(mainWindow), m_mainWindow(mainWindow) {}

void DialogPlacer::KeepOnScreen(QWidget* window, QWidget* mainWindow) {
    if (!window || !window->isWindow()) return;
    const QScreen* screen = mainWindow ? mainWindow->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    // QRect's right() is left + width - 1, hence the + 1. In a room of 0 to 1919, a frame 400 wide
    // at 1700 moves to 1520; one 2000 wide gives -80, which max raises to 0.
    const int x = std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width()));
    const int y = std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height()));
    if (x != frame.left() || y != frame.top()) window->move(x, y);
}

bool DialogPlacer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        const Qt::WindowType type = w->windowType();
        if (w->isWindow() && w != m_mainWindow && (type == Qt::Dialog || type == Qt::Tool || type == Qt::Window)) {
            KeepOnScreen(w, m_mainWindow);
            // A dialog may still place itself while it is shown: checked again after that.
            QPointer<QWidget> guard(w);
            // The main window may be gone when the timer fires; the pointer is then null and
            // KeepOnScreen uses the primary screen.
            QPointer<QWidget> main(m_mainWindow);
            QTimer::singleShot(0, w, [guard, main] {
                if (guard && guard->isVisible()) KeepOnScreen(guard, main);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}
