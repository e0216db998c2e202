/*
 * Edits one colour held as three integers: hue, saturation and value. A left press or drag goes
 * through pick, which turns the point into those integers by the reverse of the mapping paintEvent
 * uses to place the markers. Changes end in update(), so the picture is rebuilt from the integers.
 * Only pick calls OnChange, so a colour set by code is not echoed back to its setter.
 */
#include "imaging/widgets/TIEHsvBox.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

TIEHsvBox::TIEHsvBox(QWidget* parent) : QWidget(parent) {
    setMinimumSize(64, 48);
    // Qt no longer clears the background before paintEvent, which must therefore cover the whole
    // widget, the gap included.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TIEHsvBox::~TIEHsvBox() = default;

TColor TIEHsvBox::Color() const {
    const QColor c = QColor::fromHsv(m_hue, m_sat, m_val);
    return TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
}

void TIEHsvBox::SetColor(TColor col) {
    const QColor c(int(col & 0xFF), int((col >> 8) & 0xFF), int((col >> 16) & 0xFF));
    int h = 0, s = 0, v = 0;
    c.getHsv(&h, &s, &v);
    // Greys have no hue: keep the one shown.
    SetHsv(h < 0 ? m_hue : h, s, v);
}

void TIEHsvBox::SetHsv(int hue, int sat, int val) {
    // The second modulo brings negative hues into range: -30 stays -30 after the first, then
    // becomes 330; 360 becomes 0.
    m_hue = ((hue % 360) + 360) % 360;
    m_sat = std::clamp(sat, 0, 255);
    m_val = std::clamp(val, 0, 255);
    update();
}

// At width 100 the square takes x 0 to 79, the gap 80 to 83 and the strip 84 to 99.
QRect TIEHsvBox::squareRect() const { return QRect(0, 0, std::max(1, width() - StripWidth - Gap), height()); }
QRect TIEHsvBox::stripRect() const { return QRect(width() - StripWidth, 0, StripWidth, height()); }

void TIEHsvBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QRect sq = squareRect();
    QImage img(sq.size(), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        const int v = 255 - y * 255 / std::max(1, img.height() - 1);
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            row[x] = QColor::fromHsv(m_hue, x * 255 / std::max(1, img.width() - 1), v).rgb();
    }
    p.drawImage(sq.topLeft(), img);
    const QRect st = stripRect();
    for (int y = 0; y < st.height(); ++y) {
        p.setPen(QColor::fromHsv(y * 359 / std::max(1, st.height() - 1), 255, 255));
        p.drawLine(st.left(), st.top() + y, st.right(), st.top() + y);
    }
    // Markers.
    const int mx = sq.left() + m_sat * (sq.width() - 1) / 255, my = sq.top() + (255 - m_val) * (sq.height() - 1) / 255;
    // The ring changes colour with the value so that it shows on both bright and dark parts.
    p.setPen(m_val > 128 ? Qt::black : Qt::white);
    p.drawEllipse(QPoint(mx, my), 4, 4);
    const int hy = st.top() + m_hue * (st.height() - 1) / 359;
    p.setPen(Qt::black);
    p.drawRect(st.left(), hy - 1, st.width() - 1, 2);
}

void TIEHsvBox::pick(QPoint pt, bool strip) {
    if (strip) {
        const QRect st = stripRect();
        // A drag goes on outside the widget, so the result is clamped.
        m_hue = std::clamp((pt.y() - st.top()) * 359 / std::max(1, st.height() - 1), 0, 359);
    } else {
        const QRect sq = squareRect();
        m_sat = std::clamp((pt.x() - sq.left()) * 255 / std::max(1, sq.width() - 1), 0, 255);
        m_val = std::clamp(255 - (pt.y() - sq.top()) * 255 / std::max(1, sq.height() - 1), 0, 255);
    }
    update();
    if (OnChange) OnChange(this);
}

void TIEHsvBox::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // The press fixes the part for the whole drag: sliding from the square over the strip still
    // changes saturation and value. The border lies mid-gap, at x 82 for a width of 100.
    m_dragStrip = e->position().toPoint().x() >= stripRect().left() - Gap / 2;
    pick(e->position().toPoint(), m_dragStrip);
}

void TIEHsvBox::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) pick(e->position().toPoint(), m_dragStrip);
}
