/*
 * Builds the small progress window and turns its buttons into a result code and pause messages.
 * Display puts the buttons into their running state, stores the position and enters the modal
 * loop; showEvent then places the window, and a button handler ends the loop through done.
 * ResultCode carries the answer, and done ignores its argument, so a handler has to set ResultCode
 * first. The tag of the pause button holds the run state, 0 while running and 1 while paused, and
 * is sent over the bus as the code of BUS_SIGNAL_THREAD.
 */
#include "TfrmThreadInfo.h"

#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "gui/TcxGroupBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The size is in pixels, not points, because the buttons that use this font have a size fixed in
// pixels too.
QFont tahoma(int pixels, bool bold) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

TqlButton* makeButton(QWidget* owner, const char* name, const QString& caption, int captionX) {
    auto* b = new TqlButton(owner);
    b->setObjectName(QString::fromLatin1(name));
    b->SetColorEnabledBrush(clWhite);
    b->SetColorEnabledPen(clBlack);
    b->SetColorHoverPen(clWhite);
    // TColor keeps blue in the high byte and red in the low one: red 0xA6, green 0xCA, blue 0xF0.
    b->SetColorDownBrush(TColor(0xF0CAA6));   // sky blue
    b->SetColorDownPen(clBlack);
    b->SetSmoothText(false);
    b->SetPenWidth(0);
    b->SetPenCurvature(2);
    b->SetGlyphX(1);
    b->SetGlyphY(1);
    b->SetCaptionY(6);
    b->SetCaptionX(captionX);
    b->SetFont(tahoma(13, true));
    b->SetCaption(caption);
    b->setFixedSize(80, 28);   // room for "Continue"
    return b;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, bool bold) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(tahoma(11, bold));
    return l;
}

}  // namespace

TfrmThreadInfo::TfrmThreadInfo(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmThreadInfo"));
    setModal(true);
    resize(266, 148);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    panDialog = new TcxGroupBox(QStringLiteral("Autobrush running..."), this);
    panDialog->setObjectName(QStringLiteral("panDialog"));
    outer->addWidget(panDialog);

    auto* box = new QVBoxLayout(panDialog);
    auto* grid = new QGridLayout();
    StaticText1 = makeLabel(panDialog, "StaticText1", QStringLiteral("Processing: "), false);
    labPercentage = makeLabel(panDialog, "labPercentage", QStringLiteral("labPercentage"), true);
    StaticText2 = makeLabel(panDialog, "StaticText2", QStringLiteral("Time elapsed: "), false);
    labTime = makeLabel(panDialog, "labTime", QStringLiteral("labTime"), true);
    StaticText3 = makeLabel(panDialog, "StaticText3", QStringLiteral("Step:"), false);
    labSteps = makeLabel(panDialog, "labSteps", QStringLiteral("1 of 1"), true);
    grid->addWidget(StaticText1, 0, 0);
    grid->addWidget(labPercentage, 0, 1);
    grid->addWidget(StaticText2, 1, 0);
    grid->addWidget(labTime, 1, 1);
    grid->addWidget(StaticText3, 2, 0);
    grid->addWidget(labSteps, 2, 1);
    box->addLayout(grid);

    panBottom = new TcxGroupBox(QString(), panDialog);
    panBottom->setObjectName(QStringLiteral("panBottom"));
    auto* row = new QHBoxLayout(panBottom);
    row->setContentsMargins(4, 4, 4, 4);
    // The buttons start as children of the window; adding them to the row's layout reparents them
    // to panBottom.
    btnStop = makeButton(this, "btnStop", QStringLiteral("Exit!"), 20);
    btnPause = makeButton(this, "btnPause", QStringLiteral("Pause"), 16);
    btnSave = makeButton(this, "btnSave", QStringLiteral("Save"), 18);
    row->addWidget(btnStop);
    row->addWidget(btnPause);
    row->addWidget(btnSave);
    row->addStretch(1);
    box->addWidget(panBottom);

    btnStop->OnClick = [this](QObject* s) { btnStopClick(s); };
    btnPause->OnClick = [this](QObject* s) { btnPauseClick(s); };
    btnSave->OnClick = [this](QObject* s) { btnSaveClick(s); };

    setResult(1);
    ResultCode = 1;
    ShowLeft = ShowTop = 0;
    btnSave->hide();
}

TfrmThreadInfo::~TfrmThreadInfo() = default;

bool TfrmThreadInfo::Display(const QString& text, int left, int top) {
    panDialog->setTitle(text);
    // Every pass's worker starts running: the window opens running too, even when the last
    // pass ended paused (by "Save") or by a failure that hid the buttons.
    btnPause->SetTag(0);
    btnPause->SetCaption(QStringLiteral("Pause"));
    btnPause->SetCaptionX(18);
    btnPause->show();
    btnSave->hide();
    ShowLeft = left;
    ShowTop = top;
    // The flag is used up by one call. Without this exit, exec would open a window for a pass that
    // has already finished.
    if (CloseOnShow) {
        CloseOnShow = false;
        ResultCode = 1;
        return true;
    }
    // exec returns what done passed on, which is ResultCode: 1 gives true, the 2 of "Exit!" gives
    // false.
    return exec() == 1;
}

void TfrmThreadInfo::FormActivate() {
    // Only (0, 0) means "no position given"; (0, 40) still moves the window to the left screen
    // edge.
    if (ShowLeft != 0 || ShowTop != 0) move(ShowLeft, ShowTop);
}

void TfrmThreadInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// However the window closes, its result is ResultCode.
void TfrmThreadInfo::done(int) { QDialog::done(ResultCode); }

void TfrmThreadInfo::btnStopClick(QObject*) {
    ResultCode = 2;
    done(2);
}

void TfrmThreadInfo::btnSaveClick(QObject*) {
    ResultCode = 1;
    done(1);
}

void TfrmThreadInfo::btnPauseClick(QObject*) {
    const int t = btnPause->Tag();
    // The slots run before the tag changes and get the old state: code 0 when this click pauses,
    // code 1 when it resumes.
    sigbus::Emit(BUS_SIGNAL_THREAD, t, nullptr);
    btnPause->SetTag(t <= 0 ? t + 1 : 0);
    // This tests the tag from before the click, so "Save" appears when a running pass is paused
    // and goes away on resuming.
    btnSave->setVisible(t == 0);
    if (btnPause->Tag() != 0) {
        btnPause->SetCaption(QStringLiteral("Continue"));
        btnPause->SetCaptionX(8);
    } else {
        btnPause->SetCaption(QStringLiteral("Pause"));
        btnPause->SetCaptionX(18);
    }
}
