/*
 * Gives Qt's accessibility layer an interface for the custom-painted controls, which it would
 * otherwise see as plain widgets. Install registers the factory; Qt calls that with a class name
 * and an object, and it picks the role. AccessibleControl then reads name, value and state from
 * the live control at each query, so it keeps no copy that could go stale. Actions go the other
 * way, as mouse events sent to the control.
 */
#include "AccessibleControls.h"
#include "TqlButton.h"
#include "TqlCheckLabel.h"
#include "TqlElevatorButton.h"
#include "TqlSlider.h"
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>

namespace {

// The short hint: the part before "|", with "&&" shown as one "&".
QString hintName(const QWidget* w) {
    // "Save && Close|Writes the file" gives "Save & Close". A hint without a bar is used whole.
    QString hint = w->toolTip();
    const int bar = hint.indexOf(QLatin1Char('|'));
    if (bar >= 0) hint = hint.left(bar);
    return hint.replace(QStringLiteral("&&"), QStringLiteral("&")).trimmed();
}

class AccessibleControl : public QAccessibleWidget {
public:
    AccessibleControl(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    QString text(QAccessible::Text t) const override {
        const QWidget* w = widget();
        if (t == QAccessible::Name) {
            // An explicitly set accessible name wins, then the hint, and the visible caption is
            // used only when both are empty.
            if (!w->accessibleName().isEmpty()) return w->accessibleName();
            QString name = hintName(w);
            if (name.isEmpty()) {
                if (auto* b = qobject_cast<const TqlButton*>(w)) name = b->Caption();
                else if (auto* c = qobject_cast<const TqlCheckLabel*>(w)) name = c->Caption();
                else if (auto* e = qobject_cast<const TqlElevatorButton*>(w)) name = e->Label()->text();
            }
            return name;
        }
        if (t == QAccessible::Value) {
            if (auto* s = qobject_cast<const TqlSlider*>(w)) return QString::number(s->Position());
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const QWidget* w = widget();
        if (auto* b = qobject_cast<const TqlButton*>(w)) {
            // A button in the all-up style with group index 0 springs back, so its Down is
            // reported as pressed; with another style or a group, Down is a lasting state and is
            // reported as checked.
            const bool toggles = b->Style() != TqlButton::btsAllUpStyle || b->GroupIndex() != 0;
            s.checkable = toggles;
            s.checked = toggles && b->Down();
            s.pressed = !toggles && b->Down();
        } else if (auto* e = qobject_cast<const TqlElevatorButton*>(w)) {
            s.checkable = true;
            s.checked = e->Down();
        } else if (auto* c = qobject_cast<const TqlCheckLabel*>(w)) {
            s.checkable = true;
            s.checked = c->Checked();
        }
        return s;
    }

    QStringList actionNames() const override {
        if (role() == QAccessible::Slider) return QAccessibleWidget::actionNames();
        return {pressAction()};
    }
    // Pressing through automation is a left click in the middle of the control.
    void doAction(const QString& action) override {
        QWidget* w = widget();
        if (action != pressAction() || role() == QAccessible::Slider || !w->isEnabled()) return;
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        const QPointF global = w->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers at once, so the press is handled before the release is built. The
        // release names the left button as its cause but lists no button as still held.
        QCoreApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &release);
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w) return nullptr;
    if (className == QLatin1String("TqlButton") || className == QLatin1String("TqlElevatorButton"))
        return new AccessibleControl(w, QAccessible::Button);
    if (className == QLatin1String("TqlCheckLabel")) return new AccessibleControl(w, QAccessible::CheckBox);
    if (className == QLatin1String("TqlSlider")) return new AccessibleControl(w, QAccessible::Slider);
    // Null tells Qt that this factory does not handle the class, and it goes on looking elsewhere.
    return nullptr;
}

}  // namespace

void AccessibleControls::Install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}
