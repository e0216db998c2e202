/*
 * Lets the user edit the keeper's curve object with the mouse and choose a name for saving it.
 * Mouse events on the picture label go through eventFilter to the curve object, which DrawChannel
 * then paints into CurveImage. Edits act on the shared object directly, and previews are requested
 * over the signal bus for the page that holds the container. The handlers do nothing until the
 * constructor sets Loaded. Accept, Discard and Escape all end in done(), which restores the shared
 * preview mode and switches the preview off.
 */
#include "TfrmDialogCurve.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "document/TColorCurve.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQilHelper.h"
#include "document/TfrmPaint.h"
#include "gui/TcxGroupBox.h"
#include "imaging/view/TImageEnVect.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cmath>

namespace {
// The page form whose view shows the container: the preview runs on that page.
QWidget* pageFormOf(TImageContainer* container) {
    if (!container || !container->View) return nullptr;
    // Climbs the parent chain, since the view may sit several widgets deep inside the page form.
    for (QWidget* w = container->View; w; w = w->parentWidget())
        if (auto* page = qobject_cast<TfrmPaint*>(w)) return page;
    return nullptr;
}

TqlButton* button(QWidget* parent, const QString& caption) {
    auto* b = new TqlButton(parent);
    b->SetCaption(caption);
    b->setFixedHeight(25);
    b->SetCaptionX(10);
    b->SetCaptionY(4);
    return b;
}
}  // namespace

TfrmDialogCurve::TfrmDialogCurve(QWidget* owner, TImageContainer* container, TDataKeeper* keeper, int x, int y)
    : QDialog(owner), Container(container), Curve(keeper ? keeper->ColorCurve : nullptr), Keeper(keeper), PosX(x),
      PosY(y) {
    setObjectName(QStringLiteral("frmDialogCurve"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(461, 450);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* group = new TcxGroupBox(QStringLiteral("Curve editor"), this);
    outer->addWidget(group);
    auto* grid = new QGridLayout(group);

    imgCurve = new QLabel(group);
    imgCurve->setFixedSize(285, 285);
    // Without tracking, move events arrive only while a button is held, so hovering causes no
    // redraws.
    imgCurve->setMouseTracking(false);
    imgCurve->installEventFilter(this);
    // Image and label share the size 285 x 285, so a mouse position needs no scaling before it
    // goes to the curve.
    CurveImage = QImage(285, 285, QImage::Format_RGB32);
    CurveImage.fill(Qt::white);
    imgCurve->setPixmap(QPixmap::fromImage(CurveImage));
    grid->addWidget(imgCurve, 0, 0, 3, 1, Qt::AlignTop | Qt::AlignLeft);

    rgbChannels = new TcxRadioGroup(QStringLiteral("Channels"),
                                    {QStringLiteral("Intensity"), QStringLiteral("Red"), QStringLiteral("Green"),
                                     QStringLiteral("Blue")},
                                    group);
    grid->addWidget(rgbChannels, 0, 1);
    btnResetChannel = button(group, QStringLiteral("Reset channel"));
    grid->addWidget(btnResetChannel, 1, 1);
    rgbPreviewStyle =
        new TcxRadioGroup(QStringLiteral("Preview style"), {QStringLiteral("Half"), QStringLiteral("Full")}, group);
    grid->addWidget(rgbPreviewStyle, 2, 1, Qt::AlignBottom);

    auto* nameRow = new QHBoxLayout();
    nameRow->addWidget(new QLabel(QStringLiteral("Curve name"), group));
    editCurveName = new QLineEdit(group);
    nameRow->addWidget(editCurveName, 1);
    grid->addLayout(nameRow, 3, 0, 1, 2);
    qlButton2 = button(group, QStringLiteral("Reload original curve"));
    grid->addWidget(qlButton2, 4, 0, 1, 2);
    labError = new QLabel(group);
    labError->setStyleSheet(QStringLiteral("color: red;"));
    grid->addWidget(labError, 5, 0, 1, 2);

    auto* bar = new QHBoxLayout();
    btnAccept = button(this, QStringLiteral("Accept"));
    btnDiscard = button(this, QStringLiteral("Discard"));
    btnAccept->setFixedWidth(120);
    btnDiscard->setFixedWidth(120);
    bar->addStretch(1);
    bar->addWidget(btnAccept);
    bar->addWidget(btnDiscard);
    outer->addLayout(bar);

    rgbChannels->OnPropertiesChange = [this](QObject*) { rgbChannelsPropertiesChange(); };
    rgbPreviewStyle->OnPropertiesChange = [this](QObject*) { rgbPreviewStylePropertiesChange(); };
    btnResetChannel->OnClick = [this](QObject*) { btnResetChannelClick(); };
    qlButton2->OnClick = [this](QObject*) { qlButton2Click(); };
    btnAccept->OnClick = [this](QObject*) { btnAcceptClick(); };
    btnDiscard->OnClick = [this](QObject*) { btnDiscardClick(); };
    TQilHelper::Styler(this);

    CurveName.clear();
    CloseResult = 2;
    setResult(2);
    // Loaded is still false here, so a change callback fired by these two calls returns at once.
    rgbChannels->SetItemIndex(0);
    rgbPreviewStyle->SetItemIndex(0);
    labError->clear();
    // Kept for done(), because the preview style buttons overwrite this shared option while the
    // dialog is open.
    SavedPreviewMode = Keeper && Keeper->GeneralOptions ? Keeper->GeneralOptions->PreviewMode : 1;
    Loaded = true;
}

TfrmDialogCurve::~TfrmDialogCurve() = default;

// A negative index, meaning no choice, counts as channel 0, Intensity.
int TfrmDialogCurve::Channel() const { return std::max(0, rgbChannels->ItemIndex()); }

// The label holds its own pixmap, so it needs a new one after each change to CurveImage.
void TfrmDialogCurve::DrawChannel() {
    if (!Curve) return;
    Curve->DrawCurve(&CurveImage, Channel());
    imgCurve->setPixmap(QPixmap::fromImage(CurveImage));
}

void TfrmDialogCurve::previewOn() {
    if (QWidget* page = pageFormOf(Container)) sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PREVIEW_ON, page);
}

void TfrmDialogCurve::previewOff() {
    if (QWidget* page = pageFormOf(Container)) sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PREVIEW_OFF, page);
}

