// Entry points: the assistant images the program lends the current surface
// (mask, contour, stencil, sidekick) and the drop shadow of the selection.
//
// Every image is the program's memory: the engine keeps its address, works on
// it in place and never frees it. Mask, contour and sidekick have the layer's
// size and layout (bottom row first, rows padded to 4 bytes); the stencil has
// its own size. A surface bound again to memory of another size drops them
// (Surface::bind), so none is ever read past its end.
#include "EngineState.h"
#include "shadow/ShadowCaster.h"

#include <krengine.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace kre;

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

Surface* boundSurface() { return engine().currentBound(); }

void invertBytes(std::uint8_t* lastRow, int rowBytes, int stride, int rows) {
    if (!lastRow) return;
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* row = lastRow + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        for (int x = 0; x < rowBytes; ++x) row[x] = static_cast<std::uint8_t>(255 - row[x]);
    }
}

} // namespace

extern "C" void kreSetMask(std::uint8_t* pixels, int /*own*/) {
    Lock lock(engineMutex());
    if (Surface* s = boundSurface()) s->mask = pixels;
}

extern "C" void kreDeleteMask(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().current()) s->mask = nullptr;
}

extern "C" void kreInvertMask(void) {
    Lock lock(engineMutex());
    if (Surface* s = boundSurface()) invertBytes(s->mask, s->width(), s->maskStride(), s->height());
}

extern "C" void kreSetContour(std::uint8_t* pixels, int /*own*/) {
    Lock lock(engineMutex());
    if (Surface* s = boundSurface()) s->contour = pixels;
}

extern "C" void kreDeleteContour(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().current()) s->contour = nullptr;
}

extern "C" void kreInvertContour(void) {
    Lock lock(engineMutex());
    if (Surface* s = boundSurface()) invertBytes(s->contour, s->width(), s->maskStride(), s->height());
}

// The stencil keeps its own size; its position and active flag stay as they
// were, the program sets them after every hand-over.
extern "C" void kreSetStencil(std::uint8_t* pixels, int width, int height, int /*align*/, int /*own*/) {
    Lock lock(engineMutex());
    Surface* s = boundSurface();
    if (!s) return;
    StencilImage& st = s->stencil;
    if (!pixels || width <= 0 || height <= 0 || static_cast<long long>(width) * height > (1LL << 30)) {
        st.pixels = nullptr;
        st.width = st.height = 0;
        return;
    }
    st.pixels = pixels;
    st.width = width;
    st.height = height;
}

extern "C" void kreSetStencilPositionStatus(int x, int y, bool active) {
    Lock lock(engineMutex());
    Surface* s = boundSurface();
    if (!s) return;
    std::uint8_t on;
    std::memcpy(&on, &active, 1);
    // Far beyond any surface is as good as anywhere beyond it, and keeps the
    // sums of position and size inside int.
    s->stencil.x = std::clamp(x, -(1 << 29), 1 << 29);
    s->stencil.y = std::clamp(y, -(1 << 29), 1 << 29);
    s->stencil.active = on != 0;
}

extern "C" void kreInvertStencil(void) {
    Lock lock(engineMutex());
    Surface* s = boundSurface();
    if (!s || !s->stencil.pixels) return;
    const StencilImage& st = s->stencil;
    invertBytes(st.pixels, st.width, paddedStride(st.width, 1), st.height);
}

extern "C" void kreSetSidekick(std::uint8_t* pixels, int /*own*/) {
    Lock lock(engineMutex());
    if (Surface* s = boundSurface()) s->sidekick = pixels;
}

extern "C" void kreDeleteSidekick(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().current()) s->sidekick = nullptr;
}

extern "C" void kreInvertSidekick(void) {
    Lock lock(engineMutex());
    if (Surface* s = boundSurface()) invertBytes(s->sidekick, s->width() * 3, s->stride(), s->height());
}

// The shadow of the selected area inside `bounds` (null: the whole surface).
// Like a stroke it builds its own undo record over what it changed and commits
// that region when the render block asks, so a later rollback (a preview's
// end) cannot take it away again.
extern "C" bool kreDropShadow(const TkreRect* bounds, int /*rec*/) {
    Lock lock(engineMutex());
    EngineState& e = engine();
    Surface* s = e.currentBound();
    if (!s || !e.selectionFits(*s)) return false;
    const TkreRect box = s->clip(bounds);
    if (isEmpty(box)) return false;
    const ShadowSettings settings = ShadowSettings::from(e.shadow(), e.slot().common.Size);
    if (!settings.casts()) return false;
    e.finishOpenEdit();
    const int w = kre::width(box), h = kre::height(box);
    std::vector<std::uint8_t> object;
    try {
        object.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int stride = s->maskStride();
    bool any = false;
    for (int y = box.Top; y < box.Bottom; ++y) {
        const std::uint8_t* src = e.selection + static_cast<std::size_t>(s->height() - 1 - y) * stride + box.Left;
        std::uint8_t* dst = object.data() + static_cast<std::size_t>(y - box.Top) * w;
        std::memcpy(dst, src, static_cast<std::size_t>(w));
        if (!any) any = std::any_of(dst, dst + w, [](std::uint8_t v) { return v != 0; });
    }
    TkreRect touched{0, 0, 0, 0};
    if (any) touched = ShadowCaster::cast(*s, settings, object.data(), w, h, box.Left, box.Top);
    if (isEmpty(touched)) {
        e.buildUndoRecord(*s, TkreRect{0, 0, 0, 0});
        return false;
    }
    e.finishEdit(*s, touched);
    return true;
}
