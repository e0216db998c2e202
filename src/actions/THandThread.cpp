#include "THandThread.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QTimer>
#include <chrono>

THandThread::THandThread(bool createSuspended, THandThData* mailbox, TImageEnVect* view)
    : TThread(createSuspended), Mailbox(mailbox), PageView(view), m_receiver(std::make_unique<QObject>()),
      m_drainTimer(std::make_unique<QTimer>()) {
    m_drainTimer->setSingleShot(true);
    QObject::connect(m_drainTimer.get(), &QTimer::timeout, m_receiver.get(), [this] { drain(); });
}

THandThread::~THandThread() {
    Terminate();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    WaitFor();
    // Wake-ups and shows still waiting in the event loop go with their receiver.
    unwatchLoop();
    m_drainTimer.reset();
    m_receiver.reset();
}

void THandThread::Post(TShiftState shift, int x, int y) {
    const bool onWorker = HandOnWorker.load();
    {
        std::lock_guard lock(m_mutex);
        if (!Mailbox) return;
        Mailbox->Shift = shift;
        Mailbox->X = x;
        Mailbox->Y = y;
        Mailbox->Pending = true;
        if (onWorker) {
            if (m_kickPosted) return;
            m_kickPosted = true;
        }
    }
    // Moves the event loop delivers in one go replace each other before they are handed over.
    if (onWorker) {
        QMetaObject::invokeMethod(m_receiver.get(), [this] { wake(); }, Qt::QueuedConnection);
        return;
    }
    // On the user-interface thread the hand-over needs no worker: it runs there once the event
    // loop is back, at its next pass. Unlike a posted event that costs the loop no wake-up of
    // its own at every move, and unlike a timer of no delay nothing is set up per move.
    m_idlePasses = 0;
    if (m_loopAwake || watchLoop()) return;
    if (!m_drainTimer->isActive()) m_drainTimer->start(0);
}

bool THandThread::watchLoop() {
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(m_receiver->thread());
    if (!loop) return false;
    // A pass that may wait says so before it waits, one that may not when it starts.
    m_loopAwake = QObject::connect(loop, &QAbstractEventDispatcher::awake, m_receiver.get(), [this] { loopPass(); });
    m_loopBlocks = QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, m_receiver.get(), [this] { loopPass(); });
    return bool(m_loopAwake);
}

void THandThread::loopPass() {
    if (Mailbox && Mailbox->Pending.load()) {
        m_idlePasses = 0;
        drain();
        return;
    }
    // The pointer has stopped (or the stroke ended): the loop's passes are left alone until
    // the next move.
    constexpr int idlePassesKept = 32;
    if (++m_idlePasses >= idlePassesKept) unwatchLoop();
}

void THandThread::unwatchLoop() {
    QObject::disconnect(m_loopAwake);
    QObject::disconnect(m_loopBlocks);
    m_loopAwake = m_loopBlocks = QMetaObject::Connection();
    m_idlePasses = 0;
}

void THandThread::drain() {
    // Switched to the worker since the move came: the worker takes it.
    if (HandOnWorker.load()) {
        wake();
        return;
    }
    // The newest position waiting, if any: a release or a press may have taken it meanwhile.
    if (Mailbox && Mailbox->Pending.exchange(false)) doHandMove();
}

void THandThread::wake() {
    {
        std::lock_guard lock(m_mutex);
        m_kickPosted = false;
        m_woken = true;
    }
    m_wake.notify_all();
}

void THandThread::Execute() {
    NameThreadForDebugging(QStringLiteral("HandThread"));
    std::unique_lock lock(m_mutex);
    while (!Terminated() && !m_stopping) {
        // Sleeps until a move is posted; the time-out only guards the stop.
        m_wake.wait_for(lock, std::chrono::milliseconds(200),
                        [this] { return Terminated() || m_stopping || (m_woken && !m_busy); });
        if (Terminated() || m_stopping) break;
        if (!m_woken || m_busy) continue;
        m_woken = false;
        if (!Mailbox || !Mailbox->Pending.load()) {
            m_wake.notify_all();
            continue;
        }
        const bool onWorker = HandOnWorker.load();
        const TShiftState shift = Mailbox->Shift;
        const int x = Mailbox->X, y = Mailbox->Y;
        // Cleared before the hand-over: a move written while the engine works is handed
        // over next instead of being lost.
        Mailbox->Pending = false;
        m_busy = true;
        lock.unlock();
        try {
            if (onWorker) {
                if (OnEngineMove) OnEngineMove(shift, x, y);
            } else {
                Synchronize([this] { doHandMove(); });
            }
        } catch (...) {
            // One failed hand-over must not end the stroke's later moves.
        }
        lock.lock();
        m_busy = false;
        m_wake.notify_all();
        if (onWorker) requestShow();
    }
}

void THandThread::requestShow() {
    // Called with the mutex held.
    if (m_showRequested || m_stopping) return;
    m_showRequested = true;
    QObject* receiver = m_receiver.get();
    QMetaObject::invokeMethod(
        receiver,
        [this, receiver] {
            const qint64 since = m_sinceShow.isValid() ? m_sinceShow.elapsed() : qint64(FrameMs);
            if (since >= FrameMs) show();
            else QTimer::singleShot(int(FrameMs - since), receiver, [this] { show(); });
        },
        Qt::QueuedConnection);
}

void THandThread::show() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_showRequested) return;
        m_showRequested = false;
    }
    m_sinceShow.start();
    doHandMove();
}

void THandThread::ShowNow() {
    {
        std::lock_guard lock(m_mutex);
        m_showRequested = false;
    }
    m_sinceShow.start();
    doHandMove();
}

bool THandThread::Flush() {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return !m_busy; });
    if (!Mailbox || !Mailbox->Pending.load()) return false;
    const TShiftState shift = Mailbox->Shift;
    const int x = Mailbox->X, y = Mailbox->Y;
    Mailbox->Pending = false;
    m_woken = false;
    m_busy = true;
    lock.unlock();
    try {
        if (OnEngineMove) OnEngineMove(shift, x, y);
    } catch (...) {
    }
    lock.lock();
    m_busy = false;
    m_wake.notify_all();
    return true;
}

void THandThread::Discard() {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return !m_busy; });
    if (Mailbox) Mailbox->Pending = false;
    m_woken = false;
}

bool THandThread::WaitIdle(int ms) {
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_woken && !m_busy; });
}

void THandThread::doHandMove() {
    if (OnHandMove) OnHandMove();
}
