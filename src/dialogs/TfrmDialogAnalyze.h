#pragma once
#include "TAnalyzeData.h"
#include "imaging/TIEBitmap.h"
#include "vcl/TRect.h"

#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QTabWidget;
class QTableWidget;
class TAnalyzeThread;
class TDataKeeper;
class TIEHistogramBox;
class TImageContainer;
class TImageEnView;
class TImageEnVect;
class TcxRadioGroup;
class TqlAperture;
class TqlButton;
class TqlCheckLabel;
class TqlSpinSlider;

// "Analyze me gently": measures the current layer without changing it. Statistics and
// moments of the image and of a selection, the image and region histograms, live
// histograms or colour profiles of the row and column under the pointer (computed by the
// worker thread), a magnified grid of the pixels around the pointer and the Fourier spectrum.
class TfrmDialogAnalyze : public QDialog {
    Q_OBJECT
public:
    TfrmDialogAnalyze(QWidget* owner, TImageContainer* container, TDataKeeper* keeper);
    ~TfrmDialogAnalyze() override;

    TImageContainer* Container = nullptr;
    TDataKeeper* DataKeeper = nullptr;
    QWidget* OwnerForm = nullptr;
    int CloseResult = 2;
    int CrossH = -99;
    int CrossV = -99;
    unsigned char SelectMode = 2;
    int ApertureCells = 0;
    std::vector<const std::uint8_t*> Rows;
    std::unique_ptr<TAnalyzeThread> Worker;
    TAnalyzeData Analysis;
    bool ChannelFlags[4] = {false, true, true, true};
    // [source: luminance, blue, green, red][kind: M, U, norm M, norm U][order]
    double ImageMoments[4][4][9] = {};
    double RegionMoments[4][4][9] = {};

    TImageEnVect* PaintView = nullptr;
    QLabel* labInfo = nullptr;
    QWidget* panHistoHor = nullptr;
    QLabel* pbHistoHor = nullptr;
    QWidget* panHistoVert = nullptr;
    QLabel* pbHistoVert = nullptr;
    TqlCheckLabel* chkHistoRed = nullptr;
    TqlCheckLabel* chkHistoGreen = nullptr;
    TqlCheckLabel* chkHistoBlue = nullptr;
    TqlCheckLabel* chkHistoGray = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* tabStatistics = nullptr;
    QWidget* tabHisto = nullptr;
    QWidget* tabAperture = nullptr;
    QWidget* tabFourier = nullptr;
    QTableWidget* gridImageGeneral = nullptr;
    QTableWidget* gridImageMoments = nullptr;
    QTableWidget* gridRegionGeneral = nullptr;
    QTableWidget* gridRegionMoments = nullptr;
    TcxRadioGroup* rgpStatMoments = nullptr;
    TIEHistogramBox* HistoBoxImage = nullptr;
    TIEHistogramBox* HistoBoxRegion = nullptr;
    TcxRadioGroup* rgpHistoMouse = nullptr;
    TqlSpinSlider* editProfileThickness = nullptr;
    TqlAperture* pxaAperture = nullptr;
    TqlButton* btnFourier = nullptr;
    TImageEnView* ievFourier = nullptr;
    QMenu* popSelection = nullptr;
    TqlButton* toolZoomPlus = nullptr;
    TqlButton* toolZoomMinus = nullptr;
    TqlButton* toolZoomReset = nullptr;
    TqlButton* toolZoomFit = nullptr;
    TqlButton* btnDiscard = nullptr;

    void AfterShow();
    void PageControlChange();
    void rgpHistoMousePropertiesChange();
    void rgpStatMomentsPropertiesChange();
    void chkHistoChange();
    void editProfileThicknessChange();
    void popSelectionClick(int tag);
    void btnFourierClick();
    void btnDiscardClick();
    // A pointer move over the view on the Histogram page (client pixels).
    void histoMouseMove(int x, int y);
    void drawAperture(int x, int y);
    void selectionChange();
    void calculateImageMoments();
    void calculateRegionMoments();
    void getMoments(QTableWidget* grid, int source, bool region);
    void getGeneral(QTableWidget* grid, bool region);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    TIEBitmap* image() const;
    void calculateMoments(double (&moments)[4][4][9], const TRect* rect);
    void setHistogramKinds();
    // The page's selection over this layer, as the view's selection; none when the page has none.
    void takePageSelection();
    bool m_shown = false;
    TIEBitmap m_regionMask;
};
