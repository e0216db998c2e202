// The main window's controllers: the bars, the operation modes and the action factory,
// and their part of the main window's bus channel.
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "TActionTable.h"
#include "TDelegateAction.h"
#include "TDelegateLEB.h"
#include "TDelegateMOB.h"
#include "TDelegateOperMode.h"
#include "TDelegateRIB.h"
#include "TDelegateTool.h"
#include "TPanelTable.h"
#include "TfrmMenuHolder.h"
#include "TfrmQuillmoor.h"

#include <QGroupBox>
#include "actions/TActionBasic.h"
#include "controls/TqlButton.h"
#include "forms/tools/TfrmDecomposition.h"
#include "document/TDataKeeper.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "forms/actions/TFormActionBasic.h"
#include "forms/tools/TfrmAssistant.h"
#include "forms/tools/TfrmBrush.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmLayersTool.h"
#include "imaging/widgets/TIELayerThumbnailView.h"
#include "imaging/view/TImageEnVect.h"
#include "bus/sigbus.h"

#include <QEvent>
#include <QLabel>

void TfrmQuillmoor::createDelegates() {
    delegateRIB = new TDelegateRIB(dataKeeper);
    // The tool panels, made with the main window as owner, docked beside the right bar, in the
    // order of the panel table.
    for (const TPanelEntry& e : TPanelTable::Rows()) {
        TqlButton* button = panRIB->findChild<TqlButton*>(QLatin1String(e.button));
        TFormRIBBasic* panel = e.make ? e.make(this, panRIB, dataKeeper) : nullptr;
        delegateRIB->Add(button, panel);
    }
    brushPanel = qobject_cast<TfrmBrush*>(delegateRIB->BrushPanel);

    delegateTool = new TDelegateTool(paintBook, dataKeeper);
    TPaintBook::SavePage = [tool = delegateTool](TfrmPaint* page) { return tool->SavePage(page, false); };
    for (TqlButton* b : {toolNew, toolOpen, toolSave, toolSaveAs, toolPrint, toolUndo, toolRedo, toolSettings,
                         toolAcquire, toolPaste, toolRevert, toolZoomPlus, toolZoomMinus, toolZoomReset, toolZoomFit,
                         toolScreenCenter, toolApplyImage, toolApplySelection, toolApplyContour, toolApplyMask,
                         toolApplyLayers, toolUndoLayers, toolHelp})
        delegateTool->Add(b);

    delegateLEB = new TDelegateLEB(this, panLEB, paintBook, dataKeeper);
    for (const TActionEntry& e : TActionTable::Rows())
        delegateLEB->Add(panLEB->findChild<TqlButton*>(QLatin1String(e.button)), e.type);
    delegateLEB->PlaceForm = [this](QWidget* form) { SetActionForm(form); };
    delegateLEB->OnFormShown = [this](bool shown) { panActionForm->setVisible(shown && ActionForm()); };
    delegateLEB->MakeForm = [this](int type, QWidget* owner, QWidget* anchor, TDataKeeper* keeper) -> TFormActionBasic* {
        // The form shown goes once the new one stands, also when the new type has no form
        // yet: the holder lets go of it first, so that it never holds a freed form.
        SetActionForm(nullptr);
        const TActionEntry* row = TActionTable::ByType(type);
        return row && row->makeForm ? row->makeForm(owner, anchor, keeper) : nullptr;
    };

    delegateMOB = new TDelegateMOB(this, paintBook, dataKeeper);
    delegateMOB->Add(mobShadowCaster);
    delegateMOB->Add(mobAnalyze);

    delegateOperMode = new TDelegateOperMode(paintBook, dataKeeper, menuHolder);
    for (TqlButton* b : {omStandard, omSpecial, omSelection, omPicker, omPan, omZoomSelect, omLayer})
        delegateOperMode->Add(b);

    delegateAction = new TDelegateAction(dataKeeper);

    // A right-bar button whose panel is not registered would light up and open nothing.
    for (TqlButton* b : PanelButtons) {
        bool registered = false;
        for (int i = 0; i < delegateRIB->Count; ++i) registered = registered || delegateRIB->Buttons[i] == b;
        if (!registered) b->setEnabled(false);
    }
}

