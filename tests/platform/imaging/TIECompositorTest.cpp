// The fast composition (TIEFrameBlender rows, straight into a 32-bit frame) against the
// plain one: the scalar TIEBlender applied pixel by pixel, on small random fixtures.
#include "TestBitmaps.h"
#include "ReferenceComposite.h"
#include "imaging/TIEBlender.h"
#include "imaging/TIEFrameBlender.h"
#include "imaging/TIEResampler.h"
#include "imaging/view/TIECompositor.h"
#include "imaging/view/TIELayer.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Runs the body with the kernels written for this processor, then with the portable loops.
template <typename Body>
void withBothKernelSets(Body body) {
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "portable loops" : "processor's kernels");
        TIEFrameBlender::UsePlainLoopsOnly(plain);
        body();
    }
    TIEFrameBlender::UsePlainLoopsOnly(false);
}

// Composes a frame of the given size, then the part of it again in place (as a partial
// update does, over black), and checks every pixel against the per-pixel reference.
void expectFrameAndPartEqualTheReference(QSize size, QRect part, const std::vector<const TIELayer*>& layers,
                                         const TIEViewGeometry& g, TColor background) {
    QImage frame(size, QImage::Format_RGB32);
    TIECompositor::Compose(frame, QPoint(0, 0), layers, g, background);
    QImage sub(frame.bits() + part.top() * frame.bytesPerLine() + part.left() * 4, part.width(), part.height(),
               frame.bytesPerLine(), QImage::Format_RGB32);
    sub.fill(Qt::black);
    TIECompositor::Compose(sub, part.topLeft(), layers, g, background);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            ASSERT_EQ(frame.pixel(x, y), referencePixel(layers, g, x, y, background)) << "at " << x << ", " << y;
}

}  // namespace

// Every operation, with and without alpha, at several weights: the frame kernels give the
// scalar blender's pixels exactly.
TEST(TIEFrameBlender, MatchesTheScalarBlenderForEveryOperation) {
    withBothKernelSets([] {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> d(0, 255);
    constexpr int N = 97;  // not a multiple of any vector width
    for (int op = 0; op < RenderOperationCount; ++op) {
        for (int weight : {255, 128, 37, 1}) {
            for (bool withAlpha : {false, true}) {
                std::vector<std::uint8_t> top3(N * 3), bottom3(N * 3), alpha(N);
                std::vector<std::uint32_t> top32(N), bottom32(N);
                for (int i = 0; i < N; ++i) {
                    for (int c = 0; c < 3; ++c) {
                        top3[i * 3 + c] = std::uint8_t(d(rng));
                        bottom3[i * 3 + c] = std::uint8_t(d(rng));
                    }
                    alpha[i] = std::uint8_t(i % 5 == 0 ? 0 : i % 5 == 1 ? 255 : d(rng));
                    top32[i] = 0xFF000000u | top3[i * 3] | top3[i * 3 + 1] << 8 | top3[i * 3 + 2] << 16;
                    bottom32[i] = 0xFF000000u | bottom3[i * 3] | bottom3[i * 3 + 1] << 8 | bottom3[i * 3 + 2] << 16;
                }
                const std::uint8_t* a = withAlpha ? alpha.data() : nullptr;
                TIEBlender::BlendRow(TIERenderOperation(op), top3.data(), a, weight, bottom3.data(), 3, N, 7);
                TIEFrameBlender::BlendRow(TIERenderOperation(op), top32.data(), a, weight, bottom32.data(), N, 7);
                for (int i = 0; i < N; ++i) {
                    const std::uint32_t expected =
                        0xFF000000u | bottom3[i * 3] | bottom3[i * 3 + 1] << 8 | bottom3[i * 3 + 2] << 16;
                    ASSERT_EQ(bottom32[i], expected)
                        << "op " << op << " weight " << weight << " alpha " << withAlpha << " pixel " << i;
                }
            }
        }
    }
    });
}

