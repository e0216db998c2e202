/*
 * Draws a box or pill with a caption and flips its checked state at each mouse release. Both the
 * mouse and SetFChecked store the value, call OnValueChange and then queue a repaint, so a handler
 * already reads the new value. Painting works from the fields alone, and CheckBoxRect gives the
 * box its place.
 */
#include "TqlCheckLabel.h"
#include "AccessibleControls.h"
#include "PaintFailure.h"
#include <QMouseEvent>
#include <QPainter>

TqlCheckLabel::TqlCheckLabel(QWidget* owner) : QWidget(owner) {
    AccessibleControls::Install();
    const QFont f = font();
    m_gdp = std::make_unique<Tgdp>(&f, m_fontColor);
    resize(120, 24);
}

TqlCheckLabel::~TqlCheckLabel() = default;

void TqlCheckLabel::SetFChecked(bool v) {
    m_checked = v;
    if (OnValueChange) OnValueChange(this);
    update();
}

Tgdp::Rect TqlCheckLabel::CheckBoxRect() const {
    const int s = m_checkBoxSize;
    const int diff = height() - s;
    // Halves the spare height rounding down, for negative values too. Height 24 with a box of 20
    // gives 2; height 15 gives -5, and so -3 where plain division would give -2.
    const int top = diff >= 0 ? diff / 2 : -((1 - diff) / 2);
    return Tgdp::Rect{0, top, s, s};
}

// The press changes no state; the toggle waits for the release.
void TqlCheckLabel::mousePressEvent(QMouseEvent*) { update(); }

void TqlCheckLabel::mouseReleaseEvent(QMouseEvent*) {
    // Any button, also when the pointer has left the control since the press.
    m_checked = !m_checked;
    if (OnValueChange) OnValueChange(this);
    update();
}

void TqlCheckLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintGuarded(this, &m_paintFailureReported, *m_gdp, [&] { paintLabel(painter); });
}

void TqlCheckLabel::paintLabel(QPainter& painter) {
    m_gdp->SetGraphics(&painter);
    m_gdp->SetSmoothingMode(4);
    if (m_smoothText) m_gdp->SetTextRenderingHint(4);
    m_gdp->SetPen(m_colorPen, m_penWidth);
    m_gdp->SetSolidBrush(m_colorBrush);
    const Tgdp::Rect r = Tgdp::ControlRectangle(this, true, 0, 0, 1, 1);
    if (m_checkBoxVisible) {
        const Tgdp::Rect box = CheckBoxRect();
        switch (m_shape) {
        case chkRectangleCross:
            m_gdp->DrawRoundRect(box, m_penCurvature, m_colorBrush != clNone ? Tgdp::gdpBrushSolid : Tgdp::gdpBrushNone);
            if (m_checked) m_gdp->DrawInrectShape(box, Tgdp::gdpRectCross, true);
            break;
        case chkRectangleBrushed:
            m_gdp->DrawRoundRect(box, m_penCurvature, m_checked ? Tgdp::gdpBrushSolid : Tgdp::gdpBrushNone);
            break;
        case chkSemiLeft:
            m_gdp->DrawCircularShape(box, Tgdp::gdpCircLeft, m_checked ? Tgdp::gdpBrushSolid : Tgdp::gdpBrushNone);
            break;
        // This shape spans the whole control instead of the box: an unfilled pill whose left part,
        // as wide as the check box size, is filled when checked.
        case chkPillLeftBrush: {
            Tgdp::gdpPillData pill;
            pill.pillType = Tgdp::gdpPillLeft;
            pill.innerType = Tgdp::gdpPillLeft;
            pill.innerLeft = 0;
            pill.innerWidth = m_checkBoxSize;
            pill.innerInset = 0;
            pill.innerPenColor = m_colorPen;
            pill.innerBrushColor = m_checked ? m_colorBrush : clNone;
            m_gdp->DrawPill(r, Tgdp::gdpBrushNone, pill);
            break;
        }
        }
    }
    if (!m_caption.isEmpty()) {
        const QFont f = font();
        // The widget font is compared with the last one painted, so a font change is picked up at
        // the next paint without a setter.
        if (!m_fontUsed || *m_fontUsed != f) {
            m_gdp->SetFont(&f, m_fontColor);
            m_fontUsed = std::make_unique<QFont>(f);
        }
        m_gdp->SetTextBrush(m_fontColor);
        m_gdp->DrawTextA(m_captionX, m_captionY, m_caption);
    }
}
