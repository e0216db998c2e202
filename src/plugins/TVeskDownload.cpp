/*
 * Builds a fixed-size modal note with rich text above one button, and centres it each time it is
 * shown. The constructor lays out both parts, the button closes the dialog through accept, and
 * showEvent picks the place just before the window appears.
 */
#include "TVeskDownload.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

TVeskDownload::TVeskDownload(QWidget* owner, const QString& text) : QDialog(owner) {
    setObjectName(QStringLiteral("TVeskDownload"));
    setWindowTitle(QStringLiteral("Download file"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(493, 112);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    labHTML = new QLabel(this);
    labHTML->setObjectName(QStringLiteral("labHTML"));
    labHTML->setTextFormat(Qt::RichText);
    labHTML->setWordWrap(true);
    labHTML->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    labHTML->setMargin(8);
    // Clicked links are opened by the desktop's own handler instead of being reported through
    // linkActivated.
    labHTML->setOpenExternalLinks(true);
    labHTML->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Links are drawn in aqua.
    labHTML->setText(QStringLiteral("<style>a { color: #00FFFF; }</style>") + text);
    layout->addWidget(labHTML, 1);

    panBottom = new QWidget(this);
    panBottom->setObjectName(QStringLiteral("panBottom"));
    // The panel takes 41 of the 112 pixels, which leaves 71 for the text. Its margins of 8 above
    // and below leave exactly the button's height of 25.
    panBottom->setFixedHeight(41);
    auto* bottom = new QHBoxLayout(panBottom);
    bottom->setContentsMargins(8, 8, 8, 8);
    bottom->addStretch(1);
    btnAbort = new QPushButton(QStringLiteral("Ok"), panBottom);
    btnAbort->setObjectName(QStringLiteral("btnAbort"));
    btnAbort->setFixedSize(75, 25);
    bottom->addWidget(btnAbort);
    bottom->addStretch(1);
    layout->addWidget(panBottom);

    connect(btnAbort, &QPushButton::clicked, this, &TVeskDownload::btnAbortClick);
}

void TVeskDownload::btnAbortClick() { accept(); }

void TVeskDownload::showEvent(QShowEvent* event) {
    // Centred on the main form (the program's main window), else on the screen.
    QWidget* main = nullptr;
    // Takes the first visible main window it meets; a hidden one is passed over, as its position
    // would mean nothing to the user.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) {
            main = w;
            break;
        }
    const QRect area = main ? main->frameGeometry()
                            : (screen() ? screen()->availableGeometry() : QRect(0, 0, width(), height()));
    // Half the dialog's size, (246, 56), is taken off the centre, so a centre of (499, 399) puts
    // the corner at (253, 343).
    move(area.center() - QPoint(width() / 2, height() / 2));
    QDialog::showEvent(event);
}
