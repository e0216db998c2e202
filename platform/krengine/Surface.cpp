#include "Surface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <opencv2/core/utility.hpp>
#include <new>
#include <optional>
#include <vector>

namespace kre {

namespace {
bool gBackBands = true;
bool gWideExchange = true;
// The surface whose last restore kept pages (see BackBand::kept).
Surface* gKeeping = nullptr;
std::size_t gKeepLimit = std::size_t(64) << 20;
} // namespace

void setRestoreKeepLimit(std::size_t bytes) { gKeepLimit = bytes; }
std::size_t restoreKeepLimit() { return gKeepLimit; }

void forgetKeeping(const Surface* s) {
    if (gKeeping == s) gKeeping = nullptr;
}

void setWideExchange(bool on) { gWideExchange = on; }
bool wideExchange() { return gWideExchange; }

void setBackBands(bool on) { gBackBands = on; }
bool backBands() { return gBackBands; }

bool Surface::bind(std::uint8_t* pixels, std::uint8_t* alpha, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return false;
    // Keep every byte offset well inside 64-bit and every row offset inside int.
    if (static_cast<long long>(width) * height > (1LL << 30) || width > (1 << 28)) return false;
    const int stride = paddedStride(width, 3);
    const int alphaStride = paddedStride(width, 1);
    BackPlane back;
    BackPlane backAlpha;
    try {
        buildPlane(back, pixels, width, height, stride, 3);
        if (alpha) buildPlane(backAlpha, alpha, width, height, alphaStride, 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    front_ = pixels;
    frontAlpha_ = alpha;
    width_ = width;
    height_ = height;
    stride_ = stride;
    alphaStride_ = alphaStride;
    colour_ = std::move(back);
    alpha_ = std::move(backAlpha);
    wholeOut_ = false;
    strokeMask_.clear();
    // Assistant images of the former binding had the former size.
    mask = contour = sidekick = marker = nullptr;
    stencil = StencilImage{};
    bigBound = lastStrokeBounds = TkreRect{0, 0, 0, 0};
    clearRegions();
    return true;
}

TkreRect Surface::clip(const TkreRect* r) const {
    if (!r) return bounds();
    return intersected(normalized(*r), bounds());
}

namespace {

// Copies n bytes, writing only the page-aligned pieces of dst that differ from
// src, and never reading a piece the system knows to be zero: a plane that is
// mostly zero on both sides (a transparent layer's alpha) keeps its untouched
// pages unbacked through commit and rollback.
void copyChanged(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, const ZeroedPages::KnownZero* dstZero,
                 const ZeroedPages::KnownZero* srcZero) {
    const std::size_t page = ZeroedPages::pageBytes();
    std::size_t at = 0;
    while (at < n) {
        const std::size_t toEdge = page - reinterpret_cast<std::uintptr_t>(dst + at) % page;
        const std::size_t len = std::min(toEdge, n - at);
        const bool dz = dstZero && dstZero->zero(dst + at, len);
        const bool sz = srcZero && srcZero->zero(src + at, len);
        if (dz && sz) {
            // Both zero: nothing to do.
        } else if (dz) {
            if (!ZeroedPages::allZero(src + at, len)) std::memcpy(dst + at, src + at, len);
        } else if (sz) {
            if (!ZeroedPages::allZero(dst + at, len)) std::memset(dst + at, 0, len);
        } else if (std::memcmp(dst + at, src + at, len) != 0) {
            std::memcpy(dst + at, src + at, len);
        }
        at += len;
    }
}

// Below this span a plane is copied without asking which pages are unbacked.
constexpr std::size_t AskFrom = std::size_t(1) << 20;

// n bytes from src to dst, written past the cache (the caller fences).
void streamCopy(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    std::size_t i = std::min(n, (16 - (reinterpret_cast<std::uintptr_t>(dst) & 15)) & 15);
    std::memcpy(dst, src, i);
    for (; i + 16 <= n; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    std::memcpy(dst + i, src + i, n - i);
}

} // namespace

void Surface::copyRows(std::uint8_t* dst, const std::uint8_t* src, int stride, int bpp, const TkreRect& r) {
    const TkreRect c = intersected(r, bounds());
    if (isEmpty(c)) return;
    const bool whole = c.Left == 0 && c.Right == width_;
    const std::size_t bytes = whole ? static_cast<std::size_t>(stride) * kre::height(c)
                                    : static_cast<std::size_t>(kre::width(c)) * bpp;
    // The alpha plane goes piece by piece, skipping what is already there,
    // where a large part of it may be memory never backed (a transparent
    // layer's); otherwise it is copied like the colour.
    const std::size_t spanFirst = rowOffset(c.Bottom - 1, stride) + static_cast<std::size_t>(c.Left);
    const std::size_t spanEnd = rowOffset(c.Top, stride) + static_cast<std::size_t>(c.Right);
    std::optional<ZeroedPages::KnownZero> dz, sz;
    if (bpp == 1 && spanEnd - spanFirst >= AskFrom) {
        dz.emplace(dst + spanFirst, spanEnd - spanFirst);
        sz.emplace(src + spanFirst, spanEnd - spanFirst);
    }
    if (!(dz && dz->any()) && !(sz && sz->any())) {
        if (whole) {
            // Whole rows: the block is contiguous in memory (bottom row first).
            const std::size_t first = rowOffset(c.Bottom - 1, stride);
            std::memcpy(dst + first, src + first, bytes);
            return;
        }
        for (int y = c.Top; y < c.Bottom; ++y) {
            const std::size_t off = rowOffset(y, stride) + static_cast<std::size_t>(c.Left) * bpp;
            std::memcpy(dst + off, src + off, bytes);
        }
        return;
    }
    const ZeroedPages::KnownZero* d = dz ? &*dz : nullptr;
    const ZeroedPages::KnownZero* s = sz ? &*sz : nullptr;
    if (whole) {
        copyChanged(dst + spanFirst, src + spanFirst, bytes, d, s);
        return;
    }
    for (int y = c.Top; y < c.Bottom; ++y) {
        const std::size_t off = rowOffset(y, stride) + static_cast<std::size_t>(c.Left);
        copyChanged(dst + off, src + off, bytes, d, s);
    }
}

std::vector<std::uint8_t> Surface::patternRow(const BackPlane& p, const std::uint8_t* value) {
    // One row of the value, padding zero.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(p.stride), 0);
    if (p.bpp == 1) {
        std::memset(row.data(), value[0], static_cast<std::size_t>(p.width));
    } else {
        for (int x = 0; x < p.width; ++x) std::memcpy(row.data() + static_cast<std::size_t>(x) * 3, value, 3);
    }
    return row;
}

bool Surface::rowsMatch(const BackPlane& p, const std::uint8_t* src, int top, int bottom, int left, int right,
                        const std::uint8_t* pattern, const ZeroedPages::KnownZero* known) {
    // Whole rows take their padding along; a part of a row does not.
    const bool whole = left == 0 && right == p.width;
    const std::size_t a = whole ? 0 : static_cast<std::size_t>(left) * p.bpp;
    const std::size_t n = whole ? static_cast<std::size_t>(p.stride) : static_cast<std::size_t>(right - left) * p.bpp;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* row = src + static_cast<std::size_t>(p.height - 1 - y) * p.stride + a;
        if (known && known->zero(row, n)) continue;
        if (std::memcmp(row, pattern + a, n) != 0) return false;
    }
    return true;
}

namespace {

bool isZeroValue(const std::uint8_t* v, int bpp) {
    for (int i = 0; i < bpp; ++i)
        if (v[i]) return false;
    return true;
}

} // namespace

void Surface::buildPlane(BackPlane& p, const std::uint8_t* src, int width, int height, int stride, int bpp) {
    const std::size_t n = static_cast<std::size_t>(stride) * height;
    p.pages = ZeroedPages(n, true);
    p.bpp = bpp;
    p.width = width;
    p.height = height;
    p.stride = stride;
    const int bands = (height + BandRows - 1) / BandRows;
    p.bands.assign(static_cast<std::size_t>(bands), BackBand{});
    p.held = 0;
    p.kept = 0;
    p.written.assign(static_cast<std::size_t>(height), RowWritten{});
    p.serial = 1;
    // The source is only read where the system cannot tell it is zero.
    const ZeroedPages::KnownZero known(src, n);
    const ZeroedPages::KnownZero* kz = known.any() ? &known : nullptr;
    const std::size_t page = ZeroedPages::pageBytes();
    std::uint8_t lastValue[3] = {0, 0, 0};
    std::vector<std::uint8_t> pattern;
    for (int b = 0; b < bands; ++b) {
        const int top = b * BandRows;
        const int bottom = std::min(height, top + BandRows);
        if (gBackBands) {
            // A band all of one value (a new layer's, a flat background's) is
            // only noted; a photo's differs in its first rows already.
            const std::uint8_t* px = src + static_cast<std::size_t>(height - 1 - top) * stride;
            std::uint8_t v[3] = {0, 0, 0};
            if (!(kz && kz->zero(px, static_cast<std::size_t>(bpp)))) std::memcpy(v, px, static_cast<std::size_t>(bpp));
            if (pattern.empty() || std::memcmp(v, lastValue, static_cast<std::size_t>(bpp)) != 0) {
                pattern = patternRow(p, v);
                std::memcpy(lastValue, v, 3);
            }
            if (rowsMatch(p, src, top, bottom, 0, width, pattern.data(), isZeroValue(v, bpp) ? kz : nullptr)) {
                BackBand& band = p.bands[static_cast<std::size_t>(b)];
                band.held = true;
                std::memcpy(band.value, v, 3);
                ++p.held;
                continue;
            }
        }
        // The band's bytes, page by page of the destination, leaving the
        // pages that would only receive zeros untouched.
        const std::size_t first = static_cast<std::size_t>(height - bottom) * stride;
        const std::size_t end = static_cast<std::size_t>(height - top) * stride;
        std::uint8_t* dst = p.pages.data();
        for (std::size_t at = first; at < end;) {
            const std::size_t toEdge = page - reinterpret_cast<std::uintptr_t>(dst + at) % page;
            const std::size_t len = std::min(toEdge, end - at);
            if (!((kz && kz->zero(src + at, len)) || ZeroedPages::allZero(src + at, len))) std::memcpy(dst + at, src + at, len);
            at += len;
        }
    }
}

void Surface::fillBandAt(BackPlane& p, int band) {
    BackBand& b = p.bands[static_cast<std::size_t>(band)];
    if (!b.held) return;
    b.held = false;
    --p.held;
    if (b.kept) {
        b.kept = false;
        --p.kept;
    }
    // Pages that hold the band's value already (zero pages never touched,
    // or the bytes the band had when it went back to held) stay as they are.
    // From here on only what the surface writes into it may differ from its value.
    b.tracked = true;
    b.checked = false;
    b.dirty = TkreRect{0, 0, 0, 0};
    if (b.pagesUniform && std::memcmp(b.pageValue, b.value, static_cast<std::size_t>(p.bpp)) == 0) return;
    const std::vector<std::uint8_t> pattern = patternRow(p, b.value);
    const int top = band * BandRows;
    const int bottom = std::min(p.height, top + BandRows);
    for (int y = top; y < bottom; ++y)
        std::memcpy(p.pages.data() + static_cast<std::size_t>(p.height - 1 - y) * p.stride, pattern.data(),
                    static_cast<std::size_t>(p.stride));
}

bool Surface::uniformRows(const BackPlane& p, int top, int bottom, int left, int right, const std::uint8_t* v) {
    const std::size_t bpp = static_cast<std::size_t>(p.bpp);
    const std::size_t n = static_cast<std::size_t>(right - left) * bpp;
    const bool whole = left == 0 && right == p.width;
    const std::size_t pad = static_cast<std::size_t>(p.stride) - static_cast<std::size_t>(p.width) * bpp;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* row = p.pages.data() + static_cast<std::size_t>(p.height - 1 - y) * p.stride;
        const std::uint8_t* seg = row + static_cast<std::size_t>(left) * bpp;
        // Every pixel equals the first when the row equals itself one pixel on.
        if (std::memcmp(seg, v, bpp) != 0 || (n > bpp && std::memcmp(seg, seg + bpp, n - bpp) != 0)) return false;
        if (whole && pad && !ZeroedPages::allZero(row + n, pad)) return false;
    }
    return true;
}

void Surface::giveBackAround(BackPlane& p, int band) {
    const std::size_t grain = p.pages.grain();
    if (!grain) return;
    const std::size_t stride = static_cast<std::size_t>(p.stride);
    const int bandTop = band * BandRows;
    const int bandBottom = std::min(p.height, bandTop + BandRows);
    // The band's bytes (bottom row first) and the grains they touch.
    const std::size_t first = static_cast<std::size_t>(p.height - bandBottom) * stride;
    const std::size_t end = static_cast<std::size_t>(p.height - bandTop) * stride;
    for (std::size_t at = first / grain * grain; at < end; at += grain) {
        const std::size_t stop = std::min(at + grain, p.pages.size());
        // The bands over [at, stop): every one of them must be held.
        const int lowBand = (p.height - 1 - static_cast<int>((stop - 1) / stride)) / BandRows;
        const int highBand = (p.height - 1 - static_cast<int>(at / stride)) / BandRows;
        bool allHeld = true;
        bool backed = false;
        for (int b = lowBand; b <= highBand && allHeld; ++b) {
            const BackBand& h = p.bands[static_cast<std::size_t>(b)];
            allHeld = h.held;
            backed = backed || h.backed;
        }
        if (!allHeld || !backed) continue;
        p.pages.giveBack(at, grain);
        for (int b = lowBand; b <= highBand; ++b) {
            BackBand& h = p.bands[static_cast<std::size_t>(b)];
            // A band wholly inside the grain reads zero now; one across its
            // edge holds zeros and its former bytes (unless those were zero).
            const int top = b * BandRows;
            const int bottom = std::min(p.height, top + BandRows);
            const std::size_t bFirst = static_cast<std::size_t>(p.height - bottom) * stride;
            const std::size_t bEnd = static_cast<std::size_t>(p.height - top) * stride;
            const bool inside = bFirst >= at && bEnd <= at + grain;
            if (inside) h.backed = false;
            h.pagesUniform = inside || (h.pagesUniform && isZeroValue(h.pageValue, p.bpp));
            std::memset(h.pageValue, 0, 3);
            if (h.kept) {
                h.kept = false;
                --p.kept;
            }
        }
    }
}

void Surface::releaseKept(BackPlane& p, const TkreRect& keep) {
    if (p.kept == 0) return;
    for (std::size_t b = 0; b < p.bands.size() && p.kept != 0; ++b) {
        BackBand& band = p.bands[b];
        if (!band.kept) continue;
        const int top = static_cast<int>(b) * BandRows;
        if (!isEmpty(keep) && top < keep.Bottom && top + BandRows > keep.Top) continue;
        band.kept = false;
        --p.kept;
        giveBackAround(p, static_cast<int>(b));
    }
}

bool Surface::writtenRows(const BackPlane& p, const TkreRect& c, int top, int bottom, int left, int right,
                          const std::uint8_t* v, bool& known) {
    known = false;
    // Rows noted over other columns tell nothing about a part of them.
    if (left != c.Left || right != c.Right || top < c.Top || bottom > c.Bottom) return false;
    const std::size_t bpp = static_cast<std::size_t>(p.bpp);
    for (int y = top; y < bottom; ++y) {
        const RowWritten& w = p.written[static_cast<std::size_t>(y)];
        if (w.serial != p.serial) return false;
        if (!w.one || std::memcmp(w.value, v, bpp) != 0) {
            known = true;
            return false;
        }
    }
    // The row padding is never restored; it must be zero as well.
    known = true;
    const std::size_t n = static_cast<std::size_t>(p.width) * bpp;
    const std::size_t pad = static_cast<std::size_t>(p.stride) - n;
    if (left == 0 && right == p.width && pad)
        for (int y = top; y < bottom; ++y)
            if (!ZeroedPages::allZero(p.pages.data() + static_cast<std::size_t>(p.height - 1 - y) * p.stride + n, pad))
                return false;
    return true;
}

void Surface::noteWritten(BackPlane& p, const TkreRect& c) {
    if (p.empty() || isEmpty(c)) return;
    for (int b = c.Top / BandRows; b <= (c.Bottom - 1) / BandRows; ++b) {
        BackBand& band = p.bands[static_cast<std::size_t>(b)];
        if (band.held || !band.tracked) continue;
        const int top = b * BandRows;
        const TkreRect part{c.Left, std::max(c.Top, top), c.Right, std::min(c.Bottom, std::min(p.height, top + BandRows))};
        band.dirty = isEmpty(band.dirty) ? part : united(band.dirty, part);
        band.checked = false;
    }
}

void Surface::settle(BackPlane& p, const TkreRect& c, bool restoring) {
    // Pages kept by a restore go back at the next commit, on any surface.
    if (!restoring) {
        releaseKept(p, TkreRect{0, 0, 0, 0});
        if (gKeeping && gKeeping != this) gKeeping->releaseKept();
    }
    if (!gBackBands || wholeOut_ || p.empty()) return;
    for (std::size_t b = 0; b < p.bands.size(); ++b) {
        BackBand& band = p.bands[b];
        if (band.held || !band.tracked) continue;
        const int bandTop = static_cast<int>(b) * BandRows;
        const int bandBottom = std::min(p.height, bandTop + BandRows);
        std::uint8_t v[3] = {band.value[0], band.value[1], band.value[2]};
        if (!isEmpty(band.dirty)) {
            // Only what was written since the band was filled in can differ
            // from its value; looked at when an undo or redo wrote there.
            if (!restoring || band.checked || bandBottom <= c.Top || bandTop >= c.Bottom) continue;
            const TkreRect& d = band.dirty;
            if (d.Left == 0 && d.Right == p.width && d.Top <= bandTop && d.Bottom >= bandBottom)
                std::memcpy(v, p.pages.data() + static_cast<std::size_t>(p.height - 1 - bandTop) * p.stride,
                            static_cast<std::size_t>(p.bpp));
            // The part just written first (a stroke left there fails at once),
            // from what the restore noted while writing it where it can.
            const TkreRect now = intersected(c, d);
            bool known = false;
            const bool nowHolds =
                isEmpty(now) || writtenRows(p, c, now.Top, now.Bottom, now.Left, now.Right, v, known) ||
                (!known && uniformRows(p, now.Top, now.Bottom, now.Left, now.Right, v));
            if (!nowHolds || (!sameRect(now, d) && !uniformRows(p, d.Top, d.Bottom, d.Left, d.Right, v))) {
                band.checked = true;
                continue;
            }
        }
        band.held = true;
        ++p.held;
        std::memcpy(band.value, v, 3);
        band.pagesUniform = true;
        std::memcpy(band.pageValue, v, 3);
        band.backed = true;
        band.tracked = false;
        band.dirty = TkreRect{0, 0, 0, 0};
        // A band the restore wrote keeps its pages (they hold its value) for
        // a redo; the others go back now.
        if (restoring && bandTop < c.Bottom && bandBottom > c.Top) {
            band.kept = true;
            ++p.kept;
            continue;
        }
        giveBackAround(p, static_cast<int>(b));
    }
}

void Surface::fillRows(BackPlane& p, int top, int bottom) {
    top = std::max(top, 0);
    bottom = std::min(bottom, height_);
    if (top >= bottom || p.held == 0) return;
    for (int b = top / BandRows; b <= (bottom - 1) / BandRows; ++b)
        if (p.bands[static_cast<std::size_t>(b)].held) fillBandAt(p, b);
}

void Surface::fillBackRows(int top, int bottom) {
    fillRows(colour_, top, bottom);
    fillRows(alpha_, top, bottom);
}

void Surface::fillBackColourRows(int top, int bottom) { fillRows(colour_, top, bottom); }

void Surface::frontToBack(BackPlane& p, const std::uint8_t* src, const TkreRect& c) {
    const bool whole = c.Left == 0 && c.Right == p.width;
    // Where the front may hold pages never backed (a transparent layer's
    // alpha), checking a band against zero does not read them.
    std::optional<ZeroedPages::KnownZero> known;
    const std::size_t spanFirst = static_cast<std::size_t>(p.height - c.Bottom) * p.stride;
    const std::size_t spanEnd = static_cast<std::size_t>(p.height - c.Top) * p.stride;
    if (p.held != 0 && p.bpp == 1 && spanEnd - spanFirst >= AskFrom) known.emplace(src + spanFirst, spanEnd - spanFirst);
    const ZeroedPages::KnownZero* kz = known && known->any() ? &*known : nullptr;
    int runTop = -1;
    int runBottom = -1;
    auto flush = [&] {
        if (runTop >= 0) copyRows(p.pages.data(), src, p.stride, p.bpp, {c.Left, runTop, c.Right, runBottom});
        runTop = -1;
    };
    for (int b = c.Top / BandRows; b <= (c.Bottom - 1) / BandRows; ++b) {
        const int bandTop = b * BandRows;
        const int bandBottom = std::min(p.height, bandTop + BandRows);
        const int top = std::max(c.Top, bandTop);
        const int bottom = std::min(c.Bottom, bandBottom);
        BackBand& band = p.bands[static_cast<std::size_t>(b)];
        if (band.held) {
            if (whole && top == bandTop && bottom == bandBottom) {
                // The whole band is taken: it stays held if the front's band
                // is all one value, whichever.
                const std::uint8_t* px = src + static_cast<std::size_t>(p.height - 1 - top) * p.stride;
                std::uint8_t v[3] = {0, 0, 0};
                if (!(kz && kz->zero(px, static_cast<std::size_t>(p.bpp))))
                    std::memcpy(v, px, static_cast<std::size_t>(p.bpp));
                const std::vector<std::uint8_t> pattern = patternRow(p, v);
                if (rowsMatch(p, src, top, bottom, 0, p.width, pattern.data(), isZeroValue(v, p.bpp) ? kz : nullptr)) {
                    std::memcpy(band.value, v, 3);
                    flush();
                    continue;
                }
                // Copied whole below over untouched (zero) pages.
                band.held = false;
                --p.held;
                band.tracked = true;
                band.dirty = TkreRect{0, 0, 0, 0};
            } else {
                const std::vector<std::uint8_t> pattern = patternRow(p, band.value);
                if (rowsMatch(p, src, top, bottom, c.Left, c.Right, pattern.data(),
                              isZeroValue(band.value, p.bpp) ? kz : nullptr)) {
                    // The front still holds the band's value there.
                    flush();
                    continue;
                }
                fillBandAt(p, b);
            }
        }
        if (runTop < 0) runTop = top;
        runBottom = bottom;
    }
    flush();
}

void Surface::backToFront(BackPlane& p, std::uint8_t* dst, const TkreRect& c) {
    const bool whole = c.Left == 0 && c.Right == p.width;
    std::optional<ZeroedPages::KnownZero> known;
    const std::size_t spanFirst = static_cast<std::size_t>(p.height - c.Bottom) * p.stride;
    const std::size_t spanEnd = static_cast<std::size_t>(p.height - c.Top) * p.stride;
    if (p.held != 0 && p.bpp == 1 && spanEnd - spanFirst >= AskFrom) known.emplace(dst + spanFirst, spanEnd - spanFirst);
    const ZeroedPages::KnownZero* kz = known && known->any() ? &*known : nullptr;
    const std::size_t a = whole ? 0 : static_cast<std::size_t>(c.Left) * p.bpp;
    const std::size_t n = whole ? static_cast<std::size_t>(p.stride) : static_cast<std::size_t>(c.Right - c.Left) * p.bpp;
    int runTop = -1;
    int runBottom = -1;
    auto flush = [&] {
        if (runTop >= 0) copyRows(dst, p.pages.data(), p.stride, p.bpp, {c.Left, runTop, c.Right, runBottom});
        runTop = -1;
    };
    for (int b = c.Top / BandRows; b <= (c.Bottom - 1) / BandRows; ++b) {
        const int bandTop = b * BandRows;
        const int top = std::max(c.Top, bandTop);
        const int bottom = std::min(c.Bottom, std::min(p.height, bandTop + BandRows));
        const BackBand& band = p.bands[static_cast<std::size_t>(b)];
        if (!band.held) {
            if (runTop < 0) runTop = top;
            runBottom = bottom;
            continue;
        }
        flush();
        // The band's value goes into the front, only where it differs.
        const std::vector<std::uint8_t> pattern = patternRow(p, band.value);
        const bool zero = isZeroValue(band.value, p.bpp);
        for (int y = top; y < bottom; ++y) {
            std::uint8_t* row = dst + static_cast<std::size_t>(p.height - 1 - y) * p.stride + a;
            if (zero && kz && kz->zero(row, n)) continue;
            if (std::memcmp(row, pattern.data() + a, n) != 0) std::memcpy(row, pattern.data() + a, n);
        }
    }
    flush();
}

void Surface::copyFrontToBack(const TkreRect& r) {
    if (!bound()) return;
    const TkreRect c = intersected(r, bounds());
    if (isEmpty(c)) return;
    frontToBack(colour_, front_, c);
    noteWritten(colour_, c);
    settle(colour_, c, false);
    if (frontAlpha_ && !alpha_.empty()) {
        frontToBack(alpha_, frontAlpha_, c);
        noteWritten(alpha_, c);
        settle(alpha_, c, false);
    }
}

void Surface::redrawWhole(const std::function<void(int, int)>& before, const std::function<void(int, int)>& draw) {
    if (!bound() || frontAlpha_) return;
    BackPlane& p = colour_;
    const std::size_t stride = static_cast<std::size_t>(stride_);
    // Parts small enough that a part's rows of the back copy, the record and the front are
    // still in the cache when they are read or written the second time.
    constexpr std::size_t PartBytes = std::size_t(192) << 10;
    const int partRows = static_cast<int>(std::clamp<std::size_t>(PartBytes / stride, 1, BandRows));
    const int bands = static_cast<int>(p.bands.size());
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int b = range.start; b < range.end; ++b) {
            BackBand& band = p.bands[static_cast<std::size_t>(b)];
            const int top = b * BandRows;
            const int bottom = std::min(height_, top + BandRows);
            // Only this thread touches the band (the count of held bands is made afterwards).
            const bool held = band.held;
            for (int y = top; y < bottom; y += partRows) {
                const int y1 = std::min(bottom, y + partRows);
                before(y, y1);
                draw(y, y1);
                // Whole rows, padding included: one block (bottom row first).
                if (!held) std::memcpy(p.pages.data() + rowOffset(y1 - 1, stride_), front_ + rowOffset(y1 - 1, stride_),
                                       stride * static_cast<std::size_t>(y1 - y));
            }
            const TkreRect rows{0, top, width_, bottom};
            if (held) {
                // As frontToBack takes a whole held band: held still if the front's band is
                // all one value, whichever; else copied whole over its untouched pages.
                std::uint8_t v[3] = {0, 0, 0};
                std::memcpy(v, front_ + rowOffset(top, stride_), 3);
                const std::vector<std::uint8_t> pattern = patternRow(p, v);
                if (rowsMatch(p, front_, top, bottom, 0, width_, pattern.data(), nullptr)) {
                    std::memcpy(band.value, v, 3);
                    continue;
                }
                std::memcpy(p.pages.data() + rowOffset(bottom - 1, stride_), front_ + rowOffset(bottom - 1, stride_),
                            stride * static_cast<std::size_t>(bottom - top));
                band.held = false;
                band.tracked = true;
                band.dirty = TkreRect{0, 0, 0, 0};
            }
            // As noteWritten over the band.
            if (band.tracked) {
                band.dirty = isEmpty(band.dirty) ? rows : united(band.dirty, rows);
                band.checked = false;
            }
        }
    }, bands);
    p.held = static_cast<int>(std::count_if(p.bands.begin(), p.bands.end(), [](const BackBand& b) { return b.held; }));
    settle(p, bounds(), false);
    clearRegions();
}

