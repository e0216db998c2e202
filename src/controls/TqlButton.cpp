/*
 * Turns mouse events and property changes into the state and colours of a button and paints them.
 * Setters and mouse handlers change the down, hover or enabled state, SetCurrentBP copies the
 * matching colour pair into m_currentBrush and m_currentPen, and paintButton draws from that copy.
 * A PNG glyph is recoloured in place whenever the pair is derived, so painting needs no colour
 * work of its own. Group rules run at the release or from SetFDown, and reach the other members
 * through a shared list of live buttons.
 */
#include "TqlButton.h"
#include "AccessibleControls.h"
#include "PaintFailure.h"
#include "SystemColors.h"
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <algorithm>
#include <QGuiApplication>
#include <QImageReader>
#include <cmath>
#include <QWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <typeinfo>

namespace {
// Every live button, in creation order: the owner's components of this class.
QList<TqlButton*>& allButtons() {
    // Built on first use, so it exists before the first constructor appends to it.
    static QList<TqlButton*> buttons;
    return buttons;
}
}  // namespace

TqlButton::TqlButton(QWidget* owner)
    : QWidget(owner), m_owner(owner), m_font(QStringLiteral("Tahoma"), 8) {
    allButtons().append(this);
    m_gdp = std::make_unique<Tgdp>(&m_font);
    AccessibleControls::Install();
    resize(120, 24);
    // Replaces the member defaults of the current pair with the pair for the starting state, so
    // the first paint needs no setter call.
    SetCurrentBP();
}

TqlButton::~TqlButton() {
    // The group walks dereference every pointer in the list, so a button has to leave it before it
    // dies.
    allButtons().removeAll(this);
}

// ---- Property setters ------------------------------------------------------

void TqlButton::rederive() {
    SetCurrentBP();
    update();
}

// For changes that leave the colour pair alone: the glyph is tinted with the current outline
// colour and a repaint is queued.
void TqlButton::recolour() {
    SetPictureColor2Pen();
    update();
}

void TqlButton::SetColorEnabledBrush(TColor c) { m_colorEnabledBrush = c; rederive(); }
void TqlButton::SetColorEnabledPen(TColor c) { m_colorEnabledPen = c; rederive(); }
// The hover setters derive nothing. A button already under the mouse keeps the copied pair until
// the next enter event or SetCurrentBP.
void TqlButton::SetColorHoverBrush(TColor c) { m_colorHoverBrush = c; update(); }
void TqlButton::SetColorHoverPen(TColor c) { m_colorHoverPen = c; update(); }
void TqlButton::SetColorDownBrush(TColor c) { m_colorDownBrush = c; rederive(); }
void TqlButton::SetColorDownPen(TColor c) { m_colorDownPen = c; rederive(); }
// Setting either disabled colour ends the faded look for good. The other one then counts too, with
// its default if it was never set.
void TqlButton::SetColorDisabledBrush(TColor c) { m_colorDisabledBrush = c; m_disabledColoursSet = true; rederive(); }
void TqlButton::SetColorDisabledPen(TColor c) { m_colorDisabledPen = c; m_disabledColoursSet = true; rederive(); }
void TqlButton::SetSmoothText(bool v) { m_smoothText = v; update(); }
void TqlButton::SetPenWidth(int v) { m_penWidth = v; update(); }
void TqlButton::SetPenCurvature(int v) { m_penCurvature = v; update(); }

