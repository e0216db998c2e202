#include "SweepMask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The x interval of row y inside the disc of radius R about (cx, cy).
bool discRow(double cx, double cy, double R, double y, double& x0, double& x1)
{
    const double dy = y - cy;
    const double h = R * R - dy * dy;
    if (h < 0.0)
        return false;
    const double w = std::sqrt(h);
    x0 = cx - w;
    x1 = cx + w;
    return true;
}

} // namespace

SweepMask::Profile SweepMask::Profile::neon(int falloff, int linear, int trig)
{
    Profile p;
    p.values.resize(kSteps + 1);
    const double full = std::clamp(linear, 0, 100) / 100.0;
    const double shoulder = std::clamp(trig, 0, 100) / 101.0;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = double(i) / kSteps;
        double v;
        switch (falloff) {
        case 1: v = (1.0 - t) * (1.0 - t); break;
        case 2: {
            const double u = std::clamp((t - shoulder) / (1.0 - shoulder), 0.0, 1.0);
            v = 0.5 * (1.0 + std::cos(kPi * u));
            break;
        }
        default: v = t <= full ? 1.0 : (1.0 - t) / (1.0 - full); break;
        }
        p.values[size_t(i)] = static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
    }
    return p;
}

SweepMask::Profile SweepMask::Profile::hard(int blur)
{
    Profile p;
    p.values.assign(kSteps + 1, 255);
    p.rimWidth = 1.0 + 2.0 * std::clamp(blur, 0, 15);
    return p;
}

bool SweepMask::render(double ax, double ay, double bx, double by, double r, const Profile& profile, int level, bool skipBehind,
                       const PaintRect& clip, GreyImage& out, int& left, int& top)
{
    if (!(r > 0.0) || profile.values.size() != size_t(Profile::kSteps + 1) || clip.empty() || level <= 0)
        return false;
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
        return false;
    const double w = std::max(1.0, profile.rimWidth);
    // Beyond R nothing is painted: the rim ramp ends half its width outside r.
    const double R = r + w / 2.0;
    const double dx = bx - ax, dy = by - ay;
    const double L = std::hypot(dx, dy);
    const double ux = L > 1e-9 ? dx / L : 1.0, uy = L > 1e-9 ? dy / L : 0.0;
    if (L <= 1e-9)
        skipBehind = false;

    const double minY = std::min(ay, by) - R, maxY = std::max(ay, by) + R;
    const double minX = std::min(ax, bx) - R, maxX = std::max(ax, bx) + R;
    PaintRect box{static_cast<int>(std::floor(std::max(minX, -1e9))), static_cast<int>(std::floor(std::max(minY, -1e9))),
                  static_cast<int>(std::ceil(std::min(maxX, 1e9))) + 1, static_cast<int>(std::ceil(std::min(maxY, 1e9))) + 1};
    box = box.intersected(clip);
    if (box.empty())
        return false;

    // The x interval of each row: the piece's band (between its ends, within
    // R of its line), the disc at its end, and the disc at its start unless
    // that half is skipped. The band is a parallelogram: four linear limits.
    int x0Row = box.right, x1Row = box.left;
    struct Span { int x0, x1; };
    std::vector<Span> spans(size_t(box.height()));
    for (int y = box.top; y < box.bottom; ++y) {
        double lo = 1e300, hi = -1e300;
        double a, b;
        if (discRow(bx, by, R, y, a, b)) {
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
        if (!skipBehind && discRow(ax, ay, R, y, a, b)) {
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
        if (L > 1e-9) {
            // 0 <= (p - A).u <= L and |(p - A) x u| <= R, linear in x.
            double xl = -1e300, xr = 1e300;
            const double py = y - ay;
            auto limit = [&](double k, double c, double lowBound, double highBound) {
                // lowBound <= k x + c <= highBound
                if (std::abs(k) < 1e-12) {
                    if (c < lowBound || c > highBound)
                        xl = 1e300;
                    return;
                }
                double e0 = (lowBound - c) / k, e1 = (highBound - c) / k;
                if (e0 > e1)
                    std::swap(e0, e1);
                xl = std::max(xl, e0);
                xr = std::min(xr, e1);
            };
            // along: (x - ax) ux + py uy ; across: (x - ax) uy - py ux
            limit(ux, -ax * ux + py * uy, 0.0, L);
            limit(uy, -ax * uy - py * ux, -R, R);
            if (xl <= xr) {
                lo = std::min(lo, xl);
                hi = std::max(hi, xr);
            }
        }
        Span s{box.right, box.left};
        if (lo <= hi) {
            s.x0 = std::max(box.left, static_cast<int>(std::floor(std::max(lo, -1e9))));
            s.x1 = std::min(box.right, static_cast<int>(std::ceil(std::min(hi, 1e9))) + 1);
        }
        spans[size_t(y - box.top)] = s;
        if (s.x0 < s.x1) {
            x0Row = std::min(x0Row, s.x0);
            x1Row = std::max(x1Row, s.x1);
        }
    }
    if (x0Row >= x1Row)
        return false;
    int firstRow = box.bottom, lastRow = box.top;
    for (int y = box.top; y < box.bottom; ++y)
        if (spans[size_t(y - box.top)].x0 < spans[size_t(y - box.top)].x1) {
            firstRow = std::min(firstRow, y);
            lastRow = y + 1;
        }

    left = x0Row;
    top = firstRow;
    out.width = x1Row - x0Row;
    out.height = lastRow - firstRow;
    out.pixels.assign(size_t(out.width) * size_t(out.height), 0);

    const double R2 = R * R;
    const double invR = 1.0 / r;
    const double invW = 1.0 / w;
    const uint8_t* lut = profile.values.data();
    const int lv = std::clamp(level, 0, 255);
    for (int y = firstRow; y < lastRow; ++y) {
        const Span s = spans[size_t(y - box.top)];
        uint8_t* row = out.row(y - firstRow) - left;
        const double py = y - ay;
        for (int x = s.x0; x < s.x1; ++x) {
            const double px = x - ax;
            double t = px * ux + py * uy;
            if (skipBehind && t < 0.0)
                continue;
            t = std::clamp(t, 0.0, L);
            const double ex = px - t * ux, ey = py - t * uy;
            const double d2 = ex * ex + ey * ey;
            if (d2 >= R2)
                continue;
            const double d = std::sqrt(d2);
            const double u = d * invR;
            const int i = u >= 1.0 ? Profile::kSteps : static_cast<int>(u * Profile::kSteps + 0.5);
            const double rim = std::clamp((r - d) * invW + 0.5, 0.0, 1.0);
            const int v = static_cast<int>(lut[i] * rim * lv / 255.0 + 0.5);
            row[x] = static_cast<uint8_t>(v);
        }
    }
    return true;
}
