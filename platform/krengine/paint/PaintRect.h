/*
 * Rectangle arithmetic in which an empty result always comes back as all zeros, whatever the
 * inputs were.
 */
#pragma once

#include <algorithm>

// A pixel rectangle of the painting code, right and bottom exclusive.
struct PaintRect {
    int left = 0, top = 0, right = 0, bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
    int width() const { return right - left; }
    int height() const { return bottom - top; }

    PaintRect intersected(const PaintRect& o) const
    {
        PaintRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
        return r.empty() ? PaintRect{} : r;
    }
    PaintRect united(const PaintRect& o) const
    {
        // An empty side must not count: a default rectangle at 0, 0 would otherwise stretch {5, 5,
        // 9, 9} to the origin.
        if (empty())
            return o.empty() ? PaintRect{} : o;
        if (o.empty())
            return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
};
