/*
 * Rasterises a polygon into an 8-bit coverage mask no larger than its padded bounds cut to the
 * clip. The bounds settle the mask's size and origin first; the vertices are then shifted to that
 * origin in fixed point, and OpenCV fills and blurs directly in the caller's pixels.
 */
#include "PolygonFill.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

bool PolygonFill::mask(const Path& polygon, const PaintRect& clip, int blur, GreyImage& mask, int& left, int& top)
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
    // Far-away vertices are brought within reach of int before anything is cut.
    const auto near = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    // The margin leaves room for the antialiased edge and the blur's reach: x from 10 to 20 with
    // blur 3 wants 6 to 25, right exclusive.
    const PaintRect want{near(std::floor(minX)) - 1 - blur, near(std::floor(minY)) - 1 - blur, near(std::ceil(maxX)) + 2 + blur,
                         near(std::ceil(maxY)) + 2 + blur};
    const PaintRect box = want.intersected(clip);
    if (box.empty())
        return false;
    // Every failure returns before this point, leaving the caller's mask, left and top untouched.
    left = box.left;
    top = box.top;
    mask.width = box.width();
    mask.height = box.height();
    mask.pixels.assign(size_t(mask.width) * size_t(mask.height), 0);
    // m borrows mask.pixels, so the vector must not reallocate while m is in use.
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
