#include "DabPlacer.h"

#include <algorithm>
#include <cmath>

DabPlacer::DabPlacer(double step)
    : m_step(std::isfinite(step) ? std::clamp(step, 1.0, 1000.0) : 1.0)
{
}

void DabPlacer::setStep(double step)
{
    const double s = std::isfinite(step) ? std::clamp(step, 1.0, 4000.0) : 1.0;
    // The dab still to come keeps its place unless the new step is shorter.
    m_toNext = std::min(m_toNext, s);
    m_step = s;
}

void DabPlacer::start(double x, double y)
{
    m_x = x;
    m_y = y;
    m_toNext = m_step;   // the dab at the start is placed by the caller
    m_started = true;
}

namespace {

// The part [t0, t1] of the segment p + t d, t in [0, 1], inside the box
// (left, top, right, bottom); false when it misses the box.
bool clipSegment(double px, double py, double dx, double dy, const double* box, double& t0, double& t1)
{
    t0 = 0.0;
    t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {px - box[0], box[2] - px, py - box[1], box[3] - py};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
    }
    return t0 <= t1;
}

} // namespace

void DabPlacer::lineTo(double x, double y, std::vector<Dab>& out, const double* keep, PieceLength& measure)
{
    if (!m_started) {
        start(x, y);
        return;
    }
    const double dx = x - m_x, dy = y - m_y;
    const double length = measure(dx, dy);
    if (!(length > 0.0) || !std::isfinite(length))
        return;
    m_direction = m_directions ? std::atan2(-dy, dx) * 180.0 / 3.14159265358979323846 : 0.0;
    double from = 0.0, to = length;
    if (keep) {
        double t0, t1;
        if (clipSegment(m_x, m_y, dx, dy, keep, t0, t1)) {
            from = t0 * length;
            to = t1 * length;
        } else {
            from = length + 1.0;   // no dab on this segment
            to = -1.0;
        }
    }
    double at = m_toNext;
    if (at < from)
        at += std::ceil((from - at) / m_step) * m_step;
    while (at <= to + 1e-9) {
        const double t = at / length;
        out.push_back({m_x + dx * t, m_y + dy * t, m_direction});
        at += m_step;
    }
    // The next dab lies one step after the last place on this segment.
    if (at <= length + 1e-9)
        at += (std::floor((length + 1e-9 - at) / m_step) + 1.0) * m_step;
    m_toNext = at - length;
    m_x = x;
    m_y = y;
}
