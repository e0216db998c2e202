#pragma once
#include "imaging/IETypes.h"
#include <cstdint>

// Row kernels that compose layers straight into a 32-bit frame (B, G, R, 255 per pixel,
// as QImage::Format_RGB32 keeps it). They give the same pixels as TIEBlender, the plain
// reference, but work four bytes a pixel in loops the compiler vectorises, so a view
// recomposes its visible part at about the cost of copying it.
class TIEFrameBlender {
public:
    // 24-bit B, G, R pixels to frame pixels.
    static void Expand24(const std::uint8_t* src, std::uint32_t* dst, int n);
    // The same with pixel i taken from srcRow[index[i]]; srcWidth is the row's pixel count
    // (no byte past the row is read).
    static void Expand24Indexed(const std::uint8_t* srcRow, int srcWidth, const int* index, std::uint32_t* dst, int n);
    // 8-bit grey to frame pixels, pixel i from srcRow[indexOrNull[i]] (or srcRow[i]).
    static void ExpandGrey(const std::uint8_t* srcRow, const int* indexOrNull, std::uint32_t* dst, int n);

    // Blends n pixels of top onto bottom in place: bottom + (op(top, bottom) - bottom) x a / 255,
    // a being alphaOrNull[i] x weight / 255 when alpha is given, else weight (0-255).
    // top is scratch: it is overwritten. row is the frame row (for the interlaced stereo
    // operations).
    static void BlendRow(TIERenderOperation op, std::uint32_t* top, const std::uint8_t* alphaOrNull, int weight,
                         std::uint32_t* bottom, int n, int row);

    // Blends n pixels of a 24-bit layer row straight onto bottom, without a scratch row:
    // pixel i is src[i] (indexOrNull null; src then points at the first pixel and srcWidth
    // counts the pixels from there) or src[indexOrNull[i]] (src the row, srcWidth its
    // pixel count). The same pixels as Expand24 or Expand24Indexed followed by BlendRow.
    // Only what has a kernel on this processor: ielNormal (with alpha or below full
    // weight) and ielMul; false, with nothing written, otherwise.
    static bool BlendRow24(TIERenderOperation op, const std::uint8_t* src, int srcWidth, const int* indexOrNull,
                           const std::uint8_t* alphaOrNull, int weight, std::uint32_t* bottom, int n);

    // One layer of a run for BlendRun24: a 24-bit row (Src at the run's first pixel, Alpha
    // at its alpha or null), its operation and weight (1-255), and where the same pixels of
    // the row to be composed next lie (null when none), to be asked for from memory on the
    // way. No member has a default: a run is filled in for every block of a frame row.
    struct RunLayer {
        TIERenderOperation Op;
        const std::uint8_t* Src;
        const std::uint8_t* AlphaOrNull;
        int Weight;
        const std::uint8_t* AheadOrNull;
        const std::uint8_t* AheadAlphaOrNull;
    };
    static constexpr int MaxRunLayers = 8;
    // Whether BlendRun24 takes a layer of this operation (normal or multiplied).
    static bool RunTakes(TIERenderOperation op) { return op == ielNormal || op == ielMul; }
    // Whether a layer of a run replaces the pixels under it (normal, full weight, no alpha).
    static bool RunReplaces(const RunLayer& l) { return l.Op == ielNormal && !l.AlphaOrNull && l.Weight >= 255; }
    // Blends count (1..MaxRunLayers) layers in order onto n frame pixels: the pixels
    // BlendRow24 (or Expand24, for a normal layer at full weight without alpha, which
    // replaces them) gives layer after layer. Where the processor can, each group of pixels
    // goes through every layer in registers and is written once; when the first layer
    // replaces the pixels, bottom's old pixels are not read, and streamed then writes most
    // of them past the caches (for memory not read again soon; the caller fences the
    // stores before others read them).
    static void BlendRun24(const RunLayer* layers, int count, std::uint32_t* bottom, int n, bool streamed = false);
    // Whether BlendRun24 takes each group of pixels through all the layers in registers
    // here (with the kernels in use); elsewhere it goes layer after layer over the run.
    static bool RunsInRegisters();

    // Only the portable loops, not the ones written for this processor's vector units
    // (for tests, which check both against the reference).
    static void UsePlainLoopsOnly(bool on);
    // Off: not the widest vector kernels either (AVX-512), so that tests can check the
    // ones for narrower units on a processor that has the widest.
    static void UseWidestKernels(bool on);
};
