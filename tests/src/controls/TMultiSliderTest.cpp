/*
 * Drives TMultiSlider with synthetic mouse and key events, direct property calls and grabbed
 * images. ScaleSlider supplies a slider with one pixel per value and counts its callbacks, so
 * expected positions and pixels can be worked out by hand. The drag tests run once horizontally
 * and once vertically inverted, with at() translating values to points for both. The remaining
 * tests cover keys, rounding, sizes, painting and scales that are empty, reversed or not a number.
 */
#include "controls/TMultiSlider.h"
#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A 0..255 scale on a track of exactly 255 pixels: one pixel per value.
// SliderSize 19 gives ThumbWidth 14, so a value v sits 14 + v pixels along
// the track (14 + 255 - v when inverted).
struct ScaleSlider {
    // The length 283 is the 255 pixel track plus a 14 pixel thumb at each end. The low, centre and
    // high positions start at 50, 100 and 150.
    explicit ScaleSlider(bool vertical) {
        s.SetPosMin(0);
        s.SetPosMax(255);
        s.SetPosLeft(50);
        s.SetPosRight(150);
        s.SetPosCenter(100);
        if (vertical) {
            s.SetHorizontal(false);
            s.SetInverted(true);
            s.resize(s.width(), 283);
        } else {
            s.resize(283, s.height());
        }
        // Recomputes thumb and track sizes now, because the tests ask for coordinates before
        // anything has been painted.
        s.UpdateMetrics();
        // The callbacks capture this, so a ScaleSlider must not be copied or moved while the
        // slider can still call them.
        s.OnChange = [this](QObject* sender) { EXPECT_EQ(sender, &s); ++changes; };
        s.OnMousePressed = [this](QObject*) { ++presses; };
        s.OnMouseReleased = [this](QObject*) { ++releases; };
    }
    // The point on the track of value v, in the middle of the thumbs' thickness.
    QPoint at(double v) const {
        // The thumbs are 19 pixels thick, 0 to 18, so 9 is their middle line. Values off the scale
        // are allowed and serve as drags past the end.
        const int c = s.GetWindowCoord(v);
        return s.Horizontal() ? QPoint(c, 9) : QPoint(9, c);
    }
    TMultiSlider s;
    int changes = 0, presses = 0, releases = 0;
};

// The parameter is true for the vertical, inverted slider and false for the horizontal one.
class MultiSliderDrag : public ::testing::TestWithParam<bool> {};

// Dragging 50 to 120 takes the centre mark along from 100 to 120. Dragging on to 240 stops at the
// high thumb's 150, so all three meet there. Only the two moves that altered something count as
// changes.
TEST_P(MultiSliderDrag, LowThumbStopsAtTheHighOneAndPushesTheCentreMark) {
    ScaleSlider f(GetParam());
    ASSERT_EQ(f.s.ThumbWidth(), 14);
    ASSERT_EQ(f.s.TrackLength(), 255);
    QTest::mousePress(&f.s, Qt::LeftButton, {}, f.at(50));
    EXPECT_TRUE(f.s.Dragging());
    // The thumb showing PosLeft: the left one, or the bottom one when inverted.
    EXPECT_EQ(f.s.DragPart(), GetParam() ? TMultiSlider::dpRightThumb : TMultiSlider::dpLeftThumb);
    QTest::mouseMove(&f.s, f.at(50));   // no movement: nothing changes
    EXPECT_EQ(f.changes, 0);
    QTest::mouseMove(&f.s, f.at(120));
    EXPECT_DOUBLE_EQ(f.s.PosLeft(), 120);
    EXPECT_DOUBLE_EQ(f.s.PosCenter(), 120);   // pushed ahead
    QTest::mouseMove(&f.s, f.at(240));
    EXPECT_DOUBLE_EQ(f.s.PosLeft(), 150);
    EXPECT_DOUBLE_EQ(f.s.PosCenter(), 150);
    EXPECT_DOUBLE_EQ(f.s.PosRight(), 150);
    EXPECT_EQ(f.changes, 2);
    QTest::mouseRelease(&f.s, Qt::LeftButton, {}, f.at(240));
    EXPECT_FALSE(f.s.Dragging());
    EXPECT_EQ(f.presses, 1);
    EXPECT_EQ(f.releases, 1);
}

