#include "imaging/view/TIETouchPan.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

TIETouchPan::TIETouchPan() : QObject(QCoreApplication::instance()) {
    QCoreApplication::instance()->installEventFilter(this);
}

TIETouchPan& TIETouchPan::get() {
    // One for the application, gone with it.
    static QPointer<TIETouchPan> one;
    if (!one) one = new TIETouchPan;
    return *one;
}

void TIETouchPan::TakeOnTouch(QWidget* viewport) {
    if (!viewport || !QCoreApplication::instance()) return;
    TIETouchPan& pan = get();
    pan.m_viewports.emplace_back(viewport);
    if (!pan.m_taken) viewport->ungrabGesture(Qt::PanGesture);
}

void TIETouchPan::take() {
    m_viewports.erase(std::remove(m_viewports.begin(), m_viewports.end(), nullptr), m_viewports.end());
    for (const QPointer<QWidget>& v : m_viewports) v->grabGesture(Qt::PanGesture);
    m_taken = true;
}

void TIETouchPan::letGo() {
    m_viewports.erase(std::remove(m_viewports.begin(), m_viewports.end(), nullptr), m_viewports.end());
    for (const QPointer<QWidget>& v : m_viewports) v->ungrabGesture(Qt::PanGesture);
    m_taken = false;
}

bool TIETouchPan::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchEnd && type != QEvent::TouchCancel) return false;
    // A window gets a touch before it hands it to the widget under the fingers.
    if (!watched->isWindowType()) return false;
    if (type == QEvent::TouchBegin) {
        m_touched.insert(watched);
        if (!m_taken) take();
        return false;
    }
    if (m_touched.remove(watched) && m_touched.isEmpty()) {
        // Once the end has reached the widgets and their gestures, unless fingers came down again.
        QMetaObject::invokeMethod(
            this, [this] {
                if (m_touched.isEmpty() && m_taken) letGo();
            },
            Qt::QueuedConnection);
    }
    return false;
}
