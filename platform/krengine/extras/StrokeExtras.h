#pragma once
// What a finished stroke does to its own pixels after its dabs: the brush's
// stroke filters (blur, median, invert), its bump, and the shadow block's
// stroke shadow. Each works through the stroke's coverage C, so it changes
// only what the stroke touched (the shadow falls beside it):
//   filters  out = v + (filtered(v) - v) C / 255, blur, then median, then the
//            inverted pixel mixed in at InvertValue / 255
//   bump     the coverage (blurred when soft, roughened by noise, cut at the
//            threshold) is a height field; each covered pixel is lightened or
//            darkened by the height step towards the offset direction, times
//            the bump scale
//   shadow   the coverage cast as a shadow (see ShadowCaster)
#include "../Surface.h"
#include "../paint/PaintExport.h"

#include <krengine.h>

#include <cstdint>
#include <vector>

namespace kre {

// A stroke's coverage over its box, rows top to bottom.
struct CoveragePlane {
    TkreRect box{0, 0, 0, 0};
    std::vector<std::uint8_t> values;
    bool empty() const { return isEmpty(box); }
    std::uint8_t at(int x, int y) const {
        if (x < box.Left || y < box.Top || x >= box.Right || y >= box.Bottom) return 0;
        return values[static_cast<std::size_t>(y - box.Top) * static_cast<std::size_t>(box.Right - box.Left) +
                      static_cast<std::size_t>(x - box.Left)];
    }
    // The larger of two planes, over both boxes.
    static CoveragePlane maxOf(const CoveragePlane& a, const CoveragePlane& b);
};

class StrokeExtras {
public:
    StrokeExtras(const TkreBrushCommon& brush, const TkreShadowParams& shadow);

    bool filters() const { return blur_ > 0 || median_ > 0 || invert_ > 0; }
    bool bump() const { return bump_; }
    bool shadow() const;
    bool any() const { return filters() || bump() || shadow(); }

    // Runs on the front of s: the filters through `filtered`, the bump through
    // `bumped`, the shadow of `whole`. Returns the rectangle it changed.
    TkreRect run(Surface& s, const CoveragePlane& filtered, const CoveragePlane& bumped, const CoveragePlane& whole,
                 std::uint64_t seed) const;

    // The side of the tiles the stroke filters run in (at least the stroke's
    // size: one piece over the stroke's box).
    KRE_PAINT_EXPORT static void setFilterTileSize(int pixels);

private:
    TkreRect runFilters(Surface& s, const CoveragePlane& c) const;
    TkreRect runBump(Surface& s, const CoveragePlane& c, std::uint64_t seed) const;

    int blur_ = 0, median_ = 0, invert_ = 0;
    bool bump_ = false, bumpSoft_ = false, bumpInvert_ = false;
    double bumpScale_ = 1.0;
    int threshold_ = 0, roughness_ = 0, offsetX_ = 1, offsetY_ = 1;
    TkreShadowParams shadowBlock_{};
    int brushSize_ = 1;
};

} // namespace kre
