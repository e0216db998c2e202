#pragma once
#include "vcl/TRect.h"
#include <QBrush>
#include <QColor>
#include <QPoint>

class QPainter;

// Pixel-exact drawing in the class library's canvas terms, for the controls
// that paint with a canvas rather than through Tgdp. Rectangles exclude their
// right and bottom edges; nothing is anti-aliased.
namespace CanvasDraw {
// Fills the pixels Left..Right-1 x Top..Bottom-1.
void FillRect(QPainter& p, const TRect& r, const QBrush& brush);
// The canvas rectangle: filled with the brush and outlined with a one-pixel
// pen, covering Left..Right-1 x Top..Bottom-1. A transparent pen or brush
// leaves its part out; without a pen the fill is one pixel smaller on the
// right and bottom, as the canvas draws it.
void Rectangle(QPainter& p, const TRect& r, const QColor& pen, const QBrush& brush);
// One-pixel 3D frame inside r (top and left in `top`, bottom and right in
// `bottom`); r shrinks by one pixel on every side.
void Frame3D(QPainter& p, TRect& r, const QColor& top, const QColor& bottom);
void Pixel(QPainter& p, int x, int y, const QColor& c);
// A horizontal or vertical line from (x1, y1) up to, not including, (x2, y2).
void Line(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c);
// A dotted one-pixel frame on the rectangle's edge pixels.
void FocusRect(QPainter& p, const TRect& r, const QColor& c);
// A filled polygon outlined with a one-pixel pen.
void Polygon(QPainter& p, const QPoint* points, int count, const QColor& pen, const QColor& brush);
}  // namespace CanvasDraw
