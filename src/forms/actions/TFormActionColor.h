/*
 * Declares a form for editing colour settings, with its controls, event handlers and loading state
 * gathered in one class. The control pointers and handlers are public, so other code can reach a
 * control or call a handler directly, while building the form, loading a curve and collecting
 * statistics stay private. The base class supplies the interface that is overridden here, and the
 * keeper passed to the constructor links the form to the document's data.
 */
#pragma once
#include "TFormActionBasic.h"
#include <functional>

// These types appear below only as pointers, so forward declarations are enough and their headers
// stay out of every file that includes this one. TAdvSmoothListBox, TImageContainer and
// TDataKeeper are used without a declaration here, so this header relies on TFormActionBasic.h for
// them.
class CollapsibleGroup;
class ColorPickerDropDown;
class QButtonGroup;
class QLabel;
class QListWidget;
class QRadioButton;
class TAdvSmoothTrackBar;
class TColorCurve;
class TMultiSlider;
class TcxRadioGroup;
class TFormLayout;
class TfrmDialogCurve;
class TqlButton;
class TqlCheckLabel;
class TqlSpinSlider;

// The colours form (action 2): fifteen colour modes over the engine's colour block,
// each showing only its own group of controls. It owns the keeper's tone-curve object
// for as long as it exists and hands its tables to the engine; it collects the
// statistics of two pages for "Statistical correction".
class TFormActionColor : public TFormActionBasic {
    Q_OBJECT
public:
    TFormActionColor(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TFormActionColor() override;
    // While the base constructor runs, calls to this and the other overrides resolve to the base
    // versions, because this class's part of the object does not exist yet.
    QString ActionName() override;
    void UpdateData(TImageContainer* container) override;
    void PrepareToClose() override;

    void SetColorTabs();
    // The void pointers carry no type, so the caller and the handler must agree on what data
    // points to for each code.
    void* assistorSlot(int code, void* data);

    // Handlers.
    void listBoxModesItemSelected(int index);
    // The sender pointer lets one handler serve several controls; comparing it with an array such
    // as LinkButtons gives the position.
    void btnColorClick(TqlButton* sender);
    void trackPositionChanged(TAdvSmoothTrackBar* sender);
    void rbtColorPercClick();
    void chkMEValueChange(TqlCheckLabel* sender);
    void chkRangeValueChange(TqlCheckLabel* sender);
    void comboRangeSelect();
    void trackCastChange();
    void trackScaleChange();
    void editGammaValueChange();
    void trackTemperaturePositionChanging();
    void rgpTemperaturePropertiesChange();
    void rbtToningClick(int tag);
    void comboColorToningSelect();
    void chkToningPLValueChange();
    void comboFooterButtonClick(ColorPickerDropDown* picker);
    void curvesListBoxItemSelected(int index);
    void btnChangeCurveClick();
    void btnColorCorrectionCollectClick();
    void mViewImageSelect(int index);

    // Runs the curve dialog modally; replaced by tests to drive it.
    std::function<int(TfrmDialogCurve* dialog)> RunCurveDialog;

    // These defaults are applied after the base constructor returns and before this constructor's
    // body runs, so a pointer stored here any earlier would be reset to null.
    TFormLayout* dxLayoutControl1 = nullptr;
    CollapsibleGroup* groupModes = nullptr;
    CollapsibleGroup* groupSlide = nullptr;
    CollapsibleGroup* groupCast = nullptr;
    CollapsibleGroup* groupScale = nullptr;
    CollapsibleGroup* groupChannels = nullptr;
    CollapsibleGroup* groupTemperature = nullptr;
    CollapsibleGroup* groupToning = nullptr;
    CollapsibleGroup* groupCurves = nullptr;
    CollapsibleGroup* groupCorrection = nullptr;
    CollapsibleGroup* groupGamma = nullptr;

    TAdvSmoothListBox* listBoxModes = nullptr;
    TqlButton* btnColorRed = nullptr;
    TqlButton* btnColorGreen = nullptr;
    TqlButton* btnColorBlue = nullptr;
    TAdvSmoothTrackBar* trackRed = nullptr;
    TAdvSmoothTrackBar* trackGreen = nullptr;
    TAdvSmoothTrackBar* trackBlue = nullptr;
    QRadioButton* rbtColorCPerc = nullptr;
    QRadioButton* rbtColorMPerc = nullptr;
    TqlCheckLabel* chkLow = nullptr;
    TqlCheckLabel* chkMiddle = nullptr;
    TqlCheckLabel* chkHigh = nullptr;
    ColorPickerDropDown* comboColorLow = nullptr;
    ColorPickerDropDown* comboColorMiddle = nullptr;
    ColorPickerDropDown* comboColorHigh = nullptr;
    TMultiSlider* trackCast = nullptr;
    TMultiSlider* trackScaleRed = nullptr;
    TMultiSlider* trackScaleGreen = nullptr;
    TMultiSlider* trackScaleBlue = nullptr;
    TqlCheckLabel* chkRedME = nullptr;
    TqlCheckLabel* chkGreenME = nullptr;
    TqlCheckLabel* chkBlueME = nullptr;
    QLabel* labMEAction = nullptr;
    TAdvSmoothTrackBar* trackTemperature = nullptr;
    TcxRadioGroup* rgpTemperature = nullptr;
    TqlCheckLabel* chkToningPL = nullptr;
    QRadioButton* rbtToningColor = nullptr;
    QRadioButton* rbtToningPalette = nullptr;
    QRadioButton* rbtToningShortPal = nullptr;
    ColorPickerDropDown* comboColorToning = nullptr;
    TAdvSmoothListBox* curvesListBox = nullptr;
    QWidget* panCurveEdit = nullptr;
    TqlButton* btnChangeCurve = nullptr;
    TqlCheckLabel* chkCCSelectionSource = nullptr;
    TqlCheckLabel* chkCCSelectionTarget = nullptr;
    TqlButton* btnColorCorrectionCollect = nullptr;
    QLabel* labCCData = nullptr;
    QListWidget* mView = nullptr;
    TqlSpinSlider* editGammaRed = nullptr;
    TqlSpinSlider* editGammaGreen = nullptr;
    TqlSpinSlider* editGammaBlue = nullptr;

    bool IsLoaded() const { return m_loaded; }
    bool CurveListFilled = false;
    int SourceSurfaceId = 0;
    int TargetSurfaceId = 0;

    // The empty braces set all three entries to null, and valid indexes are 0 to 2.
    TqlButton* LinkButtons[3] = {};
    TAdvSmoothTrackBar* SlideSliders[3] = {};
    TqlCheckLabel* ChannelChecks[3] = {};
    TqlCheckLabel* RangeChecks[3] = {};
    ColorPickerDropDown* CastPickers[3] = {};
    TMultiSlider* ScaleSliders[3] = {};
    TqlSpinSlider* GammaSliders[3] = {};

private:
    void build();
    void writeAmounts();
    bool loadCurve(int index);
    // Collects one side's statistics; false when the container has no surface or its
    // rectangle is empty.
    bool collectSide(TImageContainer* container, bool useSelection, bool source, TImageContainer* current);
    TImageContainer* currentContainer() const;
    bool m_loaded = false;
    bool m_slotConnected = false;
    // A raw pointer is not freed when the form's members are destroyed, so releasing the curve
    // takes explicit code that also considers the keeper's pointer to it.
    TColorCurve* m_curve = nullptr;   // this form's curve object, the keeper's while it is there
};
