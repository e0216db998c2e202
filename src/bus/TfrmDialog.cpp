#include "TfrmDialog.h"
#include "controls/TqlButton.h"
#include "vcl/ModalResult.h"
#include <QCloseEvent>
#include <QKeyEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

TfrmDialog* qilDialog = nullptr;

namespace {
TqlButton* makeButton(QWidget* parent, const QString& caption, int x, bool pill) {
    auto* b = new TqlButton(parent);
    b->setGeometry(x, 15, 92, 25);
    b->SetCaption(caption);
    if (pill) {
        b->SetShape(TqlButton::btnFullPill);
        QFont f = b->Font();
        f.setBold(true);
        b->SetFont(f);
    }
    b->SetColorEnabledPen(0xD0D0D0);
    b->SetColorHoverBrush(clWhite);
    b->SetColorHoverPen(clBlack);
    b->SetColorDownBrush(0x6CD0FF);
    b->SetColorDownPen(clBlack);
    // The caption in the middle, clear of the outline.
    b->CentreCaption();
    return b;
}
}  // namespace

TfrmDialog::TfrmDialog(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::FramelessWindowHint), MainWindow(mainWindow) {
    setObjectName("frmDialog");
    setModal(true);
    resize(398, 281);
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    setStyleSheet("TfrmDialog { background: #2B2B2B; }"
                  "QGroupBox { color: #E0E0E0; border: 1px solid #5A5A5A; margin-top: 14px; }"
                  "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }");

    panDialog = new QGroupBox(QStringLiteral("Warning"), this);
    panDialog->setObjectName("panDialog");
    htmlDialog = new QLabel(panDialog);
    htmlDialog->setObjectName("htmlDialog");
    htmlDialog->setTextFormat(Qt::RichText);
    htmlDialog->setWordWrap(true);
    htmlDialog->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    htmlDialog->setStyleSheet("QLabel { color: white; font-size: 13px; background: transparent; }");
    QPalette pal = htmlDialog->palette();
    pal.setColor(QPalette::Link, QColor(0, 255, 255));   // aqua
    htmlDialog->setPalette(pal);
    setLinksEnabled(true);
    connect(htmlDialog, &QLabel::linkActivated, this, &TfrmDialog::htmlDialogAnchorClick);
    auto* inner = new QVBoxLayout(panDialog);
    inner->setContentsMargins(10, 12, 10, 6);
    inner->addWidget(htmlDialog, 0, Qt::AlignTop);
    inner->addStretch(1);

    panBottom = new QGroupBox(this);
    panBottom->setObjectName("panBottom");
    panBottom->setFixedHeight(56);
    btnAccept = makeButton(panBottom, QStringLiteral("Accept"), 49, true);
    btnAccept->setObjectName("btnAccept");
    btnConfirm = makeButton(panBottom, QStringLiteral("OK"), 156, false);
    btnConfirm->setObjectName("btnConfirm");
    btnDiscard = makeButton(panBottom, QStringLiteral("Discard"), 269, false);
    btnDiscard->setObjectName("btnDiscard");
    btnConfirm->hide();
    btnAccept->OnClick = [this](QObject*) { btnAcceptClick(); };
    btnConfirm->OnClick = [this](QObject*) { btnAcceptClick(); };
    btnDiscard->OnClick = [this](QObject*) { btnDiscardClick(); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panDialog, 1);
    layout->addWidget(panBottom, 0);

    IdHTTP1 = new QNetworkAccessManager(this);
    qilDialog = this;
}

TfrmDialog::~TfrmDialog() {
    if (qilDialog == this) qilDialog = nullptr;
}

bool TfrmDialog::Display(const QString& text) { return Display(QStringLiteral("Warning"), text); }

bool TfrmDialog::Display(const QString& text, int x, int y) {
    return Display(QStringLiteral("Warning"), text, x, y);
}

bool TfrmDialog::Display(const QString& title, const QString& text) {
    centreOverMainWindow();
    return confirm(title, text, dialogLeft, dialogTop, true);
}

bool TfrmDialog::Display(const QString& title, const QString& text, int x, int y) {
    return confirm(title, text, x, y, false);
}

bool TfrmDialog::confirm(const QString& title, const QString& text, int x, int y, bool centre) {
    btnConfirm->hide();
    btnAccept->show();
    btnDiscard->show();
    dialogLeft = x;
    dialogTop = y;
    m_centre = centre;
    return showModal(title, text);
}

bool TfrmDialog::DisplayInfo(const QString& title, const QString& text) {
    infoText = text;
    btnConfirm->show();
    btnAccept->hide();
    btnDiscard->hide();
    centreOverMainWindow();
    m_centre = true;
    return showModal(title, text);
}

bool TfrmDialog::showModal(const QString& title, const QString& text) {
    panDialog->setTitle(title);
    htmlDialog->setText(text);
    // Closing without a button discards, whatever an earlier call returned.
    dialogResult = mrCancel;
    return exec() == mrOk;
}

