/*
 * Lets the user pick a 3x3 filter, switch its channels and wrap the border, with the choices
 * written into Filter33Params. The constructor builds the controls, copies the block's switches
 * into them, installs the handlers and finally selects the stored filter. The overrides at the end
 * link the code-list base to this block.
 */
#include "TFormActionF33.h"
#include "document/TFilterControl.h"
#include "TFormControls.h"
#include "TFormLayout.h"
#include "controls/TqlCheckLabel.h"
#include "document/TDataKeeper.h"
#include "gui/CollapsibleGroup.h"
#include <QGridLayout>
#include <QVBoxLayout>

TFormActionF33::TFormActionF33(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : TFormActionCodeList(owner, host, keeper, 4, QStringLiteral("Filters"), QStringLiteral("Filter code")) {
    Keeper->ActionType = 4;
    TkreFilter33Params* block = Keeper->Filter33Params;

    // The three check pointers are null until this call fills them, so it must come before any use
    // of them.
    QGridLayout* grid = TFormControls::ToneChannels(dxLayoutControl1, groupOptions, chkBlue, chkGreen, chkRed);
    QWidget* panOptions = grid->parentWidget();
    chkWrap = TFormControls::Check(panOptions, QStringLiteral("Wrap border"), false);
    grid->addWidget(chkBlue, 0, 0);
    grid->addWidget(chkGreen, 0, 1);
    grid->addWidget(chkRed, 1, 0);
    grid->addWidget(chkWrap, 1, 1);
    groupOptions->ContentLayout()->addWidget(panOptions);

    dxLayoutControl1->Attach(groupList);
    dxLayoutControl1->Attach(groupOptions);
    dxLayoutControl1->Attach(groupCode);

    fillList();
    // The handlers are attached after these four calls, so showing the stored switches does not
    // write them back.
    chkWrap->SetFChecked(block->WrapBorder);
    chkRed->SetFChecked(block->Red);
    chkGreen->SetFChecked(block->Green);
    chkBlue->SetFChecked(block->Blue);
    chkBlue->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->Filter33Params->Blue = chkBlue->Checked(); };
    chkGreen->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->Filter33Params->Green = chkGreen->Checked(); };
    chkRed->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->Filter33Params->Red = chkRed->Checked(); };
    chkWrap->OnValueChange = [this](QObject*) {
        if (m_loaded) Keeper->Filter33Params->WrapBorder = chkWrap->Checked();
    };
    selectStored(block->FilterIndex);
    m_loaded = true;
}

TFormActionF33::~TFormActionF33() { m_loaded = false; }

QString TFormActionF33::ActionName() { return QStringLiteral("3x3 Filters"); }

QStringList TFormActionF33::builtInNames() const { return TFilterControl::Filter33Names(); }

bool TFormActionF33::parseBuiltIn(int index) { return FilterControl->GetFilter33Code(index); }

void TFormActionF33::storeIndex(int index) { Keeper->Filter33Params->FilterIndex = index; }

// Only the flag changes here; FilterIndex keeps its value, so a filter whose code does not parse
// can still be the stored choice.
void TFormActionF33::storeResult(bool parsed) { Keeper->Filter33Params->CodeValid = parsed; }
