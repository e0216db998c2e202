/*
 * Drives a button with hand-made mouse, hover, timer and accessibility events, then checks its
 * down state, callbacks, colours, glyph and painted pixels. makeButton gives a button an owner, a
 * group and a style, and small helpers deliver events without a real pointer. Which buttons
 * release each other depends on owner, group index, exact class, style and the uncheck flag, so
 * the group cases vary these. Presses build on the state left by earlier ones, which makes their
 * order part of each expectation. Repeat ticks and deferred deletion are also triggered by hand,
 * so nothing waits for a running event loop.
 */
#include "controls/TqlButton.h"
#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A class derived from the button never joins the button's groups.
class DerivedButton : public TqlButton {
public:
    using TqlButton::TqlButton;
};

// The owner is the button's Qt parent and deletes it, so callers keep plain pointers. Buttons of
// one group must be given the same owner here, since the owner is part of what defines a group.
TqlButton* makeButton(QWidget* owner, int group, TqlButton::enButtonStyle style, int x = 0) {
    auto* b = new TqlButton(owner);
    b->setGeometry(x, 0, 40, 20);
    b->SetGroupIndex(group);
    b->SetStyle(style);
    return b;
}

void click(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
    // One call sends a press and a release at the same point, which lies inside the 40 x 20
    // button, so the release counts as a click.
    QTest::mouseClick(w, button, {}, QPoint(5, 5));
}

void enter(QWidget* w) {
    // The event is sent directly because grabbing or clicking a widget that is not on screen does
    // not make the pointer enter it.
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(w, &e);
}

void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

TEST(TqlButton, RadioGroupKeepsExactlyOneDownWithinOwnerAndClass) {
    QWidget form;
    auto* panel = new QWidget(&form);   // a panel of the same form
    TqlButton* a = makeButton(&form, 1, TqlButton::btsRadioStyle, 0);
    TqlButton* b = makeButton(&form, 1, TqlButton::btsRadioStyle, 50);
    TqlButton* c = makeButton(&form, 1, TqlButton::btsRadioStyle, 100);
    c->setParent(panel);                // still owned by the form
    TqlButton* otherGroup = makeButton(&form, 2, TqlButton::btsRadioStyle, 150);
    QWidget otherForm;
    // This has the same group index and style as a, b and c but another owner, so it has to stay
    // out of their group.
    TqlButton* foreign = makeButton(&otherForm, 1, TqlButton::btsRadioStyle);
    auto* derived = new DerivedButton(&form);
    derived->SetGroupIndex(1);
    derived->SetStyle(TqlButton::btsRadioStyle);

    // The three outsiders are put down first. If a press in the group wrongly reached them, they
    // would come up and the checks in the loop would fail.
    click(otherGroup);
    click(foreign);
    derived->SetFDown(true);
    ASSERT_TRUE(otherGroup->Down());
    ASSERT_TRUE(foreign->Down());

    TqlButton* group[] = {a, b, c};
    // Pressing each member in turn moves the down state a to b to c, so each of them is seen both
    // taking it and losing it. Member c takes part although its parent is now the panel.
    for (TqlButton* pressed : group) {
        click(pressed);
        for (TqlButton* other : group) EXPECT_EQ(other->Down(), other == pressed);
        EXPECT_TRUE(otherGroup->Down());
        EXPECT_TRUE(foreign->Down());
        EXPECT_TRUE(derived->Down());
    }
    click(c);   // pressing the down member keeps it down
    EXPECT_TRUE(c->Down());
    // The count includes the button itself: a, b, c and otherGroup make 4. The derived button and
    // the one on the other form are left out, while the group index plays no part.
    EXPECT_EQ(a->CountSiblings(), 4);   // exact class only, all groups
}

TEST(TqlButton, RadioDownAssignments) {
    QWidget form;
    TqlButton* a = makeButton(&form, 3, TqlButton::btsRadioStyle);
    TqlButton* b = makeButton(&form, 3, TqlButton::btsRadioStyle);
    a->SetFDown(true);
    a->SetFDown(false);   // a radio button with a group always ends down
    EXPECT_TRUE(a->Down());
    b->SetFDown(true);    // assigning true releases the mates
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());
}

