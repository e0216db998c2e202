#pragma once
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class TcxRadioGroup;

// The master/slave window's settings panel: layer masking, the resize and rotate
// filters and the colour-correction options. Every change calls OnSettingsChanged.
class TfrmSlaveSettings : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSlaveSettings(QWidget* owner = nullptr);

    void rgbMaskingPropertiesChange();
    void comboResampleFilterPropertiesChange();
    void comboRotateFilterPropertiesChange();
    void chkPropertiesChange();

    TcxRadioGroup* rgbMasking = nullptr;
    QComboBox* comboResampleFilter = nullptr;
    QComboBox* comboRotateFilter = nullptr;
    QCheckBox* chkPreviewFilters = nullptr;
    QCheckBox* chkAllLayersCC = nullptr;
    QCheckBox* chkFixLayerCC = nullptr;
    std::function<void()> OnSettingsChanged;

private:
    void changed();
};
