/*
 * Checks the drawing layer by building paths, painting shapes onto small transparent images and
 * reading single pixels back, along with its error type, pen insets, colour conversion and font
 * fallback. Most drawing cases go through render, which attaches a fresh Tgdp to a painter, sets
 * pen and brush, runs the supplied lambda and detaches again before the image is read. An alpha of
 * zero therefore means that nothing was painted there. Shapes are built in a path shared by the
 * operations of one Tgdp, so several cases also check that it is empty afterwards.
 */
#include "controls/EGDIPlusError.h"
#include "controls/Tgdp.h"
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

constexpr QRgb kRed = 0xFFFF0000u;
constexpr QRgb kBlue = 0xFF0000FFu;
constexpr QRgb kGreen = 0xFF00FF00u;

// Draws with a fresh Tgdp on a transparent image, without anti-aliasing so
// that pixels are either inside or outside a shape.
template <typename Draw>
QImage render(int w, int h, Draw draw, TColor pen = clNone, int penWidth = 0, TColor brush = clRed) {
    QImage img(w, h, QImage::Format_ARGB32);
    // A fully transparent start lets a test tell an unpainted pixel from one painted black.
    img.fill(0);
    QFont font;
    Tgdp gdp(&font);
    QPainter p(&img);
    gdp.SetGraphics(&p);
    gdp.SetSmoothingMode(0);
    gdp.SetPen(pen, penWidth);
    gdp.SetSolidBrush(brush);
    draw(gdp);
    // The drawing object lets go of the painter while it is still active, and the painter ends
    // before the image is handed back, since an image should not be read or moved away under an
    // active painter.
    gdp.ReleaseGraphics();
    p.end();
    return img;
}

bool blank(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0) return false;
    return true;
}

TEST(EGDIPlusError, KeepsTheStatusTextsAndGivesNothingForUnknownStatuses) {
    struct Case { int status; const char* text; };
    // The doubled spaces in the texts for 13 and 14 are part of the expected wording and are
    // compared literally. For 21 and -1 the result must be an empty string and not a null pointer,
    // because EXPECT_STREQ treats the two as different.
    const Case cases[] = {
        {0, "The method call was successful"},
        {2, "One of the arguments passed to the method was not valid"},
        {13, "The specified image file format is  not known"},
        {14, "The specified font family cannot be  found"},
        {16, "The font retrieved from an HDC or LOGFONT is not a TrueType font and cannot be used with GDI+"},
        {20, "The specified property is not supported by the format of the image and therefore cannot be set"},
        {21, ""},
        {-1, ""},
    };
    for (const Case& c : cases) {
        EGDIPlusError e(c.status);
        EXPECT_STREQ(e.what(), c.text) << c.status;
        EXPECT_EQ(e.Status(), c.status);
    }
}

TEST(EGDIPlusError, GDPCheckRaisesOnlyForFailures) {
    EXPECT_NO_THROW(GDPCheck(0));
    try {
        GDPCheck(3);
        // By default FAIL records the failure and returns from the test instead of throwing, so
        // the catch below does not swallow it.
        FAIL() << "no exception";
    } catch (const EGDIPlusError& e) {
        EXPECT_EQ(e.Status(), 3);
        EXPECT_TRUE(e.Message().startsWith("The operating system is out of memory"));
    }
}

TEST(Tgdp, PenInsetsKeepACentredOutlineInsideTheRectangle) {
    struct Case { int width; Tgdp::Rect expected; int low, high; };
    // The low inset is half the pen width rounded down, the high inset is the rest, and the
    // rectangle shrinks by the whole pen width. Width 3 gives 1 and 2: x goes from 10 to 11 and
    // the width from 30 to 27, which leaves 2 pixels free on the right.
    const Case cases[] = {
        {0, {10, 20, 30, 40}, 0, 0},
        {1, {10, 20, 29, 39}, 0, 1},
        {2, {11, 21, 28, 38}, 1, 1},
        {3, {11, 21, 27, 37}, 1, 2},
    };
    QFont font;
    Tgdp gdp(&font);
    for (const Case& c : cases) {
        gdp.SetPen(clBlack, c.width);
        Tgdp::Rect r{10, 20, 30, 40};
        gdp.gdpRectCorr(&r);
        EXPECT_EQ(r, c.expected) << "width " << c.width;
        EXPECT_EQ(gdp.PenLowX(), c.low);
        EXPECT_EQ(gdp.PenHighX(), c.high);
        EXPECT_EQ(gdp.PenLowY(), c.low);
        EXPECT_EQ(gdp.PenHighY(), c.high);
    }
}

