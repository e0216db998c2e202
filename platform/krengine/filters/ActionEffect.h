#pragma once
// What a filter action (colours: engine action 1; pixel shifting: 2; 3x3
// filters: 3; IPP filters and convolve: 5; colour twisting: 6; compound
// filters: 7) turns the input into, read from the
// action's parameter block when it is made. Strokes and applies blend towards
// this effect.
#include "ColourActions.h"
#include "ColourTwist.h"
#include "CompoundFilter.h"
#include "Filter33.h"
#include "IppFilter.h"
#include "ShiftAction.h"

#include <krengine.h>

#include <opencv2/core.hpp>

#include <memory>

namespace kre {

class EngineState;

class ActionEffect {
public:
    static bool isFilterAction(int action) {
        return action == kreActionColors || action == kreActionShift || action == kreActionFilter33 ||
               action == kreActionFilterIpp || action == kreActionTwister || action == kreActionCompound;
    }

    ActionEffect(EngineState& e, int action);

    // False when the block asks for nothing that can be applied (an unknown
    // filter, an unusable kernel, a twist whose code did not parse, every
    // channel switched off).
    bool valid() const { return valid_; }
    int reach() const { return reach_; }
    int action() const { return action_; }
    // An IPP filter that a large apply filters in stripes (see IppFilter::stripedApply).
    bool stripedApply() const { return filter_ && filter_->stripedApply(); }

    // The effect over `roi` of `src` (the whole image, rows stored bottom-up),
    // reading up to reach() pixels around it; out gets roi's size (keeping
    // its memory when it has that size already; it must not share src's).
    // Channels that are switched off keep their input values.
    void compute(const cv::Mat& src, const cv::Rect& roi, cv::Mat& out) const;

private:
    std::unique_ptr<IppFilter> filter_;
    std::unique_ptr<ColourTwist> twist_;
    std::unique_ptr<CompoundFilter> compound_;
    std::unique_ptr<ColourActions> colours_;
    std::unique_ptr<ShiftAction> shift_;
    std::unique_ptr<Filter33> filter33_;
    bool channels_[3] = {true, true, true};
    bool valid_ = false;
    int reach_ = 0;
    int action_ = 0;
};

} // namespace kre
