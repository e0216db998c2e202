/*
 * Checks a check box label from the outside: value changes are counted through the OnValueChange
 * callback, and the drawing is judged by grabbing the control into an image and reading single
 * pixels. Each test builds its own label, so no state carries over. The drawing tests use a 120 x
 * 22 control with a 14 pixel box, which keeps x = 7 or 8 inside the box and x = 60 well outside
 * it.
 */
#include "controls/TqlCheckLabel.h"
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(TqlCheckLabel, EveryAssignmentReportsEvenOfTheSameValue) {
    TqlCheckLabel label;
    int fired = 0;
    label.OnValueChange = [&](QObject* sender) { EXPECT_EQ(sender, &label); ++fired; };
    // A new label is already unchecked, so this assignment changes nothing and must still report.
    label.SetFChecked(false);
    EXPECT_EQ(fired, 1);
    label.SetFChecked(true);
    label.SetFChecked(true);
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(label.Checked());
}

TEST(TqlCheckLabel, EveryReleaseTogglesAndReports) {
    TqlCheckLabel label;
    int fired = 0;
    bool seen = false;
    // The state is read inside the callback, so the new value has to be stored before the event is
    // raised.
    label.OnValueChange = [&](QObject*) { ++fired; seen = label.Checked(); };
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(seen);
    QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_FALSE(label.Checked());
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(fired, 2);   // a press only repaints
    // The release lands far outside the label and still toggles. The three releases so far give
    // true, false, true.
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(400, 400));
    EXPECT_TRUE(label.Checked());
    EXPECT_EQ(fired, 3);

    label.SetCheckBoxVisible(false);   // no box, clicks still toggle
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(label.Checked());
}

TEST(TqlCheckLabel, BoxIsCentredAtTheLeftEdge) {
    TqlCheckLabel label;
    label.resize(120, 22);
    label.SetCheckBoxSize(14);
    // Centred vertically: (22 - 14) / 2 = 4.
    EXPECT_EQ(label.CheckBoxRect(), (Tgdp::Rect{0, 4, 14, 14}));
    QFont f;
    Tgdp gdp(&f);
    gdp.SetPen(clBlack, 1);
    Tgdp::Rect r = label.CheckBoxRect();
    gdp.gdpRectCorr(&r);
    // With a pen of width 1 the correction takes one pixel off the width and height, 14 - 1 = 13,
    // and leaves the origin alone.
    EXPECT_EQ(r, (Tgdp::Rect{0, 4, 13, 13}));
}

TEST(TqlCheckLabel, BrushedShapeFillsTheBoxOnlyWhenChecked) {
    TqlCheckLabel label;
    label.resize(120, 22);
    label.SetCheckBoxSize(14);
    label.SetShape(TqlCheckLabel::chkRectangleBrushed);
    label.SetColorPen(clBlue);
    QImage img = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The box covers x 0 to 13 and y 4 to 17, so this point is near its middle.
    const QRgb background = img.pixel(7, 11);
    EXPECT_NE(background, 0xFF000000u);
    label.SetFChecked(true);   // no fill colour: the box is filled black
    img = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(img.pixel(7, 11), 0xFF000000u);
    EXPECT_EQ(img.pixel(60, 2), background);   // the rest of the control is untouched
}

TEST(TqlCheckLabel, CrossMarksTheCheckedState) {
    TqlCheckLabel label;
    label.resize(120, 22);
    label.SetCheckBoxSize(14);
    label.SetColorPen(clRed);
    label.SetColorBrush(clLime);
    QImage img = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(img.pixel(7, 11), 0xFF00FF00u);   // filled in both states
    label.SetFChecked(true);
    img = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Only the red channel is compared: the lime fill has none, so 255 can come only from the pen.
    EXPECT_EQ(qRed(img.pixel(7, 11)), 255);      // the diagonals cross in the middle
}

// The inside of the box (or the pill's left part) by shape and state, with a fill colour given.
TEST(TqlCheckLabel, EachShapeShowsTheCheckedState) {
    struct Case { TqlCheckLabel::enCheckShape shape; bool filledUnchecked; };
    const Case cases[] = {
        {TqlCheckLabel::chkRectangleCross, true},
        {TqlCheckLabel::chkRectangleBrushed, false},
        {TqlCheckLabel::chkSemiLeft, false},
        {TqlCheckLabel::chkPillLeftBrush, false},
    };
    for (const Case& c : cases) {
        TqlCheckLabel label;
        label.resize(120, 22);
        label.SetCheckBoxSize(14);
        label.SetColorPen(clRed);
        label.SetColorBrush(clLime);
        label.SetShape(c.shape);
        QImage img = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(img.pixel(8, 11) == 0xFF00FF00u, c.filledUnchecked) << c.shape;
        label.SetFChecked(true);
        img = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Three pixels above the middle, clear of the cross's diagonals, so the fill colour is
        // seen even for the shape that draws a cross.
        EXPECT_EQ(img.pixel(7, 8), 0xFF00FF00u) << c.shape;
        EXPECT_NE(img.pixel(60, 11), 0xFF00FF00u) << c.shape;   // the caption's side stays unfilled
    }
}

}  // namespace