TEST(Tgdp, ControlRectangleLeavesTheLastRowAndColumnAndPen2InsetsIt) {
    QWidget w;
    w.setGeometry(5, 7, 120, 24);
    // With the flag true the rectangle starts at the control's own origin, and the last two
    // arguments come off the far edges: 120 - 1 = 119 and 24 - 1 = 23.
    const Tgdp::Rect r = Tgdp::ControlRectangle(&w, true, 0, 0, 1, 1);
    EXPECT_EQ(r, (Tgdp::Rect{0, 0, 119, 23}));
    // With the flag false the control's position is added: x = 5 + 2 and y = 7 + 3. Both margins
    // come off each size: 120 - 2 - 4 = 114 and 24 - 3 - 5 = 16.
    EXPECT_EQ(Tgdp::ControlRectangle(&w, false, 2, 3, 4, 5), (Tgdp::Rect{7, 10, 114, 16}));

    QFont font;
    Tgdp gdp(&font);
    gdp.SetPen(clBlack, 2);
    // gdpRectCorr changes its argument in place, so a copy is inset. A pen of 2 takes 1 pixel from
    // each side, turning 119 x 23 at the origin into 117 x 21 at (1, 1).
    Tgdp::Rect inset = r;
    gdp.gdpRectCorr(&inset);
    Tgdp::Path path;
    gdp.gdpRRPath(path, inset, 4);
    EXPECT_EQ(path.Painter().boundingRect(), QRectF(1, 1, 117, 21));
}

TEST(Tgdp, ColoursBecomeOpaqueArgbAndNoColourBecomesBlack) {
    // Black is the result of the conversion alone; a pen set to clNone still draws no outline, as
    // the render cases show.
    EXPECT_EQ(Tgdp::gdpTColor(clNone), 0xFF000000u);
    EXPECT_EQ(Tgdp::gdpTColor(clRed), 0xFFFF0000u);
    // RGB puts red in the low byte and the result has it above green and blue, so the conversion
    // has to swap the ends: 0x563412 becomes 0x123456 under an alpha of 0xFF.
    EXPECT_EQ(Tgdp::gdpTColor(RGB(0x12, 0x34, 0x56)), 0xFF123456u);
}

TEST(Tgdp, PillCapsTakeTheFullHeight) {
    QFont font;
    Tgdp gdp(&font);
    // Without a pen width there is no inset, so the path's bounds must equal the given rectangle
    // exactly.
    gdp.SetPen(clNone, 0);
    Tgdp::Path path;
    gdp.gdpCreatePillPath(path, {0, 0, 60, 20}, Tgdp::gdpPillFull);
    EXPECT_EQ(path.Painter().boundingRect(), QRectF(0, 0, 60, 20));
    // Straight edges from x+10 to x+w-10: the caps' centres are 10 in from the ends.
    const QImage img = render(64, 24, [](Tgdp& g) {
        Tgdp::gdpPillData pill;
        pill.pillType = Tgdp::gdpPillFull;
        g.DrawPill({0, 0, 60, 20}, Tgdp::gdpBrushSolid, pill);
    });
    EXPECT_EQ(img.pixel(30, 10), kRed);
    EXPECT_EQ(img.pixel(11, 1), kRed);     // straight top edge begins at x+10
    // The cap's radius is 10 around (10, 10). The centre of this pixel is 8.5 away in both
    // directions, about 12.0 in all, and so lies outside the arc.
    EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0); // rounded left cap
    EXPECT_EQ(qAlpha(img.pixel(58, 1)), 0);
    EXPECT_EQ(img.pixel(1, 10), kRed);
}

