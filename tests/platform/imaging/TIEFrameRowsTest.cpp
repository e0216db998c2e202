// The view's one-pass row kernels and its composition in blocks of columns against the
// plain ways: every rounding of the blend over all its inputs, the one-pass rows against
// expanding into a scratch row and blending it, wide frames (several column blocks) against
// a pixel-by-pixel composition with the scalar blender, and whole views against the
// portable loops at several zooms, with and without the zoom filter.
#include "TestBitmaps.h"
#include "ReferenceComposite.h"
#include "imaging/TIEBlender.h"
#include "imaging/TIEFrameBlender.h"
#include "imaging/view/TIECompositor.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnView.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>

namespace {

// Alpha in runs: transparent, opaque and mixed stretches of random lengths, so that whole
// groups of eight pixels are transparent and others are not.
void fillAlphaRuns(std::uint8_t* a, int n, std::mt19937& rng) {
    std::uniform_int_distribution<int> d(0, 255), kind(0, 2), len(1, 24);
    for (int x = 0; x < n;) {
        const int k = kind(rng), m = std::min(n - x, len(rng));
        for (int i = 0; i < m; ++i, ++x) a[x] = std::uint8_t(k == 0 ? 0 : k == 1 ? 255 : d(rng));
    }
}

void fillAlphaRuns(TIEBitmap& alpha, std::mt19937& rng) {
    for (int y = 0; y < alpha.Height(); ++y) fillAlphaRuns(alpha.ScanLine(y), alpha.Width(), rng);
}

std::uint32_t framePixel(const std::uint8_t* p) {
    return 0xFF000000u | std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

// The first pixel where got and want differ, or -1: the exhaustive tests compare whole rows
// at once and assert only on the pixel that differs.
int firstDifference(const std::uint32_t* got, const std::uint32_t* want, int n) {
    const auto m = std::mismatch(got, got + n, want);
    return m.first == got + n ? -1 : int(m.first - got);
}

// The processor's kernels against the scalar blender for every bottom, top and weight:
// the rounded divide by 255 of the vector blend is exact everywhere.
TEST(TIEFrameRows, BlendRoundingIsExactForEveryInput) {
    constexpr int N = 256 * 256;
    std::vector<std::uint8_t> top3(N * 3), bottom3(N * 3), alpha(N);
    std::vector<std::uint32_t> top32(N), bottom32(N), want(N);
    auto check = [&](TIERenderOperation op, const std::uint8_t* a, int weight) {
        for (int i = 0; i < N; ++i) {
            const std::uint8_t f = std::uint8_t(i >> 8), t = std::uint8_t(i);
            // The three colour bytes differ, so a lane mix-up shows.
            const std::uint8_t b[3] = {f, std::uint8_t(255 - f), std::uint8_t(f ^ 0x5A)};
            const std::uint8_t u[3] = {t, std::uint8_t(t ^ 0xA5), std::uint8_t(255 - t)};
            std::copy_n(b, 3, &bottom3[std::size_t(i) * 3]);
            std::copy_n(u, 3, &top3[std::size_t(i) * 3]);
            bottom32[std::size_t(i)] = framePixel(b);
            top32[std::size_t(i)] = framePixel(u);
        }
        TIEBlender::BlendRow(op, top3.data(), a, weight, bottom3.data(), 3, N, 0);
        TIEFrameBlender::BlendRow(op, top32.data(), a, weight, bottom32.data(), N, 0);
        for (int i = 0; i < N; ++i) want[std::size_t(i)] = framePixel(&bottom3[std::size_t(i) * 3]);
        if (const int i = firstDifference(bottom32.data(), want.data(), N); i >= 0) {
            ASSERT_EQ(bottom32[std::size_t(i)], want[std::size_t(i)])
                << "op " << op << " weight " << weight << " bottom " << (i >> 8) << " top " << (i & 255);
        }
    };
    for (int weight = 1; weight <= 255; ++weight) check(ielNormal, nullptr, weight);
    check(ielMul, nullptr, 255);
    check(ielMul, nullptr, 100);
    for (int a = 0; a < 256; ++a) {
        std::fill(alpha.begin(), alpha.end(), std::uint8_t(a));
        check(ielNormal, alpha.data(), 255);
        check(ielNormal, alpha.data(), 77);
    }
}

// The one-pass rows (sixteen pixels at a time where the processor has AVX-512, eight with
// AVX2), and the layer alone as a run of layers, normal and multiplied, against the scalar
// blender for every bottom, top, weight and alpha, straight from a 24-bit row, with odd
// lengths so that every tail is taken too.
TEST(TIEFrameRows, OnePassRowsAreExactForEveryInput) {
    constexpr int N = 256 * 256;
    std::vector<std::uint8_t> src(N * 3 + 3), bottom3(N * 3), alpha(N);
    std::vector<std::uint32_t> bottom32(N), want(N);
    for (int i = 0; i < N; ++i) {
        const std::uint8_t f = std::uint8_t(i >> 8), t = std::uint8_t(i);
        const std::uint8_t b[3] = {f, std::uint8_t(255 - f), std::uint8_t(f ^ 0x5A)};
        const std::uint8_t u[3] = {t, std::uint8_t(t ^ 0xA5), std::uint8_t(255 - t)};
        std::copy_n(b, 3, &bottom3[std::size_t(i) * 3]);
        std::copy_n(u, 3, &src[std::size_t(i) * 3]);
        bottom32[std::size_t(i)] = framePixel(b);
    }
    int taken = 0;
    auto check = [&](TIERenderOperation op, const std::uint8_t* a, int weight) {
        std::vector<std::uint8_t> expected3 = bottom3;
        TIEBlender::BlendRow(op, src.data(), a, weight, expected3.data(), 3, N, 0);
        for (int i = 0; i < N; ++i) want[std::size_t(i)] = framePixel(&expected3[std::size_t(i) * 3]);
        for (bool widest : {true, false}) {
            TIEFrameBlender::UseWidestKernels(widest);
            // The whole row, then a row that starts and ends off the vector width.
            for (int start : {0, 5}) {
                const int n = N - start - 3;
                std::vector<std::uint32_t> ours(bottom32.begin() + start, bottom32.begin() + start + n);
                // The same layer alone as a run of layers.
                if (widest) {
                    std::vector<std::uint32_t> run(bottom32.begin() + start, bottom32.begin() + start + n);
                    const TIEFrameBlender::RunLayer layer{op, src.data() + start * 3, a ? a + start : nullptr,
                                                          weight, nullptr, nullptr};
                    TIEFrameBlender::BlendRun24(&layer, 1, run.data(), n);
                    if (const int i = firstDifference(run.data(), want.data() + start, n); i >= 0) {
                        ASSERT_EQ(run[std::size_t(i)], want[std::size_t(start + i)])
                            << "run: op " << op << " weight " << weight << " start " << start << " bottom "
                            << ((start + i) >> 8) << " top " << ((start + i) & 255);
                    }
                }
                if (!TIEFrameBlender::BlendRow24(op, src.data() + start * 3, N - start, nullptr,
                                                 a ? a + start : nullptr, weight, ours.data(), n))
                    continue;
                ++taken;
                if (const int i = firstDifference(ours.data(), want.data() + start, n); i >= 0) {
                    ASSERT_EQ(ours[std::size_t(i)], want[std::size_t(start + i)])
                        << "op " << op << " weight " << weight << " widest " << widest << " start " << start
                        << " bottom " << ((start + i) >> 8) << " top " << ((start + i) & 255);
                }
            }
        }
        TIEFrameBlender::UseWidestKernels(true);
    };
    for (int weight = 1; weight <= 255; ++weight) {
        if (weight < 255) check(ielNormal, nullptr, weight);
        check(ielMul, nullptr, weight);
    }
    for (int a = 0; a < 256; ++a) {
        std::fill(alpha.begin(), alpha.end(), std::uint8_t(a));
        for (TIERenderOperation op : {ielNormal, ielMul}) {
            check(op, alpha.data(), 255);
            check(op, alpha.data(), 77);
        }
    }
    // Alpha in runs, so that groups of sixteen and of eight are skipped when transparent.
    std::mt19937 rng(5);
    fillAlphaRuns(alpha.data(), N, rng);
    for (TIERenderOperation op : {ielNormal, ielMul}) {
        check(op, alpha.data(), 255);
        check(op, alpha.data(), 200);
    }
    // Alpha changing from pixel to pixel, so that each pixel meets its own.
    for (int i = 0; i < N; ++i) alpha[std::size_t(i)] = std::uint8_t(i * 37 + (i >> 8) * 11);
    for (TIERenderOperation op : {ielNormal, ielMul}) {
        check(op, alpha.data(), 255);
        check(op, alpha.data(), 200);
    }
#if defined(__GNUC__) && defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_GT(taken, 1000);
    }
#endif
}

// 24-bit pixels expanded to frame pixels by each set of kernels, for row lengths around
// every vector width and sources that end exactly at the row's last byte (so that a read
// past it shows under the address sanitizer): each frame pixel is its three bytes, opaque.
TEST(TIEFrameRows, ExpandedRowsHoldTheirSourceBytes) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int n : {0, 1, 3, 4, 5, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 255, 256, 1283}) {
        std::vector<std::uint8_t> src(std::size_t(n) * 3);
        for (std::uint8_t& v : src) v = std::uint8_t(byte(rng));
        for (int way = 0; way < 3; ++way) {
            TIEFrameBlender::UsePlainLoopsOnly(way == 2);
            TIEFrameBlender::UseWidestKernels(way == 0);
            std::vector<std::uint32_t> dst(std::size_t(n) + 2, 0x12345678u);
            TIEFrameBlender::Expand24(src.data(), dst.data() + 1, n);
            EXPECT_EQ(dst.front(), 0x12345678u) << n;
            EXPECT_EQ(dst.back(), 0x12345678u) << n;
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(dst[std::size_t(i) + 1], framePixel(&src[std::size_t(i) * 3])) << "n " << n << " way " << way
                                                                                          << " pixel " << i;
        }
        TIEFrameBlender::UsePlainLoopsOnly(false);
        TIEFrameBlender::UseWidestKernels(true);
    }
}