void TqlButton::SetGlyph(const QImage& picture, bool isPng) {
    // A null picture is never marked as PNG, whatever the caller passes.
    m_glyphIsPng = isPng && !picture.isNull();
    if (picture.isNull()) {
        m_glyph = QImage();
    } else if (isPng) {
        // One 32-bit form for every PNG (true colour, grey or palette), so the
        // recolouring never depends on the stored pixel layout.
        m_glyph = picture.convertToFormat(QImage::Format_ARGB32);
    } else {
        // Row 0 is the top, so the key pixel is at x 0 in the last row. Alpha is forced to 255 on
        // both sides of the comparison: 0x00FF00FF and 0xFFFF00FF count as the same colour, and
        // both become 0, fully transparent.
        m_glyph = picture.convertToFormat(QImage::Format_ARGB32);
        const QRgb transparent = m_glyph.pixel(0, m_glyph.height() - 1);
        for (int y = 0; y < m_glyph.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(m_glyph.scanLine(y));
            for (int x = 0; x < m_glyph.width(); ++x)
                if ((row[x] | 0xFF000000u) == (transparent | 0xFF000000u)) row[x] = 0;
        }
    }
    recolour();
}

bool TqlButton::LoadGlyph(const QString& fileName, int size) {
    if (size <= 0) return false;
    const qreal density = std::max<qreal>(1.0, qApp ? qApp->devicePixelRatio() : 1.0);
    QImageReader reader(fileName);
    // Rounded up to whole pixels, and the ratio is then taken from the rounded count. Size 15 at
    // density 1.25 gives 18.75, so 19 pixels are read with a ratio of 19/15, and the glyph still
    // covers exactly 15 units.
    const int pixels = int(std::ceil(size * density));
    reader.setScaledSize(QSize(pixels, pixels));
    QImage picture = reader.read();
    if (picture.isNull()) return false;
    picture.setDevicePixelRatio(qreal(pixels) / size);
    // Reached only after a successful read, so a failed load leaves the position as well as the
    // picture alone. The position is computed once and does not follow a later resize.
    m_glyphX = (width() - size) / 2;
    m_glyphY = (height() - size) / 2;
    SetGlyph(picture, true);
    // The ratio is put on the stored image itself, because paintButton draws that one without
    // giving a target size.
    m_glyph.setDevicePixelRatio(picture.devicePixelRatio());
    return true;
}

void TqlButton::SetGlyphPng2Pen(bool v) { m_glyphPng2Pen = v; recolour(); }
void TqlButton::SetGlyphX(int v) { m_glyphX = v; recolour(); }
void TqlButton::SetGlyphY(int v) { m_glyphY = v; recolour(); }
void TqlButton::SetCaption(const QString& v) { m_caption = v; recolour(); }
void TqlButton::SetCaptionX(int v) { m_captionX = v; recolour(); }
void TqlButton::SetCaptionY(int v) { m_captionY = v; recolour(); }
void TqlButton::CentreCaption() {
    // Measured once, so call it again after a change of caption, font or size. A 50 wide caption
    // in a 120 wide button starts at 35; one wider than the button starts at 0 rather than off the
    // left edge.
    const QFontMetrics fm(m_font, this);
    m_captionX = std::max(0, (width() - fm.horizontalAdvance(m_caption)) / 2);
    m_captionY = std::max(0, (height() - fm.height()) / 2);
    recolour();
}

void TqlButton::SetCaption2Pen(bool v) { m_caption2Pen = v; recolour(); }

// The value passed is only a request; SetButtonState settles it. Without a group the button ends
// up, and a grouped radio button ends down even for false, in which case its mates are left alone.
void TqlButton::SetFDown(bool v) {
    m_down = v;
    SetButtonState();
    SetPictureColor2Pen();
    rederive();
}

// Changing the group, style or shape does not run the group rules; the down state stays until the
// next release or SetFDown.
void TqlButton::SetGroupIndex(int v) { m_groupIndex = v; SetPictureColor2Pen(); rederive(); }
void TqlButton::SetStyle(enButtonStyle v) { m_style = v; SetPictureColor2Pen(); rederive(); }
void TqlButton::SetShape(enButtonShape v) { m_shape = v; SetPictureColor2Pen(); rederive(); }

