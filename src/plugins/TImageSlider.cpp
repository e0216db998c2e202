/*
 * Paints the current picture of a list and steps through the list by mouse or keyboard. Clicks and
 * arrow keys both end in SetItemIndex, which clamps the index, repaints and emits ItemChanged only
 * on a real change. Add and Clear also move the index, but without the signal.
 */
#include "TImageSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TImageSlider::TImageSlider(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(60, 40);
}

void TImageSlider::Add(const QImage& picture) {
    m_images.append(picture);
    // The first picture becomes the current one; later additions leave the index alone.
    if (m_index < 0) m_index = 0;
    update();
}

void TImageSlider::Clear() {
    m_images.clear();
    m_index = -1;
    update();
}

void TImageSlider::SetItemIndex(int index) {
    if (m_images.isEmpty()) return;
    // Clamping is what lets Next and Previous pass an index one beyond either end: it comes back
    // as the current index and nothing happens.
    index = std::clamp(index, 0, int(m_images.size()) - 1);
    if (index == m_index) return;
    m_index = index;
    update();
    emit ItemChanged(m_index);
}

void TImageSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0x20, 0x20, 0x20));
    if (m_index >= 0 && m_index < m_images.size() && !m_images[m_index].isNull()) {
        const QImage& img = m_images[m_index];
        // Leaves at least 2 pixels on each side and also enlarges small pictures. A 400 x 300
        // picture in a 200 x 100 control gets the box 196 x 96, becomes 128 x 96 and is drawn at
        // (36, 2).
        const QSize fitted = img.size().scaled(size() - QSize(4, 4), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, img);
    }
    // The arrows, where there is somewhere to go.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    const int cy = height() / 2;
    if (m_index > 0) {
        QPainterPath left;
        left.moveTo(4, cy);
        left.lineTo(14, cy - 8);
        left.lineTo(14, cy + 8);
        p.drawPath(left);
    }
    if (m_index >= 0 && m_index + 1 < m_images.size()) {
        QPainterPath right;
        right.moveTo(width() - 4, cy);
        right.lineTo(width() - 14, cy - 8);
        right.lineTo(width() - 14, cy + 8);
        p.drawPath(right);
    }
}

void TImageSlider::mousePressEvent(QMouseEvent* event) {
    // At a width of 200, x below 66 steps back, x from 134 steps on, and the middle does nothing.
    const int x = int(event->position().x());
    if (x < width() / 3) Previous();
    else if (x >= width() - width() / 3) Next();
}

void TImageSlider::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left) Previous();
    else if (event->key() == Qt::Key_Right) Next();
    else QWidget::keyPressEvent(event);
}
