#pragma once
#include "TFormRIBBasic.h"
#include "vcl/TRect.h"

#include <memory>

class ColorPickerDropDown;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QAction;
class QStackedWidget;
class QTabWidget;
class QWidget;
class TAdvSmoothListBox;
class TAdvSmoothTrackBar;
class TcxGroupBox;
class TcxRadioGroup;
class TIEBitmap;
class TIEHistogramBox;
class TImageContainer;
class TImageEnProc;
class TqlButton;
class TqlCheckLabel;
class TqlSpinSlider;
struct structImageProcSettings;

// The image-processing panel: one of the processing modes of its list runs on the current
// layer (inside the selection when the page has one) with a held preview and an apply that
// records undo and commits as the render block says; the geometry modes open their dialog
// over the panel. Engine modes work on the layer's surface, image-library modes on a copy of
// the working rectangle (the work map) that is copied back.
class TfrmImageProc : public TFormRIBBasic {
    Q_OBJECT
public:
    TfrmImageProc(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TfrmImageProc() override;

    void* assistorSlot(int code, void* data);
    void* layersSlot(int code, void* data);
    void updateData(TImageContainer* container);
    void setTabs();
    void executeProc(bool preview);
    void executeUpdate(bool preview);
    void startWorkMap(const TRect& r);
    void finishWorkMap(const TRect& r);

    void listBoxModesItemSelected(int index);
    void rgpGrayModePropertiesChange();
    void btnApplyClick();
    void procPreviewMouseDown();
    void procPreviewMouseUp();
    void btnGlueShowClick();
    void histoBoxDblClick();
    void itemHistoClick();
    void comboFooterButtonClick(ColorPickerDropDown* picker);
    void panModeDblClick(QObject* sender);
    // Ends a held preview: the surface it ran on goes back to its state before, whatever
    // layer or page is current now. Every other command calls it first.
    void endPreview();
    bool PreviewHeld() const { return m_previewSurface != 0; }

    // The page of pageImageProc that shows each mode.
    QWidget* tabOfMode(int mode) const;

    bool Loaded = false;
    structImageProcSettings* Settings = nullptr;
    TImageContainer* Container = nullptr;
    std::unique_ptr<TImageEnProc> HistoProc;
    std::unique_ptr<TImageEnProc> WorkProc;
    std::unique_ptr<TIEBitmap> WorkMap;

    TcxGroupBox* panMode = nullptr;
    TAdvSmoothListBox* listBoxModes = nullptr;
    QGroupBox* panOptions = nullptr;
    QStackedWidget* pageImageProc = nullptr;
    QWidget* panApply = nullptr;
    TqlButton* btnApply = nullptr;
    TqlButton* procPreview = nullptr;

    QWidget *tabDcn = nullptr, *tabRcb = nullptr, *tabCbw = nullptr, *tabGray = nullptr, *tabMirror = nullptr,
            *tabArithBool = nullptr, *tabDistance = nullptr, *tabGlue = nullptr, *tabTransparency = nullptr,
            *tabRedEye = nullptr, *tabWallis = nullptr, *tabGainBalance = nullptr, *tabEnhance1 = nullptr,
            *tabEnhance2 = nullptr, *tabEnhance3 = nullptr, *tabAutoSharpness = nullptr, *tabDeconvolve = nullptr,
            *tabHistogram = nullptr, *tabNotImplemented = nullptr;

    TqlSpinSlider* editDcnColors = nullptr;
    TcxRadioGroup* rgpDcnMode = nullptr;
    TcxRadioGroup* rgpRcbMode = nullptr;
    TqlSpinSlider *editRcbNoise = nullptr, *editRcbLevel = nullptr;
    TcxRadioGroup* rgpCbwMode = nullptr;
    TqlSpinSlider* editCbwThreshold = nullptr;
    TqlCheckLabel* chkCbwRemoveIsolated = nullptr;
    QComboBox* comboCbwColor = nullptr;
    TqlSpinSlider* editCbwGrouping = nullptr;
    TqlCheckLabel* chkCbwRemoveNoise = nullptr;
    TqlSpinSlider* editCbwIterations = nullptr;
    TAdvSmoothTrackBar *trackRed = nullptr, *trackGreen = nullptr, *trackBlue = nullptr;
    TcxRadioGroup* rgpGrayMode = nullptr;
    TcxRadioGroup* rgpMirror = nullptr;
    TcxRadioGroup* rgpArithBool = nullptr;
    QComboBox* comboArithBool = nullptr;
    TqlSpinSlider* editArithBool = nullptr;
    TcxRadioGroup* rgpDistance = nullptr;
    TqlSpinSlider* editFMRadius = nullptr;
    TqlCheckLabel *chkRed = nullptr, *chkGreen = nullptr, *chkBlue = nullptr;
    QComboBox* comboDistanceNorm = nullptr;
    TqlButton* btnGlueShow = nullptr;
    TqlCheckLabel* chkTransparentMerge = nullptr;
    ColorPickerDropDown* comboTransparentColor = nullptr;
    TqlSpinSlider *editWallisWinSize = nullptr, *editWallisMean = nullptr, *editWallisStDev = nullptr,
                  *editWallisGain = nullptr, *editWallisEdge = nullptr, *editWallisLimit = nullptr;
    TqlCheckLabel* chkWallisBW = nullptr;
    TcxRadioGroup* rgpGainBalance = nullptr;
    TqlSpinSlider *editE1SubSize = nullptr, *editE1Slope = nullptr, *editE1Cut = nullptr, *editE1Neighbour = nullptr;
    TqlSpinSlider *editE2Scale = nullptr, *editE2Curve = nullptr, *editE2Variance = nullptr, *editE2High = nullptr;
    TqlCheckLabel* chkE2Luminance = nullptr;
    TqlSpinSlider *editE3Gamma = nullptr, *editE3Saturation = nullptr;
    TqlSpinSlider *editASIntensity = nullptr, *editASRate = nullptr;
    TqlSpinSlider *editDlrThreshold = nullptr, *editDlrKernel = nullptr, *editDlrIter = nullptr;
    TIEHistogramBox* histoBox = nullptr;
    QMenu* popHisto = nullptr;
    QAction *itemLuminance = nullptr, *itemRed = nullptr, *itemGreen = nullptr, *itemBlue = nullptr;
    QTabWidget* pageHistogram = nullptr;
    TAdvSmoothListBox* histoListBox = nullptr;
    TqlSpinSlider* editHistoLevel = nullptr;
    QComboBox* comboLutInterpolation = nullptr;

    // The confirmation of mode 13; the message box by default. Tests answer it.
    std::function<bool(const QString& text, int x, int y)> Confirm;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attachHistogram(TImageContainer* c);
    void runMode(int mode, const TRect& r, const TRect* argument);
    void runTransparency();
    bool applyAllowed() const;
    // The working rectangle of an apply on a selection: the selection's box in the layer's
    // own coordinates, clipped to the layer.
    TRect selectionBox(TImageContainer* c) const;
    bool hasSelection(TImageContainer* c) const;

    // The held preview: the surface it ran on (0 when none) and the render flags before it.
    int m_previewSurface = 0;
    TImageContainer* m_previewContainer = nullptr;
    bool m_savedCommit = false;
    bool m_savedRecord = false;
    // The rectangle of the run in progress and whether it is limited to a selection.
    TRect m_runRect;
    bool m_runOnSelection = false;
};
