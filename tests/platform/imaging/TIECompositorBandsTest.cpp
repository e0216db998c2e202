// Drawing between layers handed to the compositor in its band form (DrawRows, run on bands of
// rows while they are composed) must land exactly as the same drawing handed in whole (Draw,
// run on the frame between the runs of layers): after the layers under it and the drawing
// after them, under the layers above, on frames composed in place and on frames streamed out
// from scratch bands, and only within the area it names.
#include "TestBitmaps.h"
#include "imaging/view/TIECompositor.h"
#include "imaging/view/TIELayer.h"

#include <QImage>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A drawing that depends on what lies under it: each pixel of area turned into its
// complement, then tinted (a drawing run twice, or at the wrong time, shows).
void drawOnto(int tint, const QRect& area, int top, int bottom, std::uint8_t* (*rowAt)(void*, int), void* at,
              int frameWidth) {
    const QRect r = area.intersected(QRect(0, top, frameWidth, bottom - top));
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* p = reinterpret_cast<std::uint32_t*>(rowAt(at, y));
        for (int x = r.left(); x <= r.right(); ++x) p[x] = (p[x] ^ 0x00FFFFFFu) + std::uint32_t(tint);
    }
}

std::uint8_t* bandRow(void* band, int y) { return static_cast<TIECompositor::Band*>(band)->Row(y); }
std::uint8_t* frameRow(void* frame, int y) { return static_cast<QImage*>(frame)->scanLine(y); }

std::string firstDifference(const QImage& a, const QImage& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return "at " + std::to_string(x) + ", " + std::to_string(y);
    return {};
}

}  // namespace

TEST(TIECompositorBands, DrawingOnBandsLandsAsTheWholeFramesDrawing) {
    struct Case {
        const char* what;
        QSize frame;
        std::vector<int> banded;  // layers whose drawing goes onto bands
        std::vector<int> whole;   // and those whose drawing goes whole
        bool painted;             // the rows mirrored into a painted image alone
    };
    const Case cases[] = {
        {"small, between layers", {90, 70}, {0, 1}, {}, false},
        {"small, over all", {90, 70}, {2}, {}, true},
        {"small, both forms mixed", {90, 70}, {0, 2}, {1}, false},
        {"small, one layer in both forms", {90, 70}, {1}, {1}, false},
        {"large, between layers", {1100, 1000}, {0, 1}, {}, false},
        {"large, over all, painted alone", {1100, 1000}, {2}, {}, true},
        {"large, both forms mixed", {1100, 1000}, {0}, {2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int W = c.frame.width(), H = c.frame.height();
        std::mt19937 rng(11);
        TIELayer base(nullptr), middle(nullptr), upper(nullptr);
        base.Bitmap()->Allocate(W, H);
        fillRandom(*base.Bitmap(), rng);
        middle.Bitmap()->Allocate(W / 2, H / 2);
        fillRandom(*middle.Bitmap(), rng);
        fillAlpha(*middle.Bitmap()->AlphaChannel(), rng);
        middle.PosX = W / 5;
        middle.PosY = H / 6;
        upper.Bitmap()->Allocate(W / 3, H / 3);
        fillRandom(*upper.Bitmap(), rng);
        upper.PosX = W / 2;
        upper.PosY = H / 2;
        const std::vector<const TIELayer*> layers{&base, &middle, &upper};
        TIEViewGeometry g;
        // Each layer's drawing covers its own part of the frame, overlapping the layers; the
        // two forms tint differently.
        auto areaOf = [&](int layer) { return QRect(W / 8 + layer * W / 5, H / 9 + layer * H / 7, W / 3, H / 2); };
        auto bandTint = [](int layer) { return layer * 17 + 1; };
        auto wholeTint = [](int layer) { return layer * 17 + 5; };

        // The reference: all of the drawing handed in whole.
        QImage want(c.frame, QImage::Format_RGB32);
        TIECompositor::AfterLayer whole;
        whole.Layers = c.banded;
        whole.Layers.insert(whole.Layers.end(), c.whole.begin(), c.whole.end());
        whole.Draw = [&](int layer, QImage& f, QPoint) {
            // A layer in both lists: the banded drawing first.
            for (int l : c.banded) {
                if (l == layer) drawOnto(bandTint(layer), areaOf(layer), 0, H, frameRow, &f, W);
            }
            for (int l : c.whole) {
                if (l == layer) drawOnto(wholeTint(layer), areaOf(layer), 0, H, frameRow, &f, W);
            }
        };
        TIECompositor::Compose(want, QPoint(0, 0), layers, g, clWhite, &whole);

        QImage frame(c.frame, QImage::Format_RGB32);
        frame.fill(Qt::black);
        QImage painted(c.frame, QImage::Format_RGB32);
        painted.fill(Qt::magenta);
        TIECompositor::AfterLayer hook;
        hook.Layers = c.whole;
        hook.Draw = [&](int layer, QImage& f, QPoint) {
            drawOnto(wholeTint(layer), areaOf(layer), 0, H, frameRow, &f, W);
        };
        for (int l : c.banded) hook.BandLayers.push_back({l, areaOf(l)});
        hook.DrawRows = [&](int layer, const TIECompositor::Band& band) {
            EXPECT_EQ(band.Frame, c.frame);
            TIECompositor::Band b = band;
            drawOnto(bandTint(layer), areaOf(layer), band.Top, band.Bottom, bandRow, &b, W);
        };
        TIECompositor::Rows rows;
        rows.Mirror = frame.rect();
        rows.MirrorBits = painted.bits();
        rows.MirrorBytesPerLine = painted.bytesPerLine();
        rows.MirrorOnly = c.painted;
        TIECompositor::Compose(frame, QPoint(0, 0), layers, g, clWhite, &hook, false, -1, &rows);
        EXPECT_EQ(firstDifference(painted, want), "");
        if (!c.painted) {
            EXPECT_EQ(firstDifference(frame, want), "");
        }
    }
}