TEST(TIEFrameBlender, ExpandsRowsIncludingTheLastPixelOfARow) {
    // A 4-pixel row has no padding: its last pixel ends the bitmap's memory.
    TIEBitmap b(4, 1);
    for (int x = 0; x < 4; ++x) b.SetPixel(x, 0, RGB(10 * x, 20 * x, 30 * x));
    std::vector<std::uint32_t> out(4);
    const int index[4] = {3, 0, 2, 3};
    // Rows long enough for the vector kernels, with a tail: the same pixels both ways.
    TIEBitmap wide(53, 2);
    for (int x = 0; x < 53; ++x) wide.SetPixel(x, 1, RGB(x * 3, 255 - x, x * 5 % 256));
    std::vector<std::uint32_t> fast(53), plain(53);
    TIEFrameBlender::Expand24(wide.ScanLine(1), fast.data(), 53);
    TIEFrameBlender::UsePlainLoopsOnly(true);
    TIEFrameBlender::Expand24(wide.ScanLine(1), plain.data(), 53);
    TIEFrameBlender::UsePlainLoopsOnly(false);
    EXPECT_EQ(fast, plain);
    EXPECT_EQ(fast[52], qRgb(52 * 3, 255 - 52, 52 * 5 % 256));
    TIEFrameBlender::Expand24Indexed(b.ScanLine(0), 4, index, out.data(), 4);
    EXPECT_EQ(out[0], qRgb(30, 60, 90));
    EXPECT_EQ(out[1], qRgb(0, 0, 0));
    EXPECT_EQ(out[2], qRgb(20, 40, 60));
    TIEFrameBlender::Expand24(b.ScanLine(0), out.data(), 4);
    EXPECT_EQ(out[3], qRgb(30, 60, 90));
}

struct ComposeCase {
    const char* name;
    double zoom;
    int viewX, viewY, offsetX, offsetY;
};

class FastComposition : public testing::TestWithParam<ComposeCase> {};

// Random layers of every kind the compositor takes apart (an opaque base, alpha, grey, a
// stretched layer, a mask layer, hidden and off-canvas layers, several operations and
// weights) composed at several zooms and scrolls, also in a part of the frame, against the
// per-pixel reference.
TEST_P(FastComposition, EqualsThePlainComposition) {
    const ComposeCase c = GetParam();
    RandomLayers r(11);
    std::mt19937& rng = r.rng;
    r.add(61, 47, ie24RGB, 0, 0);
    TIELayer* half = r.add(40, 30, ie24RGB, 9, -5);
    half->Opacity = 0.5;
    half->Operation = ielMul;
    TIELayer* alpha = r.add(33, 29, ie24RGB, -7, 12);
    fillAlpha(*alpha->Bitmap()->AlphaChannel(), rng);
    alpha->Transparency = 200;
    TIELayer* grey = r.add(20, 25, ie8g, 30, 5);
    grey->Operation = ielScreen;
    TIELayer* stretched = r.add(13, 11, ie24RGB, 5, 20);
    stretched->SetWidth(37);
    stretched->SetHeight(19);
    stretched->Operation = ielHue;
    stretched->Opacity = 0.8;
    TIELayer* masked = r.add(25, 25, ie24RGB, 35, 20);
    masked->Operation = ielOverlay;
    TIELayer* mask = r.add(25, 25, ie8g, 40, 22);
    mask->IsMask = true;
    mask->Visible = false;
    TIELayer* hidden = r.add(50, 40, ie24RGB, 0, 0);
    hidden->Visible = false;
    TIELayer* away = r.add(10, 10, ie24RGB, 500, 500);
    away->Operation = ielSub;
    const std::vector<const TIELayer*> layers = r.list;

    TIEViewGeometry g;
    g.ZoomX = g.ZoomY = c.zoom;
    g.ViewX = c.viewX;
    g.ViewY = c.viewY;
    g.OffsetX = c.offsetX;
    g.OffsetY = c.offsetY;
    const TColor background = RGB(12, 34, 56);
    SCOPED_TRACE(c.name);
    withBothKernelSets(
        [&] { expectFrameAndPartEqualTheReference(QSize(71, 53), QRect(13, 9, 30, 21), layers, g, background); });
}

