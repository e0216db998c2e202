#include "TGmicRunner.h"

#include <gmic.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>
#include <new>
#include <thread>

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Confines the calling thread, and every thread it starts, to computing: G'MIC's commands
// that start programs ("exec", the file formats it converts through other programs), reach
// the network ("input" of a URL, "update") or a display, or write, rename or remove files
// ("output") fail with "operation not permitted". A text parameter can hand G'MIC code to
// a filter (a formula's run(), an operator), so no parameter may reach the system. The
// confinement cannot be lifted: it ends with the thread. False where the system offers none.
bool confineThread() {
#if defined(__x86_64__)
    constexpr unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
    constexpr unsigned deny = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
    constexpr unsigned absent = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);
    const unsigned denied[] = {
        __NR_execve, __NR_execveat, __NR_socket, __NR_unlinkat, __NR_renameat, __NR_renameat2, __NR_mkdirat,
        __NR_linkat, __NR_symlinkat, __NR_truncate, __NR_mknodat,
#if defined(__x86_64__)
        __NR_fork, __NR_vfork, __NR_creat, __NR_unlink, __NR_rename, __NR_mkdir, __NR_rmdir, __NR_link,
        __NR_symlink, __NR_mknod,
#endif
    };
    constexpr unsigned writeFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
    constexpr unsigned lowArg0 = offsetof(seccomp_data, args[0]); // little-endian: the low half first
    std::vector<sock_filter> f;
    auto stmt = [&](unsigned short code, unsigned k) { f.push_back(BPF_STMT(code, k)); };
    auto jump = [&](unsigned short code, unsigned k, unsigned char yes, unsigned char no) {
        f.push_back(BPF_JUMP(code, k, yes, no));
    };
    stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    jump(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0);
    stmt(BPF_RET | BPF_K, deny);
    stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
#if defined(__x86_64__)
    jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1); // the x32 calls
    stmt(BPF_RET | BPF_K, deny);
#endif
    for (const unsigned nr : denied) {
        jump(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1);
        stmt(BPF_RET | BPF_K, deny);
    }
    // clone3 hides its flags in memory: the C library then falls back to clone for threads.
    jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1);
    stmt(BPF_RET | BPF_K, absent);
    jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 0, 1);
    stmt(BPF_RET | BPF_K, absent);
    // clone: threads only, no new processes.
    jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 4);
    stmt(BPF_LD | BPF_W | BPF_ABS, lowArg0);
    jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1);
    stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    stmt(BPF_RET | BPF_K, deny);
    // Files open for reading only.
    jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 4);
    stmt(BPF_LD | BPF_W | BPF_ABS, lowArg0 + 2 * sizeof(std::uint64_t));
    jump(BPF_JMP | BPF_JSET | BPF_K, writeFlags, 0, 1);
    stmt(BPF_RET | BPF_K, deny);
    stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
#if defined(__x86_64__)
    jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 4);
    stmt(BPF_LD | BPF_W | BPF_ABS, lowArg0 + sizeof(std::uint64_t));
    jump(BPF_JMP | BPF_JSET | BPF_K, writeFlags, 0, 1);
    stmt(BPF_RET | BPF_K, deny);
    stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
#endif
    stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    sock_fprog program{static_cast<unsigned short>(f.size()), f.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
#endif
}


