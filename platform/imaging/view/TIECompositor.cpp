#include "imaging/view/TIECompositor.h"

#include "imaging/TIEBlender.h"
#include "imaging/TIEParallel.h"
#include "imaging/view/TIELayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A stretched layer shown with its own filter is resampled whole at its shown size, up to
// this many pixels; beyond it the layer is shown nearest-pixel.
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
    const TIELayer* layer = nullptr;
    const TIEBitmap* bitmap = nullptr;        // the layer's bitmap, or its resampled copy
    std::shared_ptr<TIEBitmap> resampled;     // a copy at the shown size, with the layer's filter
    const TIELayer* maskOrNull = nullptr;
    Columns cols;
    Columns maskCols;
    int weight = 255;
    bool rotated = false;
    bool opaqueBase = false;  // the lowest layer, drawn as is: it replaces the background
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

bool drawable(const TIELayer* l) {
    if (!l || !l->Visible || l->IsMask) return false;
    const TIEBitmap* b = l->Bitmap();
    return b && !b->IsEmpty() && (b->PixelFormat() == ie24RGB || b->PixelFormat() == ie8g);
}

struct Scratch {
    std::vector<std::uint8_t> top;
    std::vector<std::uint8_t> alpha;
};

void composeRows(QImage& frame, QPoint origin, const std::vector<Job>& jobs, const TIEViewGeometry& g,
                 QRgb background, int y0, int y1, Scratch& s) {
    const int W = frame.width();
    s.top.resize(std::size_t(W) * 3);
    s.alpha.resize(std::size_t(W));
    for (int j = y0; j < y1; ++j) {
        QRgb* row = reinterpret_cast<QRgb*>(frame.scanLine(j));
        std::uint8_t* rowBytes = reinterpret_cast<std::uint8_t*>(row);
        const int by = g.YScr2Bmp(origin.y() + j);
        std::size_t firstJob = 0;
        const int baseRow = !jobs.empty() && jobs[0].opaqueBase ? layerRow(*jobs[0].layer, *jobs[0].bitmap, by) : -1;
        if (baseRow >= 0 && jobs[0].cols.first < jobs[0].cols.last) {
            // Opaque lowest layer: its pixels go straight into the frame, the background
            // only beside it.
            const Columns& c = jobs[0].cols;
            std::fill(row, row + c.first, background);
            std::fill(row + c.last, row + W, background);
            const std::uint8_t* src = jobs[0].bitmap->ScanLine(baseRow);
            for (int i = c.first; i < c.last; ++i) {
                const std::uint8_t* p = src + c.lx[std::size_t(i)] * 3;
                row[i] = 0xFF000000u | (QRgb(p[2]) << 16) | (QRgb(p[1]) << 8) | p[0];
            }
            firstJob = 1;
        } else {
            std::fill(row, row + W, background);
        }
        for (std::size_t k = firstJob; k < jobs.size(); ++k) {
            const Job& job = jobs[k];
            const TIELayer& l = *job.layer;
            const TIEBitmap& b = *job.bitmap;
            const TIEBitmap* a = b.AlphaChannelOrNull();
            const bool grey = b.PixelFormat() == ie8g;
            if (job.rotated) {
                // Inverse of the display rotation, per pixel, sampled at pixel centres.
                const double fy = g.YScr2BmpF(origin.y() + j + 0.5);
                int first = -1, last = -1;
                const int bw = b.Width(), bh = b.Height();
                const double sx = double(bw) / std::max(1, l.Width()), sy = double(bh) / std::max(1, l.Height());
                for (int i = 0; i < W; ++i) {
                    const double fx = g.XScr2BmpF(origin.x() + i + 0.5);
                    const double dx = fx - job.cx, dy = fy - job.cy;
                    const double ux = job.cx + dx * job.cosA - dy * job.sinA - l.PosX;
                    const double uy = job.cy + dx * job.sinA + dy * job.cosA - l.PosY;
                    const int lx = int(std::floor(ux * sx)), ly = int(std::floor(uy * sy));
                    std::uint8_t* t = s.top.data() + std::size_t(i) * 3;
                    if (lx < 0 || ly < 0 || lx >= bw || ly >= bh) { s.alpha[std::size_t(i)] = 0; continue; }
                    if (first < 0) first = i;
                    last = i + 1;
                    const std::uint8_t* p = b.ScanLine(ly);
                    if (grey) { t[0] = t[1] = t[2] = p[lx]; }
                    else { t[0] = p[lx * 3]; t[1] = p[lx * 3 + 1]; t[2] = p[lx * 3 + 2]; }
                    s.alpha[std::size_t(i)] = a ? a->ScanLine(ly)[lx] : 255;
                }
                if (first >= 0)
                    TIEBlender::BlendRow(l.Operation, s.top.data() + first * 3, s.alpha.data() + first, job.weight,
                                         rowBytes + first * 4, 4, last - first, by);
                continue;
            }
            const Columns& c = job.cols;
            if (c.first >= c.last) continue;
            const int ly = layerRow(l, b, by);
            if (ly < 0) continue;
            const std::uint8_t* src = b.ScanLine(ly);
            const std::uint8_t* srcA = a ? a->ScanLine(ly) : nullptr;
            const int n = c.last - c.first;
            const int* lx = c.lx.data() + c.first;
            const std::uint8_t* top;
            const std::uint8_t* alpha;
            const std::uint8_t* maskRow = nullptr;
            if (job.maskOrNull) {
                const int my = layerRow(*job.maskOrNull, *job.maskOrNull->Bitmap(), by);
                if (my >= 0) maskRow = job.maskOrNull->Bitmap()->ScanLine(my);
            }
            if (c.contiguous && !grey && !job.maskOrNull) {
                top = src + lx[0] * 3;
                alpha = srcA ? srcA + lx[0] : nullptr;
            } else if (!grey && !job.maskOrNull) {
                TIEBlender::BlendRowIndexed(l.Operation, src, lx, srcA, job.weight, rowBytes + c.first * 4, 4, n, by);
                continue;
            } else {
                std::uint8_t* t = s.top.data();
                if (grey) {
                    for (int k = 0; k < n; ++k, t += 3) t[0] = t[1] = t[2] = src[lx[k]];
                } else {
                    for (int k = 0; k < n; ++k, t += 3) {
                        const std::uint8_t* p = src + lx[k] * 3;
                        t[0] = p[0]; t[1] = p[1]; t[2] = p[2];
                    }
                }
                top = s.top.data();
                alpha = nullptr;
                if (srcA || job.maskOrNull) {
                    std::uint8_t* al = s.alpha.data();
                    for (int k = 0; k < n; ++k) al[k] = srcA ? srcA[lx[k]] : 255;
                    if (job.maskOrNull) {
                        // Outside its mask layer a layer is hidden.
                        const int* mx = job.maskCols.lx.data() + c.first;
                        const bool maskGrey = job.maskOrNull->Bitmap()->PixelFormat() == ie8g;
                        for (int k = 0; k < n; ++k) {
                            int m = 0;
                            if (maskRow && mx[k] >= 0) m = maskGrey ? maskRow[mx[k]] : maskRow[mx[k] * 3 + 1];
                            al[k] = std::uint8_t((al[k] * m + 127) / 255);
                        }
                    }
                    alpha = al;
                }
            }
            TIEBlender::BlendRow(l.Operation, top, alpha, job.weight, rowBytes + c.first * 4, 4, n, by);
        }
    }
}

}  // namespace

