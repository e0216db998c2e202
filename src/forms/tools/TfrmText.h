#pragma once
#include "TFormRIBBasic.h"

class CollapsibleGroup;
class FontNameCombo;
class QButtonGroup;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QWidget;
class TcxGroupBox;
class TqlCheckLabel;
class TqlSpinSlider;

// The panel of the text tool: font, single-line, shaped and curved text options, and the
// memo text. Every edit goes straight into the keeper's text settings, which the text
// shapes read at their next press; edits made before the panel was first shown are not
// stored.
class TfrmText : public TFormRIBBasic {
    Q_OBJECT
public:
    TfrmText(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TfrmText() override;

    // Settings into the controls (the handlers write nothing back meanwhile).
    void getTextParameters();
    void panFontDblClick(QObject* sender);

    void comboFontNamePropertiesChange();
    void comboFontNamePropertiesFontPreviewButtonClick();
    void editFontSizeValueChange(QObject* sender);
    void chkAntialiasValueChange(QObject* sender);
    void editTextChange();
    void editAngleValueChange(QObject* sender);
    void editCharAngleValueChange(QObject* sender);
    void chkFlipValueChange(QObject* sender);
    void chkClockwiseValueChange(QObject* sender);
    void chkMemoBorderValueChange(QObject* sender);
    void chkCurveSplineValueChange(QObject* sender);
    void chkCurveClosedValueChange(QObject* sender);
    void chkAutoRotateValueChange(QObject* sender);
    void rbtShapedClick();
    void rbtMemoAlignClick();
    void rbtCurveClick();
    void editBorderValueChange(QObject* sender);
    void memoTextChange();
    void editCurveAFValueChange(QObject* sender);

    bool Loaded = false;
    // 0-3 shaped text, 4-6 memo alignment, 7-9 curved text.
    QRadioButton* OptionButtons[10] = {};

    TcxGroupBox* panFont = nullptr;
    FontNameCombo* comboFontName = nullptr;
    TqlSpinSlider* editFontSize = nullptr;
    TqlCheckLabel* chkAntialias = nullptr;
    CollapsibleGroup* panSingleText = nullptr;
    QLineEdit* editText = nullptr;
    TqlSpinSlider* editAngle = nullptr;
    TqlCheckLabel* chkFlip = nullptr;
    TqlCheckLabel* chkAutoRotate = nullptr;
    TqlSpinSlider* editCharAngle = nullptr;
    TqlCheckLabel* chkClockwise = nullptr;
    QRadioButton *rbtArc = nullptr, *rbtEllipse = nullptr, *rbtCosine = nullptr, *rbtVertical = nullptr;
    TqlSpinSlider* editBorder = nullptr;
    QRadioButton *rbtCurveFix = nullptr, *rbtCurveAdjust = nullptr, *rbtCurveRepeat = nullptr;
    TqlCheckLabel* chkCurveSpline = nullptr;
    TqlCheckLabel* chkCurveClosed = nullptr;
    TqlSpinSlider* editCurveAF = nullptr;
    CollapsibleGroup* panMemoTop = nullptr;
    QRadioButton *rbtLeft = nullptr, *rbtCenter = nullptr, *rbtRight = nullptr;
    TqlCheckLabel* chkMemoBorder = nullptr;
    CollapsibleGroup* panMemoText = nullptr;
    QPlainTextEdit* memoText = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Index of the first checked of OptionButtons[from .. from + count - 1]; -1 when none.
    int firstChecked(int from, int count) const;
};
