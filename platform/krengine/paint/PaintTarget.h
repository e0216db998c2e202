#pragma once

#include "PaintRect.h"

#include <cstdint>

// The pixels a stroke or an apply works on, as row addresses counted from the
// top of the image. front is the image being painted; base is what each dab is
// blended over (the back copy, or the front when dabs build up, or a working
// copy between the passes of a figure); operand is the image pixel B of the
// combine modes. Alpha planes are null on a surface without alpha.
struct PaintTarget {
    int width = 0;
    int height = 0;

    uint8_t* frontTop = nullptr;        // 24-bit
    long frontStride = 0;               // signed: negative for bottom-up buffers
    const uint8_t* baseTop = nullptr;   // pixel (baseX0, baseY0) of the base
    long baseStride = 0;
    int baseX0 = 0, baseY0 = 0;         // a working copy may cover only part of the image
    PaintRect baseCovers{0, 0, 1 << 30, 1 << 30};   // what the base holds
    const uint8_t* operandTop = nullptr;
    long operandStride = 0;

    uint8_t* frontAlphaTop = nullptr;   // 8-bit
    long frontAlphaStride = 0;
    const uint8_t* baseAlphaTop = nullptr;
    long baseAlphaStride = 0;

    bool valid() const { return frontTop && baseTop && operandTop && width > 0 && height > 0; }
    bool hasAlpha() const { return frontAlphaTop && baseAlphaTop; }

    uint8_t* frontRow(int y) const { return frontTop + y * frontStride; }
    const uint8_t* basePixel(int x, int y) const { return baseTop + (y - baseY0) * baseStride + 3L * (x - baseX0); }
    const uint8_t* operandRow(int y) const { return operandTop + y * operandStride; }
    uint8_t* frontAlphaRow(int y) const { return frontAlphaTop + y * frontAlphaStride; }
    const uint8_t* baseAlphaRow(int y) const { return baseAlphaTop + y * baseAlphaStride; }

    // Top-row address and signed stride of a bottom-up buffer given by its
    // first (bottom) row.
    static uint8_t* topOf(uint8_t* lastRow, int height, int stride) { return lastRow + long(height - 1) * stride; }
};
