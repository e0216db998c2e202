/*
 * Builds a menu whose actions carry a tag and a GroupIndex, and turns a click into a call on the
 * form held in m_form. itemClick looks at the group first and reads the tag only for group 1,
 * where it is the image mode. Until SetForm has supplied a form, clicks do nothing.
 */
#include "TPaintPage.h"
#include "TfrmPaint.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIERulerBox.h"
#include <QActionGroup>
#include <QMenu>
#include <QVBoxLayout>

namespace {
QAction* addItem(QMenu* menu, const QString& caption, int tag, int group) {
    QAction* a = menu->addAction(caption);
    a->setData(tag);
    a->setProperty("GroupIndex", group);
    return a;
}
}  // namespace

TPaintPage::TPaintPage(QWidget* owner) : QWidget(owner) {
    setObjectName(QStringLiteral("PaintPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PopupMenu = new QMenu(this);
    auto* modes = new QActionGroup(PopupMenu);
    itemStandard = addItem(PopupMenu, QStringLiteral("Standard mode"), 0, 1);
    itemMasterSlave = addItem(PopupMenu, QStringLiteral("Master/slave mode"), 1, 1);
    itemDecomposition = addItem(PopupMenu, QStringLiteral("Decomposition mode"), 2, 1);
    for (QAction* a : {itemStandard, itemMasterSlave, itemDecomposition}) {
        a->setCheckable(true);
        modes->addAction(a);
    }
    itemStandard->setChecked(true);
    PopupMenu->addSeparator();
    itemRulers = addItem(PopupMenu, QStringLiteral("Show rulers"), 0, 2);
    itemRulers->setCheckable(true);
    PopupMenu->addSeparator();
    itemCopy = addItem(PopupMenu, QStringLiteral("Copy to clipboard"), 0, 3);
    // The radio group checks an item on its own; the handler decides whether it may.
    connect(PopupMenu, &QMenu::triggered, this, [this](QAction* a) { itemClick(a); });
}

TPaintPage::~TPaintPage() {
    // Sent before the form is deleted, while Form() still returns it. The delete below also takes
    // the form off the child list, so QWidget does not delete it a second time.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CLOSING, this);
    delete m_form;
    m_form = nullptr;
}

TfrmPaint* TPaintPage::Form() const { return m_form; }

void TPaintPage::SetForm(TfrmPaint* form) {
    m_form = form;
    if (!form) return;
    form->setParent(this);
    layout()->addWidget(form);
    // setParent hides a widget, so it has to be shown again.
    form->show();
}

void TPaintPage::itemClick(QAction* item) {
    TfrmPaint* form = m_form;
    if (!form || !item) return;
    const int group = item->property("GroupIndex").toInt();
    if (group == 3) {
        form->PaintView->Proc().CopyToClipboard();
        return;
    }
    if (group == 2) {
        // Qt flips a checkable action before it sends triggered, so this is already the new state.
        const bool shown = item->isChecked();
        form->RulerH->setVisible(shown);
        form->RulerV->setVisible(shown);
        form->RulerH->SetFontColor(clBlack);
        form->RulerV->SetFontColor(clBlack);
        return;
    }
    if (group != 1) return;
    const int mode = item->data().toInt();
    // The clicked item is already checked by now, so the item to go back to comes from ImageMode,
    // which still holds the old mode. With ImageMode 1, refusing decomposition checks
    // itemMasterSlave again; setChecked does not send triggered, so this handler is not
    // re-entered.
    QAction* previous = form->ImageMode == 1 ? itemMasterSlave : form->ImageMode == 2 ? itemDecomposition : itemStandard;
    if (mode == form->ImageMode) {
        previous->setChecked(true);
        return;
    }
    if (mode == 2) {
        // Without a qilDialog the answer counts as no.
        const bool accepted =
            qilDialog && qilDialog->Display(QStringLiteral("<b>Decomposition mode:</b> This is a special layer mode. "
                                                           "All previously created layers will be deleted! Accept?"));
        if (!accepted) {
            previous->setChecked(true);
            return;
        }
    }
    item->setChecked(true);
    form->SetImageMode(mode);
}
