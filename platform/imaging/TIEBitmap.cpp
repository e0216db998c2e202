/*
 * Keeps pixels in one buffer whose rows run bottom-up, are padded to four bytes and hold colour as
 * B, G, R, with an optional alpha plane that is itself an 8-bit TIEBitmap of the same size.
 * Buffers come from allocate, which drops the alpha plane; AlphaChannel makes a new opaque one
 * when first asked. Copies and blends clip their rectangles to both bitmaps through clipCopy.
 * Scaling is handed to TIEResampler, mixing of colours to TIEBlender and perspective to OpenCV,
 * while conversion from colour QImages is split into row ranges by TIEParallel.
 */
#include "imaging/TIEBitmap.h"

#include "imaging/TIEBlender.h"
#include "imaging/TIEParallel.h"
#include "imaging/TIEResampler.h"

#include <QTransform>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <new>
#ifdef __linux__
#include <sys/mman.h>
#endif
#include <vector>

namespace {

// Zero for ie1g and ienull, whose pixels have no byte address; CopyRectTo uses that to turn them
// away.
int bytesPerPixel(TIEPixelFormat f) {
    switch (f) {
    case ie24RGB: return 3;
    case ie8g: case ie8p: return 1;
    case ie32f: return 4;
    default: return 0;
    }
}

// Rounds a row up to a multiple of four: 5 pixels of ie24RGB take 15 bytes and get 16, 9 pixels of
// ie1g take 2 and get 4. The sum is done in 64 bits so that the product cannot overflow before
// rounding.
int rowBytes(int width, TIEPixelFormat f) {
    const std::int64_t bytes = f == ie1g ? (std::int64_t(width) + 7) / 8 : std::int64_t(width) * bytesPerPixel(f);
    return int((bytes + 3) & ~std::int64_t(3));
}

// The part of a w x h rectangle at (sx, sy) -> (dx, dy) that lies inside both bitmaps.
bool clipCopy(int srcW, int srcH, int dstW, int dstH, int& sx, int& sy, int& dx, int& dy, int& w, int& h) {
    // A start left of the source moves both sides by the same amount, so pixels stay paired: sx
    // -3, dx 10, w 20 becomes sx 0, dx 13, w 17.
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    // Now the same for the destination: sx 0, dx -5, w 17 becomes sx 5, dx 0, w 12. These steps
    // only raise sx and sy, so they cannot undo the ones above.
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    // The far edges are cut last, from the corrected starts. A rectangle wholly outside ends with
    // a size of zero or less, which the return value reports.
    w = std::min({w, srcW - sx, dstW - dx});
    h = std::min({h, srcH - sy, dstH - dy});
    return w > 0 && h > 0;
}

// Describes r from its top row with a negative stride, because the next row down lies at a lower
// address. The rectangle must already be clipped to the bitmap.
TIEResampler::ConstPlane constPlane(const TIEBitmap& b, const TRect& r, int channels) {
    return {b.ScanLine(r.Top) + r.Left * channels, -std::ptrdiff_t(b.RowLen()), r.Width(), r.Height()};
}

// Large buffers are mapped fresh from the system, aligned to 2 MB and offered huge pages:
// a 24-megapixel bitmap then takes a few dozen page faults instead of tens of thousands
// when it is first written, and the engine's loops over it miss the TLB less. Fresh
// mappings read as zero, so a cleared bitmap costs no memory until its pages are
// written (a transparent layer's alpha channel stays zero over most of the layer).
constexpr std::size_t HugePage = std::size_t(2) << 20;

// The buffer and, for a mapping, its length (0 for a heap block). The memory is zero
// when zeroed comes back true.
std::uint8_t* allocateBuffer(std::size_t size, std::size_t& mapped, bool& zeroed) {
    mapped = 0;
    zeroed = false;
#ifdef __linux__
    // Below 4 MB the heap serves the request, and mapped stays 0 to tell FreeBuffer so.
    if (size >= 2 * HugePage) {
        const std::size_t rounded = (size + HugePage - 1) / HugePage * HugePage;
        // One spare 2 MB is mapped on top, so that an aligned start with the full rounded length
        // behind it is sure to lie inside. A request of 5 MB is rounded to 6 and maps 8.
        void* m = mmap(nullptr, rounded + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return nullptr;
        // Keep only the 2 MB-aligned part.
        auto* base = static_cast<std::uint8_t*>(m);
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base);
        // A mapping that starts 0.5 MB past a boundary gives back 1.5 MB in front and 0.5 MB
        // behind. One that is already aligned gives back nothing in front and the whole spare 2 MB
        // behind.
        const std::size_t head = (HugePage - at % HugePage) % HugePage;
        if (head) munmap(base, head);
        const std::size_t tail = HugePage - head;
        if (tail) munmap(base + head + rounded, tail);
        std::uint8_t* p = base + head;
        // Only a hint: if the system declines it, the mapping works with ordinary pages, so the
        // result is not checked.
        madvise(p, rounded, MADV_HUGEPAGE);
        mapped = rounded;
        zeroed = true;
        return p;
    }
#endif
    return static_cast<std::uint8_t*>(std::malloc(size));
}

}  // namespace

