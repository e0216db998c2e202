/*
 * Drives a real TfrmDialog through its modal calls and its link-triggered update check. Display
 * and DisplayInfo block until the box is dismissed, so a test first queues its clicks and checks
 * with whenShown and then makes the call; the queued code runs inside the dialog's own event loop.
 * The update tests replace the remote side with UpdateServer on the loopback address, and
 * runUpdateCheck returns only the text the check appended. Results are read from the return value,
 * from dialogResult, or from the label's text and link state.
 */
#include "bus/TfrmDialog.h"
#include <QNetworkReply>
#include "controls/TqlButton.h"
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>

namespace {

// Runs `action` once the modal dialog is on screen.
void whenShown(TfrmDialog& dlg, std::function<void()> action) {
    // A zero timer fires only when an event loop turns, which here happens inside the blocking
    // Display call. It must therefore be queued before that call; queued afterwards, nothing would
    // dismiss the box. With the dialog as context object, the timer is dropped if the dialog is
    // destroyed first.
    QTimer::singleShot(0, &dlg, [&dlg, action] {
        // The loop may turn before the window is visible, so the helper queues itself again until
        // it is. The action then runs once.
        if (dlg.isVisible()) action();
        else whenShown(dlg, action);
    });
}

// Uses one dialog for two questions, so the second result also shows that the first one was
// replaced: dialogResult goes from 1 for accept to 2 for discard.
TEST(FrmDialog, ConfirmationReturnsTrueOnlyForAccept) {
    TfrmDialog dlg;
    EXPECT_EQ(qilDialog, &dlg);
    whenShown(dlg, [&] {
        EXPECT_TRUE(dlg.btnAccept->isVisible());
        EXPECT_TRUE(dlg.btnDiscard->isVisible());
        EXPECT_FALSE(dlg.btnConfirm->isVisible());
        EXPECT_EQ(dlg.panDialog->title(), "Warning");
        QTest::mouseClick(dlg.btnAccept, Qt::LeftButton);
    });
    EXPECT_TRUE(dlg.Display("Close the program?"));
    EXPECT_EQ(dlg.dialogResult, 1);

    // The two-string form of Display takes a title before the text, while the one-string form
    // above falls back to the title "Warning".
    whenShown(dlg, [&] { QTest::mouseClick(dlg.btnDiscard, Qt::LeftButton); });
    EXPECT_FALSE(dlg.Display("Title", "Really?"));
    EXPECT_EQ(dlg.dialogResult, 2);
}

// Alternates an accept with a dismissal that touches no button. Each accept leaves a positive
// result behind, so a Display that failed to reset it would return true for "second" or "fourth".
TEST(FrmDialog, ClosingWithoutAButtonNeverReturnsAnEarlierAccept) {
    TfrmDialog dlg;
    whenShown(dlg, [&] { QTest::mouseClick(dlg.btnAccept, Qt::LeftButton); });
    ASSERT_TRUE(dlg.Display("first"));
    whenShown(dlg, [&] { dlg.close(); });
    EXPECT_FALSE(dlg.Display("second"));
    whenShown(dlg, [&] { QTest::mouseClick(dlg.btnAccept, Qt::LeftButton); });
    ASSERT_TRUE(dlg.Display("third"));
    // Escape is tested apart from close() because a QDialog handles that key by rejecting, a
    // different route from a window close.
    whenShown(dlg, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
    EXPECT_FALSE(dlg.Display("fourth"));
}

// The text is expected back unchanged, markup included, in both the label and infoText; the update
// check later builds its message on infoText.
TEST(FrmDialog, InformationBoxShowsOnlyOk) {
    TfrmDialog dlg;
    whenShown(dlg, [&] {
        EXPECT_TRUE(dlg.btnConfirm->isVisible());
        EXPECT_FALSE(dlg.btnAccept->isVisible());
        EXPECT_FALSE(dlg.btnDiscard->isVisible());
        EXPECT_EQ(dlg.panDialog->title(), "About");
        EXPECT_EQ(dlg.htmlDialog->text(), "Quillmoor <b>KQ</b>");
        QTest::mouseClick(dlg.btnConfirm, Qt::LeftButton);
    });
    EXPECT_TRUE(dlg.DisplayInfo("About", "Quillmoor <b>KQ</b>"));
    EXPECT_EQ(dlg.infoText, "Quillmoor <b>KQ</b>");
}

// Runs one dialog through explicit placement, kept placement and centring. The order matters,
// because the (0, 0) case relies on the position left by the call before it.
TEST(FrmDialog, PositionAndHeight) {
    QMainWindow main;
    main.setGeometry(100, 100, 1000, 800);
    TfrmDialog dlg(&main);
    QPoint shownAt;
    int shortHeight = 0;
    whenShown(dlg, [&] {
        // Position and height are captured while the box is on screen and compared after Display
        // has returned.
        shownAt = dlg.pos();
        shortHeight = dlg.height();
        QTest::mouseClick(dlg.btnDiscard, Qt::LeftButton);
    });
    dlg.Display("short", 300, 200);
    EXPECT_EQ(shownAt, QPoint(300, 200));

    // (0, 0) leaves it where it was; a long text makes it taller, the bottom panel keeps 56.
    QString longText;
    // Thirty copies of a 40-character sentence give 1200 characters, enough to wrap over many
    // lines at the dialog's width.
    for (int i = 0; i < 30; ++i) longText += "A long line of warning text that wraps. ";
    int longHeight = 0;
    whenShown(dlg, [&] {
        shownAt = dlg.pos();
        longHeight = dlg.height();
        EXPECT_EQ(dlg.panBottom->height(), 56);
        QTest::mouseClick(dlg.btnDiscard, Qt::LeftButton);
    });
    dlg.Display("Warning", longText, 0, 0);
    EXPECT_EQ(shownAt, QPoint(300, 200));
    EXPECT_GT(longHeight, shortHeight);

    // Sets a known width, since the expected left edge below is worked out from 398. With no
    // position passed, the dialog centres itself over the main window's frame.
    dlg.resize(398, 281);
    whenShown(dlg, [&] { QTest::mouseClick(dlg.btnDiscard, Qt::LeftButton); });
    dlg.Display("centred");
    // Centred with the height the text gives it, so the same text sits at the same place
    // whatever the box showed before.
    const int centredTop = dlg.dialogTop;
    EXPECT_EQ(dlg.dialogLeft, main.frameGeometry().left() + (main.frameGeometry().width() - 398) / 2);
    EXPECT_EQ(dlg.dialogTop, main.frameGeometry().top() + (main.frameGeometry().height() - dlg.height()) / 2);
    // Starts from another height on purpose. If centring used the height from before the text was
    // laid out, the second top would differ from centredTop.
    dlg.resize(398, 500);
    whenShown(dlg, [&] { QTest::mouseClick(dlg.btnDiscard, Qt::LeftButton); });
    dlg.Display("centred");
    EXPECT_EQ(dlg.dialogTop, centredTop);

    // Over a window smaller than the dialog the odd halves are rounded down too.
    main.setGeometry(100, 100, 397, 200);
    // If the frame adds nothing to the 397 pixels, the difference is 397 - 398 = -1. Plain integer
    // division would make that 0, while floor(-0.5) gives -1, so the expected values below use
    // floor.
    dlg.resize(398, 281);
    whenShown(dlg, [&] { QTest::mouseClick(dlg.btnDiscard, Qt::LeftButton); });
    dlg.Display("Title", "centred over a small window");
    const QRect small = main.frameGeometry();
    EXPECT_EQ(dlg.dialogLeft, small.left() + int(std::floor((small.width() - 398) / 2.0)));
    EXPECT_EQ(dlg.dialogTop, small.top() + int(std::floor((small.height() - dlg.height()) / 2.0)));
}

// A local HTTP server that answers every request with one fixed reply (or never answers).
class UpdateServer : public QTcpServer {
public:
    explicit UpdateServer(QByteArray response) : Response(std::move(response)) {
        // Port 0 lets the system pick a free port, so tests do not collide on a fixed one; url()
        // reads the chosen port back and is meaningful only after this call.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request can arrive in several pieces, so the bytes are collected until the
                    // blank line that ends the HTTP headers. Request is kept afterwards for the
                    // tests to inspect.
                    Request += s->readAll();
                    // With an empty Response the socket stays open and unanswered, which leaves
                    // the client to run into its own timeout.
                    if (!Request.contains("\r\n\r\n") || Response.isEmpty()) return;
                    s->write(Response);
                    // Closes only after the pending bytes are written, matching the "Connection:
                    // close" header in the replies.
                    s->disconnectFromHost();
                });
            }
        });
    }
    static QByteArray ok(const QByteArray& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/latest.txt").arg(serverPort())); }
    QByteArray Response;
    QByteArray Request;
};

