#include "FigureGeometry.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kMaxPoints = 1'000'000;   // a figure is never traced finer than this

void simplifyRange(const FigureGeometry::Path& p, size_t first, size_t last, double tolerance, std::vector<bool>& keep)
{
    if (last <= first + 1)
        return;
    const double x0 = p[first].first, y0 = p[first].second;
    const double dx = p[last].first - x0, dy = p[last].second - y0;
    const double len = std::hypot(dx, dy);
    double worst = -1.0;
    size_t at = first;
    for (size_t i = first + 1; i < last; ++i) {
        const double ex = p[i].first - x0, ey = p[i].second - y0;
        const double d = len > 0.0 ? std::abs(ex * dy - ey * dx) / len : std::hypot(ex, ey);
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    if (worst > tolerance) {
        keep[at] = true;
        simplifyRange(p, first, at, tolerance, keep);
        simplifyRange(p, at, last, tolerance, keep);
    }
}

} // namespace

FigureGeometry::Point FigureGeometry::rotated(const Point& p, double degrees, double cx, double cy)
{
    if (degrees == 0.0 || !std::isfinite(degrees))
        return p;
    const double a = degrees * kPi / 180.0;
    const double dx = p.first - cx, dy = p.second - cy;
    return {cx + dx * std::cos(a) + dy * std::sin(a), cy - dx * std::sin(a) + dy * std::cos(a)};
}

FigureGeometry::Path FigureGeometry::rectangle(double x0, double y0, double x2, double y2, double degrees, double cx, double cy)
{
    const double l = std::min(x0, x2), r = std::max(x0, x2), t = std::min(y0, y2), b = std::max(y0, y2);
    Path p{{l, t}, {r, t}, {r, b}, {l, b}};
    for (auto& q : p)
        q = rotated(q, degrees, cx, cy);
    return p;
}

FigureGeometry::Path FigureGeometry::ellipse(double left, double top, double right, double bottom, double degrees, double cx, double cy)
{
    const double l = std::min(left, right), r = std::max(left, right), t = std::min(top, bottom), b = std::max(top, bottom);
    const double ex = (l + r) / 2.0, ey = (t + b) / 2.0;
    const double rx = (r - l) / 2.0, ry = (b - t) / 2.0;
    const double rim = kPi * (3.0 * (rx + ry) - std::sqrt((3.0 * rx + ry) * (rx + 3.0 * ry)));
    const int n = static_cast<int>(std::clamp(rim, 8.0, double(kMaxPoints)));
    Path p;
    p.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * kPi * i / n;
        p.push_back(rotated({ex + rx * std::cos(a), ey + ry * std::sin(a)}, degrees, cx, cy));
    }
    return p;
}

FigureGeometry::Path FigureGeometry::spline(const Path& points, bool closed)
{
    const size_t n = points.size();
    if (n < 3)
        return points;
    Path out;
    const size_t segments = closed ? n : n - 1;
    auto at = [&](long i) {
        if (closed)
            return points[size_t(((i % long(n)) + long(n)) % long(n))];
        return points[size_t(std::clamp(i, 0L, long(n) - 1))];
    };
    for (size_t s = 0; s < segments && out.size() < kMaxPoints; ++s) {
        const Point p0 = at(long(s) - 1), p1 = at(long(s)), p2 = at(long(s) + 1), p3 = at(long(s) + 2);
        const double len = std::hypot(p2.first - p1.first, p2.second - p1.second);
        const int steps = static_cast<int>(std::clamp(len, 1.0, 10000.0));
        for (int k = 0; k < steps; ++k) {
            const double t = double(k) / steps, t2 = t * t, t3 = t2 * t;
            auto cr = [&](double a, double b, double c, double d) {
                return 0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (-a + 3 * b - 3 * c + d) * t3);
            };
            out.push_back({cr(p0.first, p1.first, p2.first, p3.first), cr(p0.second, p1.second, p2.second, p3.second)});
        }
    }
    if (!closed)
        out.push_back(points.back());
    return out;
}

FigureGeometry::Path FigureGeometry::simplified(const Path& points, double tolerance, bool closed)
{
    if (points.size() < 3 || !(tolerance > 0.0))
        return points;
    Path p = points;
    if (closed)
        p.push_back(points.front());
    std::vector<bool> keep(p.size(), false);
    keep.front() = keep.back() = true;
    simplifyRange(p, 0, p.size() - 1, tolerance, keep);
    Path out;
    for (size_t i = 0; i < p.size(); ++i)
        if (keep[i])
            out.push_back(p[i]);
    if (closed && out.size() > 1)
        out.pop_back();
    return out;
}

bool FigureGeometry::fillMask(const Path& polygon, const PaintRect& clip, int blur, GreyImage& mask, int& left, int& top)
{
    if (polygon.size() < 3 || clip.empty())
        return false;
    blur = std::clamp(blur, 0, 15);
    double minX = polygon[0].first, maxX = minX, minY = polygon[0].second, maxY = minY;
    for (const auto& p : polygon) {
        if (!std::isfinite(p.first) || !std::isfinite(p.second))
            return false;
        minX = std::min(minX, p.first);
        maxX = std::max(maxX, p.first);
        minY = std::min(minY, p.second);
        maxY = std::max(maxY, p.second);
    }
    const PaintRect want{static_cast<int>(std::floor(minX)) - 1 - blur, static_cast<int>(std::floor(minY)) - 1 - blur,
                         static_cast<int>(std::ceil(maxX)) + 2 + blur, static_cast<int>(std::ceil(maxY)) + 2 + blur};
    const PaintRect box = want.intersected(clip);
    if (box.empty())
        return false;
    left = box.left;
    top = box.top;
    mask.width = box.width();
    mask.height = box.height();
    mask.pixels.assign(size_t(mask.width) * size_t(mask.height), 0);
    cv::Mat m(mask.height, mask.width, CV_8UC1, mask.pixels.data(), size_t(mask.width));
    constexpr int kShift = 4;
    std::vector<cv::Point> pts;
    pts.reserve(polygon.size());
    for (const auto& p : polygon) {
        // Clamp far-away vertices so the fixed-point coordinates cannot overflow.
        const double x = std::clamp(p.first - box.left, -1e6, 1e6);
        const double y = std::clamp(p.second - box.top, -1e6, 1e6);
        pts.emplace_back(static_cast<int>(std::lround(x * (1 << kShift))), static_cast<int>(std::lround(y * (1 << kShift))));
    }
    const cv::Point* ptr = pts.data();
    const int count = static_cast<int>(pts.size());
    cv::fillPoly(m, &ptr, &count, 1, cv::Scalar(255), cv::LINE_AA, kShift);
    if (blur > 0)
        cv::blur(m, m, cv::Size(2 * blur + 1, 2 * blur + 1), cv::Point(-1, -1), cv::BORDER_CONSTANT);
    return true;
}
