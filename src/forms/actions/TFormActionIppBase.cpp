/*
 * Builds the part that the IPP filter forms share: BuildHead creates the layout and keeps pointers
 * to the controls, and ShowOptions later shows or hides them. BuildHead has to run first, because
 * ShowOptions uses the channel checks and border combo without testing them.
 */
#include "TFormActionIppBase.h"
#include "TFormLayout.h"
#include "document/TDataKeeper.h"
#include <QComboBox>
#include <QGridLayout>

TFormActionIppBase::TFormActionIppBase(QWidget* owner, QWidget* host, TDataKeeper* keeper, int actionType)
    : TFormActionBasic(owner, host, keeper) {
    Keeper->ActionType = actionType;
}

TFormActionIppBase::~TFormActionIppBase() { m_loaded = false; }

TFormControls::FilterHead TFormActionIppBase::BuildHead(const QStringList& names, int listHeight, int checkTag) {
    dxLayoutControl1 = TFormLayout::FillForm(this);

    const TFormControls::FilterHead head =
        TFormControls::FilterListAndChannels(dxLayoutControl1, names, listHeight, checkTag);
    groupFilters = head.groupFilters;
    listBoxModes = head.listBoxModes;
    groupOptions = head.groupOptions;
    chkBlue = head.chkBlue;
    chkGreen = head.chkGreen;
    chkRed = head.chkRed;
    comboBorder = head.comboBorder;
    // The border caption is found by its grid cell, row 1 and column 0. An empty cell leaves
    // labBorder null, which ShowOptions tests for.
    if (QLayoutItem* caption = head.grid->itemAtPosition(1, 0)) labBorder = caption->widget();
    return head;
}

void TFormActionIppBase::ShowOptions(bool borderActs) {
    for (TqlCheckLabel* c : {chkBlue, chkGreen, chkRed}) c->setVisible(true);
    comboBorder->setVisible(borderActs);
    if (labBorder) labBorder->setVisible(borderActs);
}
