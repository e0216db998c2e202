#pragma once

#include "PaintExport.h"

#include <cstdint>

// The draw action's combine modes. A is the brush colour, B the image pixel;
// both are 24-bit, bytes blue, green, red. The compositor computes the effect
// pixel of a mode; blending the effect into the image by the stroke coverage
// is the same for every mode (blend()).
//
// Every function has a plain scalar reference (…Reference) and a fast path;
// the tests run both over the same pixels.

struct KRE_PAINT_EXPORT CombineOptions {
    int mode = 0;                 // 0-25, see the draw block
    bool invertSource = false;
    int bitShift = 0;             // -7..7
    uint8_t scaleLow[3] = {0, 0, 0};        // blue, green, red
    uint8_t scaleHigh[3] = {255, 255, 255}; // blue, green, red
    bool eraseAll = true;
    int eraseTolerance = 3;       // 0-255
    uint8_t eraseMatch[3] = {255, 255, 255};
    uint8_t eraseReplace[3] = {255, 255, 255};
    uint32_t randomSeed = 1;      // mode 15 picks A or B per pixel from it

    // Reads and clamps the draw block (its layout is the engine's public one).
    static CombineOptions fromDrawBlock(const uint8_t* block);
};

enum : int {
    kModeNormal = 0,
    kModeScaled = 1,
    kModeErase = 2,
    kModeRandom = 15,
    kModeCount = 26,
};

class KRE_PAINT_EXPORT Compositor {
public:
    explicit Compositor(const CombineOptions& options);

    const CombineOptions& options() const { return m_options; }
    bool isErase() const { return m_options.mode == kModeErase; }

    // Sets the brush colour A (blue, green, red) and prepares the tables the
    // fast path looks up. Cheap enough to call once per dab: the tables are
    // made again only when the colour changes.
    void setSource(const uint8_t a[3]);

    // Effect of one pixel, straight from the formulas. x, y only seed mode 15.
    void effectReference(const uint8_t b[3], int x, int y, uint8_t out[3]) const;
    // The same for a source that changes per pixel (colour schemes that read an
    // image); slower, it builds no tables.
    void effectWithSource(const uint8_t a[3], const uint8_t b[3], int x, int y, uint8_t out[3]) const;
    // Erase: whether the pixel B is erased at all (EraseAll or a colour match).
    bool erasesReference(const uint8_t b[3]) const;

    // Fast path over a row of n pixels: effect of each pixel of b (the row starts
    // at image column x0 of image row y).
    void effectRow(const uint8_t* b, int n, int x0, int y, uint8_t* out) const;

    // Blend of the effect into the base by coverage c (0-255), rounded.
    static uint8_t blendReference(uint8_t base, uint8_t effect, uint8_t c);
    // Row blend, per-pixel coverage: out = base + (effect - base) * c / 255.
    static void blendRow(const uint8_t* base, const uint8_t* effect, const uint8_t* c, int n, uint8_t* out);
    // Row blend with one coverage for the whole row.
    static void blendRowConstant(const uint8_t* base, const uint8_t* effect, uint8_t c, int n, uint8_t* out);

    static int intensity(const uint8_t p[3]) { return (p[0] + p[1] + p[2]) / 3; }
    static bool randomPick(uint32_t seed, int x, int y);

private:
    void effectOf(const uint8_t source[3], const uint8_t ap[3], int intensityA, int maxA, const uint8_t b[3], int x, int y,
                  uint8_t out[3]) const;
    void sourcePrime(const uint8_t a[3], uint8_t out[3]) const;
    uint8_t scaleResult(int channel, int v) const;

    CombineOptions m_options;
    uint8_t m_a[3] = {0, 0, 0};       // the source as given
    uint8_t m_ap[3] = {0, 0, 0};      // A': inverted, shifted
    int m_intensityA = 0;             // I(A')
    int m_maxA = 0;                   // brightest channel of A'
    // Per-channel lookups of the effect over B's channel value, for the modes
    // whose effect depends only on that channel.
    uint8_t m_table[3][256];
    // Per-channel lookups over an intensity (modes 16-19).
    uint8_t m_tableI[3][256];
    bool m_channelWise = false;
    bool m_sourceSet = false;         // the tables are made for m_a
};
