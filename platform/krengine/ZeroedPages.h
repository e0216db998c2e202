#pragma once
// A byte buffer that comes zero from the system and is never moved: a large
// one is its own mapping, so its pages cost no memory until they are written.
// copyOf fills a fresh one from memory of the same length, skipping the pages
// that would only receive zeros, so a copy of a mostly clear plane (the
// alpha of a transparent layer) stays mostly unbacked too.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kre {

class __attribute__((visibility("default"))) ZeroedPages {
public:
    ZeroedPages() = default;
    ZeroedPages(const ZeroedPages&) = delete;
    ZeroedPages& operator=(const ZeroedPages&) = delete;
    ZeroedPages(ZeroedPages&& other) noexcept { swap(other); }
    ZeroedPages& operator=(ZeroedPages&& other) noexcept {
        ZeroedPages gone(static_cast<ZeroedPages&&>(other));
        swap(gone);
        return *this;
    }
    ~ZeroedPages() { release(); }

    // n zero bytes; throws std::bad_alloc when the memory is not there.
    // hugePages: a large buffer asks the system for 2 MB pages, so filling
    // it in later costs a fault per 2 MB, not per page.
    explicit ZeroedPages(std::size_t n, bool hugePages = false);
    // A copy of src[0, n): bytes identical, zero pages of src left unwritten.
    static ZeroedPages copyOf(const std::uint8_t* src, std::size_t n);

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The span in which this buffer's pages go back to the system (2 MB in
    // 2 MB pages, the page size for a mapping of its own, 0 for a heap block),
    // and handing back [offset, offset + n) (both multiples of it, inside
    // the mapping): those bytes read as zero again and cost no memory.
    std::size_t grain() const { return grain_; }
    void giveBack(std::size_t offset, std::size_t n);

    // True when the n bytes at p are all zero.
    static bool allZero(const std::uint8_t* p, std::size_t n);
    // The granularity copyOf skips at (the system's page size).
    static std::size_t pageBytes();

    // Which pages of [p, p + n) read as zero without reading them: pages of
    // private anonymous memory the system has never backed (never written,
    // or handed back). Reading such a page would back it on some systems, so
    // code that only needs to know it is zero asks here first. Knows nothing
    // (zero() always false) where the system does not tell.
    class KnownZero {
    public:
        KnownZero(const std::uint8_t* p, std::size_t n) noexcept;
        // True when every page under [q, q + len) lies in the range asked
        // about and reads as zero.
        bool zero(const std::uint8_t* q, std::size_t len) const;
        // True when some page of the range reads as zero unbacked.
        bool any() const { return !pages_.empty(); }

    private:
        void ask(const std::uint8_t* p, std::size_t n);

        std::uintptr_t first_ = 0;       // address of the first page
        std::vector<std::uint8_t> pages_; // 1 = reads as zero
    };

private:
    void swap(ZeroedPages& other) noexcept;
    void release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0; // length of the mapping, 0 for a heap block
    std::size_t grain_ = 0;
};

} // namespace kre
