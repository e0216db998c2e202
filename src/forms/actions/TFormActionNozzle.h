#pragma once
#include "TFormActionBasic.h"
#include "vcl/TColor.h"

class CollapsibleGroup;
class ImageListBox;
class QComboBox;
class QLabel;
class ShellFolderCombo;
class TFormLayout;
class TImageEnIO;
class TqlButton;
class TqlSpinSlider;

// The image nozzle form (action 7): browses a folder of nozzle pictures (PNG files holding a
// grid of equal cells, with their description and cell counts in the file's text), loads the
// chosen one into the keeper's nozzle settings and edits the painting parameters there. The
// nozzle action reads the settings at every press.
class TFormActionNozzle : public TFormActionBasic {
    Q_OBJECT
public:
    TFormActionNozzle(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TFormActionNozzle() override;
    QString ActionName() override;

    // Handlers.
    void editCapacityValueChange();
    void editStepValueChange();
    void editScaleValueChange();
    void editSizeValueChange();
    void editCellNumberValueChange();
    void comboPaintingStylePropertiesChange();
    void comboResamplePropertiesChange();
    void comboBlendPropertiesChange();
    void editScalepxCheckLabelValueChange();
    void editSizepxCheckLabelValueChange();
    // Lists the chosen folder and makes `keep` current when it lies there, else the first nozzle.
    void comboShellPropertiesEditValueChanged(const QString& keep = QString());
    void imageListBoxFolderItemSelect(int index);
    void btnChangeNozzleClick();

    // The colour the description is drawn in: black, red (a picture refused, a failed
    // load or save) or navy (no usable nozzle data).
    TColor DescriptionColor() const { return m_descriptionColor; }

    TFormLayout* dxLayoutControl1 = nullptr;
    CollapsibleGroup* groupCollection = nullptr;
    CollapsibleGroup* groupParams = nullptr;
    ShellFolderCombo* comboShell = nullptr;
    ImageListBox* imageListBoxFolder = nullptr;
    TqlButton* btnChangeNozzle = nullptr;
    QWidget* panLabels = nullptr;
    QLabel* labDescription = nullptr;
    QLabel* labHorizontal = nullptr;
    QLabel* labVertical = nullptr;
    TqlSpinSlider* editCapacity = nullptr;
    TqlSpinSlider* editStep = nullptr;
    TqlSpinSlider* editScale = nullptr;
    TqlSpinSlider* editSize = nullptr;
    TqlSpinSlider* editCellNumber = nullptr;
    QComboBox* comboPaintingStyle = nullptr;
    QComboBox* comboResample = nullptr;
    QComboBox* comboBlend = nullptr;

private:
    void scaleOrSize(bool scaleClicked);
    void setDescriptionColor(TColor c);
    // Makes the nozzle's picture the settings' source bitmap: 24-bit colour with an 8-bit
    // alpha channel. False when the pixels cannot be read.
    bool loadPixels(const QString& path);
    // Writes the three keys into the file's own bytes; false with the reason when it fails.
    static bool writeNozzleData(const QString& path, const QString& description, int columns, int rows);

    bool m_loaded = false;
    TImageEnIO* m_io = nullptr;
    TColor m_descriptionColor = clBlack;
};
