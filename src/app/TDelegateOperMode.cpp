/*
 * Turns a choice of operating mode into a cursor, popup, mouse interaction and event handlers on
 * the pages, and carries out the commands of the selection and layer popups. Buttons and menu
 * commands reach an rtn method, which settles the stored mode and then calls its sync method; the
 * sync methods all end in installInPages. The Tag property of a popup records its chosen item and
 * must agree with the mode field beside it. Commands end a held preview first and hand the
 * selection back to the engine last.
 */
#include "TDelegateOperMode.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "TActionTable.h"
#include "TfrmMenuHolder.h"
#include "actions/TActionBasic.h"
#include "controls/TqlButton.h"
#include "document/TDataKeeper.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "imaging/view/TImageEnVect.h"
#include "bus/sigbus.h"
#include "bus/TfrmDialog.h"
#include "dialogs/TfrmDialogData.h"
#include "document/TCommonFunctions.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQilHelper.h"
#include "document/TQlImage.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TIELayer.h"
#include "vcl/TSafeFile.h"
#include <QFileInfo>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMenu>
#include <algorithm>
#include <cstring>
#include <exception>

namespace {

void* sendGlobal(int code, void* data = nullptr) { return sigbus::Emit(BUS_SIGNAL_GLOBAL, code, data); }

// A null object or one without the property counts as Tag 0, so a popup that was never tagged
// looks as if its item 0 were chosen.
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

// Flattens one level of submenus: a submenu's items take the place of the entry that opens it, and
// separators drop out.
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

// Items are recognised by their exact caption, case included. One whose caption matches neither
// list stays visible in every shape menu, so a changed caption has to be changed here too.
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
    if (MenuHolder) MenuHolder->ShapePopup = nullptr;
    // Chooses the shape popup from the current action type. Without a menu holder it returns at
    // once and StandardMode keeps its initial value.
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
    // These start values repeat the Tags given to the popups above: 50 is the lasso with cursor
    // 2204, as in the table of rtnSelection. Field and Tag must start equal, because the rtn
    // methods copy the Tag back into the field.
    SelectionMode = 50;
    SelectionInteract = miSelectLasso;
    SelectionCursor = 2204;
    SpecialMode = 30;
    LayerInteract = miMoveLayers | miResizeLayers;
    LayerMode = 0;
    ActiveDrawingMode = StandardMode;
    MenuSwitchEnabled = true;
}

// Buttons and menu items are not deleted here and can still fire, and their callbacks capture this
// object, so both kinds are detached.
TDelegateOperMode::~TDelegateOperMode() {
    for (int i = 0; i < Count; ++i)
        if (Buttons[i]) Buttons[i]->OnMouseDown = nullptr;
    for (const QMetaObject::Connection& c : m_connections) QObject::disconnect(c);
}

// The lambda is connected without a context object, so Qt does not drop the connection when this
// delegate goes. Each connection is therefore kept for the destructor to undo.
void TDelegateOperMode::connectItems(QMenu* menu, void (TDelegateOperMode::*handler)(QAction*)) {
    for (QAction* a : itemsOf(menu))
        m_connections.push_back(QObject::connect(a, &QAction::triggered, [this, a, handler] { (this->*handler)(a); }));
}

// The object name decides what a button does, so it must be set before this call. A button with
// another name is still stored, but has no handlers and changes no mode when pressed. Null buttons
// and those past the tenth are ignored.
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
            // The tag -1 stands for a press of the button itself: no popup item was chosen, so the
            // handler goes back to the mode it last held.
            if (const TRtn handler = RtnHandlers[i]) (this->*handler)(sender, -1);
            return;
        }
}

// Installs the mode of the first button found down again, for instance after the pages changed. It
// calls the sync method directly, so no Tag changes and BUS_RECREATE_ACTION is not sent.
void TDelegateOperMode::Synchronize() {
    for (int i = 0; i < Count; ++i)
        if (Buttons[i] && Buttons[i]->Down()) {
            if (const TSync sync = SyncHandlers[i]) (this->*sync)();
            return;
        }
}

TShapeMenu TDelegateOperMode::currentShapeMenu() const {
    const TActionEntry* row = Keeper ? TActionTable::ByType(Keeper->ActionType) : nullptr;
    // An action type without a row in the table, or no keeper at all, gets the classic menu.
    return row ? row->shapeMenu : TShapeMenu::Classic;
}

// Classic, Figures and Outlines share one popup and differ in which items show. The popup alone
// therefore does not tell the menu, which is why MenuModes is indexed by menu.
QMenu* TDelegateOperMode::popupOf(TShapeMenu menu) const {
    if (!MenuHolder) return nullptr;
    switch (menu) {
    case TShapeMenu::Spread: return MenuHolder->popShapeSpread;
    case TShapeMenu::Warp: return MenuHolder->popShapeWarp;
    case TShapeMenu::Classic:
    case TShapeMenu::Figures:
    case TShapeMenu::Outlines: break;
    }
    return MenuHolder->popShapeClassic;
}

