#pragma once

#include "GreyImage.h"
#include "PaintExport.h"
#include "PaintRect.h"

#include <utility>
#include <vector>

// The outlines of the figures the engine paints, and the coverage of their
// interiors. Points are in image coordinates (y from the top); a positive
// rotation turns anticlockwise on the screen about the centre.
class KRE_PAINT_EXPORT FigureGeometry {
public:
    using Point = std::pair<double, double>;
    using Path = std::vector<Point>;

    static Point rotated(const Point& p, double degrees, double cx, double cy);

    // The four corners of the rectangle, turned.
    static Path rectangle(double x0, double y0, double x2, double y2, double degrees, double cx, double cy);
    // The ellipse inscribed in the box, turned; one point about every pixel of its rim.
    static Path ellipse(double left, double top, double right, double bottom, double degrees, double cx, double cy);
    // A Catmull-Rom spline through the points, sampled about every pixel.
    static Path spline(const Path& points, bool closed);
    // Douglas-Peucker simplification; the ends are kept.
    static Path simplified(const Path& points, double tolerance, bool closed);

    // Antialiased coverage (0-255) of the polygon's interior, cut to clip. left
    // and top give where the mask lies; blur softens the edge by that many pixels.
    static bool fillMask(const Path& polygon, const PaintRect& clip, int blur, GreyImage& mask, int& left, int& top);
};
