#include "TDelegateOperMode.h"

#include "BusMessages.h"
#include "BusSignals.h"
#include "TfrmMenuHolder.h"
#include "actions/TActionBasic.h"
#include "controls/TqlButton.h"
#include "document/TDataKeeper.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "imaging/view/TImageEnVect.h"
#include "sigbus.h"

#include <QAction>
#include <QMenu>

namespace {

void* sendGlobal(int code, void* data = nullptr) { return sigbus::Emit(BUS_SIGNAL_GLOBAL, code, data); }

int tagOf(const QObject* o) { return o ? o->property("Tag").toInt() : 0; }
int groupOf(const QAction* a) { return a ? a->property("GroupIndex").toInt() : 0; }
void setTag(QMenu* m, int tag) {
    if (m) m->setProperty("Tag", tag);
}

// Checks the item of a popup whose Tag is tag (items of group 0 or 1 only).
void checkItem(QMenu* m, int tag) {
    if (!m) return;
    for (QAction* a : m->actions())
        if (a->isCheckable() && TfrmMenuHolder::TagOf(a) == tag) a->setChecked(true);
}

std::vector<QAction*> itemsOf(QMenu* m) {
    std::vector<QAction*> out;
    if (!m) return out;
    for (QAction* a : m->actions()) {
        if (a->isSeparator()) continue;
        if (a->menu()) {
            for (QAction* b : a->menu()->actions())
                if (!b->isSeparator()) out.push_back(b);
        } else {
            out.push_back(a);
        }
    }
    return out;
}

const char* const kTextItems[] = {"Text", "Shaped text", "Memo text", "Curved text"};
const char* const kFilledItems[] = {"Polygon filled (border = brush)", "Polygon filled (border = 0)",
                                    "Rectangle filled (border = brush)", "Rectangle filled (border = 0)",
                                    "Ellipse filled (border = brush)", "Ellipse filled (border = 0)"};

bool isOneOf(const QString& text, const char* const* list, int n) {
    for (int i = 0; i < n; ++i)
        if (text == QLatin1String(list[i])) return true;
    return false;
}

} // namespace

TDelegateOperMode::TDelegateOperMode(TPaintBook* book, TDataKeeper* keeper, TfrmMenuHolder* holder)
    : PaintBook(book), Keeper(keeper), MenuHolder(holder) {
    ClassicMode = OrnaMode = NozzleMode = 1;
    WarpMode = 60;
    SpreadMode = 1;
    if (MenuHolder) MenuHolder->ShapePopup = nullptr;
    SetStandardShapesMode();
    if (MenuHolder) {
        // The three shape popups answer while each is the one in force.
        for (QMenu* m : {MenuHolder->popShapeClassic, MenuHolder->popShapeSpread, MenuHolder->popShapeWarp})
            connectItems(m, &TDelegateOperMode::itemShapeClick);
        connectItems(MenuHolder->popSelection, &TDelegateOperMode::itemSelectionClick);
        setTag(MenuHolder->popSelection, 50);
        connectItems(MenuHolder->popSpecial, &TDelegateOperMode::itemSpecialClick);
        setTag(MenuHolder->popSpecial, 30);
        connectItems(MenuHolder->popLayer, &TDelegateOperMode::itemLayerClick);
        setTag(MenuHolder->popLayer, 0);
        connectItems(MenuHolder->popColorPicker, &TDelegateOperMode::itemPickerClick);
    }
    SelectionMode = 50;
    SelectionInteract = miSelectLasso;
    SelectionCursor = 2204;
    SpecialMode = 30;
    LayerInteract = miMoveLayers | miResizeLayers;
    LayerMode = 0;
    ActiveDrawingMode = StandardMode;
    MenuSwitchEnabled = true;
}

TDelegateOperMode::~TDelegateOperMode() {
    for (int i = 0; i < Count; ++i)
        if (Buttons[i]) Buttons[i]->OnMouseDown = nullptr;
    for (const QMetaObject::Connection& c : m_connections) QObject::disconnect(c);
}

void TDelegateOperMode::connectItems(QMenu* menu, void (TDelegateOperMode::*handler)(QAction*)) {
    for (QAction* a : itemsOf(menu))
        m_connections.push_back(QObject::connect(a, &QAction::triggered, [this, a, handler] { (this->*handler)(a); }));
}

