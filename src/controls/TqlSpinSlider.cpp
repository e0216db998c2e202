/*
 * Combines a label, an edit, two step buttons and a slider into one control for an int or a float
 * value. Typing, stepping and sliding each end in m_intValue or m_floatValue, are clamped by
 * ValidateMinMax, and are then written back to the parts that did not start the change. Two guards
 * stop these parts from calling each other in a circle: SetEditText disconnects the text signal
 * while it writes, and setSliderPositionSilently takes off the slider's handler. OnValueChange is
 * raised for changes by the user, not by the value and range setters.
 */
#include "TqlSpinSlider.h"
#include "PaintFailure.h"
#include "TqlButton.h"
#include "TqlCheckLabel.h"
#include "TqlSlider.h"
#include "vcl/NumberText.h"
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {
// Steps are added in long long first, so going up from the largest int stays there instead of
// overflowing.
int clampToInt(long long v) {
    return int(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
}  // namespace

TqlSpinSlider::TqlSpinSlider(QWidget* owner) : QWidget(owner) {
    const QFont f = font();
    m_gdp = std::make_unique<Tgdp>(&f);

    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->resize(m_sliderLength, 21);
    m_edit->setText(QStringLiteral("0"));
    connect(m_edit, &QLineEdit::editingFinished, this, [this] { EditFinished(); });

    m_upButton = new TqlButton(this);
    m_downButton = new TqlButton(this);
    const struct { TqlButton* button; TqlButton::enButtonShape shape; } steps[] = {
        {m_upButton, TqlButton::btnTriangleUp}, {m_downButton, TqlButton::btnTriangleDown}};
    for (const auto& s : steps) {
        s.button->resize(15, 15);
        s.button->SetPenWidth(m_penWidth);
        s.button->SetShape(s.shape);
        s.button->SetRepeatButton(true);
        s.button->SetColorEnabledPen(m_colorPen);
    }
    m_upButton->OnRepeatTrigger = [this](QObject* sender) { UpTrigger(sender); };
    m_downButton->OnRepeatTrigger = [this](QObject* sender) { DownTrigger(sender); };

    m_slider = new TqlSlider(this);
    m_slider->resize(m_sliderLength, SliderThickness);
    m_slider->SetFMaxValue(m_maxInt);
    m_slider->SetFMinValue(m_minInt);
    m_slider->SetFShape(TqlSlider::sldPillLeft);
    m_slider->SetFPenColor(m_colorPen);
    m_slider->SetFSliderColor(m_colorSlider);
    m_slider->SetFPenWidth(m_penWidth);
    m_slider->OnPositionChange = [this](QObject* sender) { OnSliderChange(sender); };

    m_checkLabel = new TqlCheckLabel(this);
    m_checkLabel->setObjectName(QStringLiteral("qlCheckLabel"));
    m_checkLabel->setGeometry(0, 0, 100, 17);
    m_checkLabel->SetCaption(QStringLiteral("Dezavi"));
    m_checkLabel->SetCaptionX(22);
    m_checkLabel->SetCaptionY(6);
    m_checkLabel->SetColorPen(m_colorPen);
    m_checkLabel->SetPenWidth(m_penWidth);

    SetEditColor(m_colorEdit);
    resize(200, 30);
    // Qt can put off the resize event of a hidden widget until it is shown, so the children are
    // placed here directly.
    SetLayout(x(), y(), width(), height());
}

TqlSpinSlider::~TqlSpinSlider() {
    // The edit may still hold the focus: losing it as it is deleted must not reach a half-destroyed slider.
    if (m_edit) m_edit->disconnect(this);
    QObject::disconnect(m_editConnection);
}

void TqlSpinSlider::SetName(const QString& name) {
    setObjectName(name);
    // While the flag is set, the name given also becomes the caption; a later rename leaves the
    // caption alone.
    if (m_nameTakesCaption) {
        m_nameTakesCaption = false;
        m_checkLabel->SetCaption(name);
    }
}

// ---- Appearance and layout -------------------------------------------------

void TqlSpinSlider::Loaded() {
    SetLayout(x(), y(), width(), height());
    update();
}

void TqlSpinSlider::setFLayoutStyle(lyStyle style) {
    if (style == m_layoutStyle) return;
    if (style == lyQuillmoor) {
        // The resize may lay out the children under the old style, so the call at the end places
        // them again once m_layoutStyle has changed.
        resize(width(), 21);
        m_slider->SetFShape(TqlSlider::sldCapsule);
    } else {
        resize(width(), 30);
        m_slider->SetFShape(TqlSlider::sldPillLeft);
    }
    m_layoutStyle = style;
    SetLayout(x(), y(), width(), height());
}

void TqlSpinSlider::SetSliderWidth(int v) {
    // The length counts in the lyQuillmoor layout; in the other the slider is as wide as the room
    // between label and buttons.
    m_sliderLength = v;
    SetLayout(x(), y(), width(), height());
    update();
}

void TqlSpinSlider::SetPenWidth(int v) {
    m_penWidth = v;
    m_checkLabel->SetPenWidth(v);
    m_upButton->SetPenWidth(v);
    m_downButton->SetPenWidth(v);
    m_slider->SetFPenWidth(v);
    SetLayout(x(), y(), width(), height());
    update();
}

void TqlSpinSlider::SetPenColor(TColor c) {
    m_colorPen = c;
    m_checkLabel->SetColorPen(c);
    m_upButton->SetColorEnabledPen(c);
    m_downButton->SetColorEnabledPen(c);
    m_slider->SetFPenColor(c);
    SetLayout(x(), y(), width(), height());
    update();
}

void TqlSpinSlider::setSliderColor(TColor c) {
    m_colorSlider = c;
    m_slider->SetFSliderColor(c);
    SetLayout(x(), y(), width(), height());
    update();
}

void TqlSpinSlider::SetEditColor(TColor c) {
    m_colorEdit = c;
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Base, SystemColors::ToQColor(c));
    pal.setColor(QPalette::Window, SystemColors::ToQColor(c));
    m_edit->setPalette(pal);
    SetLayout(x(), y(), width(), height());
    update();
}

void TqlSpinSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    SetLayout(x(), y(), width(), height());
}