void Surface::copyBackToFront(const TkreRect& r) {
    if (!bound()) return;
    const TkreRect c = intersected(r, bounds());
    if (isEmpty(c)) return;
    backToFront(colour_, front_, c);
    if (frontAlpha_ && !alpha_.empty()) backToFront(alpha_, frontAlpha_, c);
}

void Surface::readBack(const TkreRect& r, std::uint8_t* pixels, std::uint8_t* alpha, bool stream) {
    const TkreRect c = intersected(r, bounds());
    if (!bound() || isEmpty(c)) return;
    void (*const copy)(std::uint8_t*, const std::uint8_t*, std::size_t) =
        stream ? streamCopy : +[](std::uint8_t* to, const std::uint8_t* from, std::size_t n) { std::memcpy(to, from, n); };
    auto plane = [&](BackPlane& p, std::uint8_t* out) {
        const std::size_t n = static_cast<std::size_t>(kre::width(c)) * p.bpp;
        const std::size_t a = static_cast<std::size_t>(c.Left) * p.bpp;
        std::vector<std::uint8_t> pattern;
        int patternBand = -1;
        for (int y = c.Top; y < c.Bottom; ++y) {
            const int b = y / BandRows;
            const BackBand& band = p.bands[static_cast<std::size_t>(b)];
            std::uint8_t* to = out + static_cast<std::size_t>(y - c.Top) * n;
            if (!band.held) {
                copy(to, p.pages.data() + static_cast<std::size_t>(p.height - 1 - y) * p.stride + a, n);
                continue;
            }
            if (patternBand != b) {
                pattern = patternRow(p, band.value);
                patternBand = b;
            }
            copy(to, pattern.data() + a, n);
        }
    };
    plane(colour_, pixels);
    if (alpha && !alpha_.empty()) plane(alpha_, alpha);
    if (stream) _mm_sfence();
}

