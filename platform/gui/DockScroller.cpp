#include "DockScroller.h"
#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <QScrollBar>

DockScroller::DockScroller(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("DockScroller"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void DockScroller::SetBody(QWidget* body) {
    if (QWidget* old = widget()) old->removeEventFilter(this);
    if (!body) {
        TakeBody();
        return;
    }
    // The body keeps at least the height it asks for: a form squeezed below it would
    // overlap or cut its controls instead of scrolling.
    m_bodyPolicy = body->sizePolicy();
    QSizePolicy policy = m_bodyPolicy;
    policy.setVerticalPolicy(QSizePolicy::Minimum);
    body->setSizePolicy(policy);
    setWidget(body);
    body->installEventFilter(this);
    body->show();
    updateGeometry();
}

QWidget* DockScroller::TakeBody() {
    QWidget* body = takeWidget();
    if (body) {
        body->removeEventFilter(this);
        body->setSizePolicy(m_bodyPolicy);
        body->setParent(nullptr);
    }
    updateGeometry();
    return body;
}

int DockScroller::bodyWidth(bool minimum) const {
    const QWidget* body = widget();
    if (!body) return 0;
    int w = minimum ? body->minimumSizeHint().width() : body->sizeHint().width();
    w = std::max({w, body->minimumWidth(), minimum ? 0 : body->minimumSizeHint().width()});
    if (body->maximumWidth() < QWIDGETSIZE_MAX) w = std::min(w, body->maximumWidth());
    // Room for the scroll bar, so a scrolled body is not cut at its right edge.
    return w + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
}

QSize DockScroller::sizeHint() const {
    // No wish for height: the dock gives what the window has, and asking for the body's
    // full height would make a window grow to show a tall panel.
    return QSize(bodyWidth(false), minimumSizeHint().height());
}

QSize DockScroller::minimumSizeHint() const { return QSize(bodyWidth(true), 60); }

bool DockScroller::eventFilter(QObject* watched, QEvent* event) {
    // The body's wishes change with its contents; the dock asks again.
    if (watched == widget() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show ||
                                event->type() == QEvent::Hide)) {
        updateGeometry();
        // The scroller sizes the body and its scroll range again (a group of the body was
        // opened or shown): the area handles its own layout request by doing so.
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }
    return QScrollArea::eventFilter(watched, event);
}
