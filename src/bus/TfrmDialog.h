#pragma once
#include <QDialog>
#include <QString>
#include <QUrl>

class QGroupBox;
class QLabel;
class TqlButton;
class QNetworkAccessManager;
class QNetworkReply;

// The program's one modal message box: a borderless dark form with a titled frame,
// a light-HTML text and either Accept and Discard (a confirmation) or OK (an
// information box). An information text may hold a link named "update" that asks
// the update server for the latest build number without blocking the window.
class TfrmDialog : public QDialog {
    Q_OBJECT
public:
    // Build numbers from this one on are newer than the running program.
    static constexpr int CurrentBuildLimit = 202008;

    // `mainWindow` is the window the dialog centres over (may be null: the screen).
    explicit TfrmDialog(QWidget* mainWindow = nullptr);
    ~TfrmDialog() override;

    // Confirmations; true when Accept was pressed.
    bool Display(const QString& text);
    bool Display(const QString& text, int x, int y);
    bool Display(const QString& title, const QString& text);
    bool Display(const QString& title, const QString& text, int x, int y);
    // Information box with a single OK; true after OK.
    bool DisplayInfo(const QString& title, const QString& text);

    QGroupBox* panDialog = nullptr;
    QLabel* htmlDialog = nullptr;
    QGroupBox* panBottom = nullptr;
    TqlButton* btnAccept = nullptr;
    TqlButton* btnConfirm = nullptr;
    TqlButton* btnDiscard = nullptr;
    QNetworkAccessManager* IdHTTP1 = nullptr;

    QString infoText;
    int dialogResult = 2;
    int dialogLeft = 0;
    int dialogTop = 0;

    // Where the update check asks (the settings' update address; empty: nowhere, and the
    // check says so), and how long it waits for the whole transfer.
    QUrl UpdateUrl;
    static inline const QString NoUpdateAddressText =
        QStringLiteral("...no update address is set (UpdateAddress in the settings file).");
    int UpdateTimeoutMs = 10000;
    // A longer answer is no update file.
    static constexpr qint64 MaxUpdateReplyBytes = 64 * 1024;
    // The text the update check shows for a server reply (the part after the stored text).
    static QString UpdateResultText(const QByteArray& reply, bool ok);

signals:
    // The update check has put its result into the text.
    void updateCheckFinished();

public slots:
    void btnAcceptClick();
    void btnDiscardClick();
    void htmlDialogAnchorClick(const QString& anchor);

protected:
    void showEvent(QShowEvent* event) override;
    // Return and Enter answer with the box's first button (Accept or OK).
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void done(int result) override;

private:
    bool showModal(const QString& title, const QString& text);
    bool confirm(const QString& title, const QString& text, int x, int y, bool centre);
    void centreOverMainWindow();
    void updateReplyFinished(QNetworkReply* reply);
    void setLinksEnabled(bool enabled);
    void cancelUpdateCheck();

    // Set by the calls that centre the box: the place is worked out once its size is known.
    bool m_centre = false;
    QWidget* MainWindow = nullptr;
    QNetworkReply* PendingReply = nullptr;
};

// The message box every part of the program shows its messages through; set by
// the dialog's constructor, so it exists only after the main window.
extern TfrmDialog* qilDialog;
