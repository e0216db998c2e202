#pragma once
#include "TfrmGlueBasic.h"

class TImageEnView;

// Stretches a part of the background layer over the whole layer; the layer keeps its size.
// The part is chosen by zooming (dragging a rectangle) or scrolling a small view of the
// layer; the page view shows the same part as the preview.
class TfrmGlueResizeInside : public TfrmGlueBasic {
    Q_OBJECT
public:
    TfrmGlueResizeInside(QWidget* owner, TDataKeeper* keeper);
    ~TfrmGlueResizeInside() override;

    void btnAcceptClick() override;
    void btnDiscardClick() override;
    void* updateImageSlot(int code, void* data);
    void ievImageViewChange(TImageEnView* sender, int kind);
    void chkRatioValueChange(QObject* sender);
    void chkScrollValueChange(QObject* sender);
    void btnResetClick();

    int SourceX = 0, SourceY = 0, SourceWidth = 0, SourceHeight = 0;
    int TargetX = 0, TargetY = 0, TargetWidth = 0, TargetHeight = 0;
    double AspectRatio = 1.0;

    QComboBox* comboFilter = nullptr;
    TqlCheckLabel* chkRatio = nullptr;
    TqlCheckLabel* chkScroll = nullptr;
    TqlButton* btnReset = nullptr;
    TImageEnView* ievImage = nullptr;

private:
    void reset();
    int m_savedViewX = 0, m_savedViewY = 0;
};
