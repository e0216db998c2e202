// Entry points of the warp tool and the warp form: the live and delayed drag
// warps, the mesh warp and the quadrangle transform.
#include "EngineState.h"
#include "warp/LiveWarp.h"
#include "warp/MeshWarp.h"
#include "warp/QuadTransform.h"

#include <krengine.h>

#include <cstring>
#include <mutex>

using namespace kre;

using Lock = std::lock_guard<std::recursive_mutex>;

// Out of memory inside a warp leaves the image as far as it got and reports
// failure; nothing is thrown through the C interface.
extern "C" void kreWarpBegin(structWarpSettings* settings) {
    Lock lock(engineMutex());
    try {
        LiveWarp::get().begin(settings);
    } catch (...) {
    }
}

extern "C" void kreWarpExecute(int* x0, int* y0, int* x1, int* y1) {
    Lock lock(engineMutex());
    if (!x0 || !y0 || !x1 || !y1) return;
    try {
        LiveWarp::get().execute(*x0, *y0, *x1, *y1);
    } catch (...) {
    }
}

extern "C" void kreWarpEnd(void) {
    Lock lock(engineMutex());
    try {
        LiveWarp::get().end();
    } catch (...) {
    }
}

extern "C" bool kreApplyWarpMesh(structWarpSettings* settings) {
    Lock lock(engineMutex());
    EngineState& e = engine();
    Surface* s = e.currentBound();
    structWarpSettings* record = settings ? settings : LiveWarp::get().keptSettings();
    if (!s || !record) return false;
    structWarpSettings st;
    std::memcpy(&st, record, sizeof st);
    if (!st.MeshSource || !st.MeshTarget || st.MeshRows < 2 || st.MeshColumns < 2) return false;
    e.finishOpenEdit();
    // The form marks no undo region for this warp: the record of the whole
    // surface is taken from the back copy before anything is written.
    e.buildUndoRecord(*s, s->bounds());
    try {
        if (MeshWarp::apply(*s, st.MeshSource, st.MeshTarget, st.MeshRows, st.MeshColumns)) return true;
    } catch (...) {
        // Out of memory: the warp stops; the whole-image record taken above
        // still holds the image as it was.
        return false;
    }
    e.undo.reset();
    return false;
}

extern "C" bool ippApplyQuadTransform(TkreQuadParams* q) {
    Lock lock(engineMutex());
    Surface* s = engine().currentBound();
    if (!q || !s) return false;
    engine().finishOpenEdit();
    TkreQuadParams copy;
    std::memcpy(&copy, q, sizeof copy);
    // The source is the back copy, the layer as last committed: the several
    // transforms of one command (a mesh's cells, the full house's strips, a
    // transform after a backfill) each read the image as it was before the
    // command, never another one's output. It is asked for the way the
    // program asks for it, so that a back copy made on demand is made here.
    std::uint8_t* back = nullptr;
    std::uint8_t* backAlpha = nullptr;
    kreGetInternalImage(&back, &backAlpha);
    try {
        return QuadTransform::apply(*s, copy, back, s->hasAlpha() ? backAlpha : nullptr);
    } catch (...) {
        return false;   // out of memory before anything was written
    }
}
