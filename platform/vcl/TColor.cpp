/*
 * Repacks colours channel by channel, because Qt pixels hold red and blue the other way round.
 */
#include "TColor.h"

QColor TColorToQColor(TColor c) {
    // Without this test its low bytes, 0xFFFFFF, would give opaque white.
    if (c == clNone) return QColor(0, 0, 0, 0);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor QColorToTColor(const QColor& q) {
    if (!q.isValid() || q.alpha() == 0) return clNone;
    const QColor rgb = q.toRgb();
    return RGB(rgb.red(), rgb.green(), rgb.blue());
}

QRgb TColorToQRgb(TColor c) {
    if (c == clNone) return qRgba(0, 0, 0, 0);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The transparent pixel 0x00000000 becomes clBlack, never clNone.
TColor QRgbToTColor(QRgb q) {
    return RGB(qRed(q), qGreen(q), qBlue(q));
}
