/*
 * Turns lines, ellipses and splines into lists of integer pixel points, thins such lists, and
 * converts a temperature to a colour. Curve points are computed in floating point, then rounded
 * and saturated by one helper while another drops repeats of the previous point. The ellipse and
 * the spline fix their sample positions first; a keep box then decides by recursive halving which
 * of them are computed, so sampled points fall where an unrestricted run puts them. Sizes are
 * capped, and no state is kept between calls.
 */
#include "Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace kre {

namespace {

// Rounds halves away from zero (2.5 gives 3, -2.5 gives -3), turns NaN into 0 and saturates at the
// int limits. The checks come before the cast because casting a value out of range is undefined.
int toInt(double v) {
    if (!(v == v)) return 0;
    v = std::round(v);
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Compares with the last point only, so an outline may still cross itself or end on its first
// point; ellipseOutline trims that closing repeat itself.
void pushDistinct(std::vector<TkrePoint>& out, TkrePoint p) {
    if (out.empty() || out.back().X != p.X || out.back().Y != p.Y) out.push_back(p);
}

} // namespace

// dx is kept positive and dy negative, and err holds their running balance. From (0,0) to (4,2),
// dx = 4, dy = -2 and err starts at 2, which gives (0,0), (1,1), (2,1), (3,2), (4,2): max(4, 2) +
// 1 = 5 points. The 64-bit values keep differences between extreme coordinates from overflowing.
std::vector<TkrePoint> linePoints(TkrePoint a, TkrePoint b) {
    std::vector<TkrePoint> out;
    const long long dx = std::llabs(static_cast<long long>(b.X) - a.X);
    const long long dy = -std::llabs(static_cast<long long>(b.Y) - a.Y);
    if (static_cast<unsigned long long>(std::max(dx, -dy)) + 1 > kMaxLinePoints) return out;
    out.reserve(static_cast<std::size_t>(std::max(dx, -dy) + 1));
    const int sx = a.X < b.X ? 1 : -1;
    const int sy = a.Y < b.Y ? 1 : -1;
    long long err = dx + dy;
    long long x = a.X;
    long long y = a.Y;
    for (;;) {
        out.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
        if (x == b.X && y == b.Y) break;
        // Both tests use the balance from before either step, so one pass can move in x and y
        // together and make a diagonal step.
        const long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    return out;
}

void rotateAbout(double& x, double& y, double cx, double cy, double degrees) {
    if (degrees == 0.0 || !(degrees == degrees)) return;
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    // Both offsets are saved first, because x is overwritten before y is computed. With 90 degrees
    // about (0,0), the point (1,0) goes to (0,-1), which is up on the screen.
    const double dx = x - cx;
    const double dy = y - cy;
    x = cx + dx * c + dy * s;
    y = cy - dx * s + dy * c;
}

std::vector<TkrePoint> ellipseOutline(const TkreRect& boxIn, double degrees, TkrePoint centre, const double* keep) {
    std::vector<TkrePoint> out;
    const double left = std::min(boxIn.Left, boxIn.Right);
    const double right = std::max(boxIn.Left, boxIn.Right);
    const double top = std::min(boxIn.Top, boxIn.Bottom);
    const double bottom = std::max(boxIn.Top, boxIn.Bottom);
    if (right <= left || bottom <= top) return out;
    // The box's pixels run from left to right - 1: the outline touches both.
    const double ex = (left + right - 1) / 2.0;
    const double ey = (top + bottom - 1) / 2.0;
    // For a box from 0 to 11 the centre is 5 and the half-width 5, so the outline spans pixels 0
    // to 10. A box one pixel wide gives a half-width of 0, which the 1e-9 floor below keeps from
    // becoming 0 / 0 when both are 0.
    const double a = (right - left - 1) / 2.0;
    const double b = (bottom - top - 1) / 2.0;
    // Ramanujan's perimeter; two samples a pixel keep neighbours adjacent.
    const double h = (a - b) * (a - b) / std::max(1e-9, (a + b) * (a + b));
    const double perimeter = M_PI * (a + b) * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
    // A circle of radius 5 has a perimeter of about 31.4 and gets 63 samples. Tiny outlines get at
    // least 8, whose repeats pushDistinct drops; above a perimeter of 10000 the cap holds and the
    // samples spread out.
    const std::size_t n = static_cast<std::size_t>(
        std::clamp(std::ceil(perimeter * 2.0), 8.0, static_cast<double>(kMaxEllipsePoints)));
    auto pointAt = [&](std::size_t k, double& x, double& y) {
        // Sample 0 is the rightmost point before rotation, and sample n would fall on it again,
        // which is why the loops below stop before n.
        const double t = 2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n);
        x = ex + a * std::cos(t);
        y = ey - b * std::sin(t);
        rotateAbout(x, y, centre.X, centre.Y, degrees);
    };
    auto sample = [&](std::size_t k) {
        double x, y;
        pointAt(k, x, y);
        pushDistinct(out, {toInt(x), toInt(y)});
    };
    if (!keep) {
        out.reserve(n);
        for (std::size_t k = 0; k < n; ++k) sample(k);
    } else {
        // An arc lies within max(a, b) (1 - cos(half its angle)) of its chord: an arc whose
        // chord, so widened, misses the box gives only its end (its chord stays outside too).
        const double reach = std::max(a, b);
        // Handles the samples after k0 up to and including k1. The caller has already emitted k0,
        // so two halves that share a middle sample do not repeat it.
        const std::function<void(std::size_t, std::size_t)> walk = [&](std::size_t k0, std::size_t k1) {
            double x0, y0, x1, y1;
            pointAt(k0, x0, y0);
            pointAt(k1, x1, y1);
            const double half = M_PI * static_cast<double>(k1 - k0) / static_cast<double>(n);
            // The margin d is how far the arc can stray from its chord. From a half turn upwards
            // the chord says little, so another full reach is added: the whole ellipse, whose
            // chord is a single point, gets 2 * reach. The final 1.0 leaves room for rounding to
            // pixels.
            const double d = reach * (1.0 - std::cos(std::min(half, M_PI / 2))) + (half >= M_PI / 2 ? reach : 0.0) + 1.0;
            const bool outside = std::max(x0, x1) + d < keep[0] || std::min(x0, x1) - d > keep[2] ||
                                 std::max(y0, y1) + d < keep[1] || std::min(y0, y1) - d > keep[3];
            if (outside) {
                if (k1 < n) sample(k1);
            } else if (k1 - k0 <= 64) {
                // Short arcs are sampled directly, as further halving would save little. The same
                // sample numbers are used as without a keep box.
                for (std::size_t k = k0 + 1; k <= k1 && k < n; ++k) sample(k);
            } else {
                const std::size_t mid = k0 + (k1 - k0) / 2;
                walk(k0, mid);
                walk(mid, k1);
            }
        };
        sample(0);
        walk(0, n);
    }
    while (out.size() > 1 && out.back().X == out.front().X && out.back().Y == out.front().Y) out.pop_back();
    if (out.size() > kMaxEllipsePoints) out.resize(kMaxEllipsePoints);
    return out;
}

std::vector<TkrePoint> splinePolyline(const TkrePoint* points, std::size_t count, bool closed,
                                      std::size_t maxPoints, const double* keep) {
    std::vector<TkrePoint> out;
    if (!points || count == 0 || maxPoints == 0) return out;
    count = std::min(count, kMaxInputPoints);
    if (count < 2) {
        out.assign(points, points + count);
        return out;
    }
    // A closed curve has one more segment, from the last control point back to the first.
    const std::size_t segments = closed ? count : count - 1;
    auto at = [&](long long i) -> TkrePoint {
        const long long n = static_cast<long long>(count);
        // The double modulo keeps negative indices in range: with 4 points, index -1 becomes 3. An
        // open curve clamps instead, so its end points stand in for the neighbours they lack.
        if (closed) return points[static_cast<std::size_t>(((i % n) + n) % n)];
        return points[static_cast<std::size_t>(std::clamp(i, 0LL, n - 1))];
    };
    // Steps per segment from the chord length, scaled down to the capacity.
    std::vector<double> steps(segments);
    double total = 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const TkrePoint p = at(static_cast<long long>(i));
        const TkrePoint q = at(static_cast<long long>(i) + 1);
        const double len = std::hypot(static_cast<double>(q.X) - p.X, static_cast<double>(q.Y) - p.Y);
        // A chord of length 9 gets ceil(4.5) = 5 steps. The minimum of 1 covers coincident control
        // points and keeps the later division by n valid.
        steps[i] = std::max(1.0, std::ceil(len / 2.0));
        total += steps[i];
    }
    if (total > static_cast<double>(maxPoints)) {
        // With a total of 1001 and room for 101 points the scale is about 0.0999, so 50 steps
        // become 4. As no segment falls below one step, many segments can still exceed the room,
        // and the loops therefore test the size as well.
        const double scale = (static_cast<double>(maxPoints) - 1) / total;
        for (double& s : steps) s = std::max(1.0, std::floor(s * scale));
    }
    out.reserve(maxPoints);
    // The start point is stored once here; each segment then adds the points after its own start,
    // which is the end of the segment before it.
    out.push_back(points[0]);
    for (std::size_t i = 0; i < segments && out.size() < maxPoints; ++i) {
        const TkrePoint p0 = at(static_cast<long long>(i) - 1);
        const TkrePoint p1 = at(static_cast<long long>(i));
        const TkrePoint p2 = at(static_cast<long long>(i) + 1);
        const TkrePoint p3 = at(static_cast<long long>(i) + 2);
        const int n = static_cast<int>(steps[i]);
        auto cr = [](double t, double a0, double a1, double a2, double a3) {
            const double t2 = t * t;
            const double t3 = t2 * t;
            // Gives exactly a1 at t = 0 and a2 at t = 1, so neighbouring segments meet at their
            // shared control point. a0 and a3 only shape the tangents.
            return 0.5 * ((2 * a1) + (-a0 + a2) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t2 +
                          (-a0 + 3 * a1 - 3 * a2 + a3) * t3);
        };
        auto sample = [&](int k) {
            const double t = static_cast<double>(k) / n;
            pushDistinct(out, {toInt(cr(t, p0.X, p1.X, p2.X, p3.X)), toInt(cr(t, p0.Y, p1.Y, p2.Y, p3.Y))});
        };
        auto sampleRange = [&](int k0, int k1) {
            for (int k = k0 + 1; k <= k1 && out.size() < maxPoints; ++k) sample(k);
        };
        if (!keep) {
            sampleRange(0, n);
            continue;
        }
        // The piece [k0, k1] of the segment is a cubic Bezier whose control points come from
        // its ends and tangents; it lies within their hull.
        auto slope = [](double t, double a0, double a1, double a2, double a3) {
            // The derivative of cr with respect to t; the two must be changed together, or the
            // hull no longer encloses the curve.
            return 0.5 * ((-a0 + a2) + 2 * (2 * a0 - 5 * a1 + 4 * a2 - a3) * t + 3 * (-a0 + 3 * a1 - 3 * a2 + a3) * t * t);
        };
        enum Where { Outside, Inside, Across };
        auto hullOf = [&](int k0, int k1) {
            // h is a third of the piece's length in t. Stepping h times the slope inwards from
            // each end gives the two inner Bezier control points.
            const double t0 = static_cast<double>(k0) / n, t1 = static_cast<double>(k1) / n, h = (t1 - t0) / 3.0;
            double xs[4], ys[4];
            xs[0] = cr(t0, p0.X, p1.X, p2.X, p3.X);
            ys[0] = cr(t0, p0.Y, p1.Y, p2.Y, p3.Y);
            xs[3] = cr(t1, p0.X, p1.X, p2.X, p3.X);
            ys[3] = cr(t1, p0.Y, p1.Y, p2.Y, p3.Y);
            xs[1] = xs[0] + h * slope(t0, p0.X, p1.X, p2.X, p3.X);
            ys[1] = ys[0] + h * slope(t0, p0.Y, p1.Y, p2.Y, p3.Y);
            xs[2] = xs[3] - h * slope(t1, p0.X, p1.X, p2.X, p3.X);
            ys[2] = ys[3] - h * slope(t1, p0.Y, p1.Y, p2.Y, p3.Y);
            const auto [xl, xh] = std::minmax_element(xs, xs + 4);
            const auto [yl, yh] = std::minmax_element(ys, ys + 4);
            // Outside means that the control points lie wholly beyond one side of the box. A hull
            // that only passes a corner counts as Across, which costs more halving but loses no
            // points.
            if (*xh < keep[0] || *xl > keep[2] || *yh < keep[1] || *yl > keep[3]) return Outside;
            if (*xl >= keep[0] && *xh <= keep[2] && *yl >= keep[1] && *yh <= keep[3]) return Inside;
            return Across;
        };
        // Pieces outside the box become their chord (which lies in their hull, so outside too);
        // pieces across it are halved until they are short.
        const std::function<void(int, int)> walk = [&](int k0, int k1) {
            if (out.size() >= maxPoints) return;
            const Where w = hullOf(k0, k1);
            if (w == Outside) {
                sample(k1);
            } else if (w == Inside || k1 - k0 <= 64) {
                sampleRange(k0, k1);
            } else {
                // The first half ends by emitting mid and the second starts after it, so the
                // points come out in curve order without a gap.
                const int mid = k0 + (k1 - k0) / 2;
                walk(k0, mid);
                walk(mid, k1);
            }
        };
        walk(0, n);
    }
    return out;
}

