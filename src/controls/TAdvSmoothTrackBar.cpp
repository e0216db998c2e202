/*
 * Puts an interface of doubles over an integer QSlider, which holds the range and the position
 * itself. Setters round to whole numbers and raise m_silent around their change, so the
 * valueChanged handler can tell code from user input.
 */
#include "TAdvSmoothTrackBar.h"
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolTip>
#include <cmath>

namespace {
QString cssColor(TColor c) {
    // Red is the lowest byte of a TColor but comes first in CSS: 0x0000FF becomes #ff0000.
    return QStringLiteral("#%1%2%3")
        .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}
}  // namespace

TAdvSmoothTrackBar::TAdvSmoothTrackBar(QWidget* parent) : QWidget(parent) {
    m_slider = new QSlider(Qt::Horizontal, this);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_slider);
    m_slider->setRange(0, 100);
    // Both handlers run one after the other on each change of value that is not silenced.
    connect(m_slider, &QSlider::valueChanged, this, [this](int) {
        if (m_silent) return;
        if (OnPositionChanging) OnPositionChanging(this);
        if (OnPositionChanged) OnPositionChanged(this);
    });
    connect(m_slider, &QSlider::sliderMoved, this, [this](int v) {
        QToolTip::showText(QCursor::pos(), QString::asprintf("%.0f", double(v)), m_slider);
    });
    setMinimumHeight(24);
    restyle();
}

double TAdvSmoothTrackBar::Min() const { return m_slider->minimum(); }
double TAdvSmoothTrackBar::Max() const { return m_slider->maximum(); }

void TAdvSmoothTrackBar::SetMin(double v) {
    // Raising the minimum above the current value makes the slider move its position at once and
    // emit valueChanged; the flag keeps that from the handlers. SetMax needs it for the same
    // reason.
    m_silent = true;
    m_slider->setMinimum(int(std::lround(v)));
    m_silent = false;
}

void TAdvSmoothTrackBar::SetMax(double v) {
    m_silent = true;
    m_slider->setMaximum(int(std::lround(v)));
    m_silent = false;
}

double TAdvSmoothTrackBar::Position() const { return m_slider->value(); }

void TAdvSmoothTrackBar::SetPosition(double v) {
    m_silent = true;
    // 2.5 is stored as 3, and Position then returns 3.
    m_slider->setValue(int(std::lround(v)));
    m_silent = false;
}

void TAdvSmoothTrackBar::SetStep(double v) {
    m_step = v;
    // A step of 0.3 would round to a page step of 0, so 1 is the least; Step still returns 0.3.
    m_slider->setPageStep(std::max(1, int(std::lround(v))));
}

void TAdvSmoothTrackBar::SetFillColor(TColor c) {
    m_fill = c;
    restyle();
}

void TAdvSmoothTrackBar::SetFillColorTo(TColor c) {
    m_fillTo = c;
    restyle();
}

void TAdvSmoothTrackBar::restyle() {
    // The call replaces the whole style sheet, so both colours are filled in even when one
    // changed.
    m_slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal{height:8px;border:1px solid #202020;border-radius:4px;"
                       "background:#303030;}"
                       "QSlider::sub-page:horizontal{border-radius:4px;background:qlineargradient(x1:0,y1:0,"
                       "x2:1,y2:0,stop:0 %1,stop:1 %2);}"
                       "QSlider::handle:horizontal{width:12px;margin:-4px 0;border-radius:6px;"
                       "background:#d0d0d0;border:1px solid #202020;}")
            .arg(cssColor(m_fill), cssColor(m_fillTo)));
}
