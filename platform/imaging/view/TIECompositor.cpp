#include "imaging/view/TIECompositor.h"

#include "imaging/TIEFrameBlender.h"
#include "imaging/TIEParallel.h"
#include "imaging/TIEResampler.h"
#include "imaging/view/TIELayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// A stretched layer shown with its own filter is resampled at its shown size: upright, only
// the pixels the frame shows; turned, whole, up to this many pixels (beyond it the turned
// layer is shown nearest-pixel).
constexpr long long ResampledLayerLimit = 1LL << 26;

// Where each client column of the frame samples one layer's bitmap.
struct Columns {
    std::vector<int> lx;  // bitmap column per frame column, -1 outside the layer
    int first = 0;        // first frame column inside
    int last = 0;         // one past the last frame column inside
    bool contiguous = false;
};

// A layer prepared for one frame.
struct Job {
    int index = 0;  // in the view's layer list
    const TIELayer* layer = nullptr;
    const TIEBitmap* bitmap = nullptr;        // the layer's bitmap, or its resampled copy
    std::shared_ptr<TIEBitmap> resampled;     // a copy at the shown size, with the layer's filter
    // When resampled is only the shown pixels: its row for each frame row (-1 none); cols
    // then index its columns.
    std::vector<int> pickedRows;
    const TIELayer* maskOrNull = nullptr;
    Columns cols;
    Columns maskCols;
    int weight = 255;
    bool rotated = false;
    bool smooth = false;      // a rotated layer sampled bilinearly, its edges faded
    // A cropped layer shows only inside layer 0's rectangle (bitmap coordinates).
    bool cropped = false;
    TRect crop;
    bool opaqueBase = false;  // the lowest layer, drawn as is: it replaces the background
    // Upright, normal, at full weight, without alpha or mask: where it shows it replaces
    // every pixel under it, so nothing under it needs reading there.
    bool opaque = false;
    double cx = 0, cy = 0, cosA = 1, sinA = 0;
};

Columns columnsFor(const TIELayer& l, const TIEBitmap& b, int frameWidth, int originX, const TIEViewGeometry& g) {
    Columns c;
    c.lx.assign(std::size_t(frameWidth), -1);
    const int bw = b.Width();
    const int sw = l.Width();
    c.first = frameWidth;
    c.last = 0;
    if (bw <= 0 || sw <= 0) return c;
    if (g.ZoomX == 1.0 && frameWidth > 0) {
        // At 1:1 the bitmap column steps by one with each frame column (or stands still
        // where it is held within int): when the ends lie frameWidth - 1 apart, every step
        // is one, and the columns follow from the first.
        const int start = g.XScr2Bmp(originX);
        if ((long long)g.XScr2Bmp(originX + frameWidth - 1) - start == frameWidth - 1) {
            const long long b0 = (long long)start - l.PosX;
            const int first = int(std::clamp<long long>(-b0, 0, frameWidth));
            const int last = int(std::clamp<long long>(sw - b0, first, frameWidth));
            for (int i = first; i < last; ++i)
                c.lx[std::size_t(i)] = sw == bw ? int(b0 + i) : int(std::int64_t(b0 + i) * bw / sw);
            if (first < last) {
                c.first = first;
                c.last = last;
                c.contiguous = true;
                for (int i = first + 1; i < last && c.contiguous && sw != bw; ++i)
                    c.contiguous = c.lx[std::size_t(i)] == c.lx[std::size_t(i - 1)] + 1;
            }
            return c;
        }
    }
    for (int i = 0; i < frameWidth; ++i) {
        const int bx = g.XScr2Bmp(originX + i) - l.PosX;
        if (bx < 0 || bx >= sw) continue;
        const int lx = sw == bw ? bx : int(std::int64_t(bx) * bw / sw);
        c.lx[std::size_t(i)] = lx;
        c.first = std::min(c.first, i);
        c.last = i + 1;
    }
    if (c.first < c.last) {
        c.contiguous = true;
        for (int i = c.first + 1; i < c.last && c.contiguous; ++i)
            c.contiguous = c.lx[std::size_t(i)] == c.lx[std::size_t(i - 1)] + 1;
    }
    return c;
}

int layerRow(const TIELayer& l, const TIEBitmap& b, int by) {
    const int sh = l.Height(), bh = b.Height();
    const int y = by - l.PosY;
    if (y < 0 || y >= sh || sh <= 0) return -1;
    return sh == bh ? y : int(std::int64_t(y) * bh / sh);
}

// The row of job's bitmap that frame row j (bitmap row by) shows, -1 when none.
int rowIn(const Job& job, int j, int by) {
    return job.pickedRows.empty() ? layerRow(*job.layer, *job.bitmap, by) : job.pickedRows[std::size_t(j)];
}

// Resamples the pixels of a stretched upright layer that the frame shows, with the layer's
// filter, into job.resampled, and points the columns and rows at it. False when there is
// no memory for it (the layer is then shown nearest-pixel).
bool pickShownPixels(Job& job, int W, int H, QPoint origin, const TIEViewGeometry& g) {
    const TIELayer& l = *job.layer;
    const TIEBitmap& own = *l.Bitmap();
    const int sw = l.Width(), sh = l.Height();
    std::vector<int> cols, rows;
    Columns c;
    c.lx.assign(std::size_t(W), -1);
    c.first = W;
    c.last = 0;
    for (int i = 0; i < W; ++i) {
        const int bx = g.XScr2Bmp(origin.x() + i) - l.PosX;
        if (bx < 0 || bx >= sw) continue;
        if (cols.empty() || cols.back() != bx) cols.push_back(bx);
        c.lx[std::size_t(i)] = int(cols.size()) - 1;
        c.first = std::min(c.first, i);
        c.last = i + 1;
    }
    std::vector<int> frameRows(std::size_t(H), -1);
    for (int j = 0; j < H; ++j) {
        const int by = g.YScr2Bmp(origin.y() + j) - l.PosY;
        if (by < 0 || by >= sh) continue;
        if (rows.empty() || rows.back() != by) rows.push_back(by);
        frameRows[std::size_t(j)] = int(rows.size()) - 1;
    }
    if (cols.empty() || rows.empty()) {
        // Nothing of the layer shows: an empty span skips it.
        job.cols = std::move(c);
        job.pickedRows = std::move(frameRows);
        return true;
    }
    auto picked = std::make_shared<TIEBitmap>();
    const int nc = int(cols.size()), nr = int(rows.size());
    if (!picked->Allocate(nc, nr, own.PixelFormat())) return false;
    const int channels = own.PixelFormat() == ie8g ? 1 : 3;
    TIEResampler::ResamplePicked({own.ScanLine(0), -std::ptrdiff_t(own.RowLen()), own.Width(), own.Height()}, channels,
                                 l.ResampleFilter, sw, sh, cols, rows,
                                 {picked->ScanLine(0), -std::ptrdiff_t(picked->RowLen()), nc, nr});
    if (const TIEBitmap* a = own.AlphaChannelOrNull()) {
        TIEBitmap* pa = picked->AlphaChannel();
        if (!pa || pa->Width() != nc) return false;
        TIEResampler::ResamplePicked({a->ScanLine(0), -std::ptrdiff_t(a->RowLen()), a->Width(), a->Height()}, 1,
                                     l.ResampleFilter, sw, sh, cols, rows,
                                     {pa->ScanLine(0), -std::ptrdiff_t(pa->RowLen()), nc, nr});
    }
    c.contiguous = true;
    for (int i = c.first + 1; i < c.last && c.contiguous; ++i)
        c.contiguous = c.lx[std::size_t(i)] == c.lx[std::size_t(i - 1)] + 1;
    job.cols = std::move(c);
    job.pickedRows = std::move(frameRows);
    job.resampled = picked;
    job.bitmap = picked.get();
    return true;
}

