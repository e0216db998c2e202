/*
 * Exercises a compound control whose edit box, step buttons and slider all change one held value.
 * User input arrives as synthetic key and mouse events, is clamped to the range, and comes back
 * through OnValueChange, while the code setters clamp just as well but report nothing. An integer
 * and a real value are kept side by side, and the edit mode selects which one the text shows;
 * dragging the slider moves both. Most tests use a shared fixture that records the reports, and
 * the last ones check captions and the placement of the parts.
 */
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSlider.h"
#include "controls/TqlSpinSlider.h"
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace {

// A spin slider as forms use it, shown so that its parts are laid out.
struct Fixture {
    TqlSpinSlider spin;
    // Both lists get one entry per report, so the size of either one counts the reports.
    std::vector<double> floats;
    std::vector<int> ints;

    Fixture() {
        spin.resize(300, 30);
        // The values are read back inside the callback, which shows that the control has already
        // updated itself when it reports. The callback holds the fixture's address, so a fixture
        // must not be copied or moved.
        spin.OnValueChange = [this](QObject* sender) {
            EXPECT_EQ(sender, &spin);
            floats.push_back(spin.FloatValue());
            ints.push_back(spin.IntValue());
        };
        spin.setIntValue(0);   // forms load every control before the user types
        spin.show();
    }
    QLineEdit* edit() { return spin.Edit(); }
    void type(const QString& keys) { QTest::keyClicks(edit(), keys); }
    // Presses the slider where it reaches position p.
    void pressSliderAt(int p) {
        TqlSlider* s = spin.Slider();
        const double vpp = s->ValuePerPixel();
        // Finds the first pixel whose value reaches p. At 0.8 per pixel, position 50 gives 62.5
        // and so pixel 63. The small subtraction keeps a quotient that rounding left just above a
        // whole number from moving on to the next pixel.
        const int x = int(std::ceil((p - s->Min()) / vpp - 1e-9));
        QTest::mousePress(s, Qt::LeftButton, {}, QPoint(x, 3));
        QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(x, 3));
    }
    // Presses in the middle before moving, so the slider is already dragging when x arrives. x may
    // lie far outside the widget; the position then stops at the end of the range.
    void dragSliderTo(int x) {
        TqlSlider* s = spin.Slider();
        QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->width() / 2, 3));
        QTest::mouseMove(s, QPoint(x, 3));
        QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(x, 3));
    }
};

TEST(TqlSpinSlider, TypedDigitsAreReportedAndClampedAtTheTop) {
    Fixture f;
    f.edit()->clear();
    // Empty text holds no number, so clearing the box raises no report.
    EXPECT_TRUE(f.ints.empty());
    f.type("2");
    f.type("5");
    // Each key is read and reported on its own: first 2, then 25.
    ASSERT_EQ(f.ints.size(), 2u);
    EXPECT_EQ(f.ints.back(), 25);
    f.type("0");
    ASSERT_EQ(f.ints.size(), 3u);
    EXPECT_EQ(f.ints.back(), 100);
    EXPECT_EQ(f.edit()->text(), "250");   // shown as typed until the edit ends
    EXPECT_EQ(f.spin.Slider()->Position(), 100);
    QTest::keyClick(f.edit(), Qt::Key_Backspace);
    // Backspace turns the text "250" into "25". The value follows the text, not the 100 that was
    // held for it, which is why the text must not be rewritten while typing.
    EXPECT_EQ(f.ints.back(), 25);
    f.type("0");
    QTest::keyClick(f.edit(), Qt::Key_Return);
    EXPECT_EQ(f.edit()->text(), "100");
    EXPECT_EQ(f.ints.back(), 100);
}

