#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

// Memory that comes zeroed from the system: a large buffer is mapped on
// demand, so making one the size of a layer costs nothing until its pages are
// written. Elements made without a value are left as the memory holds them,
// which is zero for fresh memory. A buffer is therefore only ever made anew
// at a size (zeroedOfSize), never shrunk and grown again.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n)
    {
        void* p = std::calloc(n ? n : 1, sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class A, class... Rest>
    void construct(U* p, A&& a, Rest&&... rest)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a), std::forward<Rest>(rest)...);
    }
    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept { return true; }
};

using ZeroedBytes = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;

// v holds n zero bytes afterwards; when it has n bytes already it is left as it is.
inline void zeroedOfSize(ZeroedBytes& v, std::size_t n)
{
    if (v.size() != n)
        ZeroedBytes(n).swap(v);
}