void TfrmQuillmoor::freeDelegates() {
    // The tool panels go before the delegates that route to them.
    if (delegateRIB) {
        for (int i = 0; i < delegateRIB->Count; ++i) {
            delete delegateRIB->Panels[i];
            delegateRIB->Panels[i] = nullptr;
            if (delegateRIB->Buttons[i]) delegateRIB->Buttons[i]->OnMouseDown = nullptr;
        }
        delegateRIB->Count = 0;
        delegateRIB->BrushPanel = nullptr;
    }
    // The brush panel was one of them.
    brushPanel = nullptr;
    // The parameter form goes with the left bar's delegate, before the operation modes.
    if (delegateLEB && delegateLEB->CurrentForm) {
        TFormActionBasic* form = delegateLEB->CurrentForm;
        delegateLEB->CurrentForm = nullptr;
        form->PrepareToClose();
        SetActionForm(nullptr);
        delete form;
    }
    delete delegateLEB;
    delegateLEB = nullptr;
    delete delegateOperMode;
    delegateOperMode = nullptr;
    delete delegateMOB;
    delegateMOB = nullptr;
    delete delegateTool;
    delegateTool = nullptr;
    TPaintBook::SavePage = nullptr;
    delete delegateRIB;
    delegateRIB = nullptr;
    delete delegateAction;
    delegateAction = nullptr;
}

void* TfrmQuillmoor::mainGlobalSlot(int code, void* data) {
    void* answer = nullptr;
    if (delegatesBefore(code, data, answer)) return answer;
    answer = coreGlobalSlot(code, data);
    delegatesAfter(code, data);
    return answer;
}

