// Entry points: start-up, surfaces, undo/commit/rollback, action and shape,
// parameter-block getters, and the read of the engine's colour.
#include "EngineState.h"

#include <krengine.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace kre;

using Lock = std::lock_guard<std::recursive_mutex>;

// ---- Start-up and feature test --------------------------------------------

extern "C" void kreInit(void) {
    Lock lock(engineMutex());
    engine(); // the first use builds the blocks and slots; later calls find them
}

extern "C" bool ippIsInstalled(void) {
    // The switch lets the program's paths without image operations be tried.
    const char* off = std::getenv("QUILLMOOR_NO_IPP");
    // Only the exact text "1" switches the image operations off; an unset variable or any other
    // value reports them as installed.
    return !(off && std::strcmp(off, "1") == 0);
}

// ---- Surfaces -------------------------------------------------------------

extern "C" int kreAddSurface(void) {
    Lock lock(engineMutex());
    return engine().addSurface()->id();
}

extern "C" bool kreSetSurface(std::uint8_t* pixels, std::uint8_t* alpha, int width, int height, int /*align*/) {
    Lock lock(engineMutex());
    Surface* s = engine().current();
    if (!s) return false;
    // The open edit ends while the surface still has the buffers and size it was working on; only
    // then does bind replace them.
    engine().finishOpenEdit();
    return s->bind(pixels, alpha, width, height);
}

extern "C" void kreSetSurfaceId(int id) {
    Lock lock(engineMutex());
    engine().setCurrentId(id);
}

extern "C" bool kreSelectSurfaceById(int id) {
    Lock lock(engineMutex());
    return engine().select(id);
}

extern "C" int kreGetSurfaceId(void) {
    Lock lock(engineMutex());
    const Surface* s = engine().current();
    // 0 stands for "no current surface".
    return s ? s->id() : 0;
}

extern "C" void kreDeleteSurfaceById(int id) {
    Lock lock(engineMutex());
    engine().remove(id);
}

extern "C" void kreSyncBackSurface(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().currentBound()) {
        // The front image becomes the new back copy, the state a later kreSyncFrontSurface or
        // kreRollbackRect copies from. With both copies equal, nothing is left pending.
        s->copyFrontToBack(s->bounds());
        s->clearPending();
    }
}

extern "C" void kreSyncFrontSurface(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().currentBound()) {
        // The opposite direction to kreSyncBackSurface: front changes that never reached the back
        // copy are overwritten.
        s->copyBackToFront(s->bounds());
        s->clearPending();
    }
}

extern "C" void kreSidekickToBackSurface(void) {
    Lock lock(engineMutex());
    Surface* s = engine().currentBound();
    if (!s || !s->sidekick) return;
    // The sidekick has the layer's size and layout. Bands of the back copy held
    // as one value stay so where the sidekick's band is one value too.
    s->copyImageToBack(s->sidekick);
}

extern "C" void kreGetInternalImage(std::uint8_t** pixels, std::uint8_t** alpha) {
    // ippApplyQuadTransform calls this with the engine lock already held, which works only because
    // the mutex is recursive.
    Lock lock(engineMutex());
    Surface* s = engine().currentBound();
    // Both outputs are written even without a bound surface, so a caller gets null instead of
    // keeping an old address.
    if (pixels) *pixels = s ? s->back() : nullptr;
    if (alpha) *alpha = s ? s->backAlpha() : nullptr;
}

namespace kre {
int currentHeldBackBands() {
    Lock lock(engineMutex());
    Surface* s = engine().currentBound();
    return s ? s->heldBands() : 0;
}
int currentKeptBackBands() {
    Lock lock(engineMutex());
    Surface* s = engine().currentBound();
    return s ? s->keptBands() : 0;
}
} // namespace kre