namespace {

// Regions at least this large write the back copy past the cache.
constexpr std::size_t kStreamBytes = std::size_t(1) << 20;

#if defined(__x86_64__) && defined(__GNUC__)
bool exchangeAvx512() {
    static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return supported && wideExchange();
}
#else
bool exchangeAvx512() { return false; }
#endif

// Bytes [from, to) of one row of an in-place exchange, one by one: f (the
// front) and b (the back) take rec's bytes, rec takes f's.
inline void exchangeBytes(std::uint8_t* f, std::uint8_t* b, std::uint8_t* rec, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const std::uint8_t was = f[i];
        f[i] = b[i] = rec[i];
        rec[i] = was;
    }
}

// The first bytes of a row up to b's first boundary of `align` bytes, where
// a row written past the cache starts its stores.
inline std::size_t bytesBefore(const std::uint8_t* b, std::size_t align, std::size_t seg) {
    return std::min(seg, (align - (reinterpret_cast<std::uintptr_t>(b) & (align - 1))) & (align - 1));
}

// One row of seg bytes of an in-place exchange, 16 bytes at a time: the bytes
// of both sides held in registers between the read and the writes. Stream:
// the back's bytes go past the cache (the caller fences).
template <bool Stream>
void exchangeRowSse(std::uint8_t* f, std::uint8_t* b, std::uint8_t* rec, std::size_t seg) {
    std::size_t i = Stream ? bytesBefore(b, 16, seg) : 0;
    exchangeBytes(f, b, rec, 0, i);
    for (; i + 16 <= seg; i += 16) {
        const __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i));
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rec + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(f + i), now);
        if (Stream) _mm_stream_si128(reinterpret_cast<__m128i*>(b + i), now);
        else _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), now);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rec + i), was);
    }
    exchangeBytes(f, b, rec, i, seg);
}

