#pragma once
// The tool-panel buttons of the right bar: at most one docked panel shows at a time,
// while panels the painter has floated stay open.
#include "vcl/TShiftState.h"

#include <QString>
#include <Qt>

class QObject;
class TDataKeeper;
class TFormRIBBasic;
class TqlButton;

class TDelegateRIB {
public:
    explicit TDelegateRIB(TDataKeeper* keeper);
    ~TDelegateRIB();
    TDelegateRIB(const TDelegateRIB&) = delete;
    TDelegateRIB& operator=(const TDelegateRIB&) = delete;

    void Add(TqlButton* button, TFormRIBBasic* panel);
    void MouseDown(QObject* sender, Qt::MouseButton button, TShiftState shift, int x, int y);
    void setRIBExternal(TFormRIBBasic* panel);
    void Sync();
    // Toggles the panel of a Tools menu command; false when it is not one.
    bool MenuSelection(const QString& command);
    // The panel registered with a bar button, by the button's name.
    TFormRIBBasic* PanelOf(const QString& button) const;
    // keepRoom: the forms step aside but keep their room, so the page beside them does not move.
    void HideStickyForm(bool keepRoom = false);
    void ShowStickyForm();
    void Realign();

    static constexpr int MaxPanels = 16;
    TFormRIBBasic* Panels[MaxPanels] = {};
    TqlButton* Buttons[MaxPanels] = {};
    int Count = 0;
    TDataKeeper* Keeper = nullptr;
    TFormRIBBasic* BrushPanel = nullptr;
    TFormRIBBasic* TextPanel = nullptr;
    TFormRIBBasic* SelShadowPanel = nullptr;
    TFormRIBBasic* ImageProcPanel = nullptr;
    TFormRIBBasic* PlugInsPanel = nullptr;
    TFormRIBBasic* AssistantPanel = nullptr;
    TFormRIBBasic* LayersPanel = nullptr;
    TFormRIBBasic* AutoBrushPanel = nullptr;
};
