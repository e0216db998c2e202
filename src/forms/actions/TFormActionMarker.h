#pragma once
#include "TFormActionBasic.h"

#include <vector>

class CollapsibleGroup;
class ColorPickerDropDown;
class QComboBox;
class QLabel;
class QListWidget;
class TAdvSmoothListBox;
class TFormLayout;
class TcxRadioGroup;
class TqlButton;
class TqlCheckLabel;
class TqlSpinSlider;

// The marker form (action 9): the marker mode, the marker's look, the output options of
// pastes, clones and resizes, and the commands on the marked area. It writes the keeper's
// marker settings; the marker actions of the pages take its commands on the helper signal,
// and the active page's marker action runs the marked-area edits it asks for.
class TFormActionMarker : public TFormActionBasic {
    Q_OBJECT
public:
    TFormActionMarker(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TFormActionMarker() override;
    QString ActionName() override;
    void PrepareToClose() override;

    // Shows the groups of the current mode and prepares the page's marker action for it.
    void SetMarkerTabs();

    // Handlers.
    void listBoxModesItemSelected(int index);
    void comboMarkerColorSelect();
    void comboMarkerBlendPropertiesChange();
    void chkMarkerHideValueChange();
    void comboOutputResizePropertiesChange();
    void comboOutputBlendPropertiesChange();
    void comboFillColorSelect();
    void rgbCloneOptionsPropertiesChange();
    void listInpaintClick();
    void editInpaintRadiusValueChange();
    void btnMarkerDeleteClick();
    void btnMarkerFromSelectionClick();
    void btnMarkerToMaskOverClick();
    void btnMarkerAction(TqlButton* sender);
    void comboMarkerColorDropDownFooterButtonClick(ColorPickerDropDown* picker);

    TFormLayout* dxLayoutControl1 = nullptr;
    CollapsibleGroup* groupModes = nullptr;
    CollapsibleGroup* groupStyle = nullptr;
    CollapsibleGroup* groupOutput = nullptr;
    CollapsibleGroup* groupActions = nullptr;
    CollapsibleGroup* groupClone = nullptr;
    CollapsibleGroup* groupInpaint = nullptr;
    TAdvSmoothListBox* listBoxModes = nullptr;
    ColorPickerDropDown* comboMarkerColor = nullptr;
    QComboBox* comboMarkerBlend = nullptr;
    TqlCheckLabel* chkMarkerHide = nullptr;
    QComboBox* comboOutputResize = nullptr;
    QComboBox* comboOutputBlend = nullptr;
    ColorPickerDropDown* comboFillColor = nullptr;
    TqlButton* btnMarkerDelete = nullptr;
    TqlButton* btnMarkerFromSelection = nullptr;
    TqlButton* btnMarkerToMaskOver = nullptr;
    TqlButton* btnMarkerCopy = nullptr;
    TqlButton* btnMarkerCut = nullptr;
    TqlButton* btnMarkerCrop = nullptr;
    TqlButton* btnMarkerPasteInto = nullptr;
    TqlButton* btnMarkerMirror = nullptr;
    TqlButton* btnMarkerMirrorIn = nullptr;
    TqlButton* btnMarkerFlip = nullptr;
    TqlButton* btnMarkerFlipIn = nullptr;
    TqlButton* btnMarkerClearIn = nullptr;
    TqlButton* btnMarkerClearOut = nullptr;
    TcxRadioGroup* rgbCloneOptions = nullptr;
    QListWidget* listInpaint = nullptr;
    TqlSpinSlider* editInpaintRadius = nullptr;
    TqlButton* btnInpaintExecute = nullptr;

private:
    // Sends a marker command with the active page's current layer, when there is one.
    void sendForCurrentLayer(int code);
    bool m_loaded = false;
};
