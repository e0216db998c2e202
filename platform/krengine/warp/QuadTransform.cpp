#include "QuadTransform.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kre {

namespace {

struct P {
    double x, y;
};

double cross(P a, P b) { return a.x * b.y - a.y * b.x; }
P sub(P a, P b) { return {a.x - b.x, a.y - b.y}; }

constexpr double kFar = -1e6;   // a map value that lies outside every source: the pixel is left alone

// The corners in polygon order: top-left, top-right, bottom-right, bottom-left.
std::array<P, 4> polygon(const TkrePoint c[4])
{
    auto at = [](const TkrePoint& p) {
        return P{double(p.X), double(p.Y)};
    };
    return {at(c[0]), at(c[1]), at(c[3]), at(c[2])};
}

// Inverse of the bilinear map a + e u + f v + g u v (a top-left, b top-right,
// c bottom-right, d bottom-left): (u, v) in [0, 1] for a point inside.
bool inverseBilinear(P p, P a, P b, P c, P d, double& u, double& v)
{
    const P e = sub(b, a), f = sub(d, a), h = sub(p, a);
    const P g{a.x - b.x + c.x - d.x, a.y - b.y + c.y - d.y};
    const double k2 = cross(g, f), k1 = cross(e, f) + cross(h, g), k0 = cross(h, e);
    auto uFor = [&](double vv) {
        const double dx = e.x + g.x * vv, dy = e.y + g.y * vv;
        return std::abs(dx) >= std::abs(dy) ? (h.x - f.x * vv) / dx : (h.y - f.y * vv) / dy;
    };
    if (std::abs(k2) < 1e-9 * std::max(1.0, std::abs(k1))) {
        if (k1 == 0.0)
            return false;
        v = -k0 / k1;
        u = uFor(v);
        return true;
    }
    double w = k1 * k1 - 4.0 * k0 * k2;
    if (w < 0.0)
        w = 0.0;
    w = std::sqrt(w);
    const double ik2 = 0.5 / k2;
    v = (-k1 - w) * ik2;
    u = uFor(v);
    if (u < -1e-6 || u > 1 + 1e-6 || v < -1e-6 || v > 1 + 1e-6) {
        v = (-k1 + w) * ik2;
        u = uFor(v);
    }
    return true;
}

// The source's pixels of `box` with one replicated pixel around them, so that
// bilinear samples at the box's edge stay inside; row 0 is the box's bottom row.
void paddedCopy(Surface& s, const std::uint8_t* base, const TkreRect& box, bool alpha, cv::Mat& out)
{
    const int H = s.height(), bw = width(box), bh = height(box);
    const int bpp = alpha ? 1 : 3;
    out.create(bh + 2, bw + 2, alpha ? CV_8UC1 : CV_8UC3);
    const size_t stride = size_t(alpha ? s.alphaStride() : s.stride());
    // Row r + 1 of the copy is memory row H - box.Bottom + r of the surface.
    auto copyRow = [&](int r, int to) {
        const std::uint8_t* src = base + size_t(H - box.Bottom + r) * stride + size_t(box.Left) * bpp;
        std::uint8_t* dst = out.ptr<std::uint8_t>(to);
        std::memcpy(dst + bpp, src, size_t(bw) * bpp);
        std::memcpy(dst, src, size_t(bpp));
        std::memcpy(dst + size_t(bw + 1) * bpp, src + size_t(bw - 1) * bpp, size_t(bpp));
    };
    cv::parallel_for_(cv::Range(0, bh), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r)
            copyRow(r, r + 1);
    }, double(bh) / 64.0);
    copyRow(0, 0);
    copyRow(bh - 1, bh + 1);
}

} // namespace

bool QuadTransform::convex(const TkrePoint corners[4])
{
    // Corners a million pixels away are no quadrangle a painter dragged.
    for (int i = 0; i < 4; ++i)
        if (std::abs(double(corners[i].X)) > 1000000.0 || std::abs(double(corners[i].Y)) > 1000000.0)
            return false;
    const std::array<P, 4> q = polygon(corners);
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const double c = cross(sub(q[(i + 1) % 4], q[i]), sub(q[(i + 2) % 4], q[(i + 1) % 4]));
        if (c == 0.0)
            return false;
        const int sg = c > 0 ? 1 : -1;
        if (sign != 0 && sg != sign)
            return false;
        sign = sg;
    }
    // Strictly convex turns at every corner also rule out a self-crossing
    // outline only when the turns add up to one revolution: check the area.
    double area = 0;
    for (int i = 0; i < 4; ++i)
        area += cross(q[i], q[(i + 1) % 4]);
    if (std::abs(area) / 2.0 < 1.0)
        return false;
    // A bow-tie has turns of one sign but its edges cross: opposite edges must not meet.
    auto crosses = [&](P a, P b, P c, P d) {
        const double d1 = cross(sub(b, a), sub(c, a)), d2 = cross(sub(b, a), sub(d, a));
        const double d3 = cross(sub(d, c), sub(a, c)), d4 = cross(sub(d, c), sub(b, c));
        return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
    };
    return !crosses(q[0], q[1], q[2], q[3]) && !crosses(q[1], q[2], q[3], q[0]);
}

