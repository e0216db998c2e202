#pragma once
#include "imaging/IETypes.h"
#include "vcl/TColor.h"
#include "vcl/TPoint.h"
#include "vcl/TRect.h"

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>

// A bitmap whose memory is shared with the painting engine, the scripting engine and
// the program's own pixel loops:
// - rows run bottom-up: the last scan line (row Height()-1) starts the buffer, row 0 ends it;
// - each row is padded to a multiple of 4 bytes (RowLen());
// - 24-bit pixels are stored B, G, R;
// - the alpha channel is a separate 8-bit grey bitmap with the same row layout, or absent.
// The buffer never moves while the bitmap keeps its size and format, because the engine
// keeps buffer addresses after they are handed over. Copies are explicit (Assign).
class TIEBitmap {
public:
    // The largest bitmap we allocate: beyond this a file or a request is refused.
    static constexpr std::int64_t MaxPixels = std::int64_t(1) << 28;
    static constexpr int MaxSide = 65535;

    TIEBitmap();
    TIEBitmap(int width, int height, TIEPixelFormat format = ie24RGB);
    TIEBitmap(const TIEBitmap&) = delete;
    TIEBitmap& operator=(const TIEBitmap&) = delete;
    TIEBitmap(TIEBitmap&& other) noexcept;
    TIEBitmap& operator=(TIEBitmap&& other) noexcept;
    ~TIEBitmap();

    // Sizes the bitmap; the pixels are zero (black), any alpha channel is dropped.
    // Refuses (false, bitmap left empty) a size that is negative or beyond MaxPixels/MaxSide.
    bool Allocate(int width, int height, TIEPixelFormat format = ie24RGB);
    // Empties the bitmap (0 x 0) and drops the alpha channel.
    void FreeImage();
    // Deep copy of pixels, format and alpha channel.
    void Assign(const TIEBitmap& source);
    // A bitmap holding a copy of a Qt image: 8-bit grey images stay grey, everything else
    // becomes 24-bit; an image with an alpha channel gets one here. False when the image
    // is null or too large.
    bool AssignImage(const QImage& image);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    TIEPixelFormat PixelFormat() const { return m_format; }
    bool IsEmpty() const { return m_width == 0 || m_height == 0; }
    int BitCount() const;
    int ChannelCount() const;
    // Bytes of one row including the padding to 4 bytes.
    int RowLen() const { return m_rowLen; }
    // Bytes that pad a row to 4: 0-3 for 24-bit, 8-bit grey and palette; 0 for the others.
    int GetAlignment() const;
    std::size_t ByteSize() const { return std::size_t(m_rowLen) * std::size_t(m_height); }

    // Start of the buffer, which is the last scan line.
    std::uint8_t* Bits() { return m_data.get(); }
    const std::uint8_t* Bits() const { return m_data.get(); }
    // Row y counted from the top (0 is the top row, stored at the end of the buffer).
    std::uint8_t* ScanLine(int y) { return m_data.get() + std::size_t(m_height - 1 - y) * m_rowLen; }
    const std::uint8_t* ScanLine(int y) const {
        return m_data.get() + std::size_t(m_height - 1 - y) * m_rowLen;
    }

    // Colour of a pixel as 0x00BBGGRR; grey pixels give grey colours. No range check.
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor c);

    // Alpha channel: a separate 8-bit grey bitmap of the same size.
    bool HasAlphaChannel() const { return m_alpha != nullptr; }
    // The alpha channel, made fully opaque (255) when there was none.
    TIEBitmap* AlphaChannel();
    const TIEBitmap* AlphaChannelOrNull() const { return m_alpha.get(); }
    // Drops the alpha channel. With merge, each pixel is first blended onto the
    // background colour by its alpha.
    void RemoveAlphaChannel(bool merge = false, TColor background = clWhite);
    // Copies an 8-bit grey bitmap of the same size into the alpha channel.
    bool SetAlphaChannel(const TIEBitmap& grey);

    void Fill(TColor c);
    void FillRect(const TRect& r, TColor c);
    // Fills the alpha channel (made when absent).
    void AlphaFill(std::uint8_t value);
    void AlphaFillRect(const TRect& r, std::uint8_t value);

    // Copies a w x h rectangle at (sx, sy) to (dx, dy) of dest, clipped at both bitmaps'
    // edges. Formats must match (24-bit to 24-bit, grey to grey). With copyAlpha the
    // alpha channel goes along (dest gets one when the source has one).
    void CopyRectTo(TIEBitmap& dest, int sx, int sy, int dx, int dy, int w, int h,
                    bool copyAlpha = false) const;
    // Combines this bitmap's alpha channel over a rectangle into dest's alpha channel
    // with the maximum or the minimum of the two values.
    void MergeAlphaRectTo(TIEBitmap& dest, int sx, int sy, int dx, int dy, int w, int h,
                          TIEMergeMethod method = iemmMax) const;
    // Draws source rectangle sr into dest rectangle dr (both right/bottom exclusive),
    // resampled with filter when the sizes differ, blended with operation op. Each source
    // pixel weighs alpha (when useAlpha and present) x transparency/255 x opacity.
    // dest's alpha, when present, grows by the same weight (src over dest).
    void RenderToTIEBitmap(TIEBitmap& dest, const TRect& dr, const TRect& sr, bool useAlpha = true,
                           int transparency = 255, double opacity = 1.0,
                           TResampleFilter filter = rfNone,
                           TIERenderOperation op = ielNormal) const;
    // Copies sr stretched into dr of dest without blending; with alpha the alpha channel
    // is stretched alongside.
    void StretchRectTo(TIEBitmap& dest, const TRect& dr, const TRect& sr,
                       TResampleFilter filter = rfNone, bool withAlpha = true) const;
    // Draws the whole bitmap onto dest at (x, y), through the alpha channel when present.
    void DrawToTIEBitmap(TIEBitmap& dest, int x, int y) const;
    // Draws the whole bitmap (24-bit) into the quadrangle given by its corners in dest
    // (top-left, top-right, bottom-right, bottom-left), merged through its alpha channel
    // (opaque without one) as p + a (s - p) / 256 per channel.
    void DrawPerspective(TIEBitmap& dest, const TPoint corners[4]) const;
    // Copies to dest where the 8-bit mask (read from its own (0, 0)) is not zero.
    void CopyWithMask(TIEBitmap& dest, const TIEBitmap& mask) const;

    // A QImage over this memory, rows in memory order (so upside down): BGR888 for
    // 24-bit, Grayscale8 for 8-bit grey, null otherwise. Valid while the bitmap keeps its
    // size; draw it with FlipTransform, or use CopyToQImage for an upright copy.
    QImage RawQImage();
    // Maps the raw image upright into a rectangle of the given height: y -> height - y.
    static QTransform FlipTransform(int height);
    // An upright copy: RGB888 or Grayscale8, ARGB32 when the alpha channel is present.
    QImage CopyToQImage() const;

private:
    bool allocate(int width, int height, TIEPixelFormat format, bool clear);

    int m_width = 0;
    int m_height = 0;
    int m_rowLen = 0;
    TIEPixelFormat m_format = ienull;
    struct FreeBuffer {
        FreeBuffer() noexcept : mapped(0) {}
        explicit FreeBuffer(std::size_t length) noexcept : mapped(length) {}
        std::size_t mapped; // length of the mapping, 0 for a heap block
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, FreeBuffer> m_data;
    std::unique_ptr<TIEBitmap> m_alpha;
};
