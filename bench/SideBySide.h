// One operation and its reference timed in turn in the same benchmark, so
// both see the same machine at the same moment. The benchmark's time is ours
// (register it with UseManualTime()); the counters are the reference's time
// and `ratio`, ours / reference, each side taken as the median of its runs so
// that a run slowed by other work on the machine moves it little.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

class SideBySide {
public:
    explicit SideBySide(benchmark::State& state) : state_(state) {}
    SideBySide(const SideBySide&) = delete;
    SideBySide& operator=(const SideBySide&) = delete;
    ~SideBySide() { report(); }

    // Runs f as ours and makes its time this iteration's.
    template <class F> void ours(F&& f)
    {
        const double t = timed(f);
        ours_.push_back(t);
        state_.SetIterationTime(t);
    }

    // Runs f as the reference.
    template <class F> void reference(F&& f) { reference_.push_back(timed(f)); }

private:
    template <class F> static double timed(F& f)
    {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    static double median(std::vector<double> v)
    {
        if (v.empty()) return 0.0;
        const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        std::nth_element(v.begin(), mid, v.end());
        return *mid;
    }

    void report()
    {
        const double o = median(ours_), r = median(reference_);
        if (r <= 0.0) return;
        state_.counters["ours_ms"] = o * 1e3;
        state_.counters["ref_ms"] = r * 1e3;
        state_.counters["ratio"] = o / r;
    }

    benchmark::State& state_;
    std::vector<double> ours_;
    std::vector<double> reference_;
};
