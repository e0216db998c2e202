#pragma once
#include "TFormRIBBasic.h"

class ColorPickerDropDown;
class CollapsibleGroup;
class QComboBox;
class QLabel;
class QStackedWidget;
class QTabWidget;
class TAdvSmoothListBox;
class TcxGroupBox;
class TcxRadioGroup;
class TqlCheckLabel;
class TqlSpinSlider;
struct structAutoBrushSettings;

// The docked panel of automatic brushing: edits the keeper's auto-brush settings (the
// mode, the seeding, the options of the chosen mode, the output and multi-pass options).
// Every change goes straight into the record; the automatic-brushing shape and its worker
// read it when a run starts and while it runs.
class TfrmAutoBrush : public TFormRIBBasic {
    Q_OBJECT
public:
    TfrmAutoBrush(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TfrmAutoBrush() override;

    // Shows the options page of the current mode.
    void SetTabs();
    void panAutoBrushModeDblClick(QObject* sender);
    void listBoxModesItemSelected(int index);
    void comboColorFillDropDownFooterButtonClick(QObject* sender);

    bool Loaded = false;
    structAutoBrushSettings* Settings = nullptr;

    TcxGroupBox* panAutoBrushMode = nullptr;
    TAdvSmoothListBox* listBoxModes = nullptr;
    CollapsibleGroup* grpModeOptions = nullptr;
    CollapsibleGroup* grpGlobalOptions = nullptr;
    QStackedWidget* pageAutoBrush = nullptr;
    QWidget* tabLines = nullptr;
    QWidget* tabRadarScan = nullptr;
    QWidget* tabMoment = nullptr;
    QWidget* tabNone = nullptr;
    QWidget* tabContour = nullptr;
    QTabWidget* pageParams = nullptr;

    // "General"
    TqlSpinSlider* editSeedWindow = nullptr;
    TcxRadioGroup* rgbSeedMethod = nullptr;
    TqlCheckLabel* chkShuffleSeed = nullptr;
    TqlCheckLabel* chkUpdateInput = nullptr;
    TqlCheckLabel* chkWatch = nullptr;
    TcxRadioGroup* rgbStrokeMasking = nullptr;
    TqlCheckLabel* chkSelOutsideSkip = nullptr;
    // "Additional"
    TqlCheckLabel* chkCopyToAssMask = nullptr;
    TqlCheckLabel* chkFillCanvas = nullptr;
    ColorPickerDropDown* comboColorFill = nullptr;
    TqlCheckLabel* chkBlendDirect = nullptr;
    TqlCheckLabel* chkArithDirect = nullptr;
    // "Multi-pass"
    QComboBox* comboMultiMode = nullptr;
    TqlSpinSlider* editMultiSteps = nullptr;
    TqlSpinSlider* editMultiSizeDecr = nullptr;
    TqlSpinSlider* editMultiLengthDecr = nullptr;
    TqlSpinSlider* editMultiColorError = nullptr;
    TcxRadioGroup* rgpMultiDistanceMode = nullptr;
    // Mode pages
    TcxRadioGroup* rgbLineDither = nullptr;
    TqlSpinSlider* editLineDitherPercentage = nullptr;
    TcxRadioGroup* rgbRadarScan = nullptr;
    TqlCheckLabel* chkRadarScanSuc = nullptr;
    TqlSpinSlider* editRadarScanMaxStep = nullptr;
    TqlCheckLabel* chkRadarScanSpline = nullptr;
    TqlSpinSlider* editRadarScanCurvature = nullptr;
    TqlSpinSlider* editMomentColorTolerance = nullptr;
    TcxRadioGroup* rgbMomentStrokesOption = nullptr;
    TqlCheckLabel* chkMomentLogFall = nullptr;
    TqlSpinSlider* editContourMinPts = nullptr;
    QComboBox* comboContourRetMode = nullptr;
    QComboBox* comboContourAppMode = nullptr;
    TqlCheckLabel* chkContourMouseColor = nullptr;

private:
    QWidget* m_radarScanHost = nullptr;   // where rgbRadarScan sits on the radial-sweep page
    QWidget* m_contourScanHost = nullptr; // and on the contour page
};
