#pragma once

#include "PaintExport.h"

#include <algorithm>
#include <cmath>

// Steps along a path of straight segments, one place every `step` pixels. The
// distance still to go carries over from one segment to the next, so a path
// handed over in pieces gets the places it gets in one go. The walker counts
// distances only: the caller measures each segment, says which stretch of it
// wants dabs (clip() finds the stretch inside a box) and turns a distance
// along the segment into a point.
class KRE_PAINT_EXPORT PathWalker {
public:
    // Two countings of the places a segment's end steps over, those from the
    // walker's place up to the end (length + slack). They step over the same
    // places but for rounding at a tie; each kind of stroke keeps its own, so
    // that its dabs fall where they always have.
    enum class EndCount {
        Floor,   // floor((end - at) / step) + 1 places, when at <= end
        Ceil,    // ceil((the double after end - at) / step) places, when at is below it
    };

    // `slack`: a dab that far past the end of the stretch (or of the segment)
    // is still made.
    PathWalker(double step, double slack, EndCount count)
        : m_step(step), m_slack(slack), m_count(count)
    {
    }

    // The path starts: its first dab is the caller's, the next one a step on.
    void start() { m_toNext = m_step; }
    // A new distance between places for the rest of the path. The place still
    // to come keeps its distance unless the new step is shorter.
    void setStep(double step)
    {
        m_toNext = std::min(m_toNext, step);
        m_step = step;
    }
    double step() const { return m_step; }

    // One segment of `length`: make(at) for each place at distance `at` in the
    // stretch [from, to + slack]; the places before the stretch and after it
    // are stepped over, skip(at, n) told of each run of n from `at` on.
    template <class Make, class Skip>
    void walk(double length, double from, double to, Make&& make, Skip&& skip)
    {
        double at = m_toNext;
        if (at < from) {
            const double n = std::ceil((from - at) / m_step);
            skip(at, n);
            at += n * m_step;
        }
        while (at <= to + m_slack) {
            make(at);
            at += m_step;
        }
        passEnd(length, at, skip);
    }

    // One segment of `length` with no dab on it: its places are stepped over.
    template <class Skip>
    void pass(double length, Skip&& skip)
    {
        passEnd(length, m_toNext, skip);
    }

    // The part [t0, t1] of the segment p + t d, t in [0, 1], inside the box
    // (left, top, right, bottom); false, with t0 > t1, when it misses the box.
    static bool clip(double px, double py, double dx, double dy, const double* box, double& t0, double& t1);

private:
    template <class Skip>
    void passEnd(double length, double at, Skip&& skip)
    {
        const double end = length + m_slack;
        if (m_count == EndCount::Floor) {
            if (at <= end) {
                const double n = std::floor((end - at) / m_step) + 1.0;
                skip(at, n);
                at += n * m_step;
            }
        } else {
            const double past = std::nextafter(end, 2.0 * end + 1.0);
            if (at < past) {
                const double n = std::ceil((past - at) / m_step);
                skip(at, n);
                at += n * m_step;
            }
        }
        m_toNext = at - length;
    }

    double m_step;
    double m_slack;
    EndCount m_count;
    double m_toNext = 0.0;   // path length until the next place
};
