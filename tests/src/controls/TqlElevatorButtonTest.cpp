/*
 * Exercises buttons that latch like radio buttons: a press puts one down and releases the other
 * members of its group, which are those with the same parent and the same non-zero group index.
 * Mouse input goes to the pictures lying on the button, which pass it on to the button's state and
 * callbacks. The visible state is read from the brush of the inner shape, and the layout from the
 * geometry of the children. Tests that compare geometry show the parent first, because a hidden
 * widget gets its resize events late.
 */
#include "controls/ElevatorImage.h"
#include "controls/TqlElevatorButton.h"
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Brush = TqlElevatorButton::TBrush;

// The three states get different colours, so a test can tell from the shape's brush alone which
// one is painted: gray for up, yellow for hover, red for down.
TqlElevatorButton* makeButton(QWidget* owner, int group) {
    auto* b = new TqlElevatorButton(owner);
    b->SetFGroupIndex(group);
    b->SetFInactiveBrush({clGray, Qt::SolidPattern});
    b->SetFHoverBrush({clYellow, Qt::SolidPattern});
    b->SetFDownBrush({clRed, Qt::SolidPattern});
    b->SetFShapePosition(TqlElevatorButton::shBottom);
    return b;
}

// Clicks the first picture and not the button itself, so the tests also cover the forwarding from
// picture to button. The position is relative to the picture.
void press(TqlElevatorButton* b) { QTest::mouseClick(b->FirstImage(), Qt::LeftButton, {}, QPoint(3, 3)); }

TEST(TqlElevatorButton, ShapeSitsAtTheTopOrBottomWithItsConfiguredHeight) {
    QWidget bar;
    TqlElevatorButton* b = makeButton(&bar, 1);
    bar.show();   // a hidden widget is told of its new size when it is shown
    b->SetFShapeHeight(6);
    b->SetFShapePosition(TqlElevatorButton::shTop);
    EXPECT_EQ(b->InnerShape()->geometry(), QRect(0, 0, 32, 6));
    b->SetFShapePosition(TqlElevatorButton::shBottom);
    // The button is 32 pixels high at this point: 32 - 6 = 26.
    EXPECT_EQ(b->InnerShape()->geometry(), QRect(0, 26, 32, 6));
    b->resize(40, 44);   // the alignment holds when the button is resized
    EXPECT_EQ(b->InnerShape()->geometry(), QRect(0, 38, 40, 6));
    b->SetFShapePosition(TqlElevatorButton::shCenter);
    // Centred, the shape takes half the width, 40 / 2 = 20, and keeps its height of 6: left (40 -
    // 20) / 2 = 10, top (44 - 6) / 2 = 19.
    EXPECT_EQ(b->InnerShape()->geometry(), QRect(10, 19, 20, 6));
    b->SetFShapePosition(TqlElevatorButton::shClient);
    // Here the configured height of 6 is ignored and the shape fills the button.
    EXPECT_EQ(b->InnerShape()->geometry(), QRect(0, 0, 40, 44));
}

TEST(TqlElevatorButton, GroupKeepsOneButtonDown) {
    QWidget bar;
    TqlElevatorButton* buttons[] = {makeButton(&bar, 1), makeButton(&bar, 1), makeButton(&bar, 1)};
    TqlElevatorButton* otherGroup = makeButton(&bar, 2);
    QWidget otherBar;
    TqlElevatorButton* foreign = makeButton(&otherBar, 1);
    // One button shares the parent but not the group index, the other the index but not the
    // parent. Both go down before the loop, so a release that reached beyond the group would show
    // there.
    press(otherGroup);
    press(foreign);
    for (TqlElevatorButton* pressed : buttons) {
        press(pressed);
        for (TqlElevatorButton* b : buttons) EXPECT_EQ(b->Down(), b == pressed);
        EXPECT_TRUE(otherGroup->Down());
        EXPECT_TRUE(foreign->Down());
    }
    press(buttons[2]);   // a press on the down button changes nothing
    EXPECT_TRUE(buttons[2]->Down());
    buttons[2]->SetFDown(false);   // only a press on another member releases it
    EXPECT_TRUE(buttons[2]->Down());
    buttons[0]->SetFDown(true);
    EXPECT_TRUE(buttons[0]->Down());
    EXPECT_FALSE(buttons[2]->Down());
    // Counts by parent and not by group: three buttons of group 1, this one included, and one of
    // group 2. The button on the other bar is left out.
    EXPECT_EQ(buttons[0]->CountSiblings(), 4);
}

