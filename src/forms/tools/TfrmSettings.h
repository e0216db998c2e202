#pragma once
#include <QDialog>

class ColorPickerDropDown;
class QLabel;
class QTabWidget;
class TcxRadioGroup;
class TqlButton;
class TqlCheckLabel;
class TqlSpinSlider;
struct structGeneralOptions;

// The modal dialog in which the painter edits the program's general options. It keeps no
// copy of them: Load fills the controls from the record, Store writes them back; the
// settings command calls both around the modal run.
class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSettings(QWidget* owner = nullptr);

    // The modal result: 2 after construction, 1 after "Accept", 2 after "Discard".
    int Result = 2;

    // Every control from the options (values out of a control's range show clamped).
    void Load(const structGeneralOptions& options);
    // Every control into the options, the window mode into WModeSaved.
    void Store(structGeneralOptions& options) const;

    QTabWidget* pageSettings = nullptr;
    // General
    TcxRadioGroup* rgpWorkspaceMode = nullptr;
    TqlCheckLabel* chkHideStickyOnMouseDown = nullptr;
    TqlCheckLabel* chkStatusAlwaysVisible = nullptr;
    TqlCheckLabel* chkCloseImageWW = nullptr;
    TcxRadioGroup* rgpRendering = nullptr;
    QLabel* Label1 = nullptr;
    // Colonel
    TcxRadioGroup* rgbColorPicker = nullptr;
    ColorPickerDropDown* comboColorTest = nullptr;
    TcxRadioGroup* rgbBrushSize = nullptr;
    TqlCheckLabel* chkDrawTipOnMouseDown = nullptr;
    ColorPickerDropDown* comboStencilColor = nullptr;
    TqlSpinSlider* editStencilCapacity = nullptr;
    // Major
    TqlSpinSlider* editUndoSize = nullptr;
    TqlCheckLabel* chkImageMagick = nullptr;
    QLabel* HTMLabel1 = nullptr;
    TqlSpinSlider* editGripSize = nullptr;
    TqlCheckLabel* chkNLT = nullptr;
    // Polyline
    TcxRadioGroup* rgpPolySimplifyAlgorithm = nullptr;
    TqlSpinSlider* editToleranceDP = nullptr;
    TqlCheckLabel* chkSimplifyPolyline = nullptr;
    TcxRadioGroup* rgpPolygonModification = nullptr;
    TcxRadioGroup* rgpSplineMode = nullptr;
    // VESK settings
    TcxRadioGroup* rgpLuaAuxViewStyle = nullptr;
    TcxRadioGroup* rgpLuaFileViewStyle = nullptr;

    TqlButton* btnAccept = nullptr;
    TqlButton* btnDiscard = nullptr;

    void FormShow() {}
    void btnAcceptClick();
    void btnDiscardClick();
    void rgbColorPickerPropertiesChange();
    void comboColorTestDropDownFooterButtonClick(ColorPickerDropDown* picker);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
};