void TIECompositor::Compose(QImage& frame, QPoint clientOrigin, const std::vector<const TIELayer*>& layers,
                            const TIEViewGeometry& geometry, TColor background) {
    if (frame.isNull()) return;
    if (frame.format() != QImage::Format_RGB32) frame = frame.convertToFormat(QImage::Format_RGB32);
    const int W = frame.width(), H = frame.height();
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const TIELayer* l = layers[i];
        if (!drawable(l)) continue;
        Job job;
        job.layer = l;
        job.bitmap = l->Bitmap();
        const TIEBitmap& own = *l->Bitmap();
        const bool stretched = l->Width() != own.Width() || l->Height() != own.Height();
        if (stretched && l->UseResampleFilter && l->ResampleFilter != rfNone && l->ResampleFilter != rfNearest &&
            l->Width() > 0 && l->Height() > 0 && (long long)l->Width() * l->Height() <= ResampledLayerLimit) {
            auto copy = std::make_shared<TIEBitmap>();
            if (copy->Allocate(l->Width(), l->Height(), own.PixelFormat())) {
                own.StretchRectTo(*copy, TRect(0, 0, l->Width(), l->Height()), TRect(0, 0, own.Width(), own.Height()),
                                  l->ResampleFilter, true);
                job.resampled = copy;
                job.bitmap = copy.get();
            }
        }
        const double opacity = std::isfinite(l->Opacity) ? std::clamp(l->Opacity, 0.0, 1.0) : 1.0;
        job.weight = std::clamp(int(std::lround(std::clamp(l->Transparency, 0, 255) * opacity)), 0, 255);
        if (job.weight == 0) continue;
        if (i + 1 < layers.size() && layers[i + 1] && layers[i + 1]->IsMask && !layers[i + 1]->Bitmap()->IsEmpty())
            job.maskOrNull = layers[i + 1];
        job.rotated = std::fmod(l->Rotate, 360.0) != 0.0;
        if (job.rotated) {
            const double rad = l->Rotate * 3.14159265358979323846 / 180.0;
            job.cosA = std::cos(rad);
            job.sinA = std::sin(rad);
            job.cx = l->PosX + l->Width() * l->RotateCenterX;
            job.cy = l->PosY + l->Height() * l->RotateCenterY;
        } else {
            job.cols = columnsFor(*l, *job.bitmap, W, clientOrigin.x(), geometry);
            if (job.maskOrNull)
                job.maskCols = columnsFor(*job.maskOrNull, *job.maskOrNull->Bitmap(), W, clientOrigin.x(), geometry);
        }
        job.opaqueBase = jobs.empty() && !job.rotated && !job.maskOrNull && job.weight == 255 &&
                         l->Operation == ielNormal && job.bitmap->PixelFormat() == ie24RGB &&
                         !job.bitmap->HasAlphaChannel();
        jobs.push_back(std::move(job));
    }
    const QRgb bg = TColorToQRgb(background == clNone ? clWhite : background);
    const int chunks = TIEParallel::ChunksFor((long long)W * H);
    std::vector<Scratch> scratch(static_cast<std::size_t>(chunks));
    TIEParallel::ForRows(H, chunks, [&](int y0, int y1, int k) {
        composeRows(frame, clientOrigin, jobs, geometry, bg, y0, y1, scratch[std::size_t(k)]);
    });
}

bool TIECompositor::ComposeToBitmap(const std::vector<const TIELayer*>& layers, const TRect& area,
                                    TColor background, TIEBitmap& dest) {
    if (area.IsEmpty() || !dest.Allocate(area.Width(), area.Height(), ie24RGB)) return false;
    QImage frame(area.Width(), area.Height(), QImage::Format_RGB32);
    if (frame.isNull()) return false;
    TIEViewGeometry g;
    g.ViewX = area.Left;
    g.ViewY = area.Top;
    Compose(frame, QPoint(0, 0), layers, g, background);
    for (int y = 0; y < area.Height(); ++y) {
        const std::uint8_t* s = frame.constScanLine(y);
        std::uint8_t* d = dest.ScanLine(y);
        for (int x = 0; x < area.Width(); ++x, s += 4, d += 3) { d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; }
    }
    return true;
}