bool drawable(const TIELayer* l) {
    if (!l || !l->Visible || l->IsMask) return false;
    const TIEBitmap* b = l->Bitmap();
    return b && !b->IsEmpty() && (b->PixelFormat() == ie24RGB || b->PixelFormat() == ie8g);
}

// How strongly a layer covers what lies under it, 0 to 255: its transparency scaled by its opacity.
int weightOf(const TIELayer& l) {
    const double opacity = std::isfinite(l.Opacity) ? std::clamp(l.Opacity, 0.0, 1.0) : 1.0;
    return std::clamp(int(std::lround(std::clamp(l.Transparency, 0, 255) * opacity)), 0, 255);
}

// The mask laid over layer i: the layer after it, when that is a mask with pixels.
const TIELayer* maskOf(const std::vector<const TIELayer*>& layers, std::size_t i) {
    const TIELayer* next = i + 1 < layers.size() ? layers[i + 1] : nullptr;
    return next && next->IsMask && !next->Bitmap()->IsEmpty() ? next : nullptr;
}

// A frame this large is streamed past the caches when made in one run (smaller ones stay
// in them).
constexpr long long StreamedFrame = 1LL << 20;

// Scratch rows of one thread, kept between frames.
struct Scratch {
    std::vector<std::uint32_t> top;
    std::vector<std::uint8_t> alpha;
    std::vector<std::uint32_t> row;  // a frame row composed apart from the frame
    std::vector<std::uint32_t> band;  // a band of frame rows composed apart from the frame
    void fit(int w) {
        if (top.size() < std::size_t(w)) top.resize(std::size_t(w));
        if (alpha.size() < std::size_t(w)) alpha.resize(std::size_t(w));
        if (row.size() < std::size_t(w)) row.resize(std::size_t(w));
    }
    void fitBand(std::size_t pixels) {
        if (band.size() < pixels) band.resize(pixels);
    }
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Where the frame's memory is, taken once before rows are shared out (QImage::scanLine
// may detach, which must not happen on several threads at once).
struct Target {
    std::uint8_t* bits = nullptr;
    qsizetype bytesPerLine = 0;
    int width = 0;
    std::uint32_t* row(int j) const { return reinterpret_cast<std::uint32_t*>(bits + j * bytesPerLine); }
};

// A display-rotated layer on one frame row: inverse of the rotation per pixel, sampled at
// pixel centres.
void blendRotated(const Job& job, const TIEViewGeometry& g, QPoint origin, int j, int by, std::uint32_t* row,
                  Scratch& s, int W) {
    const TIELayer& l = *job.layer;
    const TIEBitmap& b = *job.bitmap;
    const TIEBitmap* a = b.AlphaChannelOrNull();
    const bool grey = b.PixelFormat() == ie8g;
    const double fy = g.YScr2BmpF(origin.y() + j + 0.5);
    int first = -1, last = -1;
    const int bw = b.Width(), bh = b.Height();
    const double sx = double(bw) / std::max(1, l.Width()), sy = double(bh) / std::max(1, l.Height());
    // A mask layer stays where it lies while the layer it masks turns (as it stays while the
    // layer moves): the turned layer shows only where the mask does, as it will once its
    // rotation is fixed into its pixels.
    const TIELayer* maskLayer = job.maskOrNull;
    const TIEBitmap* mb = maskLayer ? maskLayer->Bitmap() : nullptr;
    auto maskAt = [&](double atX, double atY) -> int {
        const int mw = maskLayer->Width(), mh = maskLayer->Height();
        if (mw <= 0 || mh <= 0) return 0;
        const double x = std::floor(atX - maskLayer->PosX), y = std::floor(atY - maskLayer->PosY);
        if (x < 0 || y < 0 || x >= mw || y >= mh) return 0;
        const int mx = int(std::int64_t(x) * mb->Width() / mw), my = int(std::int64_t(y) * mb->Height() / mh);
        const std::uint8_t* r = mb->ScanLine(my);
        return mb->PixelFormat() == ie8g ? r[mx] : r[mx * 3 + 1];
    };
    const bool rowCropped = job.cropped && (fy < job.crop.Top || fy >= job.crop.Bottom);
    for (int i = 0; i < W; ++i) {
        const double fx = g.XScr2BmpF(origin.x() + i + 0.5);
        if (rowCropped || (job.cropped && (fx < job.crop.Left || fx >= job.crop.Right))) {
            s.alpha[std::size_t(i)] = 0;
            s.top[std::size_t(i)] = 0xFF000000u;
            continue;
        }
        const int masked = mb ? maskAt(fx, fy) : 255;
        if (masked == 0) {
            s.alpha[std::size_t(i)] = 0;
            s.top[std::size_t(i)] = 0xFF000000u;
            continue;
        }
        const double dx = fx - job.cx, dy = fy - job.cy;
        const double ux = job.cx + dx * job.cosA - dy * job.sinA - l.PosX;
        const double uy = job.cy + dx * job.sinA + dy * job.cosA - l.PosY;
        if (job.smooth) {
            // Four neighbours weighted by distance and by their alpha; outside the bitmap
            // counts as transparent, so the turned edges fade over one pixel.
            const double px = ux * sx - 0.5, py = uy * sy - 0.5;
            const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
            if (x0 < -1 || y0 < -1 || x0 >= bw || y0 >= bh) {
                s.alpha[std::size_t(i)] = 0;
                s.top[std::size_t(i)] = 0xFF000000u;
                continue;
            }
            const double fx = px - x0, fy2 = py - y0;
            double acc[3] = {0, 0, 0}, weightSum = 0;
            for (int k = 0; k < 4; ++k) {
                const int xx = x0 + (k & 1), yy = y0 + (k >> 1);
                if (xx < 0 || yy < 0 || xx >= bw || yy >= bh) continue;
                const double w = ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fy2 : 1 - fy2) *
                                 (a ? a->ScanLine(yy)[xx] / 255.0 : 1.0);
                if (w <= 0) continue;
                const std::uint8_t* p = b.ScanLine(yy);
                if (grey) {
                    acc[0] += w * p[xx]; acc[1] += w * p[xx]; acc[2] += w * p[xx];
                } else {
                    acc[0] += w * p[xx * 3]; acc[1] += w * p[xx * 3 + 1]; acc[2] += w * p[xx * 3 + 2];
                }
                weightSum += w;
            }
            const int alpha = int(std::lround(weightSum * 255.0));
            if (alpha <= 0) {
                s.alpha[std::size_t(i)] = 0;
                s.top[std::size_t(i)] = 0xFF000000u;
                continue;
            }
            if (first < 0) first = i;
            last = i + 1;
            auto channel = [&](int c) { return std::uint32_t(std::clamp(int(std::lround(acc[c] / weightSum)), 0, 255)); };
            s.top[std::size_t(i)] = 0xFF000000u | channel(0) | channel(1) << 8 | channel(2) << 16;
            s.alpha[std::size_t(i)] = std::uint8_t(std::min(alpha, 255));
            if (mb) s.alpha[std::size_t(i)] = std::uint8_t((s.alpha[std::size_t(i)] * masked + 127) / 255);
            continue;
        }
        const int lx = int(std::floor(ux * sx)), ly = int(std::floor(uy * sy));
        if (lx < 0 || ly < 0 || lx >= bw || ly >= bh) {
            s.alpha[std::size_t(i)] = 0;
            s.top[std::size_t(i)] = 0xFF000000u;
            continue;
        }
        if (first < 0) first = i;
        last = i + 1;
        const std::uint8_t* p = b.ScanLine(ly);
        s.top[std::size_t(i)] = grey ? 0xFF000000u | std::uint32_t(p[lx]) * 0x010101u
                                     : 0xFF000000u | std::uint32_t(p[lx * 3]) | std::uint32_t(p[lx * 3 + 1]) << 8 |
                                           std::uint32_t(p[lx * 3 + 2]) << 16;
        s.alpha[std::size_t(i)] = a ? a->ScanLine(ly)[lx] : 255;
        if (mb) s.alpha[std::size_t(i)] = std::uint8_t((s.alpha[std::size_t(i)] * masked + 127) / 255);
    }
    if (first >= 0)
        TIEFrameBlender::BlendRow(l.Operation, s.top.data() + first, s.alpha.data() + first, job.weight, row + first,
                                  last - first, by);
}