void TDelegateOperMode::SetStandardShapesMode() {
    if (!MenuHolder) return;
    // The chosen action's row says which menu it offers and which of its items show.
    const TShapeMenu menu = currentShapeMenu();
    QMenu* popup = popupOf(menu);
    // Each menu remembers its own last mode, so coming back to an action with that menu brings its
    // shape back too.
    const int mode = MenuModes[int(menu)];
    if (popup == MenuHolder->popShapeClassic) {
        // Classic shows texts and filled shapes, Figures hides the texts but keeps the filled
        // shapes, and Outlines hides both. The settings are written afresh each time because the
        // three menus share these items.
        const bool texts = menu == TShapeMenu::Classic, filled = menu != TShapeMenu::Outlines;
        for (QAction* a : itemsOf(popup)) {
            const QString t = a->text();
            if (isOneOf(t, kTextItems, 4)) a->setVisible(texts);
            else if (isOneOf(t, kFilledItems, 6)) a->setVisible(filled);
            else a->setVisible(true);
        }
    }
    // The check mark follows the mode in force.
    checkItem(popup, mode);
    setTag(popup, mode);
    StandardMode = mode;
    MenuHolder->ShapePopup = popup;
    // Nothing reaches the pages or the engine's draw block from here; that waits for a sync
    // method, through Synchronize() or a press.
    ActiveDrawingMode = StandardMode;
}

bool TDelegateOperMode::MenuSelection(const QString& command) {
    struct Route { const char* command; const char* button; };
    static const Route routes[] = {{"ActionStandardShapes", "omStandard"}, {"ActionSpecialShapes", "omSpecial"},
                                   {"ActionSelections", "omSelection"},    {"ActionColorPicker", "omPicker"},
                                   {"ActionPanImage", "omPan"},            {"ActionZoomSelection", "omZoomSelect"},
                                   {"ActionManiuplateLayers", "omLayer"}};
    for (const Route& r : routes)
        if (command == QLatin1String(r.command)) {
            // The command counts as handled even when the switch is disabled or the button was
            // never added, so the caller does not try it elsewhere.
            setOMExternal(QLatin1String(r.button));
            return true;
        }
    return false;
}

