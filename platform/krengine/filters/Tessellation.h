#pragma once
// An adaptive mosaic of the current surface: sites start on a jittered grid
// and are added, round by round, where a cell's colour strays furthest from
// its mean, until the error falls under the level or the end count is
// reached. The mosaic is drawn as Voronoi cells in their mean colours, as
// Delaunay triangles in theirs, or as Gouraud-shaded triangles, with optional
// edges and a blur, into the layer as an uncommitted preview. The sites are
// kept, so the same mosaic can be drawn again with other display options.
#include "../Surface.h"

#include <krengine.h>

#include <opencv2/core.hpp>

#include <vector>

namespace kre {

class Tessellation {
public:
    static Tessellation& instance();

    // Builds the sites from the surface's input (back copy) and draws.
    bool run(Surface& s, const TkreTessellationParams& p);
    // Draws the kept sites of `s` again; false when `s` has none.
    bool redraw(Surface& s, const TkreTessellationParams& p);
    void forget() { sites_.clear(); surface_ = nullptr; }

private:
    void buildSites(const cv::Mat& input, const TkreTessellationParams& p);
    void draw(Surface& s, const TkreTessellationParams& p);

    Surface* surface_ = nullptr;
    int surfaceId_ = 0, width_ = 0, height_ = 0;
    std::vector<cv::Point2f> sites_;   // stored-row coordinates
    // Working images of one call (the rounds reuse them; released after drawing).
    cv::Mat labels_, triangleLabels_, small_;
};

} // namespace kre
