#include "document/TCommonFunctions.h"
#include "document/TQlImage.h"
#include "imaging/TIEBitmap.h"
#include "plugins/TVeskHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

struct Tables {
    std::vector<std::int32_t> b, g, r;
    TkreChannelTables rec{};
    explicit Tables(int levels) : b(levels), g(levels), r(levels) { rec = {b.data(), g.data(), r.data()}; }
};

// A histogram record from per-channel bins.
Tables histogram(int levels, const std::vector<std::pair<int, int>>& blue, const std::vector<std::pair<int, int>>& green,
                 const std::vector<std::pair<int, int>>& red) {
    Tables t(levels);
    for (auto [bin, n] : blue) t.b[bin] += n;
    for (auto [bin, n] : green) t.g[bin] += n;
    for (auto [bin, n] : red) t.r[bin] += n;
    return t;
}

} // namespace

TEST(CommonFunctions, ColoursAndNumbers) {
    unsigned char bgr[3];
    TCommonFunctions::Color2BGR(TColor(0x00112233), bgr);
    EXPECT_EQ(bgr[0], 0x11);
    EXPECT_EQ(bgr[1], 0x22);
    EXPECT_EQ(bgr[2], 0x33);
    EXPECT_EQ(TCommonFunctions::BGR2Color(bgr), TColor(0x00112233));
    EXPECT_EQ(TCommonFunctions::Sign(0), 1);
    EXPECT_EQ(TCommonFunctions::Sign0(0), 0);
    EXPECT_EQ(TCommonFunctions::Sign0(-7), -1);
    EXPECT_EQ(TCommonFunctions::AbsMax(3, -3), -3);
    EXPECT_EQ(TCommonFunctions::AbsMax(-5, 2), -5);
    EXPECT_EQ(TCommonFunctions::AbsMax(INT32_MIN, 5), INT32_MIN);
    EXPECT_EQ(TCommonFunctions::ProperCoords(10, 2, 3, 8), TRect(3, 2, 10, 8));
    EXPECT_EQ(TCommonFunctions::ProperCoordsWH(10, 10, -4, 3), TRect(6, 10, 10, 13));
    EXPECT_EQ(TCommonFunctions::LinearInt(5, TPoint(0, 0), TPoint(10, 3)), 2);   // 1.5 rounds to even
    EXPECT_EQ(TCommonFunctions::LinearInt(5, TPoint(4, 9), TPoint(4, 1)), 9);    // vertical: no division by zero
    EXPECT_EQ(TCommonFunctions::PadLeft(" 7 ", 3, '0'), "007");
    EXPECT_EQ(TCommonFunctions::PadLeft("12345", 3, '0'), "345");
}

TEST(CommonFunctions, RowLengths) {
    struct Case { int width; TIEPixelFormat format; int alignment, scanLine; };
    const Case cases[] = {{5, ie24RGB, 1, 16}, {4, ie24RGB, 0, 12}, {5, ie8g, 3, 8}, {8, ie8g, 0, 8}};
    for (const Case& c : cases) {
        TIEBitmap b(c.width, 2, c.format);
        EXPECT_EQ(TCommonFunctions::GetAlignment(&b), c.alignment) << c.width;
        EXPECT_EQ(TCommonFunctions::GetScanLine(&b), c.scanLine) << c.width;
    }
    EXPECT_EQ(TCommonFunctions::GetAlignment(nullptr), 0);
}

TEST(CommonFunctions, PointGeometry) {
    TPoint centre(0, 0);
    TPoint p[] = {TPoint(10, 0)};
    TCommonFunctions::RotatePoints(p, 1, &centre, std::numbers::pi / 2);
    EXPECT_EQ(p[0], TPoint(0, 10));
    TPoint q[] = {TPoint(3, 4)};
    TCommonFunctions::ReflectPoints(q, 1, &centre, 0.0);
    EXPECT_EQ(q[0], TPoint(3, -4));
    TPoint end;
    TCommonFunctions::ConstructLine(10, 0, TPoint(5, 5), end);
    EXPECT_EQ(end, TPoint(15, 5));
    TCommonFunctions::ConstructLine(10, std::numbers::pi / 2, TPoint(5, 5), end);
    EXPECT_EQ(end, TPoint(5, -5));
}

