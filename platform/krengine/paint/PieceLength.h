#pragma once

#include <cmath>
#include <limits>

// std::hypot(dx, dy), kept for the last (dx, dy) asked for. Each report of a
// free-hand path measures its newest piece several times over (the smoother,
// the dab placer, the stroke and the piece's mask), always from the same two
// differences: the length is worked out once. The value is std::hypot's to
// the bit: hypot ignores the signs of its arguments, so a difference that
// compares equal (0.0 and -0.0 alike) has the same length, and a NaN never
// compares equal and is always worked out.
class PieceLength {
public:
    double operator()(double dx, double dy)
    {
        if (dx == m_dx && dy == m_dy)
            return m_length;
        m_dx = dx;
        m_dy = dy;
        m_length = std::hypot(dx, dy);
        return m_length;
    }

private:
    double m_dx = std::numeric_limits<double>::quiet_NaN();
    double m_dy = std::numeric_limits<double>::quiet_NaN();
    double m_length = 0.0;
};
