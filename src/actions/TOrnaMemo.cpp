/*
 * Draws a few lines of text over an image view and keeps the covered area up to date. The object
 * is registered as an overlay for as long as it lives. A change of text or place requests a
 * repaint of the last painted rectangle and the new one; Paint then works out the rectangle afresh
 * and records it for the next change.
 */
#include "TOrnaMemo.h"

#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnView.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {

// The memo's text, in screen pixels: one size at any zoom.
constexpr int kTextPixels = 18;
constexpr QRgb kTextColour = 0xFFFF0000;   // red
constexpr int kPadX = 4, kPadY = 2;

} // namespace

TOrnaMemo::TOrnaMemo(TImageEnView* view) : m_view(view), m_font(QStringLiteral("Tahoma")) {
    m_font.setPixelSize(kTextPixels);
    if (m_view) m_view->AddOverlay(this);
}

TOrnaMemo::~TOrnaMemo() {
    // The QPointer reads null once the view has been destroyed, so the memo may outlive it.
    if (!m_view) return;
    const QRect was = m_shown;
    m_view->RemoveOverlay(this);
    // Requested after the overlay is removed, so the repaint shows the view without the memo.
    if (!was.isEmpty() && m_view->viewport()) m_view->viewport()->update(was);
}

void TOrnaMemo::SetText(const QString& text) {
    m_text = text;
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Empty text still gives one empty line, so the memo keeps one line's height.
    m_lines = t.split(QLatin1Char('\n'));
    changed();
}

void TOrnaMemo::PlaceAt(TPoint at) {
    if (at == m_at) return;
    m_at = at;
    changed();
}

QRect TOrnaMemo::ClientRect() const {
    if (!m_view || !m_view->viewport()) return {};
    const QFontMetrics fm(m_font);
    int widest = 0;
    for (const QString& line : m_lines) widest = std::max(widest, fm.horizontalAdvance(line));
    const int width = widest + 2 * kPadX;
    const int height = fm.height() * int(m_lines.size()) + 2 * kPadY;
    // The part of the picture the view shows, in client pixels; the point is the current
    // layer's.
    TImageEnView* v = m_view.data();
    QRect shown = v->viewport()->rect();
    TPoint at = m_at;
    if (const TIELayer* layer = v->CurrentLayer()) {
        at = TPoint(m_at.X + layer->PosX, m_at.Y + layer->PosY);
        const QRect picture(QPoint(v->XBmp2Scr(layer->PosX), v->YBmp2Scr(layer->PosY)),
                            QPoint(v->XBmp2Scr(layer->PosX + layer->Width()) - 1, v->YBmp2Scr(layer->PosY + layer->Height()) - 1));
        // A picture shown smaller than the memo leaves it the whole view.
        const QRect both = shown.intersected(picture);
        if (both.width() >= width && both.height() >= height) shown = both;
    }
    // QRect's right() is the last pixel inside, hence the + 1: in a view of 800 pixels a memo 100
    // wide starts at 700 at most. The outer max wins when the memo is too wide, which keeps the
    // start of the text visible.
    const int x = std::max(shown.left(), std::min(v->XBmp2Scr(at.X), shown.right() + 1 - width));
    const int y = std::max(shown.top(), std::min(v->YBmp2Scr(at.Y), shown.bottom() + 1 - height));
    return QRect(x, y, width, height);
}

void TOrnaMemo::Paint(QPainter& painter, TImageEnView&) {
    const QRect r = ClientRect();
    m_shown = r;
    if (r.isEmpty()) return;
    painter.save();
    painter.setFont(m_font);
    painter.setPen(QColor::fromRgb(kTextColour));
    const QFontMetrics fm(m_font);
    // drawText places the baseline, not the top, so the ascent is added.
    int y = r.top() + kPadY + fm.ascent();
    for (const QString& line : m_lines) {
        painter.drawText(QPoint(r.left() + kPadX, y), line);
        y += fm.height();
    }
    painter.restore();
}

void TOrnaMemo::changed() {
    if (!m_view || !m_view->viewport()) return;
    const QRect now = ClientRect();
    // m_shown is set only by Paint, so several changes before one paint still clear the area
    // really painted.
    m_view->viewport()->update(m_shown.united(now));
}
