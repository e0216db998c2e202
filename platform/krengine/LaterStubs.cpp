// Entry points whose work is not built yet: multi-strokes, nozzle, marker,
// the auxiliary-mask apply, warps, assistant images and selection, shadows,
// and the quadrangle transform. Each exists so the program links,
// and each reports failure (false, -1, null, zero) and changes nothing.
#include <krengine.h>

// ---- Multi-strokes, nozzle and marker ----
extern "C" bool kreApplyAuxMask(const TkreRect*, const std::uint8_t*, int, int, int) { return false; }
extern "C" void kreClearMultiStroke(void) {}
extern "C" int kreAddMultiStroke(int) { return -1; }
extern "C" void kreSetMultiStrokePos(int*, int*, int*) {}
extern "C" int kreGetMultiStrokeSize(void) { return 0; }
extern "C" TkreBrushCommon* kreGetMultiBrushCommon(int*) { return nullptr; }
extern "C" void kreUpdateMultiBrush(int*, bool) {}
extern "C" bool kreDrawMultiPoly(TkrePoint**, int*, const TkreShapeParams*) { return false; }
extern "C" bool kreDrawMultiPolyByIndex(int*, const TkrePoint*, int*, const TkreShapeParams*) { return false; }
extern "C" void kreDrawMultiPolyFinish(void) {}
extern "C" bool kreSetNozzle(std::uint8_t*, std::uint8_t*, int, int, int, int) { return false; }
extern "C" void kreDeleteNozzle(void) {}
extern "C" void kreSetMarker(std::uint8_t*, int) {}
extern "C" void kreDeleteMarker(void) {}
extern "C" void kreAddBigBoundRect(const TkreRect*) {}
extern "C" TkreRect kreGetBigBoundRect(void) { return TkreRect{0, 0, 0, 0}; }
extern "C" void kreResetBigBoundRect(void) {}

// ---- Warp ----
extern "C" void kreWarpBegin(structWarpSettings*) {}
extern "C" void kreWarpExecute(int*, int*, int*, int*) {}
extern "C" void kreWarpEnd(void) {}
extern "C" bool kreApplyWarpMesh(structWarpSettings*) { return false; }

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

// ---- Image operations ----
extern "C" bool ippApplyQuadTransform(TkreQuadParams*) { return false; }
