#pragma once
// The seven operation modes in which every page takes mouse input: standard shapes,
// special shapes, selections, colour picker, pan, zoom selection and layers. It remembers
// the drawing mode of each shape menu and installs in every page the cursor, popup menu,
// view interaction, drawing mode and mouse event set of the current mode.
#include "TActionTable.h"
#include "imaging/view/TIEMouseInteract.h"
#include "vcl/TShiftState.h"

#include <QMetaObject>
#include <QString>
#include <Qt>
#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QObject;
class TDataKeeper;
class TPaintBook;
class TfrmMenuHolder;
class TfrmPaint;
class TqlButton;

class TDelegateOperMode {
public:
    using TRtn = void (TDelegateOperMode::*)(QObject*, int);
    using TSync = void (TDelegateOperMode::*)();

    TDelegateOperMode(TPaintBook* book, TDataKeeper* keeper, TfrmMenuHolder* holder);
    ~TDelegateOperMode();
    TDelegateOperMode(const TDelegateOperMode&) = delete;
    TDelegateOperMode& operator=(const TDelegateOperMode&) = delete;

    void Add(TqlButton* button);
    void Synchronize();
    void SetStandardShapesMode();
    // Runs a menu command by its name; false when it is not one of these.
    bool MenuSelection(const QString& command);
    void setOMExternal(const QString& name);
    void SetLayersOptions();
    void MouseDown(QObject* sender, Qt::MouseButton button, TShiftState shift, int x, int y);

    void rtnStandard(QObject* sender, int tag);
    void rtnSpecial(QObject* sender, int tag);
    void rtnSelection(QObject* sender, int tag);
    void rtnPicker(QObject* sender, int tag);
    void rtnPan(QObject* sender, int tag);
    void rtnZoomSelect(QObject* sender, int tag);
    void rtnLayer(QObject* sender, int tag);
    void syncStandard();
    void syncSpecial();
    void syncSelection();
    void syncPicker();
    void syncPan();
    void syncZoomSelect();
    void syncLayer();

    void itemShapeClick(QAction* item);
    void itemSpecialClick(QAction* item);
    void itemSelectionClick(QAction* item);
    void itemLayerClick(QAction* item);
    void itemPickerClick(QAction* item);

    // ---- the command items of the selection popup (Tags 55-67) and of the layer popup
    // (group 1 Mirror and Flip, group 2 the seamless clones), on the active page.
    // Every rectangle and mask is moved into the current layer (the selection lies in
    // layer 0's pixels) and clipped to it before it reaches a bitmap or the engine.
    void SelectionCommand(int tag);
    void LayerCommand(int group, int tag);
    void selCopyToClipboard();
    void selCopyToMask(int mode);
    void selDropShadow(int type);
    void selSaveLoad(bool save);
    void selPasteInto();
    void selStrokeAround();
    void layerMirror(int tag);
    void layerClone(int tag);

    // Asks for a selection file to save or load: the full path, or empty when cancelled.
    // The data dialog unless replaced.
    std::function<QString(bool save)> AskSelectionFile;
    // Shows an information box; the message dialog unless replaced.
    std::function<void(const QString& title, const QString& text)> ShowInfo;

    int Count = 0;
    TqlButton* Buttons[10] = {};
    TRtn RtnHandlers[10] = {};
    TSync SyncHandlers[10] = {};
    // The drawing mode each shape menu was left at, by TShapeMenu (Warp is its last).
    int MenuModes[int(TShapeMenu::Warp) + 1] = {1, 1, 1, 1, 60};
    TPaintBook* PaintBook = nullptr;
    TDataKeeper* Keeper = nullptr;
    TfrmMenuHolder* MenuHolder = nullptr;
    TIEMouseInteractItems SelectionInteract = miSelectLasso;
    TIEMouseInteractItems LayerInteract = miMoveLayers | miResizeLayers;
    std::int16_t SelectionCursor = 2204;
    int ActiveDrawingMode = 1;
    int StandardMode = 1;
    int SelectionMode = 50;
    int SpecialMode = 30;
    int LayerMode = 0;
    bool MenuSwitchEnabled = true;

private:
    // Installs one mode in every page that takes events.
    void installInPages(int cursor, QMenu* popup, TIEMouseInteractItems interact, int drawingMode,
                        void (TfrmPaint::*events)(), bool selectionCursor);
    void connectItems(QMenu* menu, void (TDelegateOperMode::*handler)(QAction*));
    TfrmPaint* activePage() const;
    // The shape menu of the chosen action (its table row's), and the popup that shows it.
    TShapeMenu currentShapeMenu() const;
    QMenu* popupOf(TShapeMenu menu) const;
    std::vector<QMetaObject::Connection> m_connections;
};