void TDelegateOperMode::setOMExternal(const QString& name) {
    // This switch blocks mode changes by menu command or by name; presses on the buttons go
    // through MouseDown, which does not look at it.
    if (!MenuSwitchEnabled) return;
    for (int i = 0; i < Count; ++i)
        if (Buttons[i] && Buttons[i]->objectName() == name) {
            // Handlers are taken out of their tables before the call (here and in the other
            // delegates): with -O0 and the sanitizers, GCC 12 made a call straight through an
            // array element of member-function pointers index the array with a garbage value.
            TqlButton* const button = Buttons[i];
            if (const TRtn handler = RtnHandlers[i]) (this->*handler)(button, -1);
            button->SetFDown(true);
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
    // A null sender skips the change and just installs the mode again. With Tag 3 in force, item 5
    // sets Tag, StandardMode and ActiveDrawingMode to 5 and has the action recreated; choosing 5
    // again recreates nothing. A button press, with -1, puts StandardMode back into the Tag and
    // always recreates, since the special shapes may have taken ActiveDrawingMode meanwhile.
    if (sender && tag != tagOf(p)) {
        if (tag >= 0) {
            setTag(p, tag);
            StandardMode = tag;
        } else {
            setTag(p, StandardMode);
        }
        ActiveDrawingMode = tagOf(p);
        // Sent after ActiveDrawingMode is set, so that whoever answers finds the new mode in
        // place.
        sendGlobal(BUS_RECREATE_ACTION);
    }
    // The menu in force keeps the mode; it is the chosen action's unless the action changed
    // since the menu was put in force.
    TShapeMenu menu = currentShapeMenu();
    if (popupOf(menu) != p)
        menu = p == MenuHolder->popShapeSpread ? TShapeMenu::Spread
             : p == MenuHolder->popShapeWarp   ? TShapeMenu::Warp
                                               : TShapeMenu::Classic;
    // Stored for SetStandardShapesMode, which reads it when this menu is next put in force.
    MenuModes[int(menu)] = tagOf(p);
    syncStandard();
}

void TDelegateOperMode::rtnSpecial(QObject* sender, int tag) {
    QMenu* p = MenuHolder ? MenuHolder->popSpecial : nullptr;
    if (!p) return;
    // Works as in rtnStandard, with SpecialMode as the remembered value. Both write the one
    // ActiveDrawingMode, so the group pressed last owns it.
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
    // A button press, with -1, leaves the selection shape alone. No action is recreated either:
    // selecting is done by the view's own mouse interaction, not by a painting action.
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

// Picker, pan and zoom have no variants to remember, so a press just installs them.
void TDelegateOperMode::rtnPicker(QObject*, int) { syncPicker(); }
void TDelegateOperMode::rtnPan(QObject*, int) { syncPan(); }
void TDelegateOperMode::rtnZoomSelect(QObject*, int) { syncZoomSelect(); }

void TDelegateOperMode::rtnLayer(QObject* sender, int tag) {
    QMenu* p = MenuHolder ? MenuHolder->popLayer : nullptr;
    if (!p) return;
    if (sender && tag != tagOf(p)) {
        // A button press goes back to LayerMode. Moving is allowed in both variants; 0 adds
        // resizing and 1 adds rotating.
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
    // The engine's mode is already written by now, so it changes even without a book.
    if (!PaintBook) return;
    for (int i = 0; i < PaintBook->getPC(); ++i) {
        TfrmPaint* f = PaintBook->GetFormW(i);
        // A page with its events disabled keeps its cursor, popup and handlers until a later sync
        // finds it enabled.
        if (!f || !f->EventsEnabled) continue;
        TImageEnVect* v = f->PaintView;
        if (cursor >= 0) {
            // A view showing 1788 keeps it while selecting, but one left with the pan cursor 2053
            // gets the selection cursor.
            const int own = v->CursorId();
            // The view's own grip cursors stay while the selection is being edited.
            if (!(selectionCursor && own >= 1786 && own <= 1790)) v->SetCursorId(cursor);
        } else {
            // Shape modes show the cursor of the active page's action (the default without one).
            TfrmPaint* active = activePage();
            // The id comes from the active page's action, not from that of the page being set up,
            // so the pages all show the same cursor.
            const int id = active && active->CurrentAction ? active->CurrentAction->CursorId : 0;
            v->SetCursorId(id);
        }
        // The page gets the popup in picker mode as well, since only the view's own right click
        // has to stay free. Pan and zoom pass null, which clears the popup of the mode before.
        f->PopupMenu = popup;
        // A right click on the view opens the mode's popup; the picker opens its own on release.
        v->PopupMenu = events == &TfrmPaint::SetPickerEvents ? nullptr : popup;
        v->SetMouseInteract(interact);
        (f->*events)();
    }
}

// The cursor -1 asks installInPages for the action's own cursor. StandardMode is what the engine's
// draw block receives as its drawing mode.
void TDelegateOperMode::syncStandard() {
    installInPages(-1, MenuHolder ? MenuHolder->ShapePopup : nullptr, 0, StandardMode, &TfrmPaint::SetStandardEvents,
                   false);
}
void TDelegateOperMode::syncSpecial() {
    installInPages(-1, MenuHolder ? MenuHolder->popSpecial : nullptr, 0, SpecialMode, &TfrmPaint::SetSpecialEvents,
                   false);
}
// The drawing mode is 0 here, and the last argument keeps the grip cursors when a sync falls into
// the editing of a selection.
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
// The reverse of the shape modes: the page's own handlers are removed and the view itself moves,
// resizes or rotates layers, as LayerInteract allows.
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
        // Clicking a checkable item can toggle it off, so the chosen one is checked explicitly; a
        // second click on the current shape then leaves its mark in place.
        item->setChecked(true);
        rtnStandard(item, TfrmMenuHolder::TagOf(item));
    } else {
        // The bus carries a pointer to this local, so a receiver has to read the value during the
        // call and must not keep the pointer.
        int tag = TfrmMenuHolder::TagOf(item);
        sendGlobal(BUS_SHAPE_COMMAND, &tag);
    }
}

void TDelegateOperMode::itemSpecialClick(QAction* item) {
    if (!item) return;
    const int group = groupOf(item);
    // Groups 0 and 1 choose a special shape; the higher groups are commands for the action of the
    // active page and need both to exist.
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
        // The tag becomes a number from 0, so 37 calls Apply(1). The action is asked first, and
        // its sub-action gets the call just when the action answers false.
        if (!a->Apply(tag - 36) && a->GetSubAction()) a->GetSubAction()->Apply(tag - 36);
    } else if (tag == 39) {
        if (!a->Reset() && a->GetSubAction()) a->GetSubAction()->Reset();
    }
}

void TDelegateOperMode::itemSelectionClick(QAction* item) {
    if (!item) return;
    // Tags 55-67 are commands, whatever their group; the others choose the selection shape.
    const int tag = TfrmMenuHolder::TagOf(item);
    if (tag < 55 || tag > 67) {
        item->setChecked(true);
        rtnSelection(item, tag);
        return;
    }
    // A command needs a page to work on, whereas a shape can be chosen above without one.
    if (activePage()) SelectionCommand(tag);
}

void TDelegateOperMode::itemLayerClick(QAction* item) {
    if (!item || !MenuHolder) return;
    const int group = groupOf(item);
    // Groups 1 and 2 are commands, mirror and clone, and leave the mode as it is. Items of other
    // groups choose how layers are handled.
    if (group == 1 || group == 2) {
        if (activePage()) LayerCommand(group, TfrmMenuHolder::TagOf(item));
        return;
    }
    item->setChecked(true);
    const int tag = TfrmMenuHolder::TagOf(item);
    // This repeats the mapping of rtnLayer instead of calling it, so a new layer mode has to be
    // added in both places.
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
    // As with the shape commands, the receiver gets a pointer to a local and must read it before
    // the call returns.
    sendGlobal(BUS_PALETTE_ENTRY_FROM_PICKER, &entry);
}

