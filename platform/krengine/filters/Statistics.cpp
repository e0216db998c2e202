/*
 * Measures moments and norms over a rectangle of the bound image and keeps the numbers for later
 * lookup. The pixel pointer is borrowed, so the buffer must outlive every computation made on it.
 * computeMoments and computeNorms both get their planes from piece, while moment and norm only
 * read the stored tables. Each computation clears its own results first, so a failed one leaves
 * zeros instead of the previous values.
 */
#include "Statistics.h"

#include "StoredImage.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

namespace kre {

Statistics& Statistics::instance() {
    static Statistics s;
    return s;
}

bool Statistics::bind(std::uint8_t* lastRow, int width, int height, int bytesPerPixel) {
    // Done before the checks, so a rejected buffer leaves nothing bound, not the earlier image.
    release();
    if (!lastRow || width <= 0 || height <= 0 || (bytesPerPixel != 1 && bytesPerPixel != 3)) return false;
    // Multiplied in 64 bits so the test itself cannot overflow; 32768 x 32768 is exactly the limit
    // and passes.
    if (static_cast<long long>(width) * height > (1LL << 30)) return false;
    pixels_ = lastRow;
    width_ = width;
    height_ = height;
    bpp_ = bytesPerPixel;
    return true;
}

void Statistics::release() {
    pixels_ = nullptr;
    width_ = height_ = bpp_ = 0;
    surfaceId_ = 0;
    onSurface_ = false;
    std::memset(moments_, 0, sizeof moments_);
    momentsValid_[0] = momentsValid_[1] = momentsValid_[2] = false;
    norms_[0] = norms_[1] = norms_[2] = 0;
    normsValid_ = false;
}

bool Statistics::piece(const TkreRect* rect, bool single, std::array<cv::Mat, 3>& planes, int& count) const {
    if (!pixels_) return false;
    const TkreRect whole{0, 0, width_, height_};
    const TkreRect r = rect ? intersected(normalized(*rect), whole) : whole;
    if (isEmpty(r)) return false;
    // The rectangle is turned over to stored rows: with height 100, Top 10 and Bottom 30 become
    // rows 70 to 89.
    const cv::Mat image = storedMat(pixels_, width_, height_, bpp_)(storedRect(r, height_));
    if (bpp_ == 1) {
        // Shares the bound buffer's memory; the colour branches below make new matrices.
        planes[0] = image;
        count = 1;
    } else if (single) {
        cv::cvtColor(image, planes[0], cv::COLOR_BGR2GRAY);
        count = 1;
    } else {
        cv::Mat split[3];
        cv::split(image, split);
        for (int c = 0; c < 3; ++c) planes[static_cast<std::size_t>(c)] = split[c];
        count = 3;
    }
    return true;
}

bool Statistics::computeMoments(const TkreRect* rect, bool single) {
    std::memset(moments_, 0, sizeof moments_);
    momentsValid_[0] = momentsValid_[1] = momentsValid_[2] = false;
    std::array<cv::Mat, 3> planes;
    int count = 0;
    if (!piece(rect, single, planes, count)) return false;
    for (int c = 0; c < count; ++c) {
        const cv::Moments mo = cv::moments(planes[static_cast<std::size_t>(c)], false);
        double(&k)[4][4][4] = moments_[c];
        const double spatial[4][4] = {{mo.m00, mo.m01, mo.m02, mo.m03},
                                      {mo.m10, mo.m11, mo.m12, 0},
                                      {mo.m20, mo.m21, 0, 0},
                                      {mo.m30, 0, 0, 0}};
        // First-order central moments are zero by definition, hence the constants.
        const double central[4][4] = {{mo.m00, 0, mo.mu02, mo.mu03},
                                      {0, mo.mu11, mo.mu12, 0},
                                      {mo.mu20, mo.mu21, 0, 0},
                                      {mo.mu30, 0, 0, 0}};
        for (int m = 0; m < 4; ++m)
            for (int n = 0; m + n < 4; ++n) {
                k[0][m][n] = spatial[m][n];
                k[1][m][n] = central[m][n];
                // Normalised by the zeroth moment to the power (m + n) / 2 + 1,
                // so the values do not change with the size of the shape.
                const double scale = mo.m00 > 0 ? std::pow(mo.m00, (m + n) / 2.0 + 1.0) : 0.0;
                // With m00 = 100 and m + n = 2 the divisor is 100 squared, 10000. An all-black
                // plane has m00 = 0 and yields 0 instead of a division by zero.
                k[2][m][n] = scale > 0 ? spatial[m][n] / scale : 0.0;
                k[3][m][n] = scale > 0 ? central[m][n] / scale : 0.0;
            }
        momentsValid_[c] = true;
    }
    return true;
}

bool Statistics::computeNorms(const TkreRect* rect) {
    norms_[0] = norms_[1] = norms_[2] = 0;
    normsValid_ = false;
    std::array<cv::Mat, 3> planes;
    int count = 0;
    if (!piece(rect, true, planes, count)) return false;
    // Pixels 3 and 4 would give 4, 7 and 5 for the three norms.
    norms_[0] = cv::norm(planes[0], cv::NORM_INF);
    norms_[1] = cv::norm(planes[0], cv::NORM_L1);
    norms_[2] = cv::norm(planes[0], cv::NORM_L2);
    normsValid_ = true;
    return true;
}

double Statistics::moment(int m, int n, int channel, int kind) const {
    if (m < 0 || n < 0 || m + n > 3 || channel < 0 || channel > 2 || kind < 0 || kind > 3) return 0.0;
    // After a single-plane run only channel 0 is valid, so channels 1 and 2 read as 0.
    if (!momentsValid_[channel]) return 0.0;
    return moments_[channel][kind][m][n];
}

double Statistics::norm(int channel, int kind) const {
    // computeNorms asks piece for one plane, so only channel 0 has norms.
    if (!normsValid_ || channel != 0 || kind < 0 || kind > 2) return 0.0;
    return norms_[kind];
}

} // namespace kre
