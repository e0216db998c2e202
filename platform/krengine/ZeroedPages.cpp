#include "ZeroedPages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <cstdio>
#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kre {

namespace {

// Below this a heap block is cheaper than a mapping of its own.
constexpr std::size_t MapFrom = std::size_t(1) << 20;

} // namespace

bool ZeroedPages::allZero(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, p + i, 8);
        if (v) return false;
    }
    for (; i < n; ++i)
        if (p[i]) return false;
    return true;
}

std::size_t ZeroedPages::pageBytes() {
#ifdef __linux__
    static const std::size_t page = [] {
        const long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? std::size_t(n) : std::size_t(4096);
    }();
    return page;
#else
    return 4096;
#endif
}

ZeroedPages::ZeroedPages(std::size_t n, bool hugePages) {
    if (n == 0) return;
#ifdef __linux__
    constexpr std::size_t Huge = std::size_t(2) << 20;
    if (hugePages && n >= 2 * Huge) {
        // A mapping trimmed to start on a 2 MB boundary.
        const std::size_t rounded = (n + Huge - 1) / Huge * Huge;
        void* m = mmap(nullptr, rounded + Huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        auto* base = static_cast<std::uint8_t*>(m);
        const std::size_t head = (Huge - reinterpret_cast<std::uintptr_t>(base) % Huge) % Huge;
        if (head) munmap(base, head);
        if (Huge - head) munmap(base + head + rounded, Huge - head);
        data_ = base + head;
        madvise(data_, rounded, MADV_HUGEPAGE);
        size_ = n;
        mapped_ = rounded;
        grain_ = Huge;
        return;
    }
    if (n >= MapFrom) {
        void* m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<std::uint8_t*>(m);
        size_ = mapped_ = n;
        grain_ = pageBytes();
        return;
    }
#endif
    void* p = std::calloc(n, 1);
    if (!p) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(p);
    size_ = n;
}

ZeroedPages ZeroedPages::copyOf(const std::uint8_t* src, std::size_t n) {
    ZeroedPages out(n);
    // Page-aligned pieces of the destination (a mapping starts on a page);
    // a piece whose source is zero already holds what it would receive. The
    // source is only read where the system cannot tell it is zero.
    const KnownZero known(src, n);
    const std::size_t page = pageBytes();
    for (std::size_t at = 0; at < n; at += page) {
        const std::size_t len = std::min(page, n - at);
        if (known.zero(src + at, len) || allZero(src + at, len)) continue;
        std::memcpy(out.data_ + at, src + at, len);
    }
    return out;
}

namespace {

// True when every mapping over [lo, hi) is private anonymous memory (where a
// page the system has not backed reads as zero).
bool privateAnonymous(std::uintptr_t lo, std::uintptr_t hi) {
#ifdef __linux__
    std::FILE* f = std::fopen("/proc/self/maps", "r");
    if (!f) return false;
    std::uintptr_t covered = lo;
    char line[512];
    bool ok = true;
    while (covered < hi && std::fgets(line, sizeof line, f)) {
        unsigned long start = 0, end = 0, inode = 0;
        char perms[8] = {};
        char name[256] = {};
        unsigned long long offset = 0;
        unsigned dmaj = 0, dmin = 0;
        const int got = std::sscanf(line, "%lx-%lx %7s %llx %x:%x %lu %255s", &start, &end, perms, &offset, &dmaj,
                                    &dmin, &inode, name);
        if (got < 7) continue;
        if (end <= covered) continue;
        if (start > covered) { ok = false; break; } // a hole
        const bool anonymousName = name[0] == 0 || std::strcmp(name, "[heap]") == 0 ||
                                   std::strncmp(name, "[anon:", 6) == 0;
        if (perms[3] != 'p' || inode != 0 || !anonymousName) { ok = false; break; }
        covered = end;
    }
    std::fclose(f);
    return ok && covered >= hi;
#else
    (void)lo;
    (void)hi;
    return false;
#endif
}

} // namespace

ZeroedPages::KnownZero::KnownZero(const std::uint8_t* p, std::size_t n) noexcept {
    try {
        ask(p, n);
    } catch (...) {
        // Knowing nothing is always safe.
        pages_.clear();
    }
}

void ZeroedPages::KnownZero::ask(const std::uint8_t* p, std::size_t n) {
#ifdef __linux__
    if (!p || n == 0) return;
    const std::size_t page = pageBytes();
    const std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(p) / page * page;
    const std::uintptr_t hi = (reinterpret_cast<std::uintptr_t>(p) + n + page - 1) / page * page;
    const std::size_t count = (hi - lo) / page;
    {
        // Resident pages are not unbacked; when every page is resident (a
        // painted plane) there is nothing more to ask.
        std::vector<unsigned char> resident(count);
        if (mincore(reinterpret_cast<void*>(lo), hi - lo, resident.data()) != 0) return;
        bool any = false;
        for (unsigned char r : resident)
            if (!(r & 1)) { any = true; break; }
        if (!any) return;
    }
    if (!privateAnonymous(lo, hi)) return;
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<std::uint64_t> entries(count);
    const std::size_t bytes = count * sizeof(std::uint64_t);
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t r = pread(fd, reinterpret_cast<char*>(entries.data()) + got, bytes - got,
                                static_cast<off_t>(lo / page * sizeof(std::uint64_t) + got));
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    close(fd);
    if (got != bytes) return;
    pages_.resize(count);
    // Bits 63 (present), 62 (swapped) and 61 (file page or shared): none set
    // means no page behind the address.
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
        pages_[i] = (entries[i] >> 61) == 0 ? 1 : 0;
        any = any || pages_[i];
    }
    if (!any) pages_.clear();
    first_ = lo;
#else
    (void)p;
    (void)n;
#endif
}

bool ZeroedPages::KnownZero::zero(const std::uint8_t* q, std::size_t len) const {
    if (pages_.empty() || len == 0) return false;
    const std::size_t page = pageBytes();
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(q);
    if (a < first_) return false;
    const std::size_t from = (a - first_) / page;
    const std::size_t to = (a + len - 1 - first_) / page;
    if (to >= pages_.size()) return false;
    for (std::size_t i = from; i <= to; ++i)
        if (!pages_[i]) return false;
    return true;
}

void ZeroedPages::swap(ZeroedPages& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(mapped_, other.mapped_);
    std::swap(grain_, other.grain_);
}

void ZeroedPages::giveBack(std::size_t offset, std::size_t n) {
#ifdef __linux__
    if (!grain_ || n == 0 || offset % grain_ || n % grain_ || offset + n > (mapped_ + grain_ - 1) / grain_ * grain_) return;
    if (madvise(data_ + offset, n, MADV_DONTNEED) != 0) {
        // Not handed back: the bytes must read as zero all the same.
        std::memset(data_ + offset, 0, std::min(n, size_ - std::min(offset, size_)));
    }
#else
    (void)offset;
    (void)n;
#endif
}

void ZeroedPages::release() noexcept {
    if (!data_) return;
#ifdef __linux__
    if (mapped_) munmap(data_, mapped_);
    else std::free(data_);
#else
    std::free(data_);
#endif
    data_ = nullptr;
    size_ = mapped_ = grain_ = 0;
}

} // namespace kre