// ================================================================ selection and layer commands

namespace {

// The current layer of a page: its container, its view layer and its place on layer 0.
struct CurrentLayer {
    TfrmPaint* page = nullptr;
    TImageEnVect* view = nullptr;
    TImageContainer* c = nullptr;
    TIELayer* layer = nullptr;
    int x = 0;
    int y = 0;
    // Has to be checked before toLayer or layerMask, which use the container without looking. A
    // page without a view, container, bitmap or layer gives false.
    bool valid() const { return page && view && c && c->Image && c->Bitmap && layer; }
    // A rectangle of layer 0's pixels moved into the layer and clipped to it.
    TRect toLayer(TRect r) const {
        // With the layer at (100, 50) and 200 by 100 pixels, the rectangle (80, 60, 150, 120)
        // moves to (-20, 10, 50, 70) and is clipped to (0, 10, 50, 70).
        r.Offset(-x, -y);
        return r.Intersected(TRect(0, 0, c->Width, c->Height));
    }
};

CurrentLayer currentOf(TfrmPaint* page) {
    CurrentLayer l;
    if (!page || !page->PaintView) return l;
    l.page = page;
    l.view = page->PaintView;
    // The container comes from the page and the layer from the view, so the two must stand for the
    // same layer; the position is read from one and the size from the other.
    l.c = page->CurrentContainer;
    l.layer = l.view->Layers(l.view->LayersCurrent());
    if (l.layer) {
        l.x = l.layer->PosX;
        l.y = l.layer->PosY;
    }
    return l;
}

// The view's selection mask moved into the layer: an 8-bit bitmap of the layer's size,
// 0 wherever the selection does not reach.
bool layerMask(const CurrentLayer& l, TIEBitmap& out) {
    // False means the bitmap could not be allocated. Having no selection is no failure: it gives a
    // mask that is 0 throughout.
    if (!out.Allocate(l.c->Width, l.c->Height, ie8g)) return false;
    out.Fill(0);
    const TIEBitmap& mask = *l.view->SelectionMask();
    if (mask.IsEmpty()) return true;
    // Clipped to both the mask and the layer, so the row copies stay inside both bitmaps. The mask
    // lies in layer 0's pixels: with the layer at (100, 50), pixel (10, 5) of the result is read
    // from (110, 55) of the mask.
    const TRect r = l.toLayer(TRect(0, 0, mask.Width(), mask.Height()));
    for (int y = r.Top; y < r.Bottom; ++y)
        std::memcpy(out.ScanLine(y) + r.Left, mask.ScanLine(y + l.y) + r.Left + l.x, size_t(r.Width()));
    return true;
}

// Puts a value back when the scope ends, whichever way it ends.
template <typename T> struct Restore {
    T* field;
    T saved;
    explicit Restore(T* f) : field(f), saved(f ? *f : T{}) {}
    ~Restore() {
        if (field) *field = saved;
    }
    // A copy would write the old value back at its own end too, perhaps over a later change, so
    // copying is ruled out.
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;
};

// A preview held on the page (P key) is an uncommitted edit: end it before a command
// records or commits anything, so that its rollback cannot take the command along.
void endPreview(TfrmPaint* page) {
    if (!page || !page->PreviewKeyHeld) return;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PREVIEW_OFF, page);
    // Cleared so that the preview is not ended a second time by the next command.
    page->PreviewKeyHeld = 0;
}

// Save (when the rules ask for it) and feather the selection; undone by unfeather().
void feather(TImageEnVect* v, const structSelectionSettings* s) {
    // Saved before feathering, so that what comes back later is the selection with its own edge. A
    // caller must reach unfeather() with the same settings on every path after this, or the
    // selection stays feathered.
    if (s && s->RestoreSelection) v->SaveSelection();
    v->MakeSelectionFeather(s ? s->Feather : 0);
}
void unfeather(TImageEnVect* v, const structSelectionSettings* s) {
    // The feather is taken off even when nothing was saved; the saved selection, if there is one,
    // then replaces what is left.
    v->MakeSelectionFeather(0);
    if (s && s->RestoreSelection) v->RestoreSelection(true, iersMoveToAdapt);
}

void mirrorAlpha(TIEBitmap* b, int kind) {
    // Without an alpha channel there is nothing to turn and the call does nothing.
    TIEBitmap* a = b && b->HasAlphaChannel() ? b->AlphaChannel() : nullptr;
    if (!a) return;
    // Kind 1 reverses the pixels within each row, left to right. Any other kind swaps whole rows,
    // top with bottom: with 5 rows, 0 changes with 4 and 1 with 3, and row 2 stays, which is why
    // the loop stops at half the height.
    const int w = a->Width(), h = a->Height();
    if (kind == 1)
        for (int y = 0; y < h; ++y) std::reverse(a->ScanLine(y), a->ScanLine(y) + w);
    else
        for (int y = 0; y < h / 2; ++y) std::swap_ranges(a->ScanLine(y), a->ScanLine(y) + w, a->ScanLine(h - 1 - y));
}

} // namespace