// True when every pixel of the n bytes at row (pixels of bpp bytes) is the
// same: when the row equals itself one pixel on.
bool oneValue(const std::uint8_t* row, std::size_t n, std::size_t bpp) {
    return n <= bpp || std::memcmp(row, row + bpp, n - bpp) == 0;
}

#if defined(__x86_64__) && defined(__GNUC__)
// exchangeRowSse<true> 64 bytes at a time: with loads and stores four times
// as wide a large exchange takes about half the time. Also tells whether the
// row written is one value (oneValue of f afterwards, pixels of bpp bytes):
// each block of the record is compared with its bytes one pixel on while both
// are in registers, instead of reading the row again after it.
__attribute__((target("avx512f,avx512bw"))) bool exchangeRowStreamAvx512(std::uint8_t* f, std::uint8_t* b, std::uint8_t* rec,
                                                                       std::size_t seg, std::size_t bpp) {
    std::size_t i = bytesBefore(b, 64, seg);
    exchangeBytes(f, b, rec, 0, i);
    const std::size_t head = i;
    // Bytes j in [head, checked) were found equal to byte j + bpp.
    std::size_t checked = head;
    bool one = true;
    for (; i + 64 <= seg; i += 64) {
        const __m512i was = _mm512_loadu_si512(static_cast<const void*>(f + i));
        const __m512i now = _mm512_loadu_si512(static_cast<const void*>(rec + i));
        // The record's bytes one pixel on are still the ones written: the
        // next block's are replaced only in the next round.
        if (one && i + 64 + bpp <= seg) {
            const __m512i on = _mm512_loadu_si512(static_cast<const void*>(rec + i + bpp));
            one = _mm512_cmpneq_epi8_mask(now, on) == 0;
            checked = i + 64;
        }
        _mm512_storeu_si512(static_cast<void*>(f + i), now);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(b + i), now);
        _mm512_storeu_si512(static_cast<void*>(rec + i), was);
    }
    exchangeBytes(f, b, rec, i, seg);
    if (!one || seg <= bpp) return one;
    // The bytes before the blocks and after the last one compared, from the row written.
    return std::memcmp(f, f + bpp, std::min(head, seg - bpp)) == 0 &&
           (checked >= seg - bpp || std::memcmp(f + checked, f + checked + bpp, seg - bpp - checked) == 0);
}
#else
bool exchangeRowStreamAvx512(std::uint8_t* f, std::uint8_t* b, std::uint8_t* rec, std::size_t seg, std::size_t bpp) {
    exchangeRowSse<true>(f, b, rec, seg);
    return oneValue(f, seg, bpp);
}
#endif

