// The draw apply over regions large enough to be painted in stripes of rows
// at once: every combine mode, full weight and weighted, with and without
// alpha, against the pixel-at-a-time reference; and an apply that changes
// only the last rows still says it changed a pixel.
#include "../paint/DrawApply.h"

#include "RandomPaintImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Random bytes, one in five the same value.
struct Layer : RandomPaintImage {
    Layer(int width, int height, unsigned seed) : RandomPaintImage(width, height, seed, true) {}
};

TEST(DrawApplyStripes, LargeRegionsEqualTheReference)
{
    const int w = 331, h = 257;   // above the size that is painted in stripes
    std::vector<uint8_t> weights(size_t(w) * h);
    std::mt19937 rng(9);
    for (auto& v : weights)
        v = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
    for (int mode : {0, 2, 6, 10, 15, 17, 25})
        for (int variant = 0; variant < 4; ++variant) {
            Layer fast(w, h, 3), ref(w, h, 3);
            ApplyRequest r;
            r.region = variant == 3 ? PaintRect{5, 3, w - 7, h - 2} : PaintRect{0, 0, w, h};
            r.capacity = variant == 0 ? 100 : 50;
            r.combine.mode = mode;
            r.combine.eraseAll = false;
            r.combine.eraseTolerance = 100;
            if (variant >= 2) {
                r.weightTop = weights.data();
                r.weightStride = w;
            }
            SchemeSources s;
            s.primary = 0x2040C0;
            ColourScheme scheme(s, 1);
            const bool alpha = variant == 2;
            PaintRect tf, tr;
            const bool cf = DrawApply::run(fast.target(alpha), r, scheme, tf);
            const bool cr = DrawApply::runReference(ref.target(alpha), r, scheme, tr);
            const std::string what = "mode " + std::to_string(mode) + " variant " + std::to_string(variant);
            ASSERT_EQ(fast.front, ref.front) << what;
            ASSERT_EQ(fast.frontA, ref.frontA) << what;
            EXPECT_EQ(cf, cr) << what;
            EXPECT_EQ(tf.left, tr.left);
            EXPECT_EQ(tf.top, tr.top);
            EXPECT_EQ(tf.right, tr.right);
            EXPECT_EQ(tf.bottom, tr.bottom);
        }
}

TEST(DrawApplyStripes, AChangeInTheLastRowAloneIsReported)
{
    const int w = 400, h = 300;   // painted in stripes
    ApplyRequest r;
    r.region = {0, 0, w, h};
    r.capacity = 100;
    SchemeSources s;
    s.primary = 0x2040C0;
    ColourScheme scheme(s, 1);
    PaintRect touched;
    // The colour the apply paints.
    Layer probe(w, h, 1);
    ASSERT_TRUE(DrawApply::run(probe.target(false), r, scheme, touched));
    const std::vector<uint8_t> painted = probe.front;
    // A layer that holds that result already: nothing changes.
    Layer layer(w, h, 1);
    layer.front = painted;
    EXPECT_FALSE(DrawApply::run(layer.target(false), r, scheme, touched));
    EXPECT_EQ(layer.front, painted);
    // Only its last row differs: the change is still reported.
    for (int x = 0; x < w; ++x)
        layer.front[size_t(h - 1) * w * 3 + size_t(x) * 3 + 1] ^= 0x55;
    EXPECT_TRUE(DrawApply::run(layer.target(false), r, scheme, touched));
    EXPECT_EQ(layer.front, painted);
}

} // namespace