TEST(TqlButton, GroupRulesByStyle) {
    // A step clicks button 0 or 1 and gives the down states expected for both afterwards.
    struct Step { int button; bool expectA, expectB; };
    struct Case { const char* name; TqlButton::enButtonStyle style; bool canUncheck; Step steps[3]; };
    // The all-up row traces the rule: clicking A puts it down, clicking B puts B down and releases
    // A, and clicking B again leaves both up. The two check-special rows differ in their second
    // step, where A stays down without the uncheck flag and is released with it.
    const Case cases[] = {
        {"all-up toggles and releases mates", TqlButton::btsAllUpStyle, false,
         {{0, true, false}, {1, false, true}, {1, false, false}}},
        {"check toggles independently", TqlButton::btsCheckStyle, false,
         {{0, true, false}, {1, true, true}, {0, false, true}}},
        {"check-special without uncheck is independent", TqlButton::btsCheckSpecial, false,
         {{0, true, false}, {1, true, true}, {1, true, false}}},
        {"check-special with uncheck releases", TqlButton::btsCheckSpecial, true,
         {{0, true, false}, {1, false, true}, {0, true, false}}},
    };
    for (const Case& c : cases) {
        // A new form for each case keeps buttons of the previous style from counting as group
        // mates.
        QWidget form;
        TqlButton* buttons[] = {makeButton(&form, 5, c.style), makeButton(&form, 5, c.style, 50)};
        for (TqlButton* b : buttons) b->SetCanUncheck(c.canUncheck);
        for (const Step& s : c.steps) {
            click(buttons[s.button]);
            EXPECT_EQ(buttons[0]->Down(), s.expectA) << c.name;
            EXPECT_EQ(buttons[1]->Down(), s.expectB) << c.name;
        }
    }
}

TEST(TqlButton, LoneAllUpButtonWithItsOwnGroupIsAToggle) {
    QWidget form;
    TqlButton* b = makeButton(&form, 7, TqlButton::btsAllUpStyle);
    click(b);
    EXPECT_TRUE(b->Down());
    click(b);
    EXPECT_FALSE(b->Down());
}

TEST(TqlButton, UngroupedButtonIsDownOnlyWhileHeld) {
    QWidget form;
    // Group 0 means no group, which makes the button momentary even though its style would toggle
    // within a group.
    TqlButton* b = makeButton(&form, 0, TqlButton::btsAllUpStyle);
    bool downInClick = false;
    int clicks = 0;
    b->OnClick = [&](QObject* sender) {
        EXPECT_EQ(sender, b);
        // The state is captured inside the handler because the button comes up right after it: the
        // click is reported while the button is still down, and the release follows.
        downInClick = b->Down();
        ++clicks;
    };
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(b->Down());
    EXPECT_EQ(b->CurrentPenColor(), b->ColorDownPen());
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(downInClick);
    EXPECT_FALSE(b->Down());
    EXPECT_EQ(b->CurrentPenColor(), b->ColorEnabledPen());
    // Without a group there is no lasting down state, so assigning true from code has no visible
    // result.
    b->SetFDown(true);
    EXPECT_FALSE(b->Down());
}