// The mirror of the low thumb's case: 400 is held at the scale's end, 255, and -40 at the low
// thumb's 50, with the centre mark pushed down from 100.
TEST_P(MultiSliderDrag, HighThumbStopsAtTheLowOneAndAtTheEndOfTheScale) {
    ScaleSlider f(GetParam());
    QTest::mousePress(&f.s, Qt::LeftButton, {}, f.at(150));
    QTest::mouseMove(&f.s, f.at(400));
    EXPECT_DOUBLE_EQ(f.s.PosRight(), 255);
    QTest::mouseMove(&f.s, f.at(-40));
    EXPECT_DOUBLE_EQ(f.s.PosRight(), 50);
    EXPECT_DOUBLE_EQ(f.s.PosCenter(), 50);   // pushed down with it
    EXPECT_DOUBLE_EQ(f.s.PosLeft(), 50);
    QTest::mouseRelease(&f.s, Qt::LeftButton, {}, f.at(-40));
}

// Pressing at 90 and moving to 100 shifts everything by 10, giving 60, 110 and 160. A move to 250
// would put the right end at 310, so the band stops at 155 to 255 with its width of 100 intact; at
// the other end it stops at 0 to 100.
TEST_P(MultiSliderDrag, BandKeepsItsWidthFromEndToEndWithoutAJump) {
    ScaleSlider f(GetParam());
    QTest::mousePress(&f.s, Qt::LeftButton, {}, f.at(90));   // in the gap, off the centre mark
    ASSERT_TRUE(f.s.Dragging());
    EXPECT_EQ(f.s.DragPart(), TMultiSlider::dpBand);
    QTest::mouseMove(&f.s, f.at(90));
    EXPECT_DOUBLE_EQ(f.s.PosLeft(), 50);   // the grab does not move the band
    EXPECT_DOUBLE_EQ(f.s.PosRight(), 150);
    EXPECT_EQ(f.changes, 0);
    QTest::mouseMove(&f.s, f.at(100));
    EXPECT_DOUBLE_EQ(f.s.PosLeft(), 60);
    EXPECT_DOUBLE_EQ(f.s.PosRight(), 160);
    EXPECT_DOUBLE_EQ(f.s.PosCenter(), 110);   // keeps its distance
    QTest::mouseMove(&f.s, f.at(250));
    EXPECT_DOUBLE_EQ(f.s.PosLeft(), 155);
    EXPECT_DOUBLE_EQ(f.s.PosRight(), 255);
    QTest::mouseMove(&f.s, f.at(-100));
    EXPECT_DOUBLE_EQ(f.s.PosLeft(), 0);
    EXPECT_DOUBLE_EQ(f.s.PosRight(), 100);
    EXPECT_DOUBLE_EQ(f.s.PosCenter(), 50);
    EXPECT_EQ(f.changes, 3);
    QTest::mouseRelease(&f.s, Qt::LeftButton, {}, f.at(-100));
}