// Odd heights and widths put the rounded-down halves of the straight edges
// half a pixel short of where the arcs end. The outline must still turn
// without a spike: these shapes look the same upside down.
TEST(Tgdp, OutlinesOfOddSizedRoundShapesAreAlikeTopAndBottom) {
    struct Case { const char* name; Tgdp::Rect rect; int penWidth; std::function<void(Tgdp&, Tgdp::Rect)> draw; };
    const auto pill = [](int type) {
        return [type](Tgdp& g, Tgdp::Rect r) {
            Tgdp::gdpPillData data;
            data.pillType = type;
            g.DrawPill(r, Tgdp::gdpBrushNone, data);
        };
    };
    const auto semi = [](Tgdp& g, Tgdp::Rect r) { g.DrawCircularShape(r, Tgdp::gdpCircLeft, Tgdp::gdpBrushNone); };
    // Each rectangle less its pen width has an odd size where the rounding matters: 11 - 2 = 9, 23
    // - 2 = 21, 14 - 1 = 13 and 15 - 2 = 13.
    const Case cases[] = {
        {"full pill, height 9", {0, 0, 59, 11}, 2, pill(Tgdp::gdpPillFull)},
        {"full pill, height 21", {0, 0, 119, 23}, 2, pill(Tgdp::gdpPillFull)},
        {"full pill, pen 1", {0, 0, 60, 14}, 1, pill(Tgdp::gdpPillFull)},
        {"half oval, width 13", {0, 0, 14, 14}, 1, semi},
        {"half oval, pen 2", {0, 0, 15, 15}, 2, semi},
    };
    for (const Case& c : cases) {
        // The shape is drawn at (4, 4), so there is empty room on each side where a spike beyond
        // the outline would show up instead of being cut off.
        const int w = c.rect.Width + 8, h = c.rect.Height + 9;
        const QImage img = render(w, h, [&](Tgdp& g) {
            // This turns smoothing back on after render switched it off, so that small differences
            // appear as partial alpha and can be told from a spike.
            g.SetSmoothingMode(4);
            c.draw(g, {4, 4, c.rect.Width, c.rect.Height});
        }, clWhite, c.penWidth);
        // Mirrored about the middle of the rectangle the pen insets it to. Where
        // a rounded-down edge runs half a pixel past an arc the outlines may
        // differ a little; a spike differs fully.
        const int lo = c.penWidth / 2;
        // Twice the middle is kept so that a half-pixel middle stays an integer. In the first case
        // it is 2 * (4 + 1) + 11 - 2 = 19, which pairs row 5 with row 14, the two ends of the
        // inset rectangle.
        const int twiceMiddle = 2 * (4 + lo) + c.rect.Height - c.penWidth;
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int my = twiceMiddle - y;
                // Rows whose mirror falls outside the image are compared with transparency, so a
                // stray mark near the border still counts.
                const int mirrored = my >= 0 && my < h ? qAlpha(img.pixel(x, my)) : 0;
                worst = std::max(worst, std::abs(qAlpha(img.pixel(x, y)) - mirrored));
            }
        // Alpha runs to 255, so 96 lets partly covered edge pixels differ while a fully painted
        // pixel opposite an empty one fails.
        EXPECT_LE(worst, 96) << c.name;
    }
}