// Lays the layers a filter gave back over its picture and writes the result, width x height
// pixels of three bytes R, G, B, into `out`. False with the reason when the result does not fit.
bool compose(const gmic_list<float>& images, const gmic_list<char>& names, int width, int height,
             std::uint8_t* out, std::string& error) {
    const std::size_t plane = std::size_t(width) * std::size_t(height);
    if (images._width == 0) {
        error = "The filter gave no picture back.";
        return false;
    }
    // Filters that render onto new layers give them back above the picture (the picture
    // last, the top layer first), each placed and weighted by its name's "pos(x,y)" and
    // "opacity(o)": they are laid over the picture, as a painter would flatten them.
    const gmic_image<float>& r = images[images._width - 1];
    if (int(r._width) != width || int(r._height) != height || r._depth != 1) {
        error = "The filter changed the picture's size (" + std::to_string(r._width) + " x " +
                std::to_string(r._height) + " instead of " + std::to_string(width) + " x " + std::to_string(height) +
                "); such filters are not applied to a layer.";
        return false;
    }
    std::vector<float> flat;
    const float* base = r._data;
    if (images._width > 1) {
        flat.resize(plane * 3);
        const bool grey = r._spectrum < 3;
        for (int c = 0; c < 3; ++c)
            std::copy(r._data + (grey ? 0 : c) * plane, r._data + (grey ? 0 : c) * plane + plane, flat.begin() + c * plane);
        for (int k = int(images._width) - 2; k >= 0; --k) {
            const gmic_image<float>& l = images[unsigned(k)];
            const std::string name = k < int(names._width) && names[unsigned(k)]._data
                                         ? std::string(names[unsigned(k)]._data, names[unsigned(k)]._width)
                                         : std::string();
            int px = 0, py = 0;
            double opacity = 1;
            if (const std::size_t at = name.find("pos("); at != std::string::npos)
                std::sscanf(name.c_str() + at, "pos(%d,%d)", &px, &py);
            if (const std::size_t at = name.find("opacity("); at != std::string::npos) {
                double o = 100;
                if (std::sscanf(name.c_str() + at, "opacity(%lf)", &o) == 1) opacity = std::clamp(o, 0.0, 100.0) / 100;
            }
            if (l._depth != 1 || l._spectrum < 1) continue;
            const std::size_t lp = std::size_t(l._width) * l._height;
            const bool lgrey = l._spectrum < 3;
            const bool alpha = l._spectrum == 2 || l._spectrum >= 4;
            const unsigned ac = l._spectrum == 2 ? 1 : 3;
            for (unsigned y = 0; y < l._height; ++y) {
                const long ty = long(y) + py;
                if (ty < 0 || ty >= height) continue;
                for (unsigned x = 0; x < l._width; ++x) {
                    const long tx = long(x) + px;
                    if (tx < 0 || tx >= width) continue;
                    const std::size_t si = std::size_t(y) * l._width + x, ti = std::size_t(ty) * width + tx;
                    double a = opacity * (alpha ? std::clamp(double(l._data[ac * lp + si]) / 255, 0.0, 1.0) : 1.0);
                    for (int c = 0; c < 3; ++c) {
                        const float v = l._data[(lgrey ? 0 : c) * lp + si];
                        float& t = flat[c * plane + ti];
                        t = float(t + (v - t) * a);
                    }
                }
            }
        }
        base = flat.data();
    }
    if (r._spectrum < 1) {
        error = "The filter gave a picture without channels back.";
        return false;
    }
    // One or two channels are grey (with alpha); three or more are R, G, B (alpha is the layer's own).
    const bool grey = images._width == 1 && r._spectrum < 3;
    auto byte = [](float v) {
        if (!(v > 0)) return std::uint8_t(0);
        if (v >= 255) return std::uint8_t(255);
        return std::uint8_t(std::lround(v));
    };
    const float* p = base;
    for (std::size_t i = 0; i < plane; ++i) {
        out[i * 3] = byte(p[i]);
        out[i * 3 + 1] = byte(grey ? p[i] : p[plane + i]);
        out[i * 3 + 2] = byte(grey ? p[i] : p[2 * plane + i]);
    }
    return true;
}

// What a filter's process and the caller share: the progress, how the run ended, and
// after it the result's pixels.
struct SharedRun {
    float progress = -1;
    bool succeeded = false;
    bool failed = false;
    char error[2048] = {};
};

void setError(SharedRun& shared, const std::string& text) {
    const std::size_t n = std::min(text.size(), sizeof shared.error - 1);
    std::copy(text.begin(), text.begin() + std::ptrdiff_t(n), shared.error);
    shared.error[n] = 0;
    shared.failed = true;
}