std::vector<TkrePoint> simplifyPolyline(const TkrePoint* points, std::size_t count, double tolerance) {
    std::vector<TkrePoint> out;
    if (!points || count == 0) return out;
    count = std::min(count, kMaxInputPoints);
    // Written as a negated comparison so that a NaN tolerance also returns the points unchanged,
    // like zero or a negative one.
    if (count < 3 || !(tolerance > 0)) {
        out.assign(points, points + count);
        return out;
    }
    std::vector<char> keep(count, 0);
    keep[0] = keep[count - 1] = 1;
    // Ranges still to be examined wait on this explicit stack, so a long input that splits
    // unevenly cannot exhaust the call stack. They are not handled in order; the keep flags
    // restore the input order at the end.
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, count - 1}};
    while (!stack.empty()) {
        const auto [first, last] = stack.back();
        stack.pop_back();
        if (last <= first + 1) continue;
        const double ax = points[first].X, ay = points[first].Y;
        const double bx = points[last].X, by = points[last].Y;
        const double dx = bx - ax, dy = by - ay;
        const double len = std::hypot(dx, dy);
        double best = -1;
        std::size_t index = first;
        for (std::size_t i = first + 1; i < last; ++i) {
            const double px = points[i].X - ax, py = points[i].Y - ay;
            // Distance from the line through both ends, or from the point itself when the ends
            // coincide, as in a closed outline. For (5,3) between (0,0) and (10,0) it is |5 * 0 -
            // 3 * 10| / 10 = 3.
            const double d = len > 0 ? std::fabs(px * dy - py * dx) / len : std::hypot(px, py);
            if (d > best) {
                best = d;
                index = i;
            }
        }
        // The comparison is strict: a point 3 away is kept with a tolerance of 2 but dropped with
        // 3. A kept point splits the range, and both parts are examined again.
        if (best > tolerance) {
            keep[index] = 1;
            stack.push_back({first, index});
            stack.push_back({index, last});
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        if (keep[i]) out.push_back(points[i]);
    return out;
}

// Works in hundreds of Kelvin with one curve for each channel and packs red into the low byte. For
// 1000 K, t is 10, red is 255, green about 67.9 and blue 0, which gives 0x0044FF. NaN is treated
// as 1000.
TkreColor colorFromTemperature(double kelvin) {
    if (!(kelvin == kelvin)) kelvin = 1000;
    const double t = std::clamp(kelvin, 1000.0, 40000.0) / 100.0;
    double r, g, b;
    if (t <= 66) {
        r = 255;
        g = 99.4708025861 * std::log(t) - 161.1195681661;
    } else {
        r = 329.698727446 * std::pow(t - 60, -0.1332047592);
        g = 288.1221695283 * std::pow(t - 60, -0.0755148492);
    }
    if (t >= 66) b = 255;
    else if (t <= 19) b = 0;
    else b = 138.5177312231 * std::log(t - 10) - 305.0447927307;
    // The clamp is needed because the curves overshoot slightly: green reaches about 255.6 at t =
    // 66, and blue starts just below 0 right above t = 19.
    auto c = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
    return c(r) | (c(g) << 8) | (c(b) << 16);
}

} // namespace kre
