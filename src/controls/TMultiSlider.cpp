/*
 * Draws and operates a slider with two thumbs and an optional centre mark between them. The fields
 * hold values on the scale; layoutThumbs turns them into pixel rectangles at each paint and each
 * press that starts no second drag. A press picks a part and a grab offset, moves turn the pointer
 * back into a value through GetSliderPos, and the release ends the drag, while arrow keys step by
 * one pixel's worth of value. UpdateMetrics has to run before any conversion between values and
 * pixels, because both directions use m_thumbWidth and m_trackLength.
 */
#include "TMultiSlider.h"
#include "CanvasDraw.h"
#include "PaintFailure.h"
#include "SystemColors.h"
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

using CanvasDraw::FillRect;
using SystemColors::ToQColor;

TMultiSlider::TMultiSlider(QWidget* owner)
    : QWidget(owner),
      m_color(SystemColors::clWindow),
      m_rangeColor(SystemColors::clHighlight),
      m_rangeColor2(SystemColors::clHighlight),
      m_colorTick(SystemColors::clBtnText),
      m_colorSlider(SystemColors::clBtnText),
      m_colorSliderBackground(SystemColors::clBtnFace) {
    // Qt then does not erase the background, so paintSlider has to fill the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Tab and Backtab are taken by the focus chain before the key reaches the
    // slider, so only the arrows stay with it.
    setFocusPolicy(Qt::StrongFocus);
    resize(200, 21);
    // A hidden widget gets its resize event only when it is shown, so the thickness limits are set
    // here already.
    Resize();
}

TMultiSlider::~TMultiSlider() = default;

// ---- Properties --------------------------------------------------------------

void TMultiSlider::SetDProperty(int index, double value) {
    // Values are stored as given, neither ordered nor clamped, because the properties may arrive
    // in any order. Painting and input therefore check ScaleUsable themselves. An index without a
    // case here changes no value.
    switch (index) {
    case 0: m_posMin = value; break;
    case 1: m_posMax = value; break;
    case 2: m_posLeft = value; break;
    case 3: m_posRight = value; break;
    case 4: m_visualMin = value; break;
    case 5: m_visualMax = value; break;
    case 12: m_posCenter = value; break;
    case 22: m_frequency = value; break;
    default: break;
    }
    update();
}

double TMultiSlider::GetDProperty(int index) const {
    switch (index) {
    case 0: return m_posMin;
    case 1: return m_posMax;
    // Integer mode rounds the range outwards: 2.7 to 5.2 reads as 2 to 6. The fields keep their
    // fractions, so a slow drag does not lose them.
    case 2: return m_integerValues ? std::floor(m_posLeft) : m_posLeft;
    case 3: return m_integerValues ? std::ceil(m_posRight) : m_posRight;
    case 4: return m_visualMin;
    case 5: return m_visualMax;
    case 12: return m_integerValues ? std::nearbyint(m_posCenter) : m_posCenter;   // halves to even
    default: return 0.0;
    }
}

void TMultiSlider::SetBProperty(int index, bool value) {
    switch (index) {
    case 6: m_dragging = value; break;
    case 7: m_horizontal = value; break;
    case 8: m_visualMinMax = value; break;
    case 13: m_showCenter = value; break;
    case 14: m_inverted = value; break;
    case 17: m_ctl3D = value; break;
    case 18: m_integerValues = value; break;
    case 19: m_autoSize = value; break;
    case 20: m_showArrows = value; break;
    case 21: m_showLabels = value; break;
    case 23: m_showSliderLabels = value; break;
    case 25: m_doubleBuffered = value; break;
    default: break;
    }
    // The thickness follows the orientation too, or a slider turned upright
    // would keep the height it had lying down.
    if (index == 7 || index == 19 || index == 21 || index == 23) Resize();
    update();
}

void TMultiSlider::SetCProperty(int index, TColor value) {
    switch (index) {
    case 9: m_color = value; break;
    case 10: m_rangeColor = value; break;
    case 11: m_visualMinMaxColor = value; break;
    case 15: m_rangeColor2 = value; break;
    case 26: m_colorTick = value; break;
    case 27: m_colorSlider = value; break;
    case 28: m_colorSliderBackground = value; break;
    default: break;
    }
    update();
}

void TMultiSlider::SetIProperty(int index, int value) {
    switch (index) {
    case 16: m_sliderSize = value; break;
    case 24: m_sliderMinHeight = value; break;
    default: break;
    }
    if (index == 16 || index == 24) Resize();
    update();
}

