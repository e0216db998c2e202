#pragma once
#include "TFormActionIppBase.h"

class CollapsibleGroup;
class QComboBox;
class TMultiSlider;
class TcxRadioGroup;

// The compound filters form (action 13): eight filter chains over the engine's
// compound block. The chain shown is the data keeper's, whatever the block holds,
// and it is written into the block when the form is made.
class TFormActionCompound : public TFormActionIppBase {
    Q_OBJECT
public:
    static const QStringList& ChainNames();

    TFormActionCompound(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    QString ActionName() override;
    void SetFilterTabs();

    void listBoxModesItemSelected(int index);
    void trackRangeChange();

    CollapsibleGroup* groupRadius = nullptr;
    CollapsibleGroup* groupKernel = nullptr;
    CollapsibleGroup* groupRange = nullptr;
    CollapsibleGroup* groupKFactor = nullptr;
    QComboBox* comboDistance = nullptr;
    TcxRadioGroup* rgpRange = nullptr;
    TMultiSlider* trackRange = nullptr;
    TqlSpinSlider* editKFactor = nullptr;
};