void TfrmDialog::centreOverMainWindow() {
    QRect area;
    if (MainWindow) area = MainWindow->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen()) area = s->availableGeometry();
    // Halves rounded down, also when the dialog is larger than the window.
    const auto halfDown = [](int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
    dialogLeft = area.left() + halfDown(area.width() - width());
    dialogTop = area.top() + halfDown(area.height() - height());
    // Never off the screen that shows the window.
    const QScreen* screen = MainWindow ? MainWindow->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect room = screen->availableGeometry();
        dialogLeft = std::max(room.left(), std::min(dialogLeft, room.right() + 1 - width()));
        dialogTop = std::max(room.top(), std::min(dialogTop, room.bottom() + 1 - height()));
    }
}

void TfrmDialog::showEvent(QShowEvent* event) {
    // The form grows with the text; the bottom panel keeps its height.
    const int textWidth = panDialog->contentsRect().width() - 20;
    const int textHeight = htmlDialog->heightForWidth(textWidth > 0 ? textWidth : width() - 20);
    resize(width(), panBottom->height() + qMax(textHeight, htmlDialog->sizeHint().height()) + 80);
    // Centred with the size it has now, so every box sits at the same place for the same text.
    if (m_centre) centreOverMainWindow();
    // Both 0 leaves the dialog where it was last shown.
    if (dialogLeft != 0 || dialogTop != 0) move(dialogLeft, dialogTop);
    QDialog::showEvent(event);
}

void TfrmDialog::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        btnAcceptClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmDialog::btnAcceptClick() {
    dialogResult = mrOk;
    close();
}

void TfrmDialog::btnDiscardClick() {
    dialogResult = mrCancel;
    close();
}

void TfrmDialog::closeEvent(QCloseEvent* event) {
    done(dialogResult);
    event->accept();
}

void TfrmDialog::reject() {
    // Escape closes like the close box: the result is what the buttons left (discard by default).
    done(dialogResult);
}

void TfrmDialog::done(int result) {
    // An answer arriving after the box has closed must not write into the next message.
    cancelUpdateCheck();
    QDialog::done(result);
}

void TfrmDialog::cancelUpdateCheck() {
    if (!PendingReply) return;
    QNetworkReply* reply = PendingReply;
    PendingReply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    setLinksEnabled(true);
}

void TfrmDialog::setLinksEnabled(bool enabled) {
    htmlDialog->setTextInteractionFlags(enabled ? Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard
                                                : Qt::NoTextInteraction);
    htmlDialog->setOpenExternalLinks(false);
}

void TfrmDialog::htmlDialogAnchorClick(const QString& anchor) {
    if (anchor != QLatin1String("update") || PendingReply) return;
    // No address, no call: the answer says where the address is set.
    if (UpdateUrl.isEmpty() || !UpdateUrl.isValid()) {
        htmlDialog->setText(infoText + NoUpdateAddressText);
        emit updateCheckFinished();
        return;
    }
    htmlDialog->setText(infoText + QStringLiteral("...connecting to server..."));
    // The link stays dead until the answer is in, so a second click cannot start a second request.
    setLinksEnabled(false);
    QNetworkRequest request(UpdateUrl);
    request.setTransferTimeout(UpdateTimeoutMs);
    QNetworkReply* reply = IdHTTP1->get(request);
    PendingReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { updateReplyFinished(reply); });
    // The answer is a build number and a short note: a server that sends far more, or
    // trickles bytes so the transfer time-out never fires, is given up like a dead one.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxUpdateReplyBytes) reply->abort();
    });
    QTimer::singleShot(UpdateTimeoutMs, reply, [reply] {
        if (reply->isRunning()) reply->abort();
    });
}

void TfrmDialog::updateReplyFinished(QNetworkReply* reply) {
    const bool ok = reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= MaxUpdateReplyBytes;
    const QByteArray body = ok ? reply->readAll() : QByteArray();
    reply->deleteLater();
    if (reply == PendingReply) PendingReply = nullptr;
    htmlDialog->setText(infoText + UpdateResultText(body, ok));
    setLinksEnabled(true);
    emit updateCheckFinished();
}

QString TfrmDialog::UpdateResultText(const QByteArray& replyBytes, bool ok) {
    const QString failed = QStringLiteral("...faild to get data from server.");
    if (!ok) return failed;
    const QString reply = QString::fromUtf8(replyBytes);
    const int semicolon = reply.indexOf(QLatin1Char(';'));
    if (semicolon < 0) return failed;
    bool isNumber = false;
    const int build = reply.left(semicolon).trimmed().toInt(&isNumber, 10);
    if (!isNumber) return failed;
    // The server's note is plain text: it must not inject markup into the dialog.
    const QString note = reply.mid(semicolon + 1, 100).trimmed().toHtmlEscaped();
    if (build == 0) return note;
    if (build >= CurrentBuildLimit) return QStringLiteral("...new version available: <B>") + note + QStringLiteral("<B>");
    return QStringLiteral("...your version is up to date.");
}
