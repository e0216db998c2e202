#pragma once

#include "PaintExport.h"

#include <utility>
#include <vector>

// Smooths a free-hand path through its points with a centripetal Catmull-Rom
// curve: a quick flick with points far apart becomes a curve instead of a
// polygon, while points a pixel or two apart are joined as they are. The curve
// between two points needs the point after them, so each piece is given out
// one point late; finish() gives out the last one.
class KRE_PAINT_EXPORT PathSmoother {
public:
    using Point = std::pair<double, double>;

    void start(double x, double y);
    // Adds a point; appends the curve's points up to the point before it
    // (the start itself is never repeated).
    void add(double x, double y, std::vector<Point>& out);
    // Appends the rest of the curve, up to the last point added.
    void finish(std::vector<Point>& out);
    // Appends the curve up to the last point added now, guessing its end
    // tangent; the curve goes on from there with the next point.
    void settle(std::vector<Point>& out);

private:
    void emit(const Point& p0, const Point& p1, const Point& p2, const Point& p3, std::vector<Point>& out) const;

    std::vector<Point> m_points;   // the last four at most
    bool m_finished = false;
    bool m_settled = false;   // the piece up to the last point is already given out
};