// One upright layer on frame columns x0..x1 of one frame row: its visible span there is
// expanded to frame pixels (or written straight into the frame when it simply covers), then
// blended.
void blendUpright(const Job& job, int j, int by, std::uint32_t* row, Scratch& s, int x0, int x1) {
    const Columns& c = job.cols;
    const int first = std::max(c.first, x0), last = std::min(c.last, x1);
    if (first >= last) return;
    if (job.cropped && (by < job.crop.Top || by >= job.crop.Bottom)) return;
    const TIELayer& l = *job.layer;
    const TIEBitmap& b = *job.bitmap;
    const int ly = rowIn(job, j, by);
    if (ly < 0) return;
    const TIEBitmap* a = b.AlphaChannelOrNull();
    const bool grey = b.PixelFormat() == ie8g;
    const std::uint8_t* src = b.ScanLine(ly);
    const std::uint8_t* srcA = a ? a->ScanLine(ly) : nullptr;
    const int n = last - first;
    const int* lx = c.lx.data() + first;
    const bool covers = l.Operation == ielNormal && job.weight == 255 && !srcA && !job.maskOrNull;
    // A 24-bit layer without a mask, normal or multiplied, goes straight onto the frame.
    if (!covers && !grey && !job.maskOrNull && (l.Operation == ielNormal || l.Operation == ielMul)) {
        const std::uint8_t* alpha = nullptr;
        if (srcA && c.contiguous) {
            alpha = srcA + lx[0];
        } else if (srcA) {
            std::uint8_t* al = s.alpha.data();
            for (int k = 0; k < n; ++k) al[k] = srcA[lx[k]];
            alpha = al;
        }
        if (c.contiguous ? TIEFrameBlender::BlendRow24(l.Operation, src + lx[0] * 3, b.Width() - lx[0], nullptr, alpha,
                                                       job.weight, row + first, n)
                         : TIEFrameBlender::BlendRow24(l.Operation, src, b.Width(), lx, alpha, job.weight,
                                                       row + first, n))
            return;
    }
    std::uint32_t* top = covers ? row + first : s.top.data();
    if (grey) TIEFrameBlender::ExpandGrey(c.contiguous ? src + lx[0] : src, c.contiguous ? nullptr : lx, top, n);
    else if (c.contiguous) TIEFrameBlender::Expand24(src + lx[0] * 3, top, n);
    else TIEFrameBlender::Expand24Indexed(src, b.Width(), lx, top, n);
    if (covers) return;
    const std::uint8_t* alpha = nullptr;
    if (job.maskOrNull) {
        // Outside its mask layer a layer is hidden.
        const TIEBitmap& mb = *job.maskOrNull->Bitmap();
        const int my = layerRow(*job.maskOrNull, mb, by);
        const std::uint8_t* maskRow = my >= 0 ? mb.ScanLine(my) : nullptr;
        const int* mx = job.maskCols.lx.data() + first;
        const bool maskGrey = mb.PixelFormat() == ie8g;
        std::uint8_t* al = s.alpha.data();
        for (int k = 0; k < n; ++k) {
            const int base = srcA ? srcA[lx[k]] : 255;
            int m = 0;
            if (maskRow && mx[k] >= 0) m = maskGrey ? maskRow[mx[k]] : maskRow[mx[k] * 3 + 1];
            al[k] = std::uint8_t((base * m + 127) / 255);
        }
        alpha = al;
    } else if (srcA) {
        if (c.contiguous) {
            alpha = srcA + lx[0];
        } else {
            std::uint8_t* al = s.alpha.data();
            for (int k = 0; k < n; ++k) al[k] = srcA[lx[k]];
            alpha = al;
        }
    }
    TIEFrameBlender::BlendRow(l.Operation, top, alpha, job.weight, row + first, n, by);
}