// Starts a check by emitting the link signal and waits for it to end. The return value is what
// follows infoText in the label, so it relies on the dialog keeping infoText as the start of its
// message.
QString runUpdateCheck(TfrmDialog& dlg, const QUrl& url) {
    dlg.infoText = "Quillmoor <a href=\"update\">update</a>";
    dlg.UpdateUrl = url;
    dlg.UpdateTimeoutMs = 500;
    // The spy has to exist before the link is activated, or a check that finished at once would be
    // missed.
    QSignalSpy finished(&dlg, &TfrmDialog::updateCheckFinished);
    emit dlg.htmlDialog->linkActivated("update");
    EXPECT_TRUE(dlg.htmlDialog->text().endsWith("...connecting to server..."));
    // The link is dead while the request runs.
    EXPECT_EQ(dlg.htmlDialog->textInteractionFlags(), Qt::NoTextInteraction);
    // The wait is ten times the 500 ms request timeout, so even an unanswered request ends through
    // the dialog's own timeout first.
    EXPECT_TRUE(finished.wait(5000));
    EXPECT_NE(dlg.htmlDialog->textInteractionFlags(), Qt::NoTextInteraction);
    return dlg.htmlDialog->text().mid(dlg.infoText.size());
}

// The number before the semicolon selects the outcome: 0 shows the note alone, 202008 counts as
// newer, 202007 and -5 do not. The note is trimmed, escaped as HTML and cut to 100 characters; a
// reply without a semicolon or without a number is a failure.
TEST(FrmDialog, UpdateCheckOutcomes) {
    struct Case { QByteArray reply; QString shown; };
    // One character over the limit, so the expected 100 shows exactly where the note is cut.
    const QString note101 = QString(101, 'n');
    const Case cases[] = {
        {UpdateServer::ok("0;  Server maintenance tonight  "), "Server maintenance tonight"},
        {UpdateServer::ok("202008; build 202008 <b>fast</b>"),
         "...new version available: <B>build 202008 &lt;b&gt;fast&lt;/b&gt;<B>"},
        {UpdateServer::ok("202007;old"), "...your version is up to date."},
        {UpdateServer::ok("-5;odd"), "...your version is up to date."},
        {UpdateServer::ok("0;" + note101.toLatin1()), QString(100, 'n')},
        {UpdateServer::ok("no semicolon here"), "...faild to get data from server."},
        {UpdateServer::ok("build;note"), "...faild to get data from server."},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         "...faild to get data from server."},
        // Far more than an update file holds is refused, not read into memory whole.
        {UpdateServer::ok("0;" + QByteArray(TfrmDialog::MaxUpdateReplyBytes + 1000, 'x')),
         "...faild to get data from server."},
    };
    for (const Case& c : cases) {
        // Each case gets a new server and dialog, so neither Request nor the label text carries
        // over.
        UpdateServer server(c.reply);
        TfrmDialog dlg;
        EXPECT_EQ(runUpdateCheck(dlg, server.url()), c.shown) << c.reply.constData();
        EXPECT_TRUE(server.Request.startsWith("GET /latest.txt"));
    }
}

