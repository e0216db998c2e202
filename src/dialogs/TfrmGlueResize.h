#pragma once
#include "TfrmGlueBasic.h"

class QLabel;

// Resizes the background layer up to nine times its size with one of the resample filters.
// The preview only zooms the page view; Accept resamples as one undo step.
class TfrmGlueResize : public TfrmGlueBasic {
    Q_OBJECT
public:
    TfrmGlueResize(QWidget* owner, TDataKeeper* keeper);
    ~TfrmGlueResize() override;

    void btnAcceptClick() override;
    void btnDiscardClick() override;
    void editWValueChange(QObject* sender);
    void editHValueChange(QObject* sender);
    void btnTwiceClick();
    void btnRestoreClick();
    void btnHalfClick();
    void zoomPreview();

    double AspectRatio = 1.0;

    QComboBox* comboFilter = nullptr;
    QLabel* labOrigSize = nullptr;
    TqlCheckLabel* chkRatio = nullptr;
    TqlButton *btnTwice = nullptr, *btnRestore = nullptr, *btnHalf = nullptr;
    TqlSpinSlider *editW = nullptr, *editH = nullptr;
};