// The layers jobs[from..to) over frame columns x0..x1 of frame row j (bitmap row by) as one
// run for TIEFrameBlender::BlendRun24, into run: false where one of them cannot go in it
// (turned, grey, masked, picked columns, another operation, too many) or shows on only part
// of the columns. Layers that show nothing there are left out. With ahead, each layer's
// row for frame row j + 1 (bitmap row nextBy) is named to be asked for on the way.
bool runOver(const std::vector<Job>& jobs, std::size_t from, std::size_t to, int j, int by, int x0, int x1,
             bool ahead, int nextBy, TIEFrameBlender::RunLayer* run, int& count) {
    count = 0;
    for (std::size_t k = from; k < to; ++k) {
        const Job& job = jobs[k];
        if (job.rotated) return false;
        const Columns& c = job.cols;
        if (std::max(c.first, x0) >= std::min(c.last, x1)) continue;
        if (job.cropped && (by < job.crop.Top || by >= job.crop.Bottom)) continue;
        const int ly = rowIn(job, j, by);
        if (ly < 0) continue;
        const TIEBitmap& b = *job.bitmap;
        if (c.first > x0 || c.last < x1 || !c.contiguous || job.maskOrNull || b.PixelFormat() != ie24RGB ||
            !TIEFrameBlender::RunTakes(job.layer->Operation) || count == TIEFrameBlender::MaxRunLayers)
            return false;
        const int lx = c.lx[std::size_t(x0)];
        const TIEBitmap* a = b.AlphaChannelOrNull();
        const int next = ahead ? rowIn(job, j + 1, nextBy) : -1;
        run[count++] = {job.layer->Operation,
                        b.ScanLine(ly) + std::size_t(lx) * 3,
                        a ? a->ScanLine(ly) + lx : nullptr,
                        job.weight,
                        next >= 0 ? b.ScanLine(next) + std::size_t(lx) * 3 : nullptr,
                        a && next >= 0 ? a->ScanLine(next) + lx : nullptr};
    }
    return true;
}

// Where frame row j (bitmap row by) shows an opaque layer over all of columns x0..x1, the
// highest such layer among jobs[k0 + 1..k1): the layers under it there are hidden. k0 when
// none (jobs[k0] itself hides nothing that the run composes).
std::size_t opaqueOver(const std::vector<Job>& jobs, std::size_t k0, std::size_t k1, int j, int by, int x0, int x1) {
    for (std::size_t k = k1; k-- > k0 + 1;) {
        const Job& job = jobs[k];
        if (!job.opaque || job.cols.first > x0 || job.cols.last < x1) continue;
        if (job.cropped && (by < job.crop.Top || by >= job.crop.Bottom)) continue;
        if (rowIn(job, j, by) >= 0) return k;
    }
    return k0;
}

// Asks for the source pixels of frame columns x0..x1 of a later frame row ahead of time,
// a little at a time between the blends: a whole row's worth at once fills the processor's
// queue of memory requests and stalls it, while spread out the requests overlap the work.
void prefetchRow(const std::vector<Job>& jobs, std::size_t k0, std::size_t k1, int j, int by, int x0, int x1) {
    for (std::size_t k = k0; k < k1; ++k) {
        const Job& job = jobs[k];
        const Columns& c = job.cols;
        const int first = std::max(c.first, x0), last = std::min(c.last, x1);
        if (job.rotated || first >= last) continue;
        const int ly = rowIn(job, j, by);
        if (ly < 0) continue;
        const int bpp = job.bitmap->PixelFormat() == ie8g ? 1 : 3;
        const std::uint8_t* src = job.bitmap->ScanLine(ly);
        const std::uint8_t* from = src + std::size_t(c.lx[std::size_t(first)]) * bpp;
        const std::uint8_t* to = src + std::size_t(c.lx[std::size_t(last - 1)] + 1) * bpp;
        for (const std::uint8_t* p = from; p < to; p += 64) __builtin_prefetch(p);
        if (const TIEBitmap* a = job.bitmap->AlphaChannelOrNull()) {
            const std::uint8_t* srcA = a->ScanLine(ly);
            for (const std::uint8_t* p = srcA + c.lx[std::size_t(first)]; p < srcA + c.lx[std::size_t(last - 1)] + 1; p += 64)
                __builtin_prefetch(p);
        }
    }
}

// Frame columns composed together before going on to the next ones along the row: about
// 256 source pixels of each layer (fewer frame columns when the view reduces).
int blockWidth(const TIEViewGeometry& g) {
    return std::clamp(int(256 * std::min(1.0, g.ZoomX)), 64, 256);
}

// Drawing that goes onto bands of rows once jobs[..split) are on them: the drawing after
// layer (in the view's layer list).
struct BandStop {
    std::size_t split = 0;
    int layer = 0;
    int top = 0, bottom = 0;  // the frame rows it may change
};

// A band of frame rows this large (in bytes) stays in the cache together with what is read to
// make it.
constexpr std::size_t BandBytes = 128 * 1024;

// Where the rows of one run start, and where they go besides the frame once finished.
struct RowEnds {
    const Target* start = nullptr;   // each block starts as a copy of this image's
    const Target* mirror = nullptr;  // finished rows' columns x0..x1 copied here
    int mirrorX0 = 0, mirrorX1 = 0, mirrorY0 = 0, mirrorY1 = 0;
    // Each row is composed in a scratch row and then streamed to the frame past the caches
    // (which keep the layers instead): for a run that makes the rows from scratch and is
    // the only one.
    bool streamed = false;
    // Each row also copied here once jobs[k0..keepSplit) are on it.
    const Target* keep = nullptr;
    std::size_t keepSplit = 0;
    // The rows go to the mirror (which then covers the whole frame) and not to the frame:
    // composed in the mirror's own rows, or streamed from the scratch row to it alone.
    bool mirrorOnly = false;
    // Drawing onto bands of rows between the layers of the run (see composeRows), and what
    // the bands hand to it.
    const std::vector<BandStop>* bands = nullptr;
    const std::function<void(int, const TIECompositor::Band&)>* drawRows = nullptr;
    QSize frameSize;
};

#if defined(__x86_64__)
// The same with whole cache lines at a time: a line written in one store leaves the
// processor at once, where four 16-byte stores wait to be gathered first.
__attribute__((target("avx512f"))) void streamRowAvx512(std::uint32_t* dst, const std::uint32_t* src, int n) {
    int i = 0;
    for (; i < n && (reinterpret_cast<std::uintptr_t>(dst + i) & 63) != 0; ++i) dst[i] = src[i];
    for (; i + 16 <= n; i += 16)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i), _mm512_loadu_si512(src + i));
    for (; i < n; ++i) dst[i] = src[i];
}
#endif