void TMultiSlider::SetTickMarks(TTickMarks v) {
    m_tickMarks = v;
    Resize();
    update();
}

void TMultiSlider::SetVisualMinMaxStyle(Qt::BrushStyle v) {
    m_visualMinMaxStyle = v;
    // Brush style and dither exclude each other: ds100 tells the paint code to use the brush
    // style, and SetVisualDitherStyle resets the style in turn.
    m_visualMinMaxDither = ds100;
    update();
}

void TMultiSlider::SetVisualDitherStyle(TDitherStyle v) {
    m_visualMinMaxDither = v;
    m_visualMinMaxStyle = Qt::SolidPattern;
    update();
}

// ---- Geometry ----------------------------------------------------------------

TRect TMultiSlider::GetSliderRect() const {
    TRect r(0, 0, width(), height());
    // The larger size wins: a slider size of 16 with a minimum height of 20 gives a thickness of
    // 20. It does not depend on the widget's own thickness, which Resize relies on.
    const int thickness = std::max(m_sliderSize, m_sliderMinHeight);
    if (m_horizontal) r.Bottom = r.Top + thickness;
    else r.Right = r.Left + thickness;
    // Ticks on the near side are drawn from pixel 1 to 6 before the slider, so the slider moves
    // away from that edge.
    if (m_tickMarks == tmTopLeft || m_tickMarks == tmBoth) {
        if (m_horizontal) r.Offset(0, 8);
        else r.Offset(6, 0);
    }
    return r;
}

TRect TMultiSlider::GetBoundsRect() const {
    TRect r = GetSliderRect();
    // Starting again from 0 takes in the room of the near ticks, so Bottom or Right alone is the
    // thickness needed. Lying down with thickness 20, ticks on both sides and no labels, the
    // slider covers 8 to 28 and the result ends at 34.
    r.Left = 0;
    r.Top = 0;
    // Room for the labels of the range values too, or they would always be
    // cut off below the ticks.
    if (m_showLabels || m_showSliderLabels) {
        const QFontMetrics fm(font());
        // Upright labels stand beside the track, so the wider text of the two scale ends decides.
        if (m_horizontal) r.Bottom += fm.height() + 2;
        else r.Right += std::max(fm.horizontalAdvance(FormatValue(m_posMax)), fm.horizontalAdvance(FormatValue(m_posMin))) + 3;
    }
    if (m_tickMarks == tmBottomRight || m_tickMarks == tmBoth) {
        if (m_horizontal) r.Bottom += 6;
        else r.Right += 8;
    }
    return r;
}

void TMultiSlider::Resize() {
    // Equal minimum and maximum fix the thickness, and QWIDGETSIZE_MAX lifts the limit on the
    // length that the other orientation may have set. resizeEvent calls this again, which settles
    // because the bounds do not depend on the current thickness.
    if (!m_autoSize) return;
    const TRect b = GetBoundsRect();
    // Only the thickness follows; a minimum length the owner asked for stays.
    if (m_horizontal) {
        const int h = std::max(0, b.Bottom);
        setMinimumHeight(h);
        setMaximumSize(QWIDGETSIZE_MAX, h);
    } else {
        const int w = std::max(0, b.Right);
        setMinimumWidth(w);
        setMaximumSize(w, QWIDGETSIZE_MAX);
    }
}

void TMultiSlider::UpdateMetrics() {
    const TRect s = GetSliderRect();
    const int t = m_horizontal ? s.Height() : s.Width();
    // An even thickness is taken one smaller, as the thumbs are drawn. With slider size and
    // thickness 20 this is 19, and 19 * 3 / 4 gives a thumb width of 14 in whole numbers. A length
    // of 200 then leaves a track of 200 - 28 = 172.
    const int odd = (t % 2 != 0) ? t : t - 1;
    m_thumbWidth = std::max(0, std::min(m_sliderSize, odd) * 3 / 4);
    const int length = m_horizontal ? s.Width() : s.Height();
    m_trackLength = length - 2 * m_thumbWidth;
}

// True when values and pixels can be converted into each other. The track length is a divisor in
// GetSliderPos, and the difference is tested apart because two finite ends can still overflow when
// subtracted.
bool TMultiSlider::ScaleUsable() const {
    return m_trackLength > 0 && std::isfinite(m_posMin) && std::isfinite(m_posMax) && m_posMax > m_posMin
           && std::isfinite(m_posMax - m_posMin);
}

