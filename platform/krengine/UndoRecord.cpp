#include "UndoRecord.h"

#include "ZeroedPages.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace kre {

namespace {

// A new buffer of at least FaultInFrom bytes has all its pages put in at once, in one call
// to the system, before it is written: faulting them in one by one as the record's rows
// are written costs more than the copy itself on machines where a fault is slow (and
// several threads writing stripes of a record would fault the same pages twice). One of
// at least HugeFrom bytes asks for 2 MB pages over the part of it that lies on them.
// Memory already in use (its middle page is in: a kept buffer, a reused heap block) is
// left as it is.
constexpr std::size_t FaultInFrom = std::size_t(1) << 20;
constexpr std::size_t HugeFrom = std::size_t(8) << 20;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void faultIn(std::uint8_t* p, std::size_t n) {
#ifdef __linux__
    if (n < FaultInFrom) return;
    constexpr std::uintptr_t Huge = std::uintptr_t(2) << 20;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t page = ZeroedPages::pageBytes();
    unsigned char in = 0;
    const std::uintptr_t middle = (at + n / 2) / page * page;
    if (mincore(reinterpret_cast<void*>(middle), page, &in) == 0 && (in & 1)) return;
    if (n >= HugeFrom) {
        const std::uintptr_t first = (at + Huge - 1) / Huge * Huge;
        const std::uintptr_t last = (at + n) / Huge * Huge;
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    // Whole pages only: the first and last may hold other blocks' bytes, which writing
    // in does not change. A system without this call (older than Linux 5.14) says no,
    // and the pages come in as they are written.
    const std::uintptr_t from = at / page * page;
    const std::uintptr_t to = (at + n + page - 1) / page * page;
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)n;
#endif
}

// Regions with at least this many colour bytes are written by the engine's
// threads, in stripes of rows of at least StripeBytes each, on at most
// MaxStripes threads: about four already take all the memory bandwidth a
// restore gets here, and every further one is one more to wait for when the
// machine is busy.
constexpr std::size_t SpreadBytes = std::size_t(2) << 20;
constexpr std::size_t StripeBytes = std::size_t(1) << 20;
constexpr std::size_t MaxStripes = 4;

int stripesFor(const TkreRect& c) {
    const std::size_t bytes = static_cast<std::size_t>(width(c)) * static_cast<std::size_t>(height(c)) * 3;
    if (bytes < SpreadBytes) return 1;
    const std::size_t most = std::min({MaxStripes, static_cast<std::size_t>(std::max(1, cv::getNumThreads())),
                                       static_cast<std::size_t>(height(c))});
    return static_cast<int>(std::clamp<std::size_t>(bytes / StripeBytes, 1, most));
}

} // namespace

void UndoRecord::restoreSpread(Surface& s, const TkreRect& r, const std::uint8_t* pixels, const std::uint8_t* alpha,
                               std::uint8_t* replacedPixels, std::uint8_t* replacedAlpha) {
    const TkreRect c = intersected(r, s.bounds());
    const int stripes = isEmpty(c) ? 1 : stripesFor(c);
    if (stripes <= 1) {
        s.restore(r, pixels, alpha, replacedPixels, replacedAlpha);
        return;
    }
    // Every band of the back copy under the region is filled in here, so the
    // stripes only copy bytes; the bands' state is updated after them, here.
    s.fillBackRows(c.Top, c.Bottom);
    const std::size_t w = static_cast<std::size_t>(width(r));
    const int h = height(c);
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const int y0 = c.Top + static_cast<int>(static_cast<long long>(h) * i / stripes);
            const int y1 = c.Top + static_cast<int>(static_cast<long long>(h) * (i + 1) / stripes);
            // The stripe's record rows start where its top row lies in r's record.
            const std::size_t at = static_cast<std::size_t>(y0 - r.Top) * w;
            const TkreRect part{r.Left, y0, r.Right, y1};
            s.restoreRows(part, pixels + at * 3, alpha ? alpha + at : nullptr,
                          replacedPixels ? replacedPixels + at * 3 : nullptr, replacedAlpha ? replacedAlpha + at : nullptr);
        }
    });
    s.restored(r, alpha != nullptr);
}

