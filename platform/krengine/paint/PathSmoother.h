#pragma once

#include "PaintExport.h"
#include "PieceLength.h"

#include <utility>
#include <vector>

// Smooths a free-hand path through its points: a quick flick with points far
// apart becomes a curve instead of a polygon, while points a pixel or two
// apart are joined as they are. Each piece is given out as soon as its end
// point arrives, a cubic whose directions at both ends come from the
// quadratic through the last three points, so the stroke follows the hand's
// bend and never lags behind the pointer.
class KRE_PAINT_EXPORT PathSmoother {
public:
    using Point = std::pair<double, double>;

    void start(double x, double y);
    // Adds a point; appends the curve's points from the point before up to
    // this one (the start itself is never repeated). The newest piece is
    // measured through length, which the caller may ask again for the same
    // piece.
    void add(double x, double y, std::vector<Point>& out, PieceLength& length);
    void add(double x, double y, std::vector<Point>& out)
    {
        PieceLength length;
        add(x, y, out, length);
    }

private:
    // The cubic from p1 to p2 leaving p1 along t1 and reaching p2 along t2
    // (unit directions); length is the distance from p1 to p2.
    void hermite(const Point& p1, const Point& t1, const Point& p2, const Point& t2, double length, std::vector<Point>& out) const;

    std::vector<Point> m_points;   // the last four at most
    double m_newest = 0.0;         // the length of the piece to the last point
};