void TDelegateOperMode::SelectionCommand(int tag) {
    TfrmPaint* page = activePage();
    if (!page || !page->PaintView) return;
    endPreview(page);
    TImageEnVect* v = page->PaintView;
    switch (tag) {
    case 55:
        v->InvertSelection();
        break;
    case 56:
        // The engine deletes by the selection it holds itself, so this comes before the view's
        // selection is dropped and the two are brought in line below.
        kreDeleteSelection();
        v->Deselect();
        break;
    case 57: selCopyToClipboard(); break;
    // The argument picks how the mask is written: 2 merges the selection into it, 1 replaces it.
    case 58: selCopyToMask(2); break;
    case 59: selCopyToMask(1); break;
    case 60: selDropShadow(1); break;
    case 61: selDropShadow(2); break;
    case 62: selSaveLoad(true); break;
    case 63: selSaveLoad(false); break;
    case 64: selPasteInto(); break;
    case 65: selStrokeAround(); break;
    case 66:
        // Without a selection the one saved earlier is kept. Nothing changed, so the engine needs
        // no update either.
        if (!v->Selected()) return;
        v->DiscardSavedSelection();
        v->SaveSelection();
        break;
    case 67:
        // Restoring takes the selection out of the store, so it is saved again at once and the
        // command can be repeated.
        if (v->RestoreSelection(true, iersMoveToAdapt)) v->SaveSelection();
        break;
    default:
        return;
    }
    // The engine holds the selection at the current layer's size and place, or none.
    if (activePage() == page) page->SyncEngineSelection(true);
}

void TDelegateOperMode::selCopyToClipboard() {
    CurrentLayer l = currentOf(activePage());
    if (!l.valid() || !l.view->Selected()) return;
    const structSelectionSettings* s = Keeper ? Keeper->SelectionSettings : nullptr;
    feather(l.view, s);
    // The selected part with the layer's alpha (opaque without one); the layer keeps its format.
    const QImage part = l.view->Selection().CopySelected(*l.c->Bitmap, l.x, l.y, true);
    // An empty result leaves the clipboard's earlier content in place.
    if (!part.isNull()) QApplication::clipboard()->setImage(part);
    l.c->ClearMask(msInternal);
    unfeather(l.view, s);
}

void TDelegateOperMode::selCopyToMask(int mode) {
    TfrmPaint* page = activePage();
    CurrentLayer l = currentOf(page);
    if (!l.valid() || !l.view->Selected()) return;
    // The mask is made by whoever answers the bus, so it may still be absent afterwards.
    if (!l.c->MaskImage) sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_CREATE_AUTO_MASK, nullptr);
    // Without an assistant panel to make the mask there is nothing to write into.
    l = currentOf(page);
    // The layer was looked up again just above, since the answer to the signal may have changed
    // the container or its mask.
    if (!l.valid() || !l.c->MaskImage || !l.c->MaskImage->Bitmap) return;
    TIEBitmap* dest = l.c->MaskImage->Bitmap;
    // The steps below work pixel for pixel on 8-bit data, so a mask of another size or format is
    // left alone.
    if (dest->Width() != l.c->Width || dest->Height() != l.c->Height || dest->PixelFormat() != ie8g) return;
    const structSelectionSettings* s = Keeper ? Keeper->SelectionSettings : nullptr;
    feather(l.view, s);
    TIEBitmap selection;
    if (layerMask(l, selection)) {
        if (mode == 1) {
            // The whole mask is overwritten, so it becomes 0 wherever the selection does not
            // reach. The merge below works with what the mask already held.
            selection.CopyRectTo(*dest, 0, 0, 0, 0, l.c->Width, l.c->Height);
        } else {
            // Borrowed, because the bitmap is a local that frees itself; an owning wrapper would
            // free it a second time.
            TQlImage wrapped(&selection, mhBorrow);
            TCommonFunctions::MergeHigh(&wrapped, l.c->MaskImage);
        }
    }
    // Outside the condition, so the selection gets its own edge back even when the mask could not
    // be allocated.
    unfeather(l.view, s);
    l.c->ClearMask(msInternal);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
}

