/*
 * Runs on a worker that looks at the mailbox every 100 ms and passes a waiting drag to the engine
 * on the user-interface thread.
 */
#include "TWarpThread.h"

#include "engine/KREngine.h"

#include <chrono>
#include <thread>

TWarpThread::TWarpThread(bool createSuspended, TWarpThData* mailbox, TImageEnVect*)
    : TThread(createSuspended), Mailbox(mailbox) {}

TWarpThread::~TWarpThread() {
    Terminate();
    WaitFor();
}

void TWarpThread::Execute() {
    NameThreadForDebugging(QStringLiteral("WarpThread"));
    while (!Terminated()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (Terminated()) break;
        // The exchange clears the flag before the warp runs, so a drag posted meanwhile sets it
        // again for the next round.
        if (Mailbox && Mailbox->Pending.exchange(false)) {
            try {
                Synchronize([this] { doHandWarp(); });
            } catch (...) {
                break;
            }
        }
    }
}

void TWarpThread::doHandWarp() {
    if (Mailbox->Open == 0 || Mailbox->Stroke != Mailbox->Open) return;
    kreWarpExecute(&Mailbox->X0, &Mailbox->Y0, &Mailbox->X1, &Mailbox->Y1);
    if (OnWarped) OnWarped();
}