TEST(CommonFunctions, MapPointerWrapsByTheWholeExtentAndClampsOtherwise) {
    TIEBitmap b(10, 4, ie24RGB);
    TQlImage v(&b, mhBorrow);
    auto at = [&](int x, int y) { return v.Pixels + y * v.RowStride + 3 * x; };
    EXPECT_EQ(TCommonFunctions::GetMapPointer(&v, -1, 0, true), at(9, 0));
    EXPECT_EQ(TCommonFunctions::GetMapPointer(&v, 10, 0, true), at(0, 0));
    EXPECT_EQ(TCommonFunctions::GetMapPointer(&v, 3, -1, true), at(3, 3));
    EXPECT_EQ(TCommonFunctions::GetMapPointer(&v, -1, 9, false), at(0, 3));
    // Far outside with wrap still lands inside the buffer.
    EXPECT_EQ(TCommonFunctions::GetMapPointer(&v, 1000, -1000, true), at(9, 0));
    TIEBitmap g(5, 2, ie8g);
    TQlImage gv(&g, mhBorrow);
    EXPECT_EQ(TCommonFunctions::GetMapPointer(&gv, 4, 1, false), gv.Pixels + gv.RowStride + 4);
}

TEST(CommonFunctions, ChannelCopiesStayWithinBothViews) {
    TIEBitmap colour(6, 3, ie24RGB);
    colour.Fill(TColor(0x00102030));   // red 0x30, green 0x20, blue 0x10
    TIEBitmap grey(4, 2, ie8g);        // smaller: the copy must stop at its edge
    TQlImage cv(&colour, mhBorrow), gv(&grey, mhBorrow);
    TCommonFunctions::Copy_24_8(&cv, &gv, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(grey.ScanLine(y)[x], 0x30);

    grey.Fill(TColor(0x00808080));
    TCommonFunctions::Copy_8_24(&gv, &cv, 1 | 4);   // blue and red
    // Views count rows from the first row in memory, the picture's bottom row.
    const std::uint8_t* px = colour.ScanLine(2);
    EXPECT_EQ(px[0], 0x80);
    EXPECT_EQ(px[1], 0x20);
    EXPECT_EQ(px[2], 0x80);
    EXPECT_EQ(colour.ScanLine(2)[3 * 5], 0x10);   // beyond the grey view: untouched
    EXPECT_EQ(colour.ScanLine(0)[0], 0x10);

    TCommonFunctions::Copy_24_24(&cv, &cv, 1, 0);
    EXPECT_EQ(colour.ScanLine(2)[3 * 5], 0x20);
}

TEST(CommonFunctions, PerChannelArithmetic) {
    TIEBitmap a(3, 2, ie24RGB), b(3, 2, ie24RGB);
    a.Fill(TColor(0x00505050));
    b.Fill(TColor(0x00A00010));
    TQlImage av(&a, mhBorrow), bv(&b, mhBorrow);
    EXPECT_DOUBLE_EQ(TCommonFunctions::CompareSimple(&av, &av), 0.0);
    TCommonFunctions::MergeHigh(&bv, &av);
    EXPECT_EQ(a.ScanLine(1)[0], 0xA0);   // blue := max
    EXPECT_EQ(a.ScanLine(1)[1], 0x50);
    TCommonFunctions::MultiplyVal(&av, 2);
    EXPECT_EQ(a.ScanLine(0)[0], 255);
    EXPECT_EQ(a.ScanLine(0)[1], 0xA0);
    TCommonFunctions::AddVal(&av, -300);
    EXPECT_EQ(a.ScanLine(0)[1], 0);
    TIEBitmap black(3, 2, ie24RGB), white(3, 2, ie24RGB);
    white.Fill(clWhite);
    TQlImage k(&black, mhBorrow), w(&white, mhBorrow);
    EXPECT_DOUBLE_EQ(TCommonFunctions::CompareSimple(&k, &w), 1.0);
}

TEST(CommonFunctions, MaskMap) {
    TIEBitmap colour(4, 4, ie24RGB);
    colour.Fill(TColor(0x00FFFFFF));
    TIEBitmap* m = TCommonFunctions::GetMaskMap(&colour, false);
    EXPECT_EQ(m, &colour);
    EXPECT_EQ(colour.PixelFormat(), ie8g);   // the caller's bitmap itself turned grey
    EXPECT_EQ(colour.ScanLine(0)[0], 255);

    TIEBitmap withAlpha(4, 4, ie24RGB);
    withAlpha.AlphaFill(77);
    EXPECT_EQ(TCommonFunctions::GetMaskMap(&withAlpha, true), withAlpha.AlphaChannel());
    EXPECT_EQ(withAlpha.PixelFormat(), ie24RGB);
}

TEST(CommonFunctions, PaletteRampsBetweenKeys) {
    std::vector<std::array<unsigned char, 3>> entries(256);
    std::vector<unsigned char*> pal(256);
    for (int i = 0; i < 256; ++i) pal[i] = entries[i].data();
    const TColor colours[] = {TColor(0x00000000), TColor(0x000000FF), TColor(0x00FFFFFF)};   // black, red, white
    const int indices[] = {0, 127, 255};
    TCommonFunctions::PaletteLinear(pal.data(), colours, indices, 3);
    EXPECT_EQ(entries[0][2], 0);
    EXPECT_EQ(entries[127][2], 255);   // the middle key exactly
    EXPECT_EQ(entries[127][0], 0);
    EXPECT_EQ(entries[255][0], 255);
    EXPECT_NEAR(entries[64][2], 128, 1);   // half-way to red
    EXPECT_EQ(entries[64][1], 0);
    EXPECT_NEAR(entries[191][0], 128, 1);   // half-way from red to white
    EXPECT_EQ(entries[191][2], 255);
}

// The curves do not read the image: their tables follow from the levels alone.
TEST(CommonFunctions, CurveTables) {
    struct Case { int index; int levels; int entry; int expected; };
    const Case cases[] = {
        {5, 256, 0, 0},   {5, 256, 255, 255},                 // logarithm ends
        {4, 256, 255, 255}, {4, 256, 0, 0},                   // high plus
        {7, 256, 128, 128},                                  // low minus, high plus: the middle stays
        {3, 256, 255, 255}, {3, 256, 128, 64},               // low plus: 128²/255 = 64.25
        {8, 256, 77, 77},                                    // direct level map
        {3, 2, 0, 0}, {3, 2, 1, 255}, {5, 2, 1, 255}, {6, 2, 0, 0}, {7, 2, 1, 255}, {8, 2, 1, 255},
    };
    for (const Case& c : cases) {
        Tables out(c.levels);
        ASSERT_TRUE(TCommonFunctions::ComputeToneTable(c.index, c.levels, nullptr, 0, &out.rec)) << c.index;
        EXPECT_EQ(out.b[c.entry], c.expected) << "table " << c.index << " levels " << c.levels << " entry " << c.entry;
        EXPECT_EQ(out.g[c.entry], out.b[c.entry]);
        EXPECT_EQ(out.r[c.entry], out.b[c.entry]);
        for (int l = 0; l < c.levels; ++l) {
            EXPECT_GE(out.b[l], 0);
            EXPECT_LE(out.b[l], 255);
        }
    }
}

TEST(CommonFunctions, EqualisationAndStretchTables) {
    // A uniform grey image of value 90: every table is 255 from entry 90 up and 0 below.
    {
        Tables h = histogram(256, {{90, 100}}, {{90, 100}}, {{90, 100}});
        Tables out(256);
        ASSERT_TRUE(TCommonFunctions::ComputeToneTable(1, 256, &h.rec, 100, &out.rec));
        EXPECT_EQ(out.b[89], 0);
        EXPECT_EQ(out.b[90], 255);
        EXPECT_EQ(out.r[255], 255);
    }
    // Two levels, half the pixels each: the lower half maps to the middle.
    {
        Tables h = histogram(256, {{10, 50}, {200, 50}}, {{10, 50}, {200, 50}}, {{10, 50}, {200, 50}});
        Tables out(256);
        ASSERT_TRUE(TCommonFunctions::ComputeToneTable(1, 256, &h.rec, 100, &out.rec));
        EXPECT_EQ(out.g[10], 128);   // 50 × 255/100 = 127.5, to even
        EXPECT_EQ(out.g[200], 255);
        // Luminance: the weighted sum of the channel tables, the same in all three.
        ASSERT_TRUE(TCommonFunctions::ComputeToneTable(0, 256, &h.rec, 100, &out.rec));
        EXPECT_EQ(out.b[10], out.r[10]);
    }
    // A partial rectangle: the divisor is the pixels it covers, so the top reaches 255.
    {
        Tables h = histogram(256, {{40, 25}}, {{40, 25}}, {{40, 25}});
        Tables out(256);
        ASSERT_TRUE(TCommonFunctions::ComputeToneTable(1, 256, &h.rec, 25, &out.rec));
        EXPECT_EQ(out.b[40], 255);
        EXPECT_FALSE(TCommonFunctions::ComputeToneTable(1, 256, &h.rec, 0, &out.rec));   // nothing counted
    }
    // Stretch: blue spanning 50..200 maps 50 to 0 and 200 to 255, values outside clamped.
    {
        Tables h = histogram(256, {{50, 1}, {200, 1}}, {{0, 1}, {255, 1}}, {{0, 1}, {255, 1}});
        Tables out(256);
        ASSERT_TRUE(TCommonFunctions::ComputeToneTable(2, 256, &h.rec, 2, &out.rec));
        EXPECT_EQ(out.b[50], 0);
        EXPECT_EQ(out.b[200], 255);
        EXPECT_EQ(out.b[10], 0);
        EXPECT_EQ(out.b[250], 255);
        EXPECT_EQ(out.g[100], 100);
    }
    // A channel in one bin has no range: its table is the identity, never inf or NaN.
    {
        Tables h = histogram(256, {{70, 9}}, {{0, 1}, {255, 1}}, {{0, 1}, {255, 1}});
        Tables out(256);
        ASSERT_TRUE(TCommonFunctions::ComputeToneTable(2, 256, &h.rec, 9, &out.rec));
        for (int l : {0, 70, 200, 255}) EXPECT_EQ(out.b[l], l);
    }
    // An empty histogram: nothing to apply.
    {
        Tables h(16), out(16);
        EXPECT_FALSE(TCommonFunctions::ComputeToneTable(2, 16, &h.rec, 0, &out.rec));
    }
    // Fewer than two levels or an unknown table: refused.
    Tables out(4);
    EXPECT_FALSE(TCommonFunctions::ComputeToneTable(3, 1, nullptr, 0, &out.rec));
    EXPECT_FALSE(TCommonFunctions::ComputeToneTable(9, 4, nullptr, 0, &out.rec));
}

TEST(CommonFunctions, HistogramRecordsAreAllocatedAndReleased) {
    TkreChannelTables* t = TCommonFunctions::Histogram(nullptr, 16, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Blue[15], 0);
    TCommonFunctions::ReleaseHistogram(t);
    EXPECT_EQ(TCommonFunctions::Histogram(nullptr, 1, false), nullptr);
    TCommonFunctions::ReleaseHistogram(nullptr);
}

TEST(CommonFunctions, LuaSetSurface) {
    void* px = reinterpret_cast<void*>(1);
    void* alpha = reinterpret_cast<void*>(1);
    int w = 5, h = 5;
    TCommonFunctions::LuaSetSurface(nullptr, px, alpha, w, h);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(alpha, nullptr);
    EXPECT_EQ(w, 0);
    TIEBitmap b(7, 3, ie24RGB);
    b.AlphaFill(255);
    TCommonFunctions::LuaSetSurface(&b, px, alpha, w, h);
    EXPECT_EQ(px, b.Bits());
    EXPECT_EQ(alpha, b.AlphaChannel()->Bits());
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 3);
}

