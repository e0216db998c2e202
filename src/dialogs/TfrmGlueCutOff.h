#pragma once
#include "TfrmGlueBasic.h"
#include <memory>

class TIEBitmap;

// Cuts margins off the background layer. The preview stretches the kept part over the
// unchanged layer and zooms the view so that it shows at its final size; Accept resamples
// the layer to the cut size as one undo step; Discard puts the kept copy back.
class TfrmGlueCutOff : public TfrmGlueBasic {
    Q_OBJECT
public:
    TfrmGlueCutOff(QWidget* owner, TDataKeeper* keeper);
    ~TfrmGlueCutOff() override;

    void btnAcceptClick() override;
    void btnDiscardClick() override;
    void editValueChange(QObject* sender);
    void resetCutOff();
    void previewCutOff();

    std::unique_ptr<TIEBitmap> KeptImage;
    int CutX = 0, CutY = 0, CutWidth = 0, CutHeight = 0;

    TqlCheckLabel* chkRatio = nullptr;
    TqlSpinSlider *editTop = nullptr, *editLeft = nullptr, *editRight = nullptr, *editBottom = nullptr;
};