// One plane of a record into front and back over c, row by row so each row's
// second use comes from the cache; the replaced bytes may go into the record
// itself. Each row's entry in rows (by image row) notes whether it wrote one
// value all along, looked at in the front's row just written.
void restorePlane(std::uint8_t* (Surface::*frontRow)(int), std::uint8_t* (Surface::*backRow)(int), Surface& s,
                  const TkreRect& c, int bpp, const std::uint8_t* src, std::size_t srcStride, std::uint8_t* replaced,
                  Surface::RowWritten* rows, std::uint32_t serial) {
    const std::size_t seg = static_cast<std::size_t>(kre::width(c)) * bpp;
    const std::size_t left = static_cast<std::size_t>(c.Left) * bpp;
    const std::size_t pixel = static_cast<std::size_t>(bpp);
    auto note = [&](int y, const std::uint8_t* first, bool one) {
        Surface::RowWritten& w = rows[y];
        w.serial = serial;
        w.one = one;
        std::memcpy(w.value, first, pixel);
    };
    // A large region's back rows are not read again soon: they go straight to
    // memory instead of first being read into the cache only to be overwritten.
    const bool stream = seg * static_cast<std::size_t>(kre::height(c)) >= kStreamBytes;
    if (replaced == src) {
        // In place: one pass over each row, the bytes of both sides held in
        // registers between the read and the writes.
        const bool wide = stream && exchangeAvx512();
        for (int y = c.Top; y < c.Bottom; ++y) {
            std::uint8_t* rec = replaced + static_cast<std::size_t>(y - c.Top) * srcStride;
            std::uint8_t* f = (s.*frontRow)(y) + left;
            std::uint8_t* b = (s.*backRow)(y) + left;
            if (wide) {
                const bool one = exchangeRowStreamAvx512(f, b, rec, seg, pixel);
                if (rows) note(y, f, one);
                continue;
            }
            if (stream) exchangeRowSse<true>(f, b, rec, seg);
            else exchangeRowSse<false>(f, b, rec, seg);
            // The front's row holds what was written, still in the cache.
            if (rows) note(y, f, oneValue(f, seg, pixel));
        }
        if (stream) _mm_sfence();
        return;
    }
    for (int y = c.Top; y < c.Bottom; ++y) {
        const std::size_t at = static_cast<std::size_t>(y - c.Top) * srcStride;
        std::uint8_t* f = (s.*frontRow)(y) + left;
        if (replaced) std::memcpy(replaced + at, f, seg);
        std::memcpy(f, src + at, seg);
        if (stream) streamCopy((s.*backRow)(y) + left, src + at, seg);
        else std::memcpy((s.*backRow)(y) + left, src + at, seg);
        if (rows) note(y, f, oneValue(f, seg, pixel));
    }
    if (stream) _mm_sfence();
}

} // namespace