TEST(CommonFunctions, SilentScriptRuns) {
    QString error;
    TVeskHelper::luaParamsOK = false;
    TIEBitmap target(40, 30, ie24RGB);
    EXPECT_FALSE(TCommonFunctions::LuaExecuteSilent("/nonexistent/none.lua", nullptr, &target, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr, "", error, true));
    EXPECT_TRUE(TVeskHelper::luaParamsOK);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(error, "Undefined error");

    // A real blur over a target with one white column: the column spreads.
    target.Fill(clBlack);
    for (int y = 0; y < 30; ++y) target.SetPixel(20, y, clWhite);
    const QString script = QString(QUILLMOOR_DATA_DIR) + "/lua/scripts/Gaussian blur.lua";
    ASSERT_TRUE(TCommonFunctions::LuaExecuteSilent(script, nullptr, &target, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, " 3, 2.0 ", error, true))
        << error.toStdString();
    EXPECT_EQ(error, "Undefined error");
    EXPECT_GT(target.ScanLine(15)[3 * 19], 0);
    EXPECT_LT(target.ScanLine(15)[3 * 20], 255);
    EXPECT_EQ(target.ScanLine(15)[3 * 5], 0);

    // A region crossing the target's border is refused with its own message; a null one is not checked.
    const TRect outside(30, 20, 60, 40);
    EXPECT_FALSE(TCommonFunctions::LuaExecuteSilent(script, nullptr, &target, nullptr, &outside, nullptr, nullptr,
                                                    nullptr, nullptr, "", error, true));
    EXPECT_EQ(error, "Invalid target Roi. Roi crosses image borders.");
}