// Clearing m_closing lets a dialog that is shown again run done() again. The histogram and first
// preview belong to the first show, guarded by m_shown.
void TfrmDialogCurve::showEvent(QShowEvent* e) {
    m_closing = false;
    QDialog::showEvent(e);
    if (!Loaded) return;
    move(PosX, PosY);
    if (m_shown) return;
    m_shown = true;
    // Without a layer or a curve object there is nothing to edit or preview.
    if (!Container || !Curve) return;
    Curve->GetHisto(Container);
    DrawChannel();
    previewOn();
}

// Handled mouse events are consumed; other events, painting included, pass to the base class.
bool TfrmDialogCurve::eventFilter(QObject* watched, QEvent* event) {
    if (watched != imgCurve || !Loaded || !Curve || !Container) return QDialog::eventFilter(watched, event);
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QDialog::eventFilter(watched, event);
    auto* me = static_cast<QMouseEvent*>(event);
    // Rounds down rather than toward zero: -0.5 becomes -1, not 0, so a drag just past the left or
    // top edge still counts as outside.
    const int x = int(std::floor(me->position().x())), y = int(std::floor(me->position().y()));
    const TShiftState shift = TShiftState::fromQt(me->modifiers(), me->buttons());
    if (type == QEvent::MouseButtonPress) {
        Curve->CurveMouseDown(me->button(), shift, x, y, Channel());
        DrawChannel();
    } else if (type == QEvent::MouseMove) {
        Curve->CurveMouseMove(shift, x, y, Channel());
        DrawChannel();
    } else {
        Curve->CurveMouseUp(me->button(), shift, x, y, Channel());
        DrawChannel();
        // The preview is requested on release; during a drag just the curve picture is redrawn.
        previewOn();
    }
    return true;
}