void Surface::restore(const TkreRect& r, const std::uint8_t* pixels, const std::uint8_t* alpha,
                      std::uint8_t* replacedPixels, std::uint8_t* replacedAlpha) {
    restoreRows(r, pixels, alpha, replacedPixels, replacedAlpha);
    restored(r, alpha != nullptr);
}

void Surface::restoreRows(const TkreRect& r, const std::uint8_t* pixels, const std::uint8_t* alpha,
                          std::uint8_t* replacedPixels, std::uint8_t* replacedAlpha) {
    if (!bound()) return;
    const TkreRect c = intersected(r, bounds());
    if (isEmpty(c)) return;
    const std::size_t w = static_cast<std::size_t>(kre::width(r));
    const std::size_t skip = static_cast<std::size_t>(c.Top - r.Top) * w + static_cast<std::size_t>(c.Left - r.Left);
    restorePlane(&Surface::frontRow, &Surface::backRowFilled, *this, c, 3, pixels + skip * 3, w * 3,
                 replacedPixels ? replacedPixels + skip * 3 : nullptr, colour_.written.data(), colour_.serial);
    if (!hasAlpha() || alpha_.empty()) return;
    if (alpha) {
        restorePlane(&Surface::frontAlphaRow, &Surface::backAlphaRowFilled, *this, c, 1, alpha + skip, w,
                     replacedAlpha ? replacedAlpha + skip : nullptr, alpha_.written.data(), alpha_.serial);
    } else if (replacedAlpha) {
        for (int y = c.Top; y < c.Bottom; ++y)
            std::memcpy(replacedAlpha + skip + static_cast<std::size_t>(y - c.Top) * w, frontAlphaRow(y) + c.Left,
                        static_cast<std::size_t>(kre::width(c)));
    }
}

