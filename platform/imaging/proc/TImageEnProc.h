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

    // ---- clipboard
    static bool IsClipboardAvailable();
    // The clipboard's image into the bitmap (24-bit, alpha when the image has it).
    bool PasteFromClipboard(TIEPasteMode mode = iecpAuto);
    // The bitmap (with its alpha) onto the clipboard.
    bool CopyToClipboard() const;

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
