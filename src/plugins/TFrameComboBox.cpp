/*
 * Builds a fixed-height titled box around an empty drop-down list; the entries and the real title
 * come from the code that uses the public members.
 */
#include "TFrameComboBox.h"

#include "gui/TcxGroupBox.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

TFrameComboBox::TFrameComboBox(QWidget* owner) : QWidget(owner) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    box = new TcxGroupBox(QStringLiteral("Combo parameter"), this);
    box->setObjectName(QStringLiteral("box"));
    box->setFixedHeight(50);
    outer->addWidget(box);
    auto* inner = new QHBoxLayout(box);
    inner->setContentsMargins(8, 16, 8, 4);
    combo = new QComboBox(box);
    combo->setObjectName(QStringLiteral("combo"));
    // Not editable, so the current text can only be one of the listed entries.
    combo->setEditable(false);
    combo->setFixedWidth(226);
    inner->addWidget(combo);
    inner->addStretch(1);
    setFixedHeight(50);
}