// The deleter must match the way the memory was obtained: a nonzero mapped is the exact length
// left after trimming and goes to munmap, zero means a malloc block.
void TIEBitmap::FreeBuffer::operator()(std::uint8_t* p) const {
#ifdef __linux__
    if (mapped) {
        munmap(p, mapped);
        return;
    }
#endif
    std::free(p);
}

TIEBitmap::TIEBitmap() = default;

TIEBitmap::TIEBitmap(int width, int height, TIEPixelFormat format) { Allocate(width, height, format); }

TIEBitmap::TIEBitmap(TIEBitmap&& other) noexcept = default;
TIEBitmap& TIEBitmap::operator=(TIEBitmap&& other) noexcept = default;
TIEBitmap::~TIEBitmap() = default;

bool TIEBitmap::Allocate(int width, int height, TIEPixelFormat format) {
    return allocate(width, height, format, true);
}

// Sets size and format, and drops the alpha plane even when the pixel buffer is reused. Without
// clear the pixels are undefined, which suits callers that overwrite them all. A refused size or a
// lack of memory leaves the bitmap empty and returns false.
bool TIEBitmap::allocate(int width, int height, TIEPixelFormat format, bool clear) {
    m_alpha.reset();
    // The order matters: the 64-bit product is tested against MaxPixels before the plain int
    // product is formed. An ienull bitmap is accepted only when it has no pixels.
    if (width < 0 || height < 0 || width > MaxSide || height > MaxSide ||
        std::int64_t(width) * height > MaxPixels || (format == ienull && width * height != 0)) {
        FreeImage();
        return false;
    }
    const int rowLen = rowBytes(width, format);
    const std::size_t size = std::size_t(rowLen) * std::size_t(height);
    // Equal byte size, format and width also mean equal height, so the buffer can stay. Otherwise
    // it is replaced, and row pointers taken earlier are no longer valid.
    if (m_data && size == ByteSize() && format == m_format && width == m_width) {
        if (clear) std::memset(m_data.get(), 0, size);
    } else {
        std::unique_ptr<std::uint8_t, FreeBuffer> data;
        if (size > 0) {
            std::size_t mapped = 0;
            bool zeroed = false;
            std::uint8_t* p = allocateBuffer(size, mapped, zeroed);
            if (!p) { FreeImage(); return false; }
            data = std::unique_ptr<std::uint8_t, FreeBuffer>(p, FreeBuffer{mapped});
            // A fresh mapping is zero already; writing zeros to it would touch its pages and use
            // up the memory it saves.
            if (clear && !zeroed) std::memset(data.get(), 0, size);
        }
        // The old buffer is released only here, so during a change of size both exist for a
        // moment. For an empty bitmap the new pointer is null while width and height are still
        // recorded.
        m_data = std::move(data);
    }
    m_width = width;
    m_height = height;
    m_rowLen = rowLen;
    m_format = format;
    return true;
}

void TIEBitmap::FreeImage() {
    m_data.reset();
    m_alpha.reset();
    m_width = m_height = m_rowLen = 0;
    m_format = ienull;
}

