#pragma once
#include "TfrmGlueBasic.h"
#include "vcl/TColor.h"

class TcxRadioGroup;

// Rotates the background layer: within its size (cropped, squeezed or shrunk to fit) or
// growing to hold the turned picture. The preview only turns the page view's layer 0 on
// screen; Accept turns the pixels as one undo step.
class TfrmGlueRotate : public TfrmGlueBasic {
    Q_OBJECT
public:
    TfrmGlueRotate(QWidget* owner, TDataKeeper* keeper);
    ~TfrmGlueRotate() override;

    void btnAcceptClick() override;
    void btnDiscardClick() override;
    void editValueChange(QObject* sender);

    TcxRadioGroup* rgpRotateMode = nullptr;
    QComboBox* comboFilter = nullptr;
    ColorPickerDropDown* comboBackgroundColor = nullptr;
    TqlSpinSlider *editAngle = nullptr, *editCenterX = nullptr, *editCenterY = nullptr;

private:
    void dropPreview();
    // The page view's own background, shown again when the preview ends; the preview shows
    // the backfill colour where the turned picture leaves the canvas bare.
    TColor m_viewBackground = clWhite;
    bool m_backgroundTaken = false;
};