void TqlSpinSlider::SetLayout(int, int, int W, int H) {
    if (!m_edit || !m_slider || !m_checkLabel) return;
    const int p = m_penWidth;
    const int h2 = H / 2;
    m_halfHeight = h2;
    // The label is at least as wide as its caption needs at the current font, so a long
    // name is not cut ("Feather radius" at the default font); it never narrows.
    const QString& caption = m_checkLabel->Caption();
    if (!caption.isEmpty()) {
        const int need = m_checkLabel->CaptionX() + QFontMetrics(m_checkLabel->font()).horizontalAdvance(caption) + 6;
        if (need > m_checkLabel->width()) m_checkLabel->resize(need, m_checkLabel->height());
    }
    const int lw = m_checkLabel->width();
    const int SL = m_sliderLength;
    const int ST = SliderThickness;
    // A narrow control makes some of the sums below negative; those sizes become 0.
    auto place = [](QWidget* w, int l, int t, int wd, int ht) { w->setGeometry(l, t, std::max(0, wd), std::max(0, ht)); };
    if (m_layoutStyle == lyQuillmoor) {
        // E is the width left for the frame. With W 400, H 21, pen 2, label 100 and slider 100, h2
        // is 10 and E is 186; t is 13, so the edit starts at 106 and is 173 wide, the buttons
        // start at 287 and the slider at 300.
        const int E = W - h2 - lw - 2 * p - SL;
        const int t = H - 4 * p;
        place(m_checkLabel, 0, 0, lw, H);
        place(m_edit, lw + t / 2, 2 * p, E - t, t);
        place(m_upButton, lw + E + 1, 0, h2, h2 - 1);
        place(m_downButton, lw + E + 1, h2 + 1, h2, h2 - 1);
        place(m_slider, W - SL, std::abs(H - ST) / 2, SL, ST);
    } else {
        // Here the slider lies below, so its length is not taken off: W 300, H 30, pen 2 and label
        // 100 give h2 15, E 181 and buttons at 285.
        const int E = W - h2 - lw - 2 * p;
        const int t = H - ST - 4 * p;
        place(m_checkLabel, 0, 0, lw, H - ST);
        place(m_edit, lw + t / 2, 2 * p, E - t, t);
        place(m_upButton, W - h2, 0, h2, h2 - 1);
        place(m_downButton, W - h2, h2 + 1, h2, h2 - 1);
        place(m_slider, lw, H - ST, E, ST);
    }
}

void TqlSpinSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintGuarded(this, &m_paintFailureReported, *m_gdp, [&] { paintFrame(painter); });
}

void TqlSpinSlider::paintFrame(QPainter& painter) {
    m_gdp->SetGraphics(&painter);
    m_gdp->SetSmoothingMode(4);
    m_gdp->SetPen(m_colorPen, m_penWidth);
    m_gdp->SetSolidBrush(m_colorEdit);
    const int p = m_penWidth, lw = m_checkLabel->width();
    // The frame starts after the label and leaves out the buttons and the slider, which stands to
    // the right in lyQuillmoor and below otherwise. It relies on the half height SetLayout stored,
    // so the sums here and there must change together.
    const Tgdp::Rect frame = m_layoutStyle == lyQuillmoor
        ? Tgdp::ControlRectangle(this, true, lw, 0, 2 * p + m_halfHeight + m_sliderLength + 1, 1)
        : Tgdp::ControlRectangle(this, true, lw, 0, 2 * p + m_halfHeight + 1, SliderThickness + 1);
    Tgdp::gdpPillData pill;
    pill.pillType = Tgdp::gdpPillLeft;
    pill.innerType = Tgdp::gdpPillNone;
    m_gdp->DrawPill(frame, Tgdp::gdpBrushSolid, pill);
}