void TDelegateOperMode::selDropShadow(int type) {
    CurrentLayer l = currentOf(activePage());
    if (!l.valid() || !l.view->Selected() || !Keeper || !Keeper->ShadowParams) return;
    // The engine is told the kind of shadow through the shared parameters. The user's own setting
    // returns at the end of the scope, on the early return as well.
    Restore<std::int32_t> type0(&Keeper->ShadowParams->ShadowType);
    Keeper->ShadowParams->ShadowType = type;
    const TRect bounds = l.toLayer(l.view->GetSelectedRect());
    // A selection lying wholly beside the layer ends the command before the engine is touched.
    if (bounds.IsEmpty()) return;
    kreSelectSurfaceById(l.c->SurfaceId);
    l.c->ClearMask(msInternal);
    const TkreRect r = toKre(bounds);
    if (kreDropShadow(&r, 1)) {
        // Committed with its undo step: a later preview's rollback must not take it away.
        TUndoStep step;
        // Begun after the engine has drawn, unlike the Begin() calls elsewhere here, which come
        // before their change.
        step.BeginRecorded(l.c);
        step.Commit();
    }
    l.c->ClearMask(msInternal);
    l.view->Update();
}

void TDelegateOperMode::selSaveLoad(bool save) {
    TfrmPaint* page = activePage();
    if (!page) return;
    TImageEnVect* v = page->PaintView;
    // Saving needs a selection to write; loading brings its own and goes on without one.
    if (save && !v->Selected()) return;
    QString path;
    // When set, this callback supplies the path and no dialog opens. An empty path from either
    // source means the user gave up.
    if (AskSelectionFile) {
        path = AskSelectionFile(save);
    } else {
        TfrmDialogData dialog(page->window(), Keeper);
        dialog.setFixedHeight(160);
        dialog.Mode = save ? 1005 : 1006;
        dialog.DataName = QStringLiteral("selection");
        dialog.Extension = QStringLiteral(".sel");
        dialog.Folder = Keeper && Keeper->CommonBlock ? Keeper->CommonBlock->UserDataDir : QString();
        // The user's data folder is made on first use, so the dialog can list it.
        if (save && !dialog.Folder.isEmpty()) TSafeFile::MakeFolder(dialog.Folder);
        if (dialog.exec() == 1) path = dialog.FileName;
    }
    if (path.isEmpty()) return;
    if (!save) {
        v->LoadSelectionFromFile(path, iersMoveToAdapt);
        return;
    }
    QString error;
    // The folder is made first, as the path may name one that does not exist yet; a failure in
    // either call leads to the message below.
    if (TSafeFile::MakeFolder(QFileInfo(path).absolutePath(), &error) && v->SaveSelectionToFile(path, &error)) return;
    if (error.isEmpty()) error = QStringLiteral("Cannot write %1.").arg(path);
    // Escaped because the message is shown as markup and a path may contain signs such as & or <.
    if (ShowInfo) ShowInfo(QStringLiteral("Error"), error.toHtmlEscaped());
    else if (qilDialog) qilDialog->DisplayInfo(QStringLiteral("Error"), error.toHtmlEscaped());
}

void TDelegateOperMode::selPasteInto() {
    TfrmPaint* page = activePage();
    CurrentLayer l = currentOf(page);
    if (!l.valid() || !l.view->Selected()) return;
    const TRect sel = l.view->GetSelectedRect();
    const TRect region = l.toLayer(sel);
    // Checked before any work: the selection must reach the layer and the clipboard must hold a
    // picture.
    if (region.IsEmpty() || !TImageEnProc::IsClipboardAvailable()) return;
    TIEBitmap pasted;
    try {
        TImageEnProc proc(&pasted);
        if (!proc.PasteFromClipboard(iecpAuto) || pasted.IsEmpty()) return;
        // A picture without alpha is made fully opaque, as the rendering and the alpha merge below
        // read that channel.
        if (!pasted.HasAlphaChannel()) pasted.AlphaFill(255);
        const int filter = Keeper ? Keeper->SelectionSettings->PasteResize : 9;
        // Scaled to the whole selection rectangle, not to the clipped region, so a selection
        // reaching past the layer shows the matching part of the picture instead of a squeezed
        // one. The filter number is held within 0 to 11 before the cast.
        if (!proc.Resample(sel.Width(), sel.Height(), TResampleFilter(std::clamp(filter, 0, 11)))) return;
    } catch (...) {
        // The layer has not been touched yet and no step is open, so giving up needs no cleaning
        // up.
        return;
    }
    // Rendered into a copy of the region, then blended into the layer through the
    // selection mask, so that pixels change only under the selection.
    TIEBitmap* layerBitmap = l.c->Bitmap;
    const bool layerAlpha = layerBitmap->HasAlphaChannel();
    TIEBitmap work(region.Width(), region.Height(), ie24RGB);
    layerBitmap->CopyRectTo(work, region.Left, region.Top, 0, 0, region.Width(), region.Height(), layerAlpha);
    // The pasted picture's place in the work copy.
    const int px = sel.Left - l.x - region.Left, py = sel.Top - l.y - region.Top;
    // Taking the larger alpha lets the pasted picture show where the layer was transparent,
    // without thinning what was already there.
    if (layerAlpha) pasted.MergeAlphaRectTo(work, 0, 0, px, py, sel.Width(), sel.Height(), iemmMax);
    const int op = Keeper ? Keeper->SelectionSettings->PasteBlend : 0;
    pasted.RenderToTIEBitmap(work, TRect(px, py, px + sel.Width(), py + sel.Height()),
                             TRect(0, 0, pasted.Width(), pasted.Height()), true, 255, 1.0, rfNone,
                             TIERenderOperation(std::clamp(op, 0, 43)));
    TUndoStep step;
    // Opened before the first pixel is written, as the step has to know the old pixels. If it
    // cannot begin, the layer stays unchanged.
    if (!step.Begin(l.c, &region)) return;
    const TIEBitmap& mask = *l.view->SelectionMask();
    for (int y = 0; y < region.Height(); ++y) {
        // The mask is read in layer 0's pixels, hence the layer's position is added back; the
        // layer is addressed without it, at three bytes a pixel, and the work copy from its own
        // corner.
        const std::uint8_t* m = mask.ScanLine(region.Top + y + l.y) + region.Left + l.x;
        std::uint8_t* d = layerBitmap->ScanLine(region.Top + y) + 3 * region.Left;
        const std::uint8_t* s = work.ScanLine(y);
        std::uint8_t* da = layerAlpha ? layerBitmap->AlphaChannel()->ScanLine(region.Top + y) + region.Left : nullptr;
        const std::uint8_t* sa = layerAlpha ? work.AlphaChannel()->ScanLine(y) : nullptr;
        for (int x = 0; x < region.Width(); ++x) {
            const int k = m[x];
            if (k == 0) continue;
            // The mask value weighs the change, with 127 added for rounding. From 100 towards 200
            // at mask 128 the sum is 12927, divided by 255 gives 50, and the pixel becomes 150.
            for (int ch = 0; ch < 3; ++ch) d[3 * x + ch] = std::uint8_t(d[3 * x + ch] + ((s[3 * x + ch] - d[3 * x + ch]) * k + 127) / 255);
            if (da) da[x] = std::uint8_t(da[x] + ((sa[x] - da[x]) * k + 127) / 255);
        }
    }
    step.Commit();
}

