// Entry points: the image operations. Those on the current surface work on
// the front inside the rectangle (null: the whole image; an empty one: nothing),
// grow the pending region and leave the undo record to the caller; the "Aux"
// ones work on buffers the caller passes and never touch a byte outside them.
#include "../EngineState.h"
#include "ColourConversion.h"
#include "Deconvolution.h"
#include "DistanceOps.h"
#include "IppFilter.h"
#include "PixelOps.h"
#include "Statistics.h"
#include "FrontPiece.h"
#include "StoredImage.h"
#include "StripedRun.h"
#include "ToneOps.h"

#include <krengine.h>

#include <cmath>
#include <mutex>

using namespace kre;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int kMaxTableLevels = 65536;

// Checks the pointer and the stated size only; the real length of the buffer is the caller's
// promise. The product is taken in 64 bits because 65536 * 65536 would overflow an int. 32768 x
// 32768 is exactly the limit and passes, and a row of three-byte pixels at the width limit still
// fits an int.
bool bufferFits(const std::uint8_t* p, int w, int h) {
    return p && w > 0 && h > 0 && w <= (1 << 28) && static_cast<long long>(w) * h <= (1LL << 30);
}

// The caller's flags, read byte by byte (any non-zero byte is set).
void readChannels(const bool* in, bool out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = byteFlag(in[i]);
}

// Binds the statistics to the surface they were asked for, as it is now.
bool statisticsReady() {
    // Statistics that are not on a surface need no lookup and pass straight through. For a surface
    // only the id is relied on: it is looked up before each computation, since the surface may
    // have gone or its front may have changed since it was bound. Callers hold the engine lock.
    Statistics& st = Statistics::instance();
    if (!st.onSurface()) return true;
    Surface* s = engine().find(st.surfaceId());
    if (!s || !s->bound()) {
        // Hands over null and a zero size, so the front from an earlier refresh is not kept for a
        // surface that can no longer be read.
        st.refreshSurface(nullptr, 0, 0);
        return false;
    }
    st.refreshSurface(s->front(), s->width(), s->height());
    return true;
}

} // namespace

// Only reads the front, so unlike the operations that write to it, it adds nothing to the pending
// region.
extern "C" bool ippComputeHistogram(const TkreRect* r, int levels, TkreChannelTables* t) {
    Lock lock(engineMutex());
    if (!t || !t->Blue || !t->Green || !t->Red || levels < 1 || levels > kMaxTableLevels) return false;
    cv::Mat piece;
    TkreRect region;
    if (!frontPiece(r, piece, region)) return false;
    std::int32_t* const out[3] = {t->Blue, t->Green, t->Red};
    ToneOps::histogram(piece, levels, out);
    return true;
}

// Needs at least two levels, where the histogram accepts one. The tables are passed in the order
// blue, green, red.
extern "C" bool ippApplyLUT(const TkreRect* r, int levels, TkreChannelTables* t, int interpolation) {
    Lock lock(engineMutex());
    if (!t || !t->Blue || !t->Green || !t->Red || levels < 2 || levels > kMaxTableLevels) return false;
    cv::Mat piece;
    TkreRect region;
    Surface* s = frontPiece(r, piece, region);
    if (!s) return false;
    const std::int32_t* const tables[3] = {t->Blue, t->Green, t->Red};
    ToneOps::applyTable(piece, ToneOps::lookupTable(levels, tables, interpolation));
    // The piece was changed in place and nothing is copied back, so marking the region is the last
    // step.
    s->addPending(region);
    return true;
}

extern "C" bool ippApplyReduceBits(const TkreRect* r, int noise, int dither, int levels) {
    Lock lock(engineMutex());
    return onFrontPiece(r, [&](cv::Mat& piece) { ToneOps::reduceBits(piece, noise, dither, levels); });
}

extern "C" bool ippApplyMirror(const TkreRect* r, int kind) {
    Lock lock(engineMutex());
    // Refused before the front is looked up, so a bad kind changes no pixel.
    if (kind < 0 || kind > 2) return false;
    return onFrontPiece(r, [&](cv::Mat& piece) { PixelOps::mirror(piece, kind); });
}

extern "C" bool ippApplyDistanceTransform(const TkreRect* r, bool mask5x5, int norm, bool* channels) {
    Lock lock(engineMutex());
    // Arguments are checked before the front is fetched, so a refused call leaves both the pixels
    // and the pending region as they were.
    if (!channels || norm < 0 || norm > 2) return false;
    cv::Mat piece;
    TkreRect region;
    Surface* s = frontPiece(r, piece, region);
    if (!s) return false;
    bool chosen[3];
    readChannels(channels, chosen);
    DistanceOps::chamfer(piece, byteFlag(mask5x5), norm, chosen);
    s->addPending(region);
    return true;
}

extern "C" bool ippApplyFastMarchingDistanceTransform(const TkreRect* r, float radius, bool* channels) {
    Lock lock(engineMutex());
    // NaN and infinity are refused here; a finite radius of either sign goes on to DistanceOps.
    if (!channels || !std::isfinite(radius)) return false;
    cv::Mat piece;
    TkreRect region;
    Surface* s = frontPiece(r, piece, region);
    if (!s) return false;
    bool chosen[3];
    readChannels(channels, chosen);
    DistanceOps::euclidean(piece, radius, chosen);
    s->addPending(region);
    return true;
}

