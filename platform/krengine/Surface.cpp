#include "Surface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <new>
#include <optional>
#include <vector>

namespace kre {

bool Surface::bind(std::uint8_t* pixels, std::uint8_t* alpha, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return false;
    // Keep every byte offset well inside 64-bit and every row offset inside int.
    if (static_cast<long long>(width) * height > (1LL << 30) || width > (1 << 28)) return false;
    const int stride = paddedStride(width, 3);
    const int alphaStride = paddedStride(width, 1);
    ZeroedPages back;
    ZeroedPages backAlpha;
    try {
        back = ZeroedPages::copyOf(pixels, static_cast<std::size_t>(stride) * height);
        if (alpha) backAlpha = ZeroedPages::copyOf(alpha, static_cast<std::size_t>(alphaStride) * height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    front_ = pixels;
    frontAlpha_ = alpha;
    width_ = width;
    height_ = height;
    stride_ = stride;
    alphaStride_ = alphaStride;
    back_ = std::move(back);
    backAlpha_ = std::move(backAlpha);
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

bool allZero(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, p + i, 8);
        if (v) return false;
    }
    for (; i < n; ++i)
        if (p[i]) return false;
    return true;
}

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
            if (!allZero(src + at, len)) std::memcpy(dst + at, src + at, len);
        } else if (sz) {
            if (!allZero(dst + at, len)) std::memset(dst + at, 0, len);
        } else if (std::memcmp(dst + at, src + at, len) != 0) {
            std::memcpy(dst + at, src + at, len);
        }
        at += len;
    }
}

// Below this span a plane is copied without asking which pages are unbacked.
constexpr std::size_t AskFrom = std::size_t(1) << 20;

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

void Surface::copyFrontToBack(const TkreRect& r) {
    if (!bound()) return;
    copyRows(back_.data(), front_, stride_, 3, r);
    if (frontAlpha_ && !backAlpha_.empty()) copyRows(backAlpha_.data(), frontAlpha_, alphaStride_, 1, r);
}

void Surface::copyBackToFront(const TkreRect& r) {
    if (!bound()) return;
    copyRows(front_, back_.data(), stride_, 3, r);
    if (frontAlpha_ && !backAlpha_.empty()) copyRows(frontAlpha_, backAlpha_.data(), alphaStride_, 1, r);
}

namespace {

// Regions at least this large write the back copy past the cache.
constexpr std::size_t kStreamBytes = std::size_t(1) << 20;

// n bytes from src to dst, written past the cache.
void streamCopy(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    std::size_t i = std::min(n, (16 - (reinterpret_cast<std::uintptr_t>(dst) & 15)) & 15);
    std::memcpy(dst, src, i);
    for (; i + 16 <= n; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    std::memcpy(dst + i, src + i, n - i);
}

// One plane of a record into front and back over c, row by row so each row's
// second use comes from the cache; the replaced bytes may go into the record
// itself.
void restorePlane(std::uint8_t* (Surface::*frontRow)(int), std::uint8_t* (Surface::*backRow)(int), Surface& s,
                  const TkreRect& c, int bpp, const std::uint8_t* src, std::size_t srcStride, std::uint8_t* replaced) {
    const std::size_t seg = static_cast<std::size_t>(kre::width(c)) * bpp;
    const std::size_t left = static_cast<std::size_t>(c.Left) * bpp;
    // A large region's back rows are not read again soon: they go straight to
    // memory instead of first being read into the cache only to be overwritten.
    const bool stream = seg * static_cast<std::size_t>(kre::height(c)) >= kStreamBytes;
    if (replaced == src) {
        // In place: one pass over each row, the bytes of both sides held in
        // registers between the read and the writes.
        for (int y = c.Top; y < c.Bottom; ++y) {
            std::uint8_t* rec = replaced + static_cast<std::size_t>(y - c.Top) * srcStride;
            std::uint8_t* f = (s.*frontRow)(y) + left;
            std::uint8_t* b = (s.*backRow)(y) + left;
            std::size_t i = 0;
            if (stream) {
                // Bytes up to the back's first 16-byte boundary one by one.
                const std::size_t head =
                    std::min(seg, (16 - (reinterpret_cast<std::uintptr_t>(b) & 15)) & 15);
                for (; i < head; ++i) {
                    const std::uint8_t was = f[i];
                    f[i] = b[i] = rec[i];
                    rec[i] = was;
                }
                for (; i + 16 <= seg; i += 16) {
                    const __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i));
                    const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rec + i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(f + i), now);
                    _mm_stream_si128(reinterpret_cast<__m128i*>(b + i), now);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(rec + i), was);
                }
            } else {
                for (; i + 16 <= seg; i += 16) {
                    const __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i));
                    const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rec + i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(f + i), now);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), now);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(rec + i), was);
                }
            }
            for (; i < seg; ++i) {
                const std::uint8_t was = f[i];
                f[i] = b[i] = rec[i];
                rec[i] = was;
            }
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
    }
    if (stream) _mm_sfence();
}

} // namespace

void Surface::restore(const TkreRect& r, const std::uint8_t* pixels, const std::uint8_t* alpha,
                      std::uint8_t* replacedPixels, std::uint8_t* replacedAlpha) {
    if (!bound()) return;
    const TkreRect c = intersected(r, bounds());
    if (isEmpty(c)) return;
    const std::size_t w = static_cast<std::size_t>(kre::width(r));
    const std::size_t skip = static_cast<std::size_t>(c.Top - r.Top) * w + static_cast<std::size_t>(c.Left - r.Left);
    restorePlane(&Surface::frontRow, &Surface::backRow, *this, c, 3, pixels + skip * 3, w * 3,
                 replacedPixels ? replacedPixels + skip * 3 : nullptr);
    if (!hasAlpha() || backAlpha_.empty()) return;
    if (alpha) {
        restorePlane(&Surface::frontAlphaRow, &Surface::backAlphaRow, *this, c, 1, alpha + skip, w,
                     replacedAlpha ? replacedAlpha + skip : nullptr);
    } else if (replacedAlpha) {
        for (int y = c.Top; y < c.Bottom; ++y)
            std::memcpy(replacedAlpha + skip + static_cast<std::size_t>(y - c.Top) * w, frontAlphaRow(y) + c.Left,
                        static_cast<std::size_t>(kre::width(c)));
    }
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

} // namespace kre
