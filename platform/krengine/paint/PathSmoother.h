#pragma once

#include "PaintExport.h"

#include <utility>
#include <vector>

// Smooths a free-hand path through its points with a centripetal Catmull-Rom
// curve: a quick flick with points far apart becomes a curve instead of a
// polygon, while points a pixel or two apart are joined as they are. Each
// piece is given out as soon as its end point arrives, with the bend the path
// had so far, so the stroke never lags behind the pointer.
class KRE_PAINT_EXPORT PathSmoother {
public:
    using Point = std::pair<double, double>;

    void start(double x, double y);
    // Adds a point; appends the curve's points from the point before up to
    // this one (the start itself is never repeated).
    void add(double x, double y, std::vector<Point>& out);

private:
    void emit(const Point& p0, const Point& p1, const Point& p2, const Point& p3, std::vector<Point>& out) const;

    std::vector<Point> m_points;   // the last four at most
};
