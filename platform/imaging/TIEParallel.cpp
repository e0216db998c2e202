#include "imaging/TIEParallel.h"

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Below this many pixels work sized by ChunksFor stays on the calling thread.
constexpr long long kSmallWork = 65536;
thread_local long long t_keepBelow = kSmallWork;

// What the caller and its helpers share. Helpers hold it by shared pointer: one that starts
// after every range is taken finds nothing to do and never touches the caller's function,
// so the caller waits only for ranges, not for threads.
struct Shared {
    const std::function<void(int, int, int)>* fn = nullptr;
    int rows = 0;
    int chunks = 0;
    std::atomic<int> next{0};
    std::atomic<int> left{0};
    // How many more helpers may join.
    std::atomic<int> places{0};
    std::mutex mutex;
    std::condition_variable allDone;

    // Takes ranges until none is left.
    void work() {
        for (;;) {
            const int k = next.fetch_add(1);
            if (k >= chunks) return;
            const int y0 = int((long long)rows * k / chunks), y1 = int((long long)rows * (k + 1) / chunks);
            (*fn)(y0, y1, k);
            if (left.fetch_sub(1) == 1) {
                std::lock_guard lock(mutex);
                allDone.notify_all();
            }
        }
    }
};

// Helper threads of our own. Work is offered to all of them at once: one store, and one
// wake for those asleep. Handing each helper its own task through the thread pool cost the
// caller tens of microseconds per helper here (a lock and a wake each), and the helpers
// came late, so the caller did half the ranges itself. A helper never holds the caller
// up: it takes ranges only while some are left, and the caller takes them as well.
// (Watching for more work a while before sleeping was tried: on a busy machine the
// watching threads took the processors from the ones with work, and frames got slower.)
class Helpers {
public:
    static Helpers& get() {
        // Never destroyed: helpers sleep on it while the program exits.
        static Helpers* helpers = new Helpers;
        return *helpers;
    }

    // Offers shared's ranges to up to count helpers.
    void offer(const std::shared_ptr<Shared>& shared, int count) {
        grow(count);
        shared->places.store(count);
        m_offer.store(shared);
        m_round.fetch_add(1);
        if (m_sleeping.load() > 0) m_round.notify_all();
    }

    // The caller is done with shared: no helper picks it up any more.
    void withdraw(const std::shared_ptr<Shared>& shared) {
        std::shared_ptr<Shared> expected = shared;
        m_offer.compare_exchange_strong(expected, nullptr);
    }

private:
    void grow(int count) {
        count = std::min(count, MaxHelpers);
        if (m_started.load(std::memory_order_acquire) >= count) return;
        std::lock_guard lock(m_growing);
        for (int n = m_started.load(); n < count; ++n) {
            // A new helper counts from the round before the offer it was made for.
            std::thread([this, seen = m_round.load()] { run(seen); }).detach();
            m_started.store(n + 1, std::memory_order_release);
        }
    }

    void run(std::uint32_t seen) {
        for (;;) {
            m_sleeping.fetch_add(1);
            // An offer made after the count went up wakes it; one made before is seen here.
            m_round.wait(seen);
            m_sleeping.fetch_sub(1);
            seen = m_round.load();
            const std::shared_ptr<Shared> shared = m_offer.load();
            if (shared && shared->places.fetch_sub(1) > 0) shared->work();
        }
    }

    static constexpr int MaxHelpers = 31;
    std::atomic<std::shared_ptr<Shared>> m_offer;
    std::atomic<std::uint32_t> m_round{0};
    std::atomic<int> m_sleeping{0};
    std::atomic<int> m_started{0};
    std::mutex m_growing;
};

}  // namespace

void TIEParallel::ForRows(int rows, int chunks, const std::function<void(int, int, int)>& fn) {
    chunks = std::clamp(chunks, 1, std::max(1, rows));
    if (chunks <= 1) { fn(0, rows, 0); return; }
    auto shared = std::make_shared<Shared>();
    shared->fn = &fn;
    shared->rows = rows;
    shared->chunks = chunks;
    shared->left = chunks;
    const int helpers = std::min(chunks - 1, std::max(0, QThreadPool::globalInstance()->maxThreadCount() - 1));
    if (helpers > 0) Helpers::get().offer(shared, helpers);
    shared->work();
    if (helpers > 0) Helpers::get().withdraw(shared);
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, [&] { return shared->left.load() == 0; });
}

int TIEParallel::ChunksFor(long long pixels) {
    if (pixels < t_keepBelow) return 1;
    // More ranges than threads, so that a thread held up by other work costs little.
    const int threads = std::clamp(QThreadPool::globalInstance()->maxThreadCount(), 1, 16);
    return threads == 1 ? 1 : int(std::min<long long>(threads * 4, pixels / 16384));
}

TIEParallel::KeepSmallWorkHere::KeepSmallWorkHere(long long pixels) : m_before(t_keepBelow) {
    t_keepBelow = std::max(t_keepBelow, pixels);
}

TIEParallel::KeepSmallWorkHere::~KeepSmallWorkHere() { t_keepBelow = m_before; }