// n frame pixels from src to dst with stores that bypass the caches where the processor
// has them; the same bytes as memcpy.
void streamRow(std::uint32_t* dst, const std::uint32_t* src, int n) {
#if defined(__x86_64__)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512) { streamRowAvx512(dst, src, n); return; }
    int i = 0;
    for (; i < n && (reinterpret_cast<std::uintptr_t>(dst + i) & 15) != 0; ++i) dst[i] = src[i];
    for (; i + 4 <= n; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    for (; i < n; ++i) dst[i] = src[i];
#else
    std::memcpy(dst, src, std::size_t(n) * 4);
#endif
}

// Rows y0..y1 of the frame, layers jobs[k0..k1). A fresh start fills the background (or
// copies the opaque lowest layer); otherwise the layers go onto what the frame holds (or
// onto a copy of ends.start's block). Each row goes in blocks of columns, every layer over
// one block before the next block (the pixels are independent of one another, so the
// order does not change them), and the next row's source for a block is asked for once
// the block is done. Where an opaque layer covers a whole block, the start and the layers
// under it are left out there (it replaces every pixel they would make).
void composeRows(const Target& t, QPoint origin, const std::vector<Job>& jobs, std::size_t k0, std::size_t k1,
                 bool fresh, const TIEViewGeometry& g, QRgb background, int y0, int y1, const RowEnds& ends) {
    const int W = t.width;
    Scratch& s = scratch();
    s.fit(W);
    bool anyRotated = false;
    for (std::size_t k = k0; k < k1; ++k) anyRotated = anyRotated || jobs[k].rotated;
    // A turned layer goes over the whole row at once.
    const int block = anyRotated ? W : blockWidth(g);
    // Drawing between the layers goes onto bands of rows that stay in the cache meanwhile (a
    // streamed band in a scratch band of the thread's): the layers under it on every row of
    // the band, the drawing, the layers above it, and so on; then the rows go where they go.
    const std::vector<BandStop>* bands = ends.bands && !ends.bands->empty() ? ends.bands : nullptr;
    const int bandRows = bands ? std::max(1, int(BandBytes / (std::size_t(W) * 4))) : 1;
    if (bands && ends.streamed) s.fitBand(std::size_t(W) * std::size_t(bandRows));
    const std::size_t split = ends.keep    ? std::clamp(ends.keepSplit, k0, k1)
                              : bands ? std::clamp(bands->front().split, k0, k1)
                                      : k1;
    // The lowest layer goes straight in only when it is among the first layers composed.
    const bool base = fresh && k0 < split && jobs[k0].opaqueBase;
    // Layers that cover a stretch go through it together only where that keeps each pixel in
    // registers (layer after layer, the blocks below keep the rows in the cache instead).
    const bool together = TIEFrameBlender::RunsInRegisters();
    // Where frame row j of the band from row jb is composed.
    auto rowOf = [&](int j, int jb) {
        if (ends.streamed) return bands ? s.band.data() + std::size_t(j - jb) * std::size_t(W) : s.row.data();
        return ends.mirrorOnly ? ends.mirror->row(j) : t.row(j);
    };
    // A finished row to the frame and the mirror.
    auto finish = [&](int j, const std::uint32_t* row) {
        if (ends.streamed && !ends.mirrorOnly) streamRow(t.row(j), row, W);
        if (ends.mirror && j >= ends.mirrorY0 && j < ends.mirrorY1) {
            // A frame streamed past the caches streams the painted image too: neither is
            // read again during the paint, and plain stores would first fetch every line of
            // it and then push the layers out of the cache to hold them.
            if (ends.streamed)
                streamRow(ends.mirror->row(j - ends.mirrorY0), row + ends.mirrorX0, ends.mirrorX1 - ends.mirrorX0);
            else if (!ends.mirrorOnly)
                std::memcpy(ends.mirror->row(j - ends.mirrorY0), row + ends.mirrorX0,
                            std::size_t(ends.mirrorX1 - ends.mirrorX0) * 4);
        }
    };
    // Frame row j: without bands (pass -1) the whole of its work; in a band, pass 0 puts the
    // layers under the first drawing on it, pass b + 1 those between drawing b and the next.
    auto rowPass = [&](int j, std::uint32_t* row, int pass) {
        const int by = g.YScr2Bmp(origin.y() + j);
        const bool prefetch = j + 1 < y1;
        const int nextBy = prefetch ? g.YScr2Bmp(origin.y() + j + 1) : 0;
        // A row the crop cuts out of the base layer shows only the background.
        const bool baseCut = base && jobs[k0].cropped && (by < jobs[k0].crop.Top || by >= jobs[k0].crop.Bottom);
        const int baseRow = base && !baseCut ? rowIn(jobs[k0], j, by) : -1;
        // Where every layer that shows over columns x0..x1 covers them all, they go through
        // all of those layers at once (the start or background first unless the lowest of
        // them replaces it). False, nothing done, where they cannot.
        auto allAtOnce = [&](std::size_t ka, std::size_t kb, bool starts, std::size_t over, int x0, int x1) {
            TIEFrameBlender::RunLayer run[TIEFrameBlender::MaxRunLayers];
            int count = 0;
            if (!together || !runOver(jobs, over, kb, j, by, x0, x1, prefetch, nextBy, run, count)) return false;
            if (!(count > 0 && TIEFrameBlender::RunReplaces(run[0])) && over == ka && starts) {
                if (ends.start) std::memcpy(row + x0, ends.start->row(j) + x0, std::size_t(x1 - x0) * 4);
                else if (fresh) std::fill(row + x0, row + x1, background);
            }
            TIEFrameBlender::BlendRun24(run, count, row + x0, x1 - x0);
            return true;
        };
        // Layers ka..kb over the row, block by block; a pass that starts the row fills it first.
        auto layers = [&](std::size_t ka, std::size_t kb, bool starts) {
            // The row at once where it can go together: its pixels are read and written once
            // whatever its width, so blocks would only add their own work.
            if (!anyRotated && allAtOnce(ka, kb, starts, opaqueOver(jobs, ka, kb, j, by, 0, W), 0, W)) return;
            for (int x0 = 0, x1 = 0; x0 < W; x0 = x1) {
                // A short rest goes with the block before it.
                x1 = W - x0 < block + block / 2 ? W : x0 + block;
                // Nothing under an opaque layer over the whole block is read or composed.
                const std::size_t over = opaqueOver(jobs, ka, kb, j, by, x0, x1);
                if (allAtOnce(ka, kb, starts, over, x0, x1)) continue;
                std::size_t k = ka;
                if (over > ka) {
                    k = over;
                } else if (starts && ends.start) {
                    std::memcpy(row + x0, ends.start->row(j) + x0, std::size_t(x1 - x0) * 4);
                } else if (starts && fresh) {
                    if (base) k = ka + 1;
                    const Columns* c = base ? &jobs[k0].cols : nullptr;
                    const int first = c ? std::clamp(c->first, x0, x1) : x1;
                    const int last = c ? std::clamp(c->last, first, x1) : x1;
                    if (baseRow >= 0 && first < last) {
                        // Opaque lowest layer: its pixels go straight into the frame, the
                        // background only beside it.
                        std::fill(row + x0, row + first, background);
                        std::fill(row + last, row + x1, background);
                        blendUpright(jobs[k0], j, by, row, s, x0, x1);
                    } else {
                        std::fill(row + x0, row + x1, background);
                    }
                }
                for (; k < kb; ++k) {
                    if (jobs[k].rotated) blendRotated(jobs[k], g, origin, j, by, row, s, W);
                    else blendUpright(jobs[k], j, by, row, s, x0, x1);
                }
                if (prefetch) prefetchRow(jobs, over, kb, j + 1, nextBy, x0, x1);
            }
        };
        if (pass == 0) {
            layers(k0, split, true);
            return;
        }
        if (pass > 0) {
            const std::size_t from = std::clamp((*bands)[std::size_t(pass - 1)].split, k0, k1);
            const std::size_t to =
                std::size_t(pass) < bands->size() ? std::clamp((*bands)[std::size_t(pass)].split, from, k1) : k1;
            if (from < to) layers(from, to, false);
            return;
        }
        // A streamed row with one place to go, whose layers all cover it and the lowest of
        // them replaces what was there, goes there straight past the caches, without the
        // scratch row in between.
        std::uint32_t* direct = nullptr;
        if (together && ends.streamed && !ends.keep && !anyRotated) {
            if (ends.mirrorOnly) direct = ends.mirror->row(j - ends.mirrorY0);
            else if (!ends.mirror || j < ends.mirrorY0 || j >= ends.mirrorY1) direct = t.row(j);
        }
        if (direct) {
            TIEFrameBlender::RunLayer run[TIEFrameBlender::MaxRunLayers];
            int count = 0;
            if (runOver(jobs, opaqueOver(jobs, k0, k1, j, by, 0, W), k1, j, by, 0, W, prefetch, nextBy, run, count) &&
                count > 0 && TIEFrameBlender::RunReplaces(run[0])) {
                TIEFrameBlender::BlendRun24(run, count, direct, W, true);
                return;
            }
        }
        if (ends.keep) {
            // The whole row up to the kept layers first (its start is read before the kept
            // row, which may be the same memory, is written), then the layers above.
            layers(k0, split, true);
            if (ends.streamed) streamRow(ends.keep->row(j), row, W);
            else std::memcpy(ends.keep->row(j), row, std::size_t(W) * 4);
            layers(split, k1, false);
        } else {
            layers(k0, k1, true);
        }
        finish(j, row);
    };
    if (!bands) {
        for (int j = y0; j < y1; ++j) rowPass(j, rowOf(j, j), -1);
    } else {
        TIECompositor::Band band;
        band.Frame = ends.frameSize;
        band.ClientOrigin = origin;
        band.BytesPerLine = ends.streamed      ? qsizetype(W) * 4
                            : ends.mirrorOnly ? ends.mirror->bytesPerLine
                                              : t.bytesPerLine;
        for (int jb = y0; jb < y1; jb += bandRows) {
            const int je = std::min(y1, jb + bandRows);
            // Rows no drawing changes go as they would without it.
            auto meets = [&](const BandStop& b) { return b.top < je && jb < b.bottom; };
            if (std::none_of(bands->begin(), bands->end(), meets)) {
                for (int j = jb; j < je; ++j) rowPass(j, rowOf(j, jb), -1);
                continue;
            }
            for (int j = jb; j < je; ++j) rowPass(j, rowOf(j, jb), 0);
            band.Top = jb;
            band.Bottom = je;
            band.Bits = reinterpret_cast<std::uint8_t*>(rowOf(jb, jb));
            for (std::size_t b = 0; b < bands->size(); ++b) {
                const BandStop& stop = (*bands)[b];
                if (meets(stop)) (*ends.drawRows)(stop.layer, band);
                for (int j = jb; j < je; ++j) rowPass(j, rowOf(j, jb), int(b) + 1);
            }
            for (int j = jb; j < je; ++j) finish(j, rowOf(j, jb));
        }
    }
#if defined(__x86_64__)
    if (ends.streamed) _mm_sfence();
#endif
}

}  // namespace

