#pragma once
// One engine surface: the program's layer bitmap (the "front", borrowed) and the
// engine's back copy of its last committed state, with the regions that decide
// what commit and rollback copy, the internal stroke mask and the assistant
// images the program lent for this layer.
#include "RectUtil.h"
#include "ZeroedPages.h"
#include "paint/ZeroedBytes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kre {

struct StencilImage {
    std::uint8_t* pixels = nullptr; // borrowed, last-row address, 8-bit
    int width = 0;
    int height = 0;
    int x = 0;                      // top-left on the surface
    int y = 0;
    bool active = false;
};

class Surface {
public:
    explicit Surface(int id) : id_(id) {}

    int id() const { return id_; }
    void setId(int id) { id_ = id; }

    // Binds the layer's memory (last-row addresses, 24-bit colour, optional
    // 8-bit alpha) and builds the back copy from it. False on bad arguments or
    // when the back copy cannot be allocated; then the surface stays unbound.
    bool bind(std::uint8_t* pixels, std::uint8_t* alpha, int width, int height);
    bool bound() const { return front_ != nullptr; }

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }          // colour rows, front and back
    int alphaStride() const { return alphaStride_; } // alpha rows, front and back
    bool hasAlpha() const { return frontAlpha_ != nullptr; }
    TkreRect bounds() const { return {0, 0, width_, height_}; }

    // Last-row addresses (the start of each buffer).
    std::uint8_t* front() { return front_; }
    std::uint8_t* frontAlpha() { return frontAlpha_; }
    std::uint8_t* back() { return back_.data(); }
    std::uint8_t* backAlpha() { return backAlpha_.empty() ? nullptr : backAlpha_.data(); }

    // Row y (counted from the top) of each buffer; y must lie inside.
    std::uint8_t* frontRow(int y) { return front_ + rowOffset(y, stride_); }
    std::uint8_t* backRow(int y) { return back_.data() + rowOffset(y, stride_); }
    std::uint8_t* frontAlphaRow(int y) { return frontAlpha_ + rowOffset(y, alphaStride_); }
    std::uint8_t* backAlphaRow(int y) { return backAlpha_.data() + rowOffset(y, alphaStride_); }

    // Copies over r clipped to the surface (colour and alpha).
    void copyFrontToBack(const TkreRect& r);
    void copyBackToFront(const TkreRect& r);
    // Writes a packed record (colour rows of width(r) * 3 bytes, alpha rows of
    // width(r) bytes, r's top-left first; alpha may be null) into front and
    // back over r clipped to the surface, keeping the front bytes it replaced
    // in the same layout. Either keeping place may be null or the record
    // itself (then undo and redo swap one record). Parts of r outside the
    // surface are skipped.
    void restore(const TkreRect& r, const std::uint8_t* pixels, const std::uint8_t* alpha,
                 std::uint8_t* replacedPixels, std::uint8_t* replacedAlpha);

    // Clips a rectangle to the surface: null means the whole surface.
    TkreRect clip(const TkreRect* r) const;

    // Edit region (set by kreSetUndoRect) and pending region (grown by every
    // engine call that writes pixels). Commit and rollback copy their union.
    void setEditRegion(const TkreRect& r) { editRegion_ = intersected(r, bounds()); editSet_ = true; }
    void addPending(const TkreRect& r);
    TkreRect pendingRegion() const { return pending_; }
    // The region commit and rollback cover: the union of both, or the whole
    // surface when neither was set since the last commit or rollback.
    TkreRect regionToSettle() const;
    void clearRegions();
    void clearPending() { pending_ = {0, 0, 0, 0}; pendingSet_ = false; }

    // Internal stroke mask: one byte per pixel, rows top to bottom, no padding.
    ZeroedBytes& strokeMask();
    // Whoever writes into the stroke mask marks where, so clearing it
    // touches only that part.
    void markStrokeMask(const TkreRect& r) { strokeMaskDirty_ = united(strokeMaskDirty_, r); }
    void clearStrokeMask();

    // Assistant images (borrowed; never freed by the engine).
    std::uint8_t* mask = nullptr;      // 8-bit, surface size
    std::uint8_t* contour = nullptr;   // 8-bit, surface size
    std::uint8_t* sidekick = nullptr;  // 24-bit, surface size
    std::uint8_t* marker = nullptr;    // 8-bit, surface size
    StencilImage stencil;
    int maskStride() const { return paddedStride(width_, 1); }

    // Marked-area rectangle and the bounds of the last finished stroke.
    TkreRect bigBound{0, 0, 0, 0};
    TkreRect lastStrokeBounds{0, 0, 0, 0};

    // Free slot for the stroke code's per-surface state; dropped with the surface.
    std::shared_ptr<void> paintData;

private:
    std::size_t rowOffset(int y, int stride) const {
        return static_cast<std::size_t>(height_ - 1 - y) * static_cast<std::size_t>(stride);
    }
    void copyRows(std::uint8_t* dst, const std::uint8_t* src, int stride, int bpp, const TkreRect& r);

    int id_ = 0;
    std::uint8_t* front_ = nullptr;
    std::uint8_t* frontAlpha_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    int alphaStride_ = 0;
    // Fresh zero memory filled from the front: pages the front holds as zero
    // (most of a transparent layer's alpha) are never written here.
    ZeroedPages back_;
    ZeroedPages backAlpha_;
    ZeroedBytes strokeMask_;
    TkreRect strokeMaskDirty_{0, 0, 0, 0};
    TkreRect editRegion_{0, 0, 0, 0};
    bool editSet_ = false;
    TkreRect pending_{0, 0, 0, 0};
    bool pendingSet_ = false;
};

} // namespace kre
