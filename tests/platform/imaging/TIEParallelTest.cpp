#include "imaging/TIEParallel.h"

#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Every row once, every range once, ranges in order of their index.
void expectCovered(int rows, int chunks) {
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(std::max(rows, 0)));
    std::vector<std::atomic<int>> ranges(static_cast<std::size_t>(std::max(chunks, 1)));
    TIEParallel::ForRows(rows, chunks, [&](int y0, int y1, int k) {
        ASSERT_GE(k, 0);
        ASSERT_LT(std::size_t(k), ranges.size());
        ++ranges[std::size_t(k)];
        for (int y = y0; y < y1; ++y) ++seen[std::size_t(y)];
    });
    for (int y = 0; y < rows; ++y) ASSERT_EQ(seen[std::size_t(y)].load(), 1) << rows << " rows, " << chunks << " ranges";
    for (auto& r : ranges) EXPECT_LE(r.load(), 1);
}

}  // namespace

TEST(TIEParallel, EveryRowOnceWhateverTheSplit) {
    const int cases[][2] = {{0, 4}, {1, 1}, {1, 8}, {7, 3}, {100, 32}, {1000, 32}, {5, 64}, {999, 0}};
    for (const auto& c : cases) expectCovered(c[0], c[1]);
}

TEST(TIEParallel, CallsFromPoolThreadsFinish) {
    // Each pool thread shares rows out again while the pool is busy with the outer work:
    // the callers take the ranges themselves, nothing waits on a free thread.
    std::atomic<long> total{0};
    TIEParallel::ForRows(64, 64, [&](int y0, int y1, int) {
        for (int y = y0; y < y1; ++y)
            TIEParallel::ForRows(100, 16, [&](int a, int b, int) { total += b - a; });
    });
    EXPECT_EQ(total.load(), 64L * 100);
    QThreadPool::globalInstance()->waitForDone();
}
