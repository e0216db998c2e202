/*
 * Decides for one pixel at a time whether it lies in a scratch, without storing any scratches. The
 * pixel's cell and the seed are hashed into that cell's dot position or line angle, so all pixels
 * of a cell agree and the order of calls does not matter.
 */
#include "ScratchPattern.h"

#include <algorithm>
#include <cmath>

ScratchPattern::ScratchPattern(int style, int thickness, int number, uint32_t seed)
    : m_style(style >= 1 && style <= 4 ? style : 0)
    , m_seed(seed | 1u)
{
    // For number 25 the cell is 20 pixels wide, which caps the thickness at 10.
    m_cell = std::max(4.0, 100.0 / std::sqrt(double(std::clamp(number, 1, 100))));
    // A scratch never takes the whole cell: some paint is always left.
    m_thickness = std::min(double(std::clamp(thickness, 1, 100)), m_cell / 2.0);
}

uint32_t ScratchPattern::hash(int cx, int cy, uint32_t salt) const
{
    uint32_t h = static_cast<uint32_t>(cx) * 0x9E3779B1u ^ static_cast<uint32_t>(cy) * 0x85EBCA77u ^ (m_seed + salt) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

bool ScratchPattern::nearLine(int cx, int cy, double x, double y, double halfLength) const
{
    const double mx = (cx + 0.5) * m_cell, my = (cy + 0.5) * m_cell;
    // Half a turn covers every direction, since a line has none of its own.
    const double angle = hash(cx, cy, 7) * (3.14159265358979 / 4294967296.0);
    const double dx = std::cos(angle), dy = std::sin(angle);
    const double t = std::clamp((x - mx) * dx + (y - my) * dy, -halfLength, halfLength);
    const double ex = x - (mx + t * dx), ey = y - (my + t * dy);
    return ex * ex + ey * ey <= m_thickness * m_thickness / 4.0;
}

bool ScratchPattern::cut(int x, int y) const
{
    if (!m_style)
        return false;
    const double px = x + 0.5, py = y + 0.5;
    const int cx = static_cast<int>(std::floor(px / m_cell)), cy = static_cast<int>(std::floor(py / m_cell));
    switch (m_style) {
    case 1: {
        // The dot moves only within the room left over, so it stays inside its cell.
        const double room = m_cell - m_thickness;
        const double dx = cx * m_cell + (hash(cx, cy, 1) % 1024) / 1024.0 * room;
        const double dy = cy * m_cell + (hash(cx, cy, 2) % 1024) / 1024.0 * room;
        return px >= dx && px < dx + m_thickness && py >= dy && py < dy + m_thickness;
    }
    case 2:
        return px - cx * m_cell < m_thickness || py - cy * m_cell < m_thickness;
    case 3:
        return nearLine(cx, cy, px, py, m_cell / 4.0);
    default:
        // These lines reach a full cell either way from their centre, so one from a neighbouring
        // cell can cross this pixel.
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                if (nearLine(cx + i, cy + j, px, py, m_cell))
                    return true;
        return false;
    }
}