TEST(TqlButton, EventsComeInTheirOrderAndOnlyTheLeftButtonClicks) {
    QWidget form;
    TqlButton* b = makeButton(&form, 4, TqlButton::btsAllUpStyle);
    b->SetRepeatButton(true);
    QStringList events;
    b->OnRepeatTrigger = [&](QObject*) { events << "repeat"; };
    b->OnMouseDown = [&](QObject*, Qt::MouseButton button, TShiftState shift, int x, int y) {
        // Records the button as Qt numbers it, 1 for left and 2 for right, then the position, then
        // 1 if the shift state holds the left or right button. A left press at (6, 7) thus reads
        // "down 1 6,7 1".
        events << QString("down %1 %2,%3 %4").arg(int(button)).arg(x).arg(y).arg(shift.Contains(TShiftFlag::ssLeft) || shift.Contains(TShiftFlag::ssRight));
    };
    b->OnClick = [&](QObject*) { events << "click"; };
    b->OnMouseUp = [&](QObject*, Qt::MouseButton, TShiftState, int, int) { events << "up"; };
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, 7));
    // The repeat trigger comes before the mouse-down callback, and the click before the mouse-up
    // one. Handlers can rely on this order.
    EXPECT_EQ(events, (QStringList{"repeat", "down 1 6,7 1", "click", "up"}));
    EXPECT_TRUE(b->Down());
    events.clear();
    QTest::mouseClick(b, Qt::RightButton, {}, QPoint(6, 7));   // toggles, no click
    // The right button goes through the same press handling, including the repeat trigger and the
    // toggle, but yields no click. It therefore brings up the button that the left click put down.
    EXPECT_EQ(events, (QStringList{"repeat", "down 2 6,7 1", "up"}));
    EXPECT_FALSE(b->Down());
    events.clear();
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(6, 7));
    // The point (200, 200) is far outside the 40 x 20 button. The mouse-up callback still comes,
    // since the button that took the press gets the release, but the click is dropped.
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(200, 200));   // released outside: no click
    EXPECT_EQ(events, (QStringList{"repeat", "down 1 6,7 1", "up"}));
}

TEST(TqlButton, DoubleClickPressesTwiceButClicksOnce) {
    QWidget form;
    TqlButton* b = makeButton(&form, 6, TqlButton::btsAllUpStyle);
    int clicks = 0, downs = 0;
    b->OnClick = [&](QObject*) { ++clicks; };
    b->OnMouseDown = [&](QObject*, Qt::MouseButton, TShiftState, int, int) { ++downs; };
    // The sequence a double click delivers: press, release, double-click press, release.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    // Qt reports the second press of a double click as its own event type and not as a normal
    // press, so it is built and sent by hand here.
    QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b, &second);
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
    // The second press counts as a mouse-down and toggles, but its release gives no further click:
    // two downs, one click.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(downs, 2);
    EXPECT_FALSE(b->Down());   // the lone all-up button toggled twice
}

// The repeat timer's ticks are driven by hand: the test checks what each tick
// does and how the timer is set, not the wall clock.
void tick(QTimer* timer) { QMetaObject::invokeMethod(timer, "timeout"); }

TEST(TqlButton, HeldRepeatButtonFiresRepeatedlyAndStopsOnRelease) {
    QWidget form;
    TqlButton* b = makeButton(&form, 0, TqlButton::btsAllUpStyle);
    b->SetRepeatButton(true);
    // The timer is a child of the button and exists once repeating is switched on, so it can be
    // found without an accessor.
    QTimer* timer = b->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
    int fired = 0;
    b->OnRepeatTrigger = [&](QObject* sender) { EXPECT_EQ(sender, b); ++fired; };
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(fired, 1);   // at once on the press
    EXPECT_TRUE(timer->isActive());
    // The first wait is 200 ms, so a short press fires once. The first tick shortens the interval
    // to 50 ms, and it stays there for as long as the button is held.
    EXPECT_EQ(timer->interval(), 200);
    tick(timer);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(timer->interval(), 50);
    tick(timer);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(timer->interval(), 50);
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(timer->isActive());
    // A new press starts again from the first interval.
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(timer->interval(), 200);
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
    // One for the first press, two for the ticks and one for the new press make 4.
    EXPECT_EQ(fired, 4);
    b->SetRepeatButton(false);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    // With repeating off a press no longer fires the trigger, so the count stays at 4.
    EXPECT_EQ(fired, 4);
}

