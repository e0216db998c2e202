#include "DockScroller.h"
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
    setWidget(body);
    body->installEventFilter(this);
    body->show();
    updateGeometry();
}

QWidget* DockScroller::TakeBody() {
    QWidget* body = takeWidget();
    if (body) {
        body->removeEventFilter(this);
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
    const QWidget* body = widget();
    return QSize(bodyWidth(false), body ? body->sizeHint().height() + 2 * frameWidth() : 0);
}

QSize DockScroller::minimumSizeHint() const { return QSize(bodyWidth(true), 60); }

bool DockScroller::eventFilter(QObject* watched, QEvent* event) {
    // The body's wishes change with its contents; the dock asks again.
    if (watched == widget() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show ||
                                event->type() == QEvent::Hide))
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}
