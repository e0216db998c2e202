#include "Filter33.h"

#include "StoredImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstring>

namespace kre {

Filter33::Filter33(const TkreFilter33Params& p) {
    mode_ = p.Mode;
    wrap_ = byteFlag(p.WrapBorder);
    channels_[0] = byteFlag(p.Blue);
    channels_[1] = byteFlag(p.Green);
    channels_[2] = byteFlag(p.Red);
    for (int i = 0; i < 9; ++i) {
        // Binary logic takes the value as a bit pattern; the other modes as a weight.
        kernel_[i] = mode_ == 4 ? p.Kernel[i] : std::clamp(p.Kernel[i], -100, 100);
        logic_[i] = p.LogicOp[i];
        sign_[i] = p.Sign[i] < 0 ? -1 : 1;
    }
    div_ = std::clamp(p.Div, 0, 255);
    if (div_ == 0) div_ = 1;
    bias_ = std::clamp(p.Bias, -255, 255);
    valid_ = byteFlag(p.CodeValid) && mode_ >= 0 && mode_ <= 4 && (channels_[0] || channels_[1] || channels_[2]);
}

cv::Mat Filter33::padded(const cv::Mat& src, const cv::Rect& area) const {
    cv::Mat out(area.height + 2, area.width + 2, CV_8UC3);
    const int w = src.cols, h = src.rows;
    auto mapX = [&](int x) { return wrap_ ? (x % w + w) % w : std::clamp(x, 0, w - 1); };
    auto mapY = [&](int y) { return wrap_ ? (y % h + h) % h : std::clamp(y, 0, h - 1); };
    for (int j = 0; j < out.rows; ++j) {
        const std::uint8_t* row = src.ptr<std::uint8_t>(mapY(area.y - 1 + j));
        std::uint8_t* o = out.ptr<std::uint8_t>(j);
        std::memcpy(o + 3, row + 3 * area.x, static_cast<std::size_t>(area.width) * 3);
        std::memcpy(o, row + 3 * mapX(area.x - 1), 3);
        std::memcpy(o + 3 * (area.width + 1), row + 3 * mapX(area.x + area.width), 3);
    }
    return out;
}

int Filter33::cell(const int n[9], int centre) const {
    switch (mode_) {
    case 1: return centre;   // closest works on whole pixels (see compute)
    case 2: {
        int best = 0;
        for (int i = 0; i < 9; ++i) {
            if (i == 4 || kernel_[i] == 0) continue;
            const int d = kernel_[i] * (n[i] - centre);
            if (std::abs(d) > std::abs(best)) best = d;
        }
        return centre + best / div_ + bias_;
    }
    case 3: {
        const bool dark = centre < 128;
        int pos = dark ? INT_MAX : INT_MIN, neg = dark ? INT_MIN : INT_MAX;
        bool anyPos = false, anyNeg = false;
        for (int i = 0; i < 9; ++i) {
            if (kernel_[i] > 0) {
                pos = dark ? std::min(pos, n[i]) : std::max(pos, n[i]);
                anyPos = true;
            } else if (kernel_[i] < 0) {
                neg = dark ? std::max(neg, n[i]) : std::min(neg, n[i]);
                anyNeg = true;
            }
        }
        if (anyPos && anyNeg) return dark ? std::min(pos, neg) : std::max(pos, neg);
        return anyPos ? pos : (anyNeg ? neg : centre);
    }
    case 4: {
        long long acc = centre;
        for (int i = 0; i < 9; ++i) {
            const unsigned a = static_cast<unsigned>(n[i]), k = static_cast<unsigned>(kernel_[i]);
            unsigned r;
            switch (logic_[i]) {
            case 0: r = a & k; break;
            case 1: r = a | k; break;
            case 2: r = a ^ k; break;
            case 3: r = ~(a & k); break;
            case 4: r = ~(a | k); break;
            case 5: r = ~(a ^ k); break;
            default: continue;   // an operation the code did not name
            }
            acc += sign_[i] * static_cast<long long>(r & 0xFFu);
        }
        return static_cast<int>(std::clamp<long long>(acc / div_ + bias_, INT_MIN / 2, INT_MAX / 2));
    }
    default: return centre;
    }
}

void Filter33::compute(const cv::Mat& src, const cv::Rect& roi, cv::Mat& out) const {
    const cv::Rect area = roi & cv::Rect(0, 0, src.cols, src.rows);
    if (!valid_ || area.empty()) {
        src(area).copyTo(out);
        return;
    }
    // The kernel in stored order: image row above = stored row below.
    int k[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) k[(2 - r) * 3 + c] = kernel_[r * 3 + c];
    if (mode_ == 0 && !wrap_) {
        cv::Mat kernel(3, 3, CV_32F);
        for (int i = 0; i < 9; ++i) kernel.at<float>(i / 3, i % 3) = static_cast<float>(k[i]) / static_cast<float>(div_);
        out.create(area.height, area.width, CV_8UC3);
        cv::filter2D(src(area), out, CV_8U, kernel, cv::Point(-1, -1), bias_, cv::BORDER_REPLICATE);
        return;
    }
    const cv::Mat pad = padded(src, area);
    if (mode_ == 0) {
        cv::Mat kernel(3, 3, CV_32F);
        for (int i = 0; i < 9; ++i) kernel.at<float>(i / 3, i % 3) = static_cast<float>(k[i]) / static_cast<float>(div_);
        cv::Mat full;
        cv::filter2D(pad, full, CV_8U, kernel, cv::Point(-1, -1), bias_, cv::BORDER_ISOLATED | cv::BORDER_REPLICATE);
        full(cv::Rect(1, 1, area.width, area.height)).copyTo(out);
        return;
    }
    out.create(area.height, area.width, CV_8UC3);
    // Neighbour i of stored row j, column x: image orientation i = r * 3 + c,
    // r = 0 the row above (stored row j + 1 in the padded image's j + 1 + 1).
    cv::parallel_for_(cv::Range(0, area.height), [&](const cv::Range& rows) {
        for (int j = rows.start; j < rows.end; ++j) {
            const std::uint8_t* line[3] = {pad.ptr<std::uint8_t>(j + 2), pad.ptr<std::uint8_t>(j + 1), pad.ptr<std::uint8_t>(j)};
            std::uint8_t* o = out.ptr<std::uint8_t>(j);
            for (int x = 0; x < area.width; ++x) {
                if (mode_ == 1) {
                    // The weighted mean of the cells with positive weight, then
                    // the cell whose colour lies nearest it.
                    double mean[3] = {0, 0, 0};
                    int weight = 0;
                    for (int i = 0; i < 9; ++i) {
                        if (kernel_[i] <= 0) continue;
                        const std::uint8_t* p = line[i / 3] + 3 * (x + i % 3);
                        for (int c = 0; c < 3; ++c) mean[c] += kernel_[i] * p[c];
                        weight += kernel_[i];
                    }
                    const std::uint8_t* best = line[1] + 3 * (x + 1);
                    if (weight > 0) {
                        double bestD = 1e18;
                        for (int i = 0; i < 9; ++i) {
                            if (kernel_[i] <= 0) continue;
                            const std::uint8_t* p = line[i / 3] + 3 * (x + i % 3);
                            double d = 0;
                            for (int c = 0; c < 3; ++c)
                                if (channels_[c]) d += (p[c] - mean[c] / weight) * (p[c] - mean[c] / weight);
                            if (d < bestD) {
                                bestD = d;
                                best = p;
                            }
                        }
                    }
                    std::memcpy(o + 3 * x, best, 3);
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    int n[9];
                    for (int i = 0; i < 9; ++i) n[i] = line[i / 3][3 * (x + i % 3) + c];
                    o[3 * x + c] = static_cast<std::uint8_t>(std::clamp(cell(n, n[4]), 0, 255));
                }
            }
        }
    });
}

} // namespace kre
