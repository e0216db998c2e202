#pragma once
#include "vcl/TThread.h"

#include <atomic>
#include <functional>

class TImageEnVect;

// Serves the immediate warp: every 100 ms hands the newest drag, from the press point to
// the pointer, to the engine's warp.
class TWarpThread : public TThread {
public:
    struct TWarpThData {
        std::atomic<bool> Pending{false};
        int X0 = 0;
        int Y0 = 0;
        int X1 = 0;
        int Y1 = 0;
        // The stroke the coordinates belong to, and the stroke open for hand-overs (0:
        // none). Both are read and written on the user-interface thread only: a hand-over
        // that arrives after its stroke ended (or the next began) executes nothing.
        int Stroke = 0;
        int Open = 0;
    };

    TWarpThread(bool createSuspended, TWarpThData* mailbox, TImageEnVect* view);
    ~TWarpThread() override;

    TWarpThData* Mailbox = nullptr;
    // Called after each hand-over on the user-interface thread (the action repaints).
    std::function<void()> OnWarped;

protected:
    void Execute() override;
    void doHandWarp();
};
