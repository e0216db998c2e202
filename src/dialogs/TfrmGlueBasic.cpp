/*
 * Builds the frame around the background-layer dialogs and runs their common way in and out. A
 * derived constructor adds its controls through the add helpers, then calls openBackground, which
 * asks the signal bus for the container and the page, and keepZoom before its first setZoom. While
 * the dialog is open, m_layersHidden says that layers must be given back, and m_closing that the
 * dialog has already ended. Accept, Discard, Escape and the window's close all end in finish,
 * which returns CloseResult, so a handler has to set that value first.
 */
#include "TfrmGlueBasic.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "gui/ColorPickerDropDown.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQilHelper.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "imaging/view/TImageEnVect.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// panBody takes the spare height through its stretch of 1; the message line below it stays hidden
// until refuse fills it. The button lambdas call the virtual handlers, so a click lands in the
// derived dialog.
TfrmGlueBasic::TfrmGlueBasic(QWidget* owner, TDataKeeper* keeper) : QDialog(owner, Qt::FramelessWindowHint | Qt::Dialog), Keeper(keeper) {
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    panBody = new QWidget(this);
    body = new QVBoxLayout(panBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(2);
    column->addWidget(panBody, 1);
    labMessage = new QLabel(this);
    labMessage->setObjectName(QStringLiteral("labMessage"));
    labMessage->setWordWrap(true);
    labMessage->hide();
    column->addWidget(labMessage);
    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("panBottom"));
    auto* row = new QHBoxLayout(bottom);
    btnAccept = new TqlButton(bottom);
    btnAccept->setObjectName(QStringLiteral("btnAccept"));
    btnAccept->SetShape(TqlButton::btnFullPill);
    btnAccept->SetCaption(QStringLiteral("Accept"));
    btnAccept->SetCaptionY(5);
    btnAccept->setFixedSize(90, 26);
    btnDiscard = new TqlButton(bottom);
    btnDiscard->setObjectName(QStringLiteral("btnDiscard"));
    btnDiscard->SetShape(TqlButton::btnFullPill);
    btnDiscard->SetCaption(QStringLiteral("Discard"));
    btnDiscard->SetCaptionY(5);
    btnDiscard->setFixedSize(90, 26);
    row->addWidget(btnAccept);
    row->addStretch(1);
    row->addWidget(btnDiscard);
    column->addWidget(bottom);
    btnAccept->OnClick = [this](QObject*) { btnAcceptClick(); };
    btnDiscard->OnClick = [this](QObject*) { btnDiscardClick(); };
}

TfrmGlueBasic::~TfrmGlueBasic() { restoreBackground(); }

// On failure Container is null even if the bus gave one without a bitmap, so derived classes need
// to test only Container. The page is optional: without one the layers are still hidden, but none
// is selected.
bool TfrmGlueBasic::openBackground() {
    Container = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_BACKGROUND_CONTAINER, nullptr));
    if (!Container || !Container->Bitmap) {
        Container = nullptr;
        return false;
    }
    Page = static_cast<TfrmPaint*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_ACTIVE_PAGE, nullptr));
    TQilHelper::HideLayers(Container);
    // Set only after HideLayers, so a failed opening leaves restoreBackground with nothing to
    // undo.
    m_layersHidden = true;
    if (Page) Page->SelectLayer(0, false);
    return true;
}

// Derived destructors call this before the base destructor does; the flag, cleared first, turns
// the second call into a no-op. A negative result from RestoreLayers means no layer is selected
// again.
void TfrmGlueBasic::restoreBackground() {
    if (!m_layersHidden) return;
    m_layersHidden = false;
    const int current = TQilHelper::RestoreLayers(Container);
    if (Page && current >= 0) Page->SelectLayer(current, false);
}

// Leaves CloseResult and m_closing alone, so the user can change the values and press Accept
// again.
void TfrmGlueBasic::refuse(const QString& message) {
    labMessage->setText(message);
    labMessage->show();
}