void TDelegateOperMode::Add(TqlButton* button) {
    if (!button || Count >= 10) return;
    struct Entry { const char* name; TRtn rtn; TSync sync; };
    static const Entry entries[] = {
        {"omStandard", &TDelegateOperMode::rtnStandard, &TDelegateOperMode::syncStandard},
        {"omSpecial", &TDelegateOperMode::rtnSpecial, &TDelegateOperMode::syncSpecial},
        {"omSelection", &TDelegateOperMode::rtnSelection, &TDelegateOperMode::syncSelection},
        {"omPicker", &TDelegateOperMode::rtnPicker, &TDelegateOperMode::syncPicker},
        {"omPan", &TDelegateOperMode::rtnPan, &TDelegateOperMode::syncPan},
        {"omZoomSelect", &TDelegateOperMode::rtnZoomSelect, &TDelegateOperMode::syncZoomSelect},
        {"omLayer", &TDelegateOperMode::rtnLayer, &TDelegateOperMode::syncLayer},
    };
    Buttons[Count] = button;
    RtnHandlers[Count] = nullptr;
    SyncHandlers[Count] = nullptr;
    for (const Entry& e : entries)
        if (button->objectName() == QLatin1String(e.name)) {
            RtnHandlers[Count] = e.rtn;
            SyncHandlers[Count] = e.sync;
        }
    button->OnMouseDown = [this](QObject* s, Qt::MouseButton b, TShiftState sh, int x, int y) { MouseDown(s, b, sh, x, y); };
    ++Count;
}

void TDelegateOperMode::MouseDown(QObject* sender, Qt::MouseButton button, TShiftState, int, int) {
    if (button == Qt::RightButton) return;
    for (int i = 0; i < Count; ++i)
        if (Buttons[i] == sender) {
            if (RtnHandlers[i]) (this->*RtnHandlers[i])(sender, -1);
            return;
        }
}

void TDelegateOperMode::Synchronize() {
    for (int i = 0; i < Count; ++i)
        if (Buttons[i] && Buttons[i]->Down()) {
            if (SyncHandlers[i]) (this->*SyncHandlers[i])();
            return;
        }
}

void TDelegateOperMode::SetStandardShapesMode() {
    if (!MenuHolder) return;
    const int type = Keeper ? Keeper->ActionType : 1;
    QMenu* popup = MenuHolder->popShapeClassic;
    int mode = ClassicMode;
    auto showItems = [&](bool texts, bool filled) {
        for (QAction* a : itemsOf(MenuHolder->popShapeClassic)) {
            const QString t = a->text();
            if (isOneOf(t, kTextItems, 4)) a->setVisible(texts);
            else if (isOneOf(t, kFilledItems, 6)) a->setVisible(filled);
            else a->setVisible(true);
        }
    };
    switch (type) {
    case 5:
        mode = OrnaMode;
        showItems(false, true);
        break;
    case 6:
        popup = MenuHolder->popShapeSpread;
        mode = SpreadMode;
        break;
    case 7:
        mode = NozzleMode;
        showItems(false, false);
        break;
    case 8:
        popup = MenuHolder->popShapeWarp;
        mode = WarpMode;
        break;
    default:
        showItems(true, true);
        break;
    }
    // The check mark follows the mode in force.
    checkItem(popup, mode);
    setTag(popup, mode);
    StandardMode = mode;
    MenuHolder->ShapePopup = popup;
    ActiveDrawingMode = StandardMode;
}

void TDelegateOperMode::MenuSelection(int id) {
    static const char* const names[] = {"omStandard", "omSpecial", "omSelection", "omPicker",
                                        "omPan",      "omZoomSelect", "omLayer"};
    if (id >= 400 && id <= 406) setOMExternal(QLatin1String(names[id - 400]));
}

void TDelegateOperMode::setOMExternal(const QString& name) {
    if (!MenuSwitchEnabled) return;
    for (int i = 0; i < Count; ++i)
        if (Buttons[i] && Buttons[i]->objectName() == name) {
            if (RtnHandlers[i]) (this->*RtnHandlers[i])(Buttons[i], -1);
            Buttons[i]->SetFDown(true);
            return;
        }
}

void TDelegateOperMode::SetLayersOptions() {
    if (!PaintBook || !Keeper || !Keeper->LayerOptions) return;
    for (int i = 0; i < PaintBook->getPC(); ++i)
        if (TfrmPaint* f = PaintBook->GetFormW(i); f && f->EventsEnabled)
            f->SetLayersOptions(Keeper->LayerOptions->DrawBox != 0, Keeper->LayerOptions->DrawOuter != 0);
}

