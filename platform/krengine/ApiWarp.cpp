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

extern "C" void kreWarpBegin(structWarpSettings* settings) {
    Lock lock(engineMutex());
    LiveWarp::get().begin(settings);
}

extern "C" void kreWarpExecute(int* x0, int* y0, int* x1, int* y1) {
    Lock lock(engineMutex());
    if (!x0 || !y0 || !x1 || !y1) return;
    LiveWarp::get().execute(*x0, *y0, *x1, *y1);
}

extern "C" void kreWarpEnd(void) {
    Lock lock(engineMutex());
    LiveWarp::get().end();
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
    if (!MeshWarp::apply(*s, st.MeshSource, st.MeshTarget, st.MeshRows, st.MeshColumns)) {
        e.undo.reset();
        return false;
    }
    return true;
}

extern "C" bool ippApplyQuadTransform(TkreQuadParams* q) {
    Lock lock(engineMutex());
    Surface* s = engine().currentBound();
    if (!q || !s) return false;
    engine().finishOpenEdit();
    TkreQuadParams copy;
    std::memcpy(&copy, q, sizeof copy);
    return QuadTransform::apply(*s, copy);
}
