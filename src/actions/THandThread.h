#pragma once
#include "vcl/TShiftState.h"
#include "vcl/TThread.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QObject;
class QTimer;
class TImageEnVect;

// Hands the newest pointer position of a free-hand stroke to the engine. The mouse
// handler writes the mailbox through Post(); once the user-interface thread is back in
// its event loop the newest position is taken, so positions written in between replace
// each other and a move never queues behind another.
//
// Two ways of handing over:
// - on the user-interface thread (the default): the event loop's next pass after a waiting
//   move runs OnHandMove there with the newest position, so the engine call never meets the
//   engine calls other actions make on that thread during a stroke; the worker stays asleep;
// - on the worker (HandOnWorker on; no action turns it on yet, because the view and any
//   key or timer that reaches the engine during a stroke would then run beside the engine
//   call): the worker runs OnEngineMove itself and asks the user-interface thread to show
//   what changed, at most once per frame (OnHandMove).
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
    // Worker mode: the engine call of one move, run on the worker (or on the
    // user-interface thread by Flush). User-interface mode: not used.
    std::function<void(TShiftState shift, int x, int y)> OnEngineMove;
    // Run on the user-interface thread: in worker mode, shows the moves handed over since
    // the last call (at most once per frame); in user-interface mode, the whole hand-over.
    std::function<void()> OnHandMove;
    // Where the engine call runs; set before the stroke starts.
    std::atomic<bool> HandOnWorker{false};

    // User-interface thread: writes the newest position and wakes the worker once the
    // event loop is reached again.
    void Post(TShiftState shift, int x, int y);
    // User-interface thread: waits until the worker is idle, then hands over a position
    // still waiting in the mailbox here (worker mode). True when one was handed over.
    bool Flush();
    // User-interface thread: waits until the worker is idle and drops a waiting position.
    void Discard();
    // User-interface thread: runs the show at once if one is waiting.
    void ShowNow();
    // For the page's benchmark and the tests: waits (without serving events) until the
    // worker has taken every woken position and is idle, or the time is up.
    bool WaitIdle(int ms);
    // User-interface mode: true while the event loop's passes are watched for a waiting move
    // (from a move until the pointer has stayed still for a few passes).
    bool WatchesLoop() const { return bool(m_loopAwake); }

    // One frame of the display: shows come at most this often.
    static constexpr int FrameMs = 16;

protected:
    void Execute() override;
    void doHandMove();

private:
    void wake();
    void drain();         // user-interface mode: hands the waiting position over there
    // User-interface mode: the event loop's passes are watched while moves come, so that a
    // waiting move is handed over at the next pass; false when the thread has no event loop.
    bool watchLoop();
    void loopPass();
    void unwatchLoop();
    void requestShow();   // from the worker
    void show();          // on the user-interface thread

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;         // the user-interface thread has let the worker look
    bool m_busy = false;          // an engine call is running
    bool m_kickPosted = false;    // a wake-up waits in the event loop
    bool m_showRequested = false; // a show waits in the event loop or on the frame timer
    bool m_stopping = false;
    std::unique_ptr<QObject> m_receiver;   // lives on the user-interface thread
    std::unique_ptr<QTimer> m_drainTimer;  // user-interface mode without a watched loop
    QMetaObject::Connection m_loopAwake, m_loopBlocks;   // user-interface thread only, like the count
    int m_idlePasses = 0;
    QElapsedTimer m_sinceShow;
};
