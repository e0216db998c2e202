/*
 * Builds the flag set of an input event from Qt's modifier and button masks, testing each flag
 * separately so that several can be set; other keys and buttons are ignored.
 */
#include "TShiftState.h"

TShiftState TShiftState::fromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons, bool doubleClick) {
    TShiftState s;
    if (mods & Qt::ShiftModifier) s << TShiftFlag::ssShift;
    if (mods & Qt::AltModifier) s << TShiftFlag::ssAlt;
    if (mods & Qt::ControlModifier) s << TShiftFlag::ssCtrl;
    if (buttons & Qt::LeftButton) s << TShiftFlag::ssLeft;
    if (buttons & Qt::RightButton) s << TShiftFlag::ssRight;
    if (buttons & Qt::MiddleButton) s << TShiftFlag::ssMiddle;
    if (doubleClick) s << TShiftFlag::ssDouble;
    return s;
}