// A handler may switch repeating off from inside a tick of the timer.
TEST(TqlButton, RepeatCanBeSwitchedOffFromItsOwnTick) {
    QWidget form;
    TqlButton* b = makeButton(&form, 0, TqlButton::btsAllUpStyle);
    b->SetRepeatButton(true);
    // A QPointer turns null when its object is destroyed, so the last line can ask whether the
    // timer is gone without touching freed memory.
    QPointer<QTimer> timer = b->findChild<QTimer*>();
    int fired = 0;
    b->OnRepeatTrigger = [&](QObject*) {
        // The press itself makes the first call, so the second comes from inside the timer's own
        // signal, where deleting the timer at once would destroy an object that is still emitting.
        if (++fired == 2) b->SetRepeatButton(false);
    };
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    tick(timer);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(b->RepeatButton());
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
    // Deferred deletions normally wait for the event loop. None runs here, so they are delivered
    // by hand before the timer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(timer.isNull());
}

TEST(TqlButton, HoverPairWinsWhileHoveredAndDownShowsAgainAfterLeaving) {
    QWidget form;
    TqlButton* b = makeButton(&form, 1, TqlButton::btsCheckStyle);
    int enters = 0, leaves = 0;
    b->OnMouseEnter = [&](QObject*) { ++enters; };
    b->OnMouseLeave = [&](QObject*) { ++leaves; };
    b->SetFDown(true);
    b->SetFDown(true);
    // Two clicks cancel out on a check button, so it ends down as it was before.
    click(b);
    click(b);
    ASSERT_TRUE(b->Down());
    EXPECT_EQ(b->CurrentPenColor(), b->ColorDownPen());
    enter(b);
    EXPECT_TRUE(b->Hovering());
    // While the mouse is over the button the hover colours cover the down colours. The down state
    // itself is kept, and its colours return on leave.
    EXPECT_EQ(b->CurrentPenColor(), b->ColorHoverPen());
    leave(b);
    EXPECT_EQ(b->CurrentPenColor(), b->ColorDownPen());

    // Switching hover off affects just the colours: the enter and leave callbacks still run, which
    // is why both counts reach 2.
    b->HoverOn = false;
    enter(b);
    EXPECT_EQ(b->CurrentPenColor(), b->ColorDownPen());
    leave(b);
    EXPECT_EQ(enters, 2);
    EXPECT_EQ(leaves, 2);
}

TEST(TqlButton, DisabledButtonShowsTheDisabledPairOrFades) {
    QWidget form;
    TqlButton* b = makeButton(&form, 0, TqlButton::btsAllUpStyle);
    // Without disabled colours of its own the button keeps its enabled pair and fades.
    b->setEnabled(false);
    EXPECT_TRUE(b->FadesWhenDisabled());
    EXPECT_EQ(b->CurrentPenColor(), b->ColorEnabledPen());
    // Colours given for the disabled state are used as they are.
    b->SetColorDisabledPen(0x404040);
    // Setting a disabled colour ends the fading, so the chosen colour is not dimmed a second time.
    EXPECT_FALSE(b->FadesWhenDisabled());
    EXPECT_EQ(b->CurrentPenColor(), b->ColorDisabledPen());
    // A disabled button does not hover, but still reports the mouse coming and going.
    int enters = 0, leaves = 0;
    b->OnMouseEnter = [&](QObject*) { ++enters; };
    b->OnMouseLeave = [&](QObject*) { ++leaves; };
    enter(b);
    // The hover flag stays false although the enter callback runs, so the disabled colours are
    // kept.
    EXPECT_FALSE(b->Hovering());
    EXPECT_EQ(b->CurrentPenColor(), b->ColorDisabledPen());
    leave(b);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(leaves, 1);
    b->setEnabled(true);
    EXPECT_EQ(b->CurrentPenColor(), b->ColorEnabledPen());
}