// Maps a value to a pixel along the slider, rounded to the nearest one. With a thumb width of 14,
// a track of 172 and a scale of 0 to 100, the value 25 gives 43 + 14 = 57; inverted it gives 129 +
// 14 = 143. Without a usable scale the start of the track is returned.
int TMultiSlider::GetWindowCoord(double v) const {
    if (!ScaleUsable()) return m_thumbWidth;
    const double span = m_posMax - m_posMin;
    const double f = m_inverted ? (m_posMax - v) / span : (v - m_posMin) / span;
    double offset = std::trunc(double(m_trackLength) * f + 0.5);
    // A value far off the scale stays on the control instead of overflowing.
    const int length = m_horizontal ? width() : height();
    if (!std::isfinite(offset)) offset = f > 0 ? double(length) : 0.0;
    // The limits keep the result between 0 and the widget's length. They also have to come before
    // the cast, since converting a double outside the range of int is undefined.
    offset = std::clamp(offset, double(-m_thumbWidth), double(std::max(0, length - m_thumbWidth)));
    return m_thumbWidth + int(offset);
}

// The inverse of GetWindowCoord: pixel 57 in its example gives 43 / 172 of the span, which is 25.
// Nothing is clamped, so a pointer beyond the track gives a value off the scale and the caller has
// to limit it.
double TMultiSlider::GetSliderPos(int p) const {
    if (!ScaleUsable()) return m_posMin;
    const double f = double(p - m_thumbWidth) / double(m_trackLength);
    const double span = m_posMax - m_posMin;
    return m_inverted ? m_posMax - span * f : m_posMin + span * f;
}

QString TMultiSlider::FormatValue(double v) const {
    // asprintf formats in the C locale: the decimal separator is always a point.
    return QString::asprintf(GetFormatString(), v);
}

void TMultiSlider::clampCenter() {
    // The order matters when PosLeft was set above PosRight: the second test wins and the mark
    // ends at PosRight.
    if (m_posCenter < m_posLeft) m_posCenter = m_posLeft;
    if (m_posCenter > m_posRight) m_posCenter = m_posRight;
}

void TMultiSlider::layoutThumbs() {
    UpdateMetrics();
    if (!ScaleUsable()) {
        // Resetting them keeps a press from being tested against thumbs of an earlier layout.
        m_leftThumbRect = m_rightThumbRect = m_centerThumbRect = TRect();
        return;
    }
    const TRect s = GetSliderRect();
    const int half = m_thumbWidth / 2;
    const int t = m_horizontal ? s.Height() : s.Width();
    const int farEdge = m_horizontal ? (t % 2 == 0 ? s.Bottom - 1 : s.Bottom) : (t % 2 == 0 ? s.Right - 1 : s.Right);
    // The left rectangle is the one at the smaller coordinate, not always that of PosLeft: on an
    // inverted scale it shows PosRight. mouseMoveEvent undoes this swap when it picks the value to
    // change.
    const int c0 = GetWindowCoord(m_inverted ? m_posRight : m_posLeft);
    const int c1 = GetWindowCoord(m_inverted ? m_posLeft : m_posRight);
    const int cc = GetWindowCoord(m_posCenter);
    auto thumbAt = [&](int from, int to) {
        return m_horizontal ? TRect(from, s.Top, to, farEdge) : TRect(s.Left, from, farEdge, to);
    };
    // The outer thumbs span half on each side, so an odd width of 15 gives 14 pixels, while the
    // centre mark keeps all 15.
    m_leftThumbRect = thumbAt(c0 - half, c0 + half);
    m_rightThumbRect = thumbAt(c1 - half, c1 + half);
    m_centerThumbRect = thumbAt(cc - half, cc - half + m_thumbWidth);
}

QColor TMultiSlider::parentColor() const {
    return palette().color(QPalette::Window);
}

// ---- Paint -------------------------------------------------------------------

