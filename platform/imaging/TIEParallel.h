#pragma once
#include <functional>

// Shares rows out over the global thread pool: fn(first, last, chunk) runs for
// consecutive ranges covering [0, rows). The calling thread takes the first range, and a
// range the pool cannot take at once runs on the caller too, so this never waits on a
// busy pool and is safe to call from a pool thread.
class TIEParallel {
public:
    static void ForRows(int rows, int chunks, const std::function<void(int, int, int)>& fn);
    // A sensible chunk count for work over `pixels` pixels (1 for small work).
    static int ChunksFor(long long pixels);
};
