#pragma once
#include "imaging/IETypes.h"
#include "imaging/TIEBitmap.h"
#include "vcl/TColor.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TImageEnView;

// Processing of one bitmap, in place: attach, run, detach (or attach another). The
// operations the program's core uses: pixel-format conversions, resampling with the
// twelve filters, flip, rotate, canvas resize and the clipboard. Each returns false
// (and leaves the bitmap as it was) when it cannot run: no bitmap, wrong format, or a
// result too large to allocate.
class TImageEnProc {
public:
    explicit TImageEnProc(TIEBitmap* bitmapOrNull = nullptr);
    ~TImageEnProc();
    TImageEnProc(const TImageEnProc&) = delete;
    TImageEnProc& operator=(const TImageEnProc&) = delete;
    void AttachedIEBitmap(TIEBitmap* bitmapOrNull) { m_bitmap = bitmapOrNull; }
    TIEBitmap* AttachedIEBitmap() const { return m_bitmap; }
    // A view's own processor works on the view's current layer; its undo entries remember
    // that layer and repaint the view when restored.
    void AttachedImageEnView(TImageEnView* viewOrNull) { m_view = viewOrNull; }
    TImageEnView* AttachedImageEnView() const { return m_view; }

    // ---- undo and redo
    // Two lists of entries, newest last; the oldest goes when a list passes UndoLimit.
    // With AutoUndo each processing operation below saves an image entry first (off by
    // default: callers save their own entries where they want them).
    bool AutoUndo = false;
    int UndoLimit = 32;
    // Saves the current state as an undo (or redo) entry. False, with nothing saved, when
    // there is nothing to save or no memory for the copy.
    bool SaveUndo(TIEUndoSource source = ieuImage);
    bool SaveRedo(TIEUndoSource source = ieuImage);
    // Saves the bitmaps and placements of several layers of the attached view as one undo
    // entry: one Undo brings them all back. False when a layer is missing or no memory.
    bool SaveUndoLayers(const std::vector<int>& layers);
    int UndoCount() const { return int(m_undo.size()); }
    int RedoCount() const { return int(m_redo.size()); }
    bool CanUndo() const { return !m_undo.empty(); }
    bool CanRedo() const { return !m_redo.empty(); }
    // Restores the newest undo entry and drops it. False when there is none, or when its
    // layer no longer exists (the entry is dropped all the same).
    bool Undo();
    // Restores the entry at position (0 the newest) and keeps it, making no redo entry.
    bool UndoAt(int position);
    bool RedoAt(int position);
    void ClearAllUndo();
    void ClearAllRedo();

    // ---- conversions
    // Any format to 24-bit (grey and palette values spread to B, G and R; 1-bit black/white).
    bool ConvertTo24Bit();
    // 24-bit to 8-bit grey with the weights 0.299 R + 0.587 G + 0.114 B.
    bool ConvertTo8Gray();
    // Grey values in place, staying 24-bit.
    bool ConvertToGray();
    // Reduces a 24-bit bitmap to at most `colors` colours (2-256): a median-cut palette,
    // each pixel mapped with a 4 x 4 ordered (Bayer) dither; the bitmap stays 24-bit.
    bool ConvertToPaletteOrdered(int colors);
    // The median-cut palette of a 24-bit bitmap: at most `colors` (2-256) entries of blue,
    // green and red; fewer when the bitmap has fewer distinct colours. Empty when the
    // bitmap is not 24-bit. The bitmap is not changed.
    std::vector<std::array<std::uint8_t, 3>> CalcImagePalette(int colors) const;
    // The grey weight of one colour.
    static int GrayOf(int r, int g, int b) { return (r * 299 + g * 587 + b * 114 + 500) / 1000; }
    // One row of 24-bit BGR pixels to their grey weights, each as GrayOf gives it.
    static void GrayRow(const std::uint8_t* bgr, std::uint8_t* grey, int width);

    // ---- geometry
    // Resizes to width x height with filter (alpha alongside). With keepAspect the result
    // fits inside width x height with the bitmap's aspect ratio.
    bool Resample(int width, int height, TResampleFilter filter, bool keepAspect = false);
    // The attached bitmap resized to width x height with filter into dest (same format, alpha
    // alongside), the attached bitmap left as it is: a copy and a resample in one pass.
    // dest's buffer is reused when it already has that size.
    bool ResampleTo(TIEBitmap& dest, int width, int height, TResampleFilter filter) const;
    bool Flip(TFlipDirection direction);
    // Turns the bitmap counter-clockwise by angle degrees; the canvas grows to hold it.
    // The new corners get background, or become transparent (alpha 0) with clNone or -1.
    bool Rotate(double angle, TIEAntialiasMode quality = ierBilinear, TColor background = clNone);
    // New canvas size; the old picture is placed by the alignments, the new area is filled
    // with fill and gets alpha 0 when the bitmap has an alpha channel.
    bool ImageResize(int width, int height, TIEHAlign hAlign = iehLeft, TIEVAlign vAlign = ievTop,
                     TColor fill = clWhite);

    // Rotation of src around (cx, cy) (bitmap coordinates) into out, which grows to hold
    // it; offX/offY give out's top-left relative to src's. out always gets an alpha channel
    // (0 where nothing of src lands) unless background is a colour.
    static bool RotateBitmap(const TIEBitmap& src, double angle, double cx, double cy, TIEAntialiasMode quality,
                             TColor background, TIEBitmap& out, int& offX, int& offY);