void TfrmGlueBasic::setZoom(double x, double y) {
    if (!Container || !Container->View) return;
    Container->View->SetZoomX(x);
    Container->View->SetZoomY(y);
}

void TfrmGlueBasic::keepZoom() {
    SavedZoomX = Container && Container->View ? Container->View->ZoomX() : 100;
    SavedZoomY = Container && Container->View ? Container->View->ZoomY() : 100;
}

// The order matters: the step takes over the engine's record before the rebuild replaces the layer
// which that record describes.
void TfrmGlueBasic::commitRebuiltLayer(TIEBitmap* image) {
    // The record the caller had the engine make before the layer changed.
    TUndoStep step;
    step.BeginRecorded(Container);
    Container->ReCreateQuillmoorImage(image);
    // Only the region to commit: the step holds the record, the engine keeps none.
    kreSetUndoRect(nullptr, 0);
    step.Commit({.Report = false});
}

// The flag goes up before done(), so a close or Escape that arrives afterwards cannot run Discard
// on top of an Accept.
void TfrmGlueBasic::finish() {
    m_closing = true;
    done(CloseResult);
}

void TfrmGlueBasic::reject() {
    // Escape: the same as Discard, which closes.
    if (m_closing) return;
    // The handler normally calls finish itself; the test after it closes the dialog for a handler
    // that does not.
    btnDiscardClick();
    if (!m_closing) finish();
}

void TfrmGlueBasic::closeEvent(QCloseEvent* event) {
    // The window's close: a Discard.
    if (!m_closing) btnDiscardClick();
    if (!m_closing) finish();
    event->accept();
}

// The slider is a child of panBody, which deletes it, so the returned pointer is for use only.
// Calls made in sequence stack the controls downwards.
TqlSpinSlider* TfrmGlueBasic::addIntSlider(const char* name, const QString& caption, int lo, int hi, int value) {
    TqlSpinSlider* s = TqlSpinSlider::NewInt(panBody, name, caption, lo, hi, value);
    body->addWidget(s);
    return s;
}

TqlSpinSlider* TfrmGlueBasic::addFloatSlider(const char* name, const QString& caption, double lo, double hi, double value) {
    TqlSpinSlider* s = TqlSpinSlider::NewFloat(panBody, name, caption, lo, hi, value, 3);
    body->addWidget(s);
    return s;
}

TqlCheckLabel* TfrmGlueBasic::addCheck(const char* name, const QString& caption, bool on) {
    auto* c = new TqlCheckLabel(panBody);
    c->setObjectName(QLatin1String(name));
    c->SetCaption(caption);
    c->setFixedHeight(22);
    c->SetFChecked(on);
    body->addWidget(c);
    return c;
}

// An empty label adds no label row. The index is set before the caller can attach a handler, so
// the initial choice triggers nothing in the dialog.
QComboBox* TfrmGlueBasic::addCombo(const char* name, const QString& label, const QStringList& items, int index) {
    if (!label.isEmpty()) body->addWidget(new QLabel(label, panBody));
    auto* c = new QComboBox(panBody);
    c->setObjectName(QLatin1String(name));
    c->addItems(items);
    c->setCurrentIndex(index);
    body->addWidget(c);
    return c;
}

ColorPickerDropDown* TfrmGlueBasic::addColorPicker(const char* name, const QString& label) {
    if (!label.isEmpty()) body->addWidget(new QLabel(label, panBody));
    auto* p = new ColorPickerDropDown(panBody);
    p->setObjectName(QLatin1String(name));
    p->SetFooterCaption(QStringLiteral("Color dialog..."));
    if (Keeper && Keeper->GeneralOptions) TCommonFunctions::SetColorPickerStyle(p, Keeper->GeneralOptions->ColorPickerStyle);
    p->SetSelectedColor(clBlack);
    // The drop-down is closed before the colour request goes out, and the picker itself travels as
    // the argument, so the receiver knows which control asked.
    p->OnDropDownFooterButtonClick = [](ColorPickerDropDown* picker) {
        picker->CloseDropDown();
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PICK_COLOR, picker);
    };
    body->addWidget(p);
    return p;
}
