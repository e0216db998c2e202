#include "Deconvolution.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace kre {

void Deconvolution::lucyRichardson(cv::Mat& image, int kernel, int threshold, int iterations) {
    kernel = std::clamp(kernel, 1, 30);
    threshold = std::clamp(threshold, 0, 255);
    iterations = std::clamp(iterations, 1, 200);
    if (kernel == 1) return;   // a one-pixel spread blurs nothing
    const cv::Size k(kernel, kernel);
    // The blur and its adjoint: the same box, its anchor mirrored.
    const cv::Point forward(kernel / 2, kernel / 2);
    const cv::Point adjoint(kernel - 1 - kernel / 2, kernel - 1 - kernel / 2);
    const float eps = 1e-3f;
    std::vector<cv::Mat> channels;
    cv::split(image, channels);
    for (cv::Mat& ch : channels) {
        cv::Mat observed, estimate, blurred, ratio, correction;
        ch.convertTo(observed, CV_32F);
        estimate = observed.clone();
        for (int i = 0; i < iterations; ++i) {
            cv::boxFilter(estimate, blurred, CV_32F, k, forward, true, cv::BORDER_REPLICATE);
            cv::max(blurred, eps, blurred);
            cv::divide(observed, blurred, ratio);
            cv::boxFilter(ratio, correction, CV_32F, k, adjoint, true, cv::BORDER_REPLICATE);
            cv::multiply(estimate, correction, estimate);
            // Keep the estimate finite and in a sane range as it sharpens.
            cv::min(estimate, 4096.0f, estimate);
        }
        cv::Mat result;
        estimate.convertTo(result, CV_8U);
        const cv::Mat keep = ch < threshold;
        ch.copyTo(result, keep);
        ch = result;
    }
    cv::merge(channels, image);
}

} // namespace kre
