#pragma once
// One engine surface: the program's layer bitmap (the "front", borrowed) and the
// engine's back copy of its last committed state, with the regions that decide
// what commit and rollback copy, the internal stroke mask and the assistant
// images the program lent for this layer.
#include "RectUtil.h"
#include "ZeroedPages.h"
#include "paint/ZeroedBytes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kre {

class Surface;
// Called as a surface goes: it no longer keeps pages (see BackBand::kept).
__attribute__((visibility("default"))) void forgetKeeping(const Surface* s);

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
    ~Surface() { forgetKeeping(this); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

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

    // Last-row addresses (the start of each buffer). back() and backAlpha()
    // hand out the whole back copy, so they first fill in every band still
    // held as one colour (see BackBand); from then on until the next binding
    // no band goes back to held, as whoever holds the address may read or
    // write any of it.
    std::uint8_t* front() { return front_; }
    std::uint8_t* frontAlpha() { return frontAlpha_; }
    std::uint8_t* back() {
        wholeOut_ = true;
        fillAll(colour_);
        return colour_.pages.data();
    }
    std::uint8_t* backAlpha() {
        if (alpha_.pages.empty()) return nullptr;
        wholeOut_ = true;
        fillAll(alpha_);
        return alpha_.pages.data();
    }
    // Fills in the whole back copy (colour and alpha), for code that reads
    // it anywhere through one address.
    void fillBack() {
        wholeOut_ = true;
        fillAll(colour_);
        fillAll(alpha_);
    }
    // Fills in the back copy's rows [top, bottom) (clipped), colour and alpha.
    void fillBackRows(int top, int bottom);
    // The same for the colour plane only (for readers of colour alone).
    void fillBackColourRows(int top, int bottom);
    // Bands filled in only to be read, and written nowhere since, go back to
    // held and hand their pages back (for calls that read all of the back
    // copy once and are done with it).
    void releaseUnwritten() {
        settle(colour_, TkreRect{0, 0, 0, 0}, false);
        settle(alpha_, TkreRect{0, 0, 0, 0}, false);
    }
    // The back copy's addresses without filling anything in, for painters
    // that call fillBackRows for each part before they read it.
    std::uint8_t* backUnfilled() { return colour_.pages.data(); }
    std::uint8_t* backAlphaUnfilled() { return alpha_.pages.empty() ? nullptr : alpha_.pages.data(); }
    std::uint8_t* backRowUnfilled(int y) { return colour_.pages.data() + rowOffset(y, stride_); }
    std::uint8_t* backAlphaRowUnfilled(int y) { return alpha_.pages.data() + rowOffset(y, alphaStride_); }

    // Row y (counted from the top) of each buffer; y must lie inside. A back
    // row is filled in (with its whole band) before it is handed out.
    std::uint8_t* frontRow(int y) { return front_ + rowOffset(y, stride_); }
    std::uint8_t* backRow(int y) {
        fillBand(colour_, y);
        colour_.bands[static_cast<std::size_t>(y / BandRows)].tracked = false;
        return colour_.pages.data() + rowOffset(y, stride_);
    }
    std::uint8_t* frontAlphaRow(int y) { return frontAlpha_ + rowOffset(y, alphaStride_); }
    std::uint8_t* backAlphaRow(int y) {
        fillBand(alpha_, y);
        alpha_.bands[static_cast<std::size_t>(y / BandRows)].tracked = false;
        return alpha_.pages.data() + rowOffset(y, alphaStride_);
    }
    // The same for readers, and for the surface's own writers, which note
    // what they wrote.
    std::uint8_t* backRowFilled(int y) {
        fillBand(colour_, y);
        return colour_.pages.data() + rowOffset(y, stride_);
    }
    std::uint8_t* backAlphaRowFilled(int y) {
        fillBand(alpha_, y);
        return alpha_.pages.data() + rowOffset(y, alphaStride_);
    }

    // The back copy's bytes over r (inside the surface) into packed rows of
    // width(r) * 3 colour bytes and width(r) alpha bytes (alpha may be null),
    // without filling in the bands held as one colour. stream: written past the cache (for
    // bytes not read again soon).
    void readBack(const TkreRect& r, std::uint8_t* pixels, std::uint8_t* alpha, bool stream = false);
    // Bands of the back copy still held as one colour (for tests and benches).
    int heldBands() const { return colour_.held + alpha_.held; }
    // Held bands whose pages still hold their value, kept since the last
    // restore made them one value again (for tests and benches).
    int keptBands() const { return colour_.kept + alpha_.kept; }

    // Copies over r clipped to the surface (colour and alpha).
    void copyFrontToBack(const TkreRect& r);
    void copyBackToFront(const TkreRect& r);
    // Writes a whole colour image of the layer's size and layout (last-row
    // address, row padding included) into the back copy's colour plane, as a
    // copy of every byte would leave it; a held band stays held where the
    // image's band is all one value, so only the bands that differ are filled in.
    void copyImageToBack(const std::uint8_t* pixels);
    // Writes a packed record (colour rows of width(r) * 3 bytes, alpha rows of
    // width(r) bytes, r's top-left first; alpha may be null) into front and
    // back over r clipped to the surface, keeping the front bytes it replaced
    // in the same layout. Either keeping place may be null or the record
    // itself (then undo and redo swap one record). Parts of r outside the
    // surface are skipped.
    void restore(const TkreRect& r, const std::uint8_t* pixels, const std::uint8_t* alpha,
                 std::uint8_t* replacedPixels, std::uint8_t* replacedAlpha);
    // restore() in two parts, for restores spread over threads: restoreRows
    // only copies bytes, so stripes of rows may run at once once the back
    // copy's bands under them are filled in (fillBackRows); restored then
    // updates the bands' state over the whole region, on one thread.
    void restoreRows(const TkreRect& r, const std::uint8_t* pixels, const std::uint8_t* alpha,
                     std::uint8_t* replacedPixels, std::uint8_t* replacedAlpha);
    void restored(const TkreRect& r, bool alphaWritten);
    // What a restore wrote into one row of a plane: whether every pixel of
    // the row over the restored columns has the same bytes (value), noted
    // while the bytes went through, so the bands' check after the restore
    // need not read them back. Valid while serial is the plane's.
    struct RowWritten {
        std::uint32_t serial = 0;
        bool one = false;
        std::uint8_t value[3] = {0, 0, 0};
    };
    // Gives back to the system the pages the last restore kept under bands
    // it made one value again (see BackBand::kept). Only one surface keeps
    // any at a time: the one restored last.
    void releaseKept() {
        releaseKept(colour_, TkreRect{0, 0, 0, 0});
        releaseKept(alpha_, TkreRect{0, 0, 0, 0});
    }

    // The whole front drawn anew and committed in one pass (surfaces without alpha): for
    // each part of a few rows [top, bottom), on the engine's threads (distinct parts at
    // once), before(top, bottom) runs while the back copy still holds the rows' old bytes,
    // then draw(top, bottom) writes the front's rows, which then go into the back copy.
    // The back copy ends as copyFrontToBack over the whole surface leaves it (a band held
    // as one value stays held where the front's band is all one value), and the regions
    // are cleared as by a commit. Each band's parts run in order on one thread.
    void redrawWhole(const std::function<void(int, int)>& before, const std::function<void(int, int)>& draw);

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

    // Rows per band of the back copy.
    static constexpr int BandRows = 64;

private:
    // The back copy goes by bands of BandRows rows (the last one may be
    // shorter), each plane on its own. A band is either filled in (its bytes
    // are in the plane's pages) or held: every pixel of it has the same
    // bytes (value) and its row padding is zero, and its pages were never
    // touched. Nothing reads a held band's pages (here reading an untouched
    // page costs memory); they are written once, when the band is filled in.
    // A held band's pages are zero where they were never written or were
    // given back, or hold its bytes from when it went back to held; while
    // pagesUniform, they hold pageValue at every pixel (padding zero), so
    // filling the band in writes nothing when that is its value. backed:
    // its pages may hold memory (it went back to held after being filled in).
    // A band filled in from held is tracked: it still holds value except
    // over dirty (image coordinates), which grows with every write the
    // surface makes into it; a write through backRow() (which may go
    // anywhere in the row) ends the tracking. checked: dirty was looked at
    // and does not hold one value. kept: the band went back to held at a
    // restore (an undo or redo) and its pages, which hold its value, were
    // not given back: the next redo fills it in without writing or faulting
    // a page. They go back at the next commit (which ends any redo) or at a
    // restore elsewhere (on this surface or another), so what stays after an
    // undo is at most what the undo itself needed; and at once when they
    // are more than restoreKeepLimit() bytes.
    struct BackBand {
        bool held = false;
        std::uint8_t value[3] = {0, 0, 0};
        bool pagesUniform = true;
        std::uint8_t pageValue[3] = {0, 0, 0};
        bool backed = false;
        bool tracked = false;
        bool checked = false;
        bool kept = false;
        TkreRect dirty{0, 0, 0, 0};
    };
    struct BackPlane {
        ZeroedPages pages;
        std::vector<BackBand> bands;
        int bpp = 3;
        int width = 0;
        int height = 0;
        int stride = 0;
        int held = 0; // bands held
        int kept = 0; // bands kept
        std::vector<RowWritten> written; // by image row
        std::uint32_t serial = 1;        // of the restore under way
        bool empty() const { return pages.empty(); }
    };
    void fillBand(BackPlane& p, int y) {
        if (p.held != 0 && p.bands[static_cast<std::size_t>(y / BandRows)].held) fillBandAt(p, y / BandRows);
    }
    void fillAll(BackPlane& p) {
        if (p.held == 0) return;
        for (std::size_t b = 0; b < p.bands.size(); ++b)
            if (p.bands[b].held) fillBandAt(p, static_cast<int>(b));
    }
    void fillBandAt(BackPlane& p, int band);
    void fillRows(BackPlane& p, int top, int bottom);
    // After the back copy was written over c (by an undo or redo when
    // restoring): tracked bands written nowhere since they were filled in go
    // back to held, and when restoring so do those under c whose written part
    // holds their value again; the pages under nothing but held bands go back
    // to the system.
    void settle(BackPlane& p, const TkreRect& c, bool restoring);
    static void noteWritten(BackPlane& p, const TkreRect& c);
    static bool uniformRows(const BackPlane& p, int top, int bottom, int left, int right, const std::uint8_t* v);
    static void giveBackAround(BackPlane& p, int band);
    // Gives back the pages of the kept bands outside rows [keep.Top, keep.Bottom).
    static void releaseKept(BackPlane& p, const TkreRect& keep);
    // Whether rows [top, bottom) over columns [left, right) hold v, from what
    // the restore over c just noted; false in known when it cannot tell.
    static bool writtenRows(const BackPlane& p, const TkreRect& c, int top, int bottom, int left, int right,
                            const std::uint8_t* v, bool& known);
    static void buildPlane(BackPlane& p, const std::uint8_t* src, int width, int height, int stride, int bpp);
    void frontToBack(BackPlane& p, const std::uint8_t* src, const TkreRect& c);
    void backToFront(BackPlane& p, std::uint8_t* dst, const TkreRect& c);
    static std::vector<std::uint8_t> patternRow(const BackPlane& p, const std::uint8_t* value);
    static bool rowsMatch(const BackPlane& p, const std::uint8_t* src, int top, int bottom, int left, int right,
                          const std::uint8_t* pattern, const ZeroedPages::KnownZero* known);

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
    // (most of a transparent layer's alpha) are never written here, nor are
    // the pages of held bands.
    BackPlane colour_;
    BackPlane alpha_;
    ZeroedBytes strokeMask_;
    TkreRect strokeMaskDirty_{0, 0, 0, 0};
    TkreRect editRegion_{0, 0, 0, 0};
    bool editSet_ = false;
    TkreRect pending_{0, 0, 0, 0};
    bool pendingSet_ = false;
    bool wholeOut_ = false; // the whole back copy's address was handed out
};

// Off, every band of a back copy is filled in at binding (the plain full
// copy); tests compare both ways. On by default.
__attribute__((visibility("default"))) void setBackBands(bool on);
__attribute__((visibility("default"))) bool backBands();
// Off, a large in-place undo exchange takes the SSE loop even where AVX-512
// is at hand; tests compare both ways. On by default.
__attribute__((visibility("default"))) void setWideExchange(bool on);
__attribute__((visibility("default"))) bool wideExchange();
// Bands of the current surface's back copy still held as one value (colour
// and alpha bands counted apart); 0 without a bound surface.
__attribute__((visibility("default"))) int currentHeldBackBands();
// Held bands of the current surface's back copy whose pages a restore kept.
__attribute__((visibility("default"))) int currentKeptBackBands();
// The most bytes of back copy pages a restore keeps for the next redo
// (64 MiB unless set; tests set less).
__attribute__((visibility("default"))) void setRestoreKeepLimit(std::size_t bytes);
__attribute__((visibility("default"))) std::size_t restoreKeepLimit();

} // namespace kre