TEST(Tgdp, OutOfRangeKindsAddNothingAndRaiseNothing) {
    QFont font;
    Tgdp gdp(&font);
    Tgdp::Path path;
    // The values lie on both sides of the accepted kinds, and one path collects all four calls, so
    // a single leftover element from any of them would make it non-empty.
    gdp.gdpCreatePillPath(path, {0, 0, 40, 20}, 0);
    gdp.gdpCreatePillPath(path, {0, 0, 40, 20}, 6);
    gdp.gdpHRPath(path, {0, 0, 40, 20}, 4, 4, true);
    gdp.gdpHRPath(path, {0, 0, 40, 20}, 4, -1, false);
    EXPECT_TRUE(path.IsEmpty());

    const QImage img = render(40, 20, [](Tgdp& g) {
        Tgdp::gdpLcarsData lcars;
        lcars.type = 7;
        lcars.color = clBlue;
        g.DrawLcars({0, 0, 40, 20}, Tgdp::gdpBrushSolid, lcars);
        g.DrawCircularShape({0, 0, 40, 20}, 1, Tgdp::gdpBrushSolid);
        g.DrawInrectShape({0, 0, 40, 20}, 3, false);
        Tgdp::gdpPillData pill;
        pill.pillType = 9;
        g.DrawPill({0, 0, 40, 20}, Tgdp::gdpBrushNone, pill);
        g.DrawTriangle({0, 0, 40, 20}, 4, Tgdp::gdpBrushSolid);   // collapses to (0, 0)
    }, clBlue, 1);
    // The scan starts at 2 because the collapsed triangle may still leave a dot of blue outline
    // around the origin.
    for (int y = 2; y < 20; ++y)
        for (int x = 2; x < 40; ++x) ASSERT_EQ(qAlpha(img.pixel(x, y)), 0) << x << "," << y;
    EXPECT_TRUE(gdp.SharedPath().IsEmpty());
}

TEST(Tgdp, TheSharedPathIsEmptyAfterEveryOperation) {
    // A diamond followed by a rounded rectangle: the second fill holds only the rectangle.
    const QImage img = render(60, 30, [](Tgdp& g) {
        g.DrawInrectShape({0, 0, 30, 30}, Tgdp::gdpRectDiamond, false);
        // Checked between the two shapes because they use the same path: diamond elements left
        // behind would be filled together with the rounded rectangle and colour (15, 15), the
        // middle of the diamond.
        EXPECT_TRUE(g.SharedPath().IsEmpty());
        g.DrawRoundRect({40, 5, 18, 18}, 3, Tgdp::gdpBrushSolid);
        EXPECT_TRUE(g.SharedPath().IsEmpty());
    });
    EXPECT_EQ(img.pixel(49, 14), kRed);
    EXPECT_EQ(qAlpha(img.pixel(15, 15)), 0);   // the diamond was never filled
}

TEST(Tgdp, ArcsRunClockwiseSoHalfRoundedShapesRoundTheNamedSide) {
    struct Case { std::int32_t orientation; QPoint rounded, square; };
    // Each row names one corner on the rounded side and one on the opposite side. With a radius of
    // 8 around (8, 8), the centre of pixel (1, 1) is 6.5 away in both directions, about 9.2 in
    // all, so it stays empty when that corner is rounded and is red when it is square.
    const Case cases[] = {
        {Tgdp::gdpLeft, {1, 1}, {38, 1}},
        {Tgdp::gdpUp, {1, 1}, {1, 28}},
        {Tgdp::gdpRight, {38, 1}, {1, 1}},
        {Tgdp::gdpDown, {1, 28}, {1, 1}},
    };
    for (const Case& c : cases) {
        const QImage img = render(40, 30, [&](Tgdp& g) {
            g.DrawHalfRoundRect({0, 0, 40, 30}, 8, Tgdp::gdpBrushSolid, c.orientation, true);
        });
        EXPECT_EQ(qAlpha(img.pixel(c.rounded)), 0) << "orientation " << c.orientation;
        EXPECT_EQ(img.pixel(c.square), kRed) << "orientation " << c.orientation;
        EXPECT_EQ(img.pixel(20, 15), kRed);
    }
}

