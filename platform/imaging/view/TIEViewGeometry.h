#pragma once
#include <cmath>

// How a view maps bitmap pixels to client pixels: client x = Offset + bitmap x * zoom - View.
// Zooms are factors here (1.0 = 100 %); View is the scroll position in zoomed pixels and
// Offset the margin that centres an image smaller than the client area.
struct TIEViewGeometry {
    double ZoomX = 1.0;
    double ZoomY = 1.0;
    int ViewX = 0;
    int ViewY = 0;
    int OffsetX = 0;
    int OffsetY = 0;

    // The bitmap pixel under client pixel x: floor((x + ViewX - OffsetX) / ZoomX), not clipped.
    int XScr2Bmp(int x) const { return int(std::floor((x + ViewX - OffsetX) / ZoomX)); }
    int YScr2Bmp(int y) const { return int(std::floor((y + ViewY - OffsetY) / ZoomY)); }
    // The first client pixel showing bitmap pixel x.
    int XBmp2Scr(int x) const { return int(std::ceil(x * ZoomX - 1e-9)) - ViewX + OffsetX; }
    int YBmp2Scr(int y) const { return int(std::ceil(y * ZoomY - 1e-9)) - ViewY + OffsetY; }
    // Continuous versions for sub-pixel work.
    double XScr2BmpF(double x) const { return (x + ViewX - OffsetX) / ZoomX; }
    double YScr2BmpF(double y) const { return (y + ViewY - OffsetY) / ZoomY; }
};
