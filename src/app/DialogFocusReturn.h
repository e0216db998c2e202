#pragma once
#include <QObject>

class QWidget;

// Gives the keyboard back when a dialog closes: the window system, with no window manager
// or with one that picks another window, may leave no window of ours active, and the main
// window's keys (Ctrl+Z and the rest) would do nothing until it is clicked. The dialog
// still open below the closed one (a colour chooser over a dialog) is made active, else
// the main window. Installed on the application by the main window.
class DialogFocusReturn : public QObject {
    Q_OBJECT
public:
    explicit DialogFocusReturn(QWidget* mainWindow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void giveBack();

    QWidget* m_mainWindow;
    bool m_pending = false;
};