// Makes a deep copy, including the alpha plane. The self test is needed because allocate would
// drop this bitmap's alpha before it could be copied.
void TIEBitmap::Assign(const TIEBitmap& source) {
    if (&source == this) return;
    if (!allocate(source.m_width, source.m_height, source.m_format, false)) return;
    if (ByteSize()) std::memcpy(m_data.get(), source.m_data.get(), ByteSize());
    if (source.m_alpha) {
        m_alpha = std::make_unique<TIEBitmap>();
        m_alpha->Assign(*source.m_alpha);
    }
}

// Takes grey images to ie8g and the rest to ie24RGB, with an alpha plane if the image can hold
// transparency. A null image returns false and leaves the bitmap as it was.
bool TIEBitmap::AssignImage(const QImage& image) {
    if (image.isNull()) return false;
    // An indexed image with grey colours but a transparent entry takes the colour route below,
    // since the grey route carries no alpha.
    const bool grey = image.format() == QImage::Format_Grayscale8 ||
                      image.format() == QImage::Format_Grayscale16 ||
                      (image.format() == QImage::Format_Indexed8 && image.allGray() && !image.hasAlphaChannel());
    const int w = image.width(), h = image.height();
    if (grey) {
        const QImage g = image.format() == QImage::Format_Grayscale8 ? image
                                                                      : image.convertToFormat(QImage::Format_Grayscale8);
        if (!allocate(w, h, ie8g, false)) return false;
        // Copied row by row because QImage runs top-down and may pad its rows differently.
        for (int y = 0; y < h; ++y) std::memcpy(ScanLine(y), g.constScanLine(y), std::size_t(w));
        return true;
    }
    const bool alpha = image.hasAlphaChannel();
    if (image.format() == QImage::Format_RGB888 || image.format() == QImage::Format_BGR888) {
        // What the JPEG reader gives: three bytes a pixel already, so one pass puts them in
        // place without a 32-bit copy of the whole picture in between.
        if (!allocate(w, h, ie24RGB, false)) return false;
        const bool swap = image.format() == QImage::Format_RGB888;
        TIEParallel::ForRows(h, TIEParallel::ChunksFor((long long)w * h), [&](int y0, int y1, int) {
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* s = image.constScanLine(y);
                std::uint8_t* d = ScanLine(y);
                // BGR888 has the byte order of ie24RGB, so the row is copied whole; RGB888 needs
                // red and blue exchanged.
                if (!swap) {
                    std::memcpy(d, s, std::size_t(w) * 3);
                    continue;
                }
                for (int x = 0; x < w; ++x, s += 3, d += 3) {
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                }
            }
        });
        return true;
    }
    // The 32-bit formats chosen here hold straight colour, so premultiplied images have their
    // colour divided by alpha again in the conversion.
    const QImage src = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                           ? image
                           : image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (src.isNull() || !allocate(w, h, ie24RGB, false)) return false;
    // Made before the rows are split up, as AlphaChannel creates the plane on demand and the row
    // workers must all find the same one.
    TIEBitmap* a = alpha ? AlphaChannel() : nullptr;
    if (alpha && !a) return false;
    TIEParallel::ForRows(h, TIEParallel::ChunksFor((long long)w * h), [&](int y0, int y1, int) {
        for (int y = y0; y < y1; ++y) {
            const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
            std::uint8_t* d = ScanLine(y);
            for (int x = 0; x < w; ++x, d += 3) {
                const QRgb p = s[x];
                d[0] = std::uint8_t(qBlue(p));
                d[1] = std::uint8_t(qGreen(p));
                d[2] = std::uint8_t(qRed(p));
            }
            if (a) {
                std::uint8_t* ad = a->ScanLine(y);
                for (int x = 0; x < w; ++x) ad[x] = std::uint8_t(qAlpha(s[x]));
            }
        }
    });
    return true;
}

int TIEBitmap::BitCount() const {
    switch (m_format) {
    case ie1g: return 1;
    case ie8g: case ie8p: return 8;
    case ie24RGB: return 24;
    case ie32f: return 32;
    default: return 0;
    }
}

