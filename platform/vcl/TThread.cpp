#include "TThread.h"
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <deque>
#include <vector>
#include <pthread.h>

// The calls waiting for the user-interface thread, shared by all workers, so
// that a wait for one worker also serves the others (one of them may hold up
// the one being waited for).
namespace {

struct SyncRequest {
    const std::function<void()>* method = nullptr;
    std::exception_ptr error;
    bool done = false;
};

std::mutex syncMutex;
std::condition_variable syncDone;   // a request has run; its worker wakes
std::condition_variable syncWake;   // a request arrived or a worker finished
std::deque<SyncRequest*> syncQueue;
// Threads created running on the user-interface thread whose start has not
// come yet; CheckSynchronize starts them, as the event loop would.
std::vector<TThread*> postedStarts;

bool onUserInterfaceThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void setSystemThreadName(const QString& name) {
    // The system refuses names longer than 15 bytes, so cut at a character boundary.
    QByteArray bytes = name.toUtf8();
    if (bytes.size() > 15) bytes = name.left(15).toUtf8();
    while (bytes.size() > 15) bytes.chop(1);
    pthread_setname_np(pthread_self(), bytes.constData());
}

}  // namespace

class TThread::Runner : public QThread {
public:
    explicit Runner(TThread& owner) : m_owner(owner) {}

protected:
    void run() override { m_owner.run(); }

private:
    TThread& m_owner;
};

TThread::TThread(bool CreateSuspended) : m_runner(std::make_unique<Runner>(*this)) {
    if (CreateSuspended) return;
    m_startPosted.store(true);
    if (onUserInterfaceThread()) {
        std::lock_guard lock(syncMutex);
        postedStarts.push_back(this);
    }
    // The runner lives on the creating thread, so the posted start runs there
    // after this constructor and the subclass's have returned; it is dropped
    // with the runner when the object is destroyed first.
    QMetaObject::invokeMethod(
        m_runner.get(), [this] { if (m_startPosted.load()) Start(); }, Qt::QueuedConnection);
}

TThread::~TThread() {
    {
        std::lock_guard lock(syncMutex);
        std::erase(postedStarts, this);
    }
    if (m_started.load() && !m_finished.load()) {
        Terminate();
        WaitFor();
    }
    if (m_started.load() && !onOwnThread()) m_runner->wait();
}

void TThread::Start() {
    if (m_startPosted.exchange(false)) {
        std::lock_guard lock(syncMutex);
        std::erase(postedStarts, this);
    }
    startNow();
}

void TThread::startNow() {
    if (m_started.exchange(true)) return;
    {
        std::lock_guard lock(m_nameMutex);
        if (!m_name.isEmpty()) m_runner->setObjectName(m_name);   // Qt names the system thread at start
    }
    m_runner->start();
}

void TThread::run() {
    try {
        Execute();
    } catch (...) {
        m_fatal = std::current_exception();
    }
    {
        std::lock_guard lock(syncMutex);
        m_finished.store(true);
    }
    syncWake.notify_all();
}

bool TThread::onOwnThread() const {
    return QThread::currentThread() == m_runner.get();
}

void TThread::Terminate() {
    {
        std::lock_guard lock(m_pauseMutex);
        m_terminated.store(true);
    }
    m_pauseWake.notify_all();
}

int TThread::WaitFor() {
    if (m_startPosted.load()) Start();   // a thread created running has its run before the wait ends
    if (!m_started.load() || onOwnThread()) return ReturnValue;
    if (onUserInterfaceThread()) {
        std::unique_lock lock(syncMutex);
        while (!m_finished.load()) {
            if (!syncQueue.empty()) {
                lock.unlock();
                CheckSynchronize();
                lock.lock();
                continue;
            }
            syncWake.wait(lock);
        }
    }
    m_runner->wait();
    return ReturnValue;
}

void TThread::Suspend() {
    std::lock_guard lock(m_pauseMutex);
    m_suspended.store(true);
}

void TThread::Resume() {
    if (!m_started.load()) {
        m_suspended.store(false);
        Start();
        return;
    }
    {
        std::lock_guard lock(m_pauseMutex);
        m_suspended.store(false);
    }
    m_pauseWake.notify_all();
}

bool TThread::WaitWhileSuspended() {
    std::unique_lock lock(m_pauseMutex);
    if (m_suspended.load() && !m_terminated.load()) {
        m_paused.store(true);
        m_pauseWake.wait(lock, [this] { return !m_suspended.load() || m_terminated.load(); });
        m_paused.store(false);
    }
    return !m_terminated.load();
}

void TThread::NameThreadForDebugging(const QString& name) {
    {
        std::lock_guard lock(m_nameMutex);
        m_name = name;
    }
    if (onOwnThread())
        setSystemThreadName(name);
    else if (!m_started.load())
        m_runner->setObjectName(name);
}

QString TThread::ThreadName() const {
    std::lock_guard lock(m_nameMutex);
    return m_name;
}

void TThread::Synchronize(const std::function<void()>& method) {
    if (!method) return;
    if (onUserInterfaceThread()) {
        method();
        return;
    }
    SyncRequest request;
    request.method = &method;
    {
        std::lock_guard lock(syncMutex);
        syncQueue.push_back(&request);
    }
    syncWake.notify_all();
    // The event loop runs the queue; a WaitFor in progress runs it too.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &TThread::CheckSynchronize, Qt::QueuedConnection);
    {
        std::unique_lock lock(syncMutex);
        syncDone.wait(lock, [&request] { return request.done; });
    }
    if (request.error) std::rethrow_exception(request.error);
}

void TThread::CheckSynchronize() {
    if (!onUserInterfaceThread()) return;
    {
        // Under the lock, so that none of them is destroyed meanwhile.
        std::lock_guard lock(syncMutex);
        for (TThread* thread : postedStarts) {
            thread->m_startPosted.store(false);
            thread->startNow();
        }
        postedStarts.clear();
    }
    for (;;) {
        SyncRequest* request = nullptr;
        {
            std::lock_guard lock(syncMutex);
            if (syncQueue.empty()) return;
            request = syncQueue.front();
            syncQueue.pop_front();
        }
        std::exception_ptr error;
        try {
            (*request->method)();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(syncMutex);
            request->error = error;
            request->done = true;
        }
        syncDone.notify_all();
    }
}