TEST(TqlButton, ADisabledButtonIsDrawnFainter) {
    // White outline and caption on black: the disabled button's brightest pixel is far darker.
    auto brightest = [](bool enabled) {
        QWidget form;
        // The form paints a black backdrop, so a faded white outline or caption blends towards
        // black and its brightness measures the fading.
        form.setAutoFillBackground(true);
        QPalette p = form.palette();
        p.setColor(QPalette::Window, Qt::black);
        form.setPalette(p);
        form.resize(60, 40);
        auto* b = new TqlButton(&form);
        b->setGeometry(5, 5, 40, 30);
        b->SetCaption(QStringLiteral("WW"));
        b->SetColorEnabledPen(clWhite);
        b->setEnabled(enabled);
        const QImage image = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
        int most = 0;
        // The brightest pixel is taken over the whole form, so the result does not depend on where
        // the font puts its strokes.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) most = std::max(most, qGray(image.pixel(x, y)));
        return most;
    };
    const int on = brightest(true), off = brightest(false);
    EXPECT_GE(on, 250);
    // White is 255, so the disabled button must drop to about half of that or less, while the
    // lower bound of 40 keeps it visible.
    EXPECT_LE(off, 130);
    EXPECT_GE(off, 40);   // still readable
}

QImage grabOf(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(TqlButton, RenderedShapesSitWhereTheyShould) {
    QWidget form;
    form.resize(100, 60);
    auto* b = new TqlButton(&form);
    b->setGeometry(0, 0, 40, 20);
    b->SetColorEnabledBrush(clRed);
    b->SetColorEnabledPen(clBlue);
    b->SetPenWidth(2);
    b->SetPenCurvature(6);
    QImage img = grabOf(*b);
    EXPECT_EQ(img.pixel(20, 10), 0xFFFF0000u);        // filled inside
    // A pen of 2 is centred 1 pixel in from the edge and covers columns 0 and 1, so column 1 at
    // mid-height is pure outline: full blue and no red.
    EXPECT_EQ(qBlue(img.pixel(1, 10)), 255);           // left outline, pen inset by 1
    EXPECT_EQ(qRed(img.pixel(1, 10)), 0);
    EXPECT_NE(img.pixel(0, 0), 0xFFFF0000u);           // rounded corner left empty
    // The corner must not show the outline colour either, since a curvature of 6 keeps the outline
    // away from (0, 0).
    EXPECT_NE(qBlue(img.pixel(0, 0)) == 255 && qRed(img.pixel(0, 0)) == 0, true);

    b->SetShape(TqlButton::btnTriangleUp);
    img = grabOf(*b);
    // The triangle pointing up is wide near the bottom, so the inside point lies low at y = 14.
    // For the one pointing down it moves up to y = 5, and the empty corners change from top to
    // bottom.
    EXPECT_EQ(img.pixel(20, 14), 0xFFFF0000u);         // body of the triangle
    EXPECT_NE(img.pixel(3, 3), 0xFFFF0000u);           // top corners are outside
    EXPECT_NE(img.pixel(36, 3), 0xFFFF0000u);

    b->SetShape(TqlButton::btnTriangleDown);
    img = grabOf(*b);
    EXPECT_EQ(img.pixel(20, 5), 0xFFFF0000u);
    EXPECT_NE(img.pixel(3, 16), 0xFFFF0000u);          // bottom corners are outside
}

TEST(TqlButton, PngGlyphTakesTheOutlineColourAndKeepsItsAlpha) {
    QWidget form;
    TqlButton* b = makeButton(&form, 0, TqlButton::btsAllUpStyle);
    // The glyph holds three kinds of pixel: opaque, fully transparent and half transparent.
    // Recolouring may change the colour of a pixel but must leave its alpha at 255, 0 and 128.
    QImage glyph(4, 4, QImage::Format_ARGB32);
    glyph.fill(qRgba(10, 20, 30, 255));
    glyph.setPixel(0, 0, qRgba(0, 0, 0, 0));
    glyph.setPixel(1, 0, qRgba(200, 100, 50, 128));
    b->SetGlyph(glyph, true);
    EXPECT_EQ(b->Glyph().pixel(2, 2), qRgba(255, 255, 255, 255));   // enabled pen white
    EXPECT_EQ(qAlpha(b->Glyph().pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(b->Glyph().pixel(1, 0)), 128);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    // The glyph follows the current outline colour, so pressing the button recolours it without
    // another call to SetGlyph.
    EXPECT_EQ(b->Glyph().pixel(2, 2), qRgba(0, 0x80, 0, 255));       // down pen green
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));

    QImage grey(3, 3, QImage::Format_Grayscale8);   // grey glyphs are recoloured safely
    grey.fill(90);
    b->SetGlyph(grey, true);
    EXPECT_EQ(b->Glyph().pixel(1, 1), qRgba(255, 255, 255, 255));

    // With recolouring off, a glyph set afterwards keeps its own colours.
    b->SetGlyphPng2Pen(false);
    b->SetGlyph(glyph, true);
    EXPECT_EQ(b->Glyph().pixel(2, 2), qRgba(10, 20, 30, 255));
}

