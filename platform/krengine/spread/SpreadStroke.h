#pragma once
// The spreader (engine action 4): strokes that move the image's own colours
// instead of laying a brush colour. Dabs every Step pixels along the path
// through the brush's tip at its capacity, held back by the selection (when
// clipping), the contour and the active stencil like any stroke. Spreading is
// cumulative: each dab works on what the earlier dabs left.
//   0 spread       a colour picked at the press (picker 0), at every hand move
//                  (1) or at every dab (2, the colour the last dab stood on) is
//                  carried along and combined with the image by the combine mode
//   1 smudge       a tip-sized buffer picks up BlenderIn % of the pixels under
//                  each dab and lays down BlenderOut % of what it holds
//   2 multicolour  the picked colour mixed with the primary colour, a gradient
//                  to it or to the final colour, or mixed with random short-
//                  palette colours or random neighbours
//   3 shuffler     each pixel takes a neighbour's colour, ShufflerDistance away,
//                  chosen by the shuffler mode from a group of neighbours
//   4 warper       each dab warps the pixels under it (blob, blub, twirl,
//                  explode, implode), laid on through the tip when asked
// The automatic brush can name the pick point (PickAtPoint with PickX, PickY)
// and the point whose colour ends a final-colour gradient (FinalColorAtEnd
// with EndX, EndY). Every call is made with the engine mutex held.
#include "../EngineState.h"
#include "../paint/BrushTip.h"
#include "../paint/ClipWeights.h"
#include "../paint/ColourScheme.h"
#include "../paint/Compositor.h"
#include "../paint/PathWalker.h"
#include "../paint/ContourClip.h"
#include "../paint/PaintRandom.h"
#include "../paint/ZeroedBytes.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kre {

class SpreadStroke {
public:
    static SpreadStroke& get();

    bool handDown(int x, int y);
    bool handMove(int x, int y);
    bool handUp(int x, int y);
    bool handOpen() const { return open_; }
    void finishOpen() { if (open_) handUp(static_cast<int>(lastX_), static_cast<int>(lastY_)); }
    bool figure(const std::vector<std::pair<double, double>>& path, bool closed);

private:
    bool start(Surface& s, double x, double y, const double* end);
    void walkTo(Surface& s, double x, double y);
    void dab(Surface& s, double x, double y);
    bool finish(Surface& s);
    Surface* openSurface();
    // The input (back copy) colour at an image point, clamped to the surface.
    void inputAt(Surface& s, long long x, long long y, std::uint8_t out[3]) const;
    void frontAt(Surface& s, long long x, long long y, std::uint8_t out[3]) const;
    void multicolour(Surface& s, double x, double y, std::uint8_t out[3]);

    bool open_ = false;
    int surfaceId_ = 0;
    Surface* surface_ = nullptr;
    TkreSpreadParams p_{};
    int size_ = 1, capacity_ = 100;
    PathWalker spacing_{1.0, 0.0, PathWalker::EndCount::Ceil};
    std::unique_ptr<BrushTip> tip_;
    std::unique_ptr<Compositor> combine_;
    std::unique_ptr<ColourScheme> scheme_;   // warper picker 5: the brush's colour scheme
    ClipWeights clip_;
    std::unique_ptr<ContourClip> contour_;
    GreyImage weights_;
    PaintRandom random_;
    std::uint64_t strokes_ = 0;
    long dabs_ = 0;
    double lastX_ = 0, lastY_ = 0, prevDabX_ = 0, prevDabY_ = 0;
    bool changed_ = false;
    TkreRect touched_{0, 0, 0, 0};

    std::uint8_t carried_[3] = {0, 0, 0};   // spread and multicolour: the picked colour
    std::uint8_t primary_[3] = {0, 0, 0};
    std::uint8_t final_[3] = {0, 0, 0};
    double gradientStep_ = 1.0;
    int walker_ = 0;                         // the wandering palette index
    std::vector<int> smudge_;                // smudge buffer, size_ x size_ x 3 (scaled by 256)
    std::vector<int> carriedSmudge_;        // the smudge buffer as the last dab left it
    bool smudgeLoaded_ = false;
    std::vector<std::uint8_t> snapshot_;     // the dab's region before a warp or shuffle
    // Spread and multicolour over the input (BlendDirect 0): each pixel is the
    // input blended towards the colour of the dab that covered it most (the
    // latest at a tie), so dabs never build up; coverage rows top to bottom.
    bool overInput_ = false;
    bool coverDirty_ = false;                // a stroke left coverage behind
    int coverWidth_ = 0;
    ZeroedBytes cover_;
};

} // namespace kre
