#pragma once
#include <QColor>
#include <QRgb>
#include <cstdint>

// A colour as the program passes it between its parts, keeps it in settings and
// hands it to the image library and the painting engine: 0x00BBGGRR, red in the
// low byte (0x00FFFF is yellow, 0xFF0000 blue).
using TColor = std::int32_t;

// "No colour": no outline as a pen colour, no fill as a fill colour. The
// program's default fill colour is the same value.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = clNone;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;

constexpr int GetRValue(TColor c) { return c & 0xFF; }
constexpr int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(TColor c) { return (c >> 16) & 0xFF; }
constexpr TColor RGB(int r, int g, int b) {
    return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// Conversions to and from Qt. "No colour" becomes a transparent QColor and a
// transparent or invalid QColor becomes "no colour"; any other alpha is dropped.
// The top byte of a TColor other than "no colour" is ignored.
QColor TColorToQColor(TColor c);
TColor QColorToTColor(const QColor& q);
// Pixel values 0xAARRGGBB: an opaque pixel, or a fully transparent one for
// "no colour". Reading a pixel takes its red, green and blue, whatever its alpha.
QRgb TColorToQRgb(TColor c);
TColor QRgbToTColor(QRgb q);
