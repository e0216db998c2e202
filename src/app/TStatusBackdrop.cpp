#include "TStatusBackdrop.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QtMath>

TStatusBackdrop::TStatusBackdrop(QWidget* parent) : QWidget(parent) {
    // Everything under the children is painted here: the widgets above need not paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

std::vector<qint64> TStatusBackdrop::stateNow() const {
    std::vector<qint64> s{qint64(devicePixelRatioF() * 1000.0), width(), height()};
    for (const QWidget* w = this; w; w = w->parentWidget()) {
        const QPoint at = w->pos();
        s.insert(s.end(), {at.x(), at.y(), w->width(), w->height(), w->isEnabled() ? 1 : 0, qint64(w->palette().cacheKey()),
                           qint64(reinterpret_cast<quintptr>(w->style()))});
        if (w->isWindow()) break;
    }
    return s;
}

void TStatusBackdrop::capture() {
    const qreal ratio = devicePixelRatioF();
    std::vector<QWidget*> above;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        above.push_back(w);
        if (w->isWindow()) break;
    }
    // Painted where the window paints them: gradients and soft edges come out to the same
    // byte only at the same place.
    const QPoint at = above.empty() ? QPoint(0, 0) : mapTo(above.back(), QPoint(0, 0));
    const QRect here(at, size());
    QImage whole(QSize(qCeil((here.right() + 1) * ratio), qCeil((here.bottom() + 1) * ratio)), QImage::Format_ARGB32_Premultiplied);
    whole.setDevicePixelRatio(ratio);
    whole.fill(Qt::transparent);
    {
        QPainter p(&whole);
        // The window first, with its background, then each widget on the way down, each
        // only itself, as the window paints them.
        for (auto it = above.rbegin(); it != above.rend(); ++it) {
            QWidget* w = *it;
            w->render(&p, at, QRegion(QRect(mapTo(w, QPoint(0, 0)), size())),
                      w->isWindow() ? QWidget::RenderFlags(QWidget::DrawWindowBackground) : QWidget::RenderFlags());
        }
    }
    m_kept = whole.copy(QRect(QPoint(qRound(at.x() * ratio), qRound(at.y() * ratio)),
                              QSize(qRound(width() * ratio), qRound(height() * ratio))));
    m_kept.setDevicePixelRatio(ratio);
    m_keptState = stateNow();
    ++m_captures;
}

void TStatusBackdrop::paintEvent(QPaintEvent* event) {
    if (m_kept.isNull() || stateNow() != m_keptState) capture();
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setClipRegion(event->region());
    p.drawImage(QPoint(0, 0), m_kept);
}
