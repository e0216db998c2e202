/*
 * Pairs two int pixel coordinates with exact comparison and componentwise arithmetic; building one
 * from a QPoint must be spelled out, while conversion to Qt's types goes through the named
 * methods.
 */
#pragma once
#include <QPoint>
#include <QPointF>

// A point in pixels, as the class library spells it.
struct TPoint {
    int X = 0;
    int Y = 0;

    constexpr TPoint() = default;
    constexpr TPoint(int x, int y) : X(x), Y(y) {}
    explicit TPoint(const QPoint& p) : X(p.x()), Y(p.y()) {}

    QPoint toQPoint() const { return QPoint(X, Y); }
    QPointF toQPointF() const { return QPointF(X, Y); }

    constexpr bool operator==(const TPoint&) const = default;
    constexpr TPoint operator+(const TPoint& o) const { return {X + o.X, Y + o.Y}; }
    constexpr TPoint operator-(const TPoint& o) const { return {X - o.X, Y - o.Y}; }
};
