#include "WarpRender.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kre {

namespace {

// b moved towards v by a / 25500, rounded half away from zero.
inline uint8_t towards(int b, int v, int a)
{
    const int t = (v - b) * a;
    return static_cast<uint8_t>(b + (t + (t >= 0 ? 12750 : -12750)) / 25500);
}

constexpr int kBlockRows = 8;

// Scratch images of one worker thread, kept between calls so that a live
// warp allocates nothing per execute.
struct Scratch {
    cv::Mat mapX, mapY, warped, warpedAlpha, one, oneAlpha, sum, sumAlpha;
};
Scratch& scratch()
{
    thread_local Scratch s;
    return s;
}

// Source maps of sample k for memory rows [m0, m0 + n) of the region, in
// memory coordinates (row 0 = the image's bottom row), as cv::remap reads them.
void computeMaps(const WarpField& field, const TkreRect& region, int surfaceHeight, int k, int r0, int n, cv::Mat& mapX,
                 cv::Mat& mapY)
{
    const int w = width(region);
    for (int r = 0; r < n; ++r) {
        const int y = region.Bottom - 1 - (r0 + r);
        field.sourceRow(region.Left, y, w, k, surfaceHeight, mapX.ptr<float>(r), mapY.ptr<float>(r));
    }
}

// Memory rows [lo, hi) of an image of `rows` rows that cv::remap reads for
// the given maps (row 0 = the image's bottom row): the rows round each source
// point, with the image's edge rows for points past them (the border is
// replicated). Widened by one row each side over what the sampling reads.
void rowsSampled(const cv::Mat& mapY, int rows, int& lo, int& hi)
{
    float least = 0, most = 0;
    bool any = false, wild = false;
    for (int r = 0; r < mapY.rows; ++r) {
        const float* m = mapY.ptr<float>(r);
        for (int c = 0; c < mapY.cols; ++c) {
            const float v = m[c];
            if (!(v == v)) {
                wild = true;
                continue;
            }
            if (!any) {
                least = most = v;
                any = true;
            }
            least = std::min(least, v);
            most = std::max(most, v);
        }
    }
    if (wild || !any) {
        // A point that is not a number lands wherever the conversion puts it.
        lo = 0;
        hi = wild ? rows : 0;
        return;
    }
    lo = static_cast<int>(std::clamp(std::floor(double(least)) - 2.0, 0.0, double(rows - 1)));
    hi = static_cast<int>(std::clamp(std::floor(double(most)) + 3.0, 1.0, double(rows)));
}

} // namespace

