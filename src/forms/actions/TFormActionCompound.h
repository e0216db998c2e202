#pragma once
#include "TFormActionBasic.h"

class CollapsibleGroup;
class QComboBox;
class TFormLayout;
class TMultiSlider;
class TcxRadioGroup;
class TqlCheckLabel;
class TqlSpinSlider;

// The compound filters form (action 13): eight filter chains over the engine's
// compound block. The chain shown is the data keeper's, whatever the block holds,
// and it is written into the block when the form is made.
class TFormActionCompound : public TFormActionBasic {
    Q_OBJECT
public:
    static const QStringList& ChainNames();

    TFormActionCompound(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TFormActionCompound() override;
    QString ActionName() override;
    void SetFilterTabs();

    void listBoxModesItemSelected(int index);
    void trackRangeChange();

    TFormLayout* dxLayoutControl1 = nullptr;
    CollapsibleGroup* groupFilters = nullptr;
    CollapsibleGroup* groupOptions = nullptr;
    CollapsibleGroup* groupRadius = nullptr;
    CollapsibleGroup* groupKernel = nullptr;
    CollapsibleGroup* groupRange = nullptr;
    CollapsibleGroup* groupKFactor = nullptr;
    TAdvSmoothListBox* listBoxModes = nullptr;
    TqlCheckLabel* chkBlue = nullptr;
    TqlCheckLabel* chkGreen = nullptr;
    TqlCheckLabel* chkRed = nullptr;
    QComboBox* comboBorder = nullptr;
    QWidget* labBorder = nullptr;   // "Border options"
    QComboBox* comboDistance = nullptr;
    TqlSpinSlider* editRadiusX = nullptr;
    TqlSpinSlider* editRadiusY = nullptr;
    TqlSpinSlider* editKernelX = nullptr;
    TqlSpinSlider* editKernelY = nullptr;
    TcxRadioGroup* rgpRange = nullptr;
    TMultiSlider* trackRange = nullptr;
    TqlSpinSlider* editKFactor = nullptr;

private:
    bool m_loaded = false;
};