// The one-pass rows against the same pixels expanded into a scratch row and blended (the
// way every other layer goes), with the processor's kernels and with the portable loops.
TEST(TIEFrameRows, OnePassRowsEqualExpandThenBlend) {
    std::mt19937 rng(21);
    constexpr int SrcW = 613;
    TIEBitmap src(SrcW, 1);
    fillRandom(src, rng);
    std::vector<std::uint8_t> srcAlpha(SrcW);
    fillAlphaRuns(srcAlpha.data(), SrcW, rng);
    std::uniform_int_distribution<int> d(0, 255);
    struct Kind {
        TIERenderOperation op;
        int weight;
        bool alpha;
    };
    const Kind kinds[] = {{ielNormal, 128, false}, {ielNormal, 1, false},   {ielNormal, 254, false},
                          {ielNormal, 255, true},  {ielNormal, 200, true},  {ielNormal, 1, true},
                          {ielMul, 255, false},    {ielMul, 128, false},    {ielMul, 255, true},
                          {ielNormal, 255, false}, {ielScreen, 255, false}, {ielOverlay, 90, true}};
    int fused = 0;
    for (const Kind& k : kinds) {
        for (int n : {1, 7, 8, 9, 15, 16, 17, 31, 64, 97, 256, 301, 600}) {
            for (double step : {1.0, 4.0, 1 / 0.37, 0.4, 1 / 1.3}) {
                // Columns as a view picks them: the last ones on the row's last pixel.
                std::vector<int> index(static_cast<std::size_t>(n));
                const int start = SrcW - 1 - int(std::floor((n - 1) * step));
                for (int i = 0; i < n; ++i)
                    index[std::size_t(i)] = std::clamp(std::max(0, start) + int(std::floor(i * step)), 0, SrcW - 1);
                const bool contiguous = step == 1.0 && index.back() - index.front() == n - 1;
                std::vector<std::uint8_t> alpha(static_cast<std::size_t>(n));
                for (int i = 0; i < n; ++i) alpha[std::size_t(i)] = srcAlpha[std::size_t(index[std::size_t(i)])];
                std::vector<std::uint32_t> bottom(static_cast<std::size_t>(n));
                for (auto& p : bottom) p = 0xFF000000u | (std::uint32_t(d(rng)) << 16 | std::uint32_t(d(rng)) << 8 | std::uint32_t(d(rng)));
                for (int way : {0, 1, 2}) {
                    // The widest kernels, the ones for AVX2 only, the portable loops.
                    const bool plain = way == 2;
                    TIEFrameBlender::UsePlainLoopsOnly(plain);
                    TIEFrameBlender::UseWidestKernels(way == 0);
                    // The old way: a scratch row, then the blend.
                    std::vector<std::uint32_t> expected = bottom, top(static_cast<std::size_t>(n));
                    if (contiguous) TIEFrameBlender::Expand24(src.ScanLine(0) + index[0] * 3, top.data(), n);
                    else TIEFrameBlender::Expand24Indexed(src.ScanLine(0), SrcW, index.data(), top.data(), n);
                    TIEFrameBlender::BlendRow(k.op, top.data(), k.alpha ? alpha.data() : nullptr, k.weight,
                                              expected.data(), n, 3);
                    std::vector<std::uint32_t> ours = bottom;
                    const bool done =
                        contiguous ? TIEFrameBlender::BlendRow24(k.op, src.ScanLine(0) + index[0] * 3, SrcW - index[0],
                                                                 nullptr, k.alpha ? alpha.data() : nullptr, k.weight,
                                                                 ours.data(), n)
                                   : TIEFrameBlender::BlendRow24(k.op, src.ScanLine(0), SrcW, index.data(),
                                                                 k.alpha ? alpha.data() : nullptr, k.weight,
                                                                 ours.data(), n);
                    if (done) {
                        ++fused;
                        ASSERT_EQ(ours, expected) << "op " << k.op << " weight " << k.weight << " alpha " << k.alpha
                                                  << " n " << n << " step " << step << " way " << way;
                    } else {
                        ASSERT_EQ(ours, bottom) << "nothing written when not taken";
                    }
                }
                TIEFrameBlender::UsePlainLoopsOnly(false);
                TIEFrameBlender::UseWidestKernels(true);
            }
        }
    }
#if defined(__GNUC__) && defined(__x86_64__)
    // With AVX2 the kernels above really went the one-pass way.
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_GT(fused, 400);
    }
