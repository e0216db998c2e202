/*
 * Asks the current style for the caption's rectangle, tests points against it, and reports a left
 * double-click on the box first through the doubleClicked signal and then through the OnDblClick
 * callback, after the base class has handled it.
 */
#include "TcxGroupBox.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionGroupBox>

TcxGroupBox::TcxGroupBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

QRect TcxGroupBox::CaptionRect() const {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
}

bool TcxGroupBox::CaptionContains(const QPoint& p) const {
    const QRect r = CaptionRect();
    return p.x() >= r.x() && p.y() >= r.y() && p.x() < r.x() + r.width() && p.y() < r.y() + r.height();
}

void TcxGroupBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QGroupBox::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    emit doubleClicked();
    if (OnDblClick) OnDblClick(this);
}