INSTANTIATE_TEST_SUITE_P(Zooms, FastComposition,
                         testing::Values(ComposeCase{"one to one", 1.0, 0, 0, 0, 0},
                                         ComposeCase{"scrolled", 1.0, 9, 4, 0, 0},
                                         ComposeCase{"reduced and centred", 0.37, 0, 0, 6, 3},
                                         ComposeCase{"enlarged", 2.5, 17, 23, 0, 0},
                                         ComposeCase{"uneven", 1.3, 3, 0, 2, 5}),
                         [](const testing::TestParamInfo<ComposeCase>& i) {
                             std::string n = i.param.name;
                             std::replace(n.begin(), n.end(), ' ', '_');
                             return n;
                         });

// Rows far wider than the compositor's blocks of columns, at 1:1 (where the columns are
// worked out from the first) and enlarged: layers that start and end inside blocks and on
// their edges, off the page on either side, stretched, grey, with alpha, masked, hidden,
// cropped and at every kind of weight, over frames of odd widths composed whole and in a
// part, against the per-pixel reference.
TEST(TIECompositor, WideRowsEqualThePlainComposition) {
    struct Case {
        const char* name;
        double zoom;
        int viewX, offsetX, frameWidth;
    };
    const Case cases[] = {
        {"1:1 from the left", 1.0, 0, 0, 1537},
        {"1:1 scrolled", 1.0, 301, 0, 1029},
        {"1:1 centred", 1.0, 0, 45, 1300},
        {"1:1 one block", 1.0, 7, 0, 512},
        {"1:1 a block and a half less one", 1.0, 3, 0, 767},
        {"1:1 a block and a half", 1.0, 0, 0, 768},
        {"1:1 off the page", 1.0, 1000000, 0, 900},
        {"enlarged", 2.0, 113, 0, 1111},
        {"slightly enlarged", 1.25, 40, 3, 1203},
    };
    RandomLayers r(21);
    std::mt19937& rng = r.rng;
    r.add(1401, 9, ie24RGB, 0, 0);
    TIELayer* half = r.add(1000, 7, ie24RGB, 512, 1);
    half->Opacity = 0.5;
    TIELayer* mul = r.add(1700, 9, ie24RGB, -100, 0);
    mul->Operation = ielMul;
    TIELayer* alpha = r.add(515, 6, ie24RGB, 255, 2);
    fillAlpha(*alpha->Bitmap()->AlphaChannel(), rng);
    alpha->Transparency = 180;
    TIELayer* grey = r.add(300, 9, ie8g, 1023, 0);
    grey->Operation = ielScreen;
    TIELayer* stretched = r.add(217, 5, ie24RGB, 700, 1);
    stretched->SetWidth(641);
    stretched->SetHeight(8);
    stretched->Opacity = 0.9;
    TIELayer* masked = r.add(600, 9, ie24RGB, 400, 0);
    masked->Operation = ielOverlay;
    TIELayer* mask = r.add(450, 9, ie8g, 520, 0);
    mask->IsMask = true;
    mask->Visible = false;
    TIELayer* hidden = r.add(1400, 9, ie24RGB, 0, 0);
    hidden->Visible = false;
    TIELayer* clear = r.add(1400, 9, ie24RGB, 0, 0);
    clear->Opacity = 0.0;
    TIELayer* covering = r.add(90, 4, ie24RGB, 1500, 3);
    (void)covering;
    const std::vector<const TIELayer*> layers = r.list;
    const TColor background = RGB(3, 200, 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEViewGeometry g;
        g.ZoomX = g.ZoomY = c.zoom;
        g.ViewX = c.viewX;
        g.OffsetX = c.offsetX;
        // The part starts at an odd column.
        withBothKernelSets([&] {
            expectFrameAndPartEqualTheReference(QSize(c.frameWidth, 9), QRect(257, 2, c.frameWidth - 300, 5), layers, g,
                                                background);
        });
    }
}