// The filter's own process: confined, it runs the command on a copy of the picture and
// leaves the result in the shared memory. It never returns.
[[noreturn]] void runFilterProcess(const std::string& command, const std::uint8_t* rgb, int width, int height,
                                   SharedRun& shared, std::uint8_t* result) {
    if (!confineThread()) {
        setError(shared, "The filter was not run: this system cannot keep it from starting programs.");
        _exit(0);
    }
    try {
        const std::size_t plane = std::size_t(width) * std::size_t(height);
        gmic_list<float> images;
        gmic_list<char> names;
        images.assign(1);
        images[0].assign(unsigned(width), unsigned(height), 1, 3);
        float* data = images[0]._data;
        for (std::size_t i = 0; i < plane; ++i) {
            data[i] = rgb[i * 3];
            data[plane + i] = rgb[i * 3 + 1];
            data[2 * plane + i] = rgb[i * 3 + 2];
        }
        bool abort = false;
        // Built first, then run: a command that fails throws out of the run.
        gmic interpreter(nullptr, images, names, nullptr, true, &shared.progress, &abort);
        interpreter.run(command.c_str(), images, names, &shared.progress, &abort);
        std::string error;
        if (compose(images, names, width, height, result, error))
            shared.succeeded = true;
        else
            setError(shared, error);
    } catch (const gmic_exception& e) {
        setError(shared, e.what() && *e.what() ? e.what() : "The filter failed.");
    } catch (const std::bad_alloc&) {
        setError(shared, "Not enough memory to run the filter.");
    } catch (const std::exception& e) {
        setError(shared, e.what());
    } catch (...) {
        setError(shared, "The filter failed.");
    }
    _exit(0);
}

} // namespace

std::string TGmicRunner::StandardLibrary() {
    const gmic_image<char>& lib = gmic::decompress_stdlib();
    const std::size_t n = std::size_t(lib._width) * lib._height * lib._depth * lib._spectrum;
    std::string text(lib._data, lib._data + n);
    const std::size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return text;
}

bool TGmicRunner::Run(const std::string& command, const std::uint8_t* rgb, int width, int height,
                      std::vector<std::uint8_t>& out, const std::function<void(float)>& wait, bool* abort,
                      std::string& error) {
    error.clear();
    if (!rgb || width <= 0 || height <= 0) {
        error = "There is no picture to filter.";
        return false;
    }
    const std::size_t plane = std::size_t(width) * std::size_t(height);
    const std::size_t bytes = sizeof(SharedRun) + plane * 3;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        error = "Not enough memory for the picture.";
        return false;
    }
    struct Unmap {
        void* block;
        std::size_t bytes;
        ~Unmap() { munmap(block, bytes); }
    } unmap{block, bytes};
    auto* shared = new (block) SharedRun();
    auto* result = static_cast<std::uint8_t*>(block) + sizeof(SharedRun);

    // The filter runs in a process of its own, which a cancel ends whatever it waits on or
    // computes. The library it reads is unpacked here, once, and the process finds it ready.
    gmic::decompress_stdlib();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        error = "The filter could not be started: the system has no room for its process.";
        return false;
    }
    if (child == 0) runFilterProcess(command, rgb, width, height, *shared, result);

    // The process's descriptor turns readable when it ends; without one, the wait polls.
    const int ended = int(syscall(SYS_pidfd_open, child, 0));
    int status = 0;
    bool cancelled = false;
    for (;;) {
        if (ended >= 0) {
            pollfd p{ended, POLLIN, 0};
            if (poll(&p, 1, 30) > 0) break;
        } else {
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child || (done < 0 && errno != EINTR)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        if (wait) wait(shared->progress);
        if (abort && *abort) {
            kill(child, SIGKILL);
            cancelled = true;
            break;
        }
    }
    if (ended >= 0) close(ended);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    if (cancelled || (abort && *abort)) return false;
    if (shared->failed) {
        error = shared->error;
        return false;
    }
    if (!shared->succeeded) {
        error = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL
                    ? "The filter was ended by the system, perhaps for want of memory."
                    : "The filter ended unexpectedly.";
        return false;
    }
    try {
        out.assign(result, result + plane * 3);
    } catch (const std::bad_alloc&) {
        error = "Not enough memory for the result.";
        return false;
    }
    return true;
}
