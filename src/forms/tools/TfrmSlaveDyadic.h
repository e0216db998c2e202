#pragma once
#include <QDialog>
#include <memory>

class QComboBox;
class QPushButton;
class QSlider;
class QTabWidget;
class TDataKeeper;
class TIEBitmap;
class TImageContainer;

// The master/slave window's dyadic dialog: the master image (resampled to the slave's
// size, limited to the page's selection) blended over the slave image, first as a
// preview layer of the slave view, then for good on Accept.
class TfrmSlaveDyadic : public QDialog {
    Q_OBJECT
public:
    TfrmSlaveDyadic(QWidget* owner, TImageContainer* container);
    ~TfrmSlaveDyadic() override;

    void FormShow();
    void FormClose();
    void previewBlend();
    void btnAcceptClick();
    void btnDiscardClick();
    // True from the preview layer's making to the dialog's close.
    bool Previewing() const { return m_open; }

    QTabWidget* pageDyadic = nullptr;
    QComboBox* comboBlendMode = nullptr;
    QSlider* trackBlend = nullptr;
    QPushButton* btnAccept = nullptr;
    QPushButton* btnDiscard = nullptr;

    TImageContainer* Container = nullptr;
    TDataKeeper* DataKeeper = nullptr;
    int CloseResult = 2;
    TIEBitmap* PreviewBitmap = nullptr;
    std::unique_ptr<bool[]> LayerVisibility;
    int PreviewLayer = -1;
    unsigned char BlendMode = 0;
    int BlendValue = 255;
    bool PreviewEnabled = false;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    // The master image as the preview shows it: at the slave's size, its alpha the page's
    // (feathered) selection times the master's own alpha. Null when there is nothing.
    TIEBitmap* prepareMaster() const;
    int m_layerCount = 0;
    int m_current = 0;
    bool m_open = false;
};
