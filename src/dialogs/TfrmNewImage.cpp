/*
 * Lays out a fixed-size modal form with two size sliders, a colour picker and a check label, and
 * ends it with one stored result. The button handlers set CloseResult and call close(), closeEvent
 * calls done, and done hands CloseResult to QDialog whatever argument it was given. m_closing lets
 * that closing run once for each time the form is shown.
 */
#include "TfrmNewImage.h"
#include <QKeyEvent>

#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TQilHelper.h"
#include "gui/ColorPickerDropDown.h"
#include "vcl/ModalResult.h"

#include <QCloseEvent>
#include <QLabel>

namespace {

// The main window's code for "open the colour dialog for this picker".
constexpr int kPickColorCode = 7;

TqlSpinSlider* sizeSlider(QWidget* parent, const QString& caption, int value, int y) {
    auto* s = new TqlSpinSlider(parent);
    s->SetName(caption);
    s->setEditMode(TqlSpinSlider::teInt);
    s->setIntMinValue(1);
    s->setIntMaxValue(10000);
    s->setIntValue(value);
    s->setGeometry(16, y, 363, 40);
    s->Loaded();
    return s;
}

TqlButton* dialogButton(QWidget* parent, const QString& caption, int x) {
    auto* b = new TqlButton(parent);
    b->SetCaption(caption);
    b->setGeometry(x, 196, 92, 25);
    return b;
}

} // namespace

TfrmNewImage::TfrmNewImage(QWidget* owner) : QDialog(owner) { build(); }

TfrmNewImage::TfrmNewImage(QWidget* owner, int x, int y) : QDialog(owner), PosX(x), PosY(y) { build(); }

void TfrmNewImage::build() {
    setObjectName("frmNewImage");
    setWindowTitle(QStringLiteral("New image..."));
    setModal(true);
    setFixedSize(395, 239);
    editWidth = sizeSlider(this, QStringLiteral("Width"), 1024, 16);
    editHeight = sizeSlider(this, QStringLiteral("Height"), 768, 64);
    setTabOrder(editWidth, editHeight);

    auto* label = new QLabel(QStringLiteral("Initial color"), this);
    label->setGeometry(16, 118, 100, 22);
    comboColor = new ColorPickerDropDown(this);
    comboColor->setObjectName("comboColor");
    comboColor->setGeometry(120, 118, 180, 22);
    comboColor->SetSelectionStyle(2);
    comboColor->SetShowRGBValue(true);
    comboColor->SetSelectedColor(TColor(0xFFFFFF));
    comboColor->SetFooterCaption(QStringLiteral("Color dialog..."));
    comboColor->OnDropDownFooterButtonClick = [this](ColorPickerDropDown* p) { comboColorDropDownFooterButtonClick(p); };

    chkTransparent = new TqlCheckLabel(this);
    chkTransparent->SetCaption(QStringLiteral("Transparent image"));
    chkTransparent->setGeometry(16, 154, 200, 22);

    btnAccept = dialogButton(this, QStringLiteral("Accept"), 180);
    btnDiscard = dialogButton(this, QStringLiteral("Discard"), 285);
    btnAccept->OnClick = [this](QObject* s) { btnAcceptClick(s); };
    btnDiscard->OnClick = [this](QObject* s) { btnDiscardClick(s); };
    TQilHelper::Styler(this);
}

// Makes a form that is shown a second time closable again: with m_closing still true from the last
// run, done would return at once.
void TfrmNewImage::showEvent(QShowEvent* e) {
    m_closing = false;
    setResult(mrCancel);
    QDialog::showEvent(e);
    // Moves after QDialog::showEvent, which may place the form itself. A position of (0, 0) counts
    // as none given.
    if (PosX != 0 || PosY != 0) move(PosX, PosY);
}

// Shift, Ctrl and Alt combinations go on to QDialog. The keypad's Enter carries KeypadModifier,
// which is not in the mask, so it accepts too.
void TfrmNewImage::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
        // A value being typed is taken first.
        if (QWidget* focus = focusWidget()) focus->clearFocus();
        btnAcceptClick(this);
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfrmNewImage::btnAcceptClick(QObject*) {
    CloseResult = mrOk;
    close();
}

void TfrmNewImage::btnDiscardClick(QObject*) {
    CloseResult = mrCancel;
    close();
}

// The picker travels with the signal, so the receiver knows which control asked.
void TfrmNewImage::comboColorDropDownFooterButtonClick(ColorPickerDropDown* picker) {
    picker->CloseDropDown();
    sigbus::Emit(BUS_SIGNAL_GLOBAL, kPickColorCode, picker);
}

void TfrmNewImage::closeEvent(QCloseEvent* e) {
    e->accept();
    done(CloseResult);
}

// Escape gets here through QDialog::reject with 0, which is dropped: exec then returns
// CloseResult, still 2 if neither button was clicked. QDialog::done can itself send a close event,
// and m_closing stops that second entry.
void TfrmNewImage::done(int) {
    // However the dialog closes, its result is the one Accept or Discard chose (2 otherwise).
    if (m_closing) return;
    m_closing = true;
    QDialog::done(CloseResult);
}