void TfrmDialogCurve::rgbChannelsPropertiesChange() {
    if (!Loaded) return;
    DrawChannel();
}

void TfrmDialogCurve::rgbPreviewStylePropertiesChange() {
    if (!Loaded) return;
    // The mapping is reversed: button 0 (Half) stores 1 and button 1 (Full) stores 0.
    if (Keeper && Keeper->GeneralOptions) Keeper->GeneralOptions->PreviewMode = rgbPreviewStyle->ItemIndex() == 0 ? 1 : 0;
    previewOn();
}

void TfrmDialogCurve::btnResetChannelClick() {
    if (!Loaded || !Curve) return;
    Curve->ResetChannel(Channel());
    DrawChannel();
    previewOn();
}

void TfrmDialogCurve::qlButton2Click() {
    if (!Loaded || !Curve || !Keeper || !Keeper->CurveFiles) return;
    const int index = Keeper->CurveIndex;
    // An index outside the list, such as -1, leaves the curve as it is.
    if (index >= 0 && index < Keeper->CurveFiles->size()) Curve->LoadCurve(Keeper->CurveFiles->at(index));
    DrawChannel();
    previewOn();
}

// Checks the typed name and hands the path back in CurveName; no file is written here. A failed
// check keeps the dialog open with a message.
void TfrmDialogCurve::btnAcceptClick() {
    if (!Loaded) return;
    QString name = editCurveName->text();
    // Trims characters up to code 32 at both ends: "  my curve " gives "my curve". A name of
    // blanks ends with b == e and so becomes empty.
    qsizetype b = 0, e = name.size();
    while (b < e && name.at(b).unicode() <= ' ') ++b;
    while (e > b && name.at(e - 1).unicode() <= ' ') --e;
    name = name.mid(b, e - b);
    if (name.isEmpty()) {
        labError->setText(QStringLiteral("Curve name not specified!"));
        return;
    }
    // The name becomes a file in the curves folder and nothing else.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QStringLiteral(".") ||
        name.contains(QStringLiteral(".."))) {
        labError->setText(QStringLiteral("Curve name may not contain \"/\", \"\\\" or \"..\"!"));
        return;
    }
    const QString dir = Keeper && Keeper->CommonBlock ? Keeper->CommonBlock->CurvesDir : QString();
    // The folder is joined without a separator, so CurvesDir must end with one.
    const QString path = dir + name + QStringLiteral(".acv");
    // A name counts as taken when it is in the loaded list or on disk.
    const bool listed = Keeper && Keeper->CurveFiles && Keeper->CurveFiles->contains(path);
    if (listed || QFileInfo::exists(path)) {
        labError->setText(QStringLiteral("Curve under same name already exists!"));
        return;
    }
    CurveName = path;
    // Must be set before close(), because closeEvent and done() take the result from it.
    CloseResult = 1;
    close();
}

void TfrmDialogCurve::btnDiscardClick() {
    if (!Loaded) return;
    CloseResult = 2;
    close();
}

void TfrmDialogCurve::closeEvent(QCloseEvent* e) {
    e->accept();
    done(CloseResult);
}

// Ignores its argument in favour of CloseResult, so Escape, which passes 0, still returns 2. The
// m_closing guard makes the clean-up run once even when closing leads back here.
void TfrmDialogCurve::done(int) {
    if (m_closing) return;
    m_closing = true;
    // Restored before the preview is switched off, so listeners to that message already see the
    // original mode.
    if (Keeper && Keeper->GeneralOptions) Keeper->GeneralOptions->PreviewMode = SavedPreviewMode;
    previewOff();
    QDialog::done(CloseResult);
}
