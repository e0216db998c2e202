#pragma once
#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;

// The "Download file" note a script can open: its text as light HTML (links in aqua)
// above an "Ok" button. It downloads nothing and returns nothing to the script.
class TVeskDownload : public QDialog {
    Q_OBJECT
public:
    TVeskDownload(QWidget* owner, const QString& text);

    QLabel* labHTML = nullptr;
    QWidget* panBottom = nullptr;
    QPushButton* btnAbort = nullptr;

    void btnAbortClick();

protected:
    void showEvent(QShowEvent* event) override;
};
