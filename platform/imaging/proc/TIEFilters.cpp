/*
 * Applies one filter to a whole bitmap and answers whether it could. Each public method first asks
 * usable, then either wraps the bitmap's own memory with over and changes it there, or takes a
 * separate grey copy with greyOf, computes a result plane and writes it back with putGrey. The
 * median-cut conversion differs: it fills a new 8-bit bitmap and moves it over the old one as its
 * last step. No state is kept between calls. Rows stay in memory order from reading to writing, so
 * the picture keeps its orientation although OpenCV sees it upside down.
 */
#include "imaging/proc/TIEFilters.h"

#include "imaging/proc/TImageEnProc.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

bool usable(const TIEBitmap& b) {
    return !b.IsEmpty() && (b.PixelFormat() == ie24RGB || b.PixelFormat() == ie8g);
}

// A matrix over the bitmap's memory, rows in memory order (upside down). Filters that
// treat both directions alike do not mind the order.
cv::Mat over(TIEBitmap& b) {
    // Only a header over the pixels: it owns nothing and holds good as long as the bitmap keeps
    // this memory, so do not use it after b is reallocated or moved from. RowLen as the step skips
    // the padding at the row ends.
    return cv::Mat(b.Height(), b.Width(), b.PixelFormat() == ie24RGB ? CV_8UC3 : CV_8UC1, b.Bits(),
                   std::size_t(b.RowLen()));
}

// The grey values of a bitmap as an 8-bit matrix, rows in memory order.
cv::Mat greyOf(TIEBitmap& b) {
    // The clone gives callers a plane of their own; without it an 8-bit bitmap's grey copy would
    // change as soon as the result is written back.
    if (b.PixelFormat() == ie8g) return over(b).clone();
    cv::Mat grey(b.Height(), b.Width(), CV_8UC1);
    cv::Mat src = over(b);
    for (int y = 0; y < grey.rows; ++y) {
        const std::uint8_t* s = src.ptr<std::uint8_t>(y);
        std::uint8_t* d = grey.ptr<std::uint8_t>(y);
        // The bytes of a pixel lie blue, green, red, hence the reversed indices for GrayOf.
        for (int x = 0; x < grey.cols; ++x, s += 3) d[x] = std::uint8_t(TImageEnProc::GrayOf(s[2], s[1], s[0]));
    }
    return grey;
}

// Writes an 8-bit matrix (rows in memory order) back into every channel of the bitmap.
void putGrey(TIEBitmap& b, const cv::Mat& grey) {
    cv::Mat dst = over(b);
    if (b.PixelFormat() == ie8g) {
        // copyTo fills the bitmap only because dst already has the size and type of grey; with a
        // mismatch OpenCV would give dst new memory and the bitmap would stay as it was.
        grey.copyTo(dst);
        return;
    }
    for (int y = 0; y < grey.rows; ++y) {
        const std::uint8_t* s = grey.ptr<std::uint8_t>(y);
        std::uint8_t* d = dst.ptr<std::uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x, d += 3) d[0] = d[1] = d[2] = s[x];
    }
}

// One pass of the recursive exponential filter along each row, both directions.
void isefRows(cv::Mat& m, double b) {
    // The two passes together weigh a pixel at distance d by a * b^d, and this a makes the weights
    // of an endless row add up to 1. For b = 0.9 it is 0.1 / 1.9, about 0.053; for b = 0 it is 1
    // and the row stays as it is.
    const double a = (1.0 - b) / (1.0 + b);
    std::vector<double> causal(std::size_t(m.cols)), anti(std::size_t(m.cols));
    for (int y = 0; y < m.rows; ++y) {
        double* row = m.ptr<double>(y);
        const int n = m.cols;
        // Each recursion starts from the end pixel alone, as if zeros lay beyond the row. The row
        // needs at least one pixel, which usable ensures for the callers.
        causal[0] = a * row[0];
        for (int x = 1; x < n; ++x) causal[x] = a * row[x] + b * causal[x - 1];
        anti[n - 1] = a * row[n - 1];
        for (int x = n - 2; x >= 0; --x) anti[x] = a * row[x] + b * anti[x + 1];
        // Both passes include the pixel itself, so one share of a * row[x] is taken off again. The
        // row may be overwritten only now, as both passes read the original values.
        for (int x = 0; x < n; ++x) row[x] = causal[x] + anti[x] - a * row[x];
    }
}

} // namespace

