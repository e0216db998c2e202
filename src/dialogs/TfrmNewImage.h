#pragma once
#include <QDialog>

class ColorPickerDropDown;
class TqlButton;
class TqlCheckLabel;
class TqlSpinSlider;

// Asks for the width, height and initial colour of a new image and whether it is
// transparent. Modal result 1 after Accept, 2 after Discard or any other way of closing.
class TfrmNewImage : public QDialog {
    Q_OBJECT
public:
    // Placed centred on its owner.
    explicit TfrmNewImage(QWidget* owner);
    // Placed at the screen position (x, y).
    TfrmNewImage(QWidget* owner, int x, int y);

    int CloseResult = 2;
    int PosX = 0;
    int PosY = 0;

    TqlSpinSlider* editWidth = nullptr;
    TqlSpinSlider* editHeight = nullptr;
    ColorPickerDropDown* comboColor = nullptr;
    TqlCheckLabel* chkTransparent = nullptr;
    TqlButton* btnAccept = nullptr;
    TqlButton* btnDiscard = nullptr;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;
    // Return and Enter accept, as the Accept button does.
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void build();
    void btnAcceptClick(QObject* sender);
    void btnDiscardClick(QObject* sender);
    void comboColorDropDownFooterButtonClick(ColorPickerDropDown* picker);
    bool m_closing = false;
};
