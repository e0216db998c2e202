#include "THandThread.h"

#include <chrono>
#include <thread>

THandThread::THandThread(bool createSuspended, THandThData* mailbox, TImageEnVect* view)
    : TThread(createSuspended), Mailbox(mailbox), PageView(view) {}

THandThread::~THandThread() {
    Terminate();
    WaitFor();
}

void THandThread::Execute() {
    NameThreadForDebugging(QStringLiteral("HandThread"));
    while (!Terminated()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (Terminated()) break;
        // Cleared before the hand-over: a move written while the engine works is handed
        // over at the next wake-up instead of being lost.
        if (Mailbox && Mailbox->Pending.exchange(false)) {
            try {
                Synchronize([this] { doHandMove(); });
            } catch (...) {
                // One failed hand-over must not end the stroke's later moves.
            }
        }
    }
}

void THandThread::doHandMove() {
    if (OnHandMove) OnHandMove();
}
