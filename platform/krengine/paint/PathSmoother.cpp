#include "PathSmoother.h"

#include <algorithm>
#include <cmath>

namespace {

double knot(const PathSmoother::Point& a, const PathSmoother::Point& b)
{
    // Centripetal: the square root of the distance, which keeps the curve
    // from looping or overshooting at sharp turns.
    return std::max(1e-6, std::sqrt(std::hypot(b.first - a.first, b.second - a.second)));
}

PathSmoother::Point lerp(const PathSmoother::Point& a, const PathSmoother::Point& b, double ta, double tb, double t)
{
    const double k = (t - ta) / (tb - ta);
    return {a.first + (b.first - a.first) * k, a.second + (b.second - a.second) * k};
}

} // namespace

void PathSmoother::start(double x, double y)
{
    m_points.assign(1, {x, y});
}

void PathSmoother::emit(const Point& p0, const Point& p1, const Point& p2, const Point& p3, std::vector<Point>& out) const
{
    const double length = std::hypot(p2.first - p1.first, p2.second - p1.second);
    const double t0 = 0.0, t1 = t0 + knot(p0, p1), t2 = t1 + knot(p1, p2), t3 = t2 + knot(p2, p3);
    auto at = [&](double u) {
        const double t = t1 + (t2 - t1) * u;
        const Point a1 = lerp(p0, p1, t0, t1, t);
        const Point a2 = lerp(p1, p2, t1, t2, t);
        const Point a3 = lerp(p2, p3, t2, t3, t);
        const Point b1 = lerp(a1, a2, t0, t2, t);
        const Point b2 = lerp(a2, a3, t1, t3, t);
        return lerp(b1, b2, t1, t2, t);
    };
    // As many straight pieces as keep the curve within a twentieth of a
    // pixel; points close together are joined straight (the hand's own slow
    // path stays), and a straight run stays one piece.
    int pieces = 1;
    if (length > 2.5) {
        double deviation = 0.0;
        const double dx = (p2.first - p1.first) / length, dy = (p2.second - p1.second) / length;
        for (double u : {0.25, 0.5, 0.75}) {
            const Point c = at(u);
            if (!std::isfinite(c.first) || !std::isfinite(c.second))
                continue;
            deviation = std::max(deviation, std::abs((c.first - p1.first) * dy - (c.second - p1.second) * dx));
        }
        // Counted in floating point: a piece far across the range must not overflow an int.
        const double most = std::clamp(std::ceil(length / 2.0), 1.0, 256.0);
        pieces = static_cast<int>(std::clamp(std::ceil(std::sqrt(deviation / 0.05)), 1.0, most));
    }
    for (int i = 1; i < pieces; ++i) {
        const Point c = at(double(i) / pieces);
        if (std::isfinite(c.first) && std::isfinite(c.second))
            out.push_back(c);
    }
    out.push_back(p2);
}

namespace {

// The signed angle the path turns by at b, coming from a and going on to c.
double turnAt(const PathSmoother::Point& a, const PathSmoother::Point& b, const PathSmoother::Point& c)
{
    const double ux = b.first - a.first, uy = b.second - a.second;
    const double vx = c.first - b.first, vy = c.second - b.second;
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

} // namespace

void PathSmoother::add(double x, double y, std::vector<Point>& out)
{
    if (m_points.empty()) {
        start(x, y);
        return;
    }
    const Point p{x, y};
    if (p == m_points.back())
        return;
    m_points.push_back(p);
    if (m_points.size() > 4)
        m_points.erase(m_points.begin());
    const size_t n = m_points.size();
    const Point& p1 = m_points[n - 2];
    const Point& p2 = m_points[n - 1];
    // The piece up to the newest point is given out at once, so the stroke
    // keeps up with the pointer (the view is redrawn around the newest
    // piece). The point after it is not known yet and is guessed: where the
    // path has been bending steadily it bends on by as much, so an arc stays
    // an arc; after a single turn it runs on straight, so the piece never
    // swings out beyond where the pointer went. The first piece has nothing
    // to bend by and is straight.
    if (n < 3) {
        out.push_back(p2);
        return;
    }
    const Point& p0 = m_points[n - 3];
    double bend = 0.0;
    if (n >= 4) {
        const double before = turnAt(m_points[n - 4], p0, p1), now = turnAt(p0, p1, p2);
        if (before * now > 0.0)
            bend = now * std::min(std::abs(before), std::abs(now)) / std::max(std::abs(before), std::abs(now));
    }
    const double dx = p2.first - p1.first, dy = p2.second - p1.second;
    const double c = std::cos(bend), s = std::sin(bend);
    emit(p0, p1, p2, Point{p2.first + dx * c - dy * s, p2.second + dx * s + dy * c}, out);
}
