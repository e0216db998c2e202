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
{
}

void Stroke::dabAt(double x, double y, double direction)
{
    int size = m_settings.size;
    if (m_settings.sizeVary)
        size = static_cast<int>(std::lround(size * (1.0 + m_settings.sizeVary / 100.0 * m_random.signedUnit())));
    size = std::max(1, size);
    int capacity = m_settings.capacity;
    if (m_settings.capVary)
        capacity = static_cast<int>(std::lround(capacity * (1.0 + m_settings.capVary / 100.0 * m_random.signedUnit())));
    capacity = std::clamp(capacity, 0, 100);

    const int cx = static_cast<int>(std::lround(x));
    const int cy = static_cast<int>(std::lround(y));
    uint8_t colour[3];
    m_scheme.dabColour(cx, cy, colour);
    const DabTip& tip = m_tip.tip(size, direction);
    m_painter.paintDab(tip.mask, cx - tip.originX, cy - tip.originY, capacity, colour, cx, cy);
    ++m_dabs;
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
    m_placer.lineTo(x, y, m_pending);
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
