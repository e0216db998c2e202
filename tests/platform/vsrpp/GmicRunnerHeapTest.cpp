// What a G'MIC run leaves on the heap when it fails. This test binary counts the bytes held
// through operator new (G'MIC's images and command tables are all made with it); under the
// address sanitiser, whose own operator new must stay, the leak checker does that work.
#include "TGmicRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUILLMOOR_COUNTS_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMOOR_COUNTS_HEAP 0
#endif
#endif
#ifndef QUILLMOOR_COUNTS_HEAP
#define QUILLMOOR_COUNTS_HEAP 1
#endif

#if QUILLMOOR_COUNTS_HEAP
namespace {
std::atomic<long long> g_liveBytes{0};

void* take(std::size_t n, std::size_t align) {
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                                : std::malloc(n ? n : 1);
    if (p) g_liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
void give(void* p) {
    if (!p) return;
    g_liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
void* takeOrThrow(std::size_t n, std::size_t align) {
    if (void* p = take(n, align)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n) { return takeOrThrow(n, 0); }
void* operator new[](std::size_t n) { return takeOrThrow(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return takeOrThrow(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return takeOrThrow(n, std::size_t(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return take(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return take(n, std::size_t(a)); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, std::size_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete(void* p, std::align_val_t) noexcept { give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { give(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { give(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { give(p); }
#endif

namespace {

TEST(GmicRunnerHeap, AFailedOrCancelledRunGivesItsMemoryBack) {
#if !QUILLMOOR_COUNTS_HEAP
    GTEST_SKIP() << "the leak checker watches this under the address sanitiser";
#else
    const int w = 16, h = 16;
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3, 100);
    auto fail = [&](const std::string& command, bool cancel) {
        std::vector<std::uint8_t> out;
        std::string error;
        bool abort = false;
        const bool ran = TGmicRunner::Run(command, rgb.data(), w, h, out, [&](float) { abort = cancel; }, &abort, error);
        EXPECT_FALSE(ran) << command;
    };
    // The first run makes what G'MIC keeps for the whole process (its unpacked library).
    fail("no_such_command_here", false);
    const long long before = g_liveBytes.load();
    for (int i = 0; i < 4; ++i) {
        fail("no_such_command_here", false);
        fail("error \"stopped\"", false);
        fail("repeat 1000000 blur 1 done", true);
    }
    // A run's command tables alone take megabytes; twelve runs may leave far less than one.
    EXPECT_LT(g_liveBytes.load() - before, 256 * 1024) << "bytes still held after twelve failed runs";
#endif
}

} // namespace
