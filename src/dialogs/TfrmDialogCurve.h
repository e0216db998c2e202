#pragma once
#include <QDialog>
#include <QImage>

class QLabel;
class QLineEdit;
class TColorCurve;
class TDataKeeper;
class TImageContainer;
class TcxRadioGroup;
class TqlButton;

// The modal tone-curve editor over the data keeper's curve object: the curve of the
// chosen channel drawn over the layer's histogram, points added, dragged and removed
// with the mouse, a live preview of the colours action after each edit, and a name
// for the new curve file. Returns 1 (Accept: CurveName holds the new file's path)
// or 2 (Discard).
class TfrmDialogCurve : public QDialog {
    Q_OBJECT
public:
    TfrmDialogCurve(QWidget* owner, TImageContainer* container, TDataKeeper* keeper, int x, int y);
    ~TfrmDialogCurve() override;

    bool Loaded = false;
    int CloseResult = 2;
    TImageContainer* Container = nullptr;
    TColorCurve* Curve = nullptr;
    TDataKeeper* Keeper = nullptr;
    int PosX = 0;
    int PosY = 0;
    int SavedPreviewMode = 1;
    QString CurveName;

    QLabel* imgCurve = nullptr;
    QImage CurveImage;
    TcxRadioGroup* rgbChannels = nullptr;
    TqlButton* btnResetChannel = nullptr;
    TcxRadioGroup* rgbPreviewStyle = nullptr;
    QLineEdit* editCurveName = nullptr;
    TqlButton* qlButton2 = nullptr;
    QLabel* labError = nullptr;
    TqlButton* btnAccept = nullptr;
    TqlButton* btnDiscard = nullptr;

    int Channel() const;
    void DrawChannel();
    void rgbChannelsPropertiesChange();
    void rgbPreviewStylePropertiesChange();
    void btnResetChannelClick();
    void qlButton2Click();
    void btnAcceptClick();
    void btnDiscardClick();

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void previewOn();
    void previewOff();
    bool m_closing = false;
    bool m_shown = false;
};
