/*
 * Declares a filter form that adds its own parameter groups and sliders to the filter list,
 * channel checks, and radius and kernel sliders inherited from TFormActionIppBase. The control
 * pointers declared here start as null and are usable once the form has been built.
 */
#pragma once
#include "TFormActionIppBase.h"

class CollapsibleGroup;
class QWidget;
class TcxRadioGroup;

// The IPP filters form (action 10): 22 filters over the engine's IPP-filter block,
// the channel switches and border option, and the parameter group of the chosen filter.
class TFormActionIPP : public TFormActionIppBase {
    Q_OBJECT
public:
    static const QStringList& FilterNames();

    TFormActionIPP(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    QString ActionName() override;
    void SetFilterTabs();

    void listBoxModesItemSelected(int index);
    void comboBorderPropertiesChange();
    void editRadiusValueChange();
    // One handler serves both kernel directions, told apart by the flag. The base's
    // BindChannelsAndRadii leaves the kernel sliders unbound, so their changes have to be handled
    // here.
    void editKernelValueChange(bool horizontal);
    void editStDevValueChange();
    void rbgFixedMaskPropertiesChange();

    CollapsibleGroup* groupRadius = nullptr;
    CollapsibleGroup* groupRadiusXY = nullptr;
    CollapsibleGroup* groupFixed = nullptr;
    CollapsibleGroup* groupKernel = nullptr;
    TqlSpinSlider* editRadius = nullptr;
    QWidget* panIppBilateral = nullptr;
    TqlSpinSlider* editSigmaColor = nullptr;
    TqlSpinSlider* editSigmaSpace = nullptr;
    QWidget* panIppGaussian = nullptr;
    TqlSpinSlider* editStDev = nullptr;
    TcxRadioGroup* rbgFixedMask = nullptr;
    QWidget* panIppKernel = nullptr;
    QWidget* panWiener = nullptr;
    TqlSpinSlider* editAnchorX = nullptr;
    TqlSpinSlider* editAnchorY = nullptr;
    TqlSpinSlider* editNoise = nullptr;
};