bool TfrmQuillmoor::delegatesBefore(int code, void* data, void*& answer) {
    answer = nullptr;
    if (!delegateAction || !dataKeeper) return false;
    const int type = dataKeeper->ActionType;
    TfrmPaint* page = paintBook ? paintBook->ActivePaintForm() : nullptr;
    auto* named = static_cast<TfrmPaint*>(data);
    switch (code) {
    case BUS_APPLY_ON_IMAGE:
    case BUS_APPLY_ON_SELECTION:
    case BUS_APPLY_ON_CONTOUR:
    case BUS_APPLY_ON_MASK:
        if (named) delegateAction->ApplyActionOnImage(type, named, TkreApplyType(code - BUS_APPLY_ON_IMAGE));
        return true;
    case BUS_CREATE_SUB_ACTION:
        if (page && page->CurrentAction) {
            delegateAction->CreateSubAction(type, page->CurrentAction, page->CurrentContainer);
            delegateOperMode->Synchronize();
        }
        return true;
    case BUS_GET_DRAWING_MODE:
        answer = &delegateOperMode->ActiveDrawingMode;
        return true;
    case BUS_ACTION_TYPE_CHANGED:
        delegateOperMode->SetStandardShapesMode();
        if (named) {
            delegateAction->CreateAction(type, named);
            delegateOperMode->Synchronize();
        }
        htmlActionName->setText(delegateLEB->CurrentForm ? delegateLEB->CurrentForm->ActionName() : QString());
        return true;
    case BUS_RECREATE_ACTION:
        if (page) delegateAction->CreateAction(type, page);
        return true;
    case BUS_MENU_COMMAND: {
        // A command is routed by its name; the first delegate that knows it runs it.
        const auto* command = static_cast<const QString*>(data);
        if (!command) return true;
        delegateTool->MenuSelection(*command) || delegateLEB->MenuSelection(*command) ||
            delegateOperMode->MenuSelection(*command) || delegateRIB->MenuSelection(*command) ||
            delegateMOB->MenuSelection(*command);
        return true;
    }
    case BUS_HIDE_STICKY_FORMS:
        delegateLEB->HideStickyForm();
        delegateRIB->HideStickyForm();
        return true;
    case BUS_SHOW_STICKY_FORMS:
        delegateLEB->ShowStickyForm();
        delegateRIB->ShowStickyForm();
        return true;
    case BUS_PREVIEW_ON:
        if (named) delegateAction->PreviewActionOn(type, named);
        return true;
    case BUS_PREVIEW_OFF:
        if (named) delegateAction->PreviewActionOff(type, named);
        return true;
    case BUS_LAYERS_OPTIONS_CHANGED:
        delegateOperMode->SetLayersOptions();
        return true;
    case BUS_SYNC_TOOL_PANELS:
        delegateRIB->Sync();
        return true;
    case BUS_GET_LAYER_LIST:
        // The layers panel's list, unless the page shows its decomposition form.
        if (auto* layers = qobject_cast<TfrmLayersTool*>(delegateRIB->LayersPanel);
            layers && !(page && page->DecompositionForm))
            answer = layers->PaintLayers;
        // In decomposition mode: the list of the decomposition form.
        if (auto* decomposition = page ? qobject_cast<TfrmDecomposition*>(page->DecompositionForm) : nullptr)
            answer = decomposition->PaintLayers;
        return true;
    case BUS_TOGGLE_STICKY_FORMS:
        // The main window flips the toggle after the delegates acted on it.
        if (dataKeeper->CommonBlock->StickyToggle == 0) {
            delegateLEB->HideStickyForm();
            delegateRIB->HideStickyForm();
        } else {
            delegateLEB->ShowStickyForm();
            delegateRIB->ShowStickyForm();
        }
        return false;
    case BUS_DISABLE_SPECIAL_SHAPES:
        if (omSpecial->Down()) delegateOperMode->setOMExternal(QStringLiteral("omStandard"));
        delegateOperMode->MenuSwitchEnabled = false;
        return false;
    case BUS_ENABLE_SPECIAL_SHAPES:
        delegateOperMode->MenuSwitchEnabled = true;
        return false;
    case BUS_IMAGE_MODE_CHANGED:
        if (page && page->ImageMode == 2) {
            if (ribLayers->Down()) delegateRIB->setRIBExternal(delegateRIB->LayersPanel);
            if (omLayer->Down()) delegateOperMode->setOMExternal(QStringLiteral("omStandard"));
        }
        return false;
    case BUS_MOUSE_DOWN_DATA:
    case BUS_MOUSE_UP_DATA:
        // The parameter form and the docked panels take their own room beside the page
        // and never cover it: hiding them at a press (the "hide on mouse down" window
        // mode) would only move the image under the pointer while a stroke is painted, so
        // the docked forms stay. Floating panels are never hidden by this rule anyway.
        return false;
    case BUS_TOGGLE_BROWSE:
        if (brushPanel && data == brushPanel) {
            brushPanel->SetBrowseVisibility();
            return true;
        }
        if (auto* assistant = qobject_cast<TfrmAssistant*>(delegateRIB->AssistantPanel)) {
            assistant->SetBrowseVisibility();
            return true;
        }
        return false;
    case BUS_CREATE_AUTO_MASK:
        // The marker's "to mask" needs a mask to write into: an automask, as the panel makes it.
        if (auto* assistant = qobject_cast<TfrmAssistant*>(delegateRIB->AssistantPanel)) {
            assistant->btnCreateMaskClick(this);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void TfrmQuillmoor::delegatesAfter(int code, void* data) {
    if (!delegateAction || !dataKeeper) return;
    const int type = dataKeeper->ActionType;
    switch (code) {
    case BUS_PAGE_CLICKED:
        if (TfrmPaint* page = paintBook->ActivePaintForm()) delegateAction->CreateAction(type, page);
        break;
    case BUS_PAGE_CREATED:
    case BUS_PAGE_OPENED:
        if (auto* page = static_cast<TfrmPaint*>(data)) {
            delegateAction->CreateAction(type, page);
            delegateOperMode->Synchronize();
        }
        break;
    case BUS_NEW_PAGE_FROM_BITMAP:
        if (TfrmPaint* page = paintBook->ActivePaintForm()) {
            delegateAction->CreateAction(type, page);
            delegateOperMode->Synchronize();
        }
        break;
    case BUS_MOUSE_UP_DATA:
        // The brush panel's values are stored into the pressed slot once more.
        if (brushPanel) {
            const int slot = PressedBrushSlotIndex();
            if (slot >= 0 && brushSlots[slot]) brushPanel->SetBrushParameters(brushSlots[slot], false);
        }
        break;
    case BUS_SET_PRIMARY_COLOR:
    case BUS_SET_SECONDARY_COLOR:
        brushPanelLoadPressed();
        break;
    case BUS_STOP_BRUSH_THREAD:
        // The thread has ended: the sliders show the size and capacity it left, before a
        // mouse-up stores the controls into the slot.
        if (brushPanel) brushPanel->RefreshHeldKeyValues();
        break;
    case BUS_SELECT_BRUSH_SLOT_UPDATE:
    case BUS_SELECT_BRUSH_SLOT_LOAD: {
        const int slot = data ? *static_cast<int*>(data) : -1;
        if (brushPanel && slot >= 0 && slot <= 8 && brushSlots[slot]) {
            brushPanel->GetBrushParameters(brushSlots[slot]);
            if (code == BUS_SELECT_BRUSH_SLOT_UPDATE) kreUpdateBrush();
        }
        break;
    }
    default:
        break;
    }
}

void TfrmQuillmoor::brushPanelLoadPressed() {
    if (!brushPanel) return;
    const int slot = PressedBrushSlotIndex();
    if (slot >= 0 && brushSlots[slot]) brushPanel->GetBrushParameters(brushSlots[slot]);
}
