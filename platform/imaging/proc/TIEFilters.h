#pragma once
#include "imaging/TIEBitmap.h"

// Image filters that work on a whole bitmap in place: edge detection (Sobel and
// Shen-Castan), negative, blur, and the conversion to 8-bit grey through a
// median-cut palette. Each takes a 24-bit or 8-bit grey bitmap (an alpha channel is
// kept as it is) and answers false, leaving the bitmap untouched, for an empty bitmap
// or another format. Edge results are grey: white edges on black, in the bitmap's
// own format.
class TIEFilters {
public:
    TIEFilters() = delete;

    // Gradient magnitude sqrt(gx^2 + gy^2) of the 3 x 3 Sobel operators on the grey
    // values, clipped to 255; border pixels are mirrored.
    static bool Sobel(TIEBitmap& bitmap);

    // Shen-Castan edges: the grey image is smoothed by the infinite symmetric
    // exponential filter (smoothing in 0..1, higher is smoother), edges are the zero
    // crossings of the band-limited Laplacian, weighed by the adaptive gradient in a
    // window of windowSize pixels (odd, 3 or more). The high threshold keeps the strongest
    // (1 - ratio) of the candidates; with hysteresis a weaker candidate (down to half the
    // high threshold) is kept when it touches a kept edge. thinning > 0 drops candidates
    // whose gradient is below thinning times the strongest one.
    static bool ShenCastan(TIEBitmap& bitmap, double ratio, double smoothing, int windowSize, double thinning,
                           bool hysteresis);

    // 255 - v in every channel.
    static bool Negative(TIEBitmap& bitmap);

    // Gaussian blur with standard deviation radius (radius <= 0 does nothing and answers true).
    static bool Blur(TIEBitmap& bitmap, double radius);

    // 24-bit to 8-bit grey: the grey values (0.299 R + 0.587 G + 0.114 B) reduced to a
    // median-cut palette of at most 256 levels, each pixel given its nearest level without
    // dithering (solid). An 8-bit grey bitmap stays as it is.
    static bool ConvertTo8GrayMedianCut(TIEBitmap& bitmap);
};
