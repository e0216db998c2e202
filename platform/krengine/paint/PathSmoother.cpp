#include "PathSmoother.h"

#include <algorithm>
#include <cmath>

namespace {

// Pieces up to this long are joined straight, whatever the bend.
constexpr double kStraightUpTo = 2.5;

} // namespace


void PathSmoother::start(double x, double y)
{
    m_points.assign(1, {x, y});
}

void PathSmoother::hermite(const Point& p1, const Point& t1, const Point& p2, const Point& t2, double length, std::vector<Point>& out) const
{
    auto at = [&](double u) {
        const double u2 = u * u, u3 = u2 * u;
        const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
        return Point{h00 * p1.first + h10 * length * t1.first + h01 * p2.first + h11 * length * t2.first,
                     h00 * p1.second + h10 * length * t1.second + h01 * p2.second + h11 * length * t2.second};
    };
    // As many straight pieces as keep the curve within a twentieth of a
    // pixel; points close together are joined straight.
    int pieces = 1;
    if (length > kStraightUpTo) {
        double deviation = 0.0;
        const double dx = (p2.first - p1.first) / length, dy = (p2.second - p1.second) / length;
        for (double u : {0.25, 0.5, 0.75}) {
            const Point c = at(u);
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


void PathSmoother::add(double x, double y, std::vector<Point>& out, PieceLength& length)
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
    // The piece before was the newest one last time: its length is known.
    const double before = m_newest;
    m_newest = length(p2.first - p1.first, p2.second - p1.second);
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
    // Points close together are joined straight (see hermite()): the
    // directions are not needed.
    if (!(m_newest > kStraightUpTo)) {
        out.push_back(p2);
        return;
    }
    const Point& p0 = m_points[n - 3];
    // The quadratic through the last three points (by chord length) gives
    // the direction at both ends of the newest piece: at the point before, it
    // knows the points on either side; at the newest point it runs on as the
    // last three points bend. The piece is the cubic between them, so the
    // curve follows the hand's bend without waiting for the next point.
    const double a = -before;     // parameter of p0 (p1 at 0)
    const double b = m_newest;    // parameter of p2
    auto derivative = [&](double t) {
        const double w0 = (2 * t - b) / (a * (a - b)), w1 = (2 * t - a - b) / (a * b), w2 = (2 * t - a) / ((b - a) * b);
        Point d{w0 * p0.first + w1 * p1.first + w2 * p2.first, w0 * p0.second + w1 * p1.second + w2 * p2.second};
        const double len = std::hypot(d.first, d.second);
        if (!(len > 1e-12) || !std::isfinite(len))
            return Point{(p2.first - p1.first) / b, (p2.second - p1.second) / b};
        return Point{d.first / len, d.second / len};
    };
    hermite(p1, derivative(0.0), p2, derivative(b), b, out);
}
