#pragma once
#include "TPoint.h"
#include <QRect>
#include <QRectF>

// A rectangle whose right and bottom edges are exclusive: Left <= x < Right,
// Top <= y < Bottom. Qt's QRect is inclusive, so convert only through the
// functions below.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    constexpr TRect() = default;
    constexpr TRect(int l, int t, int r, int b) : Left(l), Top(t), Right(r), Bottom(b) {}
    constexpr TRect(const TPoint& topLeft, const TPoint& bottomRight)
        : Left(topLeft.X), Top(topLeft.Y), Right(bottomRight.X), Bottom(bottomRight.Y) {}

    static TRect fromQRect(const QRect& r);
    // The smallest pixel rectangle that covers r.
    static TRect fromQRectF(const QRectF& r);
    QRect toQRect() const;
    QRectF toQRectF() const;

    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    constexpr TPoint TopLeft() const { return {Left, Top}; }
    constexpr TPoint BottomRight() const { return {Right, Bottom}; }
    constexpr bool Contains(const TPoint& p) const {
        return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom;
    }
    // Swaps the edges where Right < Left or Bottom < Top.
    TRect Normalized() const;
    // Common part of two rectangles; empty (all zero) when they do not meet.
    TRect Intersected(const TRect& o) const;
    // Smallest rectangle holding both; an empty rectangle adds nothing.
    TRect United(const TRect& o) const;
    void Offset(int dx, int dy) { Left += dx; Right += dx; Top += dy; Bottom += dy; }

    constexpr bool operator==(const TRect&) const = default;
};

// The class library's helper, kept for code written in its terms.
constexpr TRect Rect(int l, int t, int r, int b) { return TRect(l, t, r, b); }
