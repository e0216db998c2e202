#pragma once
#include "TFormActionBasic.h"
#include "vcl/TColor.h"

class CollapsibleGroup;
class ColorPickerDropDown;
class QLabel;
class QRadioButton;
class QVBoxLayout;
class TMultiSlider;
class TqlButton;
class TqlCheckLabel;
class TqlSpinSlider;
struct TkreDrawParams;

// The parameter form of the Draw action: the combine mode, the options of the drawing
// modes (invert, bit shift, per-channel scaling) and of the "Erase" mode (what to erase,
// the tolerance and the replacement colour, which "Get dominant color" can take from the
// current layer). Every control writes the engine's draw block in place; the form keeps
// no copy, so a form made again shows what was set last.
class TFormActionDraw : public TFormActionBasic {
    Q_OBJECT
public:
    static constexpr int ModeCount = 26;
    // The captions of the combine modes; item i is mode i.
    static const char* const ModeNames[ModeCount];

    TFormActionDraw(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TFormActionDraw() override;

    QString ActionName() override;
    // Shows the dominant-colour share of the container; null changes nothing.
    void UpdateData(TImageContainer* container) override;
    // Shows the option groups of the current mode: none for "Normal", the erase options
    // for "Erase", the drawing options for every other mode.
    void SetDrawTabs();

    void listBoxModesItemSelected(int index);
    void trackDrawScaleChange(QObject* sender);
    void chkInvertSourceValueChange(QObject* sender);
    void editBitShiftValueChange(QObject* sender);
    void rbtEraseFromClick();
    void editEraseMatchColorToleranceValueChange(QObject* sender);
    void comboEraseMatchColorSelect(ColorPickerDropDown* picker);
    void comboEraseReplaceColorSelect(ColorPickerDropDown* picker);
    // A colour dropped from a short-palette button; false when the drop was refused.
    bool dropColor(ColorPickerDropDown* picker, TColor color);
    void comboFooterButtonClick(ColorPickerDropDown* picker);
    void btnEraseDominantClick();

    bool IsLoaded() const { return m_loaded; }
    TkreDrawParams* Params() const { return m_params; }

    TAdvSmoothListBox* listBoxModes = nullptr;
    CollapsibleGroup* groupMode = nullptr;
    CollapsibleGroup* groupDrawing = nullptr;
    CollapsibleGroup* groupErase = nullptr;
    TqlCheckLabel* chkInvertSource = nullptr;
    TqlSpinSlider* editBitShift = nullptr;
    QLabel* StaticText1 = nullptr;
    TMultiSlider* trackDrawScaleRed = nullptr;
    TMultiSlider* trackDrawScaleGreen = nullptr;
    TMultiSlider* trackDrawScaleBlue = nullptr;
    TMultiSlider* ScaleSliders[3] = {};
    QRadioButton* rbtEraseMatchAll = nullptr;
    QRadioButton* rbtEraseMatchColor = nullptr;
    ColorPickerDropDown* comboEraseMatchColor = nullptr;
    TqlSpinSlider* editEraseMatchColorTolerance = nullptr;
    TqlButton* btnEraseDominant = nullptr;
    QLabel* labDominant = nullptr;
    QLabel* Label1 = nullptr;
    ColorPickerDropDown* comboEraseReplaceColor = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void showBlock();
    TColor* fieldOf(ColorPickerDropDown* picker) const;

    TkreDrawParams* m_params = nullptr;
    QVBoxLayout* m_root = nullptr;
    bool m_loaded = false;
};