const TIEBitmap* TIECompositor::SoleOpaqueLayer(const std::vector<const TIELayer*>& layers, int width, int height) {
    for (std::size_t i = layers.size(); i-- > 0;) {
        const TIELayer* l = layers[i];
        if (!drawable(l) || weightOf(*l) == 0) continue;
        const TIEBitmap* b = l->Bitmap();
        const bool covers = !l->IsRotated() && l->Width() == b->Width() && l->Height() == b->Height() &&
                            l->PosX == 0 && l->PosY == 0 && l->Width() == width && l->Height() == height;
        if (weightOf(*l) != 255 || maskOf(layers, i) || !covers || (l->Cropped && i > 0) ||
            l->Operation != ielNormal || b->PixelFormat() != ie24RGB || b->HasAlphaChannel())
            return nullptr;
        return b;
    }
    return nullptr;
}

void TIECompositor::Compose(QImage& frame, QPoint clientOrigin, const std::vector<const TIELayer*>& layers,
                            const TIEViewGeometry& geometry, TColor background, const AfterLayer* afterLayerOrNull,
                            bool smoothRotation, int resumeAfter, const Rows* rowsOrNull) {
    if (frame.isNull()) return;
    if (frame.format() != QImage::Format_RGB32) frame = frame.convertToFormat(QImage::Format_RGB32);
    const int W = frame.width(), H = frame.height();
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const TIELayer* l = layers[i];
        if (int(i) <= resumeAfter || !drawable(l)) continue;
        Job job;
        job.index = int(i);
        job.layer = l;
        job.bitmap = l->Bitmap();
        job.weight = weightOf(*l);
        if (job.weight == 0) continue;
        job.maskOrNull = maskOf(layers, i);
        const TIEBitmap& own = *l->Bitmap();
        const bool stretched = l->Width() != own.Width() || l->Height() != own.Height();
        const bool filtered = stretched && l->UseResampleFilter && l->ResampleFilter != rfNone &&
                              l->ResampleFilter != rfNearest && l->Width() > 0 && l->Height() > 0;
        job.rotated = l->IsRotated();
        job.smooth = job.rotated && smoothRotation;
        if (job.rotated) {
            if (filtered && (long long)l->Width() * l->Height() <= ResampledLayerLimit) {
                auto copy = std::make_shared<TIEBitmap>();
                if (copy->Allocate(l->Width(), l->Height(), own.PixelFormat())) {
                    own.StretchRectTo(*copy, TRect(0, 0, l->Width(), l->Height()),
                                      TRect(0, 0, own.Width(), own.Height()), l->ResampleFilter, true);
                    job.resampled = copy;
                    job.bitmap = copy.get();
                }
            }
            const double rad = l->Rotate * 3.14159265358979323846 / 180.0;
            job.cosA = std::cos(rad);
            job.sinA = std::sin(rad);
            job.cx = l->PosX + l->Width() * l->RotateCenterX;
            job.cy = l->PosY + l->Height() * l->RotateCenterY;
        } else {
            if (!filtered || !pickShownPixels(job, W, H, clientOrigin, geometry))
                job.cols = columnsFor(*l, *job.bitmap, W, clientOrigin.x(), geometry);
            if (job.maskOrNull)
                job.maskCols = columnsFor(*job.maskOrNull, *job.maskOrNull->Bitmap(), W, clientOrigin.x(), geometry);
        }
        if (l->Cropped && i > 0 && layers[0]) {
            job.cropped = true;
            job.crop = layers[0]->Rect();
            if (!job.rotated) {
                // Frame columns show bitmap columns in order: the crop keeps one run of them.
                Columns& c = job.cols;
                while (c.first < c.last && geometry.XScr2Bmp(clientOrigin.x() + c.first) < job.crop.Left) ++c.first;
                while (c.last > c.first && geometry.XScr2Bmp(clientOrigin.x() + c.last - 1) >= job.crop.Right) --c.last;
            }
        }
        job.opaqueBase = jobs.empty() && !job.rotated && !job.maskOrNull && job.weight == 255 &&
                         l->Operation == ielNormal && job.bitmap->PixelFormat() == ie24RGB &&
                         !job.bitmap->HasAlphaChannel();
        job.opaque = !job.rotated && !job.maskOrNull && job.weight == 255 && l->Operation == ielNormal &&
                     !job.bitmap->HasAlphaChannel();
        jobs.push_back(std::move(job));
    }
    const QRgb bg = TColorToQRgb(background == clNone ? clWhite : background);
    const Target target{frame.bits(), frame.bytesPerLine(), W};
    // The rows' start and mirror, checked against the frame.
    Target start, mirror;
    RowEnds firstEnds, lastEnds;
    if (rowsOrNull && rowsOrNull->StartFrom && resumeAfter >= 0) {
        const QImage& s = *rowsOrNull->StartFrom;
        if (s.size() == frame.size() && s.depth() == 32) {
            start = Target{const_cast<std::uint8_t*>(s.constBits()), s.bytesPerLine(), W};
            firstEnds.start = &start;
        }
    }
    const QRect mirrored = rowsOrNull && rowsOrNull->MirrorBits ? rowsOrNull->Mirror.intersected(frame.rect()) : QRect();
    if (!mirrored.isEmpty()) {
        mirror = Target{rowsOrNull->MirrorBits, rowsOrNull->MirrorBytesPerLine, mirrored.width()};
        lastEnds.mirror = &mirror;
        lastEnds.mirrorX0 = mirrored.left();
        lastEnds.mirrorX1 = mirrored.right() + 1;
        lastEnds.mirrorY0 = mirrored.top();
        lastEnds.mirrorY1 = mirrored.bottom() + 1;
    }
    const int chunks = TIEParallel::ChunksFor((long long)W * H);
    auto run = [&](std::size_t k0, std::size_t k1, bool fresh, const RowEnds& ends) {
        TIEParallel::ForRows(H, chunks, [&](int y0, int y1, int) {
            composeRows(target, clientOrigin, jobs, k0, k1, fresh, geometry, bg, y0, y1, ends);
        });
    };
    // The drawing that goes onto bands of rows, from the layer resumed after up, with the
    // frame rows it may change (one layer's areas joined).
    std::vector<BandStop> bandLayers;
    if (afterLayerOrNull && afterLayerOrNull->DrawRows)
        for (const AfterLayer::BandLayer& b : afterLayerOrNull->BandLayers) {
            const QRect area = b.Area.intersected(frame.rect());
            if (b.Layer < 0 || b.Layer < resumeAfter || area.isEmpty()) continue;
            auto same = std::find_if(bandLayers.begin(), bandLayers.end(),
                                     [&](const BandStop& s) { return s.layer == b.Layer; });
            if (same == bandLayers.end()) {
                bandLayers.push_back({0, b.Layer, area.top(), area.bottom() + 1});
            } else {
                same->top = std::min(same->top, area.top());
                same->bottom = std::max(same->bottom, area.bottom() + 1);
            }
        }
    std::sort(bandLayers.begin(), bandLayers.end(),
              [](const BandStop& a, const BandStop& b) { return a.layer < b.layer; });
    // That of the layers above `above` and under `under`, where each falls among the jobs,
    // goes onto the bands of one run.
    auto bandsBetween = [&](long long above, long long under) {
        std::vector<BandStop> in;
        for (BandStop b : bandLayers) {
            if (b.layer <= above || b.layer >= under) continue;
            while (b.split < jobs.size() && jobs[b.split].index <= b.layer) ++b.split;
            in.push_back(b);
        }
        return in;
    };
    auto withBands = [&](RowEnds ends, const std::vector<BandStop>& in) {
        if (!in.empty()) {
            ends.bands = &in;
            ends.drawRows = &afterLayerOrNull->DrawRows;
            ends.frameSize = frame.size();
        }
        return ends;
    };
    constexpr long long Below = -(1LL << 40), Above = 1LL << 40;
    long long lastStop = Below;
    // Layers up to each layer that has drawing of its own, then that drawing, and so on.
    std::size_t done = 0;
    bool fresh = resumeAfter < 0;
    bool ranBefore = false;
    if (afterLayerOrNull && afterLayerOrNull->Draw) {
        std::vector<int> stops = afterLayerOrNull->Layers;
        std::sort(stops.begin(), stops.end());
        stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
        for (int stop : stops) {
            if (stop < 0 || stop < resumeAfter) continue;
            std::size_t upTo = done;
            while (upTo < jobs.size() && jobs[upTo].index <= stop) ++upTo;
            const std::vector<BandStop> in = bandsBetween(lastStop, stop);
            if (fresh || firstEnds.start || upTo > done || !in.empty())
                run(done, upTo, fresh, withBands(firstEnds, in));
            ranBefore = true;
            fresh = false;
            firstEnds.start = nullptr;
            done = upTo;
            lastStop = stop;
            if (afterLayerOrNull->Before) afterLayerOrNull->Before(stop, frame);
            if (std::any_of(bandLayers.begin(), bandLayers.end(), [&](const BandStop& b) { return b.layer == stop; })) {
                // Drawing in both forms after one layer: the bands' share over the whole frame first.
                TIEParallel::ForRows(H, chunks, [&](int y0, int y1, int) {
                    TIECompositor::Band band;
                    band.Top = y0;
                    band.Bottom = y1;
                    band.Bits = target.bits + y0 * target.bytesPerLine;
                    band.BytesPerLine = target.bytesPerLine;
                    band.Frame = frame.size();
                    band.ClientOrigin = clientOrigin;
                    afterLayerOrNull->DrawRows(stop, band);
                });
            }
            afterLayerOrNull->Draw(stop, frame, clientOrigin);
        }
    }
    const std::vector<BandStop> lastBands = bandsBetween(lastStop, Above);
    // The last run mirrors the finished rows (even with no layer left to compose), and
    // keeps them where asked.
    Target keep;
    if (rowsOrNull && rowsOrNull->KeepBits && !(afterLayerOrNull && afterLayerOrNull->Draw) && bandLayers.empty() &&
        rowsOrNull->KeepAfter > resumeAfter) {
        keep = Target{rowsOrNull->KeepBits, rowsOrNull->KeepBytesPerLine, W};
        lastEnds.keep = &keep;
        lastEnds.keepSplit = done;
        while (lastEnds.keepSplit < jobs.size() && jobs[lastEnds.keepSplit].index <= rowsOrNull->KeepAfter)
            ++lastEnds.keepSplit;
    }
    lastEnds.start = firstEnds.start;
    lastEnds.streamed = !ranBefore && (fresh || lastEnds.start) && (long long)W * H >= StreamedFrame;
    // The frame left as it was only where each row is made anew in this one run.
    lastEnds.mirrorOnly = rowsOrNull && rowsOrNull->MirrorOnly && lastEnds.mirror &&
                          rowsOrNull->Mirror == frame.rect() && !ranBefore && (fresh || lastEnds.start);
    if (fresh || lastEnds.start || lastEnds.mirror || lastEnds.keep || done < jobs.size() || !lastBands.empty())
        run(done, jobs.size(), fresh, withBands(lastEnds, lastBands));
}

