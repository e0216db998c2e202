#pragma once
#include <QApplication>
#include <QStringList>
#include <functional>
#include <memory>

// The program's application object. Three duties beyond QApplication:
// - an exception that escapes an event handler is shown in the error box and
//   the program carries on (Qt's event loop must never see an exception);
// - key presses, key releases and wheel turns are also sent to the image view
//   under the mouse pointer when that view is not their receiver; the event
//   still reaches its own receiver;
// - a key's auto-repeat reaches only the windows its press reached
//   (KeyRepeatGate): a key whose release was lost does not act in every
//   window opened after.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Chooses the X11 platform plugin when the session offers X11, unless the
    // user chose a plugin. Dialogs are placed at exact screen points, which
    // Wayland does not allow. Call before constructing the application.
    static void PreferX11();

    // Shows text in the error box, modal to the active window.
    static void ShowException(const QString& text);

    // Runs deliver; an exception escaping it is handed to report with its
    // message (empty for a thrown value that is not a std::exception) and the
    // result is false.
    static bool DeliverGuarded(const std::function<bool()>& deliver,
                               const std::function<void(const QString&)>& report);

    // The widget a key or wheel event for receiver is also sent to, or null:
    // the first of underPointer and its parents whose class name is one of
    // viewClassNames, unless receiver is that view or lies inside it.
    static QWidget* ForwardTargetFor(QObject* receiver, QWidget* underPointer,
                                     const QStringList& viewClassNames);

    // The copy of a key or wheel event that view receives, and in *receiver
    // the widget to send it to. A wheel copy goes where a wheel turned over
    // the view would go (the viewport of a scroll area) and carries the
    // pointer's position in that widget, not in the original receiver.
    static std::unique_ptr<QEvent> ForwardCopyFor(const QEvent& event, QWidget* view, QWidget** receiver);

    // The class names of the image views that receive forwarded events.
    static const QStringList& ImageViewClassNames();

private:
    void forwardToViewUnderPointer(QObject* receiver, QEvent* event);
    int m_forwarding = 0;
};