int TIEBitmap::ChannelCount() const { return m_format == ie24RGB ? 3 : (m_format == ienull ? 0 : 1); }

// Gives the padding bytes at the end of a row: 5 pixels of ie24RGB fill 15 of 16 bytes, so 1.
int TIEBitmap::GetAlignment() const {
    if (m_format != ie24RGB && m_format != ie8g && m_format != ie8p) return 0;
    return m_rowLen - m_width * bytesPerPixel(m_format);
}

// The coordinates are not tested here and must lie inside the bitmap. Eight-bit formats give their
// byte in all three channels, and other formats give black.
TColor TIEBitmap::Pixel(int x, int y) const {
    const std::uint8_t* p = ScanLine(y);
    if (m_format == ie24RGB) { p += x * 3; return RGB(p[2], p[1], p[0]); }
    if (m_format == ie8g || m_format == ie8p) return RGB(p[x], p[x], p[x]);
    return clBlack;
}

void TIEBitmap::SetPixel(int x, int y, TColor c) {
    std::uint8_t* p = ScanLine(y);
    if (m_format == ie24RGB) {
        p += x * 3;
        p[0] = std::uint8_t(GetBValue(c)); p[1] = std::uint8_t(GetGValue(c)); p[2] = std::uint8_t(GetRValue(c));
    } else if (m_format == ie8g || m_format == ie8p) {
        // Only the red part is stored, so callers pass a grey as RGB(v, v, v).
        p[x] = std::uint8_t(GetRValue(c));
    }
}

// Creates the plane on the first call, fully opaque so that the picture looks the same as before.
// Null means that it could not be allocated. Code that only wants to know whether there is alpha
// looks at m_alpha instead.
TIEBitmap* TIEBitmap::AlphaChannel() {
    if (!m_alpha) {
        auto a = std::make_unique<TIEBitmap>();
        if (!a->Allocate(m_width, m_height, ie8g)) return nullptr;
        if (a->ByteSize()) std::memset(a->Bits(), 255, a->ByteSize());
        m_alpha = std::move(a);
    }
    return m_alpha.get();
}

// Without merge, or in a format other than ie24RGB, the plane is simply dropped and the stored
// colours show unblended.
void TIEBitmap::RemoveAlphaChannel(bool merge, TColor background) {
    if (!m_alpha) return;
    if (merge && m_format == ie24RGB) {
        const std::uint8_t bg[3] = {std::uint8_t(GetBValue(background)), std::uint8_t(GetGValue(background)),
                                    std::uint8_t(GetRValue(background))};
        for (int y = 0; y < m_height; ++y) {
            std::uint8_t* p = ScanLine(y);
            const std::uint8_t* a = m_alpha->ScanLine(y);
            // Adding 127 rounds to the nearest value: colour 200 over black at alpha 128 gives
            // (25600 + 127) / 255 = 100.
            for (int x = 0; x < m_width; ++x, p += 3)
                for (int c = 0; c < 3; ++c) p[c] = std::uint8_t((p[c] * a[x] + bg[c] * (255 - a[x]) + 127) / 255);
        }
    }
    m_alpha.reset();
}

bool TIEBitmap::SetAlphaChannel(const TIEBitmap& grey) {
    if (grey.m_format != ie8g || grey.m_width != m_width || grey.m_height != m_height) return false;
    TIEBitmap* a = AlphaChannel();
    if (!a) return false;
    // The caller may pass this bitmap's own alpha plane, which then needs no copy. Equal width and
    // format mean equal row length, so the buffers can be copied whole, padding included.
    if (a != &grey && a->ByteSize()) std::memcpy(a->Bits(), grey.Bits(), a->ByteSize());
    return true;
}

void TIEBitmap::Fill(TColor c) { FillRect(TRect(0, 0, m_width, m_height), c); }

