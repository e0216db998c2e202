/*
 * Paints a picture centred in the widget and turns a left press followed by a release inside it
 * into a click.
 */
#include "ElevatorImage.h"
#include <QMouseEvent>
#include <QPainter>

ElevatorImage::ElevatorImage(QWidget* parent) : QWidget(parent) {}

void ElevatorImage::paintEvent(QPaintEvent*) {
    if (m_picture.isNull() || width() <= 0 || height() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 100 x 50 picture in a 60 x 60 widget becomes 60 x 30 and starts at y = 15.
    const QSize fitted = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height());
    p.drawImage(target, m_picture);
}

void ElevatorImage::mousePressEvent(QMouseEvent* event) {
    // Qt forwards a double click here as well; not arming on it keeps a double click to one
    // onClick.
    if (event->button() == Qt::LeftButton && event->type() != QEvent::MouseButtonDblClick) m_leftPressed = true;
    if (onPress) onPress(event);
}

void ElevatorImage::mouseReleaseEvent(QMouseEvent* event) {
    // The click comes before the release, as the class library orders them.
    if (event->button() == Qt::LeftButton && m_leftPressed) {
        m_leftPressed = false;
        if (rect().contains(event->position().toPoint()) && onClick) onClick();
    }
    if (onRelease) onRelease(event);
}
