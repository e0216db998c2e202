#include "WarpRender.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace kre {

namespace {

// b moved towards v by a / 25500, rounded half away from zero.
inline uint8_t towards(int b, int v, int a)
{
    const int t = (v - b) * a;
    return static_cast<uint8_t>(b + (t + (t >= 0 ? 12750 : -12750)) / 25500);
}

// Source maps of one sample in memory coordinates (row 0 = the image's bottom
// row), as cv::remap reads them.
void computeMaps(const WarpField& field, const TkreRect& region, int surfaceHeight, int k, cv::Mat& mapX, cv::Mat& mapY)
{
    const int w = width(region);
    const int h = height(region);
    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r) {
            const double y = region.Bottom - 1 - r;
            float* mx = mapX.ptr<float>(r);
            float* my = mapY.ptr<float>(r);
            for (int c = 0; c < w; ++c) {
                double qx = 0, qy = 0;
                field.source(region.Left + c, y, k, qx, qy);
                mx[c] = static_cast<float>(std::clamp(qx, -1e7, 1e7));
                my[c] = static_cast<float>(std::clamp(surfaceHeight - 1 - qy, -1e7, 1e7));
            }
        }
    });
}

void warpPlane(const cv::Mat& source, cv::Mat& out, const WarpField& field, const TkreRect& region, int surfaceHeight,
               int interpolation, cv::Mat& mapX, cv::Mat& mapY)
{
    const int samples = field.samples();
    if (samples == 1) {
        computeMaps(field, region, surfaceHeight, 0, mapX, mapY);
        cv::remap(source, out, mapX, mapY, interpolation, cv::BORDER_REPLICATE);
        return;
    }
    cv::Mat sum(out.rows, out.cols, CV_32FC(source.channels()), cv::Scalar::all(0));
    cv::Mat one, oneF;
    for (int k = 0; k < samples; ++k) {
        computeMaps(field, region, surfaceHeight, k, mapX, mapY);
        cv::remap(source, one, mapX, mapY, interpolation, cv::BORDER_REPLICATE);
        one.convertTo(oneF, sum.type());
        sum += oneF;
    }
    sum.convertTo(out, out.type(), 1.0 / samples);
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

    cv::Mat back(H, W, CV_8UC3, s.back(), size_t(s.stride()));
    cv::Mat front(H, W, CV_8UC3, s.front(), size_t(s.stride()));
    cv::Mat mapX(h, w, CV_32F), mapY(h, w, CV_32F);
    cv::Mat frontRoi = front(roi);
    cv::Mat warped = direct ? frontRoi : cv::Mat(h, w, CV_8UC3);
    warpPlane(back, warped, field, reg, H, interpolation, mapX, mapY);

    cv::Mat backAlpha, frontAlphaRoi, warpedAlpha;
    if (s.hasAlpha()) {
        backAlpha = cv::Mat(H, W, CV_8UC1, s.backAlpha(), size_t(s.alphaStride()));
        frontAlphaRoi = cv::Mat(H, W, CV_8UC1, s.frontAlpha(), size_t(s.alphaStride()))(roi);
        warpedAlpha = direct ? frontAlphaRoi : cv::Mat(h, w, CV_8UC1);
        warpPlane(backAlpha, warpedAlpha, field, reg, H, interpolation, mapX, mapY);
    }
    if (direct)
        return;

    // Blend the warped image over the input by the capacity, the enabled
    // channels and the selection (at the written or the sampled pixel).
    const cv::Mat backRoi = back(roi);
    const cv::Mat backAlphaRoi = s.hasAlpha() ? backAlpha(roi) : cv::Mat();
    const int cap255 = capacity * 255;
    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r) {
            const uint8_t* in = backRoi.ptr<uint8_t>(r);
            const uint8_t* wp = warped.ptr<uint8_t>(r);
            uint8_t* out = frontRoi.ptr<uint8_t>(r);
            const int memRow = roi.y + r;
            const float* mx = mapX.ptr<float>(r);
            const float* my = mapY.ptr<float>(r);
            for (int c = 0; c < w; ++c) {
                int a = cap255;   // 0..25500
                if (o.selection) {
                    int weight = 255;
                    if (o.selectionMode != 1)
                        weight = o.selection[long(memRow) * o.selectionStride + reg.Left + c];
                    if (o.selectionMode != 0) {
                        const int sx = std::clamp(static_cast<int>(std::lround(mx[c])), 0, W - 1);
                        const int sy = std::clamp(static_cast<int>(std::lround(my[c])), 0, H - 1);
                        weight = weight * o.selection[long(sy) * o.selectionStride + sx] / 255;
                    }
                    a = a * weight / 255;
                }
                for (int ch = 0; ch < 3; ++ch) {
                    const int b = in[3 * c + ch];
                    out[3 * c + ch] = o.channel[ch] ? towards(b, wp[3 * c + ch], a) : static_cast<uint8_t>(b);
                }
                if (!warpedAlpha.empty()) {
                    frontAlphaRoi.ptr<uint8_t>(r)[c] =
                        towards(backAlphaRoi.ptr<uint8_t>(r)[c], warpedAlpha.ptr<uint8_t>(r)[c], a);
                }
            }
        }
    });
}

} // namespace kre
