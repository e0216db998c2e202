#pragma once
#include <QWidget>

class QComboBox;
class QTabWidget;
class TDataKeeper;
class TIELayerThumbnailView;
class TIEThumbnailView;
class TImageContainer;
class TImageEnVect;
class TqlButton;
class TqlSpinSlider;

// A view that belongs to no page, into which the scanner command receives its picture.
// It is never shown; only ieView is read.
class TfrmPopView : public QWidget {
    Q_OBJECT
public:
    TfrmPopView(QWidget* owner, TDataKeeper* keeper, TImageContainer* container = nullptr);
    ~TfrmPopView() override;

    QWidget* panMain = nullptr;
    QTabWidget* pageMVControl = nullptr;
    QWidget* tabNormal = nullptr;
    QWidget* panSingle = nullptr;
    TIEThumbnailView* mView = nullptr;
    QWidget* panMVaction = nullptr;
    QWidget* tabLayers = nullptr;
    QWidget* panLayers = nullptr;
    TIELayerThumbnailView* layersMView = nullptr;
    QWidget* panBlender = nullptr;
    QComboBox* comboBlend = nullptr;
    TqlSpinSlider* editBlend = nullptr;
    TImageEnVect* ieView = nullptr;
    QWidget* panBottom = nullptr;
    TqlButton* btnAccept = nullptr;
    TqlButton* btnDiscard = nullptr;
};
