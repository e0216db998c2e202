#pragma once
// The threads OpenCV (and so the engine's filters, which run on OpenCV's
// threads) may use for one bench, from its first argument (0: as many as it
// takes), put back as it goes. Argument 1 gives the ratio of one thread
// against one.
#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

class ThreadsFor {
public:
    explicit ThreadsFor(const benchmark::State& s) : was_(cv::getNumThreads())
    {
        if (s.range(0) > 0) cv::setNumThreads(static_cast<int>(s.range(0)));
    }
    ~ThreadsFor() { cv::setNumThreads(was_); }
    ThreadsFor(const ThreadsFor&) = delete;
    ThreadsFor& operator=(const ThreadsFor&) = delete;

private:
    int was_;
};