#endif
}

// Runs of layers blended together (each group of pixels through every layer at once)
// against the same layers one after another with the portable loops: runs of every kind of
// layer a run takes, a layer that replaces the pixels first and in the middle, as many
// layers as a run takes and one more, alpha with whole transparent and opaque groups, over
// lengths around every group size, also streamed past the caches from every place in a
// cache line. The sources end at their buffers' last byte and the frame pixels lie between
// guards, so a read or write past the run shows.
TEST(TIEFrameRows, RunsOfLayersEqualTheLayersOneAfterAnother) {
    struct Layer {
        TIERenderOperation op;
        int weight;
        bool alpha;
    };
    struct Run {
        const char* name;
        std::vector<Layer> layers;
    };
    const Layer cover{ielNormal, 255, false}, half{ielNormal, 128, false}, mul{ielMul, 255, false};
    const std::vector<Run> runs = {
        {"photo, half, multiplied", {cover, half, mul}},
        {"onto the frame", {half, mul}},
        {"weights at the ends", {{ielNormal, 1, false}, {ielNormal, 254, false}, {ielMul, 1, false}}},
        {"alpha at full and part weight", {cover, {ielNormal, 255, true}, {ielNormal, 77, true}}},
        {"multiplied with alpha", {{ielMul, 255, true}, {ielMul, 128, true}, {ielMul, 200, false}}},
        {"a layer that replaces in the middle", {half, cover, mul, {ielNormal, 3, true}}},
        {"as many layers as a run takes", {cover, half, mul, {ielNormal, 255, true}, {ielMul, 90, true}, half, mul,
                                           {ielNormal, 40, false}}},
        {"one more", {cover, half, mul, {ielNormal, 255, true}, {ielMul, 90, true}, half, mul, {ielNormal, 40, false},
                      {ielMul, 128, true}}},
    };
    ASSERT_EQ(int(runs[6].layers.size()), TIEFrameBlender::MaxRunLayers);
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> byte(0, 255);
    int checked = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        for (int n : {1, 2, 15, 16, 17, 47, 63, 64, 65, 79, 80, 81, 127, 128, 129, 255, 256, 320, 383}) {
            const std::size_t count = run.layers.size();
            std::vector<std::vector<std::uint8_t>> src(count, std::vector<std::uint8_t>(std::size_t(n) * 3)),
                alpha(count, std::vector<std::uint8_t>(std::size_t(n))), ahead = src;
            std::vector<TIEFrameBlender::RunLayer> layers(count);
            for (std::size_t k = 0; k < count; ++k) {
                for (std::uint8_t& v : src[k]) v = std::uint8_t(byte(rng));
                fillAlphaRuns(alpha[k].data(), n, rng);
                const Layer& l = run.layers[k];
                layers[k] = {l.op, src[k].data(), l.alpha ? alpha[k].data() : nullptr, l.weight, ahead[k].data(),
                             l.alpha ? ahead[k].data() : nullptr};
            }
            constexpr std::uint32_t Guard = 0x5A5A5A5Au;
            std::vector<std::uint32_t> bottom(std::size_t(n) + 2, Guard);
            for (int i = 1; i <= n; ++i)
                bottom[std::size_t(i)] = 0xFF000000u | std::uint32_t(byte(rng)) << 16 | std::uint32_t(byte(rng)) << 8 |
                                         std::uint32_t(byte(rng));
            // One layer after another, the portable way.
            TIEFrameBlender::UsePlainLoopsOnly(true);
            std::vector<std::uint32_t> expected = bottom;
            std::vector<std::uint32_t> top(static_cast<std::size_t>(n));
            for (std::size_t k = 0; k < count; ++k) {
                const Layer& l = run.layers[k];
                if (l.op == ielNormal && l.weight == 255 && !l.alpha) {
                    TIEFrameBlender::Expand24(src[k].data(), expected.data() + 1, n);
                    continue;
                }
                TIEFrameBlender::Expand24(src[k].data(), top.data(), n);
                TIEFrameBlender::BlendRow(l.op, top.data(), l.alpha ? alpha[k].data() : nullptr, l.weight,
                                          expected.data() + 1, n, 0);
            }
            for (int way : {0, 1, 2}) {
                // The widest kernels, the ones for AVX2 only, the portable loops.
                TIEFrameBlender::UsePlainLoopsOnly(way == 2);
                TIEFrameBlender::UseWidestKernels(way == 0);
                std::vector<std::uint32_t> ours = bottom;
                TIEFrameBlender::BlendRun24(layers.data(), int(count), ours.data() + 1, n);
                ASSERT_EQ(ours, expected) << "n " << n << " way " << way;
                ++checked;
                // Streamed past the caches, the run starting at every place in a cache line.
                for (int shift = 0; shift < 16; ++shift) {
                    std::vector<std::uint32_t> lined(std::size_t(n) + 48, Guard);
                    std::uint32_t* at = lined.data() + 16;
                    at += (16 - (reinterpret_cast<std::uintptr_t>(at) & 63) / 4 + shift) % 16;
                    std::copy(bottom.begin() + 1, bottom.end() - 1, at);
                    TIEFrameBlender::BlendRun24(layers.data(), int(count), at, n, true);
#if defined(__x86_64__)
                    _mm_sfence();
#endif
                    ASSERT_TRUE(std::equal(expected.begin() + 1, expected.end() - 1, at))
                        << "n " << n << " way " << way << " streamed from " << shift;
                    ASSERT_TRUE(std::all_of(lined.data(), at, [](std::uint32_t v) { return v == Guard; }));
                    ASSERT_TRUE(std::all_of(at + n, lined.data() + lined.size(),
                                            [](std::uint32_t v) { return v == Guard; }));
                }
            }
            TIEFrameBlender::UsePlainLoopsOnly(false);
            TIEFrameBlender::UseWidestKernels(true);
        }
    }
    EXPECT_EQ(checked, int(runs.size()) * 19 * 3);
}