TEST(FrmDialog, UpdateCheckFailsWithoutServerOrAnswer) {
    TfrmDialog dlg;
    // The probe takes a free port and gives it up at the end of its scope. A request to that port
    // should then be refused at once, unlike the silent server below, which accepts and lets the
    // request time out.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    EXPECT_EQ(runUpdateCheck(dlg, QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort))),
              "...faild to get data from server.");
    UpdateServer silent{QByteArray()};
    EXPECT_EQ(runUpdateCheck(dlg, silent.url()), "...faild to get data from server.");
}

TEST(FrmDialog, OtherAnchorsAreIgnored) {
    TfrmDialog dlg;
    dlg.htmlDialog->setText("unchanged");
    emit dlg.htmlDialog->linkActivated("help");
    EXPECT_EQ(dlg.htmlDialog->text(), "unchanged");
}

}  // namespace

namespace {

// The check is started and the box confirmed in the same callback, so the request is still open
// when the dialog closes.
TEST(FrmDialog, ClosingCancelsAPendingUpdateCheck) {
    UpdateServer silent{QByteArray()};
    TfrmDialog dlg;
    dlg.UpdateUrl = silent.url();
    dlg.UpdateTimeoutMs = 200;
    QSignalSpy finished(&dlg, &TfrmDialog::updateCheckFinished);
    whenShown(dlg, [&] {
        emit dlg.htmlDialog->linkActivated("update");
        QTest::mouseClick(dlg.btnConfirm, Qt::LeftButton);
    });
    EXPECT_TRUE(dlg.DisplayInfo("About", "Quillmoor <a href=\"update\">update</a>"));
    // Closing gave the link back at once; no late answer reaches the text.
    EXPECT_NE(dlg.htmlDialog->textInteractionFlags(), Qt::NoTextInteraction);
    const QString shown = dlg.htmlDialog->text();
    // Waits 600 ms, three times the request timeout, so a timeout that still reported would show
    // up here. A false result is the success case.
    EXPECT_FALSE(finished.wait(600));
    EXPECT_EQ(dlg.htmlDialog->text(), shown);
    EXPECT_EQ(finished.count(), 0);
}

}  // namespace

TEST(FrmDialog, UpdateCheckWithoutAnAddressSaysSoAndCallsNothing) {
    TfrmDialog dlg;
    EXPECT_TRUE(dlg.UpdateUrl.isEmpty());   // no server is known by default
    dlg.infoText = "Quillmoor <a href=\"update\">update</a>";
    QSignalSpy finished(&dlg, &TfrmDialog::updateCheckFinished);
    emit dlg.htmlDialog->linkActivated("update");
    // The signal is counted without waiting, so it must be emitted before linkActivated returns.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(dlg.htmlDialog->text().endsWith(TfrmDialog::NoUpdateAddressText));
    // Replies are looked for as children of the network object, where QNetworkAccessManager
    // parents them; finding none shows that no request was started.
    EXPECT_TRUE(dlg.IdHTTP1->findChildren<QNetworkReply*>().isEmpty());
}
