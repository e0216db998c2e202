#pragma once
#include <QMainWindow>
#include <QString>

class QWidget;

// The main window. It opens the message bus, owns everything the program
// shows, and answers the main window's bus channel through mainGlobalSlot.
class TfrmQuillmoor : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmQuillmoor(QWidget* owner = nullptr);
    ~TfrmQuillmoor() override;

    // The slot of the main window's bus channel.
    void* mainGlobalSlot(int code, void* data);

    // The caption for the engine features found at start-up: the edition
    // letters, "64" and the version text.
    static QString CaptionFor(bool ippInstalled, bool ocvInstalled);

    QWidget* panMain = nullptr;
};

// The one main window, set by the entry while it exists.
extern TfrmQuillmoor* frmQuillmoor;