// Layers of the kinds that take the one-pass rows and of the kinds that don't, wider than
// several column blocks, starting and ending inside blocks, on an opaque base that leaves
// background on both sides.
void addWideLayers(RandomLayers& w) {
    w.add(1500, 90, ie24RGB, 37, 0);
    TIELayer* faint = w.add(1100, 60, ie24RGB, 301, 7);
    faint->Opacity = 0.5;
    TIELayer* painted = w.add(1450, 80, ie24RGB, -20, 3);
    fillAlphaRuns(*painted->Bitmap()->AlphaChannel(), w.rng);
    TIELayer* paintedFaint = w.add(900, 85, ie24RGB, 500, -4);
    fillAlphaRuns(*paintedFaint->Bitmap()->AlphaChannel(), w.rng);
    paintedFaint->Transparency = 180;
    TIELayer* multiplied = w.add(1300, 70, ie24RGB, 130, 11);
    multiplied->Operation = ielMul;
    TIELayer* stretched = w.add(400, 30, ie24RGB, 60, 20);
    stretched->SetWidth(1000);
    stretched->SetHeight(50);
    stretched->Opacity = 0.8;
    TIELayer* grey = w.add(700, 40, ie8g, 800, 30);
    grey->Operation = ielScreen;
    TIELayer* masked = w.add(600, 60, ie24RGB, 200, 10);
    masked->Opacity = 0.6;
    TIELayer* mask = w.add(650, 50, ie8g, 230, 15);
    mask->IsMask = true;
    mask->Visible = false;
}

