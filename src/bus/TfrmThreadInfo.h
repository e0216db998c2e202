#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class TcxGroupBox;
class TqlButton;

// The small borderless window shown modally while an automatic-brushing pass runs:
// progress and elapsed time (written by the worker through its synchronous call), the
// pass number, and the buttons that end the run ("Exit!"), pause and resume the worker
// and, while paused, end the pass keeping its strokes ("Save").
class TfrmThreadInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmThreadInfo(QWidget* owner = nullptr);
    ~TfrmThreadInfo() override;

    // Shows the window modally with the caption text, its top-left corner at (left, top)
    // unless both are 0. True when it closed with result 1 (finished or "Save").
    bool Display(const QString& text, int left, int top);

    void btnStopClick(QObject* sender);
    void btnSaveClick(QObject* sender);
    void btnPauseClick(QObject* sender);

    int ResultCode = 1;
    // Set when the pass finished before the window was shown: the next Display returns at once.
    bool CloseOnShow = false;
    int ShowLeft = 0;
    int ShowTop = 0;

    TcxGroupBox* panDialog = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* labPercentage = nullptr;
    QLabel* StaticText2 = nullptr;
    QLabel* labTime = nullptr;
    QLabel* StaticText3 = nullptr;
    QLabel* labSteps = nullptr;
    TcxGroupBox* panBottom = nullptr;
    TqlButton* btnStop = nullptr;
    TqlButton* btnPause = nullptr;
    TqlButton* btnSave = nullptr;

protected:
    void FormActivate();
    void showEvent(QShowEvent* event) override;
    // However the window closes (Escape included), its result is ResultCode.
    void done(int result) override;
};
