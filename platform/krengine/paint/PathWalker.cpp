/*
 * Cuts a segment to a box by narrowing its parameter range one side at a time.
 */
#include "PathWalker.h"

bool PathWalker::clip(double px, double py, double dx, double dy, const double* box, double& t0, double& t1)
{
    t0 = 0.0;
    t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {px - box[0], box[2] - px, py - box[1], box[3] - py};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                // Parallel to this side and outside it.
                t0 = 1.0;
                t1 = 0.0;
                return false;
            }
            continue;
        }
        // Negative p enters across this side, positive p leaves. From px 0 with dx 10, a left side
        // at 5 gives -5 / -10 = 0.5.
        const double r = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
    }
    return t0 <= t1;
}