void TMultiSlider::paintEvent(QPaintEvent*) {
    QPainter widgetPainter(this);
    try {
        if (m_doubleBuffered) {
            // The buffer is kept between paints and made anew only after a change of size.
            if (m_buffer.size() != size()) m_buffer = QImage(size(), QImage::Format_RGB32);
            if (m_buffer.isNull()) throw std::runtime_error("no memory for the off-screen buffer");
            {
                // The inner block ends this painter before the image it draws on is copied to the
                // widget.
                QPainter p(&m_buffer);
                paintSlider(p);
            }
            widgetPainter.drawImage(0, 0, m_buffer);
        } else {
            paintSlider(widgetPainter);
        }
    } catch (const std::exception& e) {
        ReportPaintFailure(this, &m_paintFailureReported, QString::fromUtf8(e.what()));
    } catch (...) {
        ReportPaintFailure(this, &m_paintFailureReported, QStringLiteral("unknown error"));
    }
}

void TMultiSlider::paintSlider(QPainter& p) {
    const QColor back = parentColor();
    FillRect(p, TRect(0, 0, width(), height()), back);
    // Has to come before the track is drawn, because it also refreshes m_thumbWidth, which sets
    // the ends of the track.
    layoutThumbs();
    const TRect s = GetSliderRect();
    FillRect(p, s, back);
    const int L = s.Left, T = s.Top, R = s.Right, B = s.Bottom;
    const int tw = m_thumbWidth;

    // Track.
    if (m_ctl3D) {
        TRect track = m_horizontal ? TRect(L + tw, T + 3, R - tw + 1, B - 3) : TRect(L + 3, T + tw, R - 3, B - tw + 1);
        CanvasDraw::Frame3D(p, track, ToQColor(SystemColors::clBtnShadow), ToQColor(SystemColors::clBtnHighlight));
        CanvasDraw::Frame3D(p, track, ToQColor(SystemColors::cl3DDkShadow), ToQColor(SystemColors::cl3DLight));
        FillRect(p, track, ToQColor(m_color));
    } else {
        const TRect track = m_horizontal ? TRect(L + tw, T + 4, R - tw, B - 4) : TRect(L + 4, T + tw + 1, R - 4, B - tw - 1);
        CanvasDraw::Rectangle(p, track, ToQColor(m_colorTick), ToQColor(m_color));
    }
    if (hasFocus()) CanvasDraw::FocusRect(p, TRect(L + 1, T + 1, R - 1, B - 1), ToQColor(m_colorTick));
    // Without a scale there is nothing to place on the track.
    if (!ScaleUsable()) return;

    // These values repeat those of layoutThumbs and have to stay in step with it, or the bands
    // would no longer meet the thumbs.
    const int half = tw / 2;
    const int t = m_horizontal ? s.Height() : s.Width();
    const int Bp = t % 2 == 0 ? B - 1 : B;   // far edge of the thumbs
    const int Rp = t % 2 == 0 ? R - 1 : R;
    const int c0 = GetWindowCoord(m_inverted ? m_posRight : m_posLeft);
    const int c1 = GetWindowCoord(m_inverted ? m_posLeft : m_posRight);
    const int cc = GetWindowCoord(m_posCenter);

    // In the 3D look the thumb being dragged is drawn flat, which shows it as pressed.
    DrawSlider(p, m_leftThumbRect, saLeftTop, !m_ctl3D || (m_dragging && m_dragPart == dpLeftThumb));
    DrawSlider(p, m_rightThumbRect, saRightBottom, !m_ctl3D || (m_dragging && m_dragPart == dpRightThumb));

    // Range band; a rectangle without pen leaves its last column and row out.
    auto band = [&](const TRect& r, TColor c) { CanvasDraw::Rectangle(p, r, QColor(0, 0, 0, 0), ToQColor(c)); };
    if (m_showCenter) {
        // The centre mark splits the band in two, each part ending at the mark's edge. The first
        // part lies at the smaller coordinates, so on an inverted scale m_rangeColor covers the
        // side of PosRight.
        const TRect first = m_horizontal ? TRect(c0 + half, T + 5, cc - half + 1, B - 4) : TRect(L + 5, c0 + half, R - 4, cc - half + 1);
        const TRect second = m_horizontal ? TRect(cc + tw - half, T + 5, c1 - half + 1, B - 4)
                                          : TRect(L + 5, cc + tw - half, R - 4, c1 - half + 1);
        // A part shrinks to nothing when the mark touches a thumb and is then left out.
        if (m_horizontal ? first.Left < first.Right : first.Top < first.Bottom) band(first, m_rangeColor);
        if (m_horizontal ? second.Left < second.Right : second.Top < second.Bottom) band(second, m_rangeColor2);
    } else {
        band(m_horizontal ? TRect(c0 + half, T + 4, c1 - half + 1, Bp - 3) : TRect(L + 2, c0 + half, Rp - 1, c1 - half + 1),
             m_rangeColor);
    }

    // Visual band, clipped to the inner edges of the thumbs.
    if (m_visualMinMax && m_posRight > m_visualMin && m_visualMax > m_posLeft) {
        int a, b;
        // On an inverted scale the larger value has the smaller pixel, so VisualMax supplies the
        // start. With a thumb width of 14, a track of 172, a scale of 0 to 100, a range of 20 to
        // 80 and a visual band of 10 to 50, the thumb edge 55 beats pixel 31, and the band runs
        // from 55 to 100.
        if (!m_inverted) {
            a = std::max(c0 + half, GetWindowCoord(m_visualMin));
            b = std::min(c1 - half + 1, GetWindowCoord(m_visualMax));
        } else {
            a = std::max(c0 + half + 1, GetWindowCoord(m_visualMax));
            b = std::min(c1 - half, GetWindowCoord(m_visualMin));
        }
        if (a > b) std::swap(a, b);
        const QColor vc = ToQColor(m_visualMinMaxColor);
        if (m_visualMinMaxDither == ds100) {
            const TRect r = m_horizontal ? TRect(a, T + 5, b, B - 4) : TRect(L + 5, a, R - 4, b);
            FillRect(p, r, QBrush(vc, m_visualMinMaxStyle));
        } else {
            // The pitch applies in both directions, so 2 paints one pixel in four and 3 one in
            // nine.
            const int pitch = m_visualMinMaxDither == ds50 ? 2 : m_visualMinMaxDither == ds25 ? 3 : 4;
            const int acrossFrom = (m_horizontal ? T : L) + 5;
            const int acrossTo = (m_horizontal ? B : R) - 5;
            // The dots sit on multiples of the pitch counted from the widget's edge, not from the
            // band's, so the pattern stands still while a thumb moves. For a = 55 and pitch 3 the
            // loop starts at 54, skips it and sets its first dot at 57.
            const int start = std::max(0, a - a % pitch);
            for (int along = start; along < b; along += pitch) {
                if (along < a) continue;
                for (int across = acrossFrom; across < acrossTo; across += pitch) {
                    if (m_horizontal) CanvasDraw::Pixel(p, along, across, vc);
                    else CanvasDraw::Pixel(p, across, along, vc);
                }
            }
        }
    }

    // Drawn after the visual band, which would otherwise cover the mark.
    if (m_showCenter)
        DrawSlider(p, m_centerThumbRect, saCenter, !m_ctl3D || (m_dragging && m_dragPart == dpCenter));
    paintTicksAndLabels(p, B, R);
}

