/*
 * Keeps a bitmap's placement, shown size and display rotation, and converts points between that
 * placement, the bitmap's pixels and the owner view's client coordinates. Shown size and angle
 * stay mere settings until FixSize and FixRotation write them into the pixels. The four Conv
 * methods work on the upright rectangle and leave Rotate out, while ShownPoint, UprightPoint and
 * ShownRect apply it.
 */
#include "imaging/view/TIELayer.h"

#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

QString TIELayer::ShownName(int index) const {
    if (!Name.isEmpty()) return Name;
    return index == 0 ? QStringLiteral("Background") : QStringLiteral("Layer %1").arg(index);
}

TIELayer::TIELayer(TImageEnView* ownerOrNull)
    : m_owner(ownerOrNull), m_own(std::make_unique<TIEBitmap>()), m_bitmap(m_own.get()) {}

void TIELayer::SetExternalBitmap(TIEBitmap* bitmapOrNull) {
    m_bitmap = bitmapOrNull ? bitmapOrNull : m_own.get();
    // A size set for the previous bitmap is dropped; -1 makes Width() and Height() follow the new
    // one.
    m_width = m_height = -1;
}

int TIELayer::Width() const { return m_width >= 0 ? m_width : m_bitmap->Width(); }
int TIELayer::Height() const { return m_height >= 0 ? m_height : m_bitmap->Height(); }

void TIELayer::FixSize() {
    const int w = Width(), h = Height();
    if (w == m_bitmap->Width() && h == m_bitmap->Height()) { m_width = m_height = -1; return; }
    TIEBitmap resized;
    // On these early returns the set size stays, so the layer keeps its shown size with the pixels
    // untouched.
    if (w <= 0 || h <= 0 || m_bitmap->IsEmpty() || !resized.Allocate(w, h, m_bitmap->PixelFormat())) return;
    m_bitmap->StretchRectTo(resized, TRect(0, 0, w, h), TRect(0, 0, m_bitmap->Width(), m_bitmap->Height()),
                            UseResampleFilter ? ResampleFilter : rfFastLinear, true);
    // Writes into the current bitmap, so an external one is itself resized.
    m_bitmap->Assign(resized);
    m_width = m_height = -1;
}

void TIELayer::FixRotation(TIEAntialiasMode quality) {
    if (std::fmod(Rotate, 360.0) == 0.0 || m_bitmap->IsEmpty()) { Rotate = 0.0; return; }
    // Must come before the centre is computed: with the shown size baked in, ox and oy count the
    // same units as PosX and PosY.
    FixSize();
    TIEBitmap out;
    int ox = 0, oy = 0;
    const double cx = m_bitmap->Width() * RotateCenterX, cy = m_bitmap->Height() * RotateCenterY;
    if (!TImageEnProc::RotateBitmap(*m_bitmap, Rotate, cx, cy, quality, clNone, out, ox, oy)) return;
    *m_bitmap = std::move(out);
    PosX += ox;
    PosY += oy;
    Rotate = 0.0;
}

// A NaN or infinite angle counts as upright; fmod alone would give NaN, which compares unequal to
// 0.
bool TIELayer::IsRotated() const { return std::isfinite(Rotate) && std::fmod(Rotate, 360.0) != 0.0; }

// Counter-clockwise on screen (y down) around the rotation centre: (dx, dy) goes to
// (dx cos + dy sin, -dx sin + dy cos), as the compositor draws it.
QPointF TIELayer::ShownPoint(double x, double y) const {
    if (!IsRotated()) return QPointF(x, y);
    const double rad = Rotate * std::numbers::pi / 180.0, c = std::cos(rad), s = std::sin(rad);
    const double cx = PosX + Width() * RotateCenterX, cy = PosY + Height() * RotateCenterY;
    const double dx = x - cx, dy = y - cy;
    return QPointF(cx + dx * c + dy * s, cy - dx * s + dy * c);
}

// Inverse of ShownPoint, with the sign of s flipped. At 90 degrees ShownPoint takes offset (10, 0)
// to (0, -10), and this takes it back to (10, 0).
QPointF TIELayer::UprightPoint(double x, double y) const {
    if (!IsRotated()) return QPointF(x, y);
    const double rad = Rotate * std::numbers::pi / 180.0, c = std::cos(rad), s = std::sin(rad);
    const double cx = PosX + Width() * RotateCenterX, cy = PosY + Height() * RotateCenterY;
    const double dx = x - cx, dy = y - cy;
    return QPointF(cx + dx * c - dy * s, cy + dx * s + dy * c);
}

TRect TIELayer::ShownRect() const {
    if (!IsRotated()) return Rect();
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const QPointF& corner : {ShownPoint(PosX, PosY), ShownPoint(PosX + Width(), PosY),
                                  ShownPoint(PosX, PosY + Height()), ShownPoint(PosX + Width(), PosY + Height())}) {
        x0 = std::min(x0, corner.x());
        x1 = std::max(x1, corner.x());
        y0 = std::min(y0, corner.y());
        y1 = std::max(y1, corner.y());
    }
    // The 1e-6 absorbs rounding in sin and cos: a right edge computed as 75.00000000000001 gives
    // 75, not 76.
    return TRect(int(std::floor(x0 + 1e-6)), int(std::floor(y0 + 1e-6)), int(std::ceil(x1 - 1e-6)),
                 int(std::ceil(y1 - 1e-6)));
}

int TIELayer::ConvXScr2Bmp(int x) const {
    const int bx = m_owner ? m_owner->XScr2Bmp(x) : x;
    const int w = Width();
    if (w <= 0) return bx - PosX;
    // Floor keeps points left of the layer negative: with 100 pixels shown 200 wide, offset -1
    // gives -0.5 and so pixel -1, where truncation would give pixel 0.
    return int(std::floor(double(bx - PosX) * m_bitmap->Width() / w));
}

int TIELayer::ConvYScr2Bmp(int y) const {
    const int by = m_owner ? m_owner->YScr2Bmp(y) : y;
    const int h = Height();
    if (h <= 0) return by - PosY;
    return int(std::floor(double(by - PosY) * m_bitmap->Height() / h));
}

int TIELayer::ConvXBmp2Scr(int x) const {
    const int bw = m_bitmap->Width();
    const int bx = PosX + (bw > 0 ? int(std::floor(double(x) * Width() / bw)) : x);
    return m_owner ? m_owner->XBmp2Scr(bx) : bx;
}

int TIELayer::ConvYBmp2Scr(int y) const {
    const int bh = m_bitmap->Height();
    const int by = PosY + (bh > 0 ? int(std::floor(double(y) * Height() / bh)) : y);
    return m_owner ? m_owner->YBmp2Scr(by) : by;
}
