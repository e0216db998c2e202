/*
 * Replaces chosen channels by their distance transforms; both public methods supply only the
 * transform, and perChannel does the extracting, rounding and writing back.
 */
#include "DistanceOps.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace kre {

namespace {

// The flags come red first, so i = 0 addresses stored channel 2. The conversion to 8 bits rounds
// and saturates, so a distance of 300 becomes 255.
template <class Transform>
void perChannel(cv::Mat& image, const bool chosenRgb[3], Transform transform) {
    for (int i = 0; i < 3; ++i) {
        if (!chosenRgb[i]) continue;
        const int c = 2 - i;   // stored order is blue, green, red
        cv::Mat channel, distance, result;
        cv::extractChannel(image, channel, c);
        transform(channel, distance);
        distance.convertTo(result, CV_8U);
        cv::insertChannel(result, image, c);
    }
}

} // namespace

void DistanceOps::chamfer(cv::Mat& image, bool mask5x5, int norm, const bool chosenRgb[3]) {
    // Norms other than 0 and 1 fall to L2.
    const int type = norm == 0 ? cv::DIST_C : (norm == 1 ? cv::DIST_L1 : cv::DIST_L2);
    const int mask = mask5x5 ? cv::DIST_MASK_5 : cv::DIST_MASK_3;
    perChannel(image, chosenRgb, [&](const cv::Mat& in, cv::Mat& out) { cv::distanceTransform(in, out, type, mask, CV_32F); });
}

void DistanceOps::euclidean(cv::Mat& image, double radius, const bool chosenRgb[3]) {
    radius = std::clamp(radius, 1.0, 25.0);
    perChannel(image, chosenRgb, [&](const cv::Mat& in, cv::Mat& out) {
        cv::distanceTransform(in, out, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
        // Distances of `radius` or more end at 255; with radius 25, a distance of 10 gives 102.
        out *= 255.0 / radius;
    });
}

} // namespace kre
