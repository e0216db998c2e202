/*
 * Draws a panel from its stored colours, shape and caption on each paint event, through one Tgdp
 * object the panel owns. The widget is marked opaque, so paintPanel covers the whole area with the
 * window colour before drawing the shape, and draws the caption last so that it lies on top.
 * BrushType turns the two brush colours into a fill kind, which both the LCARS and the rounded
 * branches use.
 */
#include "TqlPanel.h"
#include "PaintFailure.h"
#include <QPainter>

TqlPanel::TqlPanel(QWidget* owner) : QWidget(owner), m_captionFont(font()) {
    const QFont f = font();
    m_gdp = std::make_unique<Tgdp>(&f);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(200, 300);
}

TqlPanel::~TqlPanel() = default;

void TqlPanel::SetFCaptionFont(const QFont& font, TColor color) {
    m_captionFont = font;
    m_captionFontColor = color;
    m_gdp->SetFont(&m_captionFont, color);
    // Recording the font as in use keeps the next paint from setting it a second time.
    m_fontInUse = m_captionFont;
    m_fontInUseColor = color;
    update();
}

// The begin colour decides first: with clNone there, an end colour alone gives no fill, while a
// begin colour alone gives a solid one.
std::int32_t TqlPanel::BrushType() const {
    if (m_colorBrushBegin == clNone) return Tgdp::gdpBrushNone;
    if (m_colorBrushEnd == clNone) return Tgdp::gdpBrushSolid;
    return Tgdp::gdpBrushGradient;
}

void TqlPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintGuarded(this, &m_paintFailureReported, *m_gdp, [&] { paintPanel(painter); });
}

void TqlPanel::paintPanel(QPainter& painter) {
    // The panel's own background first, as any panel.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    m_gdp->SetGraphics(&painter);
    if (m_smooth) m_gdp->SetSmoothingMode(4);
    m_gdp->SetPen(m_colorPen, m_penWidth);
    m_gdp->SetSolidBrush(m_colorBrushBegin);
    const Tgdp::Rect r = Tgdp::ControlRectangle(this, true, 0, 0, 1, 1);
    const std::int32_t brush = BrushType();
    if (brush == Tgdp::gdpBrushGradient) {
        Tgdp::gdpGradientData g;
        g.penInset = true;
        g.x = r.X;
        g.y = r.Y;
        g.width = r.Width;
        g.height = r.Height;
        g.startColor = m_colorBrushBegin;
        g.endColor = m_colorBrushEnd;
        g.mode = m_gradientMode;
        m_gdp->SetGradientBrush(&g);
    }
    if (m_lcarsOn) {
        static constexpr std::int32_t kLcars[] = {Tgdp::gdpLcarsFrame, Tgdp::gdpLcarsLeft, Tgdp::gdpLcarsUp,
                                                  Tgdp::gdpLcarsRight, Tgdp::gdpLcarsDown, Tgdp::gdpLcarsLR,
                                                  Tgdp::gdpLcarsUD};
        Tgdp::gdpLcarsData d;
        // The table follows the order of enPanShape, so panHalfUp (2) picks gdpLcarsUp. A value
        // outside 0..6 falls back to the frame instead of reading past the table.
        d.type = (m_shape >= 0 && m_shape <= panLcarsUD) ? kLcars[m_shape] : Tgdp::gdpLcarsFrame;
        d.outerRadius = m_penCurvature;
        d.innerRadius = m_lcarsCurvature;
        d.color = m_colorLcars;
        d.left = m_lcarsWLeft;
        d.top = m_lcarsWUp;
        d.right = m_lcarsWRight;
        d.bottom = m_lcarsWDown;
        m_gdp->DrawLcars(r, brush, d);
    } else {
        switch (m_shape) {
        case panHalfLeft: m_gdp->DrawHalfRoundRect(r, m_penCurvature, brush, Tgdp::gdpLeft, !m_shapeOpen); break;
        case panHalfUp: m_gdp->DrawHalfRoundRect(r, m_penCurvature, brush, Tgdp::gdpUp, !m_shapeOpen); break;
        case panHalfRight: m_gdp->DrawHalfRoundRect(r, m_penCurvature, brush, Tgdp::gdpRight, !m_shapeOpen); break;
        case panHalfDown: m_gdp->DrawHalfRoundRect(r, m_penCurvature, brush, Tgdp::gdpDown, !m_shapeOpen); break;
        // Takes panRectangle and also the two LCARS-only shapes when LCARS drawing is off.
        default: m_gdp->DrawRoundRect(r, m_penCurvature, brush); break;
        }
    }
    // m_fontInUse is empty until a font has been set, so the first paint passes the caption font
    // on; later ones do so after a change.
    if (!m_fontInUse || *m_fontInUse != m_captionFont || m_fontInUseColor != m_captionFontColor) {
        m_gdp->SetFont(&m_captionFont, m_captionFontColor);
        m_fontInUse = m_captionFont;
        m_fontInUseColor = m_captionFontColor;
    }
    if (!m_caption.isEmpty()) {
        m_gdp->SetTextBrush(m_captionFontColor);
        // The caption is drawn as Unicode text, so every script shows.
        m_gdp->DrawTextA(m_captionX, m_captionY, m_caption);
    }
}
