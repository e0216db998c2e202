/*
 * Turns a path fed in point by point into dabs: each segment is measured, cut to the keep box and
 * walked at the current step.
 */
#include "DabPlacer.h"

#include <algorithm>
#include <cmath>

// A NaN would pass through std::clamp, so non-finite steps become 1 first.
DabPlacer::DabPlacer(double step)
    : m_walker(std::isfinite(step) ? std::clamp(step, 1.0, 1000.0) : 1.0, 1e-9, PathWalker::EndCount::Floor)
{
}

void DabPlacer::setStep(double step)
{
    m_walker.setStep(std::isfinite(step) ? std::clamp(step, 1.0, 4000.0) : 1.0);
}

void DabPlacer::start(double x, double y)
{
    m_x = x;
    m_y = y;
    m_walker.start();   // the dab at the start is placed by the caller
    m_started = true;
}

void DabPlacer::lineTo(double x, double y, std::vector<Dab>& out, const double* keep, PieceLength& measure)
{
    if (!m_started) {
        start(x, y);
        return;
    }
    const double dx = x - m_x, dy = y - m_y;
    const double length = measure(dx, dy);
    // The negated test also drops a NaN length; the position stays, so the next segment starts
    // from the old point.
    if (!(length > 0.0) || !std::isfinite(length))
        return;
    // dy is negated because y grows downwards: a move of (0, -5) gives 90 degrees.
    m_direction = m_directions ? std::atan2(-dy, dx) * 180.0 / 3.14159265358979323846 : 0.0;
    double from = 0.0, to = length;
    if (keep) {
        double t0, t1;
        if (PathWalker::clip(m_x, m_y, dx, dy, keep, t0, t1)) {
            from = t0 * length;
            to = t1 * length;
        } else {
            // The walk still gets the full length, so the spacing runs on.
            from = length + 1.0;   // no dab on this segment
            to = -1.0;
        }
    }
    m_walker.walk(
        length, from, to,
        [&](double at) {
            const double t = at / length;
            out.push_back({m_x + dx * t, m_y + dy * t, m_direction});
        },
        [](double, double) {});
    m_x = x;
    m_y = y;
}