namespace {

// Frame rows first..first + rows into 24-bit bitmap rows from destRow on; with clearPadding
// the bytes after each row's pixels become zero too (as in a newly made bitmap).
void repackRows(const QImage& frame, int first, int rows, TIEBitmap& dest, int destRow, bool clearPadding = false) {
    const int W = frame.width();
    const std::size_t pixelBytes = std::size_t(W) * 3;
    for (int j = 0; j < rows; ++j) {
        const std::uint8_t* s = frame.constScanLine(first + j);
        std::uint8_t* d = dest.ScanLine(destRow + j);
        if (clearPadding) std::memset(d + pixelBytes, 0, std::size_t(dest.RowLen()) - pixelBytes);
        for (int x = 0; x < W; ++x, s += 4, d += 3) { d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; }
    }
}

// True when every layer shows its bitmap upright at its own size: a band of rows then
// composes exactly as those rows of a whole frame would (only a stretched or turned layer
// prepares pixels for the frame as a whole).
bool composesByRows(const std::vector<const TIELayer*>& layers) {
    for (const TIELayer* l : layers) {
        if (!l) continue;
        const TIEBitmap* b = l->Bitmap();
        if (l->IsRotated() || (b && (l->Width() != b->Width() || l->Height() != b->Height()))) return false;
    }
    return true;
}

// Composes area into dest (already area's size, 24-bit) a few rows at a time, each band in
// a small frame of its thread's that stays in the cache and goes straight into dest's rows:
// no frame of the whole area is made, and the bands run side by side. A band reads, of
// every layer, only the rows it shows, so dest may be the lowest layer's own bitmap when
// that layer covers area one to one.
// Rows [y0, y1) of area composed into the same rows of dest, on the calling thread.
void composeRowRange(const std::vector<const TIELayer*>& layers, const TRect& area, TColor background, TIEBitmap& dest,
                     int y0, int y1, bool clearPadding) {
    const int W = area.Width();
    // Small enough for Compose to keep on the calling thread.
    const int bandRows = std::max(1, 65535 / W);
    TIEViewGeometry g;
    g.ViewX = area.Left;
    g.ViewY = area.Top;
    thread_local std::vector<std::uint32_t> memory;
    memory.resize(std::size_t(W) * std::size_t(bandRows));
    for (int y = y0; y < y1; y += bandRows) {
        const int rows = std::min(bandRows, y1 - y);
        QImage frame(reinterpret_cast<uchar*>(memory.data()), W, rows, qsizetype(W) * 4, QImage::Format_RGB32);
        TIECompositor::Compose(frame, QPoint(0, y), layers, g, background);
        repackRows(frame, 0, rows, dest, y, clearPadding);
    }
}

void composeByRows(const std::vector<const TIELayer*>& layers, const TRect& area, TColor background, TIEBitmap& dest,
                   bool clearPadding = false) {
    const int W = area.Width(), H = area.Height();
    TIEParallel::ForRows(H, TIEParallel::ChunksFor((long long)W * H), [&](int y0, int y1, int) {
        composeRowRange(layers, area, background, dest, y0, y1, clearPadding);
    });
}

}  // namespace