void TqlButton::SetRepeatButton(bool v) {
    if (v && !m_repeatTimer) {
        m_repeatTimer = new QTimer(this);
        m_repeatTimer->stop();
        connect(m_repeatTimer, &QTimer::timeout, this, &TqlButton::RepeatTick);
    } else if (!v && m_repeatTimer) {
        // The timer may be the one whose tick is running this assignment.
        m_repeatTimer->stop();
        m_repeatTimer->deleteLater();
        // The null pointer is what marks repeating as off for RepeatButton, the press and the
        // tick, so it is cleared at once while the timer object lives on until the event loop
        // deletes it.
        m_repeatTimer = nullptr;
    }
}

void TqlButton::SetFont(const QFont& font) {
    m_font = font;
    m_gdp->SetFont(&m_font);
    // Forgetting the last painted font makes the next caption paint hand the font over again.
    m_fontUsed.reset();
    update();
}

// ---- State -----------------------------------------------------------------

void TqlButton::SetCurrentBP() {
    // The order of the tests is the priority: disabled beats down, and down beats hover.
    if (!isEnabled() && !m_disabledColoursSet) {
        // Without colours of its own for the disabled state, a disabled button shows its
        // enabled look faded (paintButton), readable on every background yet plainly off.
        m_currentBrush = m_colorEnabledBrush;
        m_currentPen = m_colorEnabledPen;
    } else if (!isEnabled()) {
        m_currentBrush = m_colorDisabledBrush;
        m_currentPen = m_colorDisabledPen;
    } else if (m_down) {
        m_currentBrush = m_colorDownBrush;
        m_currentPen = m_colorDownPen;
    } else if (m_hovering) {
        m_currentBrush = m_colorHoverBrush;
        m_currentPen = m_colorHoverPen;
    } else {
        m_currentBrush = m_colorEnabledBrush;
        m_currentPen = m_colorEnabledPen;
    }
    // The glyph follows last, because its tint is read from the pen just chosen.
    SetPictureColor2Pen();
}

void TqlButton::SetPictureColor2Pen() {
    // The tint overwrites the glyph's own colours for good. A caller that wants to keep them
    // clears GlyphPng2Pen before calling SetGlyph.
    if (!m_glyphPng2Pen || m_glyph.isNull() || !m_glyphIsPng) return;
    // System colours are resolved, so the glyph matches the caption drawn in
    // the same outline colour.
    const TColor rgb = SystemColors::ColorToRGB(m_currentPen == clNone ? clBlack : m_currentPen);
    // The alpha bits are masked off here so that each pixel can keep its own: 0x80123456 under a
    // pure red pen becomes 0x80FF0000.
    const QRgb colour = qRgb(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)) & 0x00FFFFFFu;
    for (int y = 0; y < m_glyph.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(m_glyph.scanLine(y));
        for (int x = 0; x < m_glyph.width(); ++x) row[x] = (row[x] & 0xFF000000u) | colour;
    }
}

int TqlButton::CountSiblings() const {
    // A button without an owner, or whose owner is gone, counts as alone. The group index plays no
    // part in the count, so a result above 1 does not mean that the button has mates.
    if (!m_owner) return 1;
    int n = 0;
    for (TqlButton* b : allButtons())
        if (b->m_owner == m_owner && typeid(*b) == typeid(TqlButton)) ++n;
    return n;
}

QList<TqlButton*> TqlButton::groupMates() const {
    QList<TqlButton*> mates;
    if (!m_owner) return mates;
    for (TqlButton* b : allButtons())
        if (b != this && b->m_owner == m_owner && typeid(*b) == typeid(TqlButton) && b->m_groupIndex == m_groupIndex)
            mates.append(b);
    return mates;
}

