#pragma once
// The spin sliders of the brush panel and the brush container, and the command buttons of
// the layers panel and the slave window, each kind made one way wherever it shows.
#include <QString>

class QLayout;
class QWidget;
class TqlButton;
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
    // A 33-pixel command button of `owner` showing its glyph :/glyphs/<name>.svg (drawn by
    // scripts/draw-glyphs.py); the short caption, centred, when the picture cannot be read.
    // Its tool tip is the hint up to the first '|'.
    static TqlButton* CommandButton(QWidget* owner, const char* name, const QString& caption, const QString& hint);
};
