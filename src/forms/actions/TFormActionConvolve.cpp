/*
 * Edits the convolution settings and mirrors them into the shared IPP-filter block. The
 * constructor saves five fields of that block, overwrites them with the convolution's own values,
 * builds the controls and then selects the stored kernel. After that a channel or border change
 * goes to both the settings and the block, and the overrides at the end give the code-list base
 * its kernel names, parser and storage. PrepareToClose or the destructor, whichever runs first,
 * puts the saved fields back.
 */
#include "TFormActionConvolve.h"
#include "document/TFilterControl.h"
#include "TFormControls.h"
#include "TFormLayout.h"
#include "controls/TqlCheckLabel.h"
#include "document/TDataKeeper.h"
#include "gui/CollapsibleGroup.h"
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

TFormActionConvolve::TFormActionConvolve(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : TFormActionCodeList(owner, host, keeper, 12, QStringLiteral("Filters"), QStringLiteral("Filter code")) {
    Keeper->ActionType = 12;
    TkreFilterIppParams* ipp = Keeper->FilterIppParams;
    structConvolveSettings* conv = Keeper->ConvolveSettings;
    // Saved before the five assignments below; taken any later, the copy would hold the
    // convolution's values and the restore would change nothing.
    m_ipp = {ipp->FilterId, ipp->Border, ipp->ChannelBlue, ipp->ChannelGreen, ipp->ChannelRed};
    ipp->FilterId = ConvolutionFilterId;
    ipp->Border = conv->Border;
    ipp->ChannelBlue = conv->Blue;
    ipp->ChannelGreen = conv->Green;
    ipp->ChannelRed = conv->Red;

    QGridLayout* grid = TFormControls::ToneChannels(dxLayoutControl1, groupOptions, chkBlue, chkGreen, chkRed);
    QWidget* panOptions = grid->parentWidget();
    grid->addWidget(chkBlue, 0, 0);
    grid->addWidget(chkGreen, 0, 1);
    grid->addWidget(chkRed, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Border options"), panOptions), 1, 0, 1, 3);
    comboBorder = TFormControls::Combo(
        panOptions, {QStringLiteral("Replicate"), QStringLiteral("Mirror"), QStringLiteral("Replicate + Mirror")});
    grid->addWidget(comboBorder, 2, 0, 1, 3);
    groupOptions->ContentLayout()->addWidget(panOptions);

    dxLayoutControl1->Attach(groupList);
    dxLayoutControl1->Attach(groupOptions);
    dxLayoutControl1->Attach(groupCode);

    fillList();
    // The combo has three entries, so 0 to 2 are shown as stored and anything else, such as 3 or
    // -1, shows entry 0. The signal is connected further down, so this does not write to the
    // settings.
    comboBorder->setCurrentIndex(conv->Border >= 0 && conv->Border < comboBorder->count() ? conv->Border : 0);
    chkRed->SetFChecked(conv->Red);
    chkGreen->SetFChecked(conv->Green);
    chkBlue->SetFChecked(conv->Blue);
    // Pointers to members let one lambda serve all three channels: an unsigned char in the
    // settings and the matching bool in the block. The handler captures them by value because it
    // outlives this call.
    auto channel = [this](TqlCheckLabel* c, unsigned char structConvolveSettings::*field, bool TkreFilterIppParams::*byte) {
        c->OnValueChange = [this, c, field, byte](QObject*) {
            if (!m_loaded) return;
            Keeper->ConvolveSettings->*field = c->Checked();
            Keeper->FilterIppParams->*byte = c->Checked();
        };
    };
    channel(chkBlue, &structConvolveSettings::Blue, &TkreFilterIppParams::ChannelBlue);
    channel(chkGreen, &structConvolveSettings::Green, &TkreFilterIppParams::ChannelGreen);
    channel(chkRed, &structConvolveSettings::Red, &TkreFilterIppParams::ChannelRed);
    connect(comboBorder, &QComboBox::currentIndexChanged, this, [this](int) { comboBorderPropertiesChange(); });
    selectStored(conv->Mode);
    m_loaded = true;
}

TFormActionConvolve::~TFormActionConvolve() {
    m_loaded = false;
    restoreIppValues();
}

void TFormActionConvolve::PrepareToClose() {
    m_loaded = false;
    // Before the next form is made, so an IPP filter form finds its own values.
    restoreIppValues();
}

void TFormActionConvolve::restoreIppValues() {
    // PrepareToClose and the destructor both come here. Without the flag the destructor would
    // restore a second time and overwrite whatever the next form had put into the block by then.
    if (m_restored) return;
    m_restored = true;
    TkreFilterIppParams* ipp = Keeper->FilterIppParams;
    ipp->FilterId = m_ipp.filterId;
    ipp->Border = m_ipp.border;
    ipp->ChannelBlue = m_ipp.blue;
    ipp->ChannelGreen = m_ipp.green;
    ipp->ChannelRed = m_ipp.red;
}

void TFormActionConvolve::comboBorderPropertiesChange() {
    if (!m_loaded) return;
    const int index = comboBorder->currentIndex();
    // The index is -1 when the combo has no current entry; the last border stays in place.
    if (index < 0) return;
    Keeper->ConvolveSettings->Border = index;
    Keeper->FilterIppParams->Border = index;
}

QString TFormActionConvolve::ActionName() { return QStringLiteral("Convolve"); }

QStringList TFormActionConvolve::builtInNames() const { return TFilterControl::ConvolutionNames(); }

bool TFormActionConvolve::parseBuiltIn(int index) { return FilterControl->GetConvolutionCode(index); }

void TFormActionConvolve::storeIndex(int index) { Keeper->ConvolveSettings->Mode = index; }

void TFormActionConvolve::storeResult(bool parsed) {
    Keeper->ConvolveSettings->CodeValid = parsed;
    // A kernel that did not parse is never applied: the engine refuses zero rows.
    if (!parsed) Keeper->FilterIppParams->ConvRows = 0;
}
