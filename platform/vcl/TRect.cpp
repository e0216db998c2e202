#include "TRect.h"
#include <algorithm>
#include <cmath>

TRect TRect::fromQRect(const QRect& r) {
    // QRect::right() is x + width - 1; the exclusive edge is x + width.
    return TRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
}

TRect TRect::fromQRectF(const QRectF& r) {
    const QRectF n = r.normalized();
    return TRect(int(std::floor(n.left())), int(std::floor(n.top())),
                 int(std::ceil(n.right())), int(std::ceil(n.bottom())));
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
    TRect r(std::max(Left, o.Left), std::max(Top, o.Top), std::min(Right, o.Right), std::min(Bottom, o.Bottom));
    return r.IsEmpty() ? TRect() : r;
}

TRect TRect::United(const TRect& o) const {
    if (IsEmpty()) return o;
    if (o.IsEmpty()) return *this;
    return TRect(std::min(Left, o.Left), std::min(Top, o.Top), std::max(Right, o.Right), std::max(Bottom, o.Bottom));
}