// Settles m_down, which the press or SetFDown has already set to the wanted value. Pressing a
// radio button that is down arrives here as false and is turned back to true, with the mates
// untouched; pressing one that is up arrives as true and releases them.
void TqlButton::SetButtonState() {
    if (m_groupIndex == 0) {
        // Ungrouped buttons are momentary: they come up at every release.
        m_down = false;
        return;
    }
    bool noted = false;
    switch (m_style) {
    case btsCheckStyle:
    case btsImageStyle:
        // Check and image buttons keep the toggled value and never affect their mates.
        return;
    case btsRadioStyle:
        noted = m_down;
        m_down = true;
        break;
    default:
        // These styles can be toggled up again, which may leave the whole group up. Only going
        // down releases the mates.
        noted = m_down;
        break;
    }
    if (noted && CountSiblings() != 1)
        for (TqlButton* mate : groupMates()) mate->ExternalForceState(false);
}

void TqlButton::ExternalForceState(bool down) {
    if (m_style == btsCheckSpecial) {
        if (m_canUncheck && !down) m_down = false;
    } else {
        // Written directly, without SetButtonState, so a released mate does not start the group
        // rules again.
        m_down = down;
    }
    SetPictureColor2Pen();
    rederive();
}

void TqlButton::RepeatTick() {
    if (OnRepeatTrigger) OnRepeatTrigger(this);
    // Checked after the handler, which may have switched repeating off. With the default intervals
    // and a quick handler the ticks come about 200, 250 and 300 ms after the press.
    if (m_repeatTimer) m_repeatTimer->setInterval(RepeatIntervalNext);
}

// ---- Mouse -----------------------------------------------------------------

void TqlButton::mousePressEvent(QMouseEvent* event) {
    // The pressed look is painted at once with repaint, because the handlers below may run for
    // long. Only then does m_down take the value that the release will settle: the opposite of
    // before in a group, true otherwise.
    const bool wasDown = m_down;
    m_down = true;
    SetCurrentBP();
    repaint();
    m_down = m_groupIndex == 0 ? true : !wasDown;
    // The second press of a double click presses the button again but clicks no more.
    if (event->button() == Qt::LeftButton && event->type() != QEvent::MouseButtonDblClick) m_leftPressed = true;
    if (m_repeatTimer) {
        if (OnRepeatTrigger) OnRepeatTrigger(this);
        // The trigger just called may have removed the timer through SetRepeatButton(false).
        if (m_repeatTimer) {
            m_repeatTimer->setInterval(RepeatIntervalFirst);
            m_repeatTimer->start();
        }
    }
    const QPoint p = event->position().toPoint();
    if (!OnMouseDown) return;
    // A command run by the press may open a modal dialog; the release then goes to the
    // dialog (or is dropped for the blocked window) and never reaches this button. A
    // window that takes the focus during the press tells so.
    QPointer<TqlButton> self(this);
    bool otherWindow = false;
    const QMetaObject::Connection watch = connect(qApp, &QGuiApplication::focusWindowChanged, this,
                                                  [&otherWindow] { otherWindow = true; });
    OnMouseDown(this, event->button(),
                TShiftState::fromQt(event->modifiers(), event->buttons(), event->type() == QEvent::MouseButtonDblClick),
                p.x(), p.y());
    // The handler may have deleted the button. The connection has then gone with it, since the
    // button is its context object.
    if (!self) return;
    // The lambda refers to a local variable, so the connection must end before this function
    // returns.
    disconnect(watch);
    if (otherWindow) FinishPressWithoutRelease();
}

void TqlButton::FinishPressWithoutRelease() {
    // Ends the press as a release outside the button would: no click, the group rules,
    // the colours of the state reached.
    m_leftPressed = false;
    if (m_repeatTimer) m_repeatTimer->stop();
    // The mouse may have moved while the other window was in front, so hover is read from the real
    // cursor position rather than from the last enter or leave.
    m_hovering = rect().contains(mapFromGlobal(QCursor::pos())) && HoverOn && isEnabled();
    SetButtonState();
    SetCurrentBP();
    update();
}