// ---- Value model -----------------------------------------------------------

bool TqlSpinSlider::ValidateMinMax() {
    // Both values are clamped whatever the edit mode is. The minimum is applied after the maximum,
    // so it wins when the two limits cross.
    bool unchanged = true;
    // A float that is not a number (a broken block value set from code) is no
    // value of the range: it becomes the minimum rather than reach a form.
    if (std::isnan(m_floatValue)) { m_floatValue = m_minFloat; unchanged = false; }
    if (m_floatValue > m_maxFloat) { m_floatValue = m_maxFloat; unchanged = false; }
    if (m_intValue > m_maxInt) { m_intValue = m_maxInt; unchanged = false; }
    if (m_floatValue < m_minFloat) { m_floatValue = m_minFloat; unchanged = false; }
    if (m_intValue < m_minInt) { m_intValue = m_minInt; unchanged = false; }
    return unchanged;
}

// Does not move the slider and raises nothing; callers do that where it is needed.
void TqlSpinSlider::ResetValues(double f, int i) {
    m_floatValue = f;
    m_intValue = i;
    ValidateMinMax();
    SetEditText();
}

QString TqlSpinSlider::textOf(double f, int i) const {
    if (m_editMode == teInt) return NumberText::fromInt(i);
    // An infinite value has no text; the empty result makes SetEditText show the minimum.
    if (!std::isfinite(f)) return QString();
    return NumberText::fromDouble(f, std::clamp(m_floatDecimals, 0, 18));
}

void TqlSpinSlider::SetEditText() {
    // Without this, setText would come back through FEditChange, read the rounded text as the new
    // value and raise an event.
    QObject::disconnect(m_editConnection);
    QString text = textOf(m_floatValue, m_intValue);
    if (text.isEmpty()) text = textOf(m_minFloat, m_minInt);   // a value that cannot be shown
    m_edit->setText(text);
    m_editConnection = connect(m_edit, &QLineEdit::textChanged, this, [this] { FEditChange(); });
}

// Reads the text into the value of the current mode and moves the slider along, leaving the
// clamping of the value to the caller. Unreadable text sets the minimum and returns false.
bool TqlSpinSlider::GetEditText() {
    const QString text = m_edit->text();
    bool ok = false;
    if (m_editMode == teInt) {
        int v = 0;
        ok = NumberText::toInt(text, &v);
        m_intValue = ok ? v : m_minInt;
        setSliderPositionSilently(m_intValue);
    } else {
        double v = 0.0;
        ok = NumberText::toDouble(text, &v);
        m_floatValue = ok ? v : m_minFloat;
        setSliderPositionSilently(FloatPosition(m_floatValue));
    }
    return ok;
}

// Typing 40 with a minimum of 10 passes through 4: the value becomes 10 and the event reports 10
// while the text still reads 4; the next digit gives 40.
void TqlSpinSlider::FEditChange() {
    if (!GetEditText()) return;   // the text stays as typed; no event
    // The value is held within its range at once, but the text stays as typed until the
    // edit ends: "40" can be typed into a field whose minimum is 10.
    if (!ValidateMinMax()) setSliderPositionSilently(m_editMode == teInt ? m_intValue : FloatPosition(m_floatValue));
    if (OnValueChange) OnValueChange(this);
}

void TqlSpinSlider::EditFinished() {
    // Return, Tab or the focus leaving: the edit shows the value it holds.
    if (!GetEditText()) {
        SetEditText();   // unreadable text: the minimum, as the value already is
        if (OnValueChange) OnValueChange(this);
        return;
    }
    // No event is raised here, since FEditChange reported the clamped value as it was typed. A 4
    // left in a field with minimum 10 is replaced by 10.
    const bool inRange = ValidateMinMax();
    setSliderPositionSilently(m_editMode == teInt ? m_intValue : FloatPosition(m_floatValue));
    if (!inRange) SetEditText();
}

// incMode is the direction, +1 or -1, and incType 1 takes the large step. The text is read first,
// so a number just typed is the starting point.
void TqlSpinSlider::IncrementValue(int incMode, int incType) {
    GetEditText();   // unreadable text starts from the minimum
    if (m_editMode == teInt) {
        const long long step = incType == 1 ? IntIncrementLarge : IntIncrementSmall;
        m_intValue = clampToInt(static_cast<long long>(m_intValue) + incMode * step);
    } else {
        m_floatValue += incMode * (incType == 1 ? FloatIncrementLarge : FloatIncrementSmall);
    }
    ValidateMinMax();
    SetEditText();
    m_edit->end(false);
    setSliderPositionSilently(m_editMode == teInt ? m_intValue : FloatPosition(m_floatValue));
    if (OnValueChange) OnValueChange(this);
}

