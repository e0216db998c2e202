#include "Stroke.h"

#include <algorithm>
#include <cmath>

namespace {

StrokeSettings clamped(StrokeSettings s)
{
    s.size = std::clamp(s.size, 1, 4000);
    s.capacity = std::clamp(s.capacity, 0, 100);
    s.sizeVary = std::clamp(s.sizeVary, 0, 100);
    s.capVary = std::clamp(s.capVary, 0, 100);
    s.step = std::clamp(s.step, 1, 1000);
    return s;
}

} // namespace

Stroke::Stroke(const StrokeSettings& settings, const PaintTarget& target, std::vector<uint8_t>& coverage)
    : m_settings(clamped(settings))
    , m_scheme(m_settings.scheme, m_settings.seed * 3 + 1)
    , m_tip(m_settings.tip, m_settings.seed * 5 + 2)
    , m_painter(target, coverage, Compositor(m_settings.combine), &m_scheme, m_settings.buildUp)
    , m_placer(m_settings.step)
    , m_random(m_settings.seed * 7 + 3)
    , m_width(target.width)
    , m_height(target.height)
{
    updateKeep();
}

void Stroke::dabAt(double x, double y, double direction)
{
    int size = m_settings.size;
    if (m_settings.sizeVary)
        size = static_cast<int>(std::lround(size * (1.0 + m_settings.sizeVary / 100.0 * m_random.signedUnit())));
    if (m_settings.sizeEnvelope.active())
        size = static_cast<int>(std::lround(std::min(4000.0, size * m_settings.sizeEnvelope.factor(m_dabs))));
    size = std::max(1, size);
    int capacity = m_settings.capacity;
    if (m_settings.capVary)
        capacity = static_cast<int>(std::lround(capacity * (1.0 + m_settings.capVary / 100.0 * m_random.signedUnit())));
    if (m_settings.capacityEnvelope.active())
        capacity = static_cast<int>(std::lround(std::min(100.0, capacity * m_settings.capacityEnvelope.factor(m_dabs))));
    capacity = std::clamp(capacity, 0, 100);

    uint8_t colour[3];
    if (!(x >= m_keep[0] && x <= m_keep[2] && y >= m_keep[1] && y <= m_keep[3])) {
        // Too far off the image to paint; the colour sequence still moves on.
        m_scheme.dabColour(0, 0, colour);
        ++m_dabs;
        return;
    }
    const int cx = static_cast<int>(std::lround(x));
    const int cy = static_cast<int>(std::lround(y));
    m_scheme.dabColour(cx, cy, colour);
    const DabTip& tip = m_tip.tip(size, direction);
    const int left = cx - tip.originX, top = cy - tip.originY;
    const GreyImage* mask = &tip.mask;
    const GreyImage* tile = m_settings.tile && !m_settings.tile->empty() ? m_settings.tile : nullptr;
    if (tile || m_settings.chalk || m_settings.contour) {
        // Grain belongs to the image, not to the dab: the same pixel always
        // takes the same grain, so the paper shows through evenly.
        m_grained = tip.mask;
        for (int j = 0; j < m_grained.height; ++j) {
            uint8_t* row = m_grained.row(j);
            const int y = top + j;
            for (int i = 0; i < m_grained.width; ++i) {
                if (!row[i])
                    continue;
                const int x = left + i;
                unsigned v = row[i];
                if (tile)
                    v = v * tile->row(((y % tile->height) + tile->height) % tile->height)[((x % tile->width) + tile->width) % tile->width] / 255;
                if (m_settings.chalk) {
                    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^ static_cast<uint32_t>(m_settings.seed);
                    h ^= h >> 15;
                    h *= 0x2C1B3C6Du;
                    h ^= h >> 13;
                    v = v * (h & 0xFF) / 255;
                }
                row[i] = static_cast<uint8_t>(v);
            }
        }
        if (m_settings.contour)
            m_settings.contour->apply(m_grained, left, top, cx, cy);
        mask = &m_grained;
    }
    m_painter.paintDab(*mask, left, top, capacity, colour, cx, cy);
    ++m_dabs;
}

void Stroke::takeBrushValues(int size, int capacity, int sizeVary, int capVary)
{
    StrokeSettings s = m_settings;
    s.size = size;
    s.capacity = capacity;
    s.sizeVary = sizeVary;
    s.capVary = capVary;
    s = clamped(s);
    m_settings.size = s.size;
    m_settings.capacity = s.capacity;
    m_settings.sizeVary = s.sizeVary;
    m_settings.capVary = s.capVary;
    updateKeep();
}

void Stroke::takeTip(const TipSettings& tip)
{
    m_settings.tip = tip;
    m_tip = BrushTip(tip, m_settings.seed * 5 + 2);
}

void Stroke::updateKeep()
{
    // Dabs whose centre lies further off the image than the largest tip can
    // reach paint nothing; the placer skips them.
    const double reach = 2.0 * m_settings.size * std::max(1.0, m_settings.sizeEnvelope.maxFactor()) + 40.0;
    m_keep[0] = -reach;
    m_keep[1] = -reach;
    m_keep[2] = m_width + reach;
    m_keep[3] = m_height + reach;
}

void Stroke::begin(double x, double y, bool paintFirstDab)
{
    m_startX = x;
    m_startY = y;
    m_begun = true;
    m_scheme.startStroke(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    m_placer.start(x, y);
    if (paintFirstDab)
        dabAt(x, y, 0.0);
}

void Stroke::lineTo(double x, double y)
{
    if (!m_begun) {
        begin(x, y, true);
        return;
    }
    if (m_dabs == 0)
        dabAt(m_startX, m_startY, 0.0);
    m_pending.clear();
    m_placer.lineTo(x, y, m_pending, m_keep);
    for (const auto& d : m_pending)
        dabAt(d.x, d.y, d.direction);
}

void Stroke::end()
{
    if (m_begun && m_dabs == 0)
        dabAt(m_startX, m_startY, 0.0);
}

void Stroke::paintPath(const std::vector<std::pair<double, double>>& points, bool closed)
{
    if (points.empty())
        return;
    begin(points.front().first, points.front().second, true);
    for (size_t i = 1; i < points.size(); ++i)
        lineTo(points[i].first, points[i].second);
    if (closed && points.size() > 2)
        lineTo(points.front().first, points.front().second);
    end();
}
