#pragma once
// An engine-owned undo record: the structUndoData the program reads, with the
// pixel and alpha bytes it points at. Pixels are packed 3 bytes a pixel, rows
// top to bottom without padding; alpha one byte a pixel.
#include "Surface.h"

#include <krengine.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kre {

class UndoRecord {
public:
    UndoRecord() { reset(); }
    UndoRecord(const UndoRecord&) = delete;
    UndoRecord& operator=(const UndoRecord&) = delete;

    // An empty record: empty region, sizes 0, null buffers.
    void reset();
    // Takes `region` (already clipped to the surface) from the back copy.
    // wholeSurface marks the record SizeChanged. False when out of memory
    // (the record is then empty).
    bool captureFromBack(Surface& s, const TkreRect& region, bool wholeSurface);
    // captureFromBack in parts, for callers that take the record a stripe of
    // rows at a time while the back copy's rows are at hand: beginCapture
    // makes the record over `region` (its bytes not yet taken; false, with
    // the record empty, when out of memory), captureRows takes the record's
    // rows [top, bottom) (image rows, clipped to the region) from the back
    // copy. Stripes of distinct rows may be taken at once on several threads;
    // the back copy must not change meanwhile.
    bool beginCapture(Surface& s, const TkreRect& region, bool wholeSurface);
    // stream: the record's bytes are written past the cache (a large record, not read soon).
    void captureRows(Surface& s, int top, int bottom, bool stream = false);
    // Writes `source`'s bytes into front and back of `s` over its region
    // (clipped), keeping in *this the bytes they replaced (taken from the
    // front). False, with nothing changed, on a record that does not hold the
    // bytes its region needs.
    bool restoreInto(Surface& s, const structUndoData& source);

    structUndoData* data() { return &record_; }

    // Hands this record's bytes to `into` (which frees them with delete[]) and
    // leaves this record empty. The buffers `into` held (allocated with new[],
    // sizes PixelsSize and AlphaSize) become this record's room for the next
    // capture, so a large record costs no fresh memory. False, with nothing
    // changed, when this record holds no bytes.
    bool takeInto(structUndoData& into);

    // Makes the buffers `room` holds (allocated with new[], sizes PixelsSize
    // and AlphaSize; null for none) this record's room for the next capture,
    // in place of the room kept for that plane, and empties the record. The
    // pages of a large buffer new to the record are put in at once.
    // `room`'s buffers and sizes are null afterwards. False, with nothing
    // changed, when room holds no buffer.
    bool setRoom(structUndoData& room);

    // Writes `record` into front and back of `s` and leaves in it the bytes it
    // replaced. False, with nothing changed, on a region not inside the
    // surface or a record without the bytes (or the alpha) it needs.
    static bool exchange(Surface& s, structUndoData& record);

    // Surface::restore, spread over the engine's threads in stripes of rows
    // when the region is large (the same bytes as one call).
    static void restoreSpread(Surface& s, const TkreRect& r, const std::uint8_t* pixels, const std::uint8_t* alpha,
                              std::uint8_t* replacedPixels, std::uint8_t* replacedAlpha);

private:
    bool allocate(const TkreRect& region, bool withAlpha);

    // Room for n bytes in buf (kept when it is large enough; never cleared: every
    // byte a record holds is written before it is read). New room that is large
    // has its pages put in at once (in 2 MB pages where it lies on them).
    static bool reserve(std::unique_ptr<std::uint8_t[]>& buf, std::size_t& capacity, std::size_t n);

    structUndoData record_{};
    std::unique_ptr<std::uint8_t[]> pixels_;
    std::unique_ptr<std::uint8_t[]> alpha_;
    std::size_t pixelsCapacity_ = 0, alphaCapacity_ = 0;
    std::size_t pixelsSize_ = 0, alphaSize_ = 0;
};

} // namespace kre
