#pragma once
#include "imaging/IETypes.h"
#include <cstddef>
#include <cstdint>
#include <vector>

// The twelve resample filters on raw pixel planes. A plane is given by the address of its
// top row and a signed row step, so bottom-up bitmaps pass their top scan line and a
// negative step.
class TIEResampler {
public:
    struct Plane {
        std::uint8_t* top = nullptr;
        std::ptrdiff_t step = 0;
        int width = 0;
        int height = 0;
    };
    struct ConstPlane {
        const std::uint8_t* top = nullptr;
        std::ptrdiff_t step = 0;
        int width = 0;
        int height = 0;
    };

    // Resizes src into dst (both with `channels` bytes per pixel, 1 to 4). None and Nearest
    // pick the nearest pixel; Fast linear is OpenCV's bilinear; the others run the named
    // kernel, widened when shrinking so every source pixel counts.
    static void Resample(const ConstPlane& src, const Plane& dst, int channels,
                         TResampleFilter filter);

    // Some pixels of that resized image only: out(i, j) is the pixel Resample would give at
    // column cols[i], row rows[j] of a dstWidth x dstHeight result (cols and rows ascending,
    // out cols.size() x rows.size()). A view showing part of a stretched layer, or showing
    // it reduced, computes just the pixels it shows. Fast linear is a plain two-pixel linear
    // here (within a level of OpenCV's).
    static void ResamplePicked(const ConstPlane& src, int channels, TResampleFilter filter, int dstWidth,
                               int dstHeight, const std::vector<int>& cols, const std::vector<int>& rows,
                               const Plane& out);

    // The kernel's reach in source pixels at scale 1 (0 for the nearest-pixel filters).
    static double Support(TResampleFilter filter);
    // The kernel's value at distance x.
    static double Kernel(TResampleFilter filter, double x);
};