// The mark gives way to the thumbs and never pushes them: 10 is held at 50 and 250 at 150, while
// both thumbs stay put.
TEST_P(MultiSliderDrag, CentreMarkStaysBetweenTheThumbs) {
    ScaleSlider f(GetParam());
    QTest::mousePress(&f.s, Qt::LeftButton, {}, f.at(100));
    EXPECT_EQ(f.s.DragPart(), TMultiSlider::dpCenter);
    QTest::mouseMove(&f.s, f.at(130));
    EXPECT_DOUBLE_EQ(f.s.PosCenter(), 130);
    QTest::mouseMove(&f.s, f.at(10));
    EXPECT_DOUBLE_EQ(f.s.PosCenter(), 50);
    QTest::mouseMove(&f.s, f.at(250));
    EXPECT_DOUBLE_EQ(f.s.PosCenter(), 150);
    EXPECT_DOUBLE_EQ(f.s.PosLeft(), 50);
    EXPECT_DOUBLE_EQ(f.s.PosRight(), 150);
    QTest::mouseRelease(&f.s, Qt::LeftButton, {}, f.at(250));
    // Without ShowCenter the mark is no target: the press lands in the gap.
    f.s.SetShowCenter(false);
    QTest::mousePress(&f.s, Qt::LeftButton, {}, f.at(100));
    EXPECT_NE(f.s.DragPart(), TMultiSlider::dpCenter);
    QTest::mouseRelease(&f.s, Qt::LeftButton, {}, f.at(100));
}

INSTANTIATE_TEST_SUITE_P(HorizontalAndVerticalInverted, MultiSliderDrag, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "VerticalInverted" : "Horizontal"; });

// The low thumb is centred at 14 + 50 = 64, so x = 2 hits nothing. The press callback fires all
// the same, but the release callback belongs to a drag and stays silent.
TEST(TMultiSlider, PressOutsideEveryPartStillReportsThePress) {
    ScaleSlider f(false);
    QTest::mousePress(&f.s, Qt::LeftButton, {}, QPoint(2, 9));   // left of the low thumb
    EXPECT_FALSE(f.s.Dragging());
    EXPECT_EQ(f.presses, 1);
    QTest::mouseRelease(&f.s, Qt::LeftButton, {}, QPoint(2, 9));
    EXPECT_EQ(f.releases, 0);
}