TEST(TqlElevatorButton, UngroupedAndSoleButtons) {
    QWidget bar;
    TqlElevatorButton* loose = makeButton(&bar, 0);
    // Group index 0 means no group, and such a button cannot be latched from code. It is down only
    // while the mouse button is held.
    loose->SetFDown(true);
    EXPECT_FALSE(loose->Down());
    bool downWhilePressed = false;
    loose->OnMouseDown = [&](QObject*, Qt::MouseButton, TShiftState, int, int) { downWhilePressed = loose->Down(); };
    press(loose);
    EXPECT_TRUE(downWhilePressed);
    EXPECT_FALSE(loose->Down());

    QWidget alone;
    TqlElevatorButton* sole = makeButton(&alone, 3);
    // A group with a single member still latches, unlike index 0.
    press(sole);
    EXPECT_TRUE(sole->Down());
}

TEST(TqlElevatorButton, ShapeShowsTheStateColours) {
    QWidget bar;
    TqlElevatorButton* a = makeButton(&bar, 1);
    TqlElevatorButton* b = makeButton(&bar, 1);
    EXPECT_EQ(a->InnerShape()->ShapeBrush().Color, clGray);
    TColor duringPress = clNone;
    // Samples the brush during the event, so the down colour must be applied before OnMouseDown is
    // raised.
    a->OnMouseDown = [&](QObject*, Qt::MouseButton, TShiftState, int, int) { duringPress = a->InnerShape()->ShapeBrush().Color; };
    press(a);
    EXPECT_EQ(duringPress, clRed);
    EXPECT_EQ(a->InnerShape()->ShapeBrush().Color, clRed);
    press(b);
    EXPECT_EQ(a->InnerShape()->ShapeBrush().Color, clGray);   // released members repaint up
    EXPECT_EQ(b->InnerShape()->ShapeBrush().Color, clRed);

    b->SetFInactiveBrush({clBlue, Qt::SolidPattern});   // shows at once, even while down
    EXPECT_EQ(b->InnerShape()->ShapeBrush().Color, clBlue);

    // The events are sent directly, so the test does not depend on where the real pointer is. The
    // press on the other button has left this one up, so hovering may change its colour.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(a, &enter);
    EXPECT_EQ(a->InnerShape()->ShapeBrush().Color, clYellow);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(a, &leave);
    EXPECT_EQ(a->InnerShape()->ShapeBrush().Color, clGray);

    // Latching from code repaints the shape just as a press does.
    a->SetFDown(true);
    EXPECT_EQ(a->InnerShape()->ShapeBrush().Color, clRed);
}

TEST(TqlElevatorButton, ImagesShareTheButtonByLayout) {
    QWidget bar;
    TqlElevatorButton* b = makeButton(&bar, 1);
    bar.show();
    b->resize(40, 33);
    b->SetFLayout(TqlElevatorButton::imgUpDown);
    // An odd height is split with the spare pixel going to the lower picture: 33 / 2 = 16 above,
    // 33 - 16 = 17 below.
    EXPECT_EQ(b->FirstImage()->geometry(), QRect(0, 0, 40, 16));
    EXPECT_EQ(b->SecondImage()->geometry(), QRect(0, 16, 40, 17));
    b->SetFLayout(TqlElevatorButton::imgLeftRight);
    EXPECT_EQ(b->FirstImage()->geometry(), QRect(0, 0, 20, 33));
    EXPECT_EQ(b->SecondImage()->geometry(), QRect(20, 0, 20, 33));
}

