// Entry points whose work is not built yet: the assistant images (mask, contour,
// stencil, sidekick) and shadows. Each exists so the program links, and each reports
// failure (false) or changes nothing.
#include <krengine.h>

// ---- Masks, selection, stencil, contour, sidekick and shadow ----
extern "C" void kreSetMask(std::uint8_t*, int) {}
extern "C" void kreDeleteMask(void) {}
extern "C" void kreInvertMask(void) {}
extern "C" void kreSetContour(std::uint8_t*, int) {}
extern "C" void kreDeleteContour(void) {}
extern "C" void kreInvertContour(void) {}
extern "C" void kreSetStencil(std::uint8_t*, int, int, int, int) {}
extern "C" void kreSetStencilPositionStatus(int, int, bool) {}
extern "C" void kreInvertStencil(void) {}
extern "C" void kreSetSidekick(std::uint8_t*, int) {}
extern "C" void kreDeleteSidekick(void) {}
extern "C" void kreInvertSidekick(void) {}
extern "C" bool kreDropShadow(const TkreRect*, int) { return false; }