// The tables through the engine: a stretch of a layer whose values span 50..200 maps them
// onto the full range, and an equalisation of a partial rectangle reaches white inside it.
TEST(CommonFunctions, ToneTablesThroughTheEngine) {
    TIEBitmap b(20, 10, ie24RGB);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) b.SetPixel(x, y, x < 10 ? TColor(0x323232) : TColor(0xC8C8C8));   // 50 and 200
    const int id = kreAddSurface();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(kreSelectSurfaceById(id));
    ASSERT_TRUE(kreSetSurface(b.Bits(), nullptr, b.Width(), b.Height(), 4));
    TQlImage view(&b, mhBorrow);
    ASSERT_TRUE(TCommonFunctions::StretchChannels(&view, nullptr, 256, 0));
    EXPECT_EQ(b.ScanLine(5)[0], 0);
    EXPECT_EQ(b.ScanLine(5)[3 * 15], 255);

    b.Fill(TColor(0x404040));
    kreSyncBackSurface();
    const TRect part(0, 0, 10, 10);
    ASSERT_TRUE(TCommonFunctions::EqualizeChannels(&view, &part, 256, 0));
    EXPECT_EQ(b.ScanLine(5)[3 * 5], 255);    // inside the rectangle: one value, all pixels counted there
    EXPECT_EQ(b.ScanLine(5)[3 * 15], 0x40);  // outside: untouched
    kreDeleteSurfaceById(id);
}
