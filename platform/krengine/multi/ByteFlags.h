#pragma once
// Flags in the records are bytes the program writes field by field; any
// non-zero byte means set. They are read, saved and put back as bytes.
#include <cstdint>
#include <cstring>

namespace kre {

inline bool byteFlag(const bool& b)
{
    std::uint8_t v;
    std::memcpy(&v, &b, 1);
    return v != 0;
}

inline std::uint8_t saveFlag(const bool& b)
{
    std::uint8_t v;
    std::memcpy(&v, &b, 1);
    return v;
}

inline void setFlag(bool& b, std::uint8_t v) { std::memcpy(&b, &v, 1); }

} // namespace kre
