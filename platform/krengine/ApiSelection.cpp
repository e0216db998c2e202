// Entry points: the page's selection mask, borrowed from the program.
#include "EngineState.h"

#include <krengine.h>

using namespace kre;

using Lock = std::lock_guard<std::recursive_mutex>;

// The mask is the program's memory (the view's 8-bit selection, bottom row first); the
// engine keeps its address and the size of the surface that was current at the hand-over,
// and uses it only on surfaces of that size, so it never reads past the mask.
extern "C" void kreSetSelection(std::uint8_t* pixels, int /*own*/) {
    Lock lock(engineMutex());
    EngineState& e = engine();
    Surface* s = e.current();
    if (!pixels || !s) {
        e.selection = nullptr;
        e.selectionWidth = e.selectionHeight = 0;
        return;
    }
    e.selection = pixels;
    e.selectionWidth = s->width();
    e.selectionHeight = s->height();
}

extern "C" void kreDeleteSelection(void) {
    Lock lock(engineMutex());
    EngineState& e = engine();
    e.selection = nullptr;
    e.selectionWidth = e.selectionHeight = 0;
}
