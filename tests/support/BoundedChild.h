#pragma once
// Runs a piece of a test in a child process with bounded processor time and (outside the
// sanitiser builds, whose shadow memory needs a huge address space) bounded memory: a reader
// that crashes, aborts, runs for minutes or reaches for gigabytes fails the test instead of
// taking the whole run down with it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define QUILLMOOR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMOOR_SANITIZED 1
#endif
#endif

// The most resident memory this process has held since the last ResetPeakMemory, beyond
// what it held then, in megabytes: a child measures what a call reached for. (Linux keeps
// the peak in VmHWM; writing 5 to clear_refs brings it down to the present.)
inline long memoryFigure(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == key) {
            long kb = 0;
            status >> kb;
            return kb / 1024;
        }
    return 0;
}
inline long& peakMemoryBase() {
    static long base = 0;
    return base;
}
inline void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    peakMemoryBase() = memoryFigure("VmRSS:");
}
inline long PeakMemoryGrowth() { return memoryFigure("VmHWM:") - peakMemoryBase(); }

struct BoundedResult {
    bool exited = false;    // returned normally (not killed, no crash)
    bool passed = false;    // and fn gave true
};

// fn runs in a child with `seconds` of processor time (and four times that on the clock)
// and at most `megabytes` of address space beyond what the process holds now.
inline BoundedResult runBounded(const std::function<bool()>& fn, long megabytes, int seconds)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        rlimit cpu{rlim_t(seconds), rlim_t(seconds)};
        setrlimit(RLIMIT_CPU, &cpu);
        alarm(unsigned(seconds) * 4);
#ifndef QUILLMOOR_SANITIZED
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t now = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
        rlimit as{now + rlim_t(megabytes) * 1024 * 1024, now + rlim_t(megabytes) * 1024 * 1024};
        setrlimit(RLIMIT_AS, &as);
#else
        (void)megabytes;
#endif
        bool ok = false;
        try {
            ok = fn();
        } catch (...) {
            _exit(3);
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return {};
    BoundedResult r;
    r.exited = WIFEXITED(status) && WEXITSTATUS(status) != 3;
    r.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}
