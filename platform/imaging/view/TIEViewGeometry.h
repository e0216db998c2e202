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
    // A zoom such as 7 % or 110 % is not exact in binary, so a quotient that is a whole
    // number comes out a hair below it (7 / 0.07 = 99.99...); it is taken as that number,
    // matching XBmp2Scr.
    int XScr2Bmp(int x) const { return floorQuotient(double(x) + ViewX - OffsetX, ZoomX); }
    int YScr2Bmp(int y) const { return floorQuotient(double(y) + ViewY - OffsetY, ZoomY); }
    // The first client pixel showing bitmap pixel x.
    int XBmp2Scr(int x) const { return int(std::ceil(x * ZoomX - 1e-9)) - ViewX + OffsetX; }
    int YBmp2Scr(int y) const { return int(std::ceil(y * ZoomY - 1e-9)) - ViewY + OffsetY; }
    bool operator==(const TIEViewGeometry&) const = default;
    // Continuous versions for sub-pixel work.
    double XScr2BmpF(double x) const { return (x + ViewX - OffsetX) / ZoomX; }
    double YScr2BmpF(double y) const { return (y + ViewY - OffsetY) / ZoomY; }

private:
    // Kept within int: far outside the image the exact value does not matter.
    static int floorQuotient(double n, double zoom) {
        const double q = n / zoom;
        const double f = std::floor(q + std::abs(q) * 1e-12);
        if (std::isnan(f)) return 0;
        return f >= 2147483647.0 ? 2147483647 : f <= -2147483648.0 ? -2147483647 - 1 : int(f);
    }
};
