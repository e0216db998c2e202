/*
 * Builds a fixed-size panel of masking, filter and colour-correction options and reports changes
 * through one callback. The control handlers all end in changed, which calls OnSettingsChanged
 * without saying what changed. The panel stores nothing apart from its controls, so the receiver
 * reads the current state from the public pointers.
 */
#include "TfrmSlaveSettings.h"

#include "controls/TcxRadioGroup.h"
#include "document/NameTables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

TfrmSlaveSettings::TfrmSlaveSettings(QWidget* owner) : QWidget(owner) {
    setObjectName(QStringLiteral("frmSlaveSettings"));
    setFixedSize(281, 246);
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    rgbMasking = new TcxRadioGroup(QStringLiteral("Layers masking"),
                                   {QStringLiteral("Soft"), QStringLiteral("Hard"), QStringLiteral("Rectangle")}, this, 3);
    rgbMasking->setObjectName(QStringLiteral("rgbMasking"));
    // The starting choices here and below are made before the handlers are attached, so building
    // the panel reports no change.
    rgbMasking->SetItemIndex(0);
    outer->addWidget(rgbMasking);

    auto* filters = new QGroupBox(QStringLiteral("Resize and rotation filters"), this);
    auto* grid = new QGridLayout(filters);
    grid->addWidget(new QLabel(QStringLiteral("Resize filter"), filters), 0, 0);
    comboResampleFilter = new QComboBox(filters);
    comboResampleFilter->setObjectName(QStringLiteral("comboResampleFilter"));
    for (const char* n : ql_IEN_RESAMPLEF) comboResampleFilter->addItem(QString::fromLatin1(n));
    // The default is a position in ql_IEN_RESAMPLEF. Reordering that table, or inserting an entry
    // before this one, would select another filter.
    comboResampleFilter->setCurrentIndex(5);
    grid->addWidget(comboResampleFilter, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Rotate filter"), filters), 1, 0);
    comboRotateFilter = new QComboBox(filters);
    comboRotateFilter->setObjectName(QStringLiteral("comboRotateFilter"));
    for (const char* n : ql_IEN_ROTATEF) comboRotateFilter->addItem(QString::fromLatin1(n));
    // Also a position, this time in ql_IEN_ROTATEF, and it depends on that table's order in the
    // same way.
    comboRotateFilter->setCurrentIndex(2);
    grid->addWidget(comboRotateFilter, 1, 1);
    chkPreviewFilters = new QCheckBox(QStringLiteral("Preview filters"), filters);
    chkPreviewFilters->setObjectName(QStringLiteral("chkPreviewFilters"));
    grid->addWidget(chkPreviewFilters, 2, 0, 1, 2);
    outer->addWidget(filters);

    auto* cc = new QGroupBox(QStringLiteral("Color correction"), this);
    auto* ccBox = new QVBoxLayout(cc);
    chkAllLayersCC = new QCheckBox(QStringLiteral("Apply color correction to all layers"), cc);
    chkAllLayersCC->setObjectName(QStringLiteral("chkAllLayersCC"));
    chkFixLayerCC = new QCheckBox(QStringLiteral("Fix current layer before color correction"), cc);
    chkFixLayerCC->setObjectName(QStringLiteral("chkFixLayerCC"));
    ccBox->addWidget(chkAllLayersCC);
    ccBox->addWidget(chkFixLayerCC);
    outer->addWidget(cc);

    // The radio group reports through a callback member, while the Qt controls below use signals.
    // The lambda ignores the sender because the handler does not need it.
    rgbMasking->OnPropertiesChange = [this](QObject*) { rgbMaskingPropertiesChange(); };
    connect(comboResampleFilter, &QComboBox::currentIndexChanged, this, [this] { comboResampleFilterPropertiesChange(); });
    connect(comboRotateFilter, &QComboBox::currentIndexChanged, this, [this] { comboRotateFilterPropertiesChange(); });
    // The three check boxes share one handler. The toggled signal also fires when code changes a
    // box, so setting one from outside is reported like a click.
    for (QCheckBox* c : {chkPreviewFilters, chkAllLayersCC, chkFixLayerCC})
        connect(c, &QCheckBox::toggled, this, [this] { chkPropertiesChange(); });
    // Hidden explicitly, so showing the parent window does not bring the panel up with it.
    hide();
}

// The callback is optional; without one, changes stay in the controls and nobody is told.
void TfrmSlaveSettings::changed() {
    if (OnSettingsChanged) OnSettingsChanged();
}

// One handler per kind of control, each passing straight on to changed, so a reaction to a single
// control can be added without touching the others.
void TfrmSlaveSettings::rgbMaskingPropertiesChange() { changed(); }
void TfrmSlaveSettings::comboResampleFilterPropertiesChange() { changed(); }
void TfrmSlaveSettings::comboRotateFilterPropertiesChange() { changed(); }
void TfrmSlaveSettings::chkPropertiesChange() { changed(); }