extern "C" bool ippApplyDeconvolveLR(const TkreRect* r, int kernel, int threshold, int iterations) {
    Lock lock(engineMutex());
    return onFrontPiece(r, [&](cv::Mat& piece) { Deconvolution::lucyRichardson(piece, kernel, threshold, iterations); });
}

// Filters the caller's buffer in place through a scratch image. The aux pointer, alignment and
// reserved value are ignored: width, height and grey alone describe the layout.
extern "C" bool ippApplyFilterAux(std::uint8_t* pixels, std::uint8_t* /*aux*/, int w, int h, int /*align*/, int grey,
                                  TkreFilterIppParams* rec, int /*reserved*/) {
    Lock lock(engineMutex());
    if (!rec || !bufferFits(pixels, w, h)) return false;
    const IppFilter filter(*rec);
    if (!filter.valid()) return false;
    cv::Mat image = storedMat(pixels, w, h, grey ? 1 : 3);
    // The result can't go straight into image, because the filter still reads neighbouring input
    // pixels and keepChannels needs the unfiltered values afterwards.
    cv::Mat& out = filterScratch();
    // Only filters that report serial() are split into stripes, and only from 128 rows and 262144
    // pixels up: 512 x 512 just qualifies, while 4096 x 100 has too few rows.
    if (filter.serial() && h >= 128 && static_cast<long long>(w) * h >= (1 << 18))
        runStriped(image, cv::Rect(0, 0, w, h), filter.reach(), out,
                   [&](const cv::Mat& piece, cv::Mat& dst) { filter.run(piece, dst); });
    else
        filter.run(image, out);
    // Outside records often leave the channel switches at 0: then all channels.
    if (filter.anyChannel()) {
        // Restoring the channels when all three are off would put the whole input back and the
        // call would have no effect.
        const bool on[3] = {filter.channel(0), filter.channel(1), filter.channel(2)};
        IppFilter::keepChannels(image, out, on);
    }
    copyRowsParallel(out, image);
    return true;
}

extern "C" bool ippApplyArithBoolAux(int op, std::uint8_t* a, std::uint8_t* b, int w, int h, int /*align*/, int grey,
                                     int /*reserved*/) {
    // One size and one grey flag describe both buffers, so they must match in dimensions and pixel
    // format.
    Lock lock(engineMutex());
    if (op < 0 || op > 6 || !bufferFits(a, w, h) || !bufferFits(b, w, h)) return false;
    const int bpp = grey ? 1 : 3;
    cv::Mat mb = storedMat(b, w, h, bpp);
    PixelOps::arithmetic(storedMat(a, w, h, bpp), mb, op);
    return true;
}

extern "C" bool ippApplyCoCoAux(int conversion, std::uint8_t* src, std::uint8_t* dst, int w, int h, int /*align*/,
                                int /*reserved*/) {
    Lock lock(engineMutex());
    if (!ColourConversion::known(conversion) || !bufferFits(src, w, h) || !bufferFits(dst, w, h)) return false;
    // Lies directly over dst. Nothing is copied afterwards, so the conversion has to write into
    // this memory. Both buffers hold three bytes per pixel, with no grey form.
    cv::Mat out = storedMat(dst, w, h, 3);
    ColourConversion::convert(conversion, storedMat(src, w, h, 3), out);
    return true;
}

extern "C" bool ippInitStatistics(void) {
    Lock lock(engineMutex());
    Surface* s = engine().currentBound();
    if (!s) {
        // A failed start also drops the earlier binding, so later queries don't go on answering
        // for an image the caller meant to replace.
        Statistics::instance().release();
        return false;
    }
    // Binds the id, not the pixels; statisticsReady fetches the front when something is computed.
    Statistics::instance().bindSurface(s->id());
    return true;
}

extern "C" bool ippInitStatisticsAux(int /*kind*/, std::uint8_t* pixels, int w, int h, int /*align*/) {
    Lock lock(engineMutex());
    // A refused buffer ends the previous binding too, even one to a surface.
    if (!bufferFits(pixels, w, h)) {
        Statistics::instance().release();
        return false;
    }
    return Statistics::instance().bind(pixels, w, h, 1);
}

extern "C" bool ippComputeMoments(const TkreRect* r, int single) {
    Lock lock(engineMutex());
    // Refreshes the surface first, so the moments describe its present pixels.
    if (!statisticsReady()) return false;
    return Statistics::instance().computeMoments(r, single != 0);
}

// Doesn't go through statisticsReady, so the surface is not looked up again here. After the image
// has changed, call ippComputeMoments before asking.
extern "C" double ippGetMoment(int m, int n, int channel, int kind) {
    Lock lock(engineMutex());
    return Statistics::instance().moment(m, n, channel, kind);
}

// Takes the same arguments as ippComputeMoments but ignores the second.
extern "C" bool ippComputeNorms(const TkreRect* r, int /*single*/) {
    Lock lock(engineMutex());
    if (!statisticsReady()) return false;
    return Statistics::instance().computeNorms(r);
}

// Like ippGetMoment, it leaves the surface binding as it is; ippComputeNorms has to run first.
extern "C" double ippGetNorm(int channel, int kind) {
    Lock lock(engineMutex());
    return Statistics::instance().norm(channel, kind);
}

extern "C" void ippReleaseStatistics(void) {
    Lock lock(engineMutex());
    Statistics::instance().release();
}
