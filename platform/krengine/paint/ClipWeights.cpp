/*
 * Reduces the selection, stencil, stroke mask and scratch pattern to one weight per image pixel,
 * starting at 255 and letting each one that is set lower it. The setters keep bare pointers, so
 * the planes must outlive the reads. Selection and stroke mask are indexed unchecked, so pixels
 * must lie inside them.
 */
#include "ClipWeights.h"

#include <algorithm>

void ClipWeights::setStencil(const uint8_t* top, long stride, int x, int y, int width, int height)
{
    m_stencil = top && width > 0 && height > 0 ? top : nullptr;
    m_stencilStride = stride;
    m_stencilX = x;
    m_stencilY = y;
    m_stencilW = width;
    m_stencilH = height;
}

void ClipWeights::setStrokeMask(const uint8_t* top, long stride, int masking)
{
    m_strokeMask = top;
    m_strokeMaskStride = stride;
    m_masking = masking == Soft || masking == Hard ? masking : Over;
}

uint8_t ClipWeights::at(int x, int y) const
{
    if (m_scratch && m_scratch->cut(x, y))
        return 0;
    unsigned w = 255;
    if (m_selection)
        w = w * m_selection[y * m_selectionStride + x] / 255;
    if (m_stencil) {
        // Outside its rectangle the stencil changes nothing. Inside, a weight of 128 under a
        // stencil value of 64 becomes 128 * 191 / 255 = 95.
        const int sx = x - m_stencilX, sy = y - m_stencilY;
        if (sx >= 0 && sy >= 0 && sx < m_stencilW && sy < m_stencilH)
            w = w * (255u - m_stencil[sy * m_stencilStride + sx]) / 255;
    }
    if (m_strokeMask && m_masking != Over) {
        const uint8_t earlier = m_strokeMask[y * m_strokeMaskStride + x];
        if (m_masking == Hard)
            w = earlier ? 0 : w;
        else
            w = w * (255u - earlier) / 255;
    }
    return static_cast<uint8_t>(w);
}

void ClipWeights::row(int y, int x0, int n, uint8_t* out) const
{
    for (int i = 0; i < n; ++i)
        out[i] = at(x0 + i, y);
}