// A number typed out of range is held clamped at once, shown as typed while the painter
// types (so that "40" can be typed where the minimum is 10), and shown clamped when the
// edit ends, however it ends.
TEST(TqlSpinSlider, TypedTextStaysAsTypedUntilTheEditEnds) {
    enum End { Return, Tab, FocusLeaves, Arrow, Slider };
    const struct {
        const char* name;
        End end;
        const char* typed;
        // The value the control must hold and report before the edit has ended, while the box
        // still shows the typed text.
        int heldWhileTyping;
        const char* shownAtEnd;
    } cases[] = {
        {"Return, below", Return, "4", 10, "10"},
        {"Return, above", Return, "400", 100, "100"},
        {"Tab, below", Tab, "4", 10, "10"},
        {"focus leaving, below", FocusLeaves, "4", 10, "10"},
        {"up arrow, below", Arrow, "4", 10, "10"},   // 4 + 1, then clamped
        {"slider", Slider, "4", 10, "30"},
    };
    for (const auto& c : cases) {
        // A new window for each case keeps focus and half-finished edits from reaching the next
        // one. It owns both child widgets and deletes them at the end of the pass.
        QWidget window;
        auto* spin = new TqlSpinSlider(&window);
        // Gives the focus somewhere to go when it leaves the spin slider.
        auto* other = new QLineEdit(&window);
        other->move(0, 40);
        spin->setGeometry(0, 0, 300, 30);
        spin->setIntMinValue(10);
        spin->setIntMaxValue(100);
        spin->setIntValue(50);
        std::vector<int> seen;
        spin->OnValueChange = [&](QObject*) { seen.push_back(spin->IntValue()); };
        window.show();
        QApplication::setActiveWindow(&window);
        // Focus changes take effect only in an active window, so the Tab and focus cases would
        // prove nothing without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << c.name;
        spin->Edit()->setFocus();
        // With the old "50" selected, the first key replaces it instead of adding to it.
        spin->Edit()->selectAll();
        QTest::keyClicks(spin->Edit(), QString::fromLatin1(c.typed));
        EXPECT_EQ(spin->Edit()->text(), QString::fromLatin1(c.typed)) << c.name;
        EXPECT_EQ(spin->IntValue(), c.heldWhileTyping) << c.name;
        ASSERT_FALSE(seen.empty()) << c.name;
        EXPECT_EQ(seen.back(), c.heldWhileTyping) << c.name;
        switch (c.end) {
        case Return: QTest::keyClick(spin->Edit(), Qt::Key_Return); break;
        case Tab: QTest::keyClick(spin->Edit(), Qt::Key_Tab); break;
        case FocusLeaves: other->setFocus(); break;
        case Arrow: QTest::mouseClick(spin->UpButton(), Qt::LeftButton, {}, QPoint(2, 2)); break;
        // This case ends the edit with a new value: the box must show 30, the pressed position,
        // and not the clamped 10.
        case Slider: {
            TqlSlider* s = spin->Slider();
            const int x = int(std::ceil((30 - s->Min()) / s->ValuePerPixel() - 1e-9));
            QTest::mousePress(s, Qt::LeftButton, {}, QPoint(x, 3));
            QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(x, 3));
            break;
        }
        }
        // Lets pending events run before the final text is read.
        QApplication::processEvents();
        EXPECT_EQ(spin->Edit()->text(), QString::fromLatin1(c.shownAtEnd)) << c.name;
        EXPECT_EQ(QString::number(spin->IntValue()), QString::fromLatin1(c.shownAtEnd)) << c.name;
        // The last report must agree with the final text, so a listener is not left with an
        // outdated value.
        EXPECT_EQ(QString::number(seen.back()), QString::fromLatin1(c.shownAtEnd)) << c.name;
    }
    // "40" typed digit by digit over a minimum of 10.
    QWidget window;
    auto* spin = new TqlSpinSlider(&window);
    spin->setIntMinValue(10);
    spin->setIntMaxValue(100);
    spin->setIntValue(10);
    int last = 0;
    spin->OnValueChange = [&](QObject*) { last = spin->IntValue(); };
    window.show();
    spin->Edit()->selectAll();
    // After "4" the value is held at 10. If the text were rewritten to "10" at that point, the
    // next key would give "100" instead of "40". The keys are sent straight to the edit box, so
    // this part does not wait for the window to become active.
    QTest::keyClicks(spin->Edit(), QStringLiteral("40"));
    EXPECT_EQ(spin->Edit()->text(), QStringLiteral("40"));
    EXPECT_EQ(last, 40);
    EXPECT_EQ(spin->Slider()->Position(), 40);
}