// Where the layers over a block of columns all cover it, the block goes through them
// together; wherever one does not, or one cannot go in such a run, the block goes layer by
// layer. Each case puts a stack at 1:1 on frames several blocks wide, with layers whose
// edges fall on block edges, a column short of them, inside them, off some rows, and kinds
// a run does not take, and checks the frame and a part of it against the per-pixel
// reference with every set of kernels.
TEST(TIECompositor, LayersComposedTogetherOverBlocksEqualThePlainComposition) {
    constexpr int FrameH = 7;
    struct Case {
        const char* name;
        void (*add)(RandomLayers& r);
    };
    const Case cases[] = {
        {"photo, half, multiplied",
         [](RandomLayers& r) {
             r.add(1400, 9, ie24RGB, -30, -1);
             r.add(1400, 9, ie24RGB, -30, -1)->Opacity = 0.5;
             r.add(1400, 9, ie24RGB, -30, -1)->Operation = ielMul;
         }},
        {"ending on a block edge and a column short of one",
         [](RandomLayers& r) {
             r.add(1400, 9, ie24RGB, 0, 0);
             r.add(512, 9, ie24RGB, 0, 0)->Opacity = 0.3;
             r.add(767, 9, ie24RGB, 0, 0)->Operation = ielMul;
             r.add(600, 9, ie24RGB, 256, 0)->Opacity = 0.6;
         }},
        {"the lowest layer starting past a block",
         [](RandomLayers& r) {
             r.add(1000, 9, ie24RGB, 300, 0);
             r.add(1400, 9, ie24RGB, 0, 0)->Opacity = 0.5;
         }},
        {"no lowest layer: onto the background",
         [](RandomLayers& r) {
             TIELayer* l = r.add(1400, 9, ie24RGB, 0, 0);
             l->Opacity = 0.5;
             r.add(1400, 9, ie24RGB, 0, 0)->Operation = ielMul;
             l = r.add(1400, 9, ie24RGB, 0, 0);
             fillAlpha(*l->Bitmap()->AlphaChannel(), r.rng);
         }},
        {"alpha 0 and 255 everywhere",
         [](RandomLayers& r) {
             r.add(1400, 9, ie24RGB, 0, 0);
             for (std::uint8_t v : {std::uint8_t(0), std::uint8_t(255)}) {
                 TIEBitmap* a = r.add(1400, 9, ie24RGB, 0, 0)->Bitmap()->AlphaChannel();
                 for (int y = 0; y < a->Height(); ++y) std::fill_n(a->ScanLine(y), a->Width(), v);
             }
         }},
        {"multiplied over a transparent layer, at part weight and with alpha",
         [](RandomLayers& r) {
             r.add(1400, 9, ie24RGB, 0, 0);
             TIELayer* clear = r.add(1400, 9, ie24RGB, 0, 0);
             TIEBitmap* a = clear->Bitmap()->AlphaChannel();
             for (int y = 0; y < a->Height(); ++y) std::fill_n(a->ScanLine(y), a->Width(), std::uint8_t(0));
             TIELayer* mul = r.add(1400, 9, ie24RGB, 0, 0);
             mul->Operation = ielMul;
             mul->Transparency = 100;
             mul = r.add(1400, 9, ie24RGB, 0, 0);
             mul->Operation = ielMul;
             fillAlpha(*mul->Bitmap()->AlphaChannel(), r.rng);
         }},
        {"weights 1 and 255, opacity 0",
         [](RandomLayers& r) {
             r.add(1400, 9, ie24RGB, 0, 0);
             r.add(1400, 9, ie24RGB, 0, 0)->Transparency = 1;
             r.add(1400, 9, ie24RGB, 0, 0)->Opacity = 0.0;
             TIELayer* l = r.add(1400, 9, ie24RGB, 0, 0);
             l->Operation = ielMul;
             l->Transparency = 255;
         }},
        {"on some rows only",
         [](RandomLayers& r) {
             r.add(1400, 9, ie24RGB, 0, 0);
             r.add(1400, 3, ie24RGB, 0, 2)->Opacity = 0.5;
             r.add(1400, 9, ie24RGB, 0, 4)->Operation = ielMul;
         }},
        {"more layers than a run takes",
         [](RandomLayers& r) {
             r.add(1400, 9, ie24RGB, 0, 0);
             for (int k = 0; k < TIEFrameBlender::MaxRunLayers + 1; ++k) {
                 TIELayer* l = r.add(1400, 9, ie24RGB, 0, 0);
                 l->Opacity = 0.3 + 0.05 * k;
                 if (k % 3 == 2) l->Operation = ielMul;
             }
         }},
        {"kinds a run does not take",
         [](RandomLayers& r) {
             r.add(1400, 9, ie24RGB, 0, 0);
             r.add(1400, 9, ie24RGB, 0, 0)->Opacity = 0.5;
             r.add(1400, 9, ie8g, 0, 0)->Opacity = 0.7;
             r.add(1400, 9, ie24RGB, 0, 0)->Operation = ielScreen;
             TIELayer* l = r.add(700, 5, ie24RGB, 0, 0);
             l->SetWidth(1400);
             l->SetHeight(9);
             r.add(1400, 9, ie24RGB, 0, 0)->Operation = ielMul;
         }},
    };
    const TColor background = RGB(70, 140, 210);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RandomLayers r(77);
        c.add(r);
        for (const auto& scroll : {std::pair{0, 1299}, std::pair{1, 1024}, std::pair{5, 383}, std::pair{3, 17}}) {
            const int viewX = scroll.first, frameW = scroll.second;   // copies: the lambda below uses them
            SCOPED_TRACE("scrolled " + std::to_string(viewX) + ", " + std::to_string(frameW) + " wide");
            TIEViewGeometry g;
            g.ViewX = viewX;
            for (bool widest : {true, false}) {
                TIEFrameBlender::UseWidestKernels(widest);
                withBothKernelSets([&] {
                    expectFrameAndPartEqualTheReference(QSize(frameW, FrameH), QRect(frameW / 3, 1, frameW / 2, 5),
                                                        r.list, g, background);
                });
            }
            TIEFrameBlender::UseWidestKernels(true);
        }
    }
}

