/*
 * Connects the shared code-list form to the colour-twist block: built-in codes are parsed by
 * index, and the chosen index and the parse result go into Keeper->ColorTwistIppParams.
 */
#include "TFormActionCT.h"
#include "document/TFilterControl.h"
#include "TFormLayout.h"
#include "document/TDataKeeper.h"

TFormActionCT::TFormActionCT(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : TFormActionCodeList(owner, host, keeper, 11, QStringLiteral("Twists"), QStringLiteral("Twister code")) {
    Keeper->ActionType = 11;
    dxLayoutControl1->Attach(groupList);
    dxLayoutControl1->Attach(groupCode);
    // The list is filled here and not in the base constructor, because builtInNames is still pure
    // virtual there.
    fillList();
    selectStored(Keeper->ColorTwistIppParams->TwistIndex);
    m_loaded = true;
}

TFormActionCT::~TFormActionCT() { m_loaded = false; }

QString TFormActionCT::ActionName() { return QStringLiteral("Color Twisting"); }

QStringList TFormActionCT::builtInNames() const { return TFilterControl::ColorTwistNames(); }

bool TFormActionCT::parseBuiltIn(int index) { return FilterControl->GetColorTwistCode(index); }

void TFormActionCT::storeIndex(int index) { Keeper->ColorTwistIppParams->TwistIndex = index; }

void TFormActionCT::storeResult(bool parsed) { Keeper->ColorTwistIppParams->CodeValid = parsed; }
