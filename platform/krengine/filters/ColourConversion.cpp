/*
 * Looks the conversion number up in a table of OpenCV codes, converts into a separate matrix and
 * only then copies to the destination, so both may be one image.
 */
#include "ColourConversion.h"

#include <opencv2/imgproc.hpp>

namespace kre {

namespace {

// OpenCV keeps Y, Cr, Cb; the buffers hold Y, Cb, Cr.
void swapLastTwo(cv::Mat& m) {
    for (int y = 0; y < m.rows; ++y) {
        std::uint8_t* p = m.ptr<std::uint8_t>(y);
        for (int x = 0; x < m.cols; ++x, p += 3) std::swap(p[1], p[2]);
    }
}

} // namespace

void ColourConversion::convert(int conversion, const cv::Mat& src, cv::Mat& dst) {
    static const int codes[12] = {cv::COLOR_BGR2HSV_FULL, cv::COLOR_HSV2BGR_FULL, cv::COLOR_BGR2XYZ,
                                  cv::COLOR_XYZ2BGR,      cv::COLOR_BGR2YUV,      cv::COLOR_YUV2BGR,
                                  cv::COLOR_BGR2YCrCb,    cv::COLOR_YCrCb2BGR,    cv::COLOR_BGR2Lab,
                                  cv::COLOR_Lab2BGR,      cv::COLOR_BGR2HLS_FULL, cv::COLOR_HLS2BGR_FULL};
    // This test has to precede the table lookup; an unknown number leaves dst as it was.
    if (!known(conversion)) return;
    cv::Mat in = src;
    // The clone matters: `in` shares src's pixels, so swapping in place would alter the caller's
    // image.
    if (conversion == 7) {
        in = src.clone();
        swapLastTwo(in);
    }
    cv::Mat out;
    cv::cvtColor(in, out, codes[conversion]);
    if (conversion == 6) swapLastTwo(out);
    out.copyTo(dst);
}

} // namespace kre
