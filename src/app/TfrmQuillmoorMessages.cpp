// The main window's answers on its bus channel.
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "TfrmMenuHolder.h"
#include "TfrmQuillmoor.h"
#include "TDelegateLEB.h"
#include "TDelegateRIB.h"
#include "actions/TActionBasic.h"
#include "actions/TBrushThread.h"
#include "bus/structPaintData.h"
#include "controls/ElevatorShape.h"
#include "controls/TqlButton.h"
#include "controls/TqlElevatorButton.h"
#include "document/BrushDataStruct.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TQlImage.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "gui/ColorPickerDropDown.h"
#include "bus/sigbus.h"
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QToolTip>

namespace {

// Changes the enabled state and the brush colour together, so the ribbon and mode buttons switched
// below keep a look that matches their state.
void setEnabledLook(TqlButton* b, bool enabled) {
    b->setEnabled(enabled);
    b->SetColorEnabledBrush(enabled ? clDefault : TColor(0xFF00000A));
}

}  // namespace

// Shows a small rich-text tip for two seconds. With a widget the tip hangs from the middle of its
// lower edge and globalPos is ignored; without one it appears at globalPos and belongs to the main
// window.
void TfrmQuillmoor::showBalloon(const QString& title, const QString& text, const QPoint& globalPos, QWidget* at) {
    // Both strings are escaped before they go into the markup, so a "<" in them shows as a
    // character. The line breaks are replaced after the escaping, otherwise the inserted <br>
    // would be escaped too. The two-argument arg fills both places in one pass, so a "%2" inside
    // the title stays as it is.
    const QString html = QStringLiteral("<b>%1</b><br>%2").arg(title.toHtmlEscaped(), text.toHtmlEscaped().replace(QStringLiteral("\r\n"), QStringLiteral("<br>")));
    // For a widget 100 wide and 20 high the local point is (50, 20), which is then mapped to the
    // screen.
    const QPoint where = at ? at->mapToGlobal(QPoint(at->width() / 2, at->height())) : globalPos;
    QToolTip::showText(where, html, at ? at : this, QRect(), 2000);
}

void TfrmQuillmoor::statusFromPaintData(const structPaintData& d) {
    // The same colour again repaints nothing; so does the same text again, and a new text is
    // laid out once, when its label paints it (TStatusLabel).
    const ElevatorShape::Brush colour{d.Color, Qt::SolidPattern};
    if (!(shapeMouseColor->ShapeBrush() == colour)) shapeMouseColor->SetBrush(colour);
    // The components are shown in red, green, blue order, each in its own colour; a Color of
    // 0x00FF8040 holds red in the low byte and reads 64, 128, 255.
    htmlMouseColor->setText(QStringLiteral("<B><FONT color =\"#FF0000\"> %1<B><FONT color =\"#008000\"> %2"
                                           "<B><FONT color =\"#0000FF\"> %3</FONT></B>")
                                .arg(GetRValue(d.Color))
                                .arg(GetGValue(d.Color))
                                .arg(GetBValue(d.Color)));
    // With no button held only the current position is shown; during a drag the point of the press
    // stands beside it.
    if (d.ButtonDown == 0)
        htmlMousePos->setText(QStringLiteral("<B>X:</B> %1<BR><B>Y:</B> %2").arg(d.X).arg(d.Y));
    else
        htmlMousePos->setText(QStringLiteral("<B>Xd:</B> %1 <B>X:</B> %2<BR><B>Yd:</B> %3 <B>Y:</B> %4")
                                  .arg(d.PressX)
                                  .arg(d.X)
                                  .arg(d.PressY)
                                  .arg(d.Y));
}

// Shared by BUS_PAGE_CREATED, BUS_PAGE_OPENED and BUS_NEW_PAGE_FROM_BITMAP. The message code
// passed as second argument has no effect, and a null form is ignored, so the first two can hand
// over their data unchecked.
void TfrmQuillmoor::openPageFor(TfrmPaint* form, int) {
    if (!form) return;
    form->PaintView->SetCenter(dataKeeper->GeneralOptions->CenterImage != 0);
    // The action of the current type and the operation mode reach the page with the
    // action factory and the operation-mode delegate.
}

