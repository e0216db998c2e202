#pragma once
// The seven operation modes in which every page takes mouse input: standard shapes,
// special shapes, selections, colour picker, pan, zoom selection and layers. It remembers
// the drawing mode of each shape menu and installs in every page the cursor, popup menu,
// view interaction, drawing mode and mouse event set of the current mode.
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
    void MenuSelection(int id);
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

    // Runs a selection or layer command of the popup menus (set by the owner; the
    // commands belong to the selection and layer work).
    std::function<void(int group, int tag)> OnSelectionCommand;
    std::function<void(int group, int tag)> OnLayerCommand;

    int Count = 0;
    TqlButton* Buttons[10] = {};
    TRtn RtnHandlers[10] = {};
    TSync SyncHandlers[10] = {};
    int ClassicMode = 1;
    int OrnaMode = 1;
    int NozzleMode = 1;
    int WarpMode = 60;
    int SpreadMode = 1;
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
    std::vector<QMetaObject::Connection> m_connections;
};
