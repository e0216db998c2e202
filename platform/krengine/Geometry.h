#pragma once
// Outlines shared by the geometry utilities and the figure strokes, so that a
// preview drawn from a utility and the painted figure agree.
#include <krengine.h>

#include <cstddef>
#include <vector>

namespace kre {

// Caps that keep point arrays bounded whatever the coordinates.
constexpr std::size_t kMaxLinePoints = 1u << 22;
constexpr std::size_t kMaxEllipsePoints = 20000;
constexpr std::size_t kMaxSplinePoints = 20480;
constexpr std::size_t kMaxInputPoints = 100000;

// Bresenham points from a to b, both ends included. Empty when the line would
// need more than kMaxLinePoints points.
std::vector<TkrePoint> linePoints(TkrePoint a, TkrePoint b);

// Turns p about c by `degrees`, anticlockwise on the screen (y grows down):
// x' = cx + dx cos a + dy sin a, y' = cy - dx sin a + dy cos a.
void rotateAbout(double& x, double& y, double cx, double cy, double degrees);

// Outline of the ellipse inscribed in `box` (normalised), turned by `degrees`
// about `centre`, one point per pixel step, closed order, no repeated
// neighbours, at most kMaxEllipsePoints points.
// With a keep box (left, top, right, bottom), an arc wholly outside it gives only its
// end, so a large ellipse far off costs a few points; inside the box the points are
// the same.
std::vector<TkrePoint> ellipseOutline(const TkreRect& box, double degrees, TkrePoint centre, const double* keep = nullptr);

// Catmull-Rom polyline through the control points (closed: it wraps round and
// ends at the first point), about one point every two pixels, at most
// maxPoints points. Fewer than 2 control points: the points themselves.
// With a keep box (left, top, right, bottom), a stretch of the curve that lies
// wholly outside it gives only its ends, so a spline through far points costs
// what its part inside the box costs; inside the box the points are the same.
std::vector<TkrePoint> splinePolyline(const TkrePoint* points, std::size_t count, bool closed,
                                      std::size_t maxPoints = kMaxSplinePoints, const double* keep = nullptr);

// Douglas-Peucker simplification with a tolerance in pixels; the first and the
// last point are kept.
std::vector<TkrePoint> simplifyPolyline(const TkrePoint* points, std::size_t count, double tolerance);

// Black-body colour of a temperature in Kelvin, clamped to 1000-40000.
TkreColor colorFromTemperature(double kelvin);

} // namespace kre
