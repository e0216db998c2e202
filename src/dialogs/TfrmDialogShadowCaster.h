#pragma once
#include "vcl/TPoint.h"
#include "vcl/TRect.h"

#include <QByteArray>
#include <QDialog>
#include <memory>
#include <vector>

class ColorPickerDropDown;
class QLabel;
class QListWidget;
class QTabWidget;
class TDataKeeper;
class TIEBitmap;
class TImageContainer;
class TImageEnVect;
class TcxRadioGroup;
class TqlButton;
class TqlCheckLabel;
class TqlSpinSlider;

// A grip on the dialog's view: a vector object by handle (-99: none) and its centre.
struct SCommonGrip {
    int Handle = -99;
    int X = 0;
    int Y = 0;
};

// A line on the dialog's view: a vector object by handle (-99: none) and its two ends.
struct SCommonLine {
    int Handle = -99;
    int X1 = 0;
    int Y1 = 0;
    int X2 = 0;
    int Y2 = 0;
};

// The "Multi Folding Shadow Caster": the selection's box is cut into horizontal bands
// (between spacers) and each band is drawn, in perspective, onto the quadrangle between two
// consecutive folding lines placed on the image; the shadow fades by a vertical gradient
// and the selected object is drawn back on top. Works on the layer's own bitmap; the opener
// keeps or reverts the result.
class TfrmDialogShadowCaster : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaxFolds = 100;

    TfrmDialogShadowCaster(QWidget* owner, TImageContainer* container, TDataKeeper* keeper);
    ~TfrmDialogShadowCaster() override;

    // ---- geometry (index 0 the base, 1..FoldCount the folds)
    SCommonLine Spacers[MaxFolds + 1];
    SCommonGrip SpacerGrips[MaxFolds + 1];
    SCommonLine Folds[MaxFolds + 1];
    TPoint FoldPoints[MaxFolds + 1];
    SCommonGrip FoldGrips[MaxFolds + 1];
    SCommonGrip FoldEndGrips[MaxFolds + 1][2];
    SCommonLine Quads[MaxFolds + 1][2];
    SCommonLine Rays[MaxFolds + 1][2];

    TImageContainer* Container = nullptr;
    TDataKeeper* DataKeeper = nullptr;
    QWidget* OwnerForm = nullptr;
    QByteArray SavedSelection;
    int CloseResult = 2;
    int SavedCursor = 0;
    bool Dragging = false;
    TPoint LastPoint;
    // Casts that can be taken back, and casts taken back that can be made again.
    int UndoPosition = 0;
    int RedoPosition = 0;
    int HotSpacer = -1, HotFold = -1, HotLeft = -1, HotRight = -1;
    int FoldCount = 0;
    int GripSize = 10;
    int GripTolerance = 5;
    int BoxObject = -99;
    int GuideLine = -99;

    // ---- components
    TImageEnVect* PaintView = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* tabStep1 = nullptr;
    QWidget* tabStep2 = nullptr;
    QWidget* tabStep3 = nullptr;
    TcxRadioGroup* rgpOperation = nullptr;
    TqlSpinSlider* editSelFeather = nullptr;
    TqlCheckLabel* chkRectAuto = nullptr;
    TqlButton* btnRestoreSelection = nullptr;
    TqlSpinSlider* editShortenPerc = nullptr;
    TqlButton* btnDeleteFold = nullptr;
    TqlCheckLabel* chkBaseAsync = nullptr;
    TqlCheckLabel* chkRayLines = nullptr;
    TqlCheckLabel* chkQuadLines = nullptr;
    TqlSpinSlider* editAlphaFrom = nullptr;
    TqlSpinSlider* editAlphaTo = nullptr;
    TqlSpinSlider* editBlurDst = nullptr;
    TqlSpinSlider* editBlurSrc = nullptr;
    QListWidget* listSections = nullptr;
    ColorPickerDropDown* comboColorShadow = nullptr;
    TcxRadioGroup* rgpShadowStyle = nullptr;
    TqlButton* btnCastShadow = nullptr;
    TqlButton* toolUndo = nullptr;
    TqlButton* toolRedo = nullptr;
    TqlButton* toolRevert = nullptr;
    TqlButton* toolZoomPlus = nullptr;
    TqlButton* toolZoomMinus = nullptr;
    TqlButton* toolZoomReset = nullptr;
    TqlButton* toolZoomFit = nullptr;
    TqlButton* btnAccept = nullptr;
    TqlButton* btnDiscard = nullptr;

    // ---- handlers
    void FormShow();
    void PageControlChange();
    void rgpOperationPropertiesChange();
    void btnRestoreSelectionClick();
    void btnDeleteFoldClick();
    void chkBaseAsyncChange();
    void chkRayLinesChange();
    void chkQuadLinesChange();
    void btnCastShadowClick();
    void toolUndoClick();
    void toolRedoClick();
    void toolRevertClick();
    void btnAcceptClick();
    void btnDiscardClick();

    // Step 2 and 3 mouse, in client pixels of PaintView.
    void Step2MouseDown(int button, int x, int y);
    void Step2MouseMove(int x, int y);
    void Step3MouseDown(int x, int y);
    void Step3MouseMove(int x, int y);
    void Step3MouseUp();

    // The source box (the box object's rectangle; a height of 0 counts as 1).
    TRect Box() const;
    // The layer's pixels the dialog works on.
    TIEBitmap* Image() const;
    void castShadowIen();
    void allObjectsVisible(bool show);
    void adjustBase(bool autoFit, bool feather);
    void restoreBaseLine();
    void constructShadowObjects(int k, int x, int y);
    void destructShadowObjects(int k);
    void rearangeSpacers();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void setCommonGrip(const SCommonGrip& g);
    void setCommonLine(const SCommonLine& l);
    int newGrip(SCommonGrip& g, int x, int y, bool round, unsigned pen, unsigned brush);
    int newLine(SCommonLine& l, int x1, int y1, int x2, int y2, unsigned pen);
    void removeObject(int& handle);
    void updateGuideLine();
    // Shows or hides the view object `handle` (none: nothing).
    void setObjectVisible(int handle, bool shown);
    void setCursorTo(int id);
    int hitGrip(const SCommonGrip* grips, int from, int to, int x, int y) const;
    void adjustSpacer(int y);
    void adjustPoly(int x, int y);
    void adjustLeftRight(int side, int x, int y);
    void adjustBunchOfLines(int f);
    void rebuildSections();
    void modified();
    void finish(int result);
    // The layer as it was before each cast and after the last: snapshots [0..n].
    std::vector<std::unique_ptr<TIEBitmap>> m_history;
    int m_step = 0;
    bool m_closing = false;
};
