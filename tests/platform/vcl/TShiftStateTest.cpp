/*
 * Checks how Qt modifiers, mouse buttons and a double click are packed into one integer, and how
 * single flags are added to and taken from a state.
 */
#include "vcl/TShiftState.h"
#include <gtest/gtest.h>

// The painting engine takes the shift state as an int: bit 0 Shift, 1 Alt,
// 2 Ctrl, 3 left, 4 right, 5 middle button, 6 double click.
TEST(TShiftState, BitsFollowTheEngineOrder) {
    // Combined rows are sums of single bits: left with a double click is 0x08 + 0x40 = 0x48. Meta,
    // keypad and the back button have no bit and are dropped.
    struct Case { Qt::KeyboardModifiers mods; Qt::MouseButtons buttons; bool dbl; int bits; };
    const Case cases[] = {
        {Qt::ShiftModifier, Qt::NoButton, false, 0x01},
        {Qt::AltModifier, Qt::NoButton, false, 0x02},
        {Qt::ControlModifier, Qt::NoButton, false, 0x04},
        {Qt::NoModifier, Qt::LeftButton, false, 0x08},
        {Qt::NoModifier, Qt::RightButton, false, 0x10},
        {Qt::NoModifier, Qt::MiddleButton, false, 0x20},
        {Qt::NoModifier, Qt::LeftButton, true, 0x48},
        {Qt::ShiftModifier | Qt::ControlModifier, Qt::LeftButton | Qt::RightButton, false, 0x1D},
        {Qt::MetaModifier | Qt::KeypadModifier, Qt::BackButton, false, 0x00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TShiftState::fromQt(c.mods, c.buttons, c.dbl).Bits(), c.bits) << c.bits;
}

TEST(TShiftState, AddsAndRemovesFlags) {
    TShiftState s{TShiftFlag::ssShift, TShiftFlag::ssLeft};
    EXPECT_TRUE(s.Contains(TShiftFlag::ssShift));
    EXPECT_FALSE(s.Contains(TShiftFlag::ssCtrl));
    // >> removes and << adds, from left to right: {Shift, Left} becomes {Left}, then {Ctrl, Left}.
    s >> TShiftFlag::ssShift << TShiftFlag::ssCtrl;
    EXPECT_EQ(s, (TShiftState{TShiftFlag::ssCtrl, TShiftFlag::ssLeft}));
    s >> TShiftFlag::ssCtrl >> TShiftFlag::ssLeft;
    EXPECT_TRUE(s.Empty());
}