void TqlButton::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton && m_leftPressed) {
        // Cleared before OnClick, so one press gives at most one click.
        m_leftPressed = false;
        // The click comes before the group rules, so its handler sees Down as the press left it,
        // while OnMouseUp sees the settled state. A release outside skips only the click; the
        // toggle still stands.
        if (rect().contains(p) && OnClick) OnClick(this);
    }
    SetButtonState();
    SetCurrentBP();
    update();
    if (m_repeatTimer) m_repeatTimer->stop();
    if (OnMouseUp)
        OnMouseUp(this, event->button(), TShiftState::fromQt(event->modifiers(), event->buttons()), p.x(), p.y());
}

void TqlButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (HoverOn && isEnabled()) {
        m_hovering = true;
        // The hover pair is copied without looking at m_down, so a button that is down also shows
        // it under the mouse. Leaving derives the down pair again.
        m_currentBrush = m_colorHoverBrush;
        m_currentPen = m_colorHoverPen;
        SetPictureColor2Pen();
        update();
    }
    if (OnMouseEnter) OnMouseEnter(this);
}

void TqlButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (HoverOn && isEnabled()) {
        m_hovering = false;
        rederive();
    }
    if (OnMouseLeave) OnMouseLeave(this);
}

void TqlButton::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A disabled button shows its disabled pair at once rather than at the
    // next colour change.
    if (event->type() == QEvent::EnabledChange) {
        // leaveEvent ignores a disabled button, so without this a button enabled again later could
        // show its hover pair with the mouse elsewhere.
        if (!isEnabled()) m_hovering = false;
        rederive();
    }
}

// ---- Paint -----------------------------------------------------------------

void TqlButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintGuarded(this, &m_paintFailureReported, *m_gdp, [&] { paintButton(painter); });
}

void TqlButton::paintButton(QPainter& painter) {
    if (FadesWhenDisabled() && !isEnabled()) painter.setOpacity(DisabledOpacity);
    m_gdp->SetGraphics(&painter);
    m_gdp->SetSmoothingMode(4);
    if (m_smoothText) m_gdp->SetTextRenderingHint(4);
    // An image button keeps its enabled outline in every state; its caption still takes the
    // current pen.
    if (m_style == btsImageStyle) {
        m_gdp->SetPen(m_colorEnabledPen, m_penWidth);
        m_gdp->SetSolidBrush(m_colorEnabledBrush);
    } else {
        m_gdp->SetPen(m_currentPen, m_penWidth);
        m_gdp->SetSolidBrush(m_currentBrush);
    }
    const Tgdp::Rect rect = Tgdp::ControlRectangle(this, true, 0, 0, 1, 1);
    const std::int32_t fill = m_currentBrush != clNone ? Tgdp::gdpBrushSolid : Tgdp::gdpBrushNone;
    switch (m_shape) {
    case btnRectangle: m_gdp->DrawRoundRect(rect, m_penCurvature, fill); break;
    case btnFullPill: {
        Tgdp::gdpPillData pill;
        pill.pillType = Tgdp::gdpPillFull;
        m_gdp->DrawPill(rect, fill, pill);
        break;
    }
    case btnTriangleUp: m_gdp->DrawTriangle(rect, Tgdp::gdpUp, fill); break;
    case btnTriangleDown: m_gdp->DrawTriangle(rect, Tgdp::gdpDown, fill); break;
    }
    if (!m_caption.isEmpty()) {
        // The font is handed over only when it differs from that of the last caption paint.
        if (!m_fontUsed || *m_fontUsed != m_font) {
            m_gdp->SetFont(&m_font);
            m_fontUsed = std::make_unique<QFont>(m_font);
        }
        m_gdp->SetTextBrush(m_currentPen);
        m_gdp->DrawTextA(m_captionX, m_captionY, m_caption);
    }
    if (!m_glyph.isNull()) {
        // The drawing helper lets go of the painter before the glyph is drawn on it directly. The
        // glyph comes last and so lies over the caption.
        m_gdp->ReleaseGraphics();
        painter.drawImage(m_glyphX, m_glyphY, m_glyph);
    }
}
