#include "imaging/TIEParallel.h"

#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>

void TIEParallel::ForRows(int rows, int chunks, const std::function<void(int, int, int)>& fn) {
    chunks = std::clamp(chunks, 1, std::max(1, rows));
    if (chunks <= 1) { fn(0, rows, 0); return; }
    QSemaphore done;
    int started = 0;
    for (int k = 1; k < chunks; ++k) {
        const int y0 = int((long long)rows * k / chunks), y1 = int((long long)rows * (k + 1) / chunks);
        if (QThreadPool::globalInstance()->tryStart([&fn, &done, y0, y1, k] { fn(y0, y1, k); done.release(); }))
            ++started;
        else
            fn(y0, y1, k);
    }
    fn(0, int((long long)rows / chunks), 0);
    done.acquire(started);
}

int TIEParallel::ChunksFor(long long pixels) {
    if (pixels < 65536) return 1;
    return std::clamp(QThreadPool::globalInstance()->maxThreadCount(), 1, 8);
}
