/*
 * Cuts a dab mask down to the pixels joined to the dab centre without crossing a contour line.
 * Contour pixels at or above the threshold become walls, which are thickened to close gaps; a
 * flood from the centre then decides which mask pixels survive. The scratch buffers are members
 * that each apply() refills.
 */
#include "ContourClip.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

// Lines grow by half the radius on each side: radius 8 gives 4 and closes gaps up to 8 pixels,
// radius 1 gives 0 and closes none.
ContourClip::ContourClip(const uint8_t* top, long stride, int width, int height, int threshold, int radius)
    : m_top(top)
    , m_stride(stride)
    , m_width(width)
    , m_height(height)
    , m_threshold(std::clamp(threshold, 0, 255))
    , m_grow(std::clamp(radius, 1, 30) / 2)
{
}

void ContourClip::apply(GreyImage& mask, int left, int top, int cx, int cy)
{
    if (!m_top || mask.empty())
        return;
    const int w = mask.width, h = mask.height;
    // The walls around the dab, with the lines just beyond it that can close
    // a gap inside it.
    const int g = m_grow;
    const int ww = w + 2 * g, wh = h + 2 * g;
    m_walls.assign(size_t(ww) * size_t(wh), 0);
    for (int j = 0; j < wh; ++j) {
        const int y = top - g + j;
        // Positions outside the image stay 0, so its edge is no wall.
        if (y < 0 || y >= m_height)
            continue;
        const uint8_t* row = m_top + y * m_stride;
        for (int i = 0; i < ww; ++i) {
            const int x = left - g + i;
            if (x >= 0 && x < m_width && row[x] >= m_threshold)
                m_walls[size_t(j) * size_t(ww) + size_t(i)] = 1;
        }
    }
    if (g > 0) {
        // The Mat wraps m_walls without copying, so the dilated result is what wall() reads.
        cv::Mat walls(wh, ww, CV_8UC1, m_walls.data(), size_t(ww));
        cv::dilate(walls, walls, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * g + 1, 2 * g + 1)));
    }
    auto wall = [&](int i, int j) { return m_walls[size_t(j + g) * size_t(ww) + size_t(i + g)] != 0; };

    // Flood from the centre through the dab's box over pixels that are no wall.
    m_reached.assign(size_t(w) * size_t(h), 0);
    m_queue.clear();
    const int ci = cx - left, cj = cy - top;
    // With the centre outside the box or on a thickened line nothing is seeded, and the whole mask
    // is zeroed.
    if (ci >= 0 && cj >= 0 && ci < w && cj < h && !wall(ci, cj)) {
        m_reached[size_t(cj) * size_t(w) + size_t(ci)] = 1;
        m_queue.push_back(cj * w + ci);
    }
    for (size_t q = 0; q < m_queue.size(); ++q) {
        const int i = m_queue[q] % w, j = m_queue[q] / w;
        // Diagonal steps would slip through a one-pixel diagonal line.
        const int next[4][2] = {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h)
                continue;
            uint8_t& r = m_reached[size_t(n[1]) * size_t(w) + size_t(n[0])];
            if (r || wall(n[0], n[1]))
                continue;
            r = 1;
            m_queue.push_back(n[1] * w + n[0]);
        }
    }
    // The mask's own pixels: its buffer may hold more than width x height.
    for (size_t k = 0; k < size_t(w) * size_t(h); ++k)
        if (!m_reached[k])
            mask.pixels[k] = 0;
}