// Corners may come in either order and may lie outside. In 8-bit formats the red part of the
// colour is the value, which AlphaFillRect relies on.
void TIEBitmap::FillRect(const TRect& r0, TColor c) {
    const TRect r = r0.Normalized().Intersected(TRect(0, 0, m_width, m_height));
    if (r.IsEmpty()) return;
    if (m_format == ie24RGB) {
        const std::uint8_t px[3] = {std::uint8_t(GetBValue(c)), std::uint8_t(GetGValue(c)), std::uint8_t(GetRValue(c))};
        for (int y = r.Top; y < r.Bottom; ++y) {
            std::uint8_t* p = ScanLine(y) + r.Left * 3;
            for (int x = r.Left; x < r.Right; ++x, p += 3) { p[0] = px[0]; p[1] = px[1]; p[2] = px[2]; }
        }
    } else if (m_format == ie8g || m_format == ie8p) {
        for (int y = r.Top; y < r.Bottom; ++y) std::memset(ScanLine(y) + r.Left, GetRValue(c), std::size_t(r.Width()));
    }
}

void TIEBitmap::AlphaFill(std::uint8_t value) { AlphaFillRect(TRect(0, 0, m_width, m_height), value); }

void TIEBitmap::AlphaFillRect(const TRect& r, std::uint8_t value) {
    if (!m_alpha && value == 0 && (m_width & 3) == 0 &&
        r.Normalized().Intersected(TRect(0, 0, m_width, m_height)) == TRect(0, 0, m_width, m_height)) {
        // A new channel cleared over the whole bitmap (rows without padding): made zero
        // at once rather than opaque and then cleared, so its untouched pages cost nothing.
        auto a = std::make_unique<TIEBitmap>();
        if (a->Allocate(m_width, m_height, ie8g)) m_alpha = std::move(a);
        return;
    }
    if (TIEBitmap* a = AlphaChannel()) a->FillRect(r, RGB(value, value, value));
}

// Both bitmaps must share a format. The alpha is copied after the pixels with the clipped
// rectangle; a destination without alpha gets an opaque plane first, so its pixels outside the
// rectangle stay visible. If the source has no alpha, the destination's is left alone.
void TIEBitmap::CopyRectTo(TIEBitmap& dest, int sx, int sy, int dx, int dy, int w, int h, bool copyAlpha) const {
    if (m_format != dest.m_format || bytesPerPixel(m_format) == 0) return;
    if (!clipCopy(m_width, m_height, dest.m_width, dest.m_height, sx, sy, dx, dy, w, h)) return;
    const int bpp = bytesPerPixel(m_format);
    for (int y = 0; y < h; ++y)
        std::memmove(dest.ScanLine(dy + y) + dx * bpp, ScanLine(sy + y) + sx * bpp, std::size_t(w) * bpp);
    if (copyAlpha && m_alpha)
        if (TIEBitmap* da = dest.AlphaChannel()) m_alpha->CopyRectTo(*da, sx, sy, dx, dy, w, h, false);
}

void TIEBitmap::MergeAlphaRectTo(TIEBitmap& dest, int sx, int sy, int dx, int dy, int w, int h,
                                 TIEMergeMethod method) const {
    if (!clipCopy(m_width, m_height, dest.m_width, dest.m_height, sx, sy, dx, dy, w, h)) return;
    // Asked for only after clipping, so a rectangle that misses the bitmap creates no plane.
    TIEBitmap* da = dest.AlphaChannel();
    if (!da) return;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = m_alpha ? m_alpha->ScanLine(sy + y) + sx : nullptr;
        std::uint8_t* d = da->ScanLine(dy + y) + dx;
        for (int x = 0; x < w; ++x) {
            // A source without alpha counts as opaque: iemmMax then sets the destination to 255,
            // and iemmMin leaves it unchanged.
            const std::uint8_t v = s ? s[x] : 255;
            d[x] = method == iemmMax ? std::max(d[x], v) : std::min(d[x], v);
        }
    }
}

