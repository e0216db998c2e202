#pragma once
#include "TFormActionBasic.h"

#include <functional>

class CollapsibleGroup;
class ColorPickerDropDown;
class QComboBox;
class QLabel;
class TAdvSmoothListBox;
class TcxRadioGroup;
class TFormLayout;
class TqlButton;
class TqlCheckLabel;
class TqlSpinSlider;

// The warping form (action 8): the warp mode, the channels, capacity and selection bound,
// and per mode the strength (with the smear function for smear and move), the quadrangle
// transform (three buttons) or the mesh (tile counts, method, "Apply"). Writes the keeper's
// warp settings; the quadrangle and mesh buttons warp the current layer themselves, over
// the figure the warp action's grip shape shows.
class TFormActionWarp : public TFormActionBasic {
    Q_OBJECT
public:
    static const QStringList& ModeNames();

    TFormActionWarp(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TFormActionWarp() override;
    QString ActionName() override;
    void UpdateData(TImageContainer* container) override;
    void PrepareToClose() override;

    void SetWarpTabs();
    void listBoxModesItemSelected(int index);
    void comboStrengthPropertiesChange();
    void rbgSmearFunctionPropertiesChange();
    void editMeshTilesValueChange(bool across);
    void rbgMeshConPropertiesChange();
    void comboQuadColorDropDownFooterButtonClick();
    // "Full House" (0), "Quad -> Rect" (1), "Rect ->Quad" (2).
    void btnQRClick(int which);
    void btnMeshConApplyClick();

    TFormLayout* dxLayoutControl1 = nullptr;
    CollapsibleGroup* groupModes = nullptr;
    CollapsibleGroup* groupOptions = nullptr;
    CollapsibleGroup* groupStrength = nullptr;
    CollapsibleGroup* groupQuad = nullptr;
    CollapsibleGroup* groupMesh = nullptr;
    TAdvSmoothListBox* listBoxModes = nullptr;
    TqlCheckLabel* chkAntialias = nullptr;
    TqlCheckLabel* chkBlue = nullptr;
    TqlCheckLabel* chkGreen = nullptr;
    TqlCheckLabel* chkRed = nullptr;
    TqlSpinSlider* editCapacity = nullptr;
    QLabel* labSelection = nullptr;
    QComboBox* comboSelection = nullptr;
    QComboBox* comboStrength = nullptr;
    TqlSpinSlider* editStrength = nullptr;
    QWidget* panSmearFunction = nullptr;
    TcxRadioGroup* rbgSmearFunction = nullptr;
    TqlSpinSlider* editBqFactor = nullptr;
    TqlButton* btnFullHouse = nullptr;
    TqlButton* btnQuad2Rect = nullptr;
    TqlButton* btnRect2Quad = nullptr;
    TqlCheckLabel* chkQuadColor = nullptr;
    ColorPickerDropDown* comboQuadColor = nullptr;
    TcxRadioGroup* rgpQuadTransform = nullptr;
    TqlSpinSlider* editMeshTilesX = nullptr;
    TqlSpinSlider* editMeshTilesY = nullptr;
    TcxRadioGroup* rbgMeshCon = nullptr;
    TqlButton* btnMeshConApply = nullptr;

    // The assistant kind of the mode: "QUAD", "MESH" or empty.
    QByteArray AssistantKind;
    // Shows the failure of a quadrangle command (title, text); the message box unless replaced.
    std::function<void(const QString& title, const QString& text)> ShowInfo;

private:
    void storeStrength();
    bool m_loaded = false;
};
