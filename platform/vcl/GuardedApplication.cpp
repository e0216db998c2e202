/*
 * Delivers Qt events so that an exception thrown by a handler ends in a message box, and also
 * gives key and wheel input to the image view under the pointer. Everything passes through notify,
 * which sends the view its copy first and then the original to its own receiver. A depth counter
 * keeps events raised while a copy is being handled from being copied again.
 */
#include "GuardedApplication.h"
#include "KeyRepeatGate.h"
#include <QAbstractScrollArea>
#include <QCursor>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWheelEvent>
#include <QWidget>
#include <exception>
#include <memory>

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {
    installEventFilter(new KeyRepeatGate(this));
}

// Must run before the application object is constructed, as Qt picks its platform plugin then. A
// platform already set in the environment wins, and without an X display nothing changes.
void GuardedApplication::PreferX11() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
    // Wayland stays the fallback where X11 cannot be reached after all.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb" : "xcb;wayland");
}

void GuardedApplication::ShowException(const QString& text) {
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(), text);
}

// A delivery that threw counts as not handled. Exceptions not derived from std::exception are
// reported with empty text.
bool GuardedApplication::DeliverGuarded(const std::function<bool()>& deliver,
                                        const std::function<void(const QString&)>& report) {
    try {
        return deliver();
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
    } catch (...) {
        report(QString());
    }
    return false;
}

const QStringList& GuardedApplication::ImageViewClassNames() {
    static const QStringList names{QStringLiteral("TImageEnVect"), QStringLiteral("TImageEnView")};
    return names;
}

// Climbs from the widget under the pointer to the nearest ancestor whose exact class name is
// listed; the pointer over no widget gives null.
QWidget* GuardedApplication::ForwardTargetFor(QObject* receiver, QWidget* underPointer,
                                              const QStringList& viewClassNames) {
    QWidget* view = underPointer;
    while (view && !viewClassNames.contains(QLatin1String(view->metaObject()->className())))
        view = view->parentWidget();
    if (!view) return nullptr;
    // An event already on its way to the view, or to a part of it, needs no copy.
    for (QObject* o = receiver; o; o = o->parent())
        if (o == view) return nullptr;
    return view;
}

std::unique_ptr<QEvent> GuardedApplication::ForwardCopyFor(const QEvent& event, QWidget* view, QWidget** receiver) {
    *receiver = view;
    // Key events carry no position, so a plain clone will do. A wheel event is rebuilt because its
    // local position must be relative to the new receiver, which for a scroll area is the
    // viewport.
    if (event.type() != QEvent::Wheel) return std::unique_ptr<QEvent>(event.clone());
    const auto& wheel = static_cast<const QWheelEvent&>(event);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(view)) *receiver = area->viewport();
    return std::make_unique<QWheelEvent>((*receiver)->mapFromGlobal(wheel.globalPosition()), wheel.globalPosition(),
                                         wheel.pixelDelta(), wheel.angleDelta(), wheel.buttons(), wheel.modifiers(),
                                         wheel.phase(), wheel.inverted(), wheel.source(), wheel.pointingDevice());
}

void GuardedApplication::forwardToViewUnderPointer(QObject* receiver, QEvent* event) {
    if (!event->spontaneous()) return;   // only input from the user, once per event
    QWidget* target = ForwardTargetFor(receiver, widgetAt(QCursor::pos()), ImageViewClassNames());
    if (!target) return;
    QWidget* deliverTo = nullptr;
    const std::unique_ptr<QEvent> copy = ForwardCopyFor(*event, target, &deliverTo);
    // Handlers of the copy may send further events through notify, which sees the raised count and
    // forwards none of them. Exceptions are swallowed here so that the count always comes back
    // down.
    ++m_forwarding;
    try {
        QApplication::notify(deliverTo, copy.get());
    } catch (...) {
        // A failure of the copy must not stop the original event.
    }
    --m_forwarding;
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    return DeliverGuarded(
        [&] {
            const QEvent::Type t = event->type();
            // Qt hands key and wheel input to the window object before the widget, so the widget
            // test avoids a second copy.
            if (m_forwarding == 0 && receiver->isWidgetType() &&
                (t == QEvent::KeyPress || t == QEvent::KeyRelease || t == QEvent::Wheel))
                forwardToViewUnderPointer(receiver, event);
            return QApplication::notify(receiver, event);
        },
        &GuardedApplication::ShowException);
}
