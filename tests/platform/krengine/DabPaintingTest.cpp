// The pixel classes under the strokes: tips of every brush type, dab placement,
// and the fast dab and apply paths against their scalar references.
#include "../paint/BrushTip.h"
#include "../paint/ContourClip.h"
#include "../paint/DabPainter.h"
#include "../paint/DabPlacer.h"
#include "../paint/DrawApply.h"

#include "RandomPaintImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Image = RandomPaintImage;

GreyImage randomMask(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    GreyImage m;
    m.width = w;
    m.height = h;
    m.pixels.resize(size_t(w) * h);
    for (auto& v : m.pixels)
        v = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng());
    return m;
}

// A soft round tip of 41 x 41 pixels.
GreyImage softDisc()
{
    GreyImage disc;
    disc.width = disc.height = 41;
    disc.pixels.resize(41 * 41);
    for (int j = 0; j < 41; ++j)
        for (int i = 0; i < 41; ++i) {
            const double d = std::hypot(i - 20.0, j - 20.0);
            disc.row(j)[i] = static_cast<uint8_t>(std::clamp((20.5 - d) * 22.0, 0.0, 255.0));
        }
    return disc;
}

TEST(DabPainting, FastDabsEqualTheReferenceInEveryModeWithAndWithoutAlphaAndBuildUp)
{
    for (int mode = 0; mode < kModeCount; ++mode)
        for (int variant = 0; variant < 8; ++variant) {
            const bool alpha = variant & 1, buildUp = variant & 2, restamp = variant & 4;
            Image fast(40, 30, 3), ref(40, 30, 3);
            ZeroedBytes covFast, covRef;
            CombineOptions o;
            o.mode = mode;
            o.eraseAll = variant != 2;
            o.eraseMatch[0] = fast.back[0];
            o.eraseTolerance = 120;
            Compositor comp(o);
            DabPainter pf(fast.target(alpha), covFast, comp, nullptr, buildUp);
            DabPainter pr(ref.target(alpha), covRef, comp, nullptr, buildUp);
            pf.setRestamp(restamp);
            pr.setRestamp(restamp);
            const GreyImage mask = randomMask(37, 13, 9);   // two blocks of 16 and a tail
            const uint8_t colours[3][3] = {{10, 200, 30}, {250, 0, 128}, {77, 77, 77}};
            const int at[3][2] = {{-5, -4}, {10, 8}, {30, 22}};   // the first and last stick out
            for (int d = 0; d < 3; ++d) {
                pf.paintDab(mask, at[d][0], at[d][1], 80 + d * 10, colours[d], 0, 0);
                pr.paintDabReference(mask, at[d][0], at[d][1], 80 + d * 10, colours[d], 0, 0);
            }
            ASSERT_EQ(fast.front, ref.front) << "mode " << mode << " variant " << variant;
            ASSERT_EQ(fast.frontA, ref.frontA) << "mode " << mode << " variant " << variant;
            ASSERT_EQ(covFast, covRef);
            EXPECT_EQ(pf.changed(), pr.changed());
            EXPECT_EQ(pf.touched().left, 0);
            EXPECT_EQ(pf.touched().bottom, 30);
        }
}

TEST(DabPainting, DabsOfOneColourInARowAndColoursComingBackEqualTheReferenceInEveryMode)
{
    // A stroke's dabs mostly keep their colour (the painter keeps the tables
    // made for it), and a colour changes and comes back: every dab blends by
    // its own colour in every mode.
    const uint8_t colours[6][3] = {{10, 200, 30}, {10, 200, 30}, {250, 0, 128}, {10, 200, 30}, {10, 200, 31}, {10, 200, 30}};
    for (int mode = 0; mode < kModeCount; ++mode) {
        Image fast(40, 30, 3), ref(40, 30, 3);
        ZeroedBytes covFast, covRef;
        CombineOptions o;
        o.mode = mode;
        o.eraseAll = false;
        o.eraseMatch[0] = fast.back[0];
        o.eraseTolerance = 120;
        DabPainter pf(fast.target(false), covFast, Compositor(o), nullptr, true);
        const GreyImage mask = randomMask(37, 13, 9);
        for (int d = 0; d < 6; ++d) {
            pf.paintDab(mask, d * 2, d * 3, 90, colours[d], 0, 0);
            // The reference dab by a painter that has seen no colour before.
            DabPainter pr(ref.target(false), covRef, Compositor(o), nullptr, true);
            pr.paintDabReference(mask, d * 2, d * 3, 90, colours[d], 0, 0);
        }
        ASSERT_EQ(fast.front, ref.front) << "mode " << mode;
    }
}

