#pragma once

#include "PaintExport.h"
#include "PathWalker.h"
#include "PieceLength.h"

#include <vector>

// Places dabs along a path every `step` pixels. The distance still to go
// carries over from one segment to the next, so a path handed over in pieces
// (mouse moves) gets the same dabs as in one go.
class KRE_PAINT_EXPORT DabPlacer {
public:
    struct Dab {
        double x, y;
        double direction;   // degrees, anticlockwise with y up
    };

    explicit DabPlacer(double step);

    // The path starts at (x, y); the first dab goes there.
    void start(double x, double y);
    // Continues the path to (x, y) and appends the dabs that fall on it. With a
    // keep box, only dabs inside it are made (the spacing still runs along the
    // whole segment), so a segment far beyond the image costs nothing.
    // The segment is measured through length, which the caller may ask
    // again for the same segment.
    void lineTo(double x, double y, std::vector<Dab>& out, const double* keep, PieceLength& length);
    void lineTo(double x, double y, std::vector<Dab>& out, const double* keep = nullptr)
    {
        PieceLength length;
        lineTo(x, y, out, keep, length);
    }

    // A new distance between dabs for the rest of the path.
    void setStep(double step);
    // Whether dabs carry the path's direction (on by default); off, their
    // direction is 0 and is not worked out.
    void setDirections(bool on) { m_directions = on; }

    bool started() const { return m_started; }
    double lastDirection() const { return m_direction; }
    double x() const { return m_x; }
    double y() const { return m_y; }

private:
    PathWalker m_walker;
    double m_x = 0.0, m_y = 0.0;
    double m_direction = 0.0;
    bool m_started = false;
    bool m_directions = true;
};