void TMultiSlider::DrawSlider(QPainter& p, const TRect& rect, TSliderArrow kind, bool flat) {
    const QColor pen = ToQColor(m_colorSlider);
    const QColor fill = ToQColor(m_colorSliderBackground);
    const QColor shadow = ToQColor(SystemColors::clBtnShadow);
    const int l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
    if (flat) {
        CanvasDraw::Rectangle(p, rect, pen, fill);
        CanvasDraw::Pixel(p, l, t, shadow);
    } else {
        FillRect(p, rect, fill);
        TRect frame = rect;
        CanvasDraw::Frame3D(p, frame, ToQColor(SystemColors::cl3DLight), ToQColor(SystemColors::cl3DDkShadow));
        CanvasDraw::Frame3D(p, frame, ToQColor(SystemColors::clBtnHighlight), shadow);
        CanvasDraw::Pixel(p, l, t, parentColor());
    }
    // Right and Bottom lie one past the last pixel, hence the - 1 for the corners.
    CanvasDraw::Pixel(p, l, b - 1, shadow);
    CanvasDraw::Pixel(p, r - 1, t, shadow);
    CanvasDraw::Pixel(p, r - 1, b - 1, shadow);
    if (!m_showArrows) return;

    const int w = m_thumbWidth;
    const int n = m_horizontal ? rect.Height() : rect.Width();
    auto tri = [&](QPoint a, QPoint bb, QPoint c) {
        const QPoint pts[3] = {a, bb, c};
        CanvasDraw::Polygon(p, pts, 3, pen, pen);
    };
    // The arrows of the outer thumbs point inwards, and the two of the centre mark point away from
    // each other. For a 14 x 19 left thumb the corners are (4, 6), (4, 12) and the tip (9, 9),
    // counted from its top left.
    if (m_horizontal) {
        switch (kind) {
        case saLeftTop: tri({l + w / 3, t + n / 3}, {l + w / 3, t + 2 * n / 3}, {l + 2 * w / 3, t + n / 2}); break;
        case saRightBottom: tri({l + 2 * w / 3, t + n / 3}, {l + 2 * w / 3, t + 2 * n / 3}, {l + w / 3, t + n / 2}); break;
        case saCenter:
            tri({l + w / 2 - 2, t + n / 3}, {l + w / 2 - 2, t + 2 * n / 3}, {l + w / 2 - w / 5 - 3, t + n / 2});
            tri({l + w / 2, t + n / 3}, {l + w / 2, t + 2 * n / 3}, {l + w / 2 + w / 5 + 1, t + n / 2});
            break;
        }
    } else {
        switch (kind) {
        case saLeftTop: tri({l + n / 3, t + w / 3}, {l + 2 * n / 3, t + w / 3}, {l + n / 2, t + 2 * w / 3}); break;
        case saRightBottom: tri({l + n / 3, t + 2 * w / 3}, {l + 2 * n / 3, t + 2 * w / 3}, {l + n / 2, t + w / 3}); break;
        case saCenter:
            tri({l + n / 3, t + w / 2 - 1}, {l + 2 * n / 3, t + w / 2 - 1}, {l + n / 2, t + w / 2 - w / 5 - 2});
            tri({l + n / 3, t + w / 2 + 1}, {l + 2 * n / 3, t + w / 2 + 1}, {l + n / 2, t + w / 2 + w / 5 + 2});
            break;
        }
    }
}