TEST(Tgdp, TrianglesPointTheirApexToTheNamedSide) {
    struct Case { std::int32_t orientation; QPoint inside, outside; };
    // Both points are needed. A triangle pointing down also covers (20, 3), but its wide top
    // covers (2, 2) as well, which one pointing up leaves empty.
    const Case cases[] = {
        {Tgdp::gdpUp, {20, 3}, {2, 2}},
        {Tgdp::gdpDown, {20, 36}, {2, 37}},
        {Tgdp::gdpLeft, {3, 20}, {2, 2}},
        {Tgdp::gdpRight, {36, 20}, {37, 2}},
    };
    for (const Case& c : cases) {
        const QImage img = render(41, 41, [&](Tgdp& g) { g.DrawTriangle({0, 0, 40, 40}, c.orientation, Tgdp::gdpBrushSolid); });
        EXPECT_EQ(img.pixel(c.inside), kRed) << "orientation " << c.orientation;
        EXPECT_EQ(qAlpha(img.pixel(c.outside)), 0) << "orientation " << c.orientation;
    }
}

TEST(Tgdp, NoPenColourMeansNoOutline) {
    const QImage withPen = render(30, 20, [](Tgdp& g) { g.DrawRect({0, 0, 30, 20}, Tgdp::gdpBrushNone); }, clBlue, 1);
    // A pen of 1 has a low inset of 0, so the left outline falls on column 0.
    EXPECT_EQ(withPen.pixel(0, 10), kBlue);
    // The pen width stays 1 here, so it is the missing colour alone that suppresses the outline,
    // for a rectangle, a triangle and an inscribed cross alike.
    const QImage without = render(30, 20, [](Tgdp& g) {
        g.DrawRect({0, 0, 30, 20}, Tgdp::gdpBrushNone);
        g.DrawTriangle({0, 0, 30, 20}, Tgdp::gdpUp, Tgdp::gdpBrushNone);
        g.DrawInrectShape({0, 0, 30, 20}, Tgdp::gdpRectCross, false);
    }, clNone, 1);
    EXPECT_TRUE(blank(without));
}

TEST(Tgdp, InnerPillWithoutOutlineIsClippedToTheMainPill) {
    // The slider's track: a full pill, its left part filled up to the position.
    const QImage img = render(64, 20, [](Tgdp& g) {
        Tgdp::gdpPillData pill;
        pill.pillType = Tgdp::gdpPillFull;
        pill.innerType = Tgdp::gdpPillLeftOpen;
        // The inner part covers the first 30 of 60 pixels, so x = 15 is green and x = 45 stays
        // empty.
        pill.innerWidth = 30;
        pill.innerPenColor = clNone;
        pill.innerBrushColor = clLime;
        g.DrawPill({0, 0, 60, 20}, Tgdp::gdpBrushNone, pill);
    });
    EXPECT_EQ(img.pixel(15, 10), kGreen);
    EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0);   // outside the main pill's cap
    EXPECT_EQ(qAlpha(img.pixel(45, 10)), 0); // past the position, main pill not filled
}

TEST(Tgdp, LcarsElbowColoursTheBarAndFillsTheContent) {
    const QImage img = render(60, 40, [](Tgdp& g) {
        Tgdp::gdpLcarsData d;
        d.type = Tgdp::gdpLcarsLeft;
        d.outerRadius = 10;
        d.innerRadius = 5;
        d.color = clBlue;
        // The bar is 12 pixels wide and takes its colour from the data, while the area beside it
        // takes the brush: x = 5 is blue and x = 40 is red.
        d.left = 12;
        g.DrawLcars({0, 0, 60, 40}, Tgdp::gdpBrushSolid, d);
    });
    EXPECT_EQ(img.pixel(5, 20), kBlue);   // the bar
    EXPECT_EQ(img.pixel(40, 20), kRed);   // the content
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);  // rounded outer corner
}

TEST(Tgdp, LcarsFramesAreInsetTwiceAndFillOnlyTheRing) {
    const QImage img = render(60, 40, [](Tgdp& g) {
        Tgdp::gdpLcarsData d;
        d.type = Tgdp::gdpLcarsFrame;
        d.color = clBlue;
        d.left = d.top = d.right = d.bottom = 6;
        // This replaces the pen that render set. Each of the two insets takes 1 pixel, so the ring
        // begins at x = 2 and, being 6 wide, ends at x = 8; column 3 lies inside it and column 1
        // outside.
        g.SetPen(clNone, 2);   // insets without an outline
        g.DrawLcars({0, 0, 60, 40}, Tgdp::gdpBrushNone, d);
    });
    EXPECT_EQ(qAlpha(img.pixel(1, 20)), 0);   // two insets of 1 pixel each
    EXPECT_EQ(img.pixel(3, 20), kBlue);
    EXPECT_EQ(qAlpha(img.pixel(30, 20)), 0);  // inside the ring, content not filled
}

