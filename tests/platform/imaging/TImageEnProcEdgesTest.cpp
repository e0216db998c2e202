// Shen-Castan edges, negative and black-and-white conversion of the processor.
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TIEEdgeISEF.h"
#include "imaging/proc/TImageEnProc.h"

#include <QThreadPool>
#include <gtest/gtest.h>

#include <vector>

namespace {

// A grey picture: background `bg`, a square of `fg` from (x0, y0) to (x1, y1) exclusive.
TIEBitmap square(int w, int h, int x0, int y0, int x1, int y1, std::uint8_t bg, std::uint8_t fg,
                 TIEPixelFormat f = ie8g) {
    TIEBitmap b(w, h, f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t v = (x >= x0 && x < x1 && y >= y0 && y < y1) ? fg : bg;
            if (f == ie8g)
                b.ScanLine(y)[x] = v;
            else
                b.SetPixel(x, y, TColor(v | (v << 8) | (v << 16)));
        }
    return b;
}

int value(TIEBitmap& b, int x, int y) {
    return b.PixelFormat() == ie8g ? b.ScanLine(y)[x] : b.ScanLine(y)[3 * x];
}

}  // namespace

TEST(TImageEnProcEdges, ShenCastanFindsASquaresEdges) {
    for (TIEPixelFormat f : {ie8g, ie24RGB}) {
        for (bool hysteresis : {true, false}) {
            SCOPED_TRACE(testing::Message() << "format " << f << " hysteresis " << hysteresis);
            TIEBitmap b = square(80, 60, 20, 15, 60, 45, 40, 200, f);
            TImageEnProc proc(&b);
            ASSERT_TRUE(proc.EdgeDetect_ShenCastan((255 - 3) / 255.0, 0.9, 7, 0, hysteresis));
            EXPECT_EQ(b.PixelFormat(), f);
            int onEdge = 0;
            int total = 0;
            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < 80; ++x) {
                    const int v = value(b, x, y);
                    ASSERT_TRUE(v == 0 || v == 255);
                    if (!v) continue;
                    ++total;
                    // Every edge pixel lies within two pixels of the square's border.
                    const bool nearX = (x >= 18 && x <= 21) || (x >= 58 && x <= 61);
                    const bool nearY = (y >= 13 && y <= 16) || (y >= 43 && y <= 46);
                    const bool inBand = (nearX && y >= 13 && y <= 46) || (nearY && x >= 18 && x <= 61);
                    if (inBand) ++onEdge;
                }
            EXPECT_GT(total, hysteresis ? 60 : 20);
            EXPECT_EQ(onEdge, total);
            // With hysteresis each side is found along its length; without, only the
            // strongest share of the pixels is kept.
            for (int y = 20; hysteresis && y < 40; y += 5) {
                bool left = false;
                for (int x = 18; x <= 21; ++x) left = left || value(b, x, y) == 255;
                EXPECT_TRUE(left) << "left side at y " << y;
            }
            // Flat areas have none.
            EXPECT_EQ(value(b, 40, 30), 0);
            EXPECT_EQ(value(b, 5, 5), 0);
        }
    }
}

TEST(TImageEnProcEdges, ShenCastanFlatAndEdgeCases) {
    TIEBitmap flat(30, 20, ie8g);
    flat.Fill(0x808080);
    TImageEnProc proc(&flat);
    ASSERT_TRUE(proc.EdgeDetect_ShenCastan(0.99, 0.9, 7, 0, true));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) ASSERT_EQ(flat.ScanLine(y)[x], 0);
    // A single pixel, a single row, a window of 0 and odd parameters run without fault.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 9}, std::pair{9, 1}, std::pair{3, 3}}) {
        TIEBitmap tiny = square(w, h, 0, 0, 1, 1, 0, 255);
        TImageEnProc p(&tiny);
        EXPECT_TRUE(p.EdgeDetect_ShenCastan(0.5, 1.5, 0, 100, true));
    }
    TImageEnProc none;
    EXPECT_FALSE(none.EdgeDetect_ShenCastan(0.99, 0.9, 7, 0, true));
    // Thinning keeps a subset of the unthinned edges.
    TIEBitmap a = square(80, 60, 20, 15, 60, 45, 40, 200);
    TIEBitmap b = square(80, 60, 20, 15, 60, 45, 40, 200);
    TImageEnProc(&a).EdgeDetect_ShenCastan(0.9, 0.9, 7, 0, true);
    TImageEnProc(&b).EdgeDetect_ShenCastan(0.9, 0.9, 7, 100, true);
    int ca = 0, cb = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            ca += a.ScanLine(y)[x] != 0;
            cb += b.ScanLine(y)[x] != 0;
            if (b.ScanLine(y)[x]) {
                EXPECT_TRUE(a.ScanLine(y)[x]);
            }
        }
    EXPECT_LE(cb, ca);
}