void Surface::restored(const TkreRect& r, bool alphaWritten) {
    if (!bound()) return;
    const TkreRect c = intersected(r, bounds());
    if (!isEmpty(c)) {
        // Only the last restore's bands keep their pages.
        releaseKept(colour_, c);
        releaseKept(alpha_, c);
        noteWritten(colour_, c);
        settle(colour_, c, true);
        if (hasAlpha() && !alpha_.empty() && alphaWritten) {
            noteWritten(alpha_, c);
            settle(alpha_, c, true);
        }
        const std::size_t keptBytes = (static_cast<std::size_t>(colour_.kept) * static_cast<std::size_t>(colour_.stride) +
                                       static_cast<std::size_t>(alpha_.kept) * static_cast<std::size_t>(alpha_.stride)) *
                                      BandRows;
        if (keptBytes > gKeepLimit) releaseKept();
        if (keptBands() != 0 && gKeeping != this) {
            if (gKeeping) gKeeping->releaseKept();
            gKeeping = this;
        }
    }
    // What the rows noted holds for this restore only (0 is never a restore's).
    for (BackPlane* p : {&colour_, &alpha_})
        if (++p->serial == 0) p->serial = 1;
}

void Surface::addPending(const TkreRect& r) {
    pending_ = united(pending_, intersected(normalized(r), bounds()));
    pendingSet_ = true;
}

