#pragma once

#include "ColourView.h"
#include "PaintExport.h"
#include "PaintRandom.h"

#include <cstdint>

// Where the colour of a dab comes from (the brush's painting scheme) and the
// sources the schemes read. Colours are TColor (0x00BBGGRR); images are views.
struct KRE_PAINT_EXPORT SchemeSources {
    int scheme = 0;
    uint32_t primary = 0;
    uint32_t secondary = 0xFFFFFF;
    int colorVary = 0;                 // 0-128 per channel per dab
    double gradientStep = 1.0;         // palette or gradient advance per dab
    const uint32_t* palette = nullptr; // 256 entries, may be null
    const uint32_t* shortPalette = nullptr;
    int shortCount = 0;                // 0-16
    ColourView texture;                // schemes 10, 11
    ColourView clone;                  // schemes 12-14
    int cloneX = 0, cloneY = 0;        // the picked clone point
    int cloneOffsetX = 0, cloneOffsetY = 0;   // destination - source, schemes 12 and 13
    ColourView sidekick;               // scheme 18
    ColourView input;                  // the image under the stroke, schemes 15 and 16
    // Called with a row of `input` before a scheme reads that row, for an
    // image made ready row by row; null when all of it is there.
    void (*inputRow)(void* context, int y) = nullptr;
    void* inputContext = nullptr;
};

// The colour state of one stroke. dabColour() gives each dab its colour in
// order; schemes that read an image per pixel (textures, clone, sidekick) say
// so with positional(), and their pixels come from pixelColour().
class KRE_PAINT_EXPORT ColourScheme {
public:
    ColourScheme(const SchemeSources& sources, uint64_t seed);

    // The stroke starts at (x, y): the press colour, the texture anchor.
    void startStroke(int x, int y);

    bool positional() const;
    int colourVary() const { return m_s.colorVary; }
    // True when applyColour() gives every pixel of a region the same colour.
    bool uniformOverRegion() const;

    // Colour of the next dab centred at (x, y), bytes blue, green, red. For
    // positional schemes it is the colour at the centre.
    void dabColour(int x, int y, uint8_t bgr[3]);
    // Colour of pixel (x, y) of the dab centred at (cx, cy), positional schemes.
    void pixelColour(int x, int y, int cx, int cy, uint8_t bgr[3]) const;
    // For the aligned image without colour variation: the address of pixel
    // (x0, y) when pixels x0 .. x0 + n - 1 of row y all lie in it (their
    // colours are the image's bytes as they are); else null.
    const uint8_t* alignedSpan(int x0, int y, int n) const
    {
        const ColourView& v = m_s.sidekick;
        if (m_s.scheme != 18 || m_s.colorVary || v.empty() || x0 < 0 || y < 0 || y >= v.height || x0 + n > v.width)
            return nullptr;
        return v.pixel(x0, y);
    }
    // Colour of a pixel for an apply over a region: positional schemes read
    // their image, stepping schemes advance from the region's left edge to its
    // right, the rest give their dab colour. Uses no randomness per pixel.
    void applyColour(int x, int y, int left, int right, uint8_t bgr[3]) const;

    static void toBgr(uint32_t colour, uint8_t bgr[3]);

    // The images a running stroke reads, handed over again before each piece
    // of the stroke, because the program may replace them while the pen is down.
    void setImages(const ColourView& texture, const ColourView& clone, const ColourView& sidekick);
    // A running stroke takes up the brush's colours (a key changed the primary
    // colour, or another slot was made current, while the pen is down).
    void setBrushColours(uint32_t primary, uint32_t secondary, int colorVary, const uint32_t* palette);

private:
    uint32_t paletteEntry(int index) const;
    uint32_t shortEntry(int index) const;
    void steppedColour(double position, uint8_t bgr[3]) const;
    bool stepping() const;
    // Pixel (x, y) of the input (inside it), its row made ready first.
    const uint8_t* inputPixel(int x, int y) const
    {
        if (m_s.inputRow)
            m_s.inputRow(m_s.inputContext, y);
        return m_s.input.pixel(x, y);
    }
    // The view's pixel, tiled; the primary colour when the view is empty.
    void readView(const ColourView& view, int x, int y, uint8_t bgr[3]) const;

    SchemeSources m_s;
    PaintRandom m_random;
    int m_dab = 0;
    uint32_t m_strokeColour = 0;   // press colour (15), chosen entry (5)
    int m_anchorX = 0, m_anchorY = 0;
    int m_vary[3] = {0, 0, 0};     // this dab's colour variation
};
