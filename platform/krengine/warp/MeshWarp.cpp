#include "MeshWarp.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kre {

namespace {

constexpr int kMaxPoints = 256;   // per side; the form makes at most 41
constexpr int kBand = 64;          // rows of map built at a time

double coord(int v) { return double(std::clamp(v, -1000000, 1000000)); }

// Tangents of the monotone cubic through (keys[i], values[i]) (Fritsch and
// Carlson): smooth along the mesh lines, never overshooting the points, and
// flat where the data turn, so a moved point bends only its own cells.
void tangents(const double* keys, const double* values, int n, double* m)
{
    if (n < 2)
        return;
    double d[kMaxPoints];
    d[0] = 0.0;
    for (int i = 0; i + 1 < n; ++i) {
        const double h = keys[i + 1] - keys[i];
        d[i] = h > 0 ? (values[i + 1] - values[i]) / h : 0.0;
    }
    m[0] = d[0];
    m[n - 1] = d[n - 2];
    for (int i = 1; i + 1 < n; ++i)
        m[i] = d[i - 1] * d[i] <= 0 ? 0.0 : (d[i - 1] + d[i]) / 2;
    for (int i = 0; i + 1 < n; ++i) {
        if (d[i] == 0.0) {
            m[i] = m[i + 1] = 0.0;
            continue;
        }
        const double a = m[i] / d[i], b = m[i + 1] / d[i], q = a * a + b * b;
        if (q > 9.0) {
            const double t = 3.0 / std::sqrt(q);
            m[i] = t * a * d[i];
            m[i + 1] = t * b * d[i];
        }
    }
}

// The cubic of interval i at `at`.
double hermite(const double* keys, const double* values, const double* m, int i, double at)
{
    const double h = keys[i + 1] - keys[i];
    if (h <= 0)
        return values[i];
    const double t = (at - keys[i]) / h, t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * values[i] + (t3 - 2 * t2 + t) * h * m[i] + (3 * t2 - 2 * t3) * values[i + 1] +
           (t3 - t2) * h * m[i + 1];
}

// Value at `at` of the curve through (keys[i], values[i]) with tangents m;
// keys rising. Beyond the ends the curve goes on with slope 1 (no movement
// beyond the mesh is added or removed).
double interpolate(const double* keys, const double* values, const double* m, int n, double at)
{
    if (at <= keys[0])
        return values[0] + (at - keys[0]);
    if (at >= keys[n - 1])
        return values[n - 1] + (at - keys[n - 1]);
    int i = int(std::upper_bound(keys, keys + n, at) - keys) - 1;
    i = std::clamp(i, 0, n - 2);
    return hermite(keys, values, m, i, at);
}

// Keys that never fall back (a folded mesh line is flattened, not crossed).
void rising(std::vector<double>& keys)
{
    for (size_t i = 1; i < keys.size(); ++i)
        keys[i] = std::max(keys[i], keys[i - 1]);
}

void remapBand(const cv::Mat& src, cv::Mat& dst, const cv::Mat& mapX, const cv::Mat& mapY, int row0)
{
    cv::Mat out = dst.rowRange(row0, row0 + mapX.rows);
    cv::remap(src, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
}

} // namespace

bool MeshWarp::apply(Surface& s, const TkrePoint* source, const TkrePoint* target, int rows, int columns)
{
    if (!source || !target || rows < 2 || columns < 2 || rows > kMaxPoints || columns > kMaxPoints)
        return false;
    const int W = s.width(), H = s.height();
    const int R = rows, C = columns;
    auto S = [&](int i, int j) { return source[size_t(i) * size_t(C) + size_t(j)]; };
    auto T = [&](int i, int j) { return target[size_t(i) * size_t(C) + size_t(j)]; };

    // Pass 1 per mesh column j: the column's x in the source and in the
    // intermediate mesh (target x, source y), both along the source y.
    std::vector<double> colY(size_t(C) * R), colXs(size_t(C) * R), colXi(size_t(C) * R);
    std::vector<double> colMs(size_t(C) * R), colMi(size_t(C) * R);
    for (int j = 0; j < C; ++j) {
        std::vector<double> ys(R);
        for (int i = 0; i < R; ++i)
            ys[size_t(i)] = coord(S(i, j).Y);
        rising(ys);
        for (int i = 0; i < R; ++i) {
            colY[size_t(j) * R + i] = ys[size_t(i)];
            colXs[size_t(j) * R + i] = coord(S(i, j).X);
            colXi[size_t(j) * R + i] = coord(T(i, j).X);
        }
        tangents(&colY[size_t(j) * R], &colXs[size_t(j) * R], R, &colMs[size_t(j) * R]);
        tangents(&colY[size_t(j) * R], &colXi[size_t(j) * R], R, &colMi[size_t(j) * R]);
    }
    // Pass 2 per mesh row i: the row's y in the intermediate mesh (source y)
    // and in the target, both along the target x, sampled at every column and
    // kept column by column (R values per column, target y rising).
    std::vector<double> colYi(size_t(R) * W), colYt(size_t(R) * W), colMy(size_t(R) * W);
    for (int i = 0; i < R; ++i) {
        std::vector<double> xs(C), yi(C), yt(C), mi(C), mt(C);
        for (int j = 0; j < C; ++j) {
            xs[size_t(j)] = coord(T(i, j).X);
            yi[size_t(j)] = coord(S(i, j).Y);
            yt[size_t(j)] = coord(T(i, j).Y);
        }
        rising(xs);
        tangents(xs.data(), yi.data(), C, mi.data());
        tangents(xs.data(), yt.data(), C, mt.data());
        for (int x = 0; x < W; ++x) {
            colYi[size_t(x) * R + i] = interpolate(xs.data(), yi.data(), mi.data(), C, x);
            colYt[size_t(x) * R + i] = interpolate(xs.data(), yt.data(), mt.data(), C, x);
        }
    }
    for (int x = 0; x < W; ++x) {
        double* yt = &colYt[size_t(x) * R];
        for (int i = 1; i < R; ++i)
            yt[i] = std::max(yt[i], yt[i - 1]);
        tangents(yt, &colYi[size_t(x) * R], R, &colMy[size_t(x) * R]);
    }

    cv::Mat front(H, W, CV_8UC3, s.front(), size_t(s.stride()));
    cv::Mat frontAlpha;
    if (s.hasAlpha())
        frontAlpha = cv::Mat(H, W, CV_8UC1, s.frontAlpha(), size_t(s.alphaStride()));
    // The image between the passes, kept for the next warp unless it is large.
    static cv::Mat middle, middleAlpha;
    middle.create(H, W, CV_8UC3);
    if (s.hasAlpha())
        middleAlpha.create(H, W, CV_8UC1);
    const int bands = (H + kBand - 1) / kBand;

    // Pass 1: rows move horizontally. Memory row m is image row H - 1 - m.
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        std::vector<double> xs(C), xi(C), slopes(C);
        for (int band = range.start; band < range.end; ++band) {
            const int m0 = band * kBand, n = std::min(kBand, H - m0);
            thread_local cv::Mat mapX, mapY;
            mapX.create(n, W, CV_32F);
            mapY.create(n, W, CV_32F);
            for (int r = 0; r < n; ++r) {
                const int m = m0 + r;
                const double y = H - 1 - m;
                for (int j = 0; j < C; ++j) {
                    xs[size_t(j)] = interpolate(&colY[size_t(j) * R], &colXs[size_t(j) * R], &colMs[size_t(j) * R], R, y);
                    xi[size_t(j)] = interpolate(&colY[size_t(j) * R], &colXi[size_t(j) * R], &colMi[size_t(j) * R], R, y);
                }
                for (int j = 1; j < C; ++j)
                    xi[size_t(j)] = std::max(xi[size_t(j)], xi[size_t(j - 1)]);
                tangents(xi.data(), xs.data(), C, slopes.data());
                float* mx = mapX.ptr<float>(r);
                float* my = mapY.ptr<float>(r);
                int j = 0;
                for (int x = 0; x < W; ++x) {
                    while (j < C - 2 && x >= xi[size_t(j + 1)])
                        ++j;
                    double sx;
                    if (x < xi[0])
                        sx = xs[0] + (x - xi[0]);
                    else if (x >= xi[size_t(C - 1)])
                        sx = xs[size_t(C - 1)] + (x - xi[size_t(C - 1)]);
                    else
                        sx = hermite(xi.data(), xs.data(), slopes.data(), j, x);
                    mx[x] = float(std::clamp(sx, -1e6, 1e6));
                    my[x] = float(m);
                }
            }
            remapBand(front, middle, mapX, mapY, m0);
            if (s.hasAlpha())
                remapBand(frontAlpha, middleAlpha, mapX, mapY, m0);
        }
    });

    // Pass 2: columns move vertically.
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int band = range.start; band < range.end; ++band) {
            const int m0 = band * kBand, n = std::min(kBand, H - m0);
            thread_local cv::Mat mapX, mapY;
            mapX.create(n, W, CV_32F);
            mapY.create(n, W, CV_32F);
            for (int r = 0; r < n; ++r) {
                const double y = H - 1 - (m0 + r);
                float* mx = mapX.ptr<float>(r);
                float* my = mapY.ptr<float>(r);
                for (int x = 0; x < W; ++x) {
                    const double sy = interpolate(&colYt[size_t(x) * R], &colYi[size_t(x) * R], &colMy[size_t(x) * R], R, y);
                    mx[x] = float(x);
                    my[x] = float(std::clamp(H - 1 - sy, -1e6, 1e6));
                }
            }
            remapBand(middle, front, mapX, mapY, m0);
            if (s.hasAlpha())
                remapBand(middleAlpha, frontAlpha, mapX, mapY, m0);
        }
    });
    if (middle.total() * middle.elemSize() > (64u << 20)) {
        middle.release();
        middleAlpha.release();
    }
    s.addPending(s.bounds());
    return true;
}

} // namespace kre
