// Entry points of the multi-strokes (ornaments), the image nozzle, the marker
// with its marked-area rectangle, and the apply through an auxiliary mask.
#include "EngineState.h"
#include "StrokeSession.h"
#include "multi/ByteFlags.h"
#include "multi/MultiStrokes.h"
#include "multi/NozzleStroke.h"

#include <krengine.h>

#include <cstring>
#include <mutex>
#include <vector>

using namespace kre;

using Lock = std::lock_guard<std::recursive_mutex>;

// ---- Multi-strokes ----------------------------------------------------------

extern "C" void kreClearMultiStroke(void) {
    Lock lock(engineMutex());
    MultiStrokes::get().clear();
}

extern "C" int kreAddMultiStroke(int slot) {
    Lock lock(engineMutex());
    try {
        return MultiStrokes::get().add(slot);
    } catch (...) {
        return -1;
    }
}

extern "C" void kreSetMultiStrokePos(int* index, int* x, int* y) {
    Lock lock(engineMutex());
    if (index && x && y) MultiStrokes::get().setPosition(*index, *x, *y);
}

extern "C" int kreGetMultiStrokeSize(void) {
    Lock lock(engineMutex());
    return MultiStrokes::get().size();
}

extern "C" TkreBrushCommon* kreGetMultiBrushCommon(int* index) {
    Lock lock(engineMutex());
    return index ? MultiStrokes::get().common(*index) : nullptr;
}

extern "C" void kreUpdateMultiBrush(int* index, bool takeSlot) {
    Lock lock(engineMutex());
    MultiStrokes::get().update(index, takeSlot);
}

// Out of memory ends a painting call with "nothing painted"; nothing is
// thrown through the C interface.
extern "C" bool kreDrawMultiPoly(TkrePoint** buffers, int* counts, const TkreShapeParams* shape) {
    Lock lock(engineMutex());
    try {
        return MultiStrokes::get().drawPolylines(buffers, counts, shape);
    } catch (...) {
        return false;
    }
}

extern "C" bool kreDrawMultiPolyByIndex(int* index, const TkrePoint* points, int* count, const TkreShapeParams* shape) {
    Lock lock(engineMutex());
    if (!index || !count) return false;
    try {
        return MultiStrokes::get().drawPolyline(*index, points, *count, shape);
    } catch (...) {
        return false;
    }
}

extern "C" void kreDrawMultiPolyFinish(void) {
    Lock lock(engineMutex());
    try {
        MultiStrokes::get().finishPolylines();
    } catch (...) {
    }
}

// ---- Nozzle -------------------------------------------------------------------

extern "C" bool kreSetNozzle(std::uint8_t* pixels, std::uint8_t* alpha, int width, int height, int /*align*/, int /*own*/) {
    Lock lock(engineMutex());
    return NozzleStroke::get().setImage(pixels, alpha, width, height);
}

extern "C" void kreDeleteNozzle(void) {
    Lock lock(engineMutex());
    NozzleStroke::get().clearImage();
}

// ---- Marker and the marked-area rectangle ----------------------------------

extern "C" void kreSetMarker(std::uint8_t* pixels, int /*own*/) {
    Lock lock(engineMutex());
    // One marker per surface: a marker registered for this layer never
    // replaces another layer's.
    if (Surface* s = engine().current()) s->marker = pixels;
}

extern "C" void kreDeleteMarker(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().current()) s->marker = nullptr;
}

extern "C" void kreAddBigBoundRect(const TkreRect* rect) {
    Lock lock(engineMutex());
    Surface* s = engine().currentBound();
    if (!s) return;
    const TkreRect add = rect ? normalized(*rect) : s->lastStrokeBounds;
    s->bigBound = united(s->bigBound, intersected(add, s->bounds()));
}

extern "C" TkreRect kreGetBigBoundRect(void) {
    Lock lock(engineMutex());
    Surface* s = engine().current();
    return s && !isEmpty(s->bigBound) ? s->bigBound : TkreRect{0, 0, 0, 0};
}

extern "C" void kreResetBigBoundRect(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().current()) s->bigBound = {0, 0, 0, 0};
}

// ---- Apply through an auxiliary mask -----------------------------------------

extern "C" bool kreApplyAuxMask(const TkreRect* bound, const std::uint8_t* mask, int width, int height, int /*align*/) {
    Lock lock(engineMutex());
    EngineState& e = engine();
    Surface* s = e.currentBound();
    if (!s || !bound || !mask || width <= 0 || height <= 0) return false;
    const TkreRect b = normalized(*bound);
    if (kre::width(b) != width || kre::height(b) != height) return false;
    const TkreRect region = intersected(b, s->bounds());
    if (isEmpty(region)) return false;
    e.finishOpenEdit();
    // The mask becomes a weight plane of the surface's size for the apply
    // through the mask; mask pixel (i, j) lies on (bound.left + i, bound.top + j).
    const int stride = s->maskStride();
    const int auxStride = paddedStride(width, 1);
    std::vector<std::uint8_t> plane;
    try {
        plane.assign(std::size_t(stride) * std::size_t(s->height()), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int y = region.Top; y < region.Bottom; ++y)
        std::memcpy(plane.data() + std::size_t(s->height() - 1 - y) * stride + region.Left,
                    mask + std::size_t(height - 1 - (y - b.Top)) * auxStride + (region.Left - b.Left),
                    std::size_t(kre::width(region)));
    std::uint8_t* own = s->mask;
    s->mask = plane.data();
    bool changed = false;
    try {
        changed = StrokeSession::get().applyOnImage(&region, katMask);
    } catch (...) {
        s->mask = own;
        return false;
    }
    s->mask = own;
    // A complete stroke: its record covers what it changed; it commits when asked.
    const TkreRect touched = intersected(e.undo.data()->Region, s->bounds());
    s->lastStrokeBounds = touched;
    if (byteFlag(e.render().CommitAfterApply) && !isEmpty(touched)) e.commit(*s);
    return changed;
}
