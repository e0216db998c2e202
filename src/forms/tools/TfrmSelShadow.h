#pragma once
#include "TFormRIBBasic.h"

class ColorPickerDropDown;
class QButtonGroup;
class QComboBox;
class QFrame;
class QGroupBox;
class TcxGroupBox;
class TqlCheckLabel;
class TqlSpinSlider;

// The selection rules every selection-based command follows (feather, restore, clipping,
// the magic wand, the paste-into blend and resample) and the engine's drop-shadow
// parameters. It holds no image: each control writes straight into the keeper's selection
// settings, the engine's render block or its shadow block. Two squares preview the shadow's
// colour and offset.
class TfrmSelShadow : public TFormRIBBasic {
    Q_OBJECT
public:
    TfrmSelShadow(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TfrmSelShadow() override;

    void chkSelClippingValueChange(QObject* sender);
    void chkSelMaxFilterValueChange(QObject* sender);
    void chkSelRestoreValueChange(QObject* sender);
    void editSelFeatherValueChange(QObject* sender);
    void editWandTolValueChange(QObject* sender);
    void rgpWandModesPropertiesChange();
    void comboOutputResizePropertiesChange();
    void comboOutputBlendPropertiesChange();
    void rgpShadowTypePropertiesChange();
    void editXYValueChange(QObject* sender);
    void editBlurValueChange(QObject* sender);
    void editBlurqlCheckLabelValueChange(QObject* sender);
    void editCapacityValueChange(QObject* sender);
    void comboColorShadowSelect(ColorPickerDropDown* sender);
    void comboColorShadowDropDownFooterButtonClick(ColorPickerDropDown* sender);
    void panSelectionBoxDblClick(QObject* sender);

    bool Loaded = false;
    // The designed place of the shadow square, from which the offsets move it.
    int ShapeBackLeft = 120;
    int ShapeBackTop = 79;

    TcxGroupBox* panSelectionBox = nullptr;
    QGroupBox* panShadow = nullptr;
    TqlCheckLabel* chkSelClipping = nullptr;
    TqlCheckLabel* chkSelMaxFilter = nullptr;
    TqlCheckLabel* chkSelRestore = nullptr;
    TqlSpinSlider* editSelFeather = nullptr;
    TqlSpinSlider* editWandTol = nullptr;
    QGroupBox* boxWandModes = nullptr;
    QButtonGroup* rgpWandModes = nullptr;
    QComboBox* comboOutputResize = nullptr;
    QComboBox* comboOutputBlend = nullptr;
    QGroupBox* boxShadowType = nullptr;
    QButtonGroup* rgpShadowType = nullptr;
    TqlSpinSlider* editXoffset = nullptr;
    TqlSpinSlider* editYoffset = nullptr;
    TqlSpinSlider* editBlur = nullptr;
    TqlSpinSlider* editCapacity = nullptr;
    ColorPickerDropDown* comboColorShadow = nullptr;
    QFrame* shapeBack = nullptr;
    QFrame* shapeFor = nullptr;

private:
    void paintShadowSquare();
};
