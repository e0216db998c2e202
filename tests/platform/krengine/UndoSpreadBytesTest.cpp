// Large undo restores are written by several threads, each taking a stripe of
// rows. Here a sequence of undos and redos (in place, alternating, and the
// copying restore, with records partly outside the surface) runs on layers
// whose regions are past the size that is spread, and after every step each
// byte of the layer, the engine's back copy and the records is compared with
// the plain loop the restore was before (kept below), on regions that are not
// whole rows, that touch each edge of the surface, with and without an alpha
// plane, and on a back copy that still holds bands of one value.
#include "TestLayer.h"

#include "../../../platform/krengine/Surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint8_t noise(unsigned& s) {
    s = s * 1664525u + 1013904223u;
    return std::uint8_t(s >> 24);
}

// What the program can see of the surface: the layer's bytes (padding
// included) and the back copy's, packed as a whole-surface record holds them.
struct Model {
    int width = 0, height = 0, stride = 0, alphaStride = 0;
    Bytes front, frontAlpha, back, backAlpha;

    std::size_t at(int x, int y) const { return std::size_t(height - 1 - y) * stride + std::size_t(x) * 3; }
    std::size_t alphaAt(int x, int y) const { return std::size_t(height - 1 - y) * alphaStride + std::size_t(x); }
    std::size_t packed(int x, int y) const { return std::size_t(y) * width + std::size_t(x); }
};

// The restore as a plain loop: over the part of r inside the surface, front
// and back take the record's bytes and `replaced` the front's (replaced may be
// the record itself); replaced's bytes outside the surface are zero. A record
// without alpha leaves the alpha alone and still hands back the front's.
void plainRestore(Model& m, const TkreRect& r, Bytes& pixels, Bytes* alpha, Bytes& replaced, Bytes* replacedAlpha,
                  bool zeroOutside) {
    const int w = r.Right - r.Left;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) {
            const std::size_t q = std::size_t(y - r.Top) * w + std::size_t(x - r.Left);
            const bool inside = x >= 0 && y >= 0 && x < m.width && y < m.height;
            for (int k = 0; k < 3; ++k) {
                if (!inside) {
                    if (zeroOutside) replaced[q * 3 + k] = 0;
                    continue;
                }
                const std::uint8_t was = m.front[m.at(x, y) + k];
                m.front[m.at(x, y) + k] = m.back[m.packed(x, y) * 3 + k] = pixels[q * 3 + k];
                replaced[q * 3 + k] = was;
            }
            if (!replacedAlpha) continue;
            if (!inside) {
                if (zeroOutside) (*replacedAlpha)[q] = 0;
                continue;
            }
            const std::uint8_t was = m.frontAlpha[m.alphaAt(x, y)];
            if (alpha) m.frontAlpha[m.alphaAt(x, y)] = m.backAlpha[m.packed(x, y)] = (*alpha)[q];
            (*replacedAlpha)[q] = was;
        }
}

struct Record {
    TkreRect region{};
    Bytes pixels, alpha;
    Record(const TkreRect& r, bool withAlpha, unsigned& seed) : region(r) {
        const std::size_t n = std::size_t(r.Right - r.Left) * std::size_t(r.Bottom - r.Top);
        pixels.resize(n * 3);
        for (auto& b : pixels) b = noise(seed);
        if (withAlpha) {
            alpha.resize(n);
            for (auto& b : alpha) b = noise(seed);
        }
    }
    structUndoData data() {
        structUndoData d{};
        d.Pixels = pixels.data();
        d.PixelsSize = std::int32_t(pixels.size());
        d.RowBytes = (region.Right - region.Left) * 3;
        d.Region = region;
        d.Alpha = alpha.empty() ? nullptr : alpha.data();
        d.AlphaSize = std::int32_t(alpha.size());
        return d;
    }
};

// The back copy as the engine's whole-surface record shows it (read without
// filling in held bands).
void readBack(Bytes& pixels, Bytes& alpha) {
    kreSetUndoRect(nullptr, 1);
    const structUndoData* r = kreGetUndo();
    pixels.assign(r->Pixels, r->Pixels + r->PixelsSize);
    alpha.assign(r->Alpha, r->Alpha + (r->Alpha ? r->AlphaSize : 0));
}

enum class Fill { Noise, FlatBands };

struct Case {
    const char* name;
    int width, height;
    bool alpha;
    Fill fill;
    TkreRect a, b; // two regions inside the surface, overlapping
    TkreRect out;  // a region reaching past the surface
};

} // namespace

