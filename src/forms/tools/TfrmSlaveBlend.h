#pragma once
#include <QWidget>
#include <functional>

class QComboBox;
class QSlider;

// The master/slave window's layer-blending panel: blend operation and opacity of the
// current slave layer. Every change calls OnBlendChanged.
class TfrmSlaveBlend : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSlaveBlend(QWidget* owner = nullptr);

    void comboSlaveBlendModePropertiesChange();
    void trackSlaveBlendPropertiesChange();

    QComboBox* comboSlaveBlendMode = nullptr;
    QSlider* trackSlaveBlend = nullptr;
    std::function<void()> OnBlendChanged;
};
