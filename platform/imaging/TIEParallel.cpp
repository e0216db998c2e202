#include "imaging/TIEParallel.h"

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// What the caller and its helpers share. Helpers hold it by shared pointer: one that starts
// after every range is taken finds nothing to do and never touches the caller's function,
// so the caller waits only for ranges, not for threads.
struct Shared {
    const std::function<void(int, int, int)>* fn = nullptr;
    int rows = 0;
    int chunks = 0;
    std::atomic<int> next{0};
    std::atomic<int> left{0};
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
    // Queued rather than tried: a helper that gets a thread late finds no range left and
    // returns at once, and the caller does not wait for it.
    for (int h = 0; h < helpers; ++h) QThreadPool::globalInstance()->start([shared] { shared->work(); });
    shared->work();
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, [&] { return shared->left.load() == 0; });
}

int TIEParallel::ChunksFor(long long pixels) {
    if (pixels < 65536) return 1;
    // More ranges than threads, so that a thread held up by other work costs little.
    const int threads = std::clamp(QThreadPool::globalInstance()->maxThreadCount(), 1, 16);
    return threads == 1 ? 1 : int(std::min<long long>(threads * 4, pixels / 16384));
}