bool TIEFilters::Sobel(TIEBitmap& bitmap) {
    if (!usable(bitmap)) return false;
    cv::Mat grey = greyOf(bitmap);
    cv::Mat gx, gy, mag;
    // Float output keeps the sign and the full range, up to 4 * 255 = 1020 per direction. The
    // upside-down rows merely turn the sign of gy, which the magnitude drops.
    cv::Sobel(grey, gx, CV_32F, 1, 0, 3, 1.0, 0.0, cv::BORDER_REFLECT_101);
    cv::Sobel(grey, gy, CV_32F, 0, 1, 3, 1.0, 0.0, cv::BORDER_REFLECT_101);
    cv::magnitude(gx, gy, mag);
    cv::Mat out;
    mag.convertTo(out, CV_8U);   // saturating
    putGrey(bitmap, out);
    return true;
}

bool TIEFilters::ShenCastan(TIEBitmap& bitmap, double ratio, double smoothing, int windowSize, double thinning,
                            bool hysteresis) {
    if (!usable(bitmap)) return false;
    // At b = 1 the filter's factor a would be 0 and the smoothed picture all zero, hence the limit
    // just below.
    const double b = std::clamp(smoothing, 0.0, 0.999);
    const double keepBelow = std::clamp(ratio, 0.0, 1.0);
    // Setting the lowest bit makes an even size odd (6 becomes 7), so that the window has a centre
    // pixel; anything smaller becomes 3.
    const int window = std::max(3, windowSize | 1);
    cv::Mat grey = greyOf(bitmap);
    cv::Mat original;
    grey.convertTo(original, CV_64F);

    // Infinite symmetric exponential filter: rows, then columns.
    cv::Mat smooth = original.clone();
    isefRows(smooth, b);
    // isefRows works along rows only, so the columns are filtered by transposing, filtering and
    // transposing back.
    cv::Mat t = smooth.t();
    isefRows(t, b);
    smooth = t.t();

    // Band-limited Laplacian, as its sign: 1 where the smoothed value lies above.
    const int rows = grey.rows, cols = grey.cols;
    cv::Mat bli(rows, cols, CV_8U);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            bli.at<std::uint8_t>(y, x) = smooth.at<double>(y, x) - original.at<double>(y, x) > 0.0 ? 1 : 0;

    // Integral sums of the original split by the sign, for the adaptive gradient.
    cv::Mat posVal = cv::Mat::zeros(rows, cols, CV_64F), negVal = cv::Mat::zeros(rows, cols, CV_64F);
    cv::Mat posCnt = cv::Mat::zeros(rows, cols, CV_64F), negCnt = cv::Mat::zeros(rows, cols, CV_64F);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const double v = original.at<double>(y, x);
            if (bli.at<std::uint8_t>(y, x)) {
                posVal.at<double>(y, x) = v;
                posCnt.at<double>(y, x) = 1.0;
            } else {
                negVal.at<double>(y, x) = v;
                negCnt.at<double>(y, x) = 1.0;
            }
        }
    cv::Mat iPosV, iNegV, iPosC, iNegC;
    cv::integral(posVal, iPosV, CV_64F);
    cv::integral(negVal, iNegV, CV_64F);
    cv::integral(posCnt, iPosC, CV_64F);
    cv::integral(negCnt, iNegC, CV_64F);
    // Sum over the columns x0 to x1 - 1 and rows y0 to y1 - 1. cv::integral adds a leading row and
    // column of zeros, which is why x1 may equal cols and y1 may equal rows.
    auto boxSum = [](const cv::Mat& in, int x0, int y0, int x1, int y1) {
        return in.at<double>(y1, x1) - in.at<double>(y0, x1) - in.at<double>(y1, x0) + in.at<double>(y0, x0);
    };

    // Zero crossings of the Laplacian, weighed by the adaptive gradient.
    const int half = window / 2;
    cv::Mat grad = cv::Mat::zeros(rows, cols, CV_64F);
    std::vector<double> candidates;
    double strongest = 0.0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const std::uint8_t s = bli.at<std::uint8_t>(y, x);
            // Comparing only with the right neighbour and the one in the next row marks one side
            // of each sign change, not both.
            const bool crossing = (x + 1 < cols && bli.at<std::uint8_t>(y, x + 1) != s) ||
                                  (y + 1 < rows && bli.at<std::uint8_t>(y + 1, x) != s);
            if (!crossing) continue;
            const int x0 = std::max(0, x - half), y0 = std::max(0, y - half);
            const int x1 = std::min(cols, x + half + 1), y1 = std::min(rows, y + half + 1);
            // Both pixels of the crossing lie in the window because half is at least 1, so each
            // side has a count of at least 1 to divide by.
            const double pc = boxSum(iPosC, x0, y0, x1, y1), nc = boxSum(iNegC, x0, y0, x1, y1);
            if (pc <= 0.0 || nc <= 0.0) continue;
            const double g = std::abs(boxSum(iPosV, x0, y0, x1, y1) / pc - boxSum(iNegV, x0, y0, x1, y1) / nc);
            if (g <= 0.0) continue;
            grad.at<double>(y, x) = g;
            candidates.push_back(g);
            strongest = std::max(strongest, g);
        }

    cv::Mat out = cv::Mat::zeros(rows, cols, CV_8U);
    if (!candidates.empty()) {
        std::sort(candidates.begin(), candidates.end());
        // Position of the high threshold among the sorted gradients: with a ratio of 0.9 and 200
        // candidates it is entry 180. A ratio of 1 would point one past the end, hence the limit
        // to the last entry.
        const std::size_t at = std::min(candidates.size() - 1, std::size_t(keepBelow * double(candidates.size())));
        // Thinning is a fraction here: 0.5 with a strongest gradient of 80 lifts the threshold to
        // at least 40. The same floor holds for the low threshold, so hysteresis cannot bring back
        // what thinning removed.
        const double high = std::max(candidates[at], thinning > 0.0 ? thinning * strongest : 0.0);
        const double low = hysteresis ? std::max(high / 2.0, thinning > 0.0 ? thinning * strongest : 0.0) : high;
        std::vector<cv::Point> stack;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                if (grad.at<double>(y, x) >= high && grad.at<double>(y, x) > 0.0) {
                    out.at<std::uint8_t>(y, x) = 255;
                    stack.emplace_back(x, y);
                }
        // Hysteresis: weaker candidates joined to a kept edge are kept as well.
        while (hysteresis && !stack.empty()) {
            const cv::Point p = stack.back();
            stack.pop_back();
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = p.x + dx, ny = p.y + dy;
                    // A pixel is marked in out before it goes on the stack, so it is stacked once
                    // at most and the loop ends.
                    if (nx < 0 || ny < 0 || nx >= cols || ny >= rows || out.at<std::uint8_t>(ny, nx)) continue;
                    if (grad.at<double>(ny, nx) >= low && grad.at<double>(ny, nx) > 0.0) {
                        out.at<std::uint8_t>(ny, nx) = 255;
                        stack.emplace_back(nx, ny);
                    }
                }
        }
    }
    putGrey(bitmap, out);
    return true;
}

