#pragma once

#include "PaintExport.h"
#include "ScratchPattern.h"

#include <cstdint>

// The planes that hold a stroke's paint back, multiplied into each dab's
// coverage: the selection (paint only where selected), the active stencil
// (its opaque parts hold the paint back) and the internal stroke mask of
// earlier strokes (soft: less paint where they painted; hard: none there).
// Planes are given by their top-row address and signed stride.
class KRE_PAINT_EXPORT ClipWeights {
public:
    enum Masking { Soft = 0, Hard = 1, Over = 2 };

    void setSelection(const uint8_t* top, long stride) { m_selection = top; m_selectionStride = stride; }
    // The stencil lies with its top-left corner at (x, y) on the image.
    void setStencil(const uint8_t* top, long stride, int x, int y, int width, int height);
    void setStrokeMask(const uint8_t* top, long stride, int masking);
    // Scratches cut out of the stroke (the object must outlive the weights).
    void setScratch(const ScratchPattern* scratch) { m_scratch = scratch && scratch->active() ? scratch : nullptr; }

    bool active() const { return m_selection || m_stencil || (m_strokeMask && m_masking != Over) || m_scratch; }

    // Weight 0-255 of image pixel (x, y).
    uint8_t at(int x, int y) const;
    // Weights of n pixels of row y from column x0.
    void row(int y, int x0, int n, uint8_t* out) const;

private:
    const uint8_t* m_selection = nullptr;
    long m_selectionStride = 0;
    const uint8_t* m_stencil = nullptr;
    long m_stencilStride = 0;
    int m_stencilX = 0, m_stencilY = 0, m_stencilW = 0, m_stencilH = 0;
    const uint8_t* m_strokeMask = nullptr;
    long m_strokeMaskStride = 0;
    int m_masking = Over;
    const ScratchPattern* m_scratch = nullptr;
};
