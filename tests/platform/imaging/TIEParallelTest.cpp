#include "imaging/TIEParallel.h"

#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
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

TEST(TIEParallel, HelpersWakeForEveryCall) {
    // Range 0 waits for a range to run on another thread: a helper that slept through a
    // call (a wake-up lost between its check and its sleep) would leave the caller waiting
    // here. Many short calls in a row, with sleeping helpers between some of them.
    if (QThreadPool::globalInstance()->maxThreadCount() < 2) GTEST_SKIP() << "one thread only";
    for (int round = 0; round < 300; ++round) {
        const auto caller = std::this_thread::get_id();
        std::atomic<bool> helped{false};
        std::atomic<int> rows{0};
        TIEParallel::ForRows(64, 8, [&](int y0, int y1, int k) {
            if (std::this_thread::get_id() != caller) helped = true;
            if (k == 0) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!helped && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            }
            rows += y1 - y0;
        });
        ASSERT_TRUE(helped.load()) << "no helper came in round " << round;
        ASSERT_EQ(rows.load(), 64);
        if (round % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(TIEParallel, CallersOnSeveralThreadsAtOnceEachGetEveryRow) {
    // A newer call's offer replaces an older one's: the older caller then does its own
    // remaining ranges, and no range is lost or run twice.
    constexpr int Callers = 6, Rounds = 200, Rows = 300;
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int c = 0; c < Callers; ++c)
        threads.emplace_back([&] {
            for (int r = 0; r < Rounds; ++r) {
                std::vector<std::atomic<int>> seen(Rows);
                TIEParallel::ForRows(Rows, 16, [&](int y0, int y1, int) {
                    for (int y = y0; y < y1; ++y) ++seen[std::size_t(y)];
                });
                for (auto& s : seen)
                    if (s.load() != 1) ++bad;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(TIEParallel, OneThreadAllowedRunsEverythingOnTheCaller) {
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int was = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    const auto caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0}, rows{0};
    TIEParallel::ForRows(1000, 32, [&](int y0, int y1, int) {
        if (std::this_thread::get_id() != caller) ++elsewhere;
        rows += y1 - y0;
    });
    pool.setMaxThreadCount(was);
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_EQ(rows.load(), 1000);
}

TEST(TIEParallel, SmallWorkKeptHereOnlyOnTheCallingThreadWhileTheScopeLives) {
    if (QThreadPool::globalInstance()->maxThreadCount() < 2) GTEST_SKIP() << "one thread only";
    auto split = [](long long pixels) { return TIEParallel::ChunksFor(pixels) > 1; };
    auto splitElsewhere = [&](long long pixels) {
        bool r = false;
        std::thread([&] { r = split(pixels); }).join();
        return r;
    };
    EXPECT_FALSE(split(65535));
    EXPECT_TRUE(split(200000));
    {
        const TIEParallel::KeepSmallWorkHere here(262144);
        EXPECT_FALSE(split(200000));
        EXPECT_FALSE(split(262143));
        EXPECT_TRUE(split(262144));
        EXPECT_TRUE(splitElsewhere(200000));   // other threads go on as before
        {
            // A smaller scope inside keeps the larger one.
            const TIEParallel::KeepSmallWorkHere inner(1000);
            EXPECT_FALSE(split(200000));
        }
        {
            const TIEParallel::KeepSmallWorkHere inner(1 << 22);
            EXPECT_FALSE(split(3000000));
        }
        EXPECT_TRUE(split(3000000));
        EXPECT_FALSE(split(200000));
    }
    EXPECT_TRUE(split(200000));
    EXPECT_FALSE(split(65535));
}