// Mind the order of the arguments: y comes before x. The colour is that of the back copy, so front
// changes not yet copied there do not show, and a point outside the surface gives 0, 0, 0.
extern "C" void kreGetPixelRGB(int* y, int* x, int* r, int* g, int* b) {
    Lock lock(engineMutex());
    int rv = 0, gv = 0, bv = 0;
    Surface* s = engine().currentBound();
    if (s && x && y && *x >= 0 && *y >= 0 && *x < s->width() && *y < s->height()) {
        // Read without filling in the pixel's band of the back copy.
        std::uint8_t p[3];
        // Right and bottom are exclusive, so this rectangle is exactly one pixel. Its bytes come
        // blue first, then green and red.
        s->readBack({*x, *y, *x + 1, *y + 1}, p, nullptr);
        bv = p[0];
        gv = p[1];
        rv = p[2];
    }
    if (r) *r = rv;
    if (g) *g = gv;
    if (b) *b = bv;
}

// ---- Undo, commit and rollback --------------------------------------------

extern "C" void kreSetUndoRect(const TkreRect* rect, int save) {
    Lock lock(engineMutex());
    Surface* s = engine().currentBound();
    if (!s) return;
    const TkreRect r = s->clip(rect);
    s->setEditRegion(r);
    // The saved pixels come from the back copy, so the record holds the image without the front's
    // uncommitted changes. The last argument says whether the region is the whole surface; the
    // isEmpty test keeps an empty region from counting as whole.
    if (save) engine().undo.captureFromBack(*s, r, !isEmpty(r) && sameRect(r, s->bounds()));
}

extern "C" structUndoData* kreGetUndo(void) {
    Lock lock(engineMutex());
    // This is the engine's own record, not a snapshot: the next capture into engine().undo changes
    // what the caller sees through the pointer.
    return engine().undo.data();
}

extern "C" structUndoData* kreRestoreUndo(const structUndoData* record) {
    Lock lock(engineMutex());
    Surface* s = engine().currentBound();
    if (!record || !s) return nullptr;
    engine().finishOpenEdit();
    // The result lives in engine().restored, a record separate from the one kreGetUndo hands out.
    // The next successful restore returns the same record again, so a caller must be done with the
    // earlier result by then.
    if (!engine().restored.restoreInto(*s, *record)) return nullptr;
    return engine().restored.data();
}

extern "C" bool kreExchangeUndo(structUndoData* record) {
    Lock lock(engineMutex());
    Surface* s = engine().currentBound();
    if (!record || !s) return false;
    engine().finishOpenEdit();
    // The exchange works on the caller's record directly; neither of the engine's own two records
    // is passed to it.
    return UndoRecord::exchange(*s, *record);
}

extern "C" bool kreTakeUndo(structUndoData* record) {
    Lock lock(engineMutex());
    return record && engine().undo.takeInto(*record);
}

extern "C" bool kreSetUndoRoom(structUndoData* room) {
    Lock lock(engineMutex());
    return room && engine().undo.setRoom(*room);
}

extern "C" bool kreRedrawSurface(void (*draw)(int, int, void*), void* context) {
    // The lock is held for the whole redraw, so draw must not wait for another thread that needs
    // the engine.
    Lock lock(engineMutex());
    Surface* s = engine().currentBound();
    if (!s || !draw || s->hasAlpha()) return false;
    const TkreRect whole = s->bounds();
    s->setEditRegion(whole);
    UndoRecord& undo = engine().undo;
    // The capture has to be open before redrawWhole starts, because its first callback stores rows
    // into this record. If it cannot be opened, draw is never called.
    if (!undo.beginCapture(*s, whole, true)) return false;
    // The record is read again only by an undo: its bytes go past the cache.
    s->redrawWhole([&](int top, int bottom) { undo.captureRows(*s, top, bottom, true); },
                   [&](int top, int bottom) { draw(top, bottom, context); });
    return true;
}

extern "C" void kreCommit(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().currentBound()) engine().commit(*s);
}

extern "C" void kreRollback(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().currentBound()) engine().rollback(*s);
}

extern "C" void kreRollbackRect(const TkreRect* rect) {
    Lock lock(engineMutex());
    // Only pixels are copied here: unlike kreSyncFrontSurface, this does not call clearPending.
    if (Surface* s = engine().currentBound()) s->copyBackToFront(s->clip(rect));
}

