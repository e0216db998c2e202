/*
 * Folds scale and bias into the matrix once, at construction, so that a run is a single matrix
 * transform.
 */
#include "ColourTwist.h"

#include "StoredImage.h"

#include <algorithm>

namespace kre {

ColourTwist::ColourTwist(const TkreColorTwistIppParams& r) {
    valid_ = byteFlag(r.CodeValid);
    const double scale = std::clamp(r.Scale, -100000, 100000);
    const double bias = std::clamp(r.Bias, -100000, 100000);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) {
            // A broken number takes no part rather than turning the image into noise.
            const double m = finiteClamp(r.Matrix[row * 4 + col], -1e6, 1e6, 0.0);
            // Scale multiplies the offset too, while bias enters column 3 alone: scale 2, offset
            // 10 and bias 5 store 25 there.
            matrix_(row, col) = static_cast<float>(col == 3 ? scale * m + bias : scale * m);
        }
}

void ColourTwist::run(const cv::Mat& src, cv::Mat& dst) const {
    if (!valid_ || src.channels() != 3) {
        src.copyTo(dst);
        return;
    }
    cv::transform(src, dst, matrix_);
}

} // namespace kre