// The source rectangle is cut to the bitmap while the destination keeps its size, so what is left
// of the source fills the whole of dr0. Colour and alpha are resampled separately with the same
// filter.
void TIEBitmap::StretchRectTo(TIEBitmap& dest, const TRect& dr0, const TRect& sr0, TResampleFilter filter,
                              bool withAlpha) const {
    if (m_format != dest.m_format || (m_format != ie24RGB && m_format != ie8g)) return;
    const TRect sr = sr0.Normalized().Intersected(TRect(0, 0, m_width, m_height));
    const TRect dr = dr0.Normalized();
    if (sr.IsEmpty() || dr.IsEmpty()) return;
    const int ch = ChannelCount();
    const bool clipped = !(TRect(0, 0, dest.m_width, dest.m_height).Intersected(dr) == dr);
    // A destination that crosses the edge is resampled whole into a temporary, then copied.
    TIEBitmap tmp;
    TIEBitmap* target = &dest;
    TRect tr = dr;
    // Cutting the destination rectangle itself would change the scale, so the temporary has the
    // full size and CopyRectTo does the cutting.
    if (clipped) {
        if (!tmp.Allocate(dr.Width(), dr.Height(), m_format)) return;
        target = &tmp;
        tr = TRect(0, 0, dr.Width(), dr.Height());
    }
    TIEResampler::Resample(constPlane(*this, sr, ch),
                           {target->ScanLine(tr.Top) + tr.Left * ch, -std::ptrdiff_t(target->RowLen()), tr.Width(), tr.Height()},
                           ch, filter);
    const bool alpha = withAlpha && m_alpha;
    if (alpha) {
        TIEBitmap* ta = target->AlphaChannel();
        if (!ta) return;
        TIEResampler::Resample(constPlane(*m_alpha, sr, 1),
                               {ta->ScanLine(tr.Top) + tr.Left, -std::ptrdiff_t(ta->RowLen()), tr.Width(), tr.Height()},
                               1, filter);
    }
    if (clipped) tmp.CopyRectTo(dest, 0, 0, dr.Left, dr.Top, dr.Width(), dr.Height(), alpha);
}

// Blends a rectangle, scaled if the sizes differ, into an ie24RGB destination. The source pixel's
// alpha, transparency and opacity multiply into one weight; a destination without alpha is treated
// as opaque and gets no plane.
void TIEBitmap::RenderToTIEBitmap(TIEBitmap& dest, const TRect& dr0, const TRect& sr0, bool useAlpha,
                                  int transparency, double opacity, TResampleFilter filter,
                                  TIERenderOperation op) const {
    if (m_format != ie24RGB || dest.m_format != ie24RGB) return;
    const TRect sr = sr0.Normalized().Intersected(TRect(0, 0, m_width, m_height));
    const TRect dr = dr0.Normalized();
    if (sr.IsEmpty() || dr.IsEmpty()) return;
    // Despite its name, a transparency of 255 is full strength: 255 at opacity 0.5 gives 128. Zero
    // draws nothing.
    const int weight = std::clamp(int(transparency * std::clamp(opacity, 0.0, 1.0) + 0.5), 0, 255);
    if (weight == 0) return;
    // Bring the source to the destination size first, then blend row by row.
    const TIEBitmap* src = this;
    TRect s = sr;
    TIEBitmap scaled;
    if (sr.Width() != dr.Width() || sr.Height() != dr.Height()) {
        if (!scaled.Allocate(dr.Width(), dr.Height(), ie24RGB)) return;
        StretchRectTo(scaled, TRect(0, 0, dr.Width(), dr.Height()), sr, filter, useAlpha);
        src = &scaled;
        s = TRect(0, 0, dr.Width(), dr.Height());
    }
    int sx = s.Left, sy = s.Top, dx = dr.Left, dy = dr.Top, w = dr.Width(), h = dr.Height();
    if (!clipCopy(src->m_width, src->m_height, dest.m_width, dest.m_height, sx, sy, dx, dy, w, h)) return;
    const TIEBitmap* sa = useAlpha ? src->m_alpha.get() : nullptr;
    TIEBitmap* da = dest.m_alpha.get();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* a = sa ? sa->ScanLine(sy + y) + sx : nullptr;
        const std::uint8_t* sp = src->ScanLine(sy + y) + sx * 3;
        std::uint8_t* dp = dest.ScanLine(dy + y) + dx * 3;
        if (!da) {
            TIEBlender::BlendRow(op, sp, a, weight, dp, 3, w, dy + y);
            continue;
        }
        // A destination with alpha: the operation applies where the destination is opaque,
        // the source shows as it is where the destination is clear, and alpha adds up
        // (source over destination).
        std::uint8_t* dA = da->ScanLine(dy + y) + dx;
        for (int x = 0; x < w; ++x, sp += 3, dp += 3) {
            // The pixel's own alpha times the common weight: 128 and 128 give 16511 / 255 = 64.
            const int s8 = ((a ? a[x] : 255) * weight + 127) / 255;
            // Skipping here also keeps outA above zero for the division below.
            if (s8 == 0) continue;
            const int d8 = dA[x];
            std::uint8_t blended[3];
            TIEBlender::BlendPixel(op, sp, dp, blended, dy + y);
            // Two half-covered pixels add up to more than either: s8 128 and d8 128 give 128 + 64
            // = 192.
            const int outA = s8 + (d8 * (255 - s8) + 127) / 255;
            for (int c = 0; c < 3; ++c) {
                const int seen = (blended[c] * d8 + sp[c] * (255 - d8) + 127) / 255;
                const int under = dp[c] * d8 * (255 - s8) / 255;
                // Dividing by outA turns the weighted sum back into straight colour. Over a clear
                // pixel d8 is 0, so seen is the source colour, under is 0, outA equals s8 and the
                // source colour is stored unchanged.
                dp[c] = std::uint8_t(std::clamp((seen * s8 + under + outA / 2) / outA, 0, 255));
            }
            dA[x] = std::uint8_t(outA);
        }
    }
}