TEST(TImageEnProcEdges, NegativeAndThreshold) {
    TIEBitmap g(4, 2, ie8g);
    const std::uint8_t vals[] = {0, 100, 101, 255};
    for (int x = 0; x < 4; ++x) g.ScanLine(0)[x] = g.ScanLine(1)[x] = vals[x];
    TIEBitmap c(4, 1, ie24RGB);
    c.SetPixel(0, 0, 0x000000);
    c.SetPixel(1, 0, 0x0000FF);   // red: grey 76
    c.SetPixel(2, 0, 0x00FF00);   // green: grey 150
    c.SetPixel(3, 0, 0xFFFFFF);
    c.AlphaChannel()->Fill(0x7F7F7F);
    {
        TImageEnProc p(&g);
        ASSERT_TRUE(p.Negative());
        EXPECT_EQ(g.ScanLine(1)[0], 255);
        EXPECT_EQ(g.ScanLine(1)[1], 155);
        EXPECT_EQ(g.ScanLine(1)[3], 0);
        p.Negative();
        ASSERT_TRUE(p.ConvertToBWThreshold(100));
        EXPECT_EQ(g.ScanLine(0)[0], 0);
        EXPECT_EQ(g.ScanLine(0)[1], 0);     // not above the threshold
        EXPECT_EQ(g.ScanLine(0)[2], 255);
        EXPECT_EQ(g.ScanLine(0)[3], 255);
    }
    {
        TImageEnProc p(&c);
        ASSERT_TRUE(p.Negative());
        EXPECT_EQ(c.Pixel(1, 0), TColor(0xFFFF00));
        EXPECT_EQ(c.AlphaChannel()->ScanLine(0)[0], 0x7F) << "alpha stays";
        p.Negative();
        ASSERT_TRUE(p.ConvertToBWThreshold(100));
        EXPECT_EQ(c.PixelFormat(), ie24RGB);
        EXPECT_EQ(c.Pixel(0, 0), TColor(0x000000));
        EXPECT_EQ(c.Pixel(1, 0), TColor(0x000000));
        EXPECT_EQ(c.Pixel(2, 0), TColor(0xFFFFFF));
        EXPECT_EQ(c.Pixel(3, 0), TColor(0xFFFFFF));
    }
    TImageEnProc none;
    EXPECT_FALSE(none.Negative());
    EXPECT_FALSE(none.ConvertToBWThreshold(3));
}

namespace {

// Shapes on a noisy ground (a fixed generator), so that every stage of the detector has
// work: many candidates, gradients across the histogram, long hysteresis chains.
TIEBitmap noisyScene(int w, int h) {
    TIEBitmap b(w, h, ie8g);
    std::uint32_t seed = 77;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 28) - 8;
            const int dx = x % 90 - 45, dy = y % 70 - 35;
            const bool disc = dx * dx + dy * dy < 25 * 25;
            const bool bar = (x / 23) % 5 == 2;
            const int v = disc ? 190 : bar ? 120 + y % 17 : 50 + x % 13;
            b.ScanLine(y)[x] = std::uint8_t(v + n);
        }
    return b;
}

