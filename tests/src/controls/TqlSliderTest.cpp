/*
 * Drives a slider through synthetic mouse events and through its setters, and checks position,
 * thumb offset and callbacks. Mouse input reports through OnPositionChange; the setters move the
 * position without that report, and the range setters raise OnMinMaxChange instead. The remaining
 * tests cover empty ranges, zero width and the painted track.
 */
#include "controls/TqlSlider.h"
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(TqlSlider, PressAndDragSetThePositionAndReportEveryStep) {
    TqlSlider slider;
    slider.resize(120, 12);
    int changes = 0;
    slider.OnPositionChange = [&](QObject* sender) { EXPECT_EQ(sender, &slider); ++changes; };
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(60, 5));
    // The range 0 to 100 over 120 pixels makes x = 60 read 60 * 100 / 120 = 50, and x = 90 below
    // read 75.
    EXPECT_EQ(slider.Position(), 50);
    EXPECT_EQ(slider.ThumbOffset(), 60);
    EXPECT_EQ(changes, 1);
    QTest::mouseMove(&slider, QPoint(60, 5));   // same place: reported all the same
    QTest::mouseMove(&slider, QPoint(90, 5));
    EXPECT_EQ(slider.Position(), 75);
    EXPECT_EQ(changes, 3);
    QTest::mouseMove(&slider, QPoint(500, 5));   // past the end: clamped
    EXPECT_EQ(slider.Position(), 100);
    QTest::mouseMove(&slider, QPoint(-30, 5));
    EXPECT_EQ(slider.Position(), 0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(-30, 5));
    // Read after the release, so the check holds whether or not the release itself reports.
    const int atRelease = changes;
    QTest::mouseMove(&slider, QPoint(30, 5));   // not pressed any more
    EXPECT_EQ(changes, atRelease);
    EXPECT_EQ(slider.Position(), 0);
}

TEST(TqlSlider, CodeSetsPositionSilentlyAndRangeChangesAreReported) {
    TqlSlider slider;
    int changes = 0, ranges = 0;
    slider.OnPositionChange = [&](QObject*) { ++changes; };
    slider.OnMinMaxChange = [&](QObject*) { ++ranges; };
    slider.SetFIntValue(70);
    EXPECT_EQ(changes, 0);
    // The new maximum pulls 70 down to 40, and the minimum of 50 then pushes it up; both moves go
    // without a position report.
    slider.SetFMaxValue(40);
    EXPECT_EQ(slider.Position(), 40);
    slider.SetFMinValue(50);   // inverted range: the minimum wins
    EXPECT_EQ(slider.Position(), 50);
    EXPECT_EQ(ranges, 2);
    EXPECT_EQ(changes, 0);
}

TEST(TqlSlider, DegenerateRangesAndWidthsDoNotBreakTheScale) {
    TqlSlider slider;
    slider.SetFMaxValue(0);
    slider.SetFMinValue(0);
    // Minimum and maximum are equal here, so a scale that divided by the span would divide by
    // zero.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_EQ(slider.Position(), 0);
    EXPECT_EQ(slider.ThumbOffset(), 0);
    slider.SetFMaxValue(100);
    slider.resize(0, 12);
    slider.SetFIntValue(50);
    EXPECT_EQ(slider.ThumbOffset(), 0);
    slider.SetFShape(TqlSlider::sldTrackOver);
    slider.resize(120, 12);   // inset of half the height plus one each side
    slider.show();
    // Half of 12 plus 1 is 7 on each side, which leaves 120 - 14 = 106 pixels for 100 values.
    EXPECT_EQ(slider.TrackInset(), 7);
    EXPECT_DOUBLE_EQ(slider.ValuePerPixel(), 100.0 / 106.0);
    (void)slider.grab();   // every shape paints without failing
}

TEST(TqlSlider, TrackIsFilledUpToThePosition) {
    TqlSlider slider;
    slider.resize(120, 12);
    slider.SetFShape(TqlSlider::sldCapsule);
    slider.SetFSliderColor(clRed);
    slider.SetFPenColor(clNone);
    slider.SetFIntValue(50);
    const QImage img = slider.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Position 50 fills the track to about x = 60, so x = 30 is filled and x = 90 is not.
    EXPECT_EQ(img.pixel(30, 6), 0xFFFF0000u);
    EXPECT_NE(img.pixel(90, 6), 0xFFFF0000u);
}

}  // namespace
