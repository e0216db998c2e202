#include "ActionEffect.h"

#include "../EngineState.h"
#include "StripedRun.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kre {

namespace {
// The largest filtered piece kept per worker between calls.
constexpr long long kKeptPieceBytes = 4LL << 20;
} // namespace

ActionEffect::ActionEffect(EngineState& e, int action) : action_(action) {
    switch (action) {
    case kreActionFilterIpp:
        filter_ = std::make_unique<IppFilter>(e.filterIpp());
        for (int c = 0; c < 3; ++c) channels_[c] = filter_->channel(c);
        valid_ = filter_->valid() && filter_->anyChannel();
        reach_ = filter_->reach();
        break;
    case kreActionTwister:
        twist_ = std::make_unique<ColourTwist>(e.twist());
        valid_ = twist_->valid();
        break;
    case kreActionCompound:
        compound_ = std::make_unique<CompoundFilter>(e.compound());
        for (int c = 0; c < 3; ++c) channels_[c] = compound_->channel(c);
        valid_ = compound_->valid() && (channels_[0] || channels_[1] || channels_[2]);
        reach_ = compound_->reach();
        break;
    case kreActionColors:
        colours_ = std::make_unique<ColourActions>(e);
        valid_ = colours_->valid();
        break;
    case kreActionShift:
        shift_ = std::make_unique<ShiftAction>(e.shift(), e.slot().common.PrimaryColor);
        valid_ = shift_->valid();
        reach_ = static_cast<int>(std::min<long long>(shift_->reach(), 1 << 20));
        break;
    case kreActionFilter33:
        filter33_ = std::make_unique<Filter33>(e.filter33());
        for (int c = 0; c < 3; ++c) channels_[c] = filter33_->channel(c);
        valid_ = filter33_->valid();
        reach_ = 1;
        break;
    default: break;
    }
}

void ActionEffect::compute(const cv::Mat& src, const cv::Rect& roi, cv::Mat& out) const {
    const cv::Rect whole(0, 0, src.cols, src.rows);
    const cv::Rect area = roi & whole;
    if (!valid_ || area.empty()) {
        src(area).copyTo(out);
        return;
    }
    // These read the whole image themselves (shifted sources, wrapped borders).
    if (colours_) return colours_->compute(src, area, out);
    if (shift_) return shift_->compute(src, area, out);
    if (filter33_) {
        filter33_->compute(src, area, out);
        IppFilter::keepChannels(src(area), out, channels_);
        return;
    }
    if (filter_ && filter_->filtersArea(src)) {
        // The 3 x 3 and 5 x 5 medians and the bilateral filter read around
        // the piece themselves, straight into out.
        filter_->areaRun(src, area, out);
        IppFilter::keepChannels(src(area), out, channels_);
        return;
    }
    // Enough of the image around the piece that the piece comes out exactly
    // as it would in the whole image. Its columns start and end on multiples
    // of kColumnAlign (or at the image's edges): the vector loops of the
    // filters then treat every pixel as they do in the whole image.
    constexpr int kColumnAlign = 16;
    const int left = std::max(0, area.x - reach_) / kColumnAlign * kColumnAlign;
    const int right = std::min(src.cols, left + (area.x + area.width + reach_ - left + kColumnAlign - 1) / kColumnAlign * kColumnAlign);
    const cv::Rect ext = cv::Rect(left, area.y - reach_, right - left, area.height + 2 * reach_) & whole;
    const cv::Mat piece = src(ext);
    auto run = [&](cv::Mat& dst) {
        if (filter_) filter_->run(piece, dst);
        else if (twist_) twist_->run(piece, dst);
        else compound_->run(piece, dst);
    };
    const bool serial = compound_ || (filter_ && filter_->serial());
    if (serial && area.height >= 128 && static_cast<long long>(area.width) * area.height >= (1 << 18)) {
        runStriped(src, area, reach_, out, [&](const cv::Mat& piece, cv::Mat& dst) {
            if (filter_) filter_->run(piece, dst);
            else compound_->run(piece, dst);
        });
    } else if (ext == area) {
        run(out);
    } else if (filter_ && filter_->readsAroundPiece() && area.width >= IppFilter::kWholeBorderSide &&
               area.height >= IppFilter::kWholeBorderSide) {
        // Straight into out: the filter reads what lies around the piece itself.
        filter_->run(src(area), out);
    } else if (static_cast<long long>(ext.width) * ext.height * piece.elemSize() <= kKeptPieceBytes) {
        // A small piece (a stripe of an apply) filters into memory the worker
        // keeps: fresh pages for every stripe cost more than its filter.
        thread_local std::vector<std::uint8_t> store;
        cv::Mat filtered = keptMat(store, ext.height, ext.width, piece.type());
        run(filtered);
        filtered(cv::Rect(area.x - ext.x, area.y - ext.y, area.width, area.height)).copyTo(out);
    } else {
        cv::Mat filtered;
        run(filtered);
        filtered(cv::Rect(area.x - ext.x, area.y - ext.y, area.width, area.height)).copyTo(out);
    }
    IppFilter::keepChannels(src(area), out, channels_);
}

} // namespace kre