void TMultiSlider::paintTicksAndLabels(QPainter& p, int B, int R) {
    const bool far = m_tickMarks == tmBottomRight || m_tickMarks == tmBoth;
    const bool near = m_tickMarks == tmTopLeft || m_tickMarks == tmBoth;
    const QColor tickColour = ToQColor(m_colorTick);
    auto tick = [&](double v) {
        const int c = GetWindowCoord(v);
        if (m_horizontal) {
            if (far) CanvasDraw::Line(p, c, B + 1, c, B + 6, tickColour);
            if (near) CanvasDraw::Line(p, c, 1, c, 6, tickColour);
        } else {
            if (far) CanvasDraw::Line(p, R + 1, c, R + 6, c, tickColour);
            if (near) CanvasDraw::Line(p, 1, c, 6, c, tickColour);
        }
    };
    if (m_tickMarks != tmNone) {
        const double span = m_posMax - m_posMin;
        // Ticks closer than a pixel are thinned to every k-th one; without a
        // positive distance only the two ends get a tick.
        double step = m_frequency;
        if (std::isfinite(step) && step > 0) {
            // On a track of 172 pixels, a scale of 100 with a distance of 0.1 puts ticks 0.172
            // pixels apart. Then k = ceil(2 / 0.172) = 12, and the new distance of 1.2 is about
            // two pixels.
            const double pixels = double(m_trackLength) * step / span;
            if (pixels < 1.0) {
                const double k = std::ceil(2.0 / pixels);
                step = std::isfinite(k) && k < 1e9 ? step * k : 0.0;
            }
        } else {
            step = 0.0;
        }
        if (step > 0 && std::isfinite(step)) {
            const long long count = (long long)std::floor(span / step);
            // Each value is computed from i rather than summed up, so rounding errors do not pile
            // up. The track length bounds the loop as well.
            for (long long i = 0; i <= count && i <= m_trackLength + 1; ++i) {
                const double v = m_posMin + double(i) * step;
                if (v > m_posMax) break;
                tick(v);
            }
        } else {
            tick(m_posMin);
        }
        // The upper end gets a tick even when the distance does not divide the scale: 0 to 10 by 3
        // gives 0, 3, 6, 9 and 10.
        tick(m_posMax);
    }

    // During a drag the range values are shown even if their labels are switched off.
    const bool sliderLabels = m_showSliderLabels || m_dragging;
    if (!m_showLabels && !sliderLabels) return;
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    const QFontMetrics fm(font());
    auto label = [&](double v) {
        const QString text = FormatValue(v);
        const int c = GetWindowCoord(v);
        const int w = fm.horizontalAdvance(text), h = fm.height();
        int x, y;
        if (m_horizontal) {
            x = c - w / 2;
            y = far ? B + 7 : B + 1;
        } else {
            x = far ? R + 9 : R + 1;
            y = c - h / 2;
        }
        p.drawText(QRect(x, y, w + 1, h), Qt::AlignLeft | Qt::AlignTop, text);
    };
    if (m_showLabels) {
        label(m_posMin);
        label(m_posMax);
    }
    if (sliderLabels) {
        label(m_posLeft);
        label(m_posRight);
        if (m_showCenter) label(m_posCenter);
    }
}