// With alpha the picture is blended; without it the pixels are copied as they are, and the
// destination's alpha is not touched.
void TIEBitmap::DrawToTIEBitmap(TIEBitmap& dest, int x, int y) const {
    if (m_format == ie24RGB && dest.m_format == ie24RGB && m_alpha) {
        RenderToTIEBitmap(dest, TRect(x, y, x + m_width, y + m_height), TRect(0, 0, m_width, m_height));
        return;
    }
    CopyRectTo(dest, 0, 0, x, y, m_width, m_height, false);
}

// Corners go clockwise on screen from the picture's top left: top right, bottom right, bottom
// left. Only the colours of dest change, not its alpha.
void TIEBitmap::DrawPerspective(TIEBitmap& dest, const TPoint corners[4]) const {
    if (m_format != ie24RGB || dest.m_format != ie24RGB || IsEmpty() || dest.IsEmpty()) return;
    int minX = corners[0].X, maxX = corners[0].X, minY = corners[0].Y, maxY = corners[0].Y;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, corners[i].X); maxX = std::max(maxX, corners[i].X);
        minY = std::min(minY, corners[i].Y); maxY = std::max(maxY, corners[i].Y);
    }
    // The right and bottom edges are exclusive, hence the added one. Warping only this clipped box
    // saves work, and the corners are shifted by its origin to match.
    const TRect box = TRect(minX, minY, maxX + 1, maxY + 1).Intersected(TRect(0, 0, dest.m_width, dest.m_height));
    if (box.IsEmpty()) return;
    // Warp upright copies (OpenCV is top-down) into the part of dest the quadrangle covers.
    auto upright = [](const TIEBitmap& b, int type) {
        cv::Mat m(b.m_height, b.m_width, type);
        const int bytes = b.m_width * (type == CV_8UC3 ? 3 : 1);
        for (int y = 0; y < b.m_height; ++y) std::memcpy(m.ptr(y), b.ScanLine(y), std::size_t(bytes));
        return m;
    };
    // Corners are pixel edges; OpenCV puts pixel i's centre at i, hence the half pixels.
    const float w = float(m_width), h = float(m_height);
    const cv::Point2f from[4] = {{-0.5f, -0.5f}, {w - 0.5f, -0.5f}, {w - 0.5f, h - 0.5f}, {-0.5f, h - 0.5f}};
    cv::Point2f to[4];
    for (int i = 0; i < 4; ++i)
        to[i] = cv::Point2f(float(corners[i].X - box.Left) - 0.5f, float(corners[i].Y - box.Top) - 0.5f);
    const cv::Mat M = cv::getPerspectiveTransform(from, to);
    const cv::Size size(box.Width(), box.Height());
    cv::Mat colour, alpha;
    // Repeating the border colour keeps edge pixels from mixing with black. The alpha warped
    // below, with zero outside, gives the quadrangle its shape and soft edge, which is why an
    // opaque plane is made when the source has none.
    cv::warpPerspective(upright(*this, CV_8UC3), colour, M, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    const cv::Mat srcAlpha = m_alpha ? upright(*m_alpha, CV_8UC1) : cv::Mat(m_height, m_width, CV_8UC1, cv::Scalar(255));
    cv::warpPerspective(srcAlpha, alpha, M, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    for (int y = 0; y < box.Height(); ++y) {
        const std::uint8_t* s = colour.ptr(y);
        const std::uint8_t* a = alpha.ptr(y);
        std::uint8_t* d = dest.ScanLine(box.Top + y) + box.Left * 3;
        for (int x = 0; x < box.Width(); ++x, s += 3, d += 3) {
            if (!a[x]) continue;
            for (int c = 0; c < 3; ++c) d[c] = std::uint8_t(d[c] + a[x] * (s[c] - d[c]) / 256);
        }
    }
}

// The mask is a switch, not a weight: any nonzero value copies the whole pixel. The three bitmaps
// are lined up at their top left corners, and only their common area is used.
void TIEBitmap::CopyWithMask(TIEBitmap& dest, const TIEBitmap& mask) const {
    if (m_format != dest.m_format || mask.m_format != ie8g) return;
    const int bpp = bytesPerPixel(m_format);
    const int w = std::min({m_width, dest.m_width, mask.m_width});
    const int h = std::min({m_height, dest.m_height, mask.m_height});
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* m = mask.ScanLine(y);
        const std::uint8_t* s = ScanLine(y);
        std::uint8_t* d = dest.ScanLine(y);
        for (int x = 0; x < w; ++x)
            if (m[x]) std::memcpy(d + x * bpp, s + x * bpp, std::size_t(bpp));
    }
}