TEST(TqlButton, BitmapGlyphIsTransparentAndNeverRecoloured) {
    QWidget form;
    TqlButton* b = makeButton(&form, 0, TqlButton::btsAllUpStyle);
    QImage bmp(4, 4, QImage::Format_RGB32);
    // The magenta background covers everything but (1, 1). It has to become transparent, while
    // that one pixel stays opaque in its own colour although the enabled pen is white.
    bmp.fill(qRgb(255, 0, 255));
    bmp.setPixel(1, 1, qRgb(10, 20, 30));
    b->SetGlyph(bmp, false);
    EXPECT_EQ(qAlpha(b->Glyph().pixel(0, 0)), 0);
    EXPECT_EQ(b->Glyph().pixel(1, 1), qRgb(10, 20, 30));
}

}  // namespace

TEST(TqlButton, IsAnnouncedAsAButtonNamedByItsHint) {
    QWidget form;
    TqlButton* push = makeButton(&form, 0, TqlButton::btsAllUpStyle);
    // The accessible name is the part of the hint before the bar, with the doubled ampersand
    // reduced to one.
    push->setToolTip(QStringLiteral("About && Help...|long text"));
    push->SetCaption(QStringLiteral("?"));
    TqlButton* toggle = makeButton(&form, 3, TqlButton::btsCheckStyle, 50);
    toggle->SetCaption(QStringLiteral("Ce"));
    form.show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(push);
    // The interface is dereferenced right below, so a null result must end the test here.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("About & Help..."));
    EXPECT_FALSE(a->state().checkable);
    // Without a hint the caption names it; a toggle tells whether it is down.
    QAccessibleInterface* t = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text(QAccessible::Name), QStringLiteral("Ce"));
    EXPECT_TRUE(t->state().checkable);
    EXPECT_FALSE(t->state().checked);
    // Pressing through automation clicks it.
    int clicks = 0;
    toggle->OnClick = [&](QObject*) { ++clicks; };
    ASSERT_NE(t->actionInterface(), nullptr);
    t->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The action has to take the same route as a mouse click: it calls OnClick once and also puts
    // the check button down.
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(t->state().checked);
}

TEST(TqlButton, CentredCaptionStaysClearOfTheOutline) {
    QWidget form;
    auto* b = new TqlButton(&form);
    b->setGeometry(0, 0, 92, 25);
    b->SetCaption(QStringLiteral("Discard"));
    b->CentreCaption();
    const QFontMetrics fm(b->Font(), b);
    EXPECT_GE(b->CaptionY(), b->PenWidth());
    // Top and bottom are checked separately: the line of text has to begin below the upper outline
    // and end above the lower one within the 25 pixels of height.
    EXPECT_LE(b->CaptionY() + fm.height(), b->height() - b->PenWidth());
    // Twice the left margin plus the text width should equal the button's width. The tolerance of
    // 2 covers rounding: a text 41 wide gives (92 - 41) / 2 = 25, and 2 * 25 + 41 = 91.
    EXPECT_NEAR(b->CaptionX() * 2 + fm.horizontalAdvance(b->Caption()), b->width(), 2);
}