TEST(TqlElevatorButton, ImageClickRaisesOnClickWithoutTheMouseEvents) {
    QWidget bar;
    TqlElevatorButton* a = makeButton(&bar, 1);
    TqlElevatorButton* b = makeButton(&bar, 1);
    // Puts the other member down first, so that the press under test has something to release.
    press(b);
    QStringList events;
    QObject* clickSender = nullptr;
    a->OnMouseDown = [&](QObject*, Qt::MouseButton, TShiftState, int, int) { events << "down"; };
    a->OnMouseUp = [&](QObject*, Qt::MouseButton, TShiftState, int, int) { events << "up"; };
    a->Image1OnMouseDown = [&](QObject*, Qt::MouseButton, TShiftState, int, int) { events << "image down"; };
    a->Image1OnMouseUp = [&](QObject*, Qt::MouseButton, TShiftState, int, int) { events << "image up"; };
    a->OnClick = [&](QObject* sender) { events << "click"; clickSender = sender; };
    press(a);
    EXPECT_EQ(events, (QStringList{"down", "image down", "click", "up", "image up"}));
    // The sender of OnClick is the picture, so a handler cannot take it for the button.
    EXPECT_EQ(clickSender, a->FirstImage());
    EXPECT_TRUE(a->Down());
    EXPECT_FALSE(b->Down());
}

// Each picture raises its own events, after the button's, with the position on the picture.
TEST(TqlElevatorButton, EachPictureRaisesItsOwnEvents) {
    QWidget bar;
    TqlElevatorButton* b = makeButton(&bar, 1);
    bar.show();
    b->resize(40, 20);
    b->SetFLayout(TqlElevatorButton::imgLeftRight);
    QStringList events;
    const auto log = [&](const char* name) {
        // The name is captured by value because it is a parameter of the outer lambda and is gone
        // by the time the event arrives.
        return [&events, name, b](QObject* sender, Qt::MouseButton button, TShiftState, int x, int y) {
            events << QString("%1 %2 %3,%4 %5").arg(name).arg(int(button)).arg(x).arg(y).arg(sender == b ? "button" : "other");
        };
    };
    b->OnMouseDown = log("down");
    b->OnMouseUp = log("up");
    b->Image1OnMouseDown = log("image1 down");
    b->Image1OnMouseUp = log("image1 up");
    b->Image2OnMouseDown = log("image2 down");
    b->Image2OnMouseUp = log("image2 up");
    QTest::mousePress(b->SecondImage(), Qt::RightButton, {}, QPoint(4, 5));
    QTest::mouseRelease(b->SecondImage(), Qt::RightButton, {}, QPoint(4, 5));
    // The second picture starts at x = 20, yet both the button's event and the picture's report
    // 4,5: positions are not translated to the button. The 2 is Qt::RightButton.
    EXPECT_EQ(events, (QStringList{"down 2 4,5 button", "image2 down 2 4,5 button", "up 2 4,5 button",
                                   "image2 up 2 4,5 button"}));
    // The right button latches too, and so does a press on the second picture.
    EXPECT_TRUE(b->Down());
    events.clear();
    QTest::mousePress(b->FirstImage(), Qt::RightButton, {}, QPoint(1, 2));
    EXPECT_EQ(events, (QStringList{"down 2 1,2 button", "image1 down 2 1,2 button"}));
    QTest::mouseRelease(b->FirstImage(), Qt::RightButton, {}, QPoint(1, 2));
}

TEST(TqlElevatorButton, LabelIsShownOnlyWithACaption) {
    QWidget bar;
    auto* b = new TqlElevatorButton(&bar);
    // isVisible is true only if the parents are visible as well, so the bar must be shown for the
    // last check to hold.
    bar.show();
    EXPECT_EQ(b->Label()->objectName(), "qlLabel");
    EXPECT_EQ(b->Label()->text(), "qlLabel");
    // Blanks alone count as no caption. The label's visibility is settled in Loaded, so it is
    // called again after each change of text.
    b->Label()->setText("  ");
    b->Loaded();
    EXPECT_FALSE(b->Label()->isVisible());
    b->Label()->setText("3");
    b->Loaded();
    EXPECT_TRUE(b->Label()->isVisible());
}

}  // namespace
