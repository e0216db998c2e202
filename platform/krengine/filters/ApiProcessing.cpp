// Entry points: image processing on the current surface inside a rectangle
// (null: the whole image; an empty one: nothing). Each reads and writes the
// front, grows the pending region and leaves the undo record to the caller,
// who marks the region before the call.
#include "../EngineState.h"
#include "PixelOps.h"
#include "FrontPiece.h"
#include "StoredImage.h"

#include <krengine.h>

#include <algorithm>
#include <mutex>

using namespace kre;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

const std::uint32_t* slotPalette() { return reinterpret_cast<const std::uint32_t*>(engine().slot().palette.data()); }

template <class Op>
bool withPalette(const TkreRect* r, int entries, Op op) {
    if (entries < 1) return false;
    entries = std::min(entries, 256);
    return onFrontPiece(r, [&](cv::Mat& piece) { op(piece, slotPalette(), entries); });
}

} // namespace

extern "C" bool kreProcPalNearestLuminance(const TkreRect* r, int entries) {
    Lock lock(engineMutex());
    return withPalette(r, entries, PixelOps::nearestLuminance);
}

extern "C" bool kreProcPalNearestColor(const TkreRect* r, int entries) {
    Lock lock(engineMutex());
    return withPalette(r, entries, PixelOps::nearestColour);
}

extern "C" bool kreProcPalPseudoColor(const TkreRect* r, int entries) {
    Lock lock(engineMutex());
    return withPalette(r, entries, PixelOps::pseudoColour);
}

extern "C" bool kreProcGrayscale(const TkreRect* r, double red, double green, double blue) {
    Lock lock(engineMutex());
    return onFrontPiece(r, [&](cv::Mat& piece) { PixelOps::grayscale(piece, red, green, blue); });
}

extern "C" bool kreProcMirror(const TkreRect* r, int kind) {
    Lock lock(engineMutex());
    if (kind < 0 || kind > 2) return false;
    return onFrontPiece(r, [&](cv::Mat& piece) { PixelOps::mirror(piece, kind); });
}

extern "C" bool kreProcArithBool(const TkreRect* r, int op, int value) {
    Lock lock(engineMutex());
    if (op < 0 || op > 6 || value < 0) return false;
    value = std::min(value, 255);
    if (op == 3 && value == 0) return false;   // no division by zero
    return onFrontPiece(r, [&](cv::Mat& piece) { PixelOps::arithmetic(piece, op, value); });
}