extern "C" void kreClearInternalMasks(void) {
    Lock lock(engineMutex());
    if (Surface* s = engine().currentBound()) s->clearStrokeMask();
}

extern "C" void kreInternalToMask(int mode) {
    Lock lock(engineMutex());
    Surface* s = engine().currentBound();
    if (!s || !s->mask) return;
    const ZeroedBytes& internal = s->strokeMask();
    const int w = s->width();
    for (int y = 0; y < s->height(); ++y) {
        // The mask is stored bottom row first with padded rows, the internal mask top row first
        // with rows of exactly w bytes. With a height of 100, internal row 0 lands in mask row 99.
        std::uint8_t* row = s->mask + static_cast<std::size_t>(s->height() - 1 - y) * s->maskStride();
        const std::uint8_t* src = internal.data() + static_cast<std::size_t>(y) * w;
        if (mode == 0) {
            // Mode 0 replaces the mask, zeros included.
            std::memcpy(row, src, static_cast<std::size_t>(w));
        } else {
            // Any other mode keeps the larger value, so 120 over 200 stays 200 and repeating the
            // call changes nothing more.
            for (int x = 0; x < w; ++x) row[x] = std::max(row[x], src[x]);
        }
    }
}

// ---- Action and shape -----------------------------------------------------

extern "C" int kreSetAction(int id) {
    Lock lock(engineMutex());
    // A rejected id returns -1 before anything is touched: the open edit and the current action
    // both stay.
    if (id < kreActionDraw || id > kreActionOrnaments) return -1;
    // The open edit is finished while the action it began under is still set.
    engine().finishOpenEdit();
    const int previous = engine().action;
    engine().action = id;
    return previous;
}

extern "C" int kreGetAction(void) {
    Lock lock(engineMutex());
    return engine().action;
}

extern "C" int kreSetShape(int id) {
    Lock lock(engineMutex());
    if (id < kreShapeFreeHand || id > kreShapeSpline) return -1;
    // Unlike kreSetAction, a change of shape leaves an open edit open.
    const int previous = engine().shape;
    engine().shape = id;
    return previous;
}

// ---- Parameter blocks -----------------------------------------------------

extern "C" TkreRenderParams* kreGetRenderParams(void) {
    Lock lock(engineMutex());
    // This getter and the ones below return the address of the engine's live block, so a value
    // written through it counts without any further call; kreApplyAuxMask, for one, reads
    // CommitAfterApply straight from here. The lock covers only the fetching of the address, not
    // later reads and writes through it.
    return &engine().render();
}
extern "C" TkreShadowParams* kreGetShadowParams(void) {
    Lock lock(engineMutex());
    return &engine().shadow();
}
extern "C" TkreDrawParams* kreGetDrawParams(void) {
    Lock lock(engineMutex());
    return &engine().draw();
}
extern "C" TkreColorParams* kreGetColorParams(void) {
    Lock lock(engineMutex());
    return &engine().color();
}
extern "C" TkreShiftParams* kreGetShiftParams(void) {
    Lock lock(engineMutex());
    return &engine().shift();
}
extern "C" TkreSpreadParams* kreGetSpreadParams(void) {
    Lock lock(engineMutex());
    return &engine().spread();
}
extern "C" TkreFilter33Params* kreGetFilter33Params(void) {
    Lock lock(engineMutex());
    return &engine().filter33();
}
extern "C" TkreFilterIppParams* kreGetFilterIppParams(void) {
    Lock lock(engineMutex());
    return &engine().filterIpp();
}
extern "C" TkreColorTwistIppParams* kreGetColorTwistIppParams(void) {
    Lock lock(engineMutex());
    return &engine().twist();
}
extern "C" TkreCompoundIppParams* kreGetCompoundIppParams(void) {
    Lock lock(engineMutex());
    return &engine().compound();
}
extern "C" TkreNozzleParams* kreGetNozzleParams(void) {
    Lock lock(engineMutex());
    return &engine().nozzle();
}
