#include "vcl/TThread.h"
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace {

// Waits, without a clock, until ready() holds, serving Synchronize calls
// meanwhile so that a worker blocked in one cannot hold the wait up.
template <class Ready>
void serveUntil(Ready ready) {
    while (!ready()) {
        TThread::CheckSynchronize();
        std::this_thread::yield();
    }
}

// A worker loop that hands every step to the user-interface thread.
class SyncLoopThread : public TThread {
public:
    explicit SyncLoopThread(bool suspended) : TThread(suspended) {}
    ~SyncLoopThread() override {
        Terminate();
        WaitFor();
    }
    std::atomic<int> workerSteps{0};     // steps the worker has finished
    std::atomic<int> syncEntered{0};     // Synchronize calls the worker has begun
    int uiSteps = 0;                     // written only on the user-interface thread
    std::atomic<bool> ranOnUiThread{true};
    std::atomic<bool> sawItsCall{true};

protected:
    void Execute() override {
        NameThreadForDebugging(QStringLiteral("HandThread"));
        while (!Terminated()) {
            if (!WaitWhileSuspended()) break;
            const int before = workerSteps.load();
            ++syncEntered;
            Synchronize([this] {
                ++uiSteps;
                if (QThread::currentThread() != QCoreApplication::instance()->thread()) ranOnUiThread = false;
            });
            // Synchronize returns only after the call has run.
            if (uiSteps != before + 1) sawItsCall = false;
            workerSteps = before + 1;
        }
        ReturnValue = 7;
    }
};

}  // namespace

TEST(TThread, WaitForServesAWorkerBlockedInSynchronize) {
    SyncLoopThread t(false);
    serveUntil([&] { return t.workerSteps.load() >= 3; });
    // Let the worker block in Synchronize, with nobody serving its call.
    while (t.syncEntered.load() <= t.workerSteps.load()) std::this_thread::yield();
    t.Terminate();
    EXPECT_EQ(t.WaitFor(), 7);
    EXPECT_TRUE(t.Finished());
    EXPECT_TRUE(t.ranOnUiThread.load());
    EXPECT_TRUE(t.sawItsCall.load());
    EXPECT_EQ(t.uiSteps, t.workerSteps.load());
}

TEST(TThread, DestructorServesAWorkerBlockedInSynchronize) {
    auto* t = new SyncLoopThread(false);
    QCoreApplication::processEvents();   // the posted start
    while (t->syncEntered.load() == 0) std::this_thread::yield();
    delete t;   // must not deadlock
    SUCCEED();
}

TEST(TThread, EventLoopRunsSynchronizeCalls) {
    SyncLoopThread t(false);
    // No explicit serving: the posted calls run from the application's event loop.
    while (t.workerSteps.load() < 3) QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_GE(t.uiSteps, 3);
}

TEST(TThread, CreatedSuspendedRunsOnlyAfterStart) {
    SyncLoopThread t(true);
    TThread::CheckSynchronize();
    EXPECT_EQ(t.workerSteps.load(), 0);
    EXPECT_FALSE(t.Finished());
    t.Start();
    serveUntil([&] { return t.workerSteps.load() >= 2; });
    t.Terminate();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
}

TEST(TThread, NeverStartedThreadIsNotRunAndDoesNotBlock) {
    SyncLoopThread t(true);
    EXPECT_EQ(t.WaitFor(), 0);
    EXPECT_EQ(t.workerSteps.load(), 0);
}

TEST(TThread, ResumeStartsAThreadCreatedSuspended) {
    SyncLoopThread t(true);
    t.Resume();
    serveUntil([&] { return t.workerSteps.load() >= 1; });
}

TEST(TThread, TerminateEndsAPlainLoop) {
    class Spinner : public TThread {
    public:
        Spinner() : TThread(false) {}
        ~Spinner() override { Terminate(); WaitFor(); }
        std::atomic<long> rounds{0};
    protected:
        void Execute() override {
            while (!Terminated()) ++rounds;
        }
    } t;
    QCoreApplication::processEvents();   // the posted start
    while (t.rounds.load() < 10) std::this_thread::yield();
    EXPECT_FALSE(t.Finished());
    t.Terminate();
    EXPECT_TRUE(t.Terminated());
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
    const long after = t.rounds.load();
    std::this_thread::yield();
    EXPECT_EQ(t.rounds.load(), after);
}

TEST(TThread, PauseHoldsTheLoopUntilResume) {
    SyncLoopThread t(false);
    serveUntil([&] { return t.workerSteps.load() >= 1; });
    t.Suspend();
    EXPECT_TRUE(t.Suspended());
    serveUntil([&] { return t.Paused(); });
    const int parked = t.workerSteps.load();
    TThread::CheckSynchronize();
    EXPECT_TRUE(t.Paused());
    EXPECT_EQ(t.workerSteps.load(), parked);
    t.Resume();
    EXPECT_FALSE(t.Suspended());
    serveUntil([&] { return t.workerSteps.load() >= parked + 2; });
}