bool TIEFilters::Negative(TIEBitmap& bitmap) {
    if (!usable(bitmap)) return false;
    cv::Mat m = over(bitmap);
    cv::bitwise_not(m, m);
    return true;
}

bool TIEFilters::Blur(TIEBitmap& bitmap, double radius) {
    if (!usable(bitmap)) return false;
    // Written as a negation so that a NaN radius also counts as nothing to do.
    if (!(radius > 0.0)) return true;
    cv::Mat m = over(bitmap);
    cv::GaussianBlur(m, m, cv::Size(0, 0), radius, radius, cv::BORDER_REFLECT_101);
    return true;
}

bool TIEFilters::ConvertTo8GrayMedianCut(TIEBitmap& bitmap) {
    if (!usable(bitmap)) return false;
    if (bitmap.PixelFormat() == ie8g) return true;
    cv::Mat grey = greyOf(bitmap);

    // Median cut over the grey histogram: boxes of levels split at their median until
    // there are 256 boxes or none can be split; each box's level is its mean.
    std::array<std::int64_t, 256> hist{};
    for (int y = 0; y < grey.rows; ++y) {
        const std::uint8_t* p = grey.ptr<std::uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x) ++hist[p[x]];
    }
    struct Box { int lo, hi; };
    std::vector<Box> boxes;
    {
        // Empty levels at both ends are cut off first, so the first box spans the darkest to the
        // brightest level in use.
        int lo = 0, hi = 255;
        while (lo < 255 && hist[lo] == 0) ++lo;
        while (hi > 0 && hist[hi] == 0) --hi;
        boxes.push_back({lo, std::max(lo, hi)});
    }
    auto count = [&](const Box& bx) {
        std::int64_t n = 0;
        for (int v = bx.lo; v <= bx.hi; ++v) n += hist[v];
        return n;
    };
    while (boxes.size() < 256) {
        int pick = -1;
        std::int64_t most = 0;
        // The box holding the most pixels is split next. Boxes of one level or without pixels are
        // passed over, which ends the loop once nothing can be divided.
        for (int i = 0; i < int(boxes.size()); ++i)
            if (boxes[i].hi > boxes[i].lo && count(boxes[i]) > most) {
                most = count(boxes[i]);
                pick = i;
            }
        if (pick < 0) break;
        Box bx = boxes[pick];
        std::int64_t acc = 0;
        int cut = bx.lo;
        // The cut is the first level at which half the box's pixels are reached. With 5, 1 and 4
        // pixels at levels 10, 11 and 12, level 10 already holds 5 of 10, giving the boxes 10..10
        // and 11..12. Stopping before hi leaves the upper box at least one level.
        for (int v = bx.lo; v < bx.hi; ++v) {
            acc += hist[v];
            cut = v;
            if (acc * 2 >= most) break;
        }
        boxes[pick] = {bx.lo, cut};
        boxes.push_back({cut + 1, bx.hi});
    }
    std::array<std::uint8_t, 256> map{};
    for (const Box& bx : boxes) {
        std::int64_t n = 0, sum = 0;
        for (int v = bx.lo; v <= bx.hi; ++v) {
            n += hist[v];
            sum += std::int64_t(v) * hist[v];
        }
        // Mean rounded to the nearest level; a box without pixels takes its lowest level, which
        // also avoids dividing by zero.
        const int level = n ? int((sum + n / 2) / n) : bx.lo;
        for (int v = bx.lo; v <= bx.hi; ++v) map[v] = std::uint8_t(level);
    }

    TIEBitmap out;
    if (!out.Allocate(bitmap.Width(), bitmap.Height(), ie8g)) return false;
    cv::Mat dst = over(out);
    for (int y = 0; y < grey.rows; ++y) {
        const std::uint8_t* s = grey.ptr<std::uint8_t>(y);
        std::uint8_t* d = dst.ptr<std::uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x) d[x] = map[s[x]];
    }
    // The alpha channel has to be handed over before the move, which replaces the bitmap it
    // belongs to. Until then a failed allocation leaves the caller's bitmap as it was.
    if (bitmap.HasAlphaChannel()) out.SetAlphaChannel(*bitmap.AlphaChannel());
    bitmap = std::move(out);
    return true;
}
