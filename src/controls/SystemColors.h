#pragma once
#include "vcl/TColor.h"

// Colours whose top byte is 0xFF name a system colour by index (the low byte)
// rather than an RGB value. They are resolved through the application's
// palette, so the dark theme gives dark system colours.
namespace SystemColors {
constexpr TColor clScrollBar = TColor(0xFF000000);
constexpr TColor clWindow = TColor(0xFF000005);
constexpr TColor clWindowText = TColor(0xFF000008);
constexpr TColor clHighlight = TColor(0xFF00000D);
constexpr TColor clHighlightText = TColor(0xFF00000E);
constexpr TColor clBtnFace = TColor(0xFF00000F);
constexpr TColor clBtnShadow = TColor(0xFF000010);
constexpr TColor clBtnText = TColor(0xFF000012);
constexpr TColor clBtnHighlight = TColor(0xFF000014);
constexpr TColor cl3DDkShadow = TColor(0xFF000015);
constexpr TColor cl3DLight = TColor(0xFF000016);

constexpr bool IsSystemColor(TColor c) { return (std::uint32_t(c) >> 24) == 0xFF; }

// The RGB value (0x00BBGGRR) of a colour; system colours are looked up,
// everything else is returned with the top byte cleared, except clNone,
// which is returned unchanged.
TColor ColorToRGB(TColor c);

// TColor to QColor with system colours resolved; clNone becomes transparent.
QColor ToQColor(TColor c);
}  // namespace SystemColors
