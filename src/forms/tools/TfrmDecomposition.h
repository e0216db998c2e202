#pragma once
#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QStackedWidget;
class QTabWidget;
class TDataKeeper;
class TIELayerThumbnailView;
class TImageContainer;
class TPyramid;
class TfrmPaint;
class TqlButton;
class TqlCheckLabel;
class TqlSpinSlider;

// The side form of a page in decomposition mode: splits the background layer into levels
// (pyramids, equal-size series, colour channels, luminance bands), shows every level as a
// layer of the page and rebuilds the background from the (edited) level layers.
class TfrmDecomposition : public QWidget {
    Q_OBJECT
public:
    TfrmDecomposition(QWidget* owner, TImageContainer* container);
    ~TfrmDecomposition() override;

    // Lets the pages make this form when they enter decomposition mode.
    static void Register();

    void* layersSlot(int code, void* data);

    void FormShow();
    void pageDecomposeChange();
    void comboPyramidTypePropertiesChange();
    void comboEisTypePropertiesChange();
    void comboSeparationTypePropertiesChange();
    void comboReconstructPropertiesChange();
    void btnDecomposeClick();
    void btnReconstructClick();
    void btnUndoClick();

    // The type number of the page and item chosen.
    int PyramidType() const;

    TImageContainer* Container = nullptr;
    TPyramid* Pyramid = nullptr;
    TDataKeeper* Keeper = nullptr;
    std::function<void(int, bool)> OnSelectLayer;
    std::function<TImageContainer*(int)> OnGetContainer;
    std::function<void(bool)> OnDeleteLayers;
    std::function<void(TImageContainer*)> OnNewLayer;

    QGroupBox* panActions = nullptr;
    QTabWidget* pageDecompose = nullptr;
    QWidget* tabPyramid = nullptr;
    QWidget* tabEis = nullptr;
    QWidget* tabSeparation = nullptr;
    QComboBox* comboPyramidType = nullptr;
    QComboBox* comboDownsample = nullptr;
    QComboBox* comboUpsample = nullptr;
    QComboBox* comboEisType = nullptr;
    TqlSpinSlider* editEisKernel = nullptr;
    QComboBox* comboSeparationType = nullptr;
    TqlSpinSlider* editLevels = nullptr;
    QGroupBox* panReconstruction = nullptr;
    QStackedWidget* pageReconstruct = nullptr;
    QWidget* tabReconstructNone = nullptr;
    QWidget* tabReconstructPyramid = nullptr;
    QWidget* tabReconstructLuminance = nullptr;
    QComboBox* comboReconstruct = nullptr;
    TqlSpinSlider* editBIweight = nullptr;
    TqlSpinSlider* editLevelError = nullptr;
    TqlCheckLabel* chkMaskOut = nullptr;
    TqlCheckLabel* chkMaskIn = nullptr;
    // Says what the chosen split and reconstruction do with paint on the level layers.
    QLabel* labPaintThrough = nullptr;
    TqlButton* btnDecompose = nullptr;
    TqlButton* btnReconstruct = nullptr;
    TqlButton* btnUndo = nullptr;
    QGroupBox* panMView = nullptr;
    TIELayerThumbnailView* PaintLayers = nullptr;

private:
    void balloon(QWidget* at, const QString& text);
    void showPaintThrough();
    void attach(TImageContainer* container);
    // The page's index of a level's layer; -1 when the layer is gone.
    int layerOf(TImageContainer* levelContainer) const;
    // The page this form belongs to and its background: what Reconstruct and Undo act on,
    // whichever page the layer list follows.
    TImageContainer* m_ownContainer = nullptr;
    // The container made for each level at Decompose.
    std::vector<TImageContainer*> m_levelContainers;
    bool m_slotConnected = false;
};
