#pragma once
#include "TFormActionBasic.h"

class CollapsibleGroup;
class QLabel;
class TFormLayout;
class TMultiSlider;
class TqlButton;
class TqlCheckLabel;
class TqlSpinSlider;

// The pixel-shifting form (action 3): the combine mode of the shifted pixels, the
// shift vector set with a 3 x 3 direction pad, bit shift, random displacement,
// source inversion, and three channel scale ranges or, for the two bump modes, a
// bump scale; all written into the engine's pixel-shift block.
class TFormActionShift : public TFormActionBasic {
    Q_OBJECT
public:
    static constexpr int ModeCount = 26;
    // Block code of list item i.
    static int ModeCode(int item) { return item == 0 ? 0 : item + 2; }
    static const QStringList& ModeNames();

    TFormActionShift(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TFormActionShift() override;
    QString ActionName() override;

    void listBoxModesItemSelected(int index);
    void btnShiftMouseDown(int tag);
    void editBitShiftValueChange();
    void editBumpScaleValueChange();
    void chkInvertSourceValueChange();
    void edShiftRandomValueChange();
    void trackShiftScaleChange();

    TFormLayout* dxLayoutControl1 = nullptr;
    CollapsibleGroup* groupModes = nullptr;
    CollapsibleGroup* groupOptions = nullptr;
    TAdvSmoothListBox* listBoxModes = nullptr;
    TqlButton* btnShift[9] = {};
    QLabel* hlabShiftX = nullptr;
    QLabel* hlabShiftY = nullptr;
    TqlCheckLabel* chkInvertSource = nullptr;
    TqlSpinSlider* editBitShift = nullptr;
    TqlSpinSlider* editBumpScale = nullptr;
    TqlSpinSlider* edShiftRandom = nullptr;
    QWidget* panShiftScale = nullptr;
    TMultiSlider* trackShiftScaleRed = nullptr;
    TMultiSlider* trackShiftScaleGreen = nullptr;
    TMultiSlider* trackShiftScaleBlue = nullptr;
    TMultiSlider* ScaleSliders[3] = {};

private:
    void showVector(int x, int y);
    void showModeControls(int code);
    bool m_loaded = false;
};