TEST(TqlSpinSlider, UnreadableTextGivesTheMinimumSilentlyAndStepsStartThere) {
    Fixture f;
    f.spin.setIntMinValue(5);
    f.spin.setIntValue(40);
    f.edit()->clear();
    // The earlier 40 is dropped as soon as the text is empty, and the minimum of 5 takes its place
    // without a report.
    EXPECT_EQ(f.spin.IntValue(), 5);
    EXPECT_TRUE(f.ints.empty());
    f.type("-");
    EXPECT_EQ(f.edit()->text(), "-");   // kept as typed
    EXPECT_TRUE(f.ints.empty());
    f.edit()->clear();
    // The step starts from the minimum that stands in for the empty text, so 5 + 1 = 6 is
    // reported.
    QTest::mouseClick(f.spin.UpButton(), Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_EQ(f.ints.size(), 1u);
    EXPECT_EQ(f.ints.back(), 6);
    EXPECT_EQ(f.edit()->text(), "6");
}

TEST(TqlSpinSlider, CodeSettersRaiseNothing) {
    Fixture f;
    f.spin.setIntValue(500);
    EXPECT_EQ(f.spin.IntValue(), 100);
    EXPECT_EQ(f.edit()->text(), "100");
    EXPECT_EQ(f.spin.Slider()->Position(), 100);
    // Lowering the maximum clamps the value already held, from 100 to 50, and refreshes the text
    // with it.
    f.spin.setIntMaxValue(50);
    EXPECT_EQ(f.spin.IntValue(), 50);
    EXPECT_EQ(f.edit()->text(), "50");
    f.spin.setEditMode(TqlSpinSlider::teFloat);
    f.spin.setFloatValue(-3);
    f.spin.setFloatMaxValue(1);
    // A value that is not a number becomes the minimum.
    f.spin.setFloatValue(std::nan(""));
    // NaN compares false with both bounds, so a clamp made of plain comparisons could let it
    // through and leave text and slider with no usable value.
    EXPECT_EQ(f.spin.FloatValue(), 0.0);
    EXPECT_EQ(f.edit()->text(), "0.00");
    EXPECT_EQ(f.spin.Slider()->Position(), 0);
    EXPECT_TRUE(f.ints.empty());
}

TEST(TqlSpinSlider, StepButtonsStopAtBothEndsOfTheIntegerRange) {
    Fixture f;
    f.spin.setIntMinValue(-3);
    f.spin.setIntMaxValue(3);
    f.spin.setIntValue(2);
    for (int i = 0; i < 3; ++i) QTest::mouseClick(f.spin.UpButton(), Qt::LeftButton, {}, QPoint(2, 2));
    // The first click goes from 2 to 3 and the next two stay there, yet all three are reported.
    EXPECT_EQ(f.ints, (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(f.edit()->text(), "3");
    f.ints.clear();
    f.spin.setIntValue(-2);
    for (int i = 0; i < 2; ++i) QTest::mouseClick(f.spin.DownButton(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(f.ints, (std::vector<int>{-3, -3}));
    EXPECT_EQ(f.spin.Slider()->Position(), -3);
}

TEST(TqlSpinSlider, RealRangeTypedStepsAndEnds) {
    Fixture f;
    f.spin.setEditMode(TqlSpinSlider::teFloat);
    f.spin.setFloatMinValue(-1.5);
    f.spin.setFloatMaxValue(2.5);
    f.spin.SetFloatDecimals(3);
    f.spin.setFloatValue(0);
    EXPECT_EQ(f.edit()->text(), "0.000");
    f.edit()->clear();
    f.type("2,25");   // a decimal comma reads as well as a point
    EXPECT_DOUBLE_EQ(f.floats.back(), 2.25);
    f.edit()->clear();
    f.type("9");
    EXPECT_DOUBLE_EQ(f.floats.back(), 2.5);
    EXPECT_EQ(f.edit()->text(), "9");
    QTest::keyClick(f.edit(), Qt::Key_Return);
    EXPECT_EQ(f.edit()->text(), "2.500");
    f.floats.clear();
    // This start lies 0.1 from the minimum, and 2.4 below lies 0.1 from the maximum, so a step
    // must land exactly on the end and not beyond it.
    f.spin.setFloatValue(-1.4);
    QTest::mouseClick(f.spin.DownButton(), Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_EQ(f.floats.size(), 1u);
    EXPECT_DOUBLE_EQ(f.floats.back(), -1.5);
    EXPECT_EQ(f.edit()->text(), "-1.500");
    f.spin.setFloatValue(2.4);
    QTest::mouseClick(f.spin.UpButton(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_DOUBLE_EQ(f.floats.back(), 2.5);
    f.floats.clear();
    f.edit()->clear();
    f.type("-7");   // "-" alone is not a number yet; "-7" is clamped to the bottom
    // One report for two keys: the lone "-" is silent, and "-7" arrives already clamped to -1.5.
    ASSERT_EQ(f.floats.size(), 1u);
    EXPECT_DOUBLE_EQ(f.floats.back(), -1.5);
    QTest::keyClick(f.edit(), Qt::Key_Return);
    EXPECT_EQ(f.edit()->text(), "-1.500");
}

TEST(TqlSpinSlider, TypedNumberBelowTheIntegerRangeIsClampedToTheBottom) {
    Fixture f;
    f.spin.setIntMinValue(5);
    f.spin.setIntValue(20);
    // Without the selection the 3 would join the existing "20" and the number would no longer be
    // below the minimum.
    f.edit()->selectAll();
    f.type("3");
    ASSERT_EQ(f.ints.size(), 1u);
    EXPECT_EQ(f.ints.back(), 5);
    QTest::keyClick(f.edit(), Qt::Key_Return);
    EXPECT_EQ(f.edit()->text(), "5");
    EXPECT_EQ(f.spin.Slider()->Position(), 5);
}

TEST(TqlSpinSlider, HoldingAStepButtonKeepsStepping) {
    Fixture f;
    f.spin.setIntValue(10);
    // The repeat timer is looked up as a child object of the button, so the test depends on that
    // parentage.
    QTimer* timer = f.spin.UpButton()->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    QTest::mousePress(f.spin.UpButton(), Qt::LeftButton, {}, QPoint(2, 2));
    // The press itself makes the first step, before the timer has ticked.
    EXPECT_EQ(f.ints, std::vector<int>({11}));
    // Each tick of the held button's repeat timer steps once more.
    QMetaObject::invokeMethod(timer, "timeout");
    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_EQ(f.ints, std::vector<int>({11, 12, 13}));
    QTest::mouseRelease(f.spin.UpButton(), Qt::LeftButton, {}, QPoint(2, 2));
    // The release stops the repeat and adds no step of its own, so the value stays at 13.
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(f.spin.IntValue(), 13);
    EXPECT_EQ(f.edit()->text(), "13");
    EXPECT_EQ(f.spin.Slider()->Position(), 13);
    // The down button steps the other way.
    QTest::mouseClick(f.spin.DownButton(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(f.spin.IntValue(), 12);
}

TEST(TqlSpinSlider, DraggingMovesBothValuesInEitherMode) {
    Fixture f;
    f.spin.setFloatMaxValue(1.0);
    f.spin.setEditMode(TqlSpinSlider::teFloat);
    f.spin.SetFloatDecimals(4);
    f.pressSliderAt(50);
    EXPECT_EQ(f.spin.IntValue(), 50);
    // Integers 0 to 100 stand against reals 0 to 1, so position 50 means 0.5, shown with four
    // decimals as "0.5000".
    EXPECT_DOUBLE_EQ(f.spin.FloatValue(), 0.5);
    EXPECT_EQ(f.edit()->text(), "0.5000");
    ASSERT_FALSE(f.floats.empty());
    EXPECT_DOUBLE_EQ(f.floats.back(), 0.5);
    f.spin.setFloatValue(0.25);
    EXPECT_EQ(f.spin.Slider()->Position(), 25);
    // Every value that stands for a position shows at that position, and
    // values between two positions show at the lower one.
    for (int p = 0; p <= 100; ++p) {
        // Many of these fractions are not exact in binary: 0.29 * 100 comes out just below 29, and
        // plain truncation would show 28.
        f.spin.setFloatValue(p / 100.0);
        EXPECT_EQ(f.spin.Slider()->Position(), p) << p;
    }
    f.spin.setFloatValue(0.2999);
    // 0.2999 stands for 29.99, which must show as 29. Any allowance for rounding errors therefore
    // has to stay below a hundredth of a position.
    EXPECT_EQ(f.spin.Slider()->Position(), 29);
}

TEST(TqlSpinSlider, SymmetricRangesMapAsAPureScale) {
    Fixture f;
    f.spin.setIntMinValue(-100);
    f.spin.setFloatMinValue(-20);
    f.spin.setFloatMaxValue(20);
    f.spin.setEditMode(TqlSpinSlider::teFloat);
    // The ranges -100 to 100 and -20 to 20 differ by a factor of 0.2, so -50 gives -10, and 5.0
    // goes back to 25.
    f.pressSliderAt(-50);
    EXPECT_EQ(f.spin.IntValue(), -50);
    EXPECT_DOUBLE_EQ(f.spin.FloatValue(), -10.0);
    f.spin.setFloatValue(5.0);
    EXPECT_EQ(f.spin.Slider()->Position(), 25);
}

TEST(TqlSpinSlider, OffsetRangesReachBothEndsOfTheFloatRange) {
    Fixture f;
    f.spin.setIntMinValue(1);
    f.spin.setFloatMinValue(0.1);
    f.spin.setFloatMaxValue(1.0);
    f.spin.setEditMode(TqlSpinSlider::teFloat);
    // Position 1 must mean 0.1 and position 100 must mean 1.0. A mere factor of 0.01 would fit the
    // top but give 0.01 at the bottom, so both ends have to be checked.
    f.dragSliderTo(5000);
    EXPECT_EQ(f.spin.IntValue(), 100);
    EXPECT_DOUBLE_EQ(f.spin.FloatValue(), 1.0);
    f.dragSliderTo(-5000);
    EXPECT_EQ(f.spin.IntValue(), 1);
    EXPECT_DOUBLE_EQ(f.spin.FloatValue(), 0.1);
    // The way back, from real value to position, must reach the same two ends.
    f.spin.setFloatValue(1.0);
    EXPECT_EQ(f.spin.Slider()->Position(), 100);
    f.spin.setFloatValue(0.1);
    EXPECT_EQ(f.spin.Slider()->Position(), 1);
}

TEST(TqlSpinSlider, WheelAndArrowKeysLeaveTheValueAlone) {
    Fixture f;
    f.spin.setIntValue(40);
    // The event goes to the parts and to the control itself, because Qt passes a wheel event that
    // a child ignores on to its parent.
    QWidget* targets[] = {f.edit(), f.spin.Slider(), &f.spin};
    for (QWidget* w : targets) {
        // An angle delta of 120 is one notch of an ordinary wheel.
        QWheelEvent wheel(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
    }
    QTest::keyClick(f.edit(), Qt::Key_Up);
    QTest::keyClick(f.edit(), Qt::Key_Down);
    QTest::keyClick(f.edit(), Qt::Key_PageUp);
    EXPECT_EQ(f.spin.IntValue(), 40);
    EXPECT_EQ(f.edit()->text(), "40");
    EXPECT_TRUE(f.ints.empty());
}

TEST(TqlSpinSlider, EditModeSwitchShowsAtTheNextRefresh) {
    Fixture f;
    f.spin.setFloatValue(12.5);
    f.spin.setIntValue(7);
    f.spin.setEditMode(TqlSpinSlider::teFloat);
    // Switching the mode leaves the text alone, so the integer 7 is still shown.
    EXPECT_EQ(f.edit()->text(), "7");
    f.spin.setIntValue(8);
    // Setting the integer refreshes the text, which now shows the real value. That value is still
    // 12.5, so the integer setter does not convert into the real one.
    EXPECT_EQ(f.edit()->text(), "12.50");
    EXPECT_EQ(f.spin.IntValue(), 8);
}

TEST(TqlSpinSlider, FirstNameBecomesTheCaptionOnce) {
    TqlSpinSlider spin;
    EXPECT_EQ(spin.CheckLabel()->Caption(), "Dezavi");
    EXPECT_EQ(spin.CheckLabel()->objectName(), "qlCheckLabel");
    spin.SetName("ssRadius");
    EXPECT_EQ(spin.CheckLabel()->Caption(), "ssRadius");
    // A second name changes nothing, so a caption taken from the first name or set by a layout is
    // not overwritten.
    spin.SetName("ssOther");
    EXPECT_EQ(spin.CheckLabel()->Caption(), "ssRadius");
    spin.CheckLabel()->SetCaption("Radius");   // the layout's caption wins
    EXPECT_EQ(spin.CheckLabel()->Caption(), "Radius");
}

TEST(TqlSpinSlider, LayoutsPlaceThePartsInOneOrTwoRows) {
    TqlSpinSlider spin;
    spin.SetPenWidth(1);
    // The label's width goes into the layout sums below, so it is set before the style and size.
    spin.CheckLabel()->resize(80, 17);
    spin.setFLayoutStyle(TqlSpinSlider::lyQuillmoor);
    spin.resize(300, 21);
    spin.show();
    // E = 300 - 10 - 80 - 2 - 121 = 87; t = 21 - 4 = 17
    EXPECT_EQ(spin.height(), 21);
    EXPECT_EQ(spin.Slider()->Shape(), TqlSlider::sldCapsule);
    EXPECT_EQ(spin.CheckLabel()->geometry(), QRect(0, 0, 80, 21));
    EXPECT_EQ(spin.Edit()->geometry(), QRect(88, 2, 70, 17));
    // The edit box ends at 88 + 70 = 158, ten pixels before the buttons. The buttons end at 178,
    // and the slider runs from 179 to the right edge at 300.
    EXPECT_EQ(spin.UpButton()->geometry(), QRect(168, 0, 10, 9));
    EXPECT_EQ(spin.DownButton()->geometry(), QRect(168, 11, 10, 9));
    // A slider 9 high in a row of 21 is centred at (21 - 9) / 2 = 6.
    EXPECT_EQ(spin.Slider()->geometry(), QRect(179, 6, 121, 9));

    spin.setFLayoutStyle(TqlSpinSlider::lyStandard);
    // The second row adds the slider's 9 pixels to the 21 of the first, so the style itself
    // changes the height.
    EXPECT_EQ(spin.height(), 30);
    EXPECT_EQ(spin.Slider()->Shape(), TqlSlider::sldPillLeft);
    // E = 300 - 15 - 80 - 2 = 203; slider under caption and edit
    EXPECT_EQ(spin.Slider()->geometry(), QRect(80, 21, 203, 9));
    EXPECT_EQ(spin.UpButton()->geometry(), QRect(285, 0, 15, 14));
    (void)spin.grab();

    // A check label made wider after the control was placed takes its room at Loaded.
    spin.CheckLabel()->resize(100, 17);
    // Loaded runs the layout again with the label's new width.
    spin.Loaded();
    // The 20 extra label pixels come out of the slider: it starts at 100 instead of 80 and shrinks
    // from 203 to 183, so its right edge stays at 283.
    EXPECT_EQ(spin.Slider()->geometry(), QRect(100, 21, 183, 9));
    EXPECT_EQ(spin.CheckLabel()->geometry(), QRect(0, 0, 100, 21));
}

}  // namespace

// A caption longer than the label's usual width widens the label so that it is shown
// whole at the control's font; a short one keeps the usual width.
TEST(TqlSpinSlider, TheLabelIsWideEnoughForItsCaption) {
    for (const QString& caption : {QStringLiteral("Size"), QStringLiteral("Feather radius"),
                                   QStringLiteral("Color tolerance"), QStringLiteral("A much longer caption here")}) {
        TqlSpinSlider spin;
        spin.resize(300, 40);
        spin.SetName(caption);
        spin.CheckLabel()->SetCheckBoxVisible(false);
        // Called after the name and the check box setting, because both can affect the room the
        // label needs.
        spin.Loaded();
        spin.show();
        QApplication::processEvents();
        const TqlCheckLabel* label = spin.CheckLabel();
        // Measured with the label's own font, so the check adapts to whatever font the platform
        // supplies.
        const int need = label->CaptionX() + QFontMetrics(label->font()).horizontalAdvance(caption);
        EXPECT_GE(label->width(), need) << caption.toStdString();
        // 100 is the lower limit that a short caption such as "Size" must keep.
        EXPECT_GE(label->width(), 100) << caption.toStdString();
        // The edit box starts right of the label.
        EXPECT_GE(spin.Edit()->x(), label->width()) << caption.toStdString();
    }
}
