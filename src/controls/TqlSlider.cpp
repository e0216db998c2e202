/*
 * Turns mouse presses and drags into a position between Min and Max and paints the track filled up
 * to it. SetSliderData derives the inset and the value per pixel from shape, size and range;
 * ValidateMinMax clamps the position, calls it and derives the thumb offset that paintSlider uses.
 * A change of range, position or size therefore has to pass through ValidateMinMax before the next
 * paint.
 */
#include "TqlSlider.h"
#include "AccessibleControls.h"
#include "PaintFailure.h"
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <limits>

namespace {
// Converting a double outside the range of int is undefined in C++, so such values stop at the
// limits and a non-finite one gives 0. -2.7 becomes -2.
int truncToInt(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(v);   // toward zero
}
}  // namespace

TqlSlider::TqlSlider(QWidget* owner) : QWidget(owner) {
    AccessibleControls::Install();
    const QFont f = font();
    m_gdp = std::make_unique<Tgdp>(&f);
    setCursor(Qt::PointingHandCursor);
    resize(120, 12);
    SetSliderData();
}

TqlSlider::~TqlSlider() = default;

void TqlSlider::SetFShape(enSliderShape v) {
    m_shape = v;
    SetSliderData();
    update();
}

void TqlSlider::SetFMaxValue(int v) {
    m_max = v;
    ValidateMinMax();
    if (OnMinMaxChange) OnMinMaxChange(this);
    update();
}

void TqlSlider::SetFMinValue(int v) {
    m_min = v;
    ValidateMinMax();
    if (OnMinMaxChange) OnMinMaxChange(this);
    update();
}

void TqlSlider::SetFIntValue(int v) {
    m_position = v;
    ValidateMinMax();
    update();
}

void TqlSlider::SetFTrackPicture(const QImage& picture) {
    m_trackGlyph = picture;
    if (m_shape == sldTrackOver && !picture.isNull()) resize(width(), picture.height());
    update();
}

void TqlSlider::SetSliderData() {
    // A height of 12 gives an inset of 7; a width of 120 then leaves 106 usable pixels.
    m_trackInset = m_shape == sldTrackOver ? height() / 2 + kThumbMargin : 0;
    const int usable = width() - 2 * m_trackInset;
    // A track without usable width shows no position; presses give Min.
    m_valuePerPixel = usable > 0 ? (double(m_max) - double(m_min)) / usable : 0.0;
}

bool TqlSlider::ValidateMinMax() {
    bool unchanged = true;
    // The maximum is applied first so that the minimum wins: position 50 with Max 5 and Min 10
    // goes to 5, then to 10.
    if (m_position > m_max) { m_position = m_max; unchanged = false; }
    if (m_position < m_min) { m_position = m_min; unchanged = false; }
    SetSliderData();
    // A range of 100 over 200 usable pixels is 0.5 per pixel, so position 50 lies at offset 100. A
    // zero scale is kept out of the division.
    m_thumbOffset = m_valuePerPixel != 0.0 ? truncToInt((double(m_position) - m_min) / m_valuePerPixel) : 0;
    return unchanged;
}

// With -50..50 over 200 pixels, x 99 gives 49.5, cut to 49, so -1, and x 101 gives 50.5, cut to
// 50, so 0. Presses left of the track give Min; those past its right end are clamped by
// ValidateMinMax.
void TqlSlider::positionFromMouse(int mouseX) {
    SetSliderData();   // the size may have changed while the slider was hidden
    const int x = mouseX - m_trackInset;
    // The pixel offset is truncated before Min is added, so every position
    // of a range that crosses zero is as wide as the others.
    m_position = x < 0 ? m_min : truncToInt(m_min + double(truncToInt(x * m_valuePerPixel)));
    ValidateMinMax();
    PositionChanged();
    update();
}

void TqlSlider::PositionChanged() {
    if (OnPositionChange) OnPositionChange(this);
}

void TqlSlider::mousePressEvent(QMouseEvent* event) {
    m_pressed = true;
    // floor keeps a point just left of the widget negative: -0.5 becomes -1, where a plain cast
    // would give 0.
    positionFromMouse(int(std::floor(event->position().x())));
}

void TqlSlider::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed) positionFromMouse(int(std::floor(event->position().x())));
}

void TqlSlider::mouseReleaseEvent(QMouseEvent*) { m_pressed = false; }

void TqlSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    SetSliderData();
    ValidateMinMax();
}

void TqlSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintGuarded(this, &m_paintFailureReported, *m_gdp, [&] { paintSlider(painter); });
}

void TqlSlider::paintSlider(QPainter& painter) {
    m_gdp->SetGraphics(&painter);
    if (m_smooth) m_gdp->SetSmoothingMode(4);
    m_gdp->SetPen(m_colorPen, m_penWidth);
    m_gdp->SetSolidBrush(m_colorBrush);
    const Tgdp::Rect r = Tgdp::ControlRectangle(this, true, 0, 0, kThumbMargin, kThumbMargin);
    const std::int32_t fill = m_colorBrush != clNone ? Tgdp::gdpBrushSolid : Tgdp::gdpBrushNone;
    Tgdp::gdpPillData pill;
    pill.innerLeft = 0;
    pill.innerWidth = m_thumbOffset;
    pill.innerInset = 0;
    pill.innerPenColor = clNone;
    pill.innerBrushColor = m_colorSlider;
    switch (m_shape) {
    case sldRect:
        m_gdp->DrawRect(r, fill);
        break;
    case sldPill2Pill:
        pill.pillType = Tgdp::gdpPillFull;
        pill.innerType = Tgdp::gdpPillFull;
        m_gdp->DrawPill(r, fill, pill);
        break;
    case sldCapsule:
        pill.pillType = Tgdp::gdpPillFull;
        pill.innerType = Tgdp::gdpPillLeftOpen;
        m_gdp->DrawPill(r, fill, pill);
        break;
    case sldPillLeft:
        pill.pillType = Tgdp::gdpPillLeft;
        pill.innerType = Tgdp::gdpPillLeftOpen;
        m_gdp->DrawPill(r, fill, pill);
        break;
    case sldPillRight:
        break;
    case sldTrackOver: {
        const int inset = m_trackInset;
        const Tgdp::Rect track{inset, inset / 2, r.Width - 2 * inset, r.Height - inset};
        pill.pillType = Tgdp::gdpPillFull;
        pill.innerType = Tgdp::gdpPillLeftOpen;
        m_gdp->DrawPill(track, fill, pill);
        // The thumb's left edge runs from 0 while the track starts at the inset, about half a
        // thumb further in, so the middle of the thumb roughly marks the end of the filled part.
        const Tgdp::Rect thumb{m_thumbOffset, r.Y, r.Height, r.Height};
        m_gdp->SetPen(m_colorTrackPen, m_penWidth);
        if (!m_trackGlyph.isNull()) {
            // The picture goes straight through the painter, so the drawing object lets go of it
            // first.
            m_gdp->ReleaseGraphics();
            painter.drawImage(QRect(thumb.X, thumb.Y, thumb.Width, thumb.Height), m_trackGlyph);
        } else {
            m_gdp->SetSolidBrush(m_colorTrackBrush);
            m_gdp->DrawEllipse(thumb, Tgdp::gdpBrushSolid);
        }
        break;
    }
    }
}