// Wraps the buffer without copying, so the image must not outlive it or be used after a
// reallocation. Its first row is the bottom of the picture, so it appears upside down; drawing
// through FlipTransform sets it upright.
QImage TIEBitmap::RawQImage() {
    if (IsEmpty()) return {};
    if (m_format == ie24RGB) return QImage(m_data.get(), m_width, m_height, m_rowLen, QImage::Format_BGR888);
    if (m_format == ie8g) return QImage(m_data.get(), m_width, m_height, m_rowLen, QImage::Format_Grayscale8);
    return {};
}

// Maps y to height - y: with height 100, the edge at 0 goes to 100 and the one at 100 to 0.
QTransform TIEBitmap::FlipTransform(int height) { return QTransform(1, 0, 0, -1, 0, height); }

// Returns an upright image with its own memory, independent of this bitmap. Grey stays grey
// without alpha, and colour becomes RGB888, or ARGB32 with straight alpha when there is a plane.
QImage TIEBitmap::CopyToQImage() const {
    if (IsEmpty() || (m_format != ie24RGB && m_format != ie8g)) return {};
    if (m_format == ie8g) {
        QImage img(m_width, m_height, QImage::Format_Grayscale8);
        for (int y = 0; y < m_height; ++y) std::memcpy(img.scanLine(y), ScanLine(y), std::size_t(m_width));
        return img;
    }
    if (!m_alpha) {
        QImage img(m_width, m_height, QImage::Format_RGB888);
        for (int y = 0; y < m_height; ++y) {
            const std::uint8_t* s = ScanLine(y);
            std::uint8_t* d = img.scanLine(y);
            for (int x = 0; x < m_width; ++x, s += 3, d += 3) { d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; }
        }
        return img;
    }
    QImage img(m_width, m_height, QImage::Format_ARGB32);
    for (int y = 0; y < m_height; ++y) {
        const std::uint8_t* s = ScanLine(y);
        const std::uint8_t* a = m_alpha->ScanLine(y);
        QRgb* d = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < m_width; ++x, s += 3) d[x] = qRgba(s[2], s[1], s[0], a[x]);
    }
    return img;
}