TfrmPaint* TDelegateOperMode::activePage() const { return PaintBook ? PaintBook->ActivePaintForm() : nullptr; }

// ---------------------------------------------------------------- activation

void TDelegateOperMode::rtnStandard(QObject* sender, int tag) {
    QMenu* p = MenuHolder ? MenuHolder->ShapePopup : nullptr;
    if (!p) return;
    if (sender && tag != tagOf(p)) {
        if (tag >= 0) {
            setTag(p, tag);
            StandardMode = tag;
        } else {
            setTag(p, StandardMode);
        }
        ActiveDrawingMode = tagOf(p);
        sendGlobal(BUS_RECREATE_ACTION);
    }
    const int mode = tagOf(p);
    const int type = Keeper ? Keeper->ActionType : 1;
    if (p == MenuHolder->popShapeSpread) SpreadMode = mode;
    else if (p == MenuHolder->popShapeWarp) WarpMode = mode;
    else if (type == 7) NozzleMode = mode;
    else if (type == 5) OrnaMode = mode;
    else ClassicMode = mode;
    syncStandard();
}

void TDelegateOperMode::rtnSpecial(QObject* sender, int tag) {
    QMenu* p = MenuHolder ? MenuHolder->popSpecial : nullptr;
    if (!p) return;
    if (sender && tag != tagOf(p)) {
        if (tag >= 0) {
            setTag(p, tag);
            SpecialMode = tag;
        } else {
            setTag(p, SpecialMode);
        }
        ActiveDrawingMode = tagOf(p);
        sendGlobal(BUS_RECREATE_ACTION);
    }
    syncSpecial();
}

void TDelegateOperMode::rtnSelection(QObject* sender, int tag) {
    QMenu* p = MenuHolder ? MenuHolder->popSelection : nullptr;
    if (!p) return;
    if (sender && tag != tagOf(p) && tag >= 0) {
        setTag(p, tag);
        struct Row { int tag; TIEMouseInteractItems interact; std::int16_t cursor; };
        static const Row rows[] = {{50, miSelectLasso, 2204},
                                   {51, miSelectPolygon, 2205},
                                   {52, miSelect, 2201},
                                   {53, miSelectCircle, 2202},
                                   {54, miSelectMagicWand, 2203}};
        for (const Row& r : rows)
            if (r.tag == tag) {
                SelectionInteract = r.interact;
                SelectionCursor = r.cursor;
            }
    }
    SelectionMode = tagOf(p);
    syncSelection();
}

void TDelegateOperMode::rtnPicker(QObject*, int) { syncPicker(); }
void TDelegateOperMode::rtnPan(QObject*, int) { syncPan(); }
void TDelegateOperMode::rtnZoomSelect(QObject*, int) { syncZoomSelect(); }

void TDelegateOperMode::rtnLayer(QObject* sender, int tag) {
    QMenu* p = MenuHolder ? MenuHolder->popLayer : nullptr;
    if (!p) return;
    if (sender && tag != tagOf(p)) {
        const int t = tag >= 0 ? tag : LayerMode;
        setTag(p, t);
        if (t == 0) LayerInteract = miMoveLayers | miResizeLayers;
        else if (t == 1) LayerInteract = miMoveLayers | miRotateLayers;
    }
    LayerMode = tagOf(p);
    syncLayer();
}

// ---------------------------------------------------------------- installation in the pages

void TDelegateOperMode::installInPages(int cursor, QMenu* popup, TIEMouseInteractItems interact, int drawingMode,
                                       void (TfrmPaint::*events)(), bool selectionCursor) {
    // The drawing mode lives in the engine's one draw block: written once, for every page.
    if (Keeper && Keeper->DrawParams) Keeper->DrawParams->DrawingMode = drawingMode;
    if (!PaintBook) return;
    for (int i = 0; i < PaintBook->getPC(); ++i) {
        TfrmPaint* f = PaintBook->GetFormW(i);
        if (!f || !f->EventsEnabled) continue;
        TImageEnVect* v = f->PaintView;
        if (cursor >= 0) {
            const int own = v->CursorId();
            // The view's own grip cursors stay while the selection is being edited.
            if (!(selectionCursor && own >= 1786 && own <= 1790)) v->SetCursorId(cursor);
        } else {
            // Shape modes show the cursor of the active page's action (the default without one).
            TfrmPaint* active = activePage();
            const int id = active && active->CurrentAction ? active->CurrentAction->CursorId : 0;
            v->SetCursorId(id);
        }
        f->PopupMenu = popup;
        v->SetMouseInteract(interact);
        (f->*events)();
    }
}