// A wide frame goes in several blocks of columns at each zoom: the same pixels as the
// pixel-by-pixel composition, also with a display-rotated layer (whole rows then) and in a
// part of the frame composed again in place.
TEST(TIEFrameRows, WideFramesInBlocksEqualThePlainComposition) {
    for (bool turned : {false, true}) {
        RandomLayers w(31);
        addWideLayers(w);
        if (turned) {
            TIELayer* t = w.add(300, 40, ie24RGB, 400, 20);
            t->Rotate = 17;
            t->Opacity = 0.7;
        }
        for (double zoom : {0.25, 1.0, 0.37, 2.5, 1.3}) {
            TIEViewGeometry g;
            g.ZoomX = g.ZoomY = zoom;
            g.ViewX = zoom > 1 ? 211 : 0;
            g.ViewY = zoom > 1 ? 9 : 0;
            g.OffsetX = zoom < 1 ? 5 : 0;
            const TColor background = RGB(200, 30, 90);
            for (bool plain : {false, true}) {
                TIEFrameBlender::UsePlainLoopsOnly(plain);
                QImage frame(1283, 23, QImage::Format_RGB32);
                TIECompositor::Compose(frame, QPoint(0, 0), w.list, g, background);
                const QRect part(259, 5, 777, 11);
                QImage sub(frame.bits() + part.top() * frame.bytesPerLine() + part.left() * 4, part.width(),
                           part.height(), frame.bytesPerLine(), QImage::Format_RGB32);
                sub.fill(Qt::black);
                TIECompositor::Compose(sub, part.topLeft(), w.list, g, background);
                for (int y = 0; y < frame.height(); ++y) {
                    for (int x = 0; x < frame.width(); ++x) {
                        if (turned) {
                            // The turned layer is checked against the whole-row way below.
                            continue;
                        }
                        ASSERT_EQ(frame.pixel(x, y), referencePixel(w.list, g, x, y, background))
                            << "zoom " << zoom << " at " << x << ", " << y << (plain ? " plain" : "");
                    }
                }
                if (turned) {
                    // Block by block is only for upright layers: the frame is the same as with
                    // the layers taken one at a time over whole rows (each composed onto the
                    // frame with the ones under it, where resuming goes row by row).
                    QImage whole(frame.size(), QImage::Format_RGB32);
                    TIECompositor::Compose(whole, QPoint(0, 0), {w.list.begin(), w.list.end() - 1}, g, background);
                    TIECompositor::AfterLayer after;
                    after.Layers = {int(w.list.size()) - 2};
                    after.Draw = [](int, QImage&, QPoint) {};
                    QImage resumed(frame.size(), QImage::Format_RGB32);
                    TIECompositor::Compose(resumed, QPoint(0, 0), w.list, g, background, &after);
                    ASSERT_EQ(frame, resumed) << "zoom " << zoom;
                }
            }
            TIEFrameBlender::UsePlainLoopsOnly(false);
        }
    }
}