void TDelegateOperMode::selStrokeAround() {
    TfrmPaint* page = activePage();
    CurrentLayer l = currentOf(page);
    if (!l.valid() || !l.view->Selected() || !Keeper || !Keeper->RenderParams) return;
    TImageEnVect* v = l.view;
    // Objects already in the view have indexes below this number, so the clean-up and the drawing
    // loop leave them alone.
    const int first = v->ObjectsCount();
    // The outlines go again on every way out; the render switches come back as they were.
    struct Outlines {
        TImageEnVect* v;
        int first;
        ~Outlines() {
            while (v->ObjectsCount() > first) v->RemoveObject(v->GetObjFromIndex(v->ObjectsCount() - 1));
        }
    } outlines{v, first};
    Restore<bool> clipping(&Keeper->RenderParams->SelClipping);
    Restore<bool> commit(&Keeper->RenderParams->CommitAfterApply);
    v->CreatePolygonsFromSelection();
    // A stroke along the edge lies partly outside the selection, so clipping to it would cut the
    // line.
    Keeper->RenderParams->SelClipping = false;
    // The outlines are drawn one by one but belong to one undo step, so the engine must not commit
    // after each; step.Commit() does it once for all.
    Keeper->RenderParams->CommitAfterApply = false;

    TkreShapeParams shape{};
    if (const structGeneralOptions* g = Keeper->GeneralOptions) {
        shape.PolySimplifyPolyline = g->PolySimplifyPolyline != 0;
        shape.PolySimplifyAlgorithm = g->PolySimplifyAlgorithm;
        shape.PolySimplifyDPTolerance = g->PolySimplifyDPTolerance;
        shape.PolySimplifyExtra = g->PolySimplifyExtra;
        shape.PolygonModification = g->PolygonModification;
    }
    shape.Rotation = 0;
    shape.Centre = TkrePoint{0, 0};
    shape.Filled = false;
    shape.Outlined = true;
    // Left open because the loop below closes each outline itself by repeating its first point.
    shape.Closed = false;

    const int w = Keeper->BrushCommon ? std::max(1, int(Keeper->BrushCommon->Size)) : 1;
    TRect grown = v->GetSelectedRect();
    // The stroke spreads to both sides of the edge, so the step has to cover more than the
    // selection: with a brush of 5, (10, 10, 50, 40) grows to (5, 5, 55, 45).
    grown = TRect(grown.Left - w, grown.Top - w, grown.Right + w, grown.Bottom + w);
    const TRect region = l.toLayer(grown);
    if (region.IsEmpty()) return;
    TUndoStep step;
    if (!step.Begin(l.c, &region)) return;
    // Runs from the last object down, because each one is removed after it is drawn; removing the
    // highest index leaves those below where they were.
    for (int i = v->ObjectsCount() - 1; i >= first; --i) {
        const int h = v->GetObjFromIndex(i);
        std::vector<TPoint> points = v->GetObjPolylinePoints(h);
        // Each outline is drawn all around: back to its first point, in the layer's pixels.
        if (points.size() > 1) points.push_back(points.front());
        for (TPoint& p : points) {
            p.X -= l.x;
            p.Y -= l.y;
        }
        // An outline without points is skipped but still removed.
        if (!points.empty()) kreDrawPoly(kreCast(points.data()), int(points.size()), &shape, 1);
        v->RemoveObject(h);
    }
    step.Commit();
    l.c->ClearMask(msInternal);
}