// ---- Mouse -------------------------------------------------------------------

void TMultiSlider::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    update();
    // Another button pressed during a drag must not replace the part and offset in use;
    // OnMousePressed is not raised for it either.
    if (m_dragging) return;
    // Values may have been set since the last paint, so the hit test works on fresh rectangles.
    layoutThumbs();
    const TPoint pt(int(std::floor(event->position().x())), int(std::floor(event->position().y())));
    const TRect s = GetSliderRect();
    int part = -1;
    TRect hit;
    // The outer thumbs are tested first, so where the centre mark overlaps one of them the press
    // takes the outer thumb.
    if (m_leftThumbRect.Contains(pt)) {
        part = dpLeftThumb;
        hit = m_leftThumbRect;
    } else if (m_rightThumbRect.Contains(pt)) {
        part = dpRightThumb;
        hit = m_rightThumbRect;
    } else if (m_showCenter && m_centerThumbRect.Contains(pt)) {
        part = dpCenter;
        hit = m_centerThumbRect;
    } else {
        const TRect gap = m_horizontal
            ? TRect(m_leftThumbRect.Right + 1, 0, m_rightThumbRect.Left - 1, s.Bottom)
            : TRect(0, m_leftThumbRect.Bottom + 1, m_leftThumbRect.Right, m_rightThumbRect.Top - 1);
        if (ScaleUsable() && gap.Contains(pt)) {
            part = dpBand;
            // The band follows the thumb that shows PosLeft, so it does not jump.
            hit = m_inverted ? m_rightThumbRect : m_leftThumbRect;
        }
    }
    if (part >= 0) {
        m_dragging = true;
        m_dragPart = part;
        // The distance from the thumb's middle to the pointer is kept and subtracted in each move,
        // so the thumb does not jump. Grabbing a thumb from 50 to 64 at 60 stores 3.
        m_grabOffset = TPoint(pt.X - (hit.Left + hit.Right) / 2, pt.Y - (hit.Top + hit.Bottom) / 2);
    }
    if (OnMousePressed) OnMousePressed(this);
}

void TMultiSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) return;
    // Size or scale may have changed since the press.
    UpdateMetrics();
    if (!ScaleUsable()) return;
    const int x = int(std::floor(event->position().x())), y = int(std::floor(event->position().y()));
    double v = GetSliderPos(m_horizontal ? x - m_grabOffset.X : y - m_grabOffset.Y);
    // Comparing with m_inverted turns the rectangle grabbed into the value to change: on an
    // inverted scale the right thumb moves PosLeft. The band and the centre mark are excluded by
    // name, because for them the comparison alone would be true when inverted.
    const bool movesLeft = (m_dragPart == dpLeftThumb) != m_inverted && m_dragPart != dpBand && m_dragPart != dpCenter;
    const bool movesRight = (m_dragPart == dpRightThumb) != m_inverted && m_dragPart != dpBand && m_dragPart != dpCenter;
    bool changed = false;
    if (movesLeft) {
        const double before = m_posLeft;
        // PosLeft stops at PosRight and at the start of the scale, and pushes the centre along:
        // with the centre at 30, dragging PosLeft from 20 to 40 takes the centre to 40. The other
        // branch mirrors this for PosRight.
        if (v >= m_posRight) v = m_posRight;
        if (v <= m_posMin) v = m_posMin;
        m_posLeft = v;
        if (v >= m_posCenter) m_posCenter = v;
        changed = m_posLeft != before;
    } else if (movesRight) {
        const double before = m_posRight;
        if (v <= m_posLeft) v = m_posLeft;
        if (v >= m_posMax) v = m_posMax;
        m_posRight = v;
        if (m_posCenter >= v) m_posCenter = v;
        changed = m_posRight != before;
    } else if (m_dragPart == dpBand) {
        const double before = m_posLeft;
        // Width and centre offset are taken before anything moves, so the range is shifted as a
        // whole. On a scale of 0 to 100, a range of 20 to 50 dragged to 90 would end at 120 and is
        // set back to 70 to 100.
        const double widthOfRange = m_posRight - m_posLeft;
        const double centreOffset = m_posCenter - m_posLeft;
        m_posLeft = v;
        m_posRight = v + widthOfRange;
        if (v < m_posMin) {
            m_posLeft = m_posMin;
            m_posRight = m_posMin + widthOfRange;
        }
        if (m_posRight > m_posMax) {
            m_posLeft = m_posMax - widthOfRange;
            m_posRight = m_posMax;
        }
        m_posCenter = m_posLeft + centreOffset;
        clampCenter();
        changed = m_posLeft != before;
    } else {
        const double before = m_posCenter;
        m_posCenter = v;
        if (v <= m_posLeft) m_posCenter = m_posLeft;
        if (m_posCenter >= m_posRight) m_posCenter = m_posRight;
        changed = m_posCenter != before;
    }
    update();
    if (changed && OnChange) OnChange(this);
}