// The pixels a view picks out of a resized image are the ones the whole resize gives.
TEST(TIEResampler, PickedPixelsEqualTheWholeResize) {
    std::mt19937 rng(3);
    TIEBitmap src(23, 17);
    fillRandom(src, rng);
    const TIEResampler::ConstPlane from{src.ScanLine(0), -std::ptrdiff_t(src.RowLen()), src.Width(), src.Height()};
    for (int f = 0; f < ResampleFilterCount; ++f) {
        for (auto [dw, dh] : {std::pair{61, 40}, std::pair{9, 7}, std::pair{23, 50}}) {
            TIEBitmap whole(dw, dh);
            TIEResampler::Resample(from, {whole.ScanLine(0), -std::ptrdiff_t(whole.RowLen()), dw, dh}, 3,
                                   TResampleFilter(f));
            std::vector<int> cols, rows;
            for (int x = 1; x < dw; x += 3) cols.push_back(x);
            for (int y = 0; y < dh; y += 2) rows.push_back(y);
            rows.push_back(dh - 1);
            TIEBitmap picked(int(cols.size()), int(rows.size()));
            TIEResampler::ResamplePicked(from, 3, TResampleFilter(f), dw, dh, cols, rows,
                                         {picked.ScanLine(0), -std::ptrdiff_t(picked.RowLen()), picked.Width(),
                                          picked.Height()});
            // Fast linear is OpenCV's in the whole resize and a plain linear when picked.
            const int tolerance = f == rfFastLinear ? 1 : 0;
            for (std::size_t j = 0; j < rows.size(); ++j)
                for (std::size_t i = 0; i < cols.size(); ++i)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_NEAR(picked.ScanLine(int(j))[i * 3 + c], whole.ScanLine(rows[j])[cols[i] * 3 + c],
                                    tolerance)
                            << "filter " << f << " to " << dw << " x " << dh << " at " << cols[i] << ", " << rows[j];
        }
    }
}

