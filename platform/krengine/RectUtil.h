#pragma once
// Rectangle helpers the engine uses everywhere: right and bottom are exclusive,
// an empty rectangle covers nothing.
#include <krengine.h>

#include <algorithm>

namespace kre {

inline bool isEmpty(const TkreRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
inline int width(const TkreRect& r) { return r.Right - r.Left; }
inline int height(const TkreRect& r) { return r.Bottom - r.Top; }

inline TkreRect normalized(const TkreRect& r) {
    return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
            std::max(r.Top, r.Bottom)};
}

// Common part; all zero when the two do not meet.
inline TkreRect intersected(const TkreRect& a, const TkreRect& b) {
    TkreRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
               std::min(a.Bottom, b.Bottom)};
    if (isEmpty(r)) return {0, 0, 0, 0};
    return r;
}

// Smallest rectangle holding both; an empty rectangle adds nothing.
inline TkreRect united(const TkreRect& a, const TkreRect& b) {
    if (isEmpty(a)) return isEmpty(b) ? TkreRect{0, 0, 0, 0} : b;
    if (isEmpty(b)) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
            std::max(a.Bottom, b.Bottom)};
}

inline bool sameRect(const TkreRect& a, const TkreRect& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// Row length in bytes of a buffer with rows padded to 4 bytes.
inline int paddedStride(int width, int bytesPerPixel) { return (width * bytesPerPixel + 3) & ~3; }

} // namespace kre