// A disc and a thin bar on a flat ground, without noise: most rows have few candidates.
TIEBitmap quietScene(int w, int h) {
    TIEBitmap b(w, h, ie8g);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dx = x - w / 3, dy = y - h / 2;
            const bool disc = dx * dx + dy * dy < (w + h) * (w + h) / 64;
            const bool bar = x >= 2 * w / 3 && x < 2 * w / 3 + 3;
            b.ScanLine(y)[x] = std::uint8_t(disc ? 180 : bar ? 90 : 40);
        }
    return b;
}

// The pool's thread count, and the detector's vector loops, come back however the test ends.
struct PoolThreads {
    int before = QThreadPool::globalInstance()->maxThreadCount();
    ~PoolThreads() {
        QThreadPool::globalInstance()->setMaxThreadCount(before);
        TIEEdgeISEF::UsePlainLoopsOnly(false);
    }
};

// The three ways each pinned map is made: all threads, one thread, and one thread with the
// portable loops in place of the vector ones.
enum class Way { AllThreads, OneThread, PlainLoops };
const char* nameOf(Way way) {
    return way == Way::AllThreads ? " all threads" : way == Way::OneThread ? " one thread" : " plain loops";
}
void use(Way way, const PoolThreads& pool) {
    QThreadPool::globalInstance()->setMaxThreadCount(way == Way::AllThreads ? pool.before : 1);
    TIEEdgeISEF::UsePlainLoopsOnly(way == Way::PlainLoops);
}

std::uint64_t fingerprint(TIEBitmap& b) {
    std::uint64_t f = 1469598103934665603ull;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) f = (f ^ b.ScanLine(y)[x]) * 1099511628211ull;
    return f;
}

}  // namespace

// The edge maps of a noisy scene stay byte for byte what they were: a fingerprint of each
// map for a table of settings, on a picture small enough for one thread and on one large
// enough to be shared out over several; with every thread and with one, the same map.
TEST(TImageEnProcEdges, ShenCastanOutputIsStable) {
    struct Case {
        int w, h;
        double ratio, smooth;
        int window, thinning;
        bool hysteresis;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {97, 61, 0.99, 0.9, 7, 0, true, 5036221566648626919ull},    {97, 61, 0.9, 0.5, 3, 0, false, 17051810447373777907ull},
        {97, 61, 0.95, 0.9, 7, 60, true, 4290482764879785745ull},   {97, 61, 0.99, 0.2, 0, 0, true, 1474872024023012233ull},
        {331, 229, 0.99, 0.9, 7, 0, true, 12832290425852000733ull},  {331, 229, 0.9, 0.7, 11, 0, false, 13749229319392167363ull},
        {331, 229, 0.97, 0.95, 5, 80, true, 14698717530111869606ull}, {331, 229, 0.8, 0.3, 1, 0, true, 1695385912475917482ull},
    };
    PoolThreads pool;
    for (const Way way : {Way::AllThreads, Way::OneThread, Way::PlainLoops}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " ratio " << c.ratio << " smooth " << c.smooth
                                            << " window " << c.window << " thinning " << c.thinning << " hysteresis "
                                            << c.hysteresis << nameOf(way));
            use(way, pool);
            TIEBitmap b = noisyScene(c.w, c.h);
            ASSERT_TRUE(TImageEnProc(&b).EdgeDetect_ShenCastan(c.ratio, c.smooth, c.window, c.thinning, c.hysteresis));
            int edges = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) edges += b.ScanLine(y)[x] != 0;
            EXPECT_GT(edges, 0);
            EXPECT_LT(edges, c.w * c.h / 2);
            EXPECT_EQ(fingerprint(b), c.expected) << "edges " << edges;
        }
    }
}