TEST(DabPainting, BlocksPartlyUnderEarlierDabsBlendAlikeShuffledByteByByteAndInTheReference)
{
    // Soft round dabs overlapping at every distance, so blocks of sixteen
    // pixels come with any number of pixels already covered (none to all),
    // at full and reduced capacity, of one colour each and (a filter
    // stroke's) towards an image of the layer's size: the block blend with
    // byte shuffles, the one laid out byte by byte and the per-pixel
    // reference give the same front, coverage and change flag.
    const GreyImage disc = softDisc();
    const Image effect(120, 70, 77);
    SchemeSources aligned;
    aligned.scheme = 18;   // the aligned image
    aligned.sidekick = ColourView::bottomUp(effect.back.data(), 120, 70, 120 * 3);
    const ColourScheme effectScheme(aligned, 1);
    for (const ColourScheme* scheme : {static_cast<const ColourScheme*>(nullptr), &effectScheme})
    for (int capacity : {100, 63}) {
        SCOPED_TRACE(scheme ? "towards the image" : "one colour");
        Image shuffled(120, 70, 5, true), plain(120, 70, 5, true), ref(120, 70, 5, true);
        ZeroedBytes covShuffled, covPlain, covRef;
        Compositor comp{CombineOptions{}};
        DabPainter ps(shuffled.target(false), covShuffled, comp, scheme, false);
        DabPainter pp(plain.target(false), covPlain, comp, scheme, false);
        DabPainter pr(ref.target(false), covRef, comp, scheme, false);
        std::mt19937 rng(31);
        for (int d = 0; d < 60; ++d) {
            const int left = -20 + static_cast<int>(rng() % 130), top = -20 + static_cast<int>(rng() % 80);
            const uint8_t colour[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
            DabPainter::allowShuffles(true);
            ps.paintDab(disc, left, top, capacity, colour, 0, 0);
            DabPainter::allowShuffles(false);
            pp.paintDab(disc, left, top, capacity, colour, 0, 0);
            pr.paintDabReference(disc, left, top, capacity, colour, 0, 0);
        }
        DabPainter::allowShuffles(true);
        EXPECT_EQ(shuffled.front, ref.front) << capacity;
        EXPECT_EQ(plain.front, ref.front) << capacity;
        EXPECT_EQ(covShuffled, covRef) << capacity;
        EXPECT_EQ(covPlain, covRef) << capacity;
        EXPECT_EQ(ps.changed(), pr.changed());
        EXPECT_EQ(pp.changed(), pr.changed());
        // The coverage merged into a mask (bottom-up, padded rows) by the
        // largest value, over the part the dabs touched only.
        const int stride = 124;
        std::vector<uint8_t> mask(size_t(stride) * 70), expected;
        for (auto& v : mask)
            v = static_cast<uint8_t>(rng());
        expected = mask;
        const PaintRect t = ps.touched();
        for (int y = t.top; y < t.bottom; ++y)
            for (int x = t.left; x < t.right; ++x) {
                uint8_t& m = expected[size_t(69 - y) * stride + size_t(x)];
                m = std::max(m, ps.coverageAt(x, y));
            }
        ps.mergeCoverageInto(mask.data() + size_t(69) * stride, -long(stride));
        EXPECT_EQ(mask, expected) << capacity;
    }
}

TEST(DabPainting, ShortRowPartsOfEveryLengthBlendAlikeShuffledByteByByteAndInTheReference)
{
    // The rows of narrow pieces (a pointer reporting every pixel): row parts
    // of every length from 1 to 40 pixels, so that the tests sixteen, eight
    // and four pixels at a time and the pixels left over all meet parts with
    // none, a few and all of their pixels rising. Every part ends on the
    // image's last column and the dabs reach its last row: nothing past the
    // image may be read or written.
    const int w = 44, h = 41;
    for (int capacity : {100, 71}) {
        Image shuffled(w, h, 7, true), plain(w, h, 7, true), ref(w, h, 7, true);
        ZeroedBytes covShuffled, covPlain, covRef;
        Compositor comp{CombineOptions{}};
        DabPainter ps(shuffled.target(false), covShuffled, comp, nullptr, false);
        DabPainter pp(plain.target(false), covPlain, comp, nullptr, false);
        DabPainter pr(ref.target(false), covRef, comp, nullptr, false);
        for (int d = 0; d < 12; ++d) {
            // Weaker and stronger dabs in turn, so later ones rise in places.
            GreyImage mask = randomMask(w, h, 100 + unsigned(d));
            for (auto& v : mask.pixels)
                v = static_cast<uint8_t>(v * (1 + d % 3) / 3);
            GreyImage cleared = mask;
            std::vector<int> spans;
            for (int j = 0; j < h; ++j) {
                const int x0 = w - (1 + (j + 7 * d) % 40);
                spans.push_back(x0);
                spans.push_back(w);
                for (int i = 0; i < x0; ++i) {
                    cleared.row(j)[i] = 0;
                    mask.row(j)[i] = 255;   // never read
                }
            }
            const uint8_t colour[3] = {static_cast<uint8_t>(40 * d), 200, static_cast<uint8_t>(255 - 9 * d)};
            DabPainter::allowShuffles(true);
            ps.paintDab(mask, 0, 0, capacity, colour, 0, 0, spans.data());
            DabPainter::allowShuffles(false);
            pp.paintDab(mask, 0, 0, capacity, colour, 0, 0, spans.data());
            DabPainter::allowShuffles(true);
            pr.paintDabReference(cleared, 0, 0, capacity, colour, 0, 0);
            ASSERT_EQ(shuffled.front, ref.front) << capacity << " dab " << d;
            ASSERT_EQ(plain.front, ref.front) << capacity << " dab " << d;
            ASSERT_EQ(covShuffled, covRef) << capacity << " dab " << d;
            ASSERT_EQ(covPlain, covRef) << capacity << " dab " << d;
            EXPECT_EQ(ps.changed(), pr.changed());
            EXPECT_EQ(pp.changed(), pr.changed());
        }
    }
}

TEST(DabPainting, AHeldEndTouchedByItsEdgeGrowsTheRegionAsTheWholeBoxWouldOrLeavesItToTheBox)
{
    // Two dabs far apart (rows 10-20 and 60-70, columns 20-40): the rows
    // between them lie within the touched region but were never prepared.
    // Where a box is known only within a reach and by the edge it faces
    // across, the region must grow exactly as with the whole box, and only
    // where nothing else can change: reach within the region on its other
    // sides and over prepared rows.
    struct Case {
        const char* what;
        PaintRect reach;
        bool right;
        int edge;
        int capacity;
        bool taken;
    };
    const PaintRect box{26, 12, 0, 19};   // the whole box's left, top and bottom (right or left from the edge)
    const std::vector<Case> cases = {
        {"right, beyond", {22, 11, 50, 20}, true, 47, 100, true},
        {"right, within", {22, 11, 38, 20}, true, 35, 100, true},
        {"left, beyond", {5, 11, 38, 20}, false, 8, 100, true},
        {"right, no paint", {22, 11, 50, 20}, true, 47, 0, true},
        {"above the region", {22, 8, 50, 20}, true, 47, 100, false},
        {"left of the region", {15, 11, 50, 20}, true, 47, 100, false},
        {"rows never prepared", {22, 30, 50, 40}, true, 47, 100, false},
        {"across unprepared rows", {22, 15, 50, 64}, true, 47, 100, false},
    };
    for (const Case& k : cases) {
        Image edgeImage(80, 80, 3), boxImage(80, 80, 3);
        ZeroedBytes covEdge, covBox;
        Compositor comp{CombineOptions{}};
        DabPainter byEdge(edgeImage.target(false), covEdge, comp, nullptr, false);
        DabPainter byBox(boxImage.target(false), covBox, comp, nullptr, false);
        std::vector<PaintRect> preparedByEdge, preparedByBox;
        byEdge.setPrepare([&](const PaintRect& r) { preparedByEdge.push_back(r); });
        byBox.setPrepare([&](const PaintRect& r) { preparedByBox.push_back(r); });
        GreyImage dab;
        dab.width = 20;
        dab.height = 10;
        dab.pixels.assign(200, 200);
        const uint8_t colour[3] = {10, 20, 30};
        for (DabPainter* p : {&byEdge, &byBox}) {
            p->paintDab(dab, 20, 10, 100, colour, 0, 0);
            p->paintDab(dab, 20, 60, 100, colour, 0, 0);
        }
        const PaintRect whole = k.right ? PaintRect{box.left, box.top, k.edge, box.bottom} : PaintRect{k.edge, box.top, 30, box.bottom};
        const bool taken = byEdge.touchToEdge(k.reach, k.right, k.edge, k.capacity);
        EXPECT_EQ(taken, k.taken) << k.what;
        if (!taken)
            byEdge.touch(whole, k.capacity);
        byBox.touch(whole, k.capacity);
        EXPECT_EQ(byEdge.touched().left, byBox.touched().left) << k.what;
        EXPECT_EQ(byEdge.touched().top, byBox.touched().top) << k.what;
        EXPECT_EQ(byEdge.touched().right, byBox.touched().right) << k.what;
        EXPECT_EQ(byEdge.touched().bottom, byBox.touched().bottom) << k.what;
        // Taken by its edge, the box's rows had all been prepared before.
        if (taken && k.capacity > 0) {
            bool covered = false;
            for (const PaintRect& r : preparedByEdge)
                covered |= r.top <= whole.top && r.bottom >= whole.bottom;
            EXPECT_TRUE(covered) << k.what;
        }
    }
}

TEST(DabPainting, RowSpansLimitADabToThem)
{
    // A dab given row spans paints as the same dab with its mask cleared
    // outside them; what the mask holds outside is never read.
    Image fast(40, 30, 3), ref(40, 30, 3);
    ZeroedBytes covFast, covRef;
    Compositor comp{CombineOptions{}};
    DabPainter pf(fast.target(false), covFast, comp, nullptr, false);
    DabPainter pr(ref.target(false), covRef, comp, nullptr, false);
    GreyImage mask = randomMask(37, 13, 4);
    GreyImage cleared = mask;
    const int left = 2, top = 5;
    std::vector<int> spans;
    for (int j = 0; j < mask.height; ++j) {
        const int x0 = left + (j * 5) % 20, x1 = x0 + 3 + (j * 7) % 15;
        spans.push_back(x0);
        spans.push_back(j == 4 ? x0 : x1);   // one empty row
        for (int i = 0; i < mask.width; ++i)
            if (left + i < x0 || left + i >= (j == 4 ? x0 : x1)) {
                cleared.row(j)[i] = 0;
                mask.row(j)[i] = 255;   // garbage outside the span
            }
    }
    const uint8_t colour[3] = {10, 200, 30};
    pf.paintDab(mask, left, top, 90, colour, 0, 0, spans.data());
    pr.paintDabReference(cleared, left, top, 90, colour, 0, 0);
    EXPECT_EQ(fast.front, ref.front);
    EXPECT_EQ(covFast, covRef);
}

TEST(DabPainting, PositionalSchemeDabsEqualTheReference)
{
    Image fast(32, 32, 4), ref(32, 32, 4);
    std::vector<uint8_t> texture(5 * 3 * 3);
    for (size_t i = 0; i < texture.size(); ++i)
        texture[i] = static_cast<uint8_t>(i * 37);
    SchemeSources s;
    s.scheme = 10;
    s.texture.top = texture.data();
    s.texture.width = 5;
    s.texture.height = 3;
    s.texture.stride = 15;
    ColourScheme scheme(s, 1);
    ASSERT_TRUE(scheme.positional());
    ZeroedBytes c1, c2;
    CombineOptions o;
    o.mode = 13;
    DabPainter pf(fast.target(false), c1, Compositor(o), &scheme, false);
    DabPainter pr(ref.target(false), c2, Compositor(o), &scheme, false);
    const GreyImage mask = randomMask(20, 20, 2);
    const uint8_t unused[3] = {0, 0, 0};
    pf.paintDab(mask, 3, 4, 100, unused, 13, 14);
    pr.paintDabReference(mask, 3, 4, 100, unused, 13, 14);
    EXPECT_EQ(fast.front, ref.front);
}

TEST(DabPainting, CoverageIsClearedWhenTheStrokeFinishes)
{
    Image img(16, 16, 1);
    ZeroedBytes cov;
    DabPainter p(img.target(false), cov, Compositor(CombineOptions{}), nullptr, false);
    const GreyImage mask = randomMask(8, 8, 1);
    const uint8_t colour[3] = {1, 2, 3};
    p.paintDab(mask, 2, 2, 100, colour, 0, 0);
    EXPECT_TRUE(std::any_of(cov.begin(), cov.end(), [](uint8_t v) { return v != 0; }));
    p.finish();
    EXPECT_TRUE(std::all_of(cov.begin(), cov.end(), [](uint8_t v) { return v == 0; }));
}

TEST(DabPainting, ApplyFastPathEqualsTheReference)
{
    for (int mode : {0, 2, 6, 10, 15, 17, 25})
        for (int variant = 0; variant < 3; ++variant) {
            Image fast(37, 21, 8), ref(37, 21, 8);
            std::vector<uint8_t> weights(size_t(37) * 21);
            std::mt19937 rng(6);
            for (auto& v : weights)
                v = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
            ApplyRequest r;
            r.region = {3, 2, 30, 20};
            r.capacity = variant == 0 ? 100 : 63;
            r.combine.mode = mode;
            r.combine.eraseAll = false;
            r.combine.eraseTolerance = 100;
            if (variant > 0) {
                r.weightTop = weights.data();
                r.weightStride = 37;
            }
            SchemeSources s;
            s.primary = 0x123456;
            ColourScheme scheme(s, 1);
            PaintRect tf, tr;
            const bool alpha = variant == 2;
            const bool cf = DrawApply::run(fast.target(alpha), r, scheme, tf);
            const bool cr = DrawApply::runReference(ref.target(alpha), r, scheme, tr);
            ASSERT_EQ(fast.front, ref.front) << "mode " << mode << " variant " << variant;
            ASSERT_EQ(fast.frontA, ref.frontA);
            EXPECT_EQ(cf, cr);
            EXPECT_EQ(tf.left, tr.left);
            EXPECT_EQ(tf.bottom, tr.bottom);
            // Nothing outside the region is written.
            EXPECT_EQ(0, std::memcmp(fast.front.data(), fast.back.data(), 2 * 37 * 3));
        }
}

TEST(DabPainting, ClipWeightsHoldPaintBackWhereTheirPlanesSay)
{
    // 4 x 2 planes, rows top to bottom.
    const uint8_t selection[8] = {255, 0, 128, 255, 255, 255, 255, 255};
    const uint8_t stencil[2] = {255, 0};   // one row, placed at (2, 1)
    const uint8_t earlier[8] = {0, 0, 0, 0, 0, 0, 0, 100};
    ClipWeights w;
    w.setSelection(selection, 4);
    w.setStencil(stencil, 2, 2, 1, 2, 1);
    EXPECT_EQ(w.at(0, 0), 255);
    EXPECT_EQ(w.at(1, 0), 0);
    EXPECT_EQ(w.at(2, 0), 128);
    EXPECT_EQ(w.at(2, 1), 0);     // under the stencil's opaque pixel
    EXPECT_EQ(w.at(3, 1), 255);
    ClipWeights soft, hard;
    soft.setStrokeMask(earlier, 4, ClipWeights::Soft);
    hard.setStrokeMask(earlier, 4, ClipWeights::Hard);
    EXPECT_EQ(soft.at(3, 1), 155);
    EXPECT_EQ(hard.at(3, 1), 0);
    EXPECT_EQ(hard.at(2, 1), 255);
    ClipWeights over;
    over.setStrokeMask(earlier, 4, ClipWeights::Over);
    EXPECT_FALSE(over.active());

    // A clipped dab: fast and reference agree and follow the weights.
    Image fast(4, 2, 1), ref(4, 2, 1);
    ZeroedBytes c1, c2;
    DabPainter pf(fast.target(false), c1, Compositor(CombineOptions{}), nullptr, false);
    DabPainter pr(ref.target(false), c2, Compositor(CombineOptions{}), nullptr, false);
    pf.setClip(&w);
    pr.setClip(&w);
    GreyImage full;
    full.width = 4;
    full.height = 2;
    full.pixels.assign(8, 255);
    const uint8_t colour[3] = {0, 0, 0};
    pf.paintDab(full, 0, 0, 100, colour, 0, 0);
    pr.paintDabReference(full, 0, 0, 100, colour, 0, 0);
    EXPECT_EQ(fast.front, ref.front);
    EXPECT_EQ(fast.front[3], fast.back[3]);   // pixel (1, 0) not selected
    EXPECT_EQ(fast.front[0], 0);
}

TEST(DabPainting, ContourLinesStopTheDabAndNarrowGapsCountAsClosed)
{
    // A vertical line at x = 10 with a one-pixel gap at y = 10.
    std::vector<uint8_t> contour(size_t(20) * 20, 0);
    for (int y = 0; y < 20; ++y)
        if (y != 10)
            contour[size_t(y) * 20 + 10] = 200;
    GreyImage full;
    full.width = full.height = 15;
    full.pixels.assign(225, 255);

    GreyImage leaky = full;
    ContourClip(contour.data(), 20, 20, 20, 128, 1).apply(leaky, 0, 3, 7, 10);
    EXPECT_EQ(leaky.row(7)[12], 255);   // through the gap
    EXPECT_EQ(leaky.row(7)[10], 255);   // the gap itself
    EXPECT_EQ(leaky.row(0)[10], 0);     // the line is never painted

    GreyImage closed = full;
    ContourClip(contour.data(), 20, 20, 20, 128, 3).apply(closed, 0, 3, 7, 10);
    EXPECT_EQ(closed.row(7)[12], 0);    // a radius of 3 closes the gap
    EXPECT_EQ(closed.row(7)[5], 255);
    EXPECT_EQ(closed.row(0)[2], 255);

    GreyImage faint = full;
    ContourClip(contour.data(), 20, 20, 20, 201, 1).apply(faint, 0, 3, 7, 10);
    EXPECT_EQ(faint.row(0)[12], 255);   // lines below the threshold do not stop paint
}

TEST(DabPlacement, DabsFollowTheStepAndCarryTheRestOverSegments)
{
    DabPlacer whole(4.0), pieces(4.0);
    std::vector<DabPlacer::Dab> a, b;
    whole.start(0, 0);
    whole.lineTo(30, 0, a);
    pieces.start(0, 0);
    for (int x = 3; x <= 30; x += 3)
        pieces.lineTo(x, 0, b);
    ASSERT_EQ(a.size(), 7u);   // 4, 8, ... 28
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i].x, b[i].x, 1e-9);
    EXPECT_NEAR(a[0].x, 4.0, 1e-9);
    std::vector<DabPlacer::Dab> up;
    DabPlacer vertical(1.0);
    vertical.start(0, 10);
    vertical.lineTo(0, 0, up);
    EXPECT_NEAR(up[0].direction, 90.0, 1e-9);   // y up: moving up the screen is 90 degrees

    // A keep box drops the dabs outside it but not the spacing.
    DabPlacer kept(4.0);
    std::vector<DabPlacer::Dab> k;
    const double box[4] = {9.0, -1.0, 21.0, 1.0};
    kept.start(0, 0);
    kept.lineTo(30, 0, k, box);
    ASSERT_EQ(k.size(), 3u);
    EXPECT_NEAR(k[0].x, 12.0, 1e-9);
    EXPECT_NEAR(k[2].x, 20.0, 1e-9);
    kept.lineTo(40, 0, k);
    EXPECT_NEAR(k.back().x, 40.0, 1e-9);   // 32, 36, 40 follow on
}