bool TIECompositor::ComposeToBitmap(const std::vector<const TIELayer*>& layers, const TRect& area,
                                    TColor background, TIEBitmap& dest) {
    if (area.IsEmpty() || !dest.Allocate(area.Width(), area.Height(), ie24RGB)) return false;
    if (composesByRows(layers)) {
        composeByRows(layers, area, background, dest);
        return true;
    }
    const int W = area.Width(), H = area.Height();
    // The frame's memory is a bitmap's (4 bytes a pixel): a large one comes in 2 MB pages,
    // so filling it costs a few dozen page faults instead of one per 4 KB.
    TIEBitmap frameMemory;
    if (!frameMemory.Allocate(W, H, ie32f)) return false;
    QImage frame(frameMemory.Bits(), W, H, frameMemory.RowLen(), QImage::Format_RGB32);
    if (frame.isNull()) return false;
    TIEViewGeometry g;
    g.ViewX = area.Left;
    g.ViewY = area.Top;
    Compose(frame, QPoint(0, 0), layers, g, background);
    TIEParallel::ForRows(H, TIEParallel::ChunksFor((long long)W * H), [&](int y0, int y1, int) {
        repackRows(frame, y0, y1 - y0, dest, y0);
    });
    return true;
}

bool TIECompositor::ComposesOntoLowest(const std::vector<const TIELayer*>& layers, const TRect& area) {
    if (layers.empty() || !layers[0] || area.IsEmpty() || !composesByRows(layers)) return false;
    const TIEBitmap* b = layers[0]->Bitmap();
    return b && b->PixelFormat() == ie24RGB && !b->HasAlphaChannel() && b->Width() == area.Width() &&
           b->Height() == area.Height() && layers[0]->Rect() == area;
}

bool TIECompositor::ComposeOntoLowest(const std::vector<const TIELayer*>& layers, const TRect& area,
                                      TColor background, TIEBitmap& lowest) {
    if (!ComposesOntoLowest(layers, area) || layers[0]->Bitmap() != &lowest) return false;
    composeByRows(layers, area, background, lowest, true);
    return true;
}

void TIECompositor::ComposeRowsOntoLowest(const std::vector<const TIELayer*>& layers, const TRect& area,
                                          TColor background, TIEBitmap& lowest, int top, int bottom) {
    top = std::max(top, 0);
    bottom = std::min(bottom, area.Height());
    if (top < bottom) composeRowRange(layers, area, background, lowest, top, bottom, true);
}
