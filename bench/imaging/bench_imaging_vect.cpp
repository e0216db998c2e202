// Selection and vector-object cases, read as pairs, ours first and the reference after it:
// - a view carrying a 40 x 40 warp mesh (frame, segments and grips: 4642 objects) repainted,
//   against the same view without objects, timed in turn (counter `ratio`);
// - the magic wand on a 4000 x 3000 image against cv::floodFill with the same tolerance,
//   both in one bench that prints `ratio` (ours / floodFill).
#include "imaging/view/TIEMagicWand.h"
#include "imaging/view/TImageEnVect.h"
#include "../SideBySide.h"

#include <QPainter>
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>

namespace {

constexpr int MeshW = 1600, MeshH = 1000;

TIEBitmap meshBackground() {
    TIEBitmap b(MeshW, MeshH);
    for (int y = 0; y < MeshH; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < MeshW; ++x, p += 3) {
            p[0] = std::uint8_t(x * 3);
            p[1] = std::uint8_t(y * 5);
            p[2] = std::uint8_t(x ^ y);
        }
    }
    return b;
}

// The objects the mesh assistant builds for 40 x 40 tiles on the layer.
void addMesh(TImageEnVect& v, int tiles) {
    const double tw = double(MeshW) / tiles, th = double(MeshH) / tiles;
    auto nearest = [](double d) { return int(std::nearbyint(d)); };
    int h = v.AddNewObject(iekBOX, TRect(0, 0, MeshW, MeshH), TColor(0x008000));
    v.SetObjStyle(h, ievsVisible);
    for (int c = 0; c < tiles - 1; ++c)
        for (int s = 0; s < tiles; ++s) {
            h = v.AddNewObject(iekLINE, TRect(nearest((c + 1) * tw), nearest(s * th), nearest((c + 1) * tw) + 1,
                                              nearest(s * th) + int(th)),
                               TColor(0x008000));
            v.SetObjStyle(h, ievsVisible);
        }
    for (int r = 0; r < tiles - 1; ++r)
        for (int k = 0; k < tiles; ++k) {
            h = v.AddNewObject(iekLINE, TRect(nearest(k * tw), nearest((r + 1) * th), nearest(k * tw) + int(tw),
                                              nearest((r + 1) * th) + 1),
                               TColor(0x008000));
            v.SetObjStyle(h, ievsVisible);
        }
    for (int c = 0; c < tiles - 1; ++c)
        for (int r = 0; r < tiles - 1; ++r) {
            const int x = nearest((c + 1) * tw), y = nearest((r + 1) * th);
            h = v.AddNewObject(iekBOX, TRect(x - 5, y - 5, x + 5, y + 5), clBlack);
            v.SetObjBrushStyle(h, bsSolid);
            v.SetObjBrushColor(h, TColor(0x00FFFF));
            v.SetObjName(h, "SPEC_GRIPS");
            v.SetObjStyle(h, ievsVisible);
        }
}

struct MeshViews {
    std::unique_ptr<TImageEnVect> withMesh, without;
    MeshViews() {
        for (auto* v : {&withMesh, &without}) {
            *v = std::make_unique<TImageEnVect>();
            (*v)->SetScrollBars(false);
            (*v)->resize(MeshW, MeshH);
            (*v)->show();
            *(*v)->IEBitmap() = meshBackground();
            (*v)->Update();
        }
        addMesh(*withMesh, 40);
    }
    static MeshViews& get() {
        // Never destroyed: widgets must not be torn down after the application is gone.
        static MeshViews* m = new MeshViews;
        return *m;
    }
};

QImage& frame() {
    static QImage f(MeshW, MeshH, QImage::Format_RGB32);
    return f;
}

void repaintOnce(TImageEnVect& v) {
    v.Refresh();  // a full repaint: layers composed again, objects drawn again
    QPainter p(&frame());
    v.PaintTo(p, QRect(0, 0, MeshW, MeshH));
}

// The view with the mesh repainted, beside the same view without objects (counter `ratio`).
void BM_RepaintWithWarpMesh(benchmark::State& state) {
    MeshViews& m = MeshViews::get();
    SideBySide side(state);
    for (auto _ : state) {
        side.ours([&] { repaintOnce(*m.withMesh); });
        side.reference([&] { repaintOnce(*m.without); });
    }
    state.counters["objects"] = m.withMesh->ObjectsCount();
}

// 4000 x 3000: noisy grey-green ground with darker blobs; the wand starts on the ground.
constexpr int WandW = 4000, WandH = 3000, Tolerance = 20;
const TIEBitmap& wandImage() {
    static const TIEBitmap img = [] {
        TIEBitmap b(WandW, WandH);
        std::uint32_t seed = 12345;
        for (int y = 0; y < WandH; ++y) {
            std::uint8_t* p = b.ScanLine(y);
            for (int x = 0; x < WandW; ++x, p += 3) {
                seed = seed * 1664525u + 1013904223u;
                const int n = int(seed >> 28) - 8;  // -8..7
                const bool blob = ((x / 200) + (y / 150)) % 5 == 0 && (x % 200) > 40 && (y % 150) > 30;
                const int base = blob ? 60 : 150;
                p[0] = std::uint8_t(base + n);
                p[1] = std::uint8_t(base + 20 + n);
                p[2] = std::uint8_t(base - 10 + n);
            }
        }
        return b;
    }();
    return img;
}

// The wand beside cv::floodFill with the same tolerance from the same seed, in
// the same run (counter `ratio`: ours / floodFill).
void BM_MagicWand(benchmark::State& state) {
    const TIEBitmap& img = wandImage();
    const auto mode = TIEMagicWandMode(state.range(0));
    TIEBitmap mask;
    cv::Mat src(WandH, WandW, CV_8UC3, const_cast<std::uint8_t*>(img.Bits()), std::size_t(img.RowLen()));
    cv::Mat cvMask(WandH + 2, WandW + 2, CV_8UC1);
    // Our rows are bottom-up: bitmap row 10 is Mat row WandH - 11.
    const cv::Point seed(10, WandH - 11);
    const cv::Scalar diff(Tolerance, Tolerance, Tolerance);
    SideBySide timing(state);
    for (auto _ : state) {
        timing.ours([&] {
            TIEMagicWand::Select(img, 10, 10, Tolerance, mode, false, mask);
            benchmark::DoNotOptimize(mask.Bits());
        });
        timing.reference([&] {
            cvMask.setTo(0);
            cv::floodFill(src, cvMask, seed, cv::Scalar(), nullptr, diff, diff,
                          4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
            benchmark::DoNotOptimize(cvMask.data);
        });
    }
    state.SetLabel(mode == iewExclusive ? "exclusive (the same fill)" : "inclusive (holes filled)");
}

}  // namespace

BENCHMARK(BM_RepaintWithWarpMesh)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagicWand)->Arg(iewExclusive)->Arg(iewInclusive)->Unit(benchmark::kMillisecond)->UseManualTime();