TEST(TMultiSlider, ArrowKeysStepByOnePixelAndReportEveryHandledArrow) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    // Declared after the form so that it is destroyed first. The slider is a member, not a heap
    // object, and has to leave its parent before the form deletes its remaining children.
    ScaleSlider f(true);   // vertical, inverted: Up raises the values
    f.s.setParent(&form);
    layout->addWidget(&f.s);
    auto* next = new QLineEdit(&form);
    layout->addWidget(next);
    form.show();
    // The layout may have given the slider another length when the form was shown; 283 restores
    // one pixel per value, on which the step size of the keys depends.
    f.s.resize(f.s.width(), 283);
    QApplication::setActiveWindow(&form);
    f.s.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Focus is requested again now that the window is active, since the Tab check at the end needs
    // the slider to hold it.
    f.s.setFocus();
    ASSERT_TRUE(f.s.hasFocus());

    // Expected values are running totals from 50, 150 and 100, not per-key differences. Plain
    // arrows move all three positions, Shift only the right one and Ctrl only the centre mark.
    struct Step { Qt::Key key; Qt::KeyboardModifiers mods; double left, right, centre; int changes; };
    const Step steps[] = {
        {Qt::Key_Up, Qt::NoModifier, 51, 151, 101, 1},
        {Qt::Key_Up, Qt::ShiftModifier, 51, 152, 101, 2},
        {Qt::Key_Down, Qt::NoModifier, 50, 151, 100, 3},
        {Qt::Key_Up, Qt::ControlModifier, 50, 151, 101, 4},
        {Qt::Key_Down, Qt::ControlModifier, 50, 151, 100, 5},
        {Qt::Key_Left, Qt::NoModifier, 50, 151, 100, 5},    // the other axis is not ours
        {Qt::Key_Right, Qt::NoModifier, 50, 151, 100, 5},
    };
    for (const Step& st : steps) {
        QTest::keyClick(&f.s, st.key, st.mods);
        EXPECT_DOUBLE_EQ(f.s.PosLeft(), st.left) << int(st.key) << " " << int(st.mods);
        EXPECT_DOUBLE_EQ(f.s.PosRight(), st.right);
        EXPECT_DOUBLE_EQ(f.s.PosCenter(), st.centre);
        EXPECT_EQ(f.changes, st.changes);
    }
    // Shift+Down brings PosRight down to PosLeft and no further, yet every
    // press is reported.
    for (int i = 0; i < 120; ++i) QTest::keyClick(&f.s, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(f.s.PosRight(), 50);
    EXPECT_DOUBLE_EQ(f.s.PosLeft(), 50);
    EXPECT_DOUBLE_EQ(f.s.PosCenter(), 50);
    // From 151 it takes 101 presses to reach 50, and the other 19 of the 120 move nothing. They
    // are reported all the same: 5 earlier changes + 120 = 125.
    EXPECT_EQ(f.changes, 125);
    // Ctrl keeps the centre mark between the thumbs.
    QTest::keyClick(&f.s, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(f.s.PosCenter(), 50);
    // Up at the top of the scale stops.
    f.s.SetPosRight(255);
    f.s.SetPosLeft(200);
    QTest::keyClick(&f.s, Qt::Key_Up);
    // The low thumb has room to rise but stays at 200, because the plain arrow moves the band as a
    // whole and the high end is already at 255.
    EXPECT_DOUBLE_EQ(f.s.PosRight(), 255);
    EXPECT_DOUBLE_EQ(f.s.PosLeft(), 200);
    // Tab still moves the focus on.
    QTest::keyClick(&f.s, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
}

// One step up and two down take PosLeft from 50 to 51, 50 and 49, which makes three changes. The
// key for larger values swaps with the inversion.
TEST(TMultiSlider, HorizontalArrowsFollowTheDirectionOfLargerValues) {
    struct Case { bool inverted; Qt::Key up; Qt::Key down; };
    for (const Case& c : {Case{false, Qt::Key_Right, Qt::Key_Left}, Case{true, Qt::Key_Left, Qt::Key_Right}}) {
        ScaleSlider f(false);
        f.s.SetInverted(c.inverted);
        QTest::keyClick(&f.s, c.up);
        EXPECT_DOUBLE_EQ(f.s.PosLeft(), 51);
        QTest::keyClick(&f.s, c.down);
        QTest::keyClick(&f.s, c.down);
        EXPECT_DOUBLE_EQ(f.s.PosLeft(), 49);
        QTest::keyClick(&f.s, Qt::Key_Up);   // the vertical arrows are not taken
        EXPECT_EQ(f.changes, 3);
    }
}

// With integer values on, the band is read outwards: 63.7 becomes 63 and 191.2 becomes 192, so
// rounding does not shrink it. The centre rounds halves to even: 20.5 gives 20, 21.5 gives 22 and
// -2.5 gives -2.
TEST(TMultiSlider, IntegerReadsRoundTheLowDownTheHighUpAndTheCentreToEven) {
    TMultiSlider s;
    struct Read { double left, right, centre, readLeft, readRight, readCentre; };
    const Read reads[] = {
        {63.7, 191.2, 20.5, 63, 192, 20},
        {63.0, 191.0, 21.5, 63, 191, 22},
        {-0.5, 0.5, -2.5, -1, 1, -2},
    };
    for (const Read& r : reads) {
        s.SetIntegerValues(true);
        s.SetPosLeft(r.left);
        s.SetPosRight(r.right);
        s.SetPosCenter(r.centre);
        EXPECT_DOUBLE_EQ(s.PosLeft(), r.readLeft);
        EXPECT_DOUBLE_EQ(s.PosRight(), r.readRight);
        EXPECT_DOUBLE_EQ(s.PosCenter(), r.readCentre);
        // Rounding applies to the reads only; with the option off, the exact values that were
        // stored come back.
        s.SetIntegerValues(false);
        EXPECT_DOUBLE_EQ(s.PosLeft(), r.left);
        EXPECT_DOUBLE_EQ(s.PosRight(), r.right);
        EXPECT_DOUBLE_EQ(s.PosCenter(), r.centre);
    }
    EXPECT_DOUBLE_EQ(s.GetDProperty(22), 0.0);   // not readable by index
    EXPECT_DOUBLE_EQ(s.Frequency(), 0.2);
}

// The setters accept values off the scale and even a left position above the right one, and an
// unknown property index is ignored. OnChange is left to user input.
TEST(TMultiSlider, SettersStoreWithoutClampingOrEvents) {
    TMultiSlider s;
    int changes = 0;
    s.OnChange = [&](QObject*) { ++changes; };
    s.SetPosLeft(5);   // beyond PosMax 1.0: stored as given
    s.SetPosRight(-3);
    s.SetDProperty(99, 7);
    EXPECT_DOUBLE_EQ(s.PosLeft(), 5);
    EXPECT_DOUBLE_EQ(s.PosRight(), -3);
    EXPECT_EQ(changes, 0);
    // The dither and the brush style replace each other: setting a style puts the dither back to
    // ds100, and setting a dither puts the style back to solid.
    s.SetVisualDitherStyle(TMultiSlider::ds25);
    s.SetVisualMinMaxStyle(Qt::Dense4Pattern);
    EXPECT_EQ(s.VisualMinMaxDither(), TMultiSlider::ds100);
    s.SetVisualDitherStyle(TMultiSlider::ds50);
    EXPECT_EQ(s.VisualMinMaxStyle(), Qt::SolidPattern);
}

TEST(TMultiSlider, ThumbSizeFollowsTheThickness) {
    TMultiSlider s;
    struct Case { int size; int thumbWidth; int thumbHeight; };
    // An even thickness is taken down to the next odd one, so 20 gives the same 19 by 14 thumb as
    // 19 does. A size of 0 must give empty thumbs without failing.
    for (const Case& c : {Case{15, 11, 15}, Case{20, 14, 19}, Case{19, 14, 19}, Case{0, 0, 0}}) {
        s.SetIProperty(16, c.size);
        s.SetPosLeft(0.2);
        s.SetPosRight(0.8);
        (void)s.grab();
        EXPECT_EQ(s.ThumbWidth(), c.thumbWidth) << c.size;
        // The track is what remains after one thumb width at each end, so positions at both limits
        // keep the thumb within the control.
        EXPECT_EQ(s.TrackLength(), s.width() - 2 * c.thumbWidth);
        if (c.size > 0) {
            EXPECT_EQ(s.LeftThumbRect().Height(), c.thumbHeight) << c.size;
        }
    }
}

// Each part adds its own share across the slider: 19 for the thumbs, 6 for ticks below, 8 for
// ticks above, and the font height plus 2 for one row of labels. Both kinds of labels are expected
// to share that one row's size.
TEST(TMultiSlider, AutoSizeFitsTheTicksAndLabels) {
    TMultiSlider s;
    EXPECT_EQ(s.height(), 25);   // 19 thick and 6 for the ticks below
    s.SetTickMarks(TMultiSlider::tmNone);
    EXPECT_EQ(s.height(), 19);
    s.SetShowLabels(true);
    EXPECT_EQ(s.height(), 19 + QFontMetrics(s.font()).height() + 2);
    s.SetShowLabels(false);
    s.SetShowSliderLabels(true);   // the range labels get the same room
    EXPECT_EQ(s.height(), 19 + QFontMetrics(s.font()).height() + 2);
    s.SetShowSliderLabels(false);
    s.SetShowLabels(true);
    s.SetTickMarks(TMultiSlider::tmBoth);   // the slider moves down by 8; labels and ticks below
    EXPECT_EQ(s.height(), 27 + QFontMetrics(s.font()).height() + 2 + 6);
    s.SetHorizontal(false);
    s.SetShowLabels(false);
    s.resize(40, 300);
    // In vertical mode the width becomes the automatic side, so the requested 40 turns into 33
    // while the length of 300 is left alone.
    EXPECT_EQ(s.width(), 6 + 19 + 8);
    EXPECT_EQ(s.height(), 300);
}

TEST(TMultiSlider, LabelsAlwaysUseAPoint) {
    // The default locale is shared by the whole process, so it is saved here and restored at the
    // end. German writes a decimal comma, which would show up if the labels followed the locale.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TMultiSlider s;
    EXPECT_EQ(s.FormatValue(63.5), QStringLiteral("63.50"));
    s.SetIntegerValues(true);
    EXPECT_EQ(s.FormatValue(191.0), QStringLiteral("191"));
    QLocale::setDefault(saved);
}

TEST(TMultiSlider, PaintsTicksEveryStepAndTheBandBetweenTheThumbs) {
    ScaleSlider f(false);
    f.s.SetFrequency(10);
    f.s.SetCProperty(26, clRed);     // ticks
    f.s.SetCProperty(10, clBlue);    // first half of the band
    f.s.SetCProperty(15, clLime);    // second half
    f.s.SetBProperty(8, false);      // no visual band
    const QImage img = f.s.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(img.height(), 25);
    const QRgb red = qRgb(255, 0, 0);
    // Ticks stand at x = 14 + v on rows 20 to 24, just under the 19 pixel slider. The pixel to the
    // right must not be red, so each tick is one pixel wide.
    for (int v = 0; v <= 250; v += 10) {
        EXPECT_EQ(img.pixel(14 + v, 20), red) << v;
        EXPECT_EQ(img.pixel(14 + v, 24), red) << v;
        EXPECT_NE(img.pixel(14 + v + 1, 22), red) << v;
    }
    EXPECT_EQ(img.pixel(14 + 255, 22), red);   // PosMax gets its tick too
    // Bands: left thumb ends at 64 + 7, the centre mark spans 107..120.
    EXPECT_EQ(img.pixel(80, 9), qRgb(0, 0, 255));
    // At x = 130 the probe is past the mark's last column, 120, and short of the high thumb, whose
    // centre is at 14 + 150 = 164.
    EXPECT_EQ(img.pixel(130, 9), qRgb(0, 255, 0));
    EXPECT_NE(img.pixel(114, 9), qRgb(0, 0, 255));   // the mark itself
}

TEST(TMultiSlider, FlatLookAndDirectPaintingMatchTheRules) {
    ScaleSlider f(false);
    f.s.SetCProperty(26, clRed);
    f.s.SetCProperty(9, clLime);     // track
    f.s.SetCProperty(27, clBlue);    // thumb outline
    f.s.SetBProperty(17, false);     // flat
    const QImage buffered = f.s.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The flat track (14, 4, 269, 15) outlined in the tick colour and filled.
    EXPECT_EQ(buffered.pixel(30, 4), qRgb(255, 0, 0));
    EXPECT_EQ(buffered.pixel(30, 14), qRgb(255, 0, 0));
    EXPECT_EQ(buffered.pixel(30, 9), qRgb(0, 255, 0));
    // A flat thumb is outlined in the slider colour: the low one spans 57..70 x 0..18.
    EXPECT_EQ(buffered.pixel(64, 0), qRgb(0, 0, 255));
    EXPECT_EQ(buffered.pixel(70, 9), qRgb(0, 0, 255));
    // The whole image is compared, so painting straight to the widget may not differ from the
    // buffered way by a single pixel.
    f.s.SetBProperty(25, false);     // no off-screen buffer: the same picture
    EXPECT_EQ(f.s.grab().toImage().convertToFormat(QImage::Format_RGB32), buffered);
}

TEST(TMultiSlider, VisualBandIsFilledOrDotted) {
    ScaleSlider f(false);
    // The mark at 100 would otherwise cover x = 114, the very pixel probed for the visual band.
    f.s.SetShowCenter(false);
    f.s.SetVisualMin(80);
    f.s.SetVisualMax(120);
    f.s.SetCProperty(11, clFuchsia);
    const QRgb magenta = qRgb(255, 0, 255);
    QImage img = f.s.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(img.pixel(14 + 100, 9), magenta);
    EXPECT_NE(img.pixel(14 + 70, 9), magenta);   // outside the visual range
    f.s.SetVisualDitherStyle(TMultiSlider::ds50);
    img = f.s.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int dots = 0;
    for (int x = 14 + 80; x < 14 + 120; ++x)
        for (int y = 0; y < 19; ++y) dots += img.pixel(x, y) == magenta;
    // The band area is 40 by 19 = 760 pixels. The low bound only shows that dots exist; the two
    // probes below pin the pattern's grid.
    EXPECT_GT(dots, 20);
    EXPECT_EQ(img.pixel(14 + 100, 5), magenta);   // a grid point: even column, T + 5
    EXPECT_NE(img.pixel(14 + 100 + 1, 5), magenta);
}

// Covers tick distances of zero, below zero, tiny and not a number, then scales of zero length,
// reversed and with a NaN end. Each is painted, dragged and sent a key.
TEST(TMultiSlider, EmptyScalesAndBadTickDistancesNeitherHangNorBreak) {
    struct Case { double min, max, frequency; };
    const Case cases[] = {
        {0, 255, 0}, {0, 255, -5}, {0, 255, 1e-12}, {0, 255, std::nan("")},
        {10, 10, 1}, {10, 5, 1}, {0, std::nan(""), 1},
    };
    for (const Case& c : cases) {
        ScaleSlider f(false);
        f.s.SetPosMin(c.min);
        f.s.SetPosMax(c.max);
        f.s.SetFrequency(c.frequency);
        const auto start = std::chrono::steady_clock::now();
        (void)f.s.grab();
        // A distance of 1e-12 over 255 would mean about 2.55e14 ticks, so a loop without a limit
        // would run far beyond one second.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        const double left = f.s.PosLeft(), right = f.s.PosRight();
        QTest::mousePress(&f.s, Qt::LeftButton, {}, QPoint(64, 9));
        QTest::mouseMove(&f.s, QPoint(200, 9));
        QTest::mouseRelease(&f.s, Qt::LeftButton, {}, QPoint(200, 9));
        QTest::keyClick(&f.s, Qt::Key_Right);
        // Written as a negated comparison so that a NaN maximum counts as an unusable scale too;
        // min >= max would be false for it.
        if (!(c.max > c.min)) {
            EXPECT_DOUBLE_EQ(f.s.PosLeft(), left);
            EXPECT_DOUBLE_EQ(f.s.PosRight(), right);
            EXPECT_EQ(f.changes, 0);
        }
        // On the usable scales the thumbs may move, so all that is required is that a bad tick
        // distance does not turn a position into NaN.
        EXPECT_FALSE(std::isnan(f.s.PosLeft()));
    }
    // A track too short for the thumbs takes no drags and no keys either.
    ScaleSlider f(false);
    // Two 14 pixel thumbs need 28 pixels, so a control 20 pixels long leaves no track to convert
    // pixels into values.
    f.s.resize(20, f.s.height());
    (void)f.s.grab();
    QTest::keyClick(&f.s, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(f.s.PosLeft(), 50);
    EXPECT_EQ(f.changes, 0);
}

TEST(TMultiSlider, CoordinatesOfValuesFarOffTheScaleStayOnTheControl) {
    ScaleSlider f(false);
    // Values such as 1e300 do not fit an int, so they have to be limited while still a double;
    // converting first would be undefined behaviour.
    for (double v : {1e300, -1e300, 1e9, -1e9}) {
        const int c = f.s.GetWindowCoord(v);
        EXPECT_GE(c, 0) << v;
        EXPECT_LE(c, f.s.width()) << v;
    }
    f.s.SetPosRight(1e12);
    (void)f.s.grab();
    // Painting with such a position must keep the thumb's rectangle near the control, with at most
    // one thumb width of overhang.
    EXPECT_LE(f.s.RightThumbRect().Right, f.s.width() + f.s.ThumbWidth());
}

}  // namespace
