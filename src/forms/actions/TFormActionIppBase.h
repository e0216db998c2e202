#pragma once
#include "TFormActionBasic.h"
#include "TFormControls.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"

class CollapsibleGroup;
class QComboBox;
class TFormLayout;

// The base of the two IPP filter forms: the filter list, the channel checks and the
// border option over the engine's block, and the radius and kernel sliders both blocks
// have. A derived form builds its own parameter groups after the head, loads its block
// and binds its controls, then sets m_loaded.
class TFormActionIppBase : public TFormActionBasic {
    Q_OBJECT
public:
    ~TFormActionIppBase() override;

    TFormLayout* dxLayoutControl1 = nullptr;
    CollapsibleGroup* groupFilters = nullptr;
    CollapsibleGroup* groupOptions = nullptr;
    TAdvSmoothListBox* listBoxModes = nullptr;
    TqlCheckLabel* chkBlue = nullptr;
    TqlCheckLabel* chkGreen = nullptr;
    TqlCheckLabel* chkRed = nullptr;
    QComboBox* comboBorder = nullptr;
    QWidget* labBorder = nullptr;   // "Border options"
    TqlSpinSlider* editRadiusX = nullptr;
    TqlSpinSlider* editRadiusY = nullptr;
    TqlSpinSlider* editKernelX = nullptr;
    TqlSpinSlider* editKernelY = nullptr;

protected:
    TFormActionIppBase(QWidget* owner, QWidget* host, TDataKeeper* keeper, int actionType);

    // Lays out the form and its head: the list of `names` and the channel and border options.
    TFormControls::FilterHead BuildHead(const QStringList& names, int listHeight, int checkTag);
    // Shows the channel checks, and the border option where it changes the result.
    void ShowOptions(bool borderActs);

    // Shows the block's channels, radii and kernel sizes.
    template <class Params>
    void LoadChannelsAndSizes(const Params& b) {
        chkRed->SetFChecked(b.ChannelRed);
        chkGreen->SetFChecked(b.ChannelGreen);
        chkBlue->SetFChecked(b.ChannelBlue);
        editRadiusX->setIntValue(b.RadiusX);
        editRadiusY->setIntValue(b.RadiusY);
        editKernelX->setIntValue(b.KernelX);
        editKernelY->setIntValue(b.KernelY);
    }

    // Once loaded, the channel checks and radius sliders write into the block `params()` gives.
    template <class Block>
    void BindChannelsAndRadii(Block params) {
        chkRed->OnValueChange = [this, params](QObject*) { if (m_loaded) params()->ChannelRed = chkRed->Checked(); };
        chkGreen->OnValueChange = [this, params](QObject*) { if (m_loaded) params()->ChannelGreen = chkGreen->Checked(); };
        chkBlue->OnValueChange = [this, params](QObject*) { if (m_loaded) params()->ChannelBlue = chkBlue->Checked(); };
        editRadiusX->OnValueChange = [this, params](QObject*) { if (m_loaded) params()->RadiusX = editRadiusX->IntValue(); };
        editRadiusY->OnValueChange = [this, params](QObject*) { if (m_loaded) params()->RadiusY = editRadiusY->IntValue(); };
    }

    bool m_loaded = false;
};
