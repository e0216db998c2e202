/*
 * Builds a small fixed-size panel with a blend-mode list and an opacity slider and reports changes
 * through one callback. Both controls' Qt signals lead to handlers that call OnBlendChanged
 * without arguments, so the receiver has to read the new values from the public control pointers.
 */
#include "TfrmSlaveBlend.h"

#include "document/NameTables.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

TfrmSlaveBlend::TfrmSlaveBlend(QWidget* owner) : QWidget(owner) {
    setObjectName(QStringLiteral("frmSlaveBlend"));
    setFixedSize(308, 107);
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* group = new QGroupBox(QStringLiteral("Layer blending"), this);
    outer->addWidget(group);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Blend mode"), group), 0, 0);
    comboSlaveBlendMode = new QComboBox(group);
    comboSlaveBlendMode->setObjectName(QStringLiteral("comboSlaveBlendMode"));
    // Items follow the order of ql_IEN_BLEND, so the combo's current index is also the index into
    // that table.
    for (const char* name : ql_IEN_BLEND) comboSlaveBlendMode->addItem(QString::fromLatin1(name));
    comboSlaveBlendMode->setCurrentIndex(0);
    grid->addWidget(comboSlaveBlendMode, 0, 1);
    trackSlaveBlend = new QSlider(Qt::Horizontal, group);
    trackSlaveBlend->setObjectName(QStringLiteral("trackSlaveBlend"));
    // The range starts at 1, so the slider cannot deliver a value of 0.
    trackSlaveBlend->setRange(1, 255);
    trackSlaveBlend->setValue(255);
    trackSlaveBlend->setTickPosition(QSlider::TicksBelow);
    trackSlaveBlend->setTickInterval(10);
    trackSlaveBlend->setToolTip(QString::number(trackSlaveBlend->value()));
    grid->addWidget(trackSlaveBlend, 1, 0, 1, 2);
    connect(comboSlaveBlendMode, &QComboBox::currentIndexChanged, this, [this] { comboSlaveBlendModePropertiesChange(); });
    connect(trackSlaveBlend, &QSlider::valueChanged, this, [this](int v) {
        trackSlaveBlend->setToolTip(QString::number(v));
        trackSlaveBlendPropertiesChange();
    });
    // An explicitly hidden child stays hidden when its parent is shown; the panel appears only
    // once it is shown itself.
    hide();
}

void TfrmSlaveBlend::comboSlaveBlendModePropertiesChange() {
    if (OnBlendChanged) OnBlendChanged();
}

void TfrmSlaveBlend::trackSlaveBlendPropertiesChange() {
    if (OnBlendChanged) OnBlendChanged();
}
