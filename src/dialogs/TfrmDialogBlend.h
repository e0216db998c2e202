#pragma once
#include <QDialog>
#include <cstdint>
#include <vector>

class QComboBox;
class TImageContainer;
class TqlButton;
class TqlSpinSlider;

// Previews a layer's sidekick image laid over the page with one of the layer blend
// operations and an opacity, limited to the feathered selection when there is one. The
// dialog changes no pixels: it adds preview layers while shown and removes them when it
// closes; its caller reads BlendMode and BlendValue and performs the blend.
class TfrmDialogBlend : public QDialog {
    Q_OBJECT
public:
    TfrmDialogBlend(QWidget* owner, TImageContainer* container, int x, int y);
    ~TfrmDialogBlend() override;

    TImageContainer* Container = nullptr;
    int PosX = 0;
    int PosY = 0;
    int CloseResult = 2;
    std::vector<bool> LayerVisibility;
    int PreviewLayer = -1;
    int MaskLayer = -1;
    std::uint8_t BlendMode = 0;
    int BlendValue = 128;
    int Feather = 0;
    bool PreviewEnabled = false;

    QComboBox* comboBlendMode = nullptr;
    TqlSpinSlider* editBlender = nullptr;
    TqlButton* btnAccept = nullptr;
    TqlButton* brnDiscard = nullptr;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void FormShow();
    void FormClose();
    void previewBlend();
    void comboBlendModePropertiesChange();
    void editBlenderValueChange(QObject* sender);
    void btnAcceptClick(QObject* sender);
    void btnDiscardClick(QObject* sender);
    bool m_shown = false;
    int m_layerBefore = -1;   // the view's current layer when the preview began
    bool m_closing = false;
};