// A stretched layer shown with its own filter looks the same whether the view resamples
// only what it shows or the whole layer: compared with the layer resized beforehand.
TEST(TIECompositor, StretchedLayerResampledOnlyWhereShown) {
    std::mt19937 rng(8);
    TIELayer base(nullptr), stretched(nullptr), fixed(nullptr);
    base.Bitmap()->Allocate(80, 60);
    fillRandom(*base.Bitmap(), rng);
    stretched.Bitmap()->Allocate(15, 12);
    fillRandom(*stretched.Bitmap(), rng);
    fillAlpha(*stretched.Bitmap()->AlphaChannel(), rng);
    stretched.PosX = 7;
    stretched.PosY = 5;
    stretched.SetWidth(52);
    stretched.SetHeight(41);
    stretched.UseResampleFilter = true;
    stretched.ResampleFilter = rfLanczos3;
    stretched.Opacity = 0.7;
    stretched.Operation = ielScreen;
    // The same layer resized whole.
    fixed.Bitmap()->Allocate(52, 41);
    stretched.Bitmap()->StretchRectTo(*fixed.Bitmap(), TRect(0, 0, 52, 41), TRect(0, 0, 15, 12), rfLanczos3, true);
    ASSERT_EQ(fixed.Bitmap()->Width(), 52);
    ASSERT_TRUE(fixed.Bitmap()->HasAlphaChannel());
    fixed.PosX = 7;
    fixed.PosY = 5;
    fixed.Opacity = 0.7;
    fixed.Operation = ielScreen;
    for (double zoom : {1.0, 0.37, 2.5}) {
        TIEViewGeometry g;
        g.ZoomX = g.ZoomY = zoom;
        g.ViewX = zoom > 1 ? 31 : 3;
        g.ViewY = zoom > 1 ? 17 : 0;
        QImage ours(47, 33, QImage::Format_RGB32), expected(47, 33, QImage::Format_RGB32);
        TIECompositor::Compose(ours, QPoint(0, 0), {&base, &stretched}, g, clWhite);
        TIECompositor::Compose(expected, QPoint(0, 0), {&base, &fixed}, g, clWhite);
        ASSERT_EQ(ours, expected) << "zoom " << zoom;
        // A part composed again in place gives the same pixels.
        QImage sub(ours.bits() + 6 * ours.bytesPerLine() + 11 * 4, 20, 15, ours.bytesPerLine(), QImage::Format_RGB32);
        sub.fill(Qt::black);
        TIECompositor::Compose(sub, QPoint(11, 6), {&base, &stretched}, g, clWhite);
        ASSERT_EQ(ours, expected) << "zoom " << zoom << ", in part";
    }
}

// Layers under an opaque layer (upright, normal, at full weight, without alpha or mask) are
// left out only where it hides them: over whole blocks of columns and on the rows it has.
// Each case puts one near-opaque layer over the same stack (a page, a multiplied layer, a
// layer with random alpha, a half-transparent one) on frames several blocks wide, and
// checks the frame and a part of it against the per-pixel reference; where the reference
// cannot follow (a turned layer under it, a cropped top layer), against the same stack
// with the top layer given an alpha channel of 255 everywhere, which is never left out.
namespace {

// A layer over the whole of the frames below (1300 x 10 at 1:1) and a little past them.
TIELayer* overAll(RandomLayers& r) { return r.add(1400, 12, ie24RGB, -20, -1); }

}  // namespace

