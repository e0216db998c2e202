#pragma once

#include "PaintExport.h"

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
    // this one (the start itself is never repeated).
    void add(double x, double y, std::vector<Point>& out);

private:
    // The cubic from p1 to p2 leaving p1 along t1 and reaching p2 along t2 (unit directions).
    void hermite(const Point& p1, const Point& t1, const Point& p2, const Point& t2, std::vector<Point>& out) const;

    std::vector<Point> m_points;   // the last four at most
};
