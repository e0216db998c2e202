#pragma once
#include "TFormActionBasic.h"

class CollapsibleGroup;
class QComboBox;
class QWidget;
class TFormLayout;
class TcxRadioGroup;
class TqlCheckLabel;
class TqlSpinSlider;

// The IPP filters form (action 10): 22 filters over the engine's IPP-filter block,
// the channel switches and border option, and the parameter group of the chosen filter.
class TFormActionIPP : public TFormActionBasic {
    Q_OBJECT
public:
    static const QStringList& FilterNames();

    TFormActionIPP(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TFormActionIPP() override;
    QString ActionName() override;
    void SetFilterTabs();

    void listBoxModesItemSelected(int index);
    void comboBorderPropertiesChange();
    void editRadiusValueChange();
    void editKernelValueChange(bool horizontal);
    void editStDevValueChange();
    void rbgFixedMaskPropertiesChange();

    TFormLayout* dxLayoutControl1 = nullptr;
    CollapsibleGroup* groupFilters = nullptr;
    CollapsibleGroup* groupOptions = nullptr;
    CollapsibleGroup* groupRadius = nullptr;
    CollapsibleGroup* groupRadiusXY = nullptr;
    CollapsibleGroup* groupFixed = nullptr;
    CollapsibleGroup* groupKernel = nullptr;
    TAdvSmoothListBox* listBoxModes = nullptr;
    TqlCheckLabel* chkBlue = nullptr;
    TqlCheckLabel* chkGreen = nullptr;
    TqlCheckLabel* chkRed = nullptr;
    QComboBox* comboBorder = nullptr;
    QWidget* labBorder = nullptr;   // "Border options"
    TqlSpinSlider* editRadius = nullptr;
    QWidget* panIppBilateral = nullptr;
    TqlSpinSlider* editSigmaColor = nullptr;
    TqlSpinSlider* editSigmaSpace = nullptr;
    QWidget* panIppGaussian = nullptr;
    TqlSpinSlider* editStDev = nullptr;
    TqlSpinSlider* editRadiusX = nullptr;
    TqlSpinSlider* editRadiusY = nullptr;
    TcxRadioGroup* rbgFixedMask = nullptr;
    QWidget* panIppKernel = nullptr;
    TqlSpinSlider* editKernelX = nullptr;
    TqlSpinSlider* editKernelY = nullptr;
    QWidget* panWiener = nullptr;
    TqlSpinSlider* editAnchorX = nullptr;
    TqlSpinSlider* editAnchorY = nullptr;
    TqlSpinSlider* editNoise = nullptr;

private:
    bool m_loaded = false;
};