// More pinned maps, where the gradient windows and the hysteresis take other ways: pictures
// narrower or lower than the window (no column or row has its whole window inside), quiet
// pictures whose rows have few candidates, wide windows reaching past both sides, and a
// picture shared out over many ranges with long chains crossing them. With every thread
// and with one, the same map.
TEST(TImageEnProcEdges, ShenCastanOutputIsStableAtBordersAndOnQuietPictures) {
    struct Case {
        bool quiet;
        int w, h;
        double ratio, smooth;
        int window, thinning;
        bool hysteresis;
        int edges;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {false, 9, 40, 0.6, 0.5, 21, 0, true, 22, 3879555144335567951ull},
        {false, 40, 9, 0.6, 0.5, 15, 0, false, 23, 8774665008192341102ull},
        {true, 150, 120, 0.95, 0.8, 41, 0, true, 413, 16682115580105550890ull},
        {true, 150, 120, 0.97, 0.9, 7, 50, false, 328, 1392561653608302935ull},
        {false, 700, 300, 0.99, 0.9, 7, 0, true, 4087, 9406756990439429066ull},
        {false, 700, 300, 0.9, 0.6, 25, 0, true, 24783, 18138781926973081916ull},
    };
    PoolThreads pool;
    for (const Way way : {Way::AllThreads, Way::OneThread, Way::PlainLoops}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (c.quiet ? "quiet " : "noisy ") << c.w << "x" << c.h << " ratio " << c.ratio
                                            << " smooth " << c.smooth << " window " << c.window << " thinning "
                                            << c.thinning << " hysteresis " << c.hysteresis << nameOf(way));
            use(way, pool);
            TIEBitmap b = c.quiet ? quietScene(c.w, c.h) : noisyScene(c.w, c.h);
            ASSERT_TRUE(TImageEnProc(&b).EdgeDetect_ShenCastan(c.ratio, c.smooth, c.window, c.thinning, c.hysteresis));
            int edges = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) edges += b.ScanLine(y)[x] != 0;
            EXPECT_EQ(edges, c.edges);
            EXPECT_EQ(fingerprint(b), c.expected);
        }
    }
}

// Pictures far wider than high and far higher than wide: a range of rows for each row,
// one group of columns for all. Every way gives the map of one thread
// with the portable loops.
TEST(TImageEnProcEdges, ShenCastanMapsOfLongThinPicturesAgreeEveryWay) {
    PoolThreads pool;
    for (const auto& [w, h] : {std::pair{20000, 12}, std::pair{16400, 9}, std::pair{12, 20000}, std::pair{17, 7000}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        std::uint64_t expected = 0;
        for (const Way way : {Way::PlainLoops, Way::OneThread, Way::AllThreads}) {
            SCOPED_TRACE(nameOf(way));
            use(way, pool);
            TIEBitmap b = noisyScene(w, h);
            ASSERT_TRUE(TImageEnProc(&b).EdgeDetect_ShenCastan(0.9, 0.7, 5, 0, true));
            if (way == Way::PlainLoops) expected = fingerprint(b);
            int edges = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) edges += b.ScanLine(y)[x] != 0;
            EXPECT_GT(edges, 1000);
            EXPECT_EQ(fingerprint(b), expected);
        }
    }
}