void UndoRecord::reset() {
    record_ = structUndoData{};
    pixelsSize_ = alphaSize_ = 0;
}

bool UndoRecord::reserve(std::unique_ptr<std::uint8_t[]>& buf, std::size_t& capacity, std::size_t n) {
    if (n <= capacity) return true;
    buf.reset();
    capacity = 0;
    try {
        buf.reset(new std::uint8_t[n]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    faultIn(buf.get(), n);
    capacity = n;
    return true;
}

bool UndoRecord::allocate(const TkreRect& region, bool withAlpha) {
    const std::size_t w = static_cast<std::size_t>(width(region));
    const std::size_t h = static_cast<std::size_t>(height(region));
    // The record's size fields are 32-bit.
    if (w * h * 3 > 0x7FFFFFFFu) return false;
    // The room of a record of the same size or larger is kept: no new pages.
    if (!reserve(pixels_, pixelsCapacity_, w * h * 3) || !reserve(alpha_, alphaCapacity_, withAlpha ? w * h : 0)) {
        reset();
        return false;
    }
    pixelsSize_ = w * h * 3;
    alphaSize_ = withAlpha ? w * h : 0;
    record_ = structUndoData{};
    record_.Pixels = pixelsSize_ == 0 ? nullptr : pixels_.get();
    record_.PixelsSize = static_cast<std::int32_t>(pixelsSize_);
    record_.RowBytes = static_cast<std::int32_t>(w * 3);
    record_.Region = region;
    record_.Alpha = alphaSize_ == 0 ? nullptr : alpha_.get();
    record_.AlphaSize = static_cast<std::int32_t>(alphaSize_);
    return true;
}

bool UndoRecord::takeInto(structUndoData& into) {
    if (!record_.Pixels) return false;
    std::unique_ptr<std::uint8_t[]> roomPixels(into.Pixels), roomAlpha(into.Alpha);
    const std::size_t roomPixelsSize = into.Pixels ? static_cast<std::size_t>(std::max(into.PixelsSize, 0)) : 0;
    const std::size_t roomAlphaSize = into.Alpha ? static_cast<std::size_t>(std::max(into.AlphaSize, 0)) : 0;
    const std::int32_t group = into.Group;
    into = record_;
    into.Group = group;
    (void)pixels_.release();
    if (record_.Alpha) (void)alpha_.release();
    pixels_ = std::move(roomPixels);
    pixelsCapacity_ = pixels_ ? roomPixelsSize : 0;
    if (record_.Alpha) {
        alpha_ = std::move(roomAlpha);
        alphaCapacity_ = alpha_ ? roomAlphaSize : 0;
    }
    // Room the record had no use for is freed by roomAlpha going out of scope.
    reset();
    return true;
}

bool UndoRecord::setRoom(structUndoData& room) {
    std::uint8_t* const pixels = room.Pixels;
    std::uint8_t* const alpha = room.Alpha;
    const std::size_t pixelsSize = static_cast<std::size_t>(std::max(room.PixelsSize, 0));
    const std::size_t alphaSize = static_cast<std::size_t>(std::max(room.AlphaSize, 0));
    if (!pixels && !alpha) return false;
    room.Pixels = nullptr;
    room.PixelsSize = 0;
    room.Alpha = nullptr;
    room.AlphaSize = 0;
    // The record's bytes lie in the room it kept.
    reset();
    // Buffers that are this record's own already stay as they are. Room new to the record
    // (most often new memory, given before a whole-layer record written by stripes on
    // several threads) has its pages put in here, once, rather than by the threads' faults.
    if (pixels && pixels != pixels_.get()) {
        pixels_.reset(pixels);
        pixelsCapacity_ = pixelsSize;
        faultIn(pixels, pixelsSize);
    }
    if (alpha && alpha != alpha_.get()) {
        alpha_.reset(alpha);
        alphaCapacity_ = alphaSize;
        faultIn(alpha, alphaSize);
    }
    return true;
}

bool UndoRecord::captureFromBack(Surface& s, const TkreRect& region, bool wholeSurface) {
    if (!beginCapture(s, region, wholeSurface)) return false;
    captureRows(s, record_.Region.Top, record_.Region.Bottom);
    return true;
}

bool UndoRecord::beginCapture(Surface& s, const TkreRect& region, bool wholeSurface) {
    const TkreRect r = isEmpty(region) ? TkreRect{0, 0, 0, 0} : region;
    if (!allocate(r, s.hasAlpha() && !isEmpty(r))) return false;
    record_.SizeChanged = wholeSurface;
    return true;
}

void UndoRecord::captureRows(Surface& s, int top, int bottom, bool stream) {
    const TkreRect& r = record_.Region;
    if (isEmpty(r) || !record_.Pixels) return;
    const TkreRect rows{r.Left, std::max(top, r.Top), r.Right, std::min(bottom, r.Bottom)};
    if (isEmpty(rows)) return;
    const std::size_t at = static_cast<std::size_t>(rows.Top - r.Top) * static_cast<std::size_t>(width(r));
    // Bands of the back copy held as one colour give their value without
    // being filled in.
    s.readBack(rows, pixels_.get() + at * 3, alphaSize_ != 0 ? alpha_.get() + at : nullptr, stream);
}

bool UndoRecord::restoreInto(Surface& s, const structUndoData& src) {
    const TkreRect region = src.Region;
    if (isEmpty(region)) {
        reset();
        record_.Region = region;
        return true;
    }
    const long long w = static_cast<long long>(region.Right) - region.Left;
    const long long h = static_cast<long long>(region.Bottom) - region.Top;
    // Each side first, so the product cannot overflow; the record's sizes are 32-bit.
    if (w > 0x7FFFFFFFLL || h > 0x7FFFFFFFLL || w * h * 3 > 0x7FFFFFFFLL) return false;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;
    // The record's pixels must hold the whole region, packed.
    if (!src.Pixels || src.PixelsSize < w * h * 3) return false;
    if (src.RowBytes != 0 && src.RowBytes != static_cast<std::int32_t>(rowBytes)) return false;
    const bool srcAlpha = src.Alpha && src.AlphaSize >= w * h;
    const bool writeAlpha = srcAlpha && s.hasAlpha();

    // Handing back the record this object holds: work from a copy of it.
    if ((src.Pixels && src.Pixels == pixels_.get()) || (src.Alpha && src.Alpha == alpha_.get())) {
        std::vector<std::uint8_t> pixels(pixels_.get(), pixels_.get() + pixelsSize_);
        std::vector<std::uint8_t> alpha(alpha_.get(), alpha_.get() + alphaSize_);
        structUndoData copy = src;
        copy.Pixels = pixels.empty() ? nullptr : pixels.data();
        copy.Alpha = alpha.empty() ? nullptr : alpha.data();
        return restoreInto(s, copy);
    }
    if (!allocate(region, s.hasAlpha())) return false;
    record_.SizeChanged = src.SizeChanged;

    const TkreRect c = intersected(region, s.bounds());
    if (width(c) < w || height(c) < h) {
        // Parts outside the surface have nothing to replace.
        std::memset(pixels_.get(), 0, pixelsSize_);
        if (alphaSize_ != 0) std::memset(alpha_.get(), 0, alphaSize_);
    }
    // Front and back take the record; the front's bytes come here first.
    restoreSpread(s, region, src.Pixels, writeAlpha ? src.Alpha : nullptr, pixels_.get(),
                  alphaSize_ == 0 ? nullptr : alpha_.get());
    return true;
}

bool UndoRecord::exchange(Surface& s, structUndoData& rec) {
    const TkreRect region = rec.Region;
    if (isEmpty(region) || !sameRect(intersected(region, s.bounds()), region)) return false;
    const long long w = static_cast<long long>(region.Right) - region.Left;
    const long long h = static_cast<long long>(region.Bottom) - region.Top;
    if (w * h * 3 > 0x7FFFFFFFLL) return false;
    if (!rec.Pixels || rec.PixelsSize < w * h * 3) return false;
    if (rec.RowBytes != 0 && rec.RowBytes != static_cast<std::int32_t>(w * 3)) return false;
    if (s.hasAlpha() && (!rec.Alpha || rec.AlphaSize < w * h)) return false;
    std::uint8_t* alpha = s.hasAlpha() ? rec.Alpha : nullptr;
    restoreSpread(s, region, rec.Pixels, alpha, rec.Pixels, alpha);
    return true;
}

} // namespace kre