TEST(UndoSpreadBytes, SpreadRestoresMatchThePlainLoopThroughUndoAndRedo) {
    // Regions of 2.5 to 4.2 MB of colour: each is spread over two to four stripes.
    const Case cases[] = {
        {"inner, alpha", 1401, 1003, true, Fill::Noise, {7, 3, 1397, 997}, {40, 90, 1301, 999}, {-30, -20, 1350, 980}},
        {"top and sides, no alpha", 1401, 1003, false, Fill::Noise, {0, 0, 1401, 600}, {0, 1, 1400, 1003},
         {-1, -2, 1402, 701}},
        {"bottom right corner, alpha", 1401, 1003, true, Fill::Noise, {301, 203, 1401, 1003}, {0, 0, 1401, 1003},
         {400, 300, 1450, 1050}},
        {"whole surface, no alpha", 1203, 901, false, Fill::Noise, {0, 0, 1203, 901}, {1, 1, 1202, 900},
         {-5, 0, 1200, 950}},
        {"held bands, alpha", 1401, 1003, true, Fill::FlatBands, {5, 70, 1390, 900}, {3, 130, 1401, 700},
         {-7, 100, 1300, 1010}},
    };
    unsigned seed = 4242;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLayer layer(c.width, c.height, c.alpha, seed++);
        if (c.fill == Fill::Noise) {
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    std::uint8_t* p = layer.at(x, y);
                    p[0] = noise(seed), p[1] = noise(seed), p[2] = noise(seed);
                    if (c.alpha) *layer.alphaAt(x, y) = noise(seed);
                }
        } else {
            // Bands of one value above and below row 300; the band across it is mixed.
            layer.paint({0, 0, c.width, 300}, 12, 34, 56, 255);
            layer.paint({0, 300, c.width, c.height}, 200, 100, 0, 0);
        }
        kre::setBackBands(true);
        const int id = testSurfaceId();
        ASSERT_TRUE(layer.attach(id));
        if (c.fill == Fill::FlatBands) {
            ASSERT_GT(kre::currentHeldBackBands(), 20);
        }

        Model m;
        m.width = c.width, m.height = c.height, m.stride = layer.stride, m.alphaStride = layer.alphaStride;
        m.front = layer.pixels;
        m.frontAlpha = layer.alpha;
        readBack(m.back, m.backAlpha);
        // The back copy starts as the layer was bound.
        for (int y = 0; y < c.height; ++y)
            ASSERT_EQ(std::memcmp(m.back.data() + m.packed(0, y) * 3, m.front.data() + m.at(0, y), std::size_t(c.width) * 3),
                      0);

        Record recA(c.a, c.alpha, seed), recB(c.b, c.alpha, seed);
        Record refA(c.a, c.alpha, seed), refB(c.b, c.alpha, seed);
        refA.pixels = recA.pixels, refA.alpha = recA.alpha;
        refB.pixels = recB.pixels, refB.alpha = recB.alpha;
        auto exchange = [&](Record& rec, Record& ref) {
            structUndoData d = rec.data();
            ASSERT_TRUE(kreExchangeUndo(&d));
            plainRestore(m, ref.region, ref.pixels, c.alpha ? &ref.alpha : nullptr, ref.pixels,
                         c.alpha ? &ref.alpha : nullptr, false);
            EXPECT_TRUE(rec.pixels == ref.pixels);
            EXPECT_TRUE(rec.alpha == ref.alpha);
        };
        // kreRestoreUndo: the engine hands back what it replaced in a record of its own.
        auto copyingRestore = [&](Record& rec, bool withAlpha) {
            Record ref = rec;
            if (!withAlpha) rec.alpha.clear(), ref.alpha.clear();
            structUndoData d = rec.data();
            const structUndoData* handed = kreRestoreUndo(&d);
            ASSERT_NE(handed, nullptr);
            Record replaced = ref;
            replaced.alpha.assign(ref.pixels.size() / 3, 0);
            plainRestore(m, ref.region, ref.pixels, withAlpha ? &ref.alpha : nullptr, replaced.pixels,
                         c.alpha ? &replaced.alpha : nullptr, true);
            ASSERT_EQ(handed->PixelsSize, std::int32_t(replaced.pixels.size()));
            EXPECT_EQ(std::memcmp(handed->Pixels, replaced.pixels.data(), replaced.pixels.size()), 0);
            if (c.alpha) {
                ASSERT_EQ(handed->AlphaSize, std::int32_t(replaced.alpha.size()));
                EXPECT_EQ(std::memcmp(handed->Alpha, replaced.alpha.data(), replaced.alpha.size()), 0);
            }
        };
        auto check = [&](const std::string& step) {
            SCOPED_TRACE(step);
            EXPECT_TRUE(layer.pixels == m.front);
            EXPECT_TRUE(layer.alpha == m.frontAlpha);
            Bytes back, backAlpha;
            readBack(back, backAlpha);
            EXPECT_TRUE(back == m.back);
            EXPECT_TRUE(backAlpha == m.backAlpha);
        };

        exchange(recA, refA);
        check("undo A");
        // Bands outside the region are still held.
        if (c.fill == Fill::FlatBands) {
            EXPECT_GT(kre::currentHeldBackBands(), 0);
        }
        exchange(recB, refB);
        check("undo B over A");
        exchange(recB, refB);
        check("redo B");
        for (int i = 0; i < 3; ++i) {
            exchange(recA, refA);
            check("alternating A " + std::to_string(i));
        }
        Record out(c.out, c.alpha, seed);
        copyingRestore(out, c.alpha);
        check("copying restore past the edge");
        if (c.alpha) {
            Record noAlpha(c.b, false, seed);
            copyingRestore(noAlpha, false);
            check("copying restore without alpha");
        }
        copyingRestore(recA, c.alpha);
        check("copying restore of A");
        kreDeleteSurfaceById(id);
    }
}