void TDelegateOperMode::LayerCommand(int group, int tag) {
    TfrmPaint* page = activePage();
    if (!page) return;
    endPreview(page);
    if (group == 1) layerMirror(tag);
    else if (group == 2) layerClone(tag);
    // Same check as after a selection command: the page is used just when it is still the active
    // one.
    if (activePage() == page) page->SyncEngineSelection(true);
}

void TDelegateOperMode::layerMirror(int tag) {
    CurrentLayer l = currentOf(activePage());
    if (!l.valid() || (tag != 2 && tag != 3)) return;
    // Tag 2 gives kind 1, which mirrors left to right, and tag 3 gives kind 0, top to bottom;
    // mirrorAlpha reads the number the same way.
    const int kind = tag == 3 ? 0 : 1;
    TUndoStep step;
    // No rectangle is given, as mirroring moves pixels across the whole layer.
    step.Begin(l.c);
    const bool done = TQilHelper::IppInstalled ? ippApplyMirror(nullptr, kind) : kreProcMirror(nullptr, kind);
    // The engine turns the colours; the alpha goes along.
    if (done) mirrorAlpha(l.c->Bitmap, kind);
    step.Commit();
    // The layer lists show the turned picture.
    sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
}

void TDelegateOperMode::layerClone(int tag) {
    TfrmPaint* page = activePage();
    CurrentLayer l = currentOf(page);
    if (!l.valid() || tag < 1 || tag > 3) return;
    TImageContainer* b = page->BackgroundContainer;
    auto info = [this](const QString& title, const QString& text) {
        if (ShowInfo) ShowInfo(title, text);
        else if (qilDialog) qilDialog->DisplayInfo(title, text);
    };
    // The clone is written into the background, so the current layer has to be another one.
    if (!b || l.c == b) {
        info(QStringLiteral("Stop"),
             QStringLiteral("Lua extension: you're trying to clone image to itself...not too much sense, innit?"));
        return;
    }
    if (!b->Image || !b->Bitmap) return;
    const QString script = (Keeper && Keeper->CommonBlock ? Keeper->CommonBlock->LuaExtensionsDir : QString()) +
                           QStringLiteral("EXT OpenCV Seamless Cloning.lua");
    // The layer's place on the background, clipped to it.
    const TRect target = TRect(l.x, l.y, l.x + l.c->Width, l.y + l.c->Height).Intersected(TRect(0, 0, b->Width, b->Height));
    // A layer at (-20, 30) of 100 by 50 pixels on a 300 by 200 background gives (0, 30, 80, 80).
    // One lying wholly outside gives nothing to clone onto.
    if (target.IsEmpty()) return;
    TIEBitmap* source = l.c->Bitmap;
    // The layer's transparency limits what is cloned; without an alpha channel the script gets no
    // mask.
    TIEBitmap* customMask = source->HasAlphaChannel() ? source->AlphaChannel() : nullptr;
    QString error;
    bool ok = false;
    TUndoStep step;
    // The step belongs to the background, the picture that changes, although another layer is
    // current.
    step.Begin(b, &target);
    // An exception from the script becomes an error text here, so the old pixels still go back and
    // the current layer's surface is selected again.
    try {
        ok = TCommonFunctions::LuaExecuteSilent(script, source, b->Bitmap, nullptr, &target, nullptr, nullptr, source,
                                                customMask, QString::number(tag), error, true);
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("unknown failure.");
    }
    if (ok) {
        step.Commit({.Report = false});
        if (Keeper) {
            Keeper->HintPoint = TPoint(QCursor::pos());
            Keeper->HintTitle = QStringLiteral("Done");
            Keeper->HintText = QStringLiteral("Layer cloned onto background canvas.\r\nMove layer to see the result.\r\n");
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SHOW_BALLOON, nullptr);
        }
    } else {
        // Whatever the script wrote before it failed goes back, wherever it wrote.
        step.Revert();
        kreSelectSurfaceById(b->SurfaceId);
        kreRollbackRect(nullptr);
    }
    if (b->View) b->View->Update();
    // The failure branch selects the background's surface, so the current layer's is chosen again
    // whatever the outcome.
    kreSelectSurfaceById(l.c->SurfaceId);
    // Told last, when pixels and surface are back in order, because a message may run its own
    // event loop and let the page repaint.
    if (!ok)
        info(QStringLiteral("Error"), QStringLiteral("Lua extension: ") + error + QStringLiteral(" Cloning not performed."));
}
