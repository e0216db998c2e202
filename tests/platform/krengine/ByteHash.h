#pragma once
// A 64-bit hash of bytes, eight at a time, for tests that record or compare layers by hash.
// The recorded hashes depend on it: never change how it mixes.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bytehash {

inline std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xFF51AFD7ED558CCDull;
}

inline std::uint64_t hashBytes(std::uint64_t h, const std::uint8_t* bytes, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, bytes + i, 8);
        h = mix(h, v);
    }
    for (; i < n; ++i)
        h = mix(h, bytes[i]);
    return mix(h, n);
}

} // namespace bytehash
