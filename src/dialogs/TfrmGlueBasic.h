#pragma once
#include <QDialog>

class QLabel;
class QVBoxLayout;
class QWidget;
class TDataKeeper;
class TIEBitmap;
class TImageContainer;
class TfrmPaint;
class TqlButton;
class TqlCheckLabel;
class TqlSpinSlider;
class QComboBox;
class ColorPickerDropDown;

// What the canvas-geometry dialogs share: a borderless modal form with "Accept" and
// "Discard" at the bottom, a line for a refused Accept's message, and, for the dialogs that
// work on the background layer, the page's other layers hidden and layer 0 made current
// while open (HideLayers/RestoreLayers, SelectLayer) and given back on every way out.
// Escape and the window's close are a Discard.
class TfrmGlueBasic : public QDialog {
    Q_OBJECT
public:
    TfrmGlueBasic(QWidget* owner, TDataKeeper* keeper);
    ~TfrmGlueBasic() override;

    virtual void btnAcceptClick() = 0;
    virtual void btnDiscardClick() = 0;

    TDataKeeper* Keeper = nullptr;
    TImageContainer* Container = nullptr;
    TfrmPaint* Page = nullptr;
    bool Loaded = false;
    // 1 after an Accept that passed its checks, else 2.
    int CloseResult = 2;

    // The view's zoom as the dialog opened, given back on Discard.
    double SavedZoomX = 100, SavedZoomY = 100;

    QWidget* panBody = nullptr;
    QVBoxLayout* body = nullptr;
    QLabel* labMessage = nullptr;
    TqlButton* btnAccept = nullptr;
    TqlButton* btnDiscard = nullptr;

protected:
    // The common opening of the background-layer dialogs: false (nothing hidden) without a page.
    bool openBackground();
    // Gives the layers back; the destructor calls it too, once.
    void restoreBackground();
    // Controls added to the body, top to bottom.
    TqlSpinSlider* addIntSlider(const char* name, const QString& caption, int lo, int hi, int value);
    TqlSpinSlider* addFloatSlider(const char* name, const QString& caption, double lo, double hi, double value);
    TqlCheckLabel* addCheck(const char* name, const QString& caption, bool on);
    QComboBox* addCombo(const char* name, const QString& label, const QStringList& items, int index);
    // A colour drop-down with the keeper's picker style, black, its footer asking the main
    // window's colour dialog.
    ColorPickerDropDown* addColorPicker(const char* name, const QString& label);
    // Ends the modal run with CloseResult (the dialogs' Close).
    void finish();
    // Shows why an Accept was refused; the dialog stays open.
    void refuse(const QString& message);
    // The page view's zoom; both follow the view of Container.
    void setZoom(double x, double y);
    // Keeps the view's zoom in SavedZoomX and SavedZoomY (100 without a view).
    void keepZoom();
    // One undo step for a new size of Container's layer: the step takes the layer as it was,
    // the layer is rebuilt from `image` (from its own bitmap when null) and committed. The
    // caller has set the engine's undo record to the whole layer (kreSetUndoRect(nullptr, 1));
    // only the region to commit is left set after, as the step holds the record.
    void commitRebuiltLayer(TIEBitmap* image);
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_layersHidden = false;
    bool m_closing = false;
};
