#pragma once

#include "GreyImage.h"
#include "PaintExport.h"

#include <cstdint>
#include <vector>

// "Clip to contour": a dab paints only the pixels its centre reaches without
// crossing the contour image's lines (pixels at or above the threshold). Gaps
// in a line narrower than the scanning radius count as closed, so paint does
// not leak through a sketchy line.
class KRE_PAINT_EXPORT ContourClip {
public:
    // top and stride address the 8-bit contour image of width x height.
    ContourClip(const uint8_t* top, long stride, int width, int height, int threshold, int radius);

    // Zeroes the mask pixels (mask pixel (i, j) lies on image (left + i, top + j))
    // that the dab centre (cx, cy) cannot reach.
    void apply(GreyImage& mask, int left, int top, int cx, int cy);

private:
    const uint8_t* m_top;
    long m_stride;
    int m_width, m_height;
    int m_threshold;
    int m_grow;   // how far each line pixel reaches
    std::vector<uint8_t> m_walls;
    std::vector<uint8_t> m_reached;
    std::vector<int> m_queue;
};