void renderWarp(Surface& s, const WarpField& field, const TkreRect& region, const WarpOptions& o)
{
    const int W = s.width(), H = s.height();
    const TkreRect reg = intersected(region, s.bounds());
    if (isEmpty(reg) || !field.valid())
        return;
    const int w = width(reg), h = height(reg);
    const cv::Rect roi(reg.Left, H - reg.Bottom, w, h);
    const int interpolation = o.antialias ? cv::INTER_LINEAR : cv::INTER_NEAREST;
    const int capacity = std::clamp(o.capacity, 0, 100);
    const bool allChannels = o.channel[0] && o.channel[1] && o.channel[2];
    const bool direct = capacity == 100 && allChannels && !o.selection;
    if (capacity == 0 || (!s.hasAlpha() && !o.channel[0] && !o.channel[1] && !o.channel[2])) {
        s.copyBackToFront(reg);
        return;
    }

    // The back copy is read only where each block of rows samples it and
    // over the block's own rows; those rows are filled in first (one block
    // at a time, as the workers get there), the rest may stay held.
    const cv::Mat back(H, W, CV_8UC3, s.backUnfilled(), size_t(s.stride()));
    std::mutex filling;
    auto fillMemoryRows = [&](int lo, int hi) {
        // Memory rows [lo, hi) are image rows (H - hi, H - lo].
        if (lo >= hi)
            return;
        const std::lock_guard<std::mutex> hold(filling);
        s.fillBackRows(H - hi, H - lo);
    };
    cv::Mat front(H, W, CV_8UC3, s.front(), size_t(s.stride()));
    const cv::Mat frontRoi = front(roi);
    const cv::Mat backRoi = back(roi);
    cv::Mat backAlpha, frontAlphaRoi, backAlphaRoi;
    if (s.hasAlpha()) {
        backAlpha = cv::Mat(H, W, CV_8UC1, s.backAlphaUnfilled(), size_t(s.alphaStride()));
        frontAlphaRoi = cv::Mat(H, W, CV_8UC1, s.frontAlpha(), size_t(s.alphaStride()))(roi);
        backAlphaRoi = backAlpha(roi);
    }
    const int samples = field.samples();
    const int cap255 = capacity * 255;
    // A brush-sized live warp is quicker on this thread than handed round.
    const bool serial = double(w) * h * samples < double(1 << 18);
    const int blockRows = kBlockRows;
    const int blocks = (h + blockRows - 1) / blockRows;

    auto work = [&](const cv::Range& range) {
        Scratch& sc = scratch();
        for (int b = range.start; b < range.end; ++b) {
            const int r0 = b * blockRows, n = std::min(blockRows, h - r0);
            // Only the columns the field can move in these rows are warped;
            // the rest of the region shows the input.
            int ca = w, cb = 0;
            for (int r = 0; r < n; ++r) {
                int a = 0, e = 0;
                field.rowSpan(reg.Bottom - 1 - (r0 + r), a, e);
                if (e <= a)
                    continue;
                ca = std::min(ca, std::clamp(a - reg.Left, 0, w));
                cb = std::max(cb, std::clamp(e - reg.Left, 0, w));
            }
            if (cb <= ca)
                ca = cb = 0;
            fillMemoryRows(roi.y + r0, roi.y + r0 + n);
            for (const cv::Range cols : {cv::Range(0, ca), cv::Range(cb, w)}) {
                if (cols.empty())
                    continue;
                cv::Mat f = frontRoi(cv::Range(r0, r0 + n), cols);
                backRoi(cv::Range(r0, r0 + n), cols).copyTo(f);
                if (s.hasAlpha()) {
                    cv::Mat fa = frontAlphaRoi(cv::Range(r0, r0 + n), cols);
                    backAlphaRoi(cv::Range(r0, r0 + n), cols).copyTo(fa);
                }
            }
            if (cb <= ca)
                continue;
            const int bw = cb - ca;
            const TkreRect sub{reg.Left + ca, reg.Top, reg.Left + cb, reg.Bottom};
            sc.mapX.create(n, bw, CV_32F);
            sc.mapY.create(n, bw, CV_32F);
            cv::Mat outBlock = frontRoi(cv::Range(r0, r0 + n), cv::Range(ca, cb));
            cv::Mat outAlpha = s.hasAlpha() ? frontAlphaRoi(cv::Range(r0, r0 + n), cv::Range(ca, cb)) : cv::Mat();
            cv::Mat warped = outBlock, warpedAlpha = outAlpha;
            if (!direct) {
                sc.warped.create(n, bw, CV_8UC3);
                warped = sc.warped;
                if (s.hasAlpha()) {
                    sc.warpedAlpha.create(n, bw, CV_8UC1);
                    warpedAlpha = sc.warpedAlpha;
                }
            }
            if (samples == 1) {
                computeMaps(field, sub, H, 0, r0, n, sc.mapX, sc.mapY);
                int lo = 0, hi = 0;
                rowsSampled(sc.mapY, H, lo, hi);
                fillMemoryRows(lo, hi);
                cv::remap(back, warped, sc.mapX, sc.mapY, interpolation, cv::BORDER_REPLICATE);
                if (s.hasAlpha())
                    cv::remap(backAlpha, warpedAlpha, sc.mapX, sc.mapY, interpolation, cv::BORDER_REPLICATE);
            } else {
                sc.sum.create(n, bw, CV_32FC3);
                sc.sum.setTo(cv::Scalar::all(0));
                if (s.hasAlpha()) {
                    sc.sumAlpha.create(n, bw, CV_32FC1);
                    sc.sumAlpha.setTo(cv::Scalar::all(0));
                }
                for (int k = 0; k < samples; ++k) {
                    computeMaps(field, sub, H, k, r0, n, sc.mapX, sc.mapY);
                    int lo = 0, hi = 0;
                    rowsSampled(sc.mapY, H, lo, hi);
                    fillMemoryRows(lo, hi);
                    cv::remap(back, sc.one, sc.mapX, sc.mapY, interpolation, cv::BORDER_REPLICATE);
                    cv::add(sc.sum, sc.one, sc.sum, cv::noArray(), CV_32FC3);
                    if (s.hasAlpha()) {
                        cv::remap(backAlpha, sc.oneAlpha, sc.mapX, sc.mapY, interpolation, cv::BORDER_REPLICATE);
                        cv::add(sc.sumAlpha, sc.oneAlpha, sc.sumAlpha, cv::noArray(), CV_32FC1);
                    }
                }
                sc.sum.convertTo(warped, CV_8UC3, 1.0 / samples);
                if (s.hasAlpha())
                    sc.sumAlpha.convertTo(warpedAlpha, CV_8UC1, 1.0 / samples);
            }
            if (direct)
                continue;

            // Blend the warped image over the input by the capacity, the enabled
            // channels and the selection (at the written or the sampled pixel).
            for (int r = 0; r < n; ++r) {
                const uint8_t* in = backRoi.ptr<uint8_t>(r0 + r) + 3 * ca;
                const uint8_t* wp = warped.ptr<uint8_t>(r);
                uint8_t* out = outBlock.ptr<uint8_t>(r);
                const int memRow = roi.y + r0 + r;
                const float* mx = sc.mapX.ptr<float>(r);
                const float* my = sc.mapY.ptr<float>(r);
                for (int c = 0; c < bw; ++c) {
                    int a = cap255;
                    if (o.selection) {
                        int weight = 255;
                        if (o.selectionMode != 1)
                            weight = o.selection[long(memRow) * o.selectionStride + sub.Left + c];
                        if (o.selectionMode != 0) {
                            const int sx = std::clamp(static_cast<int>(std::lround(mx[c])), 0, W - 1);
                            const int sy = std::clamp(static_cast<int>(std::lround(my[c])), 0, H - 1);
                            weight = weight * o.selection[long(sy) * o.selectionStride + sx] / 255;
                        }
                        a = a * weight / 255;
                    }
                    for (int ch = 0; ch < 3; ++ch) {
                        const int v = in[3 * c + ch];
                        out[3 * c + ch] = o.channel[ch] ? towards(v, wp[3 * c + ch], a) : static_cast<uint8_t>(v);
                    }
                    if (s.hasAlpha())
                        outAlpha.ptr<uint8_t>(r)[c] = towards(backAlphaRoi.ptr<uint8_t>(r0 + r)[ca + c], warpedAlpha.ptr<uint8_t>(r)[c], a);
                }
            }
        }
    };
    if (serial)
        work(cv::Range(0, blocks));
    else
        cv::parallel_for_(cv::Range(0, blocks), work);
}

} // namespace kre
