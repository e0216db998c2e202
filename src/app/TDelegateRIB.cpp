/*
 * Pairs each bar button with a tool panel by index and keeps the two in step. A press, a request
 * from outside or a Sync walks all pairs, leaves no more than one docked panel open and sets the
 * buttons to match, while the button of a floating panel is held down. That down state is the
 * shared record: HideStickyForm and ShowStickyForm read it to find the docked panel they act on.
 */
#include "TDelegateRIB.h"
#include "TPanelTable.h"

#include "controls/TqlButton.h"
#include "forms/tools/TFormRIBBasic.h"

#include <cstring>

TDelegateRIB::TDelegateRIB(TDataKeeper* keeper) : Keeper(keeper) {}

TDelegateRIB::~TDelegateRIB() {
    // The handlers set in Add capture this object, so they are cleared before it goes; the buttons
    // must still exist at that moment.
    for (int i = 0; i < Count; ++i)
        if (Buttons[i]) Buttons[i]->OnMouseDown = nullptr;
}

void TDelegateRIB::Add(TqlButton* button, TFormRIBBasic* panel) {
    if (!button || !panel || Count >= MaxPanels) return;
    Panels[Count] = panel;
    Buttons[Count] = button;
    button->OnMouseDown = [this](QObject* s, Qt::MouseButton b, TShiftState sh, int x, int y) { MouseDown(s, b, sh, x, y); };
    struct Named { const char* name; TFormRIBBasic** slot; };
    const Named named[] = {{"TfrmBrush", &BrushPanel},         {"TfrmText", &TextPanel},
                           {"TfrmSelShadow", &SelShadowPanel}, {"TfrmImageProc", &ImageProcPanel},
                           {"TfrmPlugIns", &PlugInsPanel},     {"TfrmAssistant", &AssistantPanel},
                           {"TfrmLayersTool", &LayersPanel},   {"TfrmAutoBrush", &AutoBrushPanel}};
    // The run-time class name decides which named pointer is filled, so renaming a panel class
    // means changing the table too. A later panel of the same class replaces the pointer.
    const char* cls = panel->metaObject()->className();
    for (const Named& n : named)
        if (std::strcmp(cls, n.name) == 0) *n.slot = panel;
    ++Count;
}

void TDelegateRIB::MouseDown(QObject* sender, Qt::MouseButton, TShiftState, int, int) {
    bool registered = false;
    for (int i = 0; i < Count; ++i) registered = registered || Buttons[i] == sender;
    // Without this test an unknown sender would match no pair and the loop below would close every
    // docked panel.
    if (!registered) return;
    for (int i = 0; i < Count; ++i) {
        TFormRIBBasic* p = Panels[i];
        TqlButton* b = Buttons[i];
        if (!p->Docked()) {
            b->SetFDown(true);
        } else if (b == sender) {
            // The pressed button's own state is followed here, whereas setRIBExternal, called
            // without a press, inverts it.
            p->setVisible(b->Down());
        } else {
            p->hide();
            b->SetFDown(false);
        }
    }
}

void TDelegateRIB::setRIBExternal(TFormRIBBasic* panel) {
    if (!panel) return;
    for (int i = 0; i < Count; ++i) {
        TFormRIBBasic* p = Panels[i];
        TqlButton* b = Buttons[i];
        if (!p->Docked()) {
            b->SetFDown(true);
        } else if (p == panel) {
            const bool open = !b->Down();
            p->setVisible(open);
            b->SetFDown(open);
        } else {
            p->hide();
            b->SetFDown(false);
        }
    }
}

void TDelegateRIB::Sync() {
    // The first visible docked panel in order of registration wins; later ones are closed.
    bool kept = false;
    for (int i = 0; i < Count; ++i) {
        TFormRIBBasic* p = Panels[i];
        TqlButton* b = Buttons[i];
        if (!p->Docked()) {
            b->SetFDown(true);
        } else if (!kept && p->isVisible()) {
            kept = true;
            b->SetFDown(true);
        } else {
            p->hide();
            b->SetFDown(false);
        }
    }
}

bool TDelegateRIB::MenuSelection(const QString& command) {
    const TPanelEntry* row = TPanelTable::ByCommand(command);
    if (!row) return false;
    // A button that is not registered gives a null panel, which setRIBExternal ignores; the
    // command still counts as handled.
    setRIBExternal(PanelOf(row->button));
    return true;
}

TFormRIBBasic* TDelegateRIB::PanelOf(const QString& button) const {
    for (int i = 0; i < Count; ++i)
        if (Buttons[i] && Buttons[i]->objectName() == button) return Panels[i];
    return nullptr;
}

// With keepRoom the docked panel's content steps aside and its dock keeps its room;
// otherwise the dock itself hides and the page takes its room.
void TDelegateRIB::HideStickyForm(bool keepRoom) {
    for (int i = 0; i < Count; ++i) {
        if (!Panels[i]->Docked() || !Buttons[i]->Down()) continue;
        if (!keepRoom) {
            Panels[i]->hide();
        } else if (QWidget* content = Panels[i]->widget()) {
            QSizePolicy policy = content->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            content->setSizePolicy(policy);
            content->hide();
        }
    }
}

void TDelegateRIB::ShowStickyForm() {
    for (int i = 0; i < Count; ++i) {
        // Hiding leaves the buttons down, so the same panel is found again. Showing both content
        // and dock undoes either way of hiding.
        if (!Panels[i]->Docked() || !Buttons[i]->Down()) continue;
        if (QWidget* content = Panels[i]->widget()) content->show();
        Panels[i]->show();
    }
}

void TDelegateRIB::Realign() {
    for (int i = 0; i < Count; ++i) Panels[i]->Reset();
}