void TDelegateOperMode::syncStandard() {
    installInPages(-1, MenuHolder ? MenuHolder->ShapePopup : nullptr, 0, StandardMode, &TfrmPaint::SetStandardEvents,
                   false);
}
void TDelegateOperMode::syncSpecial() {
    installInPages(-1, MenuHolder ? MenuHolder->popSpecial : nullptr, 0, SpecialMode, &TfrmPaint::SetSpecialEvents,
                   false);
}
void TDelegateOperMode::syncSelection() {
    installInPages(SelectionCursor, MenuHolder ? MenuHolder->popSelection : nullptr, SelectionInteract, 0,
                   &TfrmPaint::SetStandardEvents, true);
}
void TDelegateOperMode::syncPicker() {
    installInPages(2051, MenuHolder ? MenuHolder->popColorPicker : nullptr, 0, 0, &TfrmPaint::SetPickerEvents, false);
}
void TDelegateOperMode::syncPan() { installInPages(2053, nullptr, 0, 0, &TfrmPaint::SetPanEvents, false); }
void TDelegateOperMode::syncZoomSelect() {
    installInPages(2206, nullptr, miSelectZoom, 0, &TfrmPaint::SetStandardEvents, false);
}
void TDelegateOperMode::syncLayer() {
    installInPages(0, MenuHolder ? MenuHolder->popLayer : nullptr, LayerInteract, 0, &TfrmPaint::KillAllEvents, false);
}

// ---------------------------------------------------------------- popup items

void TDelegateOperMode::itemShapeClick(QAction* item) {
    if (!item || !MenuHolder) return;
    // Only the popup in force answers: the others keep their own items connected.
    const bool inForce = MenuHolder->ShapePopup && MenuHolder->ShapePopup->actions().contains(item);
    if (!inForce) return;
    if (groupOf(item) == 0) {
        item->setChecked(true);
        rtnStandard(item, TfrmMenuHolder::TagOf(item));
    } else {
        int tag = TfrmMenuHolder::TagOf(item);
        sendGlobal(BUS_SHAPE_COMMAND, &tag);
    }
}

void TDelegateOperMode::itemSpecialClick(QAction* item) {
    if (!item) return;
    const int group = groupOf(item);
    if (group <= 1) {
        item->setChecked(true);
        rtnSpecial(item, TfrmMenuHolder::TagOf(item));
        return;
    }
    TfrmPaint* page = activePage();
    if (!page || !page->CurrentAction) return;
    TActionBasic* a = page->CurrentAction;
    const int tag = TfrmMenuHolder::TagOf(item);
    if (tag >= 36 && tag <= 38) {
        if (!a->Apply(tag - 36) && a->GetSubAction()) a->GetSubAction()->Apply(tag - 36);
    } else if (tag == 39) {
        if (!a->Reset() && a->GetSubAction()) a->GetSubAction()->Reset();
    }
}

void TDelegateOperMode::itemSelectionClick(QAction* item) {
    if (!item) return;
    const int group = groupOf(item);
    if (group <= 1) {
        item->setChecked(true);
        rtnSelection(item, TfrmMenuHolder::TagOf(item));
        return;
    }
    if (activePage() && OnSelectionCommand) OnSelectionCommand(group, TfrmMenuHolder::TagOf(item));
}

void TDelegateOperMode::itemLayerClick(QAction* item) {
    if (!item || !MenuHolder) return;
    const int group = groupOf(item);
    if (group == 1 || group == 2) {
        if (activePage() && OnLayerCommand) OnLayerCommand(group, TfrmMenuHolder::TagOf(item));
        return;
    }
    item->setChecked(true);
    const int tag = TfrmMenuHolder::TagOf(item);
    if (tag != tagOf(MenuHolder->popLayer)) {
        setTag(MenuHolder->popLayer, tag);
        if (tag == 0) LayerInteract = miMoveLayers | miResizeLayers;
        else if (tag == 1) LayerInteract = miMoveLayers | miRotateLayers;
    }
    LayerMode = tagOf(MenuHolder->popLayer);
    syncLayer();
}

void TDelegateOperMode::itemPickerClick(QAction* item) {
    if (!item) return;
    int entry = TfrmMenuHolder::TagOf(item);
    sendGlobal(BUS_PALETTE_ENTRY_FROM_PICKER, &entry);
}
