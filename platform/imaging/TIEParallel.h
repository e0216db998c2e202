#pragma once
#include <functional>

// Shares rows out over helper threads (as many as the global thread pool's largest thread
// count allows, less the caller): fn(first, last, chunk) runs once for each of `chunks`
// consecutive ranges covering [0, rows). The caller and the helpers that are free take
// ranges one after another until none is left, so the caller never waits on a busy helper
// (it does the work itself) and this is safe to call from inside fn, on any thread.
class TIEParallel {
public:
    static void ForRows(int rows, int chunks, const std::function<void(int, int, int)>& fn);
    // A sensible chunk count for work over `pixels` pixels (1 for small work).
    static int ChunksFor(long long pixels);

    // While one lives, work that ChunksFor sizes on the calling thread stays on that thread
    // below `pixels` pixels: for light work over a small area (a repaint of a part of a view)
    // waking the helpers and waiting for the range they took costs more than they save.
    // Scopes nest; each restores what was in force before it.
    class KeepSmallWorkHere {
    public:
        explicit KeepSmallWorkHere(long long pixels);
        ~KeepSmallWorkHere();
        KeepSmallWorkHere(const KeepSmallWorkHere&) = delete;
        KeepSmallWorkHere& operator=(const KeepSmallWorkHere&) = delete;

    private:
        long long m_before;
    };
};