TEST(TIECompositor, LayersUnderAnOpaqueLayerShowWhereverItDoesNotHideThem) {
    constexpr int FrameW = 1300, FrameH = 10;
    struct Case {
        const char* name;
        // Adds the top layer (and a mask or a layer above it) to r.
        void (*add)(RandomLayers& r);
        bool turnedUnder = false;  // the stack has a turned layer under the top one
        bool againstTwin = false;  // the reference cannot follow: compare with the alpha twin
    };
    const Case cases[] = {
        {"opaque over everything", [](RandomLayers& r) { overAll(r); }},
        {"one transparent pixel",
         [](RandomLayers& r) {
             TIEBitmap* a = overAll(r)->Bitmap()->AlphaChannel();
             for (int y = 0; y < a->Height(); ++y) std::fill_n(a->ScanLine(y), a->Width(), std::uint8_t(255));
             a->ScanLine(5)[620] = 0;
         }},
        {"one step under full weight", [](RandomLayers& r) { overAll(r)->Transparency = 254; }},
        {"multiplied", [](RandomLayers& r) { overAll(r)->Operation = ielMul; }},
        {"masked, one pixel hidden",
         [](RandomLayers& r) {
             overAll(r);
             TIELayer* mask = r.add(1400, 12, ie8g, -20, -1);
             for (int y = 0; y < 12; ++y) std::fill_n(mask->Bitmap()->ScanLine(y), 1400, std::uint8_t(255));
             mask->Bitmap()->ScanLine(6)[400] = 0;
             mask->IsMask = true;
             mask->Visible = false;
         }},
        {"hidden", [](RandomLayers& r) { overAll(r)->Visible = false; }},
        {"from inside one block to inside another", [](RandomLayers& r) { r.add(700, 12, ie24RGB, 300, -1); }},
        {"one column short of the frame", [](RandomLayers& r) { r.add(1319, 12, ie24RGB, -20, -1); }},
        {"on some rows only", [](RandomLayers& r) { r.add(1400, 4, ie24RGB, -20, 3); }},
        {"grey", [](RandomLayers& r) { r.add(1400, 12, ie8g, -20, -1); }},
        {"stretched",
         [](RandomLayers& r) {
             TIELayer* l = r.add(700, 6, ie24RGB, -20, -1);
             l->SetWidth(1400);
             l->SetHeight(12);
         }},
        {"under a half-transparent layer",
         [](RandomLayers& r) {
             overAll(r);
             r.add(1400, 12, ie24RGB, -20, -1)->Opacity = 0.5;
         }},
        {"over a turned layer", [](RandomLayers& r) { overAll(r); }, true, true},
        {"cropped to a smaller page", [](RandomLayers& r) { overAll(r)->Cropped = true; }, false, true},
    };
    struct View {
        double zoom;
        int viewX;
    };
    const View views[] = {{1.0, 0}, {1.0, 37}, {2.0, 11}, {0.6, 0}};
    const TColor background = RGB(9, 80, 160);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same stack twice (same seed), the second with the top layer's alpha made 255.
        auto build = [&](RandomLayers& r, bool twin) {
            // The page is narrower and lower than the frame at 1:1 (a cropped layer shows
            // only over it).
            r.add(1100, 8, ie24RGB, 0, 0);
            r.add(1250, 10, ie24RGB, 40, 0)->Operation = ielMul;
            TIELayer* alpha = r.add(900, 9, ie24RGB, 200, 1);
            fillAlpha(*alpha->Bitmap()->AlphaChannel(), r.rng);
            alpha->Transparency = 200;
            r.add(1300, 10, ie24RGB, 0, 0)->Opacity = 0.5;
            if (c.turnedUnder) {
                TIELayer* turned = r.add(500, 8, ie24RGB, 300, 1);
                turned->Rotate = 20;
            }
            const std::size_t under = r.list.size();
            c.add(r);
            TIELayer& top = *r.owned[under];
            if (twin && !top.Bitmap()->HasAlphaChannel()) {
                TIEBitmap* a = top.Bitmap()->AlphaChannel();
                for (int y = 0; y < a->Height(); ++y) std::fill_n(a->ScanLine(y), a->Width(), std::uint8_t(255));
            }
        };
        RandomLayers fast(31), slow(31);
        build(fast, false);
        build(slow, true);
        for (const View& v : views) {
            SCOPED_TRACE("zoom " + std::to_string(v.zoom) + ", scrolled " + std::to_string(v.viewX));
            TIEViewGeometry g;
            g.ZoomX = g.ZoomY = v.zoom;
            g.ViewX = v.viewX;
            withBothKernelSets([&] {
                if (!c.againstTwin) {
                    expectFrameAndPartEqualTheReference(QSize(FrameW, FrameH), QRect(301, 2, 800, 6), fast.list, g,
                                                        background);
                    return;
                }
                QImage expected(FrameW, FrameH, QImage::Format_RGB32), frame(FrameW, FrameH, QImage::Format_RGB32);
                TIECompositor::Compose(expected, QPoint(0, 0), slow.list, g, background);
                frame.fill(Qt::magenta);
                TIECompositor::Compose(frame, QPoint(0, 0), fast.list, g, background);
                ASSERT_EQ(frame, expected);
                QImage sub(frame.bits() + 2 * frame.bytesPerLine() + 301 * 4, 800, 6, frame.bytesPerLine(),
                           QImage::Format_RGB32);
                sub.fill(Qt::black);
                TIECompositor::Compose(sub, QPoint(301, 2), fast.list, g, background);
                ASSERT_EQ(frame, expected);
            });
        }
    }
}
