#pragma once
// The image nozzle: along a stroke, every Step pixels, one cell of the nozzle
// image (a grid of Rows x Columns cells with its own alpha) is laid centred
// on the path, through its alpha at the block's Capacity, by normal
// compositing over what is already there. Style 0 takes a random cell, 1 the
// cells in row order from CellIndex on, 2 always CellIndex. The selection
// (when clipping to it), the contour clip and the active stencil hold the
// cells back as they hold back a brush. Every call is made with the engine
// mutex held.
#include "EngineState.h"
#include "OwnedImage.h"
#include "paint/ContourClip.h"
#include "paint/PathWalker.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kre {

class NozzleStroke {
public:
    static NozzleStroke& get();

    // Copies the nozzle (24-bit colour and 8-bit alpha, last-row addresses,
    // 4-byte rows). False, keeping no nozzle, on null buffers or a bad size.
    bool setImage(const std::uint8_t* pixels, const std::uint8_t* alpha, int width, int height);
    void clearImage();
    bool hasImage() const { return !colour_.empty(); }

    bool handDown(int x, int y);
    bool handMove(int x, int y);
    bool handUp(int x, int y);
    bool handOpen() const { return open_; }
    // Ends an open stroke where it stands.
    void finishOpen() { if (open_) handUp(int(lastX_), int(lastY_)); }
    bool figure(const std::vector<std::pair<double, double>>& path, bool closed);

private:
    struct Cell {
        int x = 0, y = 0, width = 0, height = 0;   // inside the nozzle image
    };
    // Reads the block and the clipping planes; false when nothing can be laid.
    bool start(Surface& s);
    void walkTo(Surface& s, double x, double y);
    void stamp(Surface& s, double cx, double cy);
    Cell nextCell();
    bool finish(Surface& s);
    Surface* openSurface();

    OwnedImage colour_;
    OwnedImage alpha_;

    // The stroke being laid.
    bool open_ = false;
    int surfaceId_ = 0;
    Surface* surface_ = nullptr;
    int style_ = 0, capacity_ = 100, rows_ = 0, columns_ = 0, index_ = 0;
    double cellWidth_ = 0, cellHeight_ = 0;
    long dabs_ = 0;
    std::uint64_t random_ = 0;
    std::uint64_t strokes_ = 0;
    double lastX_ = 0, lastY_ = 0;
    PathWalker spacing_{1.0, 0.0, PathWalker::EndCount::Ceil};
    bool changed_ = false;
    TkreRect touched_{0, 0, 0, 0};
    const std::uint8_t* selection_ = nullptr;   // bottom-up, the mask's row length
    std::unique_ptr<ContourClip> contour_;
};

} // namespace kre
