#pragma once
#include <QObject>

class QWidget;

// Keeps every dialog and tool window of the program within the screen that shows the
// main window: one that would open partly off it (placed at a point computed from a
// control near the edge, or larger than the room left) is moved back in when shown.
// Installed on the application by the main window.
class DialogPlacer : public QObject {
    Q_OBJECT
public:
    explicit DialogPlacer(QWidget* mainWindow);

    // Moves a top-level window into the available area of the main window's screen
    // (its top-left corner wins when it is larger than that area).
    static void KeepOnScreen(QWidget* window, QWidget* mainWindow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_mainWindow;
};