TEST(TThread, TerminateReleasesAPausedWorker) {
    SyncLoopThread t(false);
    t.Suspend();
    serveUntil([&] { return t.Paused(); });
    t.Terminate();
    EXPECT_EQ(t.WaitFor(), 7);
    EXPECT_FALSE(t.Paused());
}

TEST(TThread, CarriesItsName) {
    class Named : public TThread {
    public:
        Named() : TThread(true) {}
        ~Named() override { Terminate(); WaitFor(); }
        std::string systemName;
        QString qtName;
    protected:
        void Execute() override {
            NameThreadForDebugging(QStringLiteral("AutoBrushThread"));
            char buf[64] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            systemName = buf;
        }
    } t;
    t.Start();
    t.WaitFor();
    EXPECT_EQ(t.systemName, "AutoBrushThread");
    EXPECT_EQ(t.ThreadName(), QStringLiteral("AutoBrushThread"));
}

TEST(TThread, NameGivenBeforeStartReachesTheSystem) {
    class Reporter : public TThread {
    public:
        Reporter() : TThread(true) {}
        ~Reporter() override { Terminate(); WaitFor(); }
        std::string systemName;
    protected:
        void Execute() override {
            char buf[64] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            systemName = buf;
        }
    } t;
    t.NameThreadForDebugging(QStringLiteral("AnalyzeThread"));
    t.Start();
    t.WaitFor();
    EXPECT_EQ(t.systemName, "AnalyzeThread");
}

TEST(TThread, ExceptionInSynchronizeReachesTheWorker) {
    class Thrower : public TThread {
    public:
        Thrower() : TThread(false) {}
        ~Thrower() override { Terminate(); WaitFor(); }
        std::atomic<bool> caught{false};
    protected:
        void Execute() override {
            try {
                Synchronize([] { throw std::runtime_error("bad"); });
            } catch (const std::runtime_error&) {
                caught = true;
            }
        }
    } t;
    t.WaitFor();
    EXPECT_TRUE(t.caught.load());
}

TEST(TThread, ExceptionEndingExecuteIsKeptAndTheThreadFinishes) {
    class Failing : public TThread {
    public:
        Failing() : TThread(false) {}
        ~Failing() override { WaitFor(); }
    protected:
        void Execute() override { throw std::runtime_error("broken"); }
    } t;
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
    ASSERT_TRUE(t.FatalException());
    EXPECT_THROW(std::rethrow_exception(t.FatalException()), std::runtime_error);
}

TEST(TThread, SynchronizeOnTheUserInterfaceThreadRunsAtOnce) {
    SyncLoopThread t(true);
    bool ran = false;
    t.Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(TThread, WaitForOneWorkerServesAnother) {
    // The waited-for worker waits for a second one that is blocked in Synchronize.
    SyncLoopThread other(false);
    class Waiter : public TThread {
    public:
        explicit Waiter(TThread& other) : TThread(false), m_other(other) {}
        ~Waiter() override { Terminate(); WaitFor(); }
    protected:
        void Execute() override {
            m_other.Terminate();
            m_other.WaitFor();
        }
    private:
        TThread& m_other;
    } waiter(other);
    waiter.WaitFor();
    EXPECT_TRUE(other.Finished());
}

// The base constructor runs before the subclass's members and constructor:
// a thread created running must not enter Execute before the object is built.
TEST(TThread, CreatedRunningStartsOnlyOnceTheObjectIsBuilt) {
    class Late : public TThread {
    public:
        Late() : TThread(false) {
            // Give an early worker every chance to show up.
            for (int i = 0; i < 200000 && !entered.load(); ++i) std::this_thread::yield();
            built = true;
        }
        ~Late() override { Terminate(); WaitFor(); }
        std::atomic<bool> entered{false};
        std::atomic<bool> built{false};
        std::atomic<bool> sawBuilt{false};
    protected:
        void Execute() override {
            entered = true;
            sawBuilt = built.load();
        }
    };
    {
        Late t;
        EXPECT_FALSE(t.entered.load());
        // The event loop starts it.
        while (!t.Finished()) QCoreApplication::processEvents();
        EXPECT_TRUE(t.sawBuilt.load());
    }
    {
        // So does a loop that serves the workers' calls.
        Late t;
        serveUntil([&] { return t.Finished(); });
        EXPECT_TRUE(t.sawBuilt.load());
    }
    {
        // Waiting starts a thread whose posted start has not come yet.
        Late t;
        t.WaitFor();
        EXPECT_TRUE(t.Finished());
        EXPECT_TRUE(t.sawBuilt.load());
    }
    // Destroyed before its start came: it never runs, and nothing is left posted.
    { Late t; }
    QCoreApplication::processEvents();
}