bool QuadTransform::apply(Surface& s, const TkreQuadParams& qp, const std::uint8_t* source,
                          const std::uint8_t* sourceAlpha)
{
    const TkreRect bound = intersected(normalized(qp.Bound), s.bounds());
    if (isEmpty(bound) || width(bound) < 2 || height(bound) < 2 || !convex(qp.Corners))
        return false;
    const std::array<P, 4> q = polygon(qp.Corners);   // TL, TR, BR, BL
    const bool bilinear = qp.Transformation == 1;
    std::uint8_t toQuadByte;
    std::memcpy(&toQuadByte, &qp.RectToQuad, 1);
    const bool toQuad = toQuadByte != 0;
    const int H = s.height();
    const double l = bound.Left, t = bound.Top, r = bound.Right - 1, b = bound.Bottom - 1;

    // The rectangle's pixel centres at its corners map onto the quadrangle's corners.
    const cv::Point2f rectPts[4] = {{float(l), float(t)}, {float(r), float(t)}, {float(r), float(b)}, {float(l), float(b)}};
    const cv::Point2f quadPts[4] = {{float(q[0].x), float(q[0].y)}, {float(q[1].x), float(q[1].y)},
                                    {float(q[2].x), float(q[2].y)}, {float(q[3].x), float(q[3].y)}};

    TkreRect target, sourceBox;
    cv::Matx33d m;   // target image point -> source image point (perspective)
    if (toQuad) {
        double minX = q[0].x, maxX = minX, minY = q[0].y, maxY = minY;
        for (const P& p : q) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        target = intersected({int(std::floor(minX)), int(std::floor(minY)), int(std::ceil(maxX)) + 1, int(std::ceil(maxY)) + 1},
                             s.bounds());
        sourceBox = bound;
        m = cv::Matx33d(cv::getPerspectiveTransform(quadPts, rectPts));
    } else {
        target = bound;
        double minX = q[0].x, maxX = minX, minY = q[0].y, maxY = minY;
        for (const P& p : q) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        sourceBox = intersected({int(std::floor(minX)), int(std::floor(minY)), int(std::ceil(maxX)) + 1, int(std::ceil(maxY)) + 1},
                                s.bounds());
        m = cv::Matx33d(cv::getPerspectiveTransform(rectPts, quadPts));
    }
    if (isEmpty(target))
        return true;   // the quadrangle lies off the layer: nothing to draw
    if (isEmpty(sourceBox))
        return false;

    const int tw = width(target), th = height(target);
    const double sl = sourceBox.Left, st = sourceBox.Top, sr = sourceBox.Right - 1, sb = sourceBox.Bottom - 1;
    const double area = cross(sub(q[1], q[0]), sub(q[2], q[1]));
    const double orient = area > 0 ? 1.0 : -1.0;

    // One row of maps: the padded source holds image point (x, y) at column
    // x - sl + 1, row sb - y + 1; pixels outside the target area get a point
    // outside the source, which the transparent border leaves alone.
    auto mapRow = [&](double y, float* mx, float* my) {
        double x0 = target.Left, x1 = target.Right - 1;
        if (toQuad) {
            for (int i = 0; i < 4; ++i) {
                const P a = q[i], c = q[(i + 1) % 4];
                // Inside: orient * cross(c - a, p - a) >= 0, linear in x along the row.
                const double k = orient * (-(c.y - a.y));
                const double v0 = orient * ((c.x - a.x) * (y - a.y) + (c.y - a.y) * a.x);
                if (k > 0)
                    x0 = std::max(x0, std::ceil(-v0 / k - 1e-9));
                else if (k < 0)
                    x1 = std::min(x1, std::floor(-v0 / k + 1e-9));
                else if (v0 < 0)
                    x1 = x0 - 1;
            }
        }
        const int c0 = int(std::clamp(x0 - target.Left, 0.0, double(tw)));
        const int c1 = int(std::clamp(x1 - target.Left + 1, double(c0), double(tw)));
        for (int c = 0; c < c0; ++c)
            mx[c] = my[c] = float(kFar);
        for (int c = c1; c < tw; ++c)
            mx[c] = my[c] = float(kFar);
        const double bx = m(0, 1) * y + m(0, 2), by = m(1, 1) * y + m(1, 2), bw = m(2, 1) * y + m(2, 2);
        if (!bilinear) {
            // Branch-free, so it runs several pixels at a time.
            const double m00 = m(0, 0), m10 = m(1, 0), m20 = m(2, 0), left = target.Left;
            for (int c = c0; c < c1; ++c) {
                const double x = left + c;
                const double w = 1.0 / (m20 * x + bw);
                const double sx = std::min(sr, std::max(sl, (m00 * x + bx) * w));
                const double sy = std::min(sb, std::max(st, (m10 * x + by) * w));
                mx[c] = float(sx - sl + 1.0);
                my[c] = float(sb - sy + 1.0);
            }
            return;
        }
        for (int c = c0; c < c1; ++c) {
            const double x = target.Left + c;
            double sx, sy;
            if (!bilinear) {
                const double w = 1.0 / (m(2, 0) * x + bw);
                sx = (m(0, 0) * x + bx) * w;
                sy = (m(1, 0) * x + by) * w;
            } else if (toQuad) {
                double u = 0, v = 0;
                if (!inverseBilinear({x, y}, q[0], q[1], q[2], q[3], u, v)) {
                    mx[c] = my[c] = float(kFar);
                    continue;
                }
                sx = l + std::clamp(u, 0.0, 1.0) * (r - l);
                sy = t + std::clamp(v, 0.0, 1.0) * (b - t);
            } else {
                const double u = (x - l) / (r - l), v = (y - t) / (b - t);
                sx = (1 - u) * (1 - v) * q[0].x + u * (1 - v) * q[1].x + u * v * q[2].x + (1 - u) * v * q[3].x;
                sy = (1 - u) * (1 - v) * q[0].y + u * (1 - v) * q[1].y + u * v * q[2].y + (1 - u) * v * q[3].y;
            }
            mx[c] = float(std::clamp(sx, sl, sr) - sl + 1.0);
            my[c] = float(sb - std::clamp(sy, st, sb) + 1.0);
        }
    };

    const cv::Rect roi(target.Left, H - target.Bottom, tw, th);
    cv::Mat front(H, s.width(), CV_8UC3, s.front(), size_t(s.stride()));
    cv::Mat dst = front(roi);
    cv::Mat dstAlpha;
    static cv::Mat src, srcAlpha;   // kept: the engine mutex serialises every call
    paddedCopy(s, source ? source : s.front(), sourceBox, false, src);
    if (s.hasAlpha()) {
        dstAlpha = cv::Mat(H, s.width(), CV_8UC1, s.frontAlpha(), size_t(s.alphaStride()))(roi);
        paddedCopy(s, sourceAlpha ? sourceAlpha : s.frontAlpha(), sourceBox, true, srcAlpha);
    }
    constexpr int kBlock = 16;
    cv::parallel_for_(cv::Range(0, (th + kBlock - 1) / kBlock), [&](const cv::Range& range) {
        thread_local cv::Mat mapX, mapY;
        for (int blk = range.start; blk < range.end; ++blk) {
            const int r0 = blk * kBlock, n = std::min(kBlock, th - r0);
            mapX.create(n, tw, CV_32F);
            mapY.create(n, tw, CV_32F);
            for (int rr = 0; rr < n; ++rr)
                mapRow(target.Bottom - 1 - (r0 + rr), mapX.ptr<float>(rr), mapY.ptr<float>(rr));
            cv::Mat out = dst.rowRange(r0, r0 + n);
            cv::remap(src, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
            if (!dstAlpha.empty()) {
                cv::Mat outA = dstAlpha.rowRange(r0, r0 + n);
                cv::remap(srcAlpha, outA, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
            }
        }
    });
    // A small copy is kept for the next transform; a large one is given back.
    if (src.total() * src.elemSize() > (64u << 20)) {
        src.release();
        srcAlpha.release();
    }
    s.addPending(target);
    return true;
}

} // namespace kre
