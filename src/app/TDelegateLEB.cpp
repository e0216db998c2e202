#include "TDelegateLEB.h"
#include "TActionTable.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "controls/TqlButton.h"
#include "document/TDataKeeper.h"
#include "document/TPaintBook.h"
#include "forms/actions/TFormActionBasic.h"
#include "bus/sigbus.h"

#include <algorithm>

TDelegateLEB::TDelegateLEB(QWidget* owner, QWidget* anchor, TPaintBook* book, TDataKeeper* keeper)
    : m_owner(owner), m_anchor(anchor), m_book(book), m_keeper(keeper) {}

TDelegateLEB::~TDelegateLEB() {
    if (CurrentForm) CurrentForm->PrepareToClose();
    for (int i = 0; i < Count; ++i)
        if (Buttons[i]) Buttons[i]->OnMouseDown = nullptr;
}

int TDelegateLEB::FormWidth(int type) {
    const TActionEntry* row = TActionTable::ByType(type);
    return row ? row->formWidth : TActionEntry().formWidth;
}

void TDelegateLEB::Add(TqlButton* button, int type) {
    if (!button || Count >= 20) return;
    Buttons[Count] = button;
    ButtonTypes[Count] = type;
    FormShown[Count] = false;
    button->OnMouseDown = [this](QObject* s, Qt::MouseButton b, TShiftState sh, int x, int y) { MouseDown(s, b, sh, x, y); };
    ++Count;
}

int TDelegateLEB::positionOf(int type) const {
    for (int i = 0; i < Count; ++i)
        if (ButtonTypes[i] == type) return i;
    return -1;
}

void TDelegateLEB::pressPosition(int position) {
    if (position >= 0 && position < Count && Buttons[position]) Buttons[position]->SetFDown(true);
}

void TDelegateLEB::MouseDown(QObject* sender, Qt::MouseButton, TShiftState, int, int) {
    for (int i = 0; i < Count; ++i)
        if (Buttons[i] == sender) {
            setLEBForm(i);
            return;
        }
    // A sender that was never registered chooses nothing.
}

TFormActionBasic* TDelegateLEB::createFormLEB(int type) {
    if (!TActionTable::ByType(type)) return nullptr;
    TFormActionBasic* form = MakeForm ? MakeForm(type, m_owner, m_anchor, m_keeper) : nullptr;
    // The type is in force whether or not its form is part of the program yet.
    if (m_keeper) m_keeper->ActionType = type;
    if (form) {
        // The holder beside the left bar is as wide as its form asks: the row's width at
        // least, or more where the form asks more itself.
        form->setMinimumWidth(std::max(form->minimumWidth(), FormWidth(type)));
        if (PlaceForm) PlaceForm(form);
        form->hide();   // made hidden: the press that made it shows it
        if (OnFormShown) OnFormShown(false);
    }
    CurrentForm = form;
    return form;
}

void TDelegateLEB::InitializeFormLEB(int type) {
    createFormLEB(type);
    m_started = true;
    const int p = positionOf(type);
    pressPosition(p);
    if (p >= 0) FormShown[p] = false;
}

void TDelegateLEB::setLEBForm(int position) {
    if (!m_started || position < 0 || position >= Count) return;
    const int t = ButtonTypes[position];
    TFormActionBasic* old = nullptr;
    if (!m_keeper || t != m_keeper->ActionType) {
        if (CurrentForm) CurrentForm->PrepareToClose();
        old = CurrentForm;
        createFormLEB(t);
    }
    if (CurrentForm) CurrentForm->setVisible(CurrentForm->isHidden());
    FormShown[position] = CurrentForm && !CurrentForm->isHidden();
    if (OnFormShown) OnFormShown(FormShown[position]);
    // The new form is in place before the old one goes.
    delete old;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_ACTION_TYPE_CHANGED, m_book ? m_book->ActivePaintForm() : nullptr);
}

void TDelegateLEB::setLEBExternal(int type) {
    const int p = positionOf(type);
    if (p < 0) return;
    setLEBForm(p);
    pressPosition(p);
}

bool TDelegateLEB::MenuSelection(const QString& command) {
    const TActionEntry* row = TActionTable::ByCommand(command);
    if (!row) return false;
    if (!m_started) return true;
    const int p = positionOf(row->type);
    if (p < 0) return true;
    setLEBForm(p);
    pressPosition(p);
    return true;
}

void TDelegateLEB::HideStickyForm(bool keepRoom) {
    if (!CurrentForm) return;
    // With keepRoom the form's holder stays shown, empty. A form hidden so under a held
    // button still gives its room up when asked to hide without it.
    QSizePolicy policy = CurrentForm->sizePolicy();
    if (CurrentForm->isHidden() && (keepRoom || !policy.retainSizeWhenHidden())) return;
    policy.setRetainSizeWhenHidden(keepRoom);
    CurrentForm->setSizePolicy(policy);
    CurrentForm->hide();
    if (!keepRoom && OnFormShown) OnFormShown(false);
}

void TDelegateLEB::ShowStickyForm() {
    if (!CurrentForm) return;
    for (int i = 0; i < Count; ++i)
        if (Buttons[i] && Buttons[i]->Down()) {
            if (FormShown[i]) {
                CurrentForm->show();
                QSizePolicy policy = CurrentForm->sizePolicy();
                policy.setRetainSizeWhenHidden(false);
                CurrentForm->setSizePolicy(policy);
                if (OnFormShown) OnFormShown(true);
            }
            return;
        }
}

void TDelegateLEB::Realign() {
    if (CurrentForm) CurrentForm->Reset();
}
