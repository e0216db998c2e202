#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QKeyEvent;
class QTimer;
class QWidget;

// Lets a held key act only in the windows its press reached. A key held down keeps repeating
// to whichever window has the focus, and its release can be lost: a dialog closed by the
// press, a window manager or another program taking the focus, a press with no release after
// it. Every window opened after would read the repeats as fresh presses (an Escape that
// closes each dialog as it opens, so New... opens nothing and Save's question answers itself).
// So:
// - a window gets the repeats and the release of a key only when it got the key's press;
// - a window lets go of the keys it holds when it closes or loses the focus;
// - the key's next press (not a repeat) starts afresh;
// - a key still down in the window system when a window opened, and let go there, was
//   pressed there: the window system folds a press of a key it holds into the repeats, so
//   its release is all that shows. That window gets the press and the release, but only when
//   the key went down a while before (HeldForTapMs): a key pressed in one window and let go
//   at once in a window its press opened (Return on a button that asks a question) did not
//   press anything there, and its release answers nothing.
// On X11 a repeat comes as a release and a press with the same time, which Qt does not always
// mark as a repeat: the gate knows it by that. The application object installs one on itself.
class KeyRepeatGate : public QObject {
    Q_OBJECT
public:
    explicit KeyRepeatGate(QObject* parent = nullptr);
    ~KeyRepeatGate() override;

    // Whether the key event may go on to receiver; notes presses and releases.
    bool Admit(QObject* receiver, QKeyEvent& event);
    // The window closed or lost the focus: it holds no key any more.
    void LetGo(QWidget* window);
    // The windows that hold the key (empty when none does).
    QList<QWidget*> WindowsHolding(int key) const;

    // How long a release waits for the press of a repeat at its time, in milliseconds.
    static constexpr int RepeatPressWaitMs = 15;
    // How long a key must have been down before its release, in a window opened since, counts
    // as a press there, in milliseconds.
    static constexpr quint64 HeldForTapMs = 500;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Key {
        bool down = false;
        bool repeating = false;        // the press being delivered is a repeat
        quint64 pressedAt = 0;         // the event time of the newest press or repeat
        quint64 releasedAt = 0;        // of the newest release
        quint64 wentDownAt = 0;        // the event time of the press that was no repeat
        QList<QPointer<QWidget>> windows;            // the windows that hold it
        QList<QPointer<QWidget>> openAtPress;        // the windows shown at its press
        bool holds(QWidget* window) const { return windows.contains(window); }
    };
    // A release in a window opened while the key was down: a press and a release there,
    // unless a repeat's press follows at the same time.
    struct PendingTap {
        QPointer<QWidget> receiver;
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        QString text;
        quint32 scanCode = 0, virtualKey = 0, nativeModifiers = 0;
        quint64 timestamp = 0;
    };
    static bool isRepeat(const Key& k, const QKeyEvent& event);
    void tap();

    QHash<int, Key> m_keys;
    PendingTap m_pending;
    QTimer* m_tapTimer = nullptr;
};