// Answers one message of the global signal. The code alone decides what data points to, and the
// casts are unchecked, so a sender must pass exactly the type its case expects. Queries answer
// through the returned pointer or by writing through data; the other cases mostly return null,
// which therefore does not tell success from failure.
void* TfrmQuillmoor::coreGlobalSlot(int code, void* data) {
    if (code < 1 || code > 75) return nullptr;
    // Null when there is no active page; the cases below that read from the page test it first.
    TfrmPaint* page = activePage();
    switch (code) {
    case BUS_SELECT_BRUSH_SLOT:
    case BUS_SELECT_BRUSH_SLOT_UPDATE:
    case BUS_SELECT_BRUSH_SLOT_LOAD: {
        // A missing data pointer becomes -1 and so falls out with the slots outside 0 to 8.
        const int slot = data ? *static_cast<int*>(data) : -1;
        if (slot < 0 || slot > 8) return nullptr;
        PressBrushSlot(slot);
        listBrushSetColorize();
        // Loading the record into the brush panel waits for the panel.
        if (code == BUS_SELECT_BRUSH_SLOT_UPDATE) kreUpdateBrush();
        return brushSlots[slot];
    }
    case BUS_GET_PRESSED_BRUSH: {
        const int slot = PressedBrushSlotIndex();
        return slot >= 0 ? brushSlots[slot] : nullptr;
    }
    // The index is written through data, not returned. With no slot pressed the caller's int stays
    // untouched, so it should hold a usable default beforehand.
    case BUS_GET_BRUSH_SLOT_INDEX: {
        const int slot = PressedBrushSlotIndex();
        if (data && slot >= 0) *static_cast<int*>(data) = slot;
        return nullptr;
    }
    case BUS_SET_BRUSH_SLOT: {
        auto* record = static_cast<BrushDataStruct*>(data);
        if (!record || record->EngineSlot < 0 || record->EngineSlot > 8) return nullptr;
        const int slot = record->EngineSlot;
        // Only the pointer is stored. Later colour, selection and thread messages read the same
        // record, so it must stay alive while it sits in the slot.
        brushSlots[slot] = record;
        if (record->Picture) brushSlotButtons[slot]->SetFPicture1(record->Picture->toImage());
        if (record->BrushCommon) setSlotColor(slot, record->BrushCommon->PrimaryColor);
        return nullptr;
    }
    case BUS_GET_BRUSH_SLOT: {
        const int slot = data ? *static_cast<int*>(data) : -1;
        return slot >= 0 && slot <= 8 ? brushSlots[slot] : nullptr;
    }
    case BUS_RELOAD_USER_PALETTES:
        dataKeeper->LoadUserPalettes();
        return nullptr;
    case BUS_PICK_COLOR: {
        // The void pointer must have been made from a QObject pointer. The qobject_cast then turns
        // an object of another class into null, and the message does nothing.
        auto* picker = qobject_cast<ColorPickerDropDown*>(static_cast<QObject*>(data));
        TColor chosen = clNone;
        if (picker && pickColor(picker->SelectedColor(), &chosen)) picker->SetSelectedColor(chosen);
        return nullptr;
    }
    case BUS_GET_PAGE_COUNT:
        // The count is kept in a member because its address is returned and must outlive this
        // call. The next request overwrites it, so callers should read the value at once.
        pageCountValue = paintBook->getPC();
        return &pageCountValue;
    case BUS_GET_PAGE_BACKGROUND: {
        const int index = data ? *static_cast<int*>(data) : -1;
        TfrmPaint* form = paintBook->GetFormW(index);
        return form ? form->BackgroundContainer : nullptr;
    }
    case BUS_GET_BACKGROUND_CONTAINER:
        return page ? page->BackgroundContainer : nullptr;
    case BUS_GET_CURRENT_CONTAINER:
        return page ? page->CurrentContainer : nullptr;
    case BUS_APPLY_WAND_SETTINGS:
    case BUS_PAGE_WAND_SETTINGS: {
        const structSelectionSettings& s = *dataKeeper->SelectionSettings;
        // Skips a null form, so both the single-page and the all-pages variant can pass on
        // whatever they get.
        auto apply = [&s](TfrmPaint* f) {
            if (f) f->PaintView->SetMagicWandSettings(s.WandTolerance, TIEMagicWandMode(s.WandMode), s.WandMaxFilter != 0);
        };
        if (code == BUS_PAGE_WAND_SETTINGS) apply(static_cast<TfrmPaint*>(data));
        else
            for (int i = 0; i < paintBook->getPC(); ++i) apply(paintBook->GetFormW(i));
        return nullptr;
    }
    case BUS_IMAGE_CHANGED:
        // Without a page none of the three signals goes out. With one, the assistant receives the
        // current container but the layers panel the background container.
        if (!page) return nullptr;
        paintBook->SetActivePaintForm();
        sigbus::Emit(BUS_SIGNAL_UPDATE_IMAGE, BUS_UPDATE_IMAGE, nullptr);
        sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_REFRESH, page->CurrentContainer);
        sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_PAGE_CHANGED, page->BackgroundContainer);
        return nullptr;
    case BUS_NEW_PAGE_FROM_BITMAP: {
        auto* bitmap = static_cast<TIEBitmap*>(data);
        if (!bitmap || !sigbus::slotList) return nullptr;
        // The slots of this window's own channel are marked disabled while AddImage runs.
        for (auto& slot : *sigbus::slotList)
            if (slot->signal == BUS_SIGNAL_GLOBAL) slot->enabled = 0;
        TfrmPaint* form = paintBook->AddImage(bitmap);
        // Done before the result is tested, so a null form from AddImage does not leave the
        // channel disabled.
        for (auto& slot : *sigbus::slotList)
            if (slot->signal == BUS_SIGNAL_GLOBAL) slot->enabled = 1;
        if (!form) return nullptr;
        // Gives the new page the same set-up that BUS_PAGE_CREATED would give it.
        openPageFor(form, code);
        paintBook->SetActivePaintForm(form);
        return form->CurrentContainer;
    }
    case BUS_CLEAR_STATUS:
        htmlMouseColor->clear();
        htmlMousePos->clear();
        // The cross-hatch marks that there is no colour to show; the next mouse data or page click
        // brings back a solid brush.
        shapeMouseColor->SetBrush(ElevatorShape::Brush{clWhite, Qt::DiagCrossPattern});
        return nullptr;
    case BUS_PAGE_CLICKED: {
        auto* form = static_cast<TfrmPaint*>(data);
        if (!form) return nullptr;
        // Pages are found by comparing form pointers, since the message carries the form and
        // SetActivePage wants the page.
        for (int i = 0; i < paintBook->getPC(); ++i)
            if (paintBook->GetFormW(i) == form) paintBook->SetActivePage(paintBook->GetPage(i));
        paintBook->SetActivePaintForm(form);
        shapeMouseColor->SetBrush(ElevatorShape::Brush{shapeMouseColor->ShapeBrush().Color, Qt::SolidPattern});
        return nullptr;
    }
    case BUS_MOUSE_DOWN_DATA:
    case BUS_MOUSE_MOVE_DATA:
    case BUS_MOUSE_UP_DATA:
        if (data) statusFromPaintData(*static_cast<structPaintData*>(data));
        // While a button is held on a page the sticky forms step aside, when the settings
        // ask for it and the sticky toggle does not keep them.
        if (code != BUS_MOUSE_MOVE_DATA && dataKeeper->GeneralOptions && dataKeeper->CommonBlock &&
            dataKeeper->GeneralOptions->WMode_HideStickyOnMouseDown && dataKeeper->CommonBlock->StickyToggle == 0) {
            // They keep their room: the page does not move under the held button.
            if (code == BUS_MOUSE_DOWN_DATA) {
                delegateLEB->HideStickyForm(true);
                delegateRIB->HideStickyForm(true);
            } else {
                delegateLEB->ShowStickyForm();
                delegateRIB->ShowStickyForm();
            }
        }
        return nullptr;
    case BUS_CLONE_SOURCE_PICKED: {
        auto* d = static_cast<structPaintData*>(data);
        if (!d || !d->CloneContainer) return nullptr;
        // The clone source is either the container's main image or its slave image, as the sender
        // chose.
        TQlImage* source = d->CloneFromSlave ? d->CloneContainer->SlaveImage : d->CloneContainer->Image;
        // All tests come before the two engine calls, so a missing or empty image leaves the
        // engine's clone source and position as they were.
        if (!source || !source->Bitmap || source->Bitmap->IsEmpty()) return nullptr;
        kreSetCloneImage(source->Pixels, source->Bitmap->Width(), source->Bitmap->Height(), 4, 0);
        kreSetClonePosition(d->X, d->Y);
        showBalloon(QStringLiteral("Done"), QStringLiteral("Clone image selected and start position picked."),
                    QCursor::pos(), nullptr);
        return nullptr;
    }
    case BUS_SET_PRIMARY_COLOR:
    case BUS_SET_SECONDARY_COLOR: {
        const int slot = PressedBrushSlotIndex();
        BrushDataStruct* record = slot >= 0 ? brushSlots[slot] : nullptr;
        // The colour goes into the record of the pressed slot; with no slot pressed, or a record
        // without common data, it is dropped.
        if (!data || !record || !record->BrushCommon) return nullptr;
        const TColor c = *static_cast<TColor*>(data);
        // Only the primary colour is also shown on the slot button; either change is then passed
        // on by kreUpdateBrush.
        if (code == BUS_SET_PRIMARY_COLOR) {
            record->BrushCommon->PrimaryColor = c;
            setSlotColor(slot, c);
        } else {
            record->BrushCommon->SecondaryColor = c;
        }
        kreUpdateBrush();
        return nullptr;
    }
    case BUS_SET_PALETTE_ENTRY_COLOR: {
        markPalette();
        const int entry = PressedPaletteIndex();
        // With no entry pressed the colour goes to entry 0, the same fallback
        // BUS_GET_PALETTE_COLOR reads from.
        if (data) SetPaletteColor(entry < 0 ? 0 : entry, *static_cast<TColor*>(data));
        return nullptr;
    }
    case BUS_PALETTE_ENTRY_FROM_PICKER: {
        const int entry = data ? *static_cast<int*>(data) : -1;
        if (entry < 0 || entry >= 16) return nullptr;
        // The message carries only the entry number. The colour is taken from the picker menu's
        // Tag property, which must be set before the message is sent.
        SetPaletteColor(entry, TColor(menuHolder->popColorPicker->property("Tag").toInt()));
        return nullptr;
    }
    // Any non-zero value counts as on and becomes 0. The mouse press and release cases read this
    // flag before they touch the sticky forms.
    case BUS_TOGGLE_STICKY_FORMS:
        // The bar delegates hide or show their sticky forms when they exist.
        dataKeeper->CommonBlock->StickyToggle = dataKeeper->CommonBlock->StickyToggle ? 0 : 1;
        return nullptr;
    case BUS_PAGE_CREATED:
    case BUS_PAGE_OPENED:
        openPageFor(static_cast<TfrmPaint*>(data), code);
        return nullptr;
    case BUS_SETTINGS_CHANGED:
        applySettingParams();
        setFocus();
        return nullptr;
    case BUS_PAGE_CLOSING:
        // The closing page is still counted here, so a count of 1 means it is the last one and the
        // assistant is told that no page is left.
        if (paintBook->getPC() == 1) sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_REFRESH, nullptr);
        // The layers panel lets go of the page before it goes; the book names the next
        // active page once the closed one is gone.
        sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_PAGE_CHANGED, nullptr);
        return nullptr;
    case BUS_START_BRUSH_THREAD: {
        // One brush thread at a time: a start request while one exists is ignored until
        // BUS_STOP_BRUSH_THREAD has removed it.
        if (brushThread || !data) return nullptr;
        const int slot = PressedBrushSlotIndex();
        brushThreadSlot = slot >= 0 ? brushSlots[slot] : nullptr;
        brushThread = new TBrushThread(false, brushThreadSlot, *static_cast<char*>(data),
                                       dataKeeper->GeneralOptions->MaxBrushSize, page ? page->PaintView : nullptr);
        return nullptr;
    }
    case BUS_STOP_BRUSH_THREAD:
        if (brushThread) {
            TBrushThread* thread = brushThread;
            // Cleared before the wait, so a second stop message arriving meanwhile finds no thread
            // to delete twice.
            brushThread = nullptr;
            thread->Terminate();
            delete thread;   // waits for its end
            // The thread was given this same record, so the pointer is dropped only after the
            // thread has ended.
            brushThreadSlot = nullptr;
        }
        return nullptr;
    case BUS_GET_ACTION: {
        if (!page || !page->CurrentAction) return nullptr;
        // Here data is the number itself, not an address: 0 (a null pointer) asks for the current
        // action, 1 for its sub-action, and other values give null.
        const auto which = reinterpret_cast<std::intptr_t>(data);
        if (which == 0) return page->CurrentAction;
        if (which == 1) return page->CurrentAction->GetSubAction();
        return nullptr;
    }
    case BUS_RELOAD_USER_FILTERS:
        dataKeeper->LoadUserFilters();
        return nullptr;
    case BUS_DISABLE_SPECIAL_SHAPES:
        // Switching the pages to standard shapes is the operation-mode delegate's.
        setEnabledLook(omSpecial, false);
        return nullptr;
    case BUS_ENABLE_SPECIAL_SHAPES:
        setEnabledLook(omSpecial, true);
        return nullptr;
    case BUS_SHAPE_MENU_OFF:
        if (menuHolder->ShapePopup) menuHolder->ShapePopup->setProperty("AutoPopup", false);
        return nullptr;
    case BUS_SHAPE_MENU_ON:
        if (menuHolder->ShapePopup) menuHolder->ShapePopup->setProperty("AutoPopup", true);
        return nullptr;
    case BUS_SHAPE_COMMAND:
        if (page && page->CurrentAction && data) page->CurrentAction->Apply(*static_cast<int*>(data));
        return nullptr;
    case BUS_GET_DATA_KEEPER:
        return dataKeeper;
    case BUS_GET_PALETTE_COLOR: {
        markPalette();
        const int entry = PressedPaletteIndex();
        if (data) *static_cast<TColor*>(data) = PaletteColor(entry < 0 ? 0 : entry);
        return nullptr;
    }
    case BUS_NEXT_PALETTE_ENTRY:
    case BUS_PREV_PALETTE_ENTRY: {
        markPalette();
        // The lower limit of 1 keeps the remainder below from dividing by zero when the palette is
        // empty.
        const int count = std::clamp(paletteCount, 1, 16);
        int entry = PressedPaletteIndex();
        if (entry < 0) entry = 0;
        // Wraps at both ends. With 16 entries, next from 15 gives 16 % 16 = 0, and previous from 0
        // gives 15 % 16 = 15; adding count first keeps the value from going negative.
        entry = code == BUS_NEXT_PALETTE_ENTRY ? (entry + 1) % count : (entry + count - 1) % count;
        PressPaletteEntry(entry);
        markPalette();
        return nullptr;
    }
    case BUS_GET_ACTIVE_PAGE:
        return page;
    case BUS_IMAGE_MODE_CHANGED:
        if (!page) return nullptr;
        // Image mode 2 switches off both the layers button and the layer mode button; other modes
        // switch them on again.
        if (page->ImageMode != 2) {
            setEnabledLook(ribLayers, true);
            setEnabledLook(omLayer, true);
        } else {
            // Closing the layers panel and leaving layer mode are the delegates'.
            setEnabledLook(ribLayers, false);
            setEnabledLook(omLayer, false);
        }
        return nullptr;
    case BUS_SHOW_BALLOON: {
        // The balloon's content travels in the data keeper, not in data, so the sender fills the
        // hint fields before sending. The point counts only when HintControl is null.
        const QPoint at(dataKeeper->HintPoint.X, dataKeeper->HintPoint.Y);
        showBalloon(dataKeeper->HintTitle, dataKeeper->HintText, at, dataKeeper->HintControl);
        // Reset after use, otherwise a later balloon that sets only a point would still appear
        // under this widget.
        dataKeeper->HintControl = nullptr;
        return nullptr;
    }
    case BUS_NOTHING_TO_COPY:
        showBalloon(QStringLiteral("Warning"), QStringLiteral("Nothing to copy!\r\nNo marked area."), QCursor::pos(),
                    static_cast<QWidget*>(data));
        return nullptr;
    default:
        // The messages of the delegates, the tool panels, the brush thread and the
        // image dialogs are answered once those exist.
        return nullptr;
    }
}