TEST(Tgdp, MissingFontFamilyFallsBackToAnInstalledSansFamily) {
    QFont wanted(QStringLiteral("No Such Family Quillmoor"), 11);
    wanted.setBold(true);
    wanted.setUnderline(true);
    QFont base;
    Tgdp gdp(&base);
    gdp.SetFont(&wanted, clRed);
    // An assertion and not an expectation, because the lines below dereference the optional.
    ASSERT_TRUE(gdp.Font().has_value());
    EXPECT_NE(gdp.Font()->family(), wanted.family());
    EXPECT_TRUE(QFontDatabase::hasFamily(gdp.Font()->family()));
    EXPECT_EQ(gdp.Font()->pointSize(), 11);
    EXPECT_TRUE(gdp.Font()->bold());
    // Underline was requested but is dropped, while size and bold carry over to the replacement
    // family.
    EXPECT_FALSE(gdp.Font()->underline());
    EXPECT_EQ(gdp.TextColor(), clRed);
}

TEST(Tgdp, TextIsDrawnBelowAndRightOfItsPoint) {
    const QImage img = render(80, 40, [](Tgdp& g) {
        QFont f;
        // A size in pixels keeps the bounds checked below independent of the screen's resolution.
        f.setPixelSize(16);
        g.SetFont(&f, clRed);
        g.DrawTextA(20, 10, QStringLiteral("HH"));
    });
    // One scan goes row by row for the topmost painted pixel and the other column by column for
    // the leftmost. The break leaves just the inner loop; the outer one stops because the value is
    // no longer negative. If nothing was painted both stay -1, which the assertion catches.
    int top = -1, left = -1;
    for (int y = 0; y < img.height() && top < 0; ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0) { top = y; break; }
    for (int x = 0; x < img.width() && left < 0; ++x)
        for (int y = 0; y < img.height(); ++y)
            if (qAlpha(img.pixel(x, y)) != 0) { left = x; break; }
    ASSERT_GE(top, 0);
    EXPECT_GE(top, 10);
    // The upper bounds leave room for the space a font keeps above its capitals and beside its
    // first letter, but would catch a point taken as the baseline or the centre of the text.
    EXPECT_LT(top, 20);
    EXPECT_GE(left, 20);
    EXPECT_LT(left, 26);
}

TEST(Tgdp, AMissingSurfaceRaisesTheDrawingError) {
    QFont font;
    Tgdp gdp(&font);
    try {
        gdp.SetGraphics(nullptr);
        FAIL() << "no exception";
    } catch (const EGDIPlusError& e) {
        EXPECT_EQ(e.Status(), 2);
    }
    // Drawing without a surface leaves the elements out and keeps the path clean.
    gdp.DrawRoundRect({0, 0, 10, 10}, 2, Tgdp::gdpBrushSolid);
    EXPECT_TRUE(gdp.SharedPath().IsEmpty());
}

TEST(Tgdp, GradientModesOutsideTheTableRaise) {
    QFont font;
    Tgdp gdp(&font);
    Tgdp::gdpGradientData d;
    d.width = 10;
    d.height = 10;
    // Mode 4 must raise and mode 1 must not. Both go to the same object, so a refused gradient has
    // to leave it able to take a valid one.
    d.mode = 4;
    EXPECT_THROW(gdp.SetGradientBrush(&d), EGDIPlusError);
    d.mode = 1;
    d.startColor = clRed;
    d.endColor = clBlue;
    EXPECT_NO_THROW(gdp.SetGradientBrush(&d));
}

}  // namespace
