/*
 * Builds a fixed-height row holding one check label inside a group box with an empty title, since
 * the label carries the caption itself. The "Parameter name" caption and the unchecked logic are
 * left to whoever fills the public members.
 */
#include "TFrameCheckBox.h"

#include "controls/TqlCheckLabel.h"
#include "gui/TcxGroupBox.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TFrameCheckBox::TFrameCheckBox(QWidget* owner) : QWidget(owner) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    box = new TcxGroupBox(QString(), this);
    box->setObjectName(QStringLiteral("box"));
    box->setFixedHeight(36);
    outer->addWidget(box);
    auto* inner = new QHBoxLayout(box);
    // Margins of 6 above and below leave at most 24 of the box's 36 pixels, just enough for the 22
    // pixel label.
    inner->setContentsMargins(8, 6, 8, 6);
    chbox = new TqlCheckLabel(box);
    chbox->setObjectName(QStringLiteral("chbox"));
    chbox->SetCaption(QStringLiteral("Parameter name"));
    chbox->setFixedSize(277, 22);
    chbox->SetCheckBoxSize(14);
    chbox->SetPenCurvature(2);
    inner->addWidget(chbox);
    inner->addStretch(1);
    setFixedHeight(36);
}
