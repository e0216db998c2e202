#pragma once
// The spin sliders of the brush panel and the brush container, made one way for both.
#include <QString>

class QLayout;
class QWidget;
class TqlSpinSlider;

class TPanelControls {
public:
    TPanelControls() = delete;

    // An integer slider named `name`, laid into layout when one is given; the check box
    // of its caption shows only with check.
    static TqlSpinSlider* Spin(QWidget* parent, QLayout* layout, const char* name, const QString& caption, int lo,
                               int hi, int value, bool check = false);
    // A real slider stepping by step; decimals below 0 keep the slider's own.
    static TqlSpinSlider* SpinF(QWidget* parent, QLayout* layout, const char* name, const QString& caption, double lo,
                                double hi, double value, double step, int decimals = -1);
};
