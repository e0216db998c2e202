#pragma once
#include "vcl/TShiftState.h"
#include "vcl/TThread.h"

#include <atomic>
#include <functional>

class TImageEnVect;

// Hands the newest pointer position of a free-hand stroke to the engine: every 1 ms it
// looks at the mailbox and, when a position waits, runs the hand-over on the
// user-interface thread. Positions written in between replace each other.
class THandThread : public TThread {
public:
    struct THandThData {
        std::atomic<bool> Pending{false};
        TShiftState Shift;
        int X = 0;
        int Y = 0;
    };

    THandThread(bool createSuspended, THandThData* mailbox, TImageEnVect* view);
    ~THandThread() override;

    THandThData* Mailbox = nullptr;
    TImageEnVect* PageView = nullptr;
    // The hand-over itself, run on the user-interface thread; the shape sets it.
    std::function<void()> OnHandMove;

protected:
    void Execute() override;
    void doHandMove();
};
