#pragma once
// Runs a filter of a known reach over a piece of an image in horizontal
// stripes at once, each stripe reading `reach` rows and columns around it,
// so the result is the same as one run over the piece. For the filters whose
// own loops use one core.
#include "StoredImage.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kre {

// run(piece, dst): filters `piece` (a part of src) into dst of the piece's size.
template <class Run>
void runStriped(const cv::Mat& src, const cv::Rect& area, int reach, cv::Mat& out, Run run) {
    const cv::Rect whole(0, 0, src.cols, src.rows);
    out.create(area.size(), src.type());
    const int stripes = std::clamp(area.height / 64, 1, 4 * std::max(1, cv::getNumThreads()));
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const int y0 = area.height * i / stripes, y1 = area.height * (i + 1) / stripes;
            const cv::Rect part(area.x, area.y + y0, area.width, y1 - y0);
            const cv::Rect ext = cv::Rect(part.x - reach, part.y - reach, part.width + 2 * reach, part.height + 2 * reach) & whole;
            // The stripe's result goes to memory the worker keeps (no fresh pages per apply).
            thread_local std::vector<std::uint8_t> store;
            cv::Mat filtered = keptMat(store, ext.height, ext.width, src.type());
            run(src(ext), filtered);
            filtered(cv::Rect(part.x - ext.x, part.y - ext.y, part.width, part.height)).copyTo(out.rowRange(y0, y1));
        }
    });
}

} // namespace kre
