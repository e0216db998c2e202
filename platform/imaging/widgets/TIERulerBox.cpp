/*
 * Paints a ruler that follows a view's zoom and scroll without keeping a copy of its geometry. An
 * event filter on the view's viewport turns its paints and resizes into update() calls here.
 * paintEvent then asks PositionOf where units 0 and 1 lie and places the other ticks linearly from
 * these two. SetView moves the filter and the destroyed connection together, so m_view does not
 * outlive the view.
 */
#include "imaging/widgets/TIERulerBox.h"

#include "imaging/view/TImageEnView.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
QColor qcolor(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
}  // namespace

TIERulerBox::TIERulerBox(TIERulerOrientation orientation, QWidget* parent) : QWidget(parent), m_orientation(orientation) {
    if (orientation == iroHorizontal) setFixedHeight(30);
    else setFixedWidth(31);
}

TIERulerBox::~TIERulerBox() {
    if (m_view) m_view->viewport()->removeEventFilter(this);
}

void TIERulerBox::SetView(TImageEnView* view) {
    if (m_view) {
        m_view->viewport()->removeEventFilter(this);
        // Without this, the end of the former view would later set the pointer to the new one to
        // null.
        disconnect(m_view, nullptr, this, nullptr);
    }
    m_view = view;
    if (m_view) {
        m_view->viewport()->installEventFilter(this);
        connect(m_view, &QObject::destroyed, this, [this] { m_view = nullptr; });
    }
    update();
}

void TIERulerBox::SetRulerColor(TColor c) {
    m_rulerColor = c;
    update();
}

void TIERulerBox::SetFontColor(TColor c) {
    m_fontColor = c;
    update();
}

bool TIERulerBox::eventFilter(QObject* watched, QEvent* event) {
    // The view repaints after every zoom and scroll: follow it.
    if (m_view && watched == m_view->viewport() && (event->type() == QEvent::Paint || event->type() == QEvent::Resize))
        update();
    return QWidget::eventFilter(watched, event);
}

double TIERulerBox::PositionOf(double unit) const {
    const double bmp = unit * DotPerUnit;
    double client = bmp;
    if (m_view) {
        const TIEViewGeometry& g = m_view->Geometry();
        // With an offset of 0, a scroll of 100 and zoom 2, bitmap pixel 80 lies at 0 - 100 + 160 =
        // 60 in the viewport.
        client = m_orientation == iroHorizontal ? g.OffsetX - g.ViewX + bmp * g.ZoomX : g.OffsetY - g.ViewY + bmp * g.ZoomY;
        // From the view's viewport into this widget.
        const QPoint origin = mapFromGlobal(m_view->viewport()->mapToGlobal(QPoint(0, 0)));
        client += m_orientation == iroHorizontal ? origin.x() : origin.y();
    }
    return client;
}

void TIERulerBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), qcolor(m_rulerColor));
    p.setPen(qcolor(m_fontColor));
    const bool hor = m_orientation == iroHorizontal;
    const int length = hor ? width() : height();
    const int depth = hor ? height() : width();
    // The unit range visible along the ruler.
    const double u0 = PositionOf(0), u1 = PositionOf(1);
    const double perUnit = u1 - u0;
    // Written as a negation so that NaN is refused along with zero and negative scales.
    if (!(perUnit > 0) || !std::isfinite(u0)) return;
    // Far out, ticks and labels thin out by tens so they never crowd closer than a few
    // pixels (a ruler at 1 % would otherwise draw one line per pixel, thousands of times).
    long long tick = std::max(1, TickFrequency);
    // A label step below the tick step is raised to it, which also keeps a zero out of the modulo
    // below.
    long long label = std::max<long long>(tick, LabelFrequency);
    // At 1 % with ticks every 10 units, the spacing grows from 0.1 to 1 to 10 pixels, so ticks end
    // at 1000 units and labels go from 40 to 4000. The upper limit ends the loop at extremely
    // small scales.
    while (tick * perUnit < 3 && tick < (1LL << 40)) {
        tick *= 10;
        label *= 10;
    }
    // Starts on a multiple of tick at or before the edge: with u0 = -25, one pixel per unit and
    // tick 10, the first unit is 20, at position -5.
    const double firstUnit = std::floor(-u0 / perUnit / double(tick)) * double(tick);
    const double lastUnit = std::ceil((length - u0) / perUnit);
    if (std::abs(firstUnit) > 1e15 || std::abs(lastUnit) > 1e15) return;
    const long long first = (long long)firstUnit, last = (long long)lastUnit;
    QFont f = font();
    f.setPixelSize(9);
    p.setFont(f);
    for (long long u = first; u <= last; u += tick) {
        const int pos = int(std::lround(u0 + double(u) * perUnit));
        // A label needs a tick to sit on: with ticks every 10 and labels every 25, only 0, 50, 100
        // and so on get one.
        const bool big = u % label == 0;
        const int len = big ? depth / 2 : depth / 4;
        if (hor) p.drawLine(pos, depth - len, pos, depth - 1);
        else p.drawLine(0, pos, len - 1, pos);
        if (big) {
            const QString text = QString::number(u);
            if (hor) p.drawText(pos + 2, 10, text);
            else p.drawText(QRect(len + 1, pos + 1, depth - len - 1, 12), Qt::AlignLeft, text);
        }
    }
}
