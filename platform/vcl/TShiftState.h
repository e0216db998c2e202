#pragma once
#include <Qt>
#include <cstdint>
#include <initializer_list>

// Which modifier keys and mouse buttons were down at an input event.
// The order gives the bit of each flag in the int the painting engine takes:
// bit 0 Shift, 1 Alt, 2 Ctrl, 3 left, 4 right, 5 middle button, 6 double click.
enum class TShiftFlag : std::uint8_t { ssShift = 0, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };

class TShiftState {
public:
    constexpr TShiftState() = default;
    constexpr TShiftState(std::initializer_list<TShiftFlag> flags) {
        for (TShiftFlag f : flags) m_bits |= bit(f);
    }
    // On a button release Qt's buttons() no longer holds the released button,
    // so the state of a release leaves it out, as the program expects.
    static TShiftState fromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons, bool doubleClick = false);

    constexpr bool Contains(TShiftFlag f) const { return (m_bits & bit(f)) != 0; }
    constexpr TShiftState& operator<<(TShiftFlag f) { m_bits |= bit(f); return *this; }
    constexpr TShiftState& operator>>(TShiftFlag f) { m_bits &= std::uint8_t(~bit(f)); return *this; }
    constexpr bool Empty() const { return m_bits == 0; }
    // Bit i set for flag i, in the order of TShiftFlag.
    constexpr std::uint8_t Bits() const { return m_bits; }
    constexpr bool operator==(const TShiftState&) const = default;

private:
    static constexpr std::uint8_t bit(TShiftFlag f) { return std::uint8_t(1u << unsigned(f)); }
    std::uint8_t m_bits = 0;
};
