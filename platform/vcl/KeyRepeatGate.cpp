#include "KeyRepeatGate.h"
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace {
QWidget* windowOf(QObject* receiver) {
    if (!receiver || !receiver->isWidgetType()) return nullptr;
    return static_cast<QWidget*>(receiver)->window();
}

QList<QPointer<QWidget>> shownWindows() {
    QList<QPointer<QWidget>> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) out.append(w);
    return out;
}
}  // namespace

KeyRepeatGate::KeyRepeatGate(QObject* parent) : QObject(parent), m_tapTimer(new QTimer(this)) {
    m_tapTimer->setSingleShot(true);
    m_tapTimer->setInterval(RepeatPressWaitMs);
    connect(m_tapTimer, &QTimer::timeout, this, &KeyRepeatGate::tap);
}

KeyRepeatGate::~KeyRepeatGate() = default;

bool KeyRepeatGate::isRepeat(const Key& k, const QKeyEvent& event) {
    // Event times are those of the window system; made-up events carry none.
    return event.isAutoRepeat() || (!k.down && event.timestamp() != 0 && event.timestamp() == k.releasedAt);
}

bool KeyRepeatGate::Admit(QObject* receiver, QKeyEvent& event) {
    QWidget* window = windowOf(receiver);
    if (!window) return true;
    const quint64 t = event.timestamp();
    auto found = m_keys.find(event.key());
    if (event.type() == QEvent::KeyPress) {
        if (found == m_keys.end()) found = m_keys.insert(event.key(), Key{});
        Key& k = *found;
        // One press reaches its receiver, the parents it is passed on to and the view under
        // the pointer (a copy with the same time).
        if (k.down && t != 0 && t == k.pressedAt) {
            if (k.repeating) return k.holds(window);
            if (!k.holds(window)) k.windows.append(window);
            return true;
        }
        if (isRepeat(k, event)) {
            // The release before it was no release: the key is still down.
            if (m_pending.key == event.key() && m_pending.timestamp == t) {
                m_tapTimer->stop();
                m_pending = PendingTap{};
            }
            k.down = true;
            k.repeating = true;
            k.pressedAt = t;
            return k.holds(window);
        }
        k = Key{true, false, t, 0, t, {window}, shownWindows()};
        return true;
    }
    if (event.type() != QEvent::KeyRelease) return true;
    // A release whose press was never seen here is let through as before.
    if (found == m_keys.end()) return true;
    Key& k = *found;
    const bool tapHere = k.down && k.windows.isEmpty() && !k.openAtPress.contains(window) && t != 0 &&
                         t >= k.wentDownAt + HeldForTapMs &&
                         !(m_pending.key == event.key() && m_pending.timestamp == t);
    k.down = false;
    k.releasedAt = t;
    if (tapHere) {
        m_pending = PendingTap{static_cast<QWidget*>(receiver), event.key(), event.modifiers(), event.text(),
                               event.nativeScanCode(), event.nativeVirtualKey(), event.nativeModifiers(), t};
        m_tapTimer->start();
        return false;
    }
    // The holders keep the key: a repeat's press may follow at the same time.
    return k.holds(window);
}

void KeyRepeatGate::tap() {
    const PendingTap p = m_pending;
    m_pending = PendingTap{};
    if (!p.receiver || !p.receiver->isVisible()) return;
    QWidget* window = p.receiver->window();
    Key& k = m_keys[p.key];
    k = Key{true, false, p.timestamp, 0, p.timestamp, {window}, shownWindows()};
    QKeyEvent press(QEvent::KeyPress, p.key, p.modifiers, p.scanCode, p.virtualKey, p.nativeModifiers, p.text);
    press.setTimestamp(p.timestamp);
    QCoreApplication::sendEvent(p.receiver, &press);
    if (!p.receiver) return;
    QKeyEvent release(QEvent::KeyRelease, p.key, p.modifiers, p.scanCode, p.virtualKey, p.nativeModifiers, p.text);
    release.setTimestamp(p.timestamp);
    QCoreApplication::sendEvent(p.receiver, &release);
}

void KeyRepeatGate::LetGo(QWidget* window) {
    // The key stays noted, held by no window, until its release or its next press.
    for (Key& k : m_keys) k.windows.removeIf([window](const QPointer<QWidget>& w) { return !w || w == window; });
}

QList<QWidget*> KeyRepeatGate::WindowsHolding(int key) const {
    QList<QWidget*> out;
    const auto found = m_keys.constFind(key);
    if (found == m_keys.constEnd()) return out;
    for (const QPointer<QWidget>& w : found->windows)
        if (w) out.append(w);
    return out;
}

bool KeyRepeatGate::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (Admit(watched, *key)) return false;
        key->accept();
        return true;
    }
    case QEvent::ShortcutOverride: {
        // The repeat of a key the window does not hold makes no shortcut either: taken here
        // (no shortcut fires), and its press is then dropped.
        auto* key = static_cast<QKeyEvent*>(event);
        QWidget* window = windowOf(watched);
        const auto found = m_keys.constFind(key->key());
        if (!window || found == m_keys.constEnd() || !isRepeat(*found, *key) || found->holds(window)) return false;
        key->accept();
        return true;
    }
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) LetGo(static_cast<QWidget*>(watched));
        return false;
    default:
        return false;
    }
}