// Every drawable type gives a tip of the dab's size with paint in it.
class TipTypes : public testing::TestWithParam<int> {};

TEST_P(TipTypes, DrawPaintWithinTheDabSize)
{
    const int type = GetParam();
    GreyImage stamp;
    stamp.width = 10;
    stamp.height = 5;
    stamp.pixels.assign(50, 200);
    std::vector<GreyImage> frames{stamp, stamp};
    std::vector<bool> selected{true, false};
    TipSettings s;
    s.type = type;
    s.stamp = &stamp;
    s.pumpFrames = &frames;
    s.pumpSelected = &selected;
    BrushTip tip(s, 3);
    for (int size : {1, 7, 30}) {
        const DabTip& t = tip.tip(size, 30.0);
        ASSERT_FALSE(t.mask.empty());
        EXPECT_LE(t.mask.width, size + 2) << "type " << type << " size " << size;
        EXPECT_LE(t.mask.height, size + 2);
        EXPECT_TRUE(std::any_of(t.mask.pixels.begin(), t.mask.pixels.end(), [](uint8_t v) { return v > 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Drawable, TipTypes, testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 9));

TEST(TipTypes, NeonFalloffsAreFullInTheMiddleAndFadeOutwards)
{
    for (int falloff = 0; falloff < 3; ++falloff) {
        GreyImage m;
        BrushTip::renderNeon(21, falloff, 30, 50, m);
        EXPECT_EQ(m.row(10)[10], 255);
        for (int x = 11; x < 21; ++x)
            EXPECT_LE(m.row(10)[x], m.row(10)[x - 1]) << "falloff " << falloff;
        EXPECT_EQ(m.row(0)[0], 0);
    }
}

TEST(TipTypes, StampKeepsItsAspectWithTheLongerSideAtTheDabSize)
{
    GreyImage stamp;
    stamp.width = 40;
    stamp.height = 10;
    stamp.pixels.assign(400, 255);
    TipSettings s;
    s.type = 7;
    s.stamp = &stamp;
    BrushTip tip(s, 1);
    const DabTip& t = tip.tip(20, 0.0);
    EXPECT_EQ(t.mask.width, 20);
    EXPECT_EQ(t.mask.height, 5);
}

TEST(TipTypes, SolidSquareTurnedByItsAngle)
{
    std::vector<uint8_t> record(256, 0);
    const int32_t square = 1, thickness = 1;
    const bool filled = true;
    const float angle = 45.0f;
    std::memcpy(record.data(), &square, 4);
    std::memcpy(record.data() + 4, &thickness, 4);
    std::memcpy(record.data() + 8, &filled, 1);
    std::memcpy(record.data() + 12, &angle, 4);
    TipSettings s;
    s.type = 1;
    s.typeRecord = record.data();
    BrushTip tip(s, 1);
    const DabTip& t = tip.tip(20, 0.0);
    // A diamond: its corners reach beyond the unturned square's sides, its own corners are empty.
    EXPECT_GT(t.mask.width, 20);
    EXPECT_EQ(t.mask.row(t.originY)[t.originX], 255);
    EXPECT_EQ(t.mask.row(0)[0], 0);
    EXPECT_GT(t.mask.row(t.originY)[0], 0);
}

TEST(TipTypes, SolidWithRandomAngleTurnsEveryDab)
{
    std::vector<uint8_t> record(256, 0);
    const int32_t square = 1, thickness = 1;
    const bool filled = true, random = true;
    std::memcpy(record.data(), &square, 4);
    std::memcpy(record.data() + 4, &thickness, 4);
    std::memcpy(record.data() + 8, &filled, 1);
    std::memcpy(record.data() + 16, &random, 1);
    TipSettings s;
    s.type = 1;
    s.typeRecord = record.data();
    BrushTip tip(s, 5);
    const GreyImage first = tip.tip(40, 0.0).mask;
    const GreyImage second = tip.tip(40, 0.0).mask;
    EXPECT_NE(first.pixels, second.pixels);
    for (const GreyImage* m : {&first, &second}) {
        // The centre is always inside the square; the far corner of the box never is.
        EXPECT_EQ(m->row(m->height / 2)[m->width / 2], 255);
        EXPECT_EQ(m->row(0)[0], 0);
        // The square's area stays about 40 x 40 whatever the angle.
        long sum = 0;
        for (uint8_t v : m->pixels)
            sum += v;
        EXPECT_NEAR(sum / 255.0, 1600.0, 80.0);
    }
}

} // namespace