void TMultiSlider::mouseReleaseEvent(QMouseEvent*) {
    if (!m_dragging) return;
    // Releasing any button ends the drag, and the flag is cleared before the handler runs.
    m_dragging = false;
    update();
    if (OnMouseReleased) OnMouseReleased(this);
}

// ---- Keyboard ----------------------------------------------------------------

bool TMultiSlider::KeyDown(int key, Qt::KeyboardModifiers modifiers) {
    int up, down;
    // Here up means towards larger values, not upwards. Pixels grow downwards, so on an upright
    // slider the Down key raises the value unless the scale is inverted.
    if (m_horizontal) {
        up = m_inverted ? Qt::Key_Left : Qt::Key_Right;
        down = m_inverted ? Qt::Key_Right : Qt::Key_Left;
    } else {
        up = m_inverted ? Qt::Key_Up : Qt::Key_Down;
        down = m_inverted ? Qt::Key_Down : Qt::Key_Up;
    }
    const int dir = key == up ? 1 : key == down ? -1 : 0;
    // Returning false lets keyPressEvent pass the key on to QWidget.
    if (dir == 0) return false;
    UpdateMetrics();
    if (!ScaleUsable()) return false;
    const double s = (m_posMax - m_posMin) / m_trackLength;   // the value of one pixel
    if (s == 0.0 || !std::isfinite(s)) return false;
    if (modifiers & Qt::ControlModifier) {
        // The value is first rounded to its pixel and then moved by one. With a scale of 0 to 100
        // on 172 pixels, 25 is pixel 43, and a step up gives 44 * 100 / 172, about 25.58.
        const double n = std::trunc((m_posCenter - m_posMin) / s + 0.5) + dir;
        if (n >= 0 && n <= m_trackLength) {
            m_posCenter = m_posMin + n * s;
            clampCenter();   // the mark stays between the thumbs, as in a drag
        }
    } else {
        double l = std::trunc((m_posLeft - m_posMin) / s + 0.5);
        double r = std::trunc((m_posRight - m_posMin) / s + 0.5);
        // Plain arrows move both ends, while Shift moves PosRight alone and so changes the width.
        if (!(modifiers & Qt::ShiftModifier)) l += dir;
        r += dir;
        // A step that would leave the scale or cross the ends is dropped whole, so the range is
        // not squeezed at the edge.
        if (l >= 0 && r <= m_trackLength && r >= l) {
            const double centreOffset = m_posCenter - m_posLeft;
            m_posLeft = m_posMin + l * s;
            m_posRight = m_posMin + r * s;
            m_posCenter = m_posLeft + centreOffset;
            clampCenter();
        }
    }
    update();
    // Runs for each arrow key handled, even if the limits held the values where they were; a drag
    // reports real changes only.
    if (OnChange) OnChange(this);
    return true;
}

void TMultiSlider::keyPressEvent(QKeyEvent* event) {
    if (KeyDown(event->key(), event->modifiers())) event->accept();
    else QWidget::keyPressEvent(event);
}

void TMultiSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Resize();
}

void TMultiSlider::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The focus rectangle is drawn from hasFocus, so gaining or losing the focus needs a repaint.
    update();
}

void TMultiSlider::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}