TkreRect Surface::regionToSettle() const {
    if (!editSet_ && !pendingSet_) return bounds();
    return united(editSet_ ? editRegion_ : TkreRect{0, 0, 0, 0}, pending_);
}

void Surface::clearRegions() {
    editRegion_ = pending_ = TkreRect{0, 0, 0, 0};
    editSet_ = pendingSet_ = false;
}

ZeroedBytes& Surface::strokeMask() {
    const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    if (strokeMask_.size() != n) {
        zeroedOfSize(strokeMask_, n);
        strokeMaskDirty_ = TkreRect{0, 0, 0, 0};
    }
    return strokeMask_;
}

void Surface::clearStrokeMask() {
    const TkreRect r = intersected(strokeMaskDirty_, bounds());
    if (strokeMask_.size() == static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_))
        for (int y = r.Top; y < r.Bottom; ++y)
            std::fill_n(strokeMask_.begin() + static_cast<std::ptrdiff_t>(y) * width_ + r.Left, r.Right - r.Left, std::uint8_t{0});
    strokeMaskDirty_ = TkreRect{0, 0, 0, 0};
}

void Surface::copyImageToBack(const std::uint8_t* pixels) {
    if (!bound() || !pixels) return;
    const TkreRect c = bounds();
    frontToBack(colour_, pixels, c);
    noteWritten(colour_, c);
    settle(colour_, c, false);
}

} // namespace kre
