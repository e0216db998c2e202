// Entry points whose work is not built yet: multi-strokes, nozzle, marker,
// the auxiliary-mask apply, warps, assistant images and selection, shadows,
// image processing and the image operations. Each exists so the program links,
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

// ---- Image processing ----
extern "C" bool kreProcPalNearestLuminance(const TkreRect*, int) { return false; }
extern "C" bool kreProcPalNearestColor(const TkreRect*, int) { return false; }
extern "C" bool kreProcPalPseudoColor(const TkreRect*, int) { return false; }
extern "C" bool kreProcGrayscale(const TkreRect*, double, double, double) { return false; }
extern "C" bool kreProcMirror(const TkreRect*, int) { return false; }
extern "C" bool kreProcArithBool(const TkreRect*, int, int) { return false; }
extern "C" bool kreProcTessellation(TkreTessellationParams*) { return false; }
extern "C" bool kreProcTessellRedraw(TkreTessellationParams*) { return false; }

// ---- Image operations ----
extern "C" bool ippComputeHistogram(const TkreRect*, int, TkreChannelTables*) { return false; }
extern "C" bool ippApplyLUT(const TkreRect*, int, TkreChannelTables*, int) { return false; }
extern "C" bool ippApplyReduceBits(const TkreRect*, int, int, int) { return false; }
extern "C" bool ippApplyMirror(const TkreRect*, int) { return false; }
extern "C" bool ippApplyDistanceTransform(const TkreRect*, bool, int, bool*) { return false; }
extern "C" bool ippApplyFastMarchingDistanceTransform(const TkreRect*, float, bool*) { return false; }
extern "C" bool ippApplyDeconvolveLR(const TkreRect*, int, int, int) { return false; }
extern "C" bool ippApplyFilterAux(std::uint8_t*, std::uint8_t*, int, int, int, int, TkreFilterIppParams*, int) {
    return false;
}
extern "C" bool ippApplyArithBoolAux(int, std::uint8_t*, std::uint8_t*, int, int, int, int, int) { return false; }
extern "C" bool ippApplyCoCoAux(int, std::uint8_t*, std::uint8_t*, int, int, int, int) { return false; }
extern "C" bool ippApplyQuadTransform(TkreQuadParams*) { return false; }
extern "C" bool ippInitStatistics(void) { return false; }
extern "C" bool ippInitStatisticsAux(int, std::uint8_t*, int, int, int) { return false; }
extern "C" bool ippComputeMoments(const TkreRect*, int) { return false; }
extern "C" double ippGetMoment(int, int, int, int) { return 0.0; }
extern "C" bool ippComputeNorms(const TkreRect*, int) { return false; }
extern "C" double ippGetNorm(int, int) { return 0.0; }
extern "C" void ippReleaseStatistics(void) {}
