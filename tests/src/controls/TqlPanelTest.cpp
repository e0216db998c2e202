/*
 * Sets panel properties and reads the result back as pixels, covering fill, frame shape, LCARS
 * bars and caption. Each test builds its own panel and goes on changing it between grabs, so a
 * later expectation rests on the setters called before it. Some checks sample single pixels, while
 * others compare whole images taken before and after a change.
 */
#include "controls/TqlPanel.h"
#include <QImage>
#include <gtest/gtest.h>

namespace {

// The RGB32 format gives pixels an opaque alpha, so they can be compared directly with qRgb values
// and whole images with ==.
QImage shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(TqlPanel, CurvatureBelowOneReadsOne) {
    TqlPanel panel;
    for (int v : {0, -5}) {
        panel.SetFPenCurvature(v);
        EXPECT_EQ(panel.PenCurvature(), 1);
    }
    panel.SetFPenCurvature(7);
    EXPECT_EQ(panel.PenCurvature(), 7);
}

TEST(TqlPanel, FillsNothingOneColourOrAGradient) {
    TqlPanel panel;
    panel.resize(100, 60);
    panel.setStyleSheet(QString());
    QPalette pal = panel.palette();
    pal.setColor(QPalette::Window, QColor(10, 20, 30));
    panel.setPalette(pal);
    // Without a pen, only the fill or the window colour behind it is left to sample.
    panel.SetFPenColor(clNone);

    // No begin colour: nothing filled, whatever the end colour holds.
    panel.SetFBrushEnd(clRed);
    EXPECT_EQ(panel.BrushType(), Tgdp::gdpBrushNone);
    EXPECT_EQ(shot(panel).pixel(50, 30), qRgb(10, 20, 30));

    panel.SetFBrushBegin(clBlue);
    panel.SetFBrushEnd(clNone);
    EXPECT_EQ(panel.BrushType(), Tgdp::gdpBrushSolid);
    EXPECT_EQ(shot(panel).pixel(50, 30), qRgb(0, 0, 255));

    panel.SetFBrushBegin(clBlack);
    panel.SetFBrushEnd(clWhite);
    EXPECT_EQ(panel.BrushType(), Tgdp::gdpBrushGradient);
    QImage img = shot(panel);   // horizontal: dark at the left, light at the right
    // An even ramp from black to white gives about 25 at x = 10 of 100 and about 230 at x = 90, so
    // the limits 60 and 195 leave a margin.
    EXPECT_LT(qRed(img.pixel(10, 30)), 60);
    EXPECT_GT(qRed(img.pixel(90, 30)), 195);
    EXPECT_EQ(qRed(img.pixel(10, 10)), qRed(img.pixel(10, 50)));
    panel.SetFGradientMode(TqlPanel::grVertical);
    img = shot(panel);
    EXPECT_LT(qRed(img.pixel(50, 5)), 60);
    EXPECT_GT(qRed(img.pixel(50, 55)), 195);
}

TEST(TqlPanel, LcarsShapesWithoutLcarsDrawThePlainFrame) {
    TqlPanel panel;
    panel.resize(80, 60);
    panel.SetFBrushBegin(clWhite);
    const QImage plain = shot(panel);
    for (auto shape : {TqlPanel::panLcarsLR, TqlPanel::panLcarsUD}) {
        panel.SetFShape(shape);
        EXPECT_EQ(shot(panel), plain) << shape;
    }
    // With LcarsOn the bars show in the LCARS colour.
    panel.SetFShape(TqlPanel::panHalfLeft);
    panel.SetFShapeLcars(true);
    panel.SetFLcarsColor(clRed);
    const QImage lcars = shot(panel);
    EXPECT_NE(lcars, plain);
    EXPECT_EQ(lcars.pixel(8, 30), qRgb(255, 0, 0));   // inside the 20-pixel left bar
}

TEST(TqlPanel, CaptionIsDrawnAsUnicodeAtItsPlace) {
    TqlPanel panel;
    panel.resize(160, 60);
    panel.SetFBrushBegin(clWhite);
    panel.SetFPenColor(clNone);
    const QImage empty = shot(panel);
    panel.SetCaption(QString());
    EXPECT_EQ(shot(panel), empty);   // an empty caption draws nothing
    QFont f = panel.font();
    f.setPixelSize(16);
    panel.SetFCaptionFont(f, clBlue);
    panel.SetFCaptionX(10);
    panel.SetFCaptionY(20);
    panel.SetCaption(QStringLiteral("Żółw ▲"));
    const QImage img = shot(panel);
    int blue = 0, above = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qBlue(img.pixel(x, y)) > 150 && qRed(img.pixel(x, y)) < 100) {
                // The white fill is also strong in blue, so the low red value is what singles out
                // caption pixels.
                ++blue;
                // Counting stops at row 18, not 20, which tolerates two rows of soft glyph edge.
                if (y < 18) ++above;
            }
    EXPECT_GT(blue, 30);
    EXPECT_EQ(above, 0);   // the caption's top is at CaptionY
    panel.resize(300, 200);   // the caption does not follow the size
    const QImage bigger = shot(panel);
    // The 150 x 50 copy stays clear of the first size's right and bottom edges at 160 x 60, where
    // the frames of the two sizes could differ.
    EXPECT_EQ(bigger.copy(0, 0, 150, 50), img.copy(0, 0, 150, 50))
        << "the left part of the panel with its caption is unchanged";
}

}  // namespace
