#pragma once
#include <QString>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

// A worker thread with the semantics the program's workers are written for:
// created running or suspended, a terminated flag the worker polls, a blocking
// call onto the user-interface thread, and a wait that keeps serving those calls.
//
// A subclass implements Execute(). A subclass whose Execute uses the subclass's
// own members stops the thread in its own destructor (Terminate(); WaitFor();),
// because the base destructor runs after those members are gone.
class TThread {
public:
    // A thread created suspended runs once Start() (or Resume()) is called.
    // A thread created running starts once the whole object is built: the base
    // constructor runs before the subclass's members and constructor, so an
    // Execute started from here could see them half made. The start is posted
    // to the creating thread's event loop; CheckSynchronize (on the
    // user-interface thread), Start, Resume and WaitFor start such a thread at
    // once, and a thread destroyed before it started never runs.
    explicit TThread(bool CreateSuspended);
    // Sets the terminated flag and waits for Execute to return, serving the
    // worker's pending Synchronize calls meanwhile. A thread never started is
    // not run.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a thread created suspended; no effect once it has started.
    void Start();
    // Asks Execute to end: sets the flag and wakes a worker parked in a pause.
    void Terminate();
    bool Terminated() const { return m_terminated.load(); }
    // Waits until Execute has returned and gives ReturnValue. On the
    // user-interface thread it runs the workers' Synchronize calls while it
    // waits, so a worker blocked in Synchronize can finish. A thread created
    // running whose posted start has not come yet is started first. Returns at
    // once for a thread created suspended and never started, and when a thread
    // would wait for itself.
    int WaitFor();
    // True once Execute has returned (normally or by an exception).
    bool Finished() const { return m_finished.load(); }

    // Cooperative pause: Suspend asks the worker to park at its next
    // WaitWhileSuspended(); Resume lets it go on. Resume also starts a thread
    // that was created suspended and never started.
    void Suspend();
    void Resume();
    bool Suspended() const { return m_suspended.load(); }
    // True while the worker is parked in WaitWhileSuspended().
    bool Paused() const { return m_paused.load(); }

    // Names the thread for the debugger and the system's thread lists (Linux
    // keeps the first 15 bytes). Called before Start or from Execute.
    void NameThreadForDebugging(const QString& name);
    QString ThreadName() const;

    // The exception that ended Execute, if one did.
    std::exception_ptr FatalException() const { return m_fatal; }

    // Runs method on the user-interface thread and blocks until it has run. An
    // exception thrown by method is thrown again here, in the worker. Called on
    // the user-interface thread it simply runs method.
    void Synchronize(const std::function<void()>& method);
    // Runs every pending Synchronize call, after starting the threads created
    // running whose start has not come yet; on the user-interface thread only.
    // The application's event loop calls it by itself.
    static void CheckSynchronize();

protected:
    virtual void Execute() = 0;
    // The pause point of a worker loop: blocks while the thread is suspended
    // and not terminated. Returns false when the thread has been terminated.
    bool WaitWhileSuspended();

    int ReturnValue = 0;

private:
    class Runner;
    void run();
    void startNow();
    bool onOwnThread() const;

    std::unique_ptr<Runner> m_runner;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_startPosted{false};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_suspended{false};
    std::atomic<bool> m_paused{false};
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseWake;
    mutable std::mutex m_nameMutex;
    QString m_name;
    std::exception_ptr m_fatal;
};
