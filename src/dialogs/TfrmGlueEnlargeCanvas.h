#pragma once
#include "TfrmGlueBasic.h"
#include "vcl/TColor.h"
#include <memory>

class QLabel;
class TcxRadioGroup;
class TIEBitmap;

// Enlarges the background layer's canvas up to twice its size, the picture placed by one of
// nine positions and the new border filled with the backfill colour (transparent on a layer
// with an alpha channel). The preview draws the picture shrunk into the unchanged layer and
// zooms the view up; Accept makes the larger layer as one undo step.
class TfrmGlueEnlargeCanvas : public TfrmGlueBasic {
    Q_OBJECT
public:
    TfrmGlueEnlargeCanvas(QWidget* owner, TDataKeeper* keeper);
    ~TfrmGlueEnlargeCanvas() override;

    void btnAcceptClick() override;
    void btnDiscardClick() override;
    void editWValueChange(QObject* sender);
    void editHValueChange(QObject* sender);
    void rgpImagePositionPropertiesChange();
    void previewEnlarge();

    std::unique_ptr<TIEBitmap> KeptImage;
    double AspectRatio = 1.0;
    int PlaceX = 0, PlaceY = 0, PlaceWidth = 0, PlaceHeight = 0;
    unsigned char AlignH = 1, AlignV = 1;

    ColorPickerDropDown* comboBackgroundColor = nullptr;
    QLabel* labOrigSize = nullptr;
    TqlCheckLabel* chkRatio = nullptr;
    TqlSpinSlider *editW = nullptr, *editH = nullptr;
    TcxRadioGroup* rgpImagePosition = nullptr;
};
