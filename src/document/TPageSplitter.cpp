#include "TPageSplitter.h"

#include <QMouseEvent>

TPageSplitter::TPageSplitter(QWidget* page) : QFrame(page) {
    setCursor(Qt::SplitHCursor);
    setFrameShape(QFrame::VLine);
    setFrameShadow(QFrame::Raised);
}

void TPageSplitter::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
    m_grab = event->position().toPoint().x();
    event->accept();
}

void TPageSplitter::mouseMoveEvent(QMouseEvent* event) {
    if (m_grab < 0 || !(event->buttons() & Qt::LeftButton)) return QFrame::mouseMoveEvent(event);
    const QPoint at = mapToParent(event->position().toPoint());
    if (OnDragged) OnDragged(at.x() - m_grab);
    event->accept();
}

void TPageSplitter::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_grab >= 0) {
        const QPoint at = mapToParent(event->position().toPoint());
        if (OnDragged) OnDragged(at.x() - m_grab);
        m_grab = -1;
        event->accept();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}
