// Entry points of the assistant images: mask, contour, stencil and sidekick
// of the current surface. All are borrowed: the
// engine keeps the address, works in place and never frees them.
#include "EngineState.h"

#include <krengine.h>

#include <cstdint>
#include <cstring>
#include <mutex>

using namespace kre;

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

// 255 - v over width bytes of each of `rows` rows of `stride` bytes.
void invertPlane(std::uint8_t* p, int widthBytes, int rows, int stride) {
    if (!p || widthBytes <= 0 || rows <= 0) return;
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* row = p + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        for (int x = 0; x < widthBytes; ++x) row[x] = static_cast<std::uint8_t>(255 - row[x]);
    }
}

} // namespace

extern "C" void kreSetMask(std::uint8_t* pixels, int /*own*/) {
    Lock lock(engineMutex());
    if (Surface* s = engine().current()) s->mask = pixels;
}

extern "C" void kreDeleteMask(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().current()) s->mask = nullptr;
}

extern "C" void kreInvertMask(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().currentBound()) invertPlane(s->mask, s->width(), s->height(), s->maskStride());
}

extern "C" void kreSetContour(std::uint8_t* pixels, int /*own*/) {
    Lock lock(engineMutex());
    if (Surface* s = engine().current()) s->contour = pixels;
}

extern "C" void kreDeleteContour(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().current()) s->contour = nullptr;
}

extern "C" void kreInvertContour(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().currentBound()) invertPlane(s->contour, s->width(), s->height(), s->maskStride());
}

extern "C" void kreSetStencil(std::uint8_t* pixels, int width, int height, int /*align*/, int /*own*/) {
    Lock lock(engineMutex());
    Surface* s = engine().current();
    if (!s) return;
    if (!pixels || width <= 0 || height <= 0) {
        s->stencil.pixels = nullptr;
        s->stencil.width = s->stencil.height = 0;
        return;
    }
    s->stencil.pixels = pixels;
    s->stencil.width = width;
    s->stencil.height = height;
}

extern "C" void kreSetStencilPositionStatus(int x, int y, bool active) {
    Lock lock(engineMutex());
    Surface* s = engine().current();
    if (!s) return;
    std::uint8_t on;
    std::memcpy(&on, &active, 1);
    s->stencil.x = x;
    s->stencil.y = y;
    s->stencil.active = on != 0;
}

extern "C" void kreInvertStencil(void) {
    Lock lock(engineMutex());
    Surface* s = engine().current();
    if (!s) return;
    invertPlane(s->stencil.pixels, s->stencil.width, s->stencil.height, paddedStride(s->stencil.width, 1));
}

extern "C" void kreSetSidekick(std::uint8_t* pixels, int /*own*/) {
    Lock lock(engineMutex());
    if (Surface* s = engine().current()) s->sidekick = pixels;
}

extern "C" void kreDeleteSidekick(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().current()) s->sidekick = nullptr;
}

extern "C" void kreInvertSidekick(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().currentBound()) invertPlane(s->sidekick, 3 * s->width(), s->height(), s->stride());
}
