#pragma once
#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>
#include <vector>

class QEvent;

// Keeps the window alive while a long paint runs on the user-interface thread. While a hold
// exists the painter's input is held back from the program: Escape asks the paint to stop,
// a mouse button's release and a window's close are handed on once the hold ends, and the
// rest of the input (presses, moves, keys, the wheel) is dropped. Pump() lets the window
// repaint and its timers run.
class TInputHold : public QObject {
public:
    TInputHold();
    ~TInputHold() override;
    TInputHold(const TInputHold&) = delete;
    TInputHold& operator=(const TInputHold&) = delete;

    // Handles what waits (repaints, timers, the held input) for a moment.
    void Pump();
    // Whether Escape was pressed since the hold began.
    bool Stopped() const { return m_stopped; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_stopped = false;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_deferred;
};