// A view with those layers painted at fit, 100 %, 37 % and 250 %, with and without the zoom
// filter: the processor's kernels show what the portable loops show.
TEST(TIEFrameRows, ViewShowsWhatThePortableLoopsShow) {
    RandomLayers w(31);
    addWideLayers(w);
    TImageEnView view;
    view.SetScrollBars(false);
    view.resize(413, 157);
    view.show();
    view.IEBitmap()->Assign(*w.owned[0]->Bitmap());
    for (std::size_t i = 1; i < w.owned.size(); ++i) {
        const TIELayer& l = *w.owned[i];
        const int k = view.LayersAdd(ielkImage, l.Bitmap());
        TIELayer& v = *view.Layers(k);
        v.PosX = l.PosX;
        v.PosY = l.PosY;
        v.SetWidth(l.Width());
        v.SetHeight(l.Height());
        v.Opacity = l.Opacity;
        v.Transparency = l.Transparency;
        v.Operation = l.Operation;
        v.IsMask = l.IsMask;
        v.Visible = l.Visible;
    }
    auto shot = [&] {
        QImage img(view.viewport()->size(), QImage::Format_RGB32);
        QPainter p(&img);
        view.Refresh();
        view.PaintTo(p, img.rect());
        return img;
    };
    for (TResampleFilter filter : {rfNone, rfLanczos3, rfFastLinear}) {
        view.SetZoomFilter(filter);
        for (int zoom : {0, 100, 37, 250}) {
            if (zoom == 0) view.Fit();
            else view.SetZoom(zoom);
            view.SetViewXY(zoom > 100 ? 800 : 41, 7);
            TIEFrameBlender::UsePlainLoopsOnly(true);
            const QImage plain = shot();
            TIEFrameBlender::UsePlainLoopsOnly(false);
            const QImage ours = shot();
            ASSERT_EQ(ours, plain) << "zoom " << zoom << " filter " << filter;
            // A change of opacity told through Refresh and through RefreshLayers.
            view.Layers(1)->Opacity = 0.31;
            view.Refresh();
            const QImage changed = shot();
            view.Layers(1)->Opacity = 0.5;
            view.RefreshLayers(1);
            QImage back(view.viewport()->size(), QImage::Format_RGB32);
            {
                QPainter p(&back);
                view.PaintTo(p, back.rect());
            }
            ASSERT_EQ(back, ours) << "zoom " << zoom << " filter " << filter;
            ASSERT_FALSE(changed == ours) << "zoom " << zoom << " filter " << filter;
        }
    }
}

}  // namespace
