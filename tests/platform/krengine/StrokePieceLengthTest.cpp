// A piece's length kept for the next question must be std::hypot's value to
// the bit, whatever was asked before: differences that compare equal but
// differ in sign (0.0 and -0.0), NaN (never equal to itself), infinities and
// the same piece asked twice in a row or after another one.
#include "../paint/PieceLength.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

// Bit for bit, so that -0.0 and 0.0 differ and a NaN equals a NaN.
bool sameBits(double a, double b)
{
    std::uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y || (std::isnan(a) && std::isnan(b));
}

} // namespace

TEST(StrokePieceLength, EveryAnswerIsHypotsValueWhateverWasAskedBefore)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    // Asked in this order, through one object.
    const std::vector<std::pair<double, double>> asked = {
        {3.0, 4.0},   {3.0, 4.0},     {-3.0, 4.0},  {3.0, -4.0},  {-3.0, -4.0}, {0.0, 0.0},   {-0.0, 0.0},
        {0.0, -0.0},  {-0.0, -0.0},   {1.0, 0.0},   {-1.0, -0.0}, {27.0, 17.0}, {-27.0, 17.0}, {17.0, 27.0},
        {nan, 1.0},   {nan, 1.0},     {1.0, nan},   {inf, nan},   {inf, 2.0},   {-inf, 2.0},  {tiny, tiny},
        {-tiny, 0.0}, {1e300, 1e300}, {0.5, 0.25},  {0.5, 0.25},  {1e-9, 2.0},  {2.0, 1e-9},  {4096.0, 1.0},
    };
    PieceLength length;
    for (const auto& a : asked)
        EXPECT_TRUE(sameBits(length(a.first, a.second), std::hypot(a.first, a.second))) << a.first << ", " << a.second;
    // A path's pieces, each asked a few times, some pieces repeated.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> whole(-3, 3);
    std::uniform_real_distribution<double> fraction(-40.0, 40.0);
    for (int i = 0; i < 20000; ++i) {
        const double dx = i % 3 ? whole(random) : fraction(random), dy = i % 5 ? whole(random) : fraction(random);
        for (int k = 0; k < 1 + i % 4; ++k)
            ASSERT_TRUE(sameBits(length(dx, dy), std::hypot(dx, dy))) << dx << ", " << dy;
    }
}