// The detector's own output values (black edges on white, as the assistant's contour
// takes them) give byte for byte the negative of its usual map: across settings, on a
// picture shared out over threads and on one that is not, on a flat picture (no edges at
// all) and with equal values asked for.
TEST(TImageEnProcEdges, ShenCastanOutputValuesMatchTheNegative) {
    struct Case {
        int w, h;
        double ratio, smooth;
        int window, thinning;
        bool hysteresis, flat;
    };
    const Case cases[] = {
        {97, 61, 0.99, 0.9, 7, 0, true, false},    {97, 61, 0.9, 0.5, 3, 0, false, false},
        {331, 229, 0.99, 0.9, 7, 0, true, false},  {331, 229, 0.97, 0.95, 5, 80, true, false},
        {331, 229, 0.8, 0.3, 1, 0, false, false},  {331, 229, 0.99, 0.9, 7, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " ratio " << c.ratio << " smooth " << c.smooth
                                        << " window " << c.window << " thinning " << c.thinning << " hysteresis "
                                        << c.hysteresis << " flat " << c.flat);
        TIEBitmap want = noisyScene(c.w, c.h);
        if (c.flat) want.Fill(0x606060);
        TIEBitmap grey;
        grey.Assign(want);
        ASSERT_TRUE(TImageEnProc(&want).EdgeDetect_ShenCastan(c.ratio, c.smooth, c.window, c.thinning, c.hysteresis));
        ASSERT_TRUE(TImageEnProc(&want).Negative());
        TIEEdgeISEF::Params p;
        p.Ratio = c.ratio;
        p.Smooth = c.smooth;
        p.Window = c.window;
        p.Thinning = c.thinning;
        p.Hysteresis = c.hysteresis;
        p.Edge = 0;
        p.Ground = 255;
        std::vector<std::uint8_t> got(std::size_t(c.w) * std::size_t(c.h), 7);
        TIEEdgeISEF::Run(grey.ScanLine(0), -(long long)grey.RowLen(), got.data(), c.w, c.w, c.h, p);
        // In place, over the grey rows themselves.
        TIEEdgeISEF::Run(grey.ScanLine(0), -(long long)grey.RowLen(), grey.ScanLine(0), -(long long)grey.RowLen(),
                         c.w, c.h, p);
        int edges = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                ASSERT_EQ(got[std::size_t(y) * std::size_t(c.w) + std::size_t(x)], want.ScanLine(y)[x]) << x << "," << y;
                ASSERT_EQ(grey.ScanLine(y)[x], want.ScanLine(y)[x]) << x << "," << y;
                edges += want.ScanLine(y)[x] == 0;
            }
        if (c.flat) {
            EXPECT_EQ(edges, 0);
        } else {
            EXPECT_GT(edges, 0);
        }
    }
    // Equal values: the ground is the other extreme.
    TIEBitmap b = noisyScene(97, 61);
    TIEEdgeISEF::Params p;
    p.Edge = p.Ground = 0;
    std::vector<std::uint8_t> got(std::size_t(97) * 61);
    TIEEdgeISEF::Run(b.ScanLine(0), -(long long)b.RowLen(), got.data(), 97, 97, 61, p);
    int edges = 0, ground = 0;
    for (std::uint8_t v : got) {
        edges += v == 0;
        ground += v == 255;
    }
    EXPECT_GT(edges, 0);
    EXPECT_EQ(edges + ground, 97 * 61);
}

// Sparse single steps of one grey level on a flat ground: every gradient found is below
// one step of the histogram's scale (kept as 1, above the largest raw gradient). They all
// count as the strongest, none is lost out of the histogram's range.
TEST(TImageEnProcEdges, ShenCastanTinyGradients) {
    const std::pair<int, int> raised[] = {{5, 0},  {8, 0},   {10, 0},  {18, 0},  {7, 2},   {17, 2},  {19, 2},  {22, 2},
                                          {1, 3},  {18, 3},  {6, 4},   {7, 4},   {10, 5},  {17, 5},  {18, 5},  {1, 6},
                                          {16, 6}, {21, 6},  {4, 7},   {13, 7},  {23, 7},  {15, 8},  {2, 9},   {16, 10},
                                          {17, 11}, {16, 13}, {20, 13}, {23, 14}, {7, 15}};
    for (bool hysteresis : {true, false}) {
        SCOPED_TRACE(testing::Message() << "hysteresis " << hysteresis);
        TIEBitmap b(24, 16, ie8g);
        b.Fill(0x808080);
        for (auto [x, y] : raised) b.ScanLine(y)[x] = 129;
        ASSERT_TRUE(TImageEnProc(&b).EdgeDetect_ShenCastan(0.99, 0.4, 3, 0, hysteresis));
        int edges = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                const int v = b.ScanLine(y)[x];
                ASSERT_TRUE(v == 0 || v == 255);
                edges += v != 0;
            }
        EXPECT_GT(edges, 0);
        EXPECT_LT(edges, 24 * 16 / 4);
    }
}
