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

// The same mixing in four lanes, 32 bytes a round, so that a long run is not one chain of
// multiplications: about four times as fast, for tests that hash a whole layer after every
// move. Its values differ from hashBytes's.
inline std::uint64_t hashBytesWide(std::uint64_t h, const std::uint8_t* bytes, std::size_t n)
{
    std::uint64_t lanes[4] = {mix(h, 1), mix(h, 2), mix(h, 3), mix(h, 4)};
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int k = 0; k < 4; ++k) {
            std::uint64_t v;
            std::memcpy(&v, bytes + i + 8 * k, 8);
            lanes[k] = mix(lanes[k], v);
        }
    }
    for (const std::uint64_t lane : lanes)
        h = mix(h, lane);
    return mix(hashBytes(h, bytes + i, n - i), n);
}

} // namespace bytehash