void TqlSpinSlider::UpTrigger(QObject*) { IncrementValue(+1, 0); }
void TqlSpinSlider::DownTrigger(QObject*) { IncrementValue(-1, 0); }

// Both values follow the slider in either mode, so position 25 of 0..100 over a float range of
// 0..1 sets 25 and 0.25.
void TqlSpinSlider::OnSliderChange(QObject*) {
    const int p = m_slider->Position();
    ResetValues(FloatAtPosition(p), p);
    if (OnValueChange) OnValueChange(this);
}

int TqlSpinSlider::FloatPosition(double x) const {
    const double floatRange = m_maxFloat - m_minFloat;
    // A float range without width would divide by zero, and a non-finite value has no place on the
    // slider.
    if (floatRange == 0.0 || !std::isfinite(x)) return m_minInt;
    const double intRange = double(m_maxInt) - double(m_minInt);
    // A value that stands exactly for a position (0.29 of 0..1 over 0..100)
    // may come out a hair below it in binary; it still shows that position.
    const double exact = intRange * (x - m_minFloat) / floatRange;
    // 100 * 0.29 comes out just under 29 and floor alone would give 28; the small addition lifts
    // it to 29, while 0.295 still gives 29.
    const double p = double(m_minInt) + std::floor(exact + 1e-9 * std::max(1.0, std::abs(exact)));
    return int(std::clamp(p, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

double TqlSpinSlider::FloatAtPosition(int p) const {
    const double intRange = double(m_maxInt) - double(m_minInt);
    if (intRange == 0.0) return m_minFloat;
    return m_minFloat + (double(p) - m_minInt) * (m_maxFloat - m_minFloat) / intRange;
}

void TqlSpinSlider::setSliderPositionSilently(int p) {
    // The handler is put back after the move, so the slider cannot answer it with OnSliderChange
    // and rewrite the values from a rounded position.
    const TNotifyEvent saved = std::move(m_slider->OnPositionChange);
    m_slider->OnPositionChange = nullptr;
    m_slider->SetFIntValue(p);
    m_slider->OnPositionChange = saved;
}

void TqlSpinSlider::setIntValue(int v) {
    ResetValues(m_floatValue, v);
    setSliderPositionSilently(v);
}

void TqlSpinSlider::setFloatValue(double x) {
    ResetValues(x, m_intValue);
    setSliderPositionSilently(FloatPosition(x));
}

void TqlSpinSlider::setIntMaxValue(int v) {
    m_maxInt = v;
    m_slider->SetFMaxValue(v);
    // The text is rewritten when the value had to be clamped; otherwise what the user typed stays.
    if (!ValidateMinMax()) SetEditText();
}

void TqlSpinSlider::setIntMinValue(int v) {
    m_minInt = v;
    m_slider->SetFMinValue(v);
    if (!ValidateMinMax()) SetEditText();
}

void TqlSpinSlider::setFloatMaxValue(double v) {
    m_maxFloat = v;
    if (!ValidateMinMax()) SetEditText();
}

void TqlSpinSlider::setFloatMinValue(double v) {
    m_minFloat = v;
    if (!ValidateMinMax()) SetEditText();
}

// Limits come before the value, because setIntValue clamps to the limits in force at that moment.
// A given parent deletes the returned control with itself, as Qt does for children.
TqlSpinSlider* TqlSpinSlider::NewInt(QWidget* parent, const char* name, const QString& caption, int lo, int hi,
                                     int value) {
    auto* s = new TqlSpinSlider(parent);
    s->setObjectName(QLatin1String(name));
    s->SetName(caption);
    s->setEditMode(teInt);
    s->setIntMinValue(lo);
    s->setIntMaxValue(hi);
    s->setIntValue(value);
    s->setFixedHeight(40);
    s->CheckLabel()->SetCheckBoxVisible(false);
    s->Loaded();
    return s;
}

TqlSpinSlider* TqlSpinSlider::NewFloat(QWidget* parent, const char* name, const QString& caption, double lo, double hi,
                                       double value, int decimals) {
    auto* s = new TqlSpinSlider(parent);
    s->setObjectName(QLatin1String(name));
    s->SetName(caption);
    s->setEditMode(teFloat);
    // Set before the value, whose text is written with this many decimals.
    s->SetFloatDecimals(decimals);
    s->setFloatMinValue(lo);
    s->setFloatMaxValue(hi);
    s->setFloatValue(value);
    s->setFixedHeight(40);
    s->CheckLabel()->SetCheckBoxVisible(false);
    s->Loaded();
    return s;
}
