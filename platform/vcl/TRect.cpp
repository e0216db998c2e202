/*
 * Converts between rectangles with exclusive edges and Qt's own, and computes ordered, common and
 * covering rectangles as new values. Intersected and United count reversed edges as empty, so a
 * rectangle with swapped edges must go through Normalized first.
 */
#include "TRect.h"
#include <algorithm>
#include <cmath>
#include <limits>

TRect TRect::fromQRect(const QRect& r) {
    // QRect::right() is x + width - 1; the exclusive edge is x + width.
    return TRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
}

namespace {
// Rounds an edge outwards into the int range; a value that is not a number gives 0.
int edgeToInt(double v) {
    if (std::isnan(v)) return 0;
    // Both int limits are exact in a double, so the clamped value converts without overflow: 1e12
    // becomes 2147483647.
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    return int(std::clamp(v, lo, hi));
}
}  // namespace

TRect TRect::fromQRectF(const QRectF& r) {
    const QRectF n = r.normalized();
    // Edges from -0.5 to 10.2 become -1 and 11.
    return TRect(edgeToInt(std::floor(n.left())), edgeToInt(std::floor(n.top())),
                 edgeToInt(std::ceil(n.right())), edgeToInt(std::ceil(n.bottom())));
}

QRect TRect::toQRect() const {
    return QRect(Left, Top, Right - Left, Bottom - Top);
}

QRectF TRect::toQRectF() const {
    return QRectF(Left, Top, Right - Left, Bottom - Top);
}

TRect TRect::Normalized() const {
    return TRect(std::min(Left, Right), std::min(Top, Bottom), std::max(Left, Right), std::max(Top, Bottom));
}

TRect TRect::Intersected(const TRect& o) const {
    // Spans 0 to 10 and 20 to 30 give Left 20, Right 10, which counts as empty.
    TRect r(std::max(Left, o.Left), std::max(Top, o.Top), std::min(Right, o.Right), std::min(Bottom, o.Bottom));
    return r.IsEmpty() ? TRect() : r;
}

TRect TRect::United(const TRect& o) const {
    if (IsEmpty()) return o;
    if (o.IsEmpty()) return *this;
    return TRect(std::min(Left, o.Left), std::min(Top, o.Top), std::max(Right, o.Right), std::max(Bottom, o.Bottom));
}
