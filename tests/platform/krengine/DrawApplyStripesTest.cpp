// The draw apply over regions large enough to be painted in stripes of rows
// at once: every combine mode, full weight and weighted, with and without
// alpha, against the pixel-at-a-time reference; an apply that changes only
// the last rows still says it changed a pixel; and the full-weight blend of
// one colour, for every capacity, base byte and colour byte, against the
// compositor's row blend.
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

// The full-weight apply of one colour blends each row by one coverage. Every
// capacity, every base byte (a layer whose rows hold all 256 values in each
// channel, at odd widths so rows end inside and outside whole vector blocks)
// and every colour byte, against Compositor::blendRowConstant and the
// pixel-at-a-time reference.
// Each vector loop the processor has, and the baseline one.
const struct VectorLevel {
    const char* name;
    bool avx2, avx512;
} kLevels[] = {{"widest", true, true}, {"AVX2", true, false}, {"baseline", false, false}};

struct VectorsAllowed {
    explicit VectorsAllowed(const VectorLevel& l)
    {
        DrawApply::allowAvx2(l.avx2);
        DrawApply::allowAvx512(l.avx512);
    }
    ~VectorsAllowed()
    {
        DrawApply::allowAvx2(true);
        DrawApply::allowAvx512(true);
    }
};

TEST(DrawApplyStripes, OneColourBlendsEveryByteAsTheCompositor)
{
    for (const int w : {256, 277}) {
        const int h = 8;
        RandomPaintImage base(w, h, 5);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    base.back[(size_t(y) * w + x) * 3 + ch] = static_cast<uint8_t>(x * 7 + y * 31 + ch * 85);
        base.front = base.back;
        for (int colour = 0; colour < 256; colour += 3) {
            const uint32_t primary = uint32_t(colour) | uint32_t((colour + 1) % 256) << 8 | uint32_t((colour + 2) % 256) << 16;
            SchemeSources s;
            s.primary = primary;
            ColourScheme scheme(s, 1);
            ApplyRequest r;
            r.region = {0, 0, w, h};
            // The colour as a full-capacity apply paints it.
            RandomPaintImage full = base;
            PaintRect touched;
            DrawApply::runReference(full.target(false), r, scheme, touched);
            const uint8_t* effect = full.front.data();
            std::vector<uint8_t> row(size_t(w) * 3);
            for (int capacity = 1; capacity <= 100; ++capacity) {
                r.capacity = capacity;
                RandomPaintImage ref = base;
                const bool cr = DrawApply::runReference(ref.target(false), r, scheme, touched);
                for (const VectorLevel& level : kLevels) {
                    const VectorsAllowed allowed(level);
                    RandomPaintImage fast = base;
                    const bool cf = DrawApply::run(fast.target(false), r, scheme, touched);
                    const std::string what = std::string(level.name) + " width " + std::to_string(w) + " capacity " +
                                             std::to_string(capacity) + " colour " + std::to_string(colour);
                    ASSERT_EQ(fast.front, ref.front) << what;
                    EXPECT_EQ(cf, cr) << what;
                }
                // The compositor's own row blend over the same rows.
                const uint8_t c = static_cast<uint8_t>((255 * capacity + 50) / 100);
                for (int y = 0; y < h; ++y) {
                    Compositor::blendRowConstant(base.back.data() + size_t(y) * w * 3, effect, c, w, row.data());
                    ASSERT_EQ(0, std::memcmp(row.data(), ref.front.data() + size_t(y) * w * 3, size_t(w) * 3))
                        << "width " << w << " capacity " << capacity << " colour " << colour << " row " << y;
                }
            }
        }
    }
}

// A region far larger than the caches is written past them from each row's
// first 64-byte boundary: rows starting at every offset from it, and the
// first row, whose change is found before the rest go straight to the layer.
TEST(DrawApplyStripes, OneColourOverALargeRegionBlendsAsTheCompositor)
{
    const int w = 1731, h = 1707;   // rows of 5193 bytes: their starts fall at every offset from 64 bytes
    for (const VectorLevel& level : kLevels) {
    SCOPED_TRACE(level.name);
    const VectorsAllowed allowed(level);
    RandomPaintImage layer(w, h, 11, true);
    ApplyRequest r;
    r.region = {3, 2, w - 1, h};
    r.capacity = 50;
    SchemeSources s;
    s.primary = 0x2040C0;
    ColourScheme scheme(s, 1);
    PaintRect touched;
    ASSERT_TRUE(DrawApply::run(layer.target(false), r, scheme, touched));
    // The colour, as a full-capacity apply paints it on a small piece.
    RandomPaintImage probe(4, 1, 1);
    ApplyRequest whole;
    whole.region = {0, 0, 4, 1};
    DrawApply::runReference(probe.target(false), whole, scheme, touched);
    std::vector<uint8_t> effect(size_t(w) * 3), row(size_t(w) * 3);
    for (int x = 0; x < w; ++x)
        std::memcpy(effect.data() + 3 * x, probe.front.data(), 3);
    const int n = r.region.right - r.region.left;
    for (int y = 0; y < h; ++y) {
        const size_t rowStart = size_t(y) * w * 3;
        if (y < r.region.top) {
            ASSERT_EQ(0, std::memcmp(layer.back.data() + rowStart, layer.front.data() + rowStart, size_t(w) * 3)) << "row " << y;
            continue;
        }
        const size_t at = rowStart + size_t(r.region.left) * 3;
        Compositor::blendRowConstant(layer.back.data() + at, effect.data(), 128, n, row.data());
        ASSERT_EQ(0, std::memcmp(row.data(), layer.front.data() + at, size_t(n) * 3)) << "row " << y;
        // Outside the region the layer keeps its bytes.
        ASSERT_EQ(0, std::memcmp(layer.back.data() + rowStart, layer.front.data() + rowStart, 9)) << "row " << y;
        ASSERT_EQ(0, std::memcmp(layer.back.data() + rowStart + size_t(w - 1) * 3, layer.front.data() + rowStart + size_t(w - 1) * 3, 3))
            << "row " << y;
    }
    }
}

} // namespace
