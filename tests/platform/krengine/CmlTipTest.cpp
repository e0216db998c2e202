// The coupled-map-lattice tip: round, within its intensity range, different
// at every dab, and safe with any record.
#include "../paint/CmlTip.h"
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace {

// Value-initialised, so a field not set here is zero. MaxIntensity stays below 255 so that a tip
// ignoring it would show.
TkreBrushCml plainCml() {
    TkreBrushCml c{};
    c.MinIntensity = 20;
    c.MaxIntensity = 200;
    c.SeedIntensity = 30;
    c.LatticeType = 0;
    for (int i = 0; i < 9; ++i) {
        c.CreationMatrix[i] = 0;
        c.DestructionMatrix[i] = 1;
    }
    c.EpsilonGrow = c.EpsilonDecay = 0.01f;
    c.Iterations = 1;
    c.CreatProbability = c.DecayProbability = c.GrowProbability = 1;
    c.EpsilonWeight = 0.01f;
    return c;
}

// CmlTip::render takes the record as raw bytes; the pointer is good only while c lives.
const std::uint8_t* bytes(const TkreBrushCml& c) { return reinterpret_cast<const std::uint8_t*>(&c); }

TEST(CmlTip, StaysInsideItsRoundTipAndItsIntensityRange) {
    TkreBrushCml c = plainCml();
    for (int lattice = 0; lattice <= 4; ++lattice)
        for (int iterations : {1, 10}) {
            c.LatticeType = lattice;
            c.Iterations = iterations;
            // Each of the ten cases gets its own seed, for example 2 * 31 + 10 = 72.
            PaintRandom random(lattice * 31 + iterations);
            GreyImage tip;
            CmlTip::render(bytes(c), 41, random, tip);
            ASSERT_EQ(tip.width, 41);
            int inside = 0;
            for (int y = 0; y < 41; ++y)
                for (int x = 0; x < 41; ++x) {
                    const int v = tip.row(y)[x];
                    // The centre is pixel (20, 20) and the radius 41 / 2 = 20.5: (20, 0) lies 20
                    // away and may hold paint, (0, 0) lies about 28.3 away and must not.
                    if (std::hypot(x - 20.0, y - 20.0) > 20.5) {
                        ASSERT_EQ(v, 0) << x << "," << y;
                    }
                    if (v) {
                        ASSERT_LE(v, 200);
                        ++inside;
                    }
                }
            EXPECT_GT(inside, 0) << lattice << " " << iterations;
        }
}

TEST(CmlTip, CellsGrownToTheFullValueGiveTheMaximumEverywhereInside) {
    TkreBrushCml c = plainCml();
    c.SeedIntensity = 255;   // every cell starts alive
    c.GrowProbability = 100;
    c.EpsilonGrow = 1.0f;    // and grows to the full value at once
    c.EpsilonWeight = 0.0f;
    c.DestructionMatrix[0] = 0;
    for (int i = 0; i < 9; ++i) c.DestructionMatrix[i] = 0;
    c.DecayProbability = 0;
    PaintRandom random(5);
    GreyImage tip;
    CmlTip::render(bytes(c), 21, random, tip);
    // The full cell value maps to MaxIntensity, not to 255. Column 1 lies 9 pixels from the
    // centre, within the radius of 10.5, so the rim must be as full as the middle.
    EXPECT_EQ(tip.row(10)[10], 200);
    EXPECT_EQ(tip.row(10)[1], 200);
}

TEST(CmlTip, EveryDabDrawsItsOwnLatticeAndWildRecordsAreClamped) {
    const TkreBrushCml c = plainCml();
    PaintRandom random(9);
    GreyImage a, b;
    CmlTip::render(bytes(c), 33, random, a);
    // The same generator runs on from the first dab, so the same record must give other pixels.
    CmlTip::render(bytes(c), 33, random, b);
    EXPECT_NE(a.pixels, b.pixels);
    std::set<int> levels(a.pixels.begin(), a.pixels.end());
    EXPECT_GT(levels.size(), 3u);   // a pattern, not a flat disc

    TkreBrushCml wild;
    std::memset(&wild, 0xFF, sizeof wild);
    wild.EpsilonGrow = std::numeric_limits<float>::quiet_NaN();
    wild.EpsilonWeight = std::numeric_limits<float>::infinity();
    // Taken literally this asks for about a billion passes; the test ends in reasonable time only
    // if the count is bounded.
    wild.Iterations = 1 << 30;
    GreyImage w;
    CmlTip::render(bytes(wild), 4000, random, w);
    EXPECT_EQ(w.width, 4000);
    // No record and size 0 still give an image one pixel wide, though w held 4000 before.
    CmlTip::render(nullptr, 0, random, w);
    EXPECT_EQ(w.width, 1);
}

TEST(CmlTip, AStrokeWithTheCmlBrushPaintsThePattern) {
    resetPaintState();
    TestLayer layer(60, 30, false);
    layer.paint({0, 0, 60, 30}, 128, 128, 128);
    ASSERT_TRUE(layer.attach(testSurfaceId()));
    // The brush is chosen before its record is written, as the pointer from kreGetBrushSpecific is
    // cast to this brush's type.
    kreSetBrush(kbtCml);
    *static_cast<TkreBrushCml*>(kreGetBrushSpecific()) = plainCml();
    kreGetBrushCommon()->Size = 15;
    kreGetBrushCommon()->Step = 4;
    ASSERT_TRUE(kreDrawLine(10, 15, 50, 15, 1));
    std::set<int> reds;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            const std::uint8_t* p = layer.at(x, y);
            // The layer was a flat 128, so any other red is paint. A size of 15 reaches 7.5 pixels
            // from the line, hence the limit of 8 rows.
            if (p[2] != 128) {
                EXPECT_LE(std::abs(y - 15), 8) << x << "," << y;
                reds.insert(p[2]);
            }
        }
    EXPECT_GT(reds.size(), 5u);
}

} // namespace
