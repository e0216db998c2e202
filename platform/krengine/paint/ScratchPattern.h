#pragma once

#include "PaintExport.h"

#include <cstdint>

// Scratches: thin gaps cut out of a stroke's coverage, fixed to the image so
// that they run straight through the stroke whatever its dabs do. number
// scratches per 100 x 100 pixels (one per cell of 100 / sqrt(number) pixels),
// thickness pixels wide:
//   1 machine gun   a square dot in every cell
//   2 squares mesh  a grid of lines along the cells' edges
//   3 short lines   a line across half of every cell at a random angle
//   4 long lines    a line twice a cell long from every cell at a random angle
// Each pixel costs a fixed number of operations (at most nine line tests).
class KRE_PAINT_EXPORT ScratchPattern {
public:
    ScratchPattern(int style, int thickness, int number, uint32_t seed);

    bool active() const { return m_style >= 1 && m_style <= 4; }
    // Whether image pixel (x, y) lies in a scratch.
    bool cut(int x, int y) const;

private:
    uint32_t hash(int cx, int cy, uint32_t salt) const;
    bool nearLine(int cx, int cy, double x, double y, double halfLength) const;

    int m_style = 0;
    double m_cell = 100.0;
    double m_thickness = 1.0;
    uint32_t m_seed = 1;
};
