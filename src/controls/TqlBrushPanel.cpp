/*
 * Paints a panel with one brush, one pen and an optional caption, and can keep itself aligned to
 * an edge of its parent or over its whole area. The inactive, special and hover looks are stored
 * apart; the one in force is copied to m_canvasBrush and m_canvasPen, the pair paintPanel draws
 * with. Alignment is recomputed when it is set, when the parent changes and when the watched
 * parent is resized.
 */
#include "TqlBrushPanel.h"
#include "CanvasDraw.h"
#include "PaintFailure.h"
#include "SystemColors.h"
#include <QEnterEvent>
#include <QPainter>
#include <exception>

TqlBrushPanel::TqlBrushPanel(QWidget* owner) : QWidget(owner) {
    // Qt does not erase the background of such a widget before painting, which is why paintPanel
    // lays down the window colour itself when there is no brush.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(200, 300);
}

TqlBrushPanel::~TqlBrushPanel() = default;

void TqlBrushPanel::SetFInactiveBrush(const TBrush& b) {
    m_inactiveBrush = b;
    SetFSpecialApply(m_specialApply);
}

void TqlBrushPanel::SetFInactivePen(const TPen& p) {
    m_inactivePen = p;
    SetFSpecialApply(m_specialApply);
}

void TqlBrushPanel::SetFSpecialBrush(const TBrush& b) {
    m_specialBrush = b;
    SetFSpecialApply(m_specialApply);
}

void TqlBrushPanel::SetFSpecialPen(const TPen& p) {
    m_specialPen = p;
    SetFSpecialApply(m_specialApply);
}

// The look setters also come through here with the flag unchanged, to refresh the canvas copies.
// Doing so while a hover look is shown replaces it until the pointer enters again.
void TqlBrushPanel::SetFSpecialApply(bool v) {
    m_specialApply = v;
    m_canvasBrush = v ? m_specialBrush : m_inactiveBrush;
    m_canvasPen = v ? m_specialPen : m_inactivePen;
    update();
}

// Replaces just the canvas copies; m_specialApply stays as it was, so leaveEvent can tell which
// look to bring back.
void TqlBrushPanel::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (!m_hoverApply) return;
    m_canvasBrush = m_hoverBrush;
    m_canvasPen = m_hoverPen;
    update();
}

void TqlBrushPanel::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (!m_hoverApply) return;
    m_canvasBrush = m_specialApply ? m_specialBrush : m_inactiveBrush;
    m_canvasPen = m_specialApply ? m_specialPen : m_inactivePen;
    update();
}

// ---- Alignment ---------------------------------------------------------------

QRect TqlBrushPanel::AlignedBounds(TAlign align, const QSize& parent, const QRect& current) {
    // The panel keeps its own thickness and takes the other dimension from the parent: 200 x 50
    // aligned to the bottom of a 400 x 300 parent gives x 0, y 250, width 400, height 50. Siblings
    // are not considered, so two top-aligned panels in one parent overlap.
    switch (align) {
    case alTop: return QRect(0, 0, parent.width(), current.height());
    case alBottom: return QRect(0, parent.height() - current.height(), parent.width(), current.height());
    case alLeft: return QRect(0, 0, current.width(), parent.height());
    case alRight: return QRect(parent.width() - current.width(), 0, current.width(), parent.height());
    case alClient: return QRect(QPoint(0, 0), parent);
    case alNone: break;
    }
    return current;
}

void TqlBrushPanel::SetAlign(TAlign v) {
    m_align = v;
    watchParent();
    applyAlign();
}

void TqlBrushPanel::applyAlign() {
    // A window's geometry is in screen coordinates, so a place computed inside the parent would
    // not fit it.
    if (m_align == alNone || !parentWidget() || isWindow()) return;
    setGeometry(AlignedBounds(m_align, parentWidget()->size(), geometry()));
}

// Moves the event filter from the old parent to the new one, so that resizes of a former parent no
// longer move the panel.
void TqlBrushPanel::watchParent() {
    if (m_watchedParent == parentWidget()) return;
    if (m_watchedParent) m_watchedParent->removeEventFilter(this);
    m_watchedParent = parentWidget();
    if (m_watchedParent) m_watchedParent->installEventFilter(this);
}

bool TqlBrushPanel::event(QEvent* event) {
    // Qt sends ParentChange after the switch, so parentWidget() already gives the new parent, or
    // null when the panel was detached.
    if (event->type() == QEvent::ParentChange) {
        watchParent();
        applyAlign();
    }
    return QWidget::event(event);
}

bool TqlBrushPanel::eventFilter(QObject* watched, QEvent* event) {
    // The parent already has its new size when this event arrives. The event is passed on, so the
    // parent still handles its own resize.
    if (watched == m_watchedParent && event->type() == QEvent::Resize) applyAlign();
    return QWidget::eventFilter(watched, event);
}

// ---- Paint -------------------------------------------------------------------

void TqlBrushPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    try {
        paintPanel(p);
    } catch (const std::exception& e) {
        ReportPaintFailure(this, &m_paintFailureReported, QString::fromUtf8(e.what()));
    } catch (...) {
        ReportPaintFailure(this, &m_paintFailureReported, QStringLiteral("unknown error"));
    }
}

void TqlBrushPanel::paintPanel(QPainter& p) {
    const TRect client(0, 0, width(), height());
    const bool hasBrush = m_canvasBrush.Color != clNone && m_canvasBrush.Style != Qt::NoBrush;
    const QBrush brush = hasBrush ? QBrush(SystemColors::ToQColor(m_canvasBrush.Color), m_canvasBrush.Style)
                                  : QBrush(Qt::NoBrush);
    if (!hasBrush) CanvasDraw::FillRect(p, client, palette().color(QPalette::Window));
    CanvasDraw::FillRect(p, client, brush);
    const bool hasPen = m_canvasPen.Color != clNone && m_canvasPen.Style != Qt::NoPen && m_canvasPen.Width > 0;
    // A solid one-pixel outline is drawn by the canvas helper together with the fill; other widths
    // and styles need a real QPen and go over the fill already made.
    if (hasPen && m_canvasPen.Width == 1 && m_canvasPen.Style == Qt::SolidLine) {
        CanvasDraw::Rectangle(p, client, SystemColors::ToQColor(m_canvasPen.Color), brush);
    } else if (hasPen) {
        p.save();
        p.setPen(QPen(SystemColors::ToQColor(m_canvasPen.Color), m_canvasPen.Width, m_canvasPen.Style));
        p.setBrush(Qt::NoBrush);
        // QPainter draws a one-pixel outline one pixel beyond the rectangle's size, so a
        // 200-pixel-wide panel passes 199 to get its right edge on column 199, the last visible
        // one.
        p.drawRect(QRect(0, 0, width() - 1, height() - 1));
        p.restore();
    }
    if (m_caption.isEmpty()) return;
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    if (hasBrush) {
        // The text background follows the brush, as the canvas writes it.
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(brush);
    }
    const QFontMetrics fm(font());
    // Drawing at a point places the text's baseline there; adding the ascent makes CaptionTop the
    // top of the line instead.
    p.drawText(QPoint(CaptionLeft, CaptionTop + fm.ascent()), m_caption);
}
