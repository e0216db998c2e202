// Entry points: the tessellation preview and its redraw on the current surface.
#include "../EngineState.h"
#include "Tessellation.h"

#include <krengine.h>

#include <mutex>

using namespace kre;

extern "C" bool kreProcTessellation(TkreTessellationParams* p) {
    std::lock_guard lock(engineMutex());
    Surface* s = engine().currentBound();
    if (!p || !s) return false;
    return Tessellation::instance().run(*s, *p);
}

extern "C" bool kreProcTessellRedraw(TkreTessellationParams* p) {
    std::lock_guard lock(engineMutex());
    Surface* s = engine().currentBound();
    if (!p || !s) return false;
    return Tessellation::instance().redraw(*s, *p);
}
