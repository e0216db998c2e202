#pragma once
#include <cstdint>

// Shen-Castan edge detection: the picture is smoothed with the infinite symmetric
// exponential filter (ISEF, recursive both ways along rows and columns), the band-limited
// Laplacian (smoothed minus original) is reduced to its sign, and the zero crossings of
// that sign are the candidate edges. Each candidate gets an adaptive gradient: the
// difference of the mean smoothed values on the two sides of the crossing inside a square
// window. A histogram of the gradients gives the high threshold (the fraction `ratio` of
// all pixels lies below it) and the low threshold (half of it); hysteresis follows edges
// from above the high threshold through pixels above the low one.
class TIEEdgeISEF {
public:
    struct Params {
        double Ratio = 0.99;     // share of pixels that are not edges, 0..1
        double Smooth = 0.9;     // the filter's b, 0 (none) .. below 1 (strong)
        int Window = 7;          // side of the adaptive-gradient window (pixels)
        int Thinning = 0;        // 0..100: a candidate stays only when its gradient is at
                                 // least this percentage of the largest one around it
        bool Hysteresis = true;  // off: only the high threshold
        std::uint8_t Edge = 255;   // the output's value on an edge
        std::uint8_t Ground = 0;   // and elsewhere (taken as 255 - Edge when the two are equal)
    };
    // grey: width x height bytes, row r at grey + r * stride (any row order). out: the
    // same layout with its own stride, Edge on an edge and Ground elsewhere; it may be the
    // input itself (the input is read completely before anything is written).
    static void Run(const std::uint8_t* grey, long long stride, std::uint8_t* out, long long outStride, int width,
                    int height, const Params& p);
    // With on, the passes written out for a processor's vector instructions are left aside
    // for their portable loops (the two give the same bytes; tests compare them).
    static void UsePlainLoopsOnly(bool on);
};