    // ---- analysis
    // The most frequent colour of the attached bitmap and the share of pixels that have it,
    // in percent (0-100). Ties go to the colour met first in row order from the top. 8-bit
    // grey pixels count as the grey colour. -1, with `color` unchanged, when there is no
    // bitmap or it is empty.
    double GetDominantColor(TColor& color) const;
    // Over the pixels where mask (8-bit, the bitmap's size; null: every pixel) is not 0:
    // the number of distinct colours, the average colour and the standard deviation of the
    // grey values (0.299 R + 0.587 G + 0.114 B). False, with nothing set, without a usable
    // 24-bit bitmap, with a mask of another size, or without any pixel.
    bool ColorStatistics(const TIEBitmap* mask, int& colours, TColor& average, double& stdDev) const;
    // The centred log-magnitude Fourier spectrum of the grey image, scaled to 0-255, as a
    // 24-bit bitmap of the attached bitmap's size. False without a usable 24-bit bitmap.
    bool LogMagnitudeSpectrum(TIEBitmap& out) const;

    // ---- work-map operations (24-bit bitmaps; the alpha channel is never touched except
    // by SetTransparentColors). Each returns false, changing nothing, without a usable
    // 24-bit bitmap.
    // Black and white by a 4 x 4 ordered dither of the grey values.
    bool ConvertToBWOrdered();
    // Black and white by a grey threshold: pixels above it become white. -1 takes the
    // average grey level, -2 the level of maximum entropy. A grey (8-bit) bitmap takes the
    // threshold as it is and stays grey; a 24-bit one stays 24-bit with equal channels.
    bool ConvertToBWThreshold(int threshold);
    // The grey level a threshold of -1 or -2 stands for (or the value itself, clamped).
    int BWThresholdLevel(int threshold) const;
    // On a black-and-white bitmap: groups (8-connected) of at most `grouping` pixels of the
    // colour (0 black, 1 white) take the other colour.
    bool RemoveIsolatedPixels(int colour, int grouping);
    // On a black-and-white bitmap: each pass sets every pixel to the majority of its 3 x 3
    // neighbourhood.
    bool RemoveNoise(int iterations);
    // Pixels where red clearly dominates take the mean of their green and blue as red.
    bool RemoveRedEye();
    // Local contrast by the Wallis filter over a winWidth x winHeight window: each channel
    // is moved towards the mean and standard deviation asked (gain in tenths, edge the
    // percentage of the asked mean against the local one); with thresholding the result
    // becomes black and white at `limit`.
    bool WallisFilter(int winWidth, int winHeight, int mean, int stDev, int gain, int edge, int limit,
                      bool thresholding);
    // Stretches the grey range (0.5 % cut at both ends) over 0-255, the same gain and
    // offset for the three channels.
    bool AdjustGainOffset();
    // Scales each channel so that its brightest percent becomes white.
    bool WhiteBalance_AutoWhite();
    // Scales each channel so that the three channel means are equal.
    bool WhiteBalance_GrayWorld();
    // Contrast-limited equalization of the lightness in tiles of subSize pixels; slope
    // limits the contrast, cut blends with the original (percent), neighbour smooths the
    // lightness first.
    bool AutoImageEnhance1(int subSize, int slope, int cut, int neighbour);
    // Multi-scale retinex: scales blurs up to `high` pixels (curve 0 even, 1 dense at the
    // small end, 2 at the large end); the result spans the mean +- variance x deviation.
    bool AutoImageEnhance2(int scales, int curve, double variance, int high, bool luminance);
    // Gamma on the lightness (below 1 brightens) and saturation change in percent.
    bool AutoImageEnhance3(double gamma, int saturation);
    // Unsharp masking: intensity in percent, rate sets the blur radius (1 + 20 x rate).
    bool AutoSharp(int intensity, double rate);
    // Pixels whose channels lie between those of two colours get the alpha value; the
    // bitmap gains an opaque alpha channel first when it has none.
    bool SetTransparentColors(TColor from, TColor to, int alpha);

    // ---- clipboard
    static bool IsClipboardAvailable();
    // The clipboard's image into the bitmap (24-bit, alpha when the image has it). Data the
    // clipboard offers as a picture file (a PNG, an icon) is checked before it is decoded:
    // a PNG whose chunk claims more than the data holds is refused, with the reason in
    // refusedOrNull (left empty when the paste fails for another reason).
    bool PasteFromClipboard(TIEPasteMode mode = iecpAuto, QString* refusedOrNull = nullptr);
    // The bitmap (with its alpha) onto the clipboard.
    bool CopyToClipboard() const;

    // ---- edges, negative and black and white
    // Shen-Castan (ISEF) edge detection of the grey values: edges become white (255),
    // the rest black, in the bitmap's own format; blackOnWhite gives the negative, black
    // edges on white, in the same pass. ratio: the share of pixels that are not edges
    // (0..1); smooth: the filter's strength (0..1); window: the side of the
    // adaptive-gradient window; thinning 0..100; hysteresis follows edges through
    // pixels above half the high threshold.
    bool EdgeDetect_ShenCastan(double ratio, double smooth, int window, int thinning, bool hysteresis,
                               bool blackOnWhite = false);
    // Every value v becomes 255 - v (B, G and R alike); the alpha channel stays.
    bool Negative();

private:
    struct Entry;
    bool save(std::vector<std::unique_ptr<Entry>>& list, TIEUndoSource source);
    bool restore(const Entry& e);
    void autoUndo();

    TIEBitmap* m_bitmap = nullptr;
    TImageEnView* m_view = nullptr;
    std::vector<std::unique_ptr<Entry>> m_undo;
    std::vector<std::unique_ptr<Entry>> m_redo;
};
