#include "ElevatorShape.h"
#include "SystemColors.h"
#include <QPainter>
#include <algorithm>

ElevatorShape::ElevatorShape(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ElevatorShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The outline sits inside the control: half the pen width in from each edge.
    const int pw = std::max(0, m_pen.Width);
    int x = pw / 2, y = x;
    int w = width() - pw + 1, h = height() - pw + 1;
    if (pw == 0) { --w; --h; }
    if (m_shape == stSquare || m_shape == stRoundSquare || m_shape == stCircle) {
        const int s = std::min(w, h);
        x += (w - s) / 2;
        y += (h - s) / 2;
        w = h = s;
    }
    if (w <= 0 || h <= 0) return;
    QPen pen(SystemColors::ToQColor(m_pen.Color), pw, m_pen.Style);
    if (m_pen.Color == clNone || pw == 0) pen = Qt::NoPen;
    p.setPen(pen);
    p.setBrush(m_brush.Color == clNone ? QBrush(Qt::NoBrush) : QBrush(SystemColors::ToQColor(m_brush.Color), m_brush.Style));
    // A rectangle of the class library covers x .. x + w - 1; Qt's outline adds the pen.
    const QRect r(x, y, std::max(0, w - 1), std::max(0, h - 1));
    switch (m_shape) {
    case stRectangle:
    case stSquare: p.drawRect(r); break;
    case stRoundRect:
    case stRoundSquare: {
        const int s = std::min(w, h) / 4;
        p.drawRoundedRect(r, s / 2.0, s / 2.0);
        break;
    }
    case stEllipse:
    case stCircle: p.drawEllipse(r); break;
    }
}
