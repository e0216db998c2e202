#include "DabPlacer.h"

#include <algorithm>
#include <cmath>

DabPlacer::DabPlacer(double step)
    : m_step(std::isfinite(step) ? std::clamp(step, 1.0, 1000.0) : 1.0)
{
}

void DabPlacer::start(double x, double y)
{
    m_x = x;
    m_y = y;
    m_toNext = m_step;   // the dab at the start is placed by the caller
    m_started = true;
}

void DabPlacer::lineTo(double x, double y, std::vector<Dab>& out)
{
    if (!m_started) {
        start(x, y);
        return;
    }
    const double dx = x - m_x, dy = y - m_y;
    const double length = std::hypot(dx, dy);
    if (length <= 0.0)
        return;
    m_direction = std::atan2(-dy, dx) * 180.0 / 3.14159265358979323846;
    double at = m_toNext;
    while (at <= length + 1e-9) {
        const double t = at / length;
        out.push_back({m_x + dx * t, m_y + dy * t, m_direction});
        at += m_step;
    }
    m_toNext = at - length;
    m_x = x;
    m_y = y;
}
