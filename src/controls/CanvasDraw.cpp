/*
 * Draws canvas-style shapes as filled pixel rectangles, so that edges land on exact pixels
 * whatever pen the painter has. FillRect skips empty rectangles, and Rectangle, Frame3D and Line
 * build on it; Polygon alone uses the painter's own pen and brush.
 */
#include "CanvasDraw.h"
#include <QPainter>
#include <QPolygon>
#include <algorithm>

namespace CanvasDraw {

void FillRect(QPainter& p, const TRect& r, const QBrush& brush) {
    if (r.IsEmpty() || brush.style() == Qt::NoBrush) return;
    p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), brush);
}

void Rectangle(QPainter& p, const TRect& r, const QColor& pen, const QBrush& brush) {
    const bool hasPen = pen.alpha() != 0;
    if (!hasPen) {
        // Without a pen, (0, 0, 10, 10) fills pixels 0 to 8 each way; with one, the fill covers 1
        // to 8 and the outline lies on 0 and 9.
        FillRect(p, TRect(r.Left, r.Top, r.Right - 1, r.Bottom - 1), brush);
        return;
    }
    if (r.IsEmpty()) return;
    FillRect(p, TRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1), brush);
    FillRect(p, TRect(r.Left, r.Top, r.Right, r.Top + 1), pen);
    FillRect(p, TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom), pen);
    FillRect(p, TRect(r.Left, r.Top, r.Left + 1, r.Bottom), pen);
    FillRect(p, TRect(r.Right - 1, r.Top, r.Right, r.Bottom), pen);
}

void Frame3D(QPainter& p, TRect& r, const QColor& top, const QColor& bottom) {
    if (!r.IsEmpty()) {
        // The top and left strips stop one pixel short, so the top-right and bottom-left corners
        // take the bottom colour.
        FillRect(p, TRect(r.Left, r.Top, r.Right - 1, r.Top + 1), top);
        FillRect(p, TRect(r.Left, r.Top, r.Left + 1, r.Bottom - 1), top);
        FillRect(p, TRect(r.Right - 1, r.Top, r.Right, r.Bottom), bottom);
        FillRect(p, TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom), bottom);
    }
    r = TRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
}

void Pixel(QPainter& p, int x, int y, const QColor& c) {
    p.fillRect(QRect(x, y, 1, 1), c);
}

void Line(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c) {
    if (y1 == y2) {
        // Drawing backwards still includes the start and leaves out the end: x from 5 to 2 paints
        // 3, 4 and 5. Equal points paint nothing, nor does a slanted line.
        if (x2 > x1) FillRect(p, TRect(x1, y1, x2, y1 + 1), c);
        else if (x2 < x1) FillRect(p, TRect(x2 + 1, y1, x1 + 1, y1 + 1), c);
    } else if (x1 == x2) {
        if (y2 > y1) FillRect(p, TRect(x1, y1, x1 + 1, y2), c);
        else FillRect(p, TRect(x1, y2 + 1, x1 + 1, y1 + 1), c);
    }
}

void FocusRect(QPainter& p, const TRect& r, const QColor& c) {
    if (r.IsEmpty()) return;
    for (int x = r.Left; x < r.Right; x += 2) {
        Pixel(p, x, r.Top, c);
        Pixel(p, x, r.Bottom - 1, c);
    }
    for (int y = r.Top; y < r.Bottom; y += 2) {
        Pixel(p, r.Left, y, c);
        Pixel(p, r.Right - 1, y, c);
    }
}

void Polygon(QPainter& p, const QPoint* points, int count, const QColor& pen, const QColor& brush) {
    // Save and restore keep the caller's pen, brush and antialiasing setting unchanged.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen qpen(pen);
    qpen.setWidth(1);
    p.setPen(pen.alpha() ? qpen : QPen(Qt::NoPen));
    p.setBrush(brush.alpha() ? QBrush(brush) : QBrush(Qt::NoBrush));
    p.drawPolygon(points, count);
    p.restore();
}

}  // namespace CanvasDraw
