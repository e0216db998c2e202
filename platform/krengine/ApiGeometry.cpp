// Entry points: the geometry utilities.
#include "EngineState.h"
#include "Geometry.h"

#include <krengine.h>

#include <algorithm>
#include <cmath>

using namespace kre;


// Length and angle are each optional, but a null coordinate leaves both untouched. From (0, 0) to
// (3, -4) the length is 5 and the angle is atan2(4, 3), about 0.927 radians.
extern "C" void kreUtilGetLineData(double* length, double* angle, int* x0, int* y0, int* x1, int* y1) {
    if (!x0 || !y0 || !x1 || !y1) return;
    // One operand is widened to double first, so the difference of two far-apart ints cannot
    // overflow.
    const double dx = static_cast<double>(*x1) - *x0;
    const double dy = static_cast<double>(*y1) - *y0;
    if (length) *length = std::hypot(dx, dy);
    // y grows downwards on the layer: the angle is counted with y up.
    if (angle) *angle = (dx == 0 && dy == 0) ? 0.0 : std::atan2(-dy, dx);
}

// The returned array stays owned by the calling thread's vector: the caller must not free it, and
// the next call on the same thread overwrites it.
extern "C" TkrePoint* kreUtilGetLinePoints(int* x0, int* y0, int* x1, int* y1, int* count) {
    // Each thread has its own array: the auto-brush worker and the user
    // interface may both ask.
    thread_local std::vector<TkrePoint> points;
    if (count) *count = 0;
    if (!x0 || !y0 || !x1 || !y1 || !count) return nullptr;
    points = linePoints({*x0, *y0}, {*x1, *y1});
    *count = static_cast<int>(points.size());
    return points.empty() ? nullptr : points.data();
}

extern "C" TkrePoint* kreUtilGetEllipsePoints(TkreRect* box, double* angleDegrees, TkrePoint* centre, int* count) {
    thread_local std::vector<TkrePoint> points;
    if (count) *count = 0;
    if (!box || !count) return nullptr;
    const TkreRect b = normalized(*box);
    // Integer halves: a box from 0 to 5 gets its default centre at 2.
    const TkrePoint c = centre ? *centre : TkrePoint{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2};
    points = ellipseOutline(b, angleDegrees ? *angleDegrees : 0.0, c);
    *count = static_cast<int>(points.size());
    return points.empty() ? nullptr : points.data();
}

extern "C" void kreUtilGetSplinePoly(TkrePoint* points, int* count, bool closed) {
    if (!points || !count || *count < 2) return;
    // The result overwrites the caller's array and no capacity is passed in, so that array must
    // have room for whatever splinePolyline returns under kMaxSplinePoints.
    const std::vector<TkrePoint> out =
        splinePolyline(points, static_cast<std::size_t>(*count), closed, kMaxSplinePoints);
    if (out.empty()) return;
    std::copy(out.begin(), out.end(), points);
    *count = static_cast<int>(out.size()) - 1; // the index of the last point
}

extern "C" void kreUtilGetSimplifiedPoly(TkrePoint* points, int* count, int tolerance, int /*extra*/) {
    if (!points || !count || *count < 3) return;
    // The tolerance comes in hundredths: 150 becomes 1.5, and a negative one counts as 0. Here the
    // count written back is the number of points, not the last index as in kreUtilGetSplinePoly.
    const std::vector<TkrePoint> out =
        simplifyPolyline(points, static_cast<std::size_t>(*count), std::max(0, tolerance) / 100.0);
    std::copy(out.begin(), out.end(), points);
    *count = static_cast<int>(out.size());
}

extern "C" TkreColor kreUtilColorFromTemperature(double kelvin) { return colorFromTemperature(kelvin); }
