// Bitmap objects blend onto the rows of the frame while the compositor makes them, a band of
// rows at a time, instead of onto the finished frame. What the view shows must be, byte for
// byte, what the drawing onto the whole frame gives: a second view that refuses the banded
// form gets the same objects and is painted the same way.
#include "ViewPages.h"
#include "imaging/view/TIECompositor.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

// Counts the bands its bitmap objects are drawn onto.
class BandedVect : public TImageEnVect {
public:
    std::atomic<int> bands{0};

protected:
    void DrawByRows(TIECompositor::AfterLayer& hook, QSize frameSize, QPoint clientOrigin) override {
        TImageEnVect::DrawByRows(hook, frameSize, clientOrigin);
        if (!hook.DrawRows) return;
        auto inner = hook.DrawRows;
        hook.DrawRows = [this, inner](int layer, const TIECompositor::Band& band) {
            ++bands;
            inner(layer, band);
        };
    }
};

// Draws everything after its layer onto the whole frame.
class WholeFrameVect : public TImageEnVect {
protected:
    void DrawByRows(TIECompositor::AfterLayer&, QSize, QPoint) override {}
};

std::string firstDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return "at " + std::to_string(x) + ", " + std::to_string(y) + ": " + std::to_string(a.pixel(x, y)) +
                       " against " + std::to_string(b.pixel(x, y));
    return {};
}

struct Scene {
    const char* what;
    QSize view;
    QSize page;
    double zoom;
    bool mixedOnTop;  // a box among the objects after the top layer (that layer then goes whole)
    bool overlayOnTop;  // every object after the top layer (painted straight over the layers)
};

// The same objects on a view: an opacity-planed overlay after the lowest layer (under the two
// layers above it) or the top one, a multiplied one without a plane and a stretched one after the top layer,
// one reaching past the page's top left.
struct Objects {
    TIEBitmap face = pattern(333, 257, 21);
    TIEBitmap opacity{333, 257, ie8g};
    TIEBitmap small = pattern(61, 47, 33);
    Objects() {
        for (int y = 0; y < opacity.Height(); ++y)
            for (int x = 0; x < opacity.Width(); ++x) opacity.ScanLine(y)[x] = std::uint8_t((x * 7 + y * 13) & 255);
    }
    void addTo(TImageEnVect& v, const Scene& s) {
        v.ShareBitmaps = true;
        const int top = v.LayersCount() - 1;
        const int overlay = v.AddNewObject(iekBITMAP, TRect(37, 29, 37 + 333, 29 + 257), clBlack);
        v.SetObjBitmap(overlay, &face);
        v.SetObjBitmapAlpha(overlay, &opacity);
        v.SetObjTransparency(overlay, 200);
        v.SetObjLayer(overlay, s.overlayOnTop ? top : 0);
        const int mul = v.AddNewObject(iekBITMAP, TRect(-20, -15, -20 + 61, -15 + 47), clBlack);
        v.SetObjBitmap(mul, &small);
        v.SetObjBlendOperation(mul, ielMul);
        v.SetObjLayer(mul, top);
        const int stretched = v.AddNewObject(iekBITMAP, TRect(150, 90, 150 + 140, 90 + 77), clBlack);
        v.SetObjBitmap(stretched, &face);
        v.SetObjBitmapAlpha(stretched, &opacity);
        v.SetObjTransparency(stretched, 128);
        v.SetObjLayer(stretched, top);
        if (s.mixedOnTop) {
            const int box = v.AddNewObject(iekBOX, TRect(10, 100, 120, 160), clRed);
            v.SetObjLayer(box, top);
        }
    }
};

}  // namespace

// Small frames are composed in place (one thread); large ones are streamed out from scratch
// bands on several threads; the first paint composes into the frame, later ones straight into
// the painted image. The zooms sample the objects stretched and shrunk.
TEST(VectBandedDraw, BitmapObjectsOnBandsGiveTheWholeFramesBytes) {
    const Scene scenes[] = {
        {"small frame", {230, 140}, {420, 310}, 100.0, false, false},
        {"small frame zoomed in", {230, 140}, {420, 310}, 150.0, false, false},
        {"small frame zoomed out", {230, 140}, {420, 310}, 75.0, false, false},
        {"box among the top layer's objects", {230, 140}, {420, 310}, 100.0, true, false},
        {"small frame, all on top", {230, 140}, {420, 310}, 100.0, false, true},
        {"large frame", {1100, 1000}, {1200, 1100}, 100.0, false, false},
        {"large frame zoomed in", {1100, 1000}, {1200, 1100}, 250.0, false, false},
        {"large frame, all on top", {1100, 1000}, {1200, 1100}, 100.0, false, true},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.what);
        BandedVect banded;
        WholeFrameVect whole;
        Objects objects;
        for (TImageEnVect* v : {static_cast<TImageEnVect*>(&banded), static_cast<TImageEnVect*>(&whole)}) {
            showThreeLayers(*v, s.view, s.page, {300, 200}, {60, 40});
            if (HasFatalFailure()) return;
            objects.addTo(*v, s);
            v->SetZoom(s.zoom);
            v->SetViewXY(5, 3);
            v->Update();
        }
        for (int paint = 0; paint < 3; ++paint) {
            SCOPED_TRACE("paint " + std::to_string(paint));
            const QImage got = shown(banded);
            const QImage want = shown(whole);
            ASSERT_EQ(firstDifference(got, want), "");
        }
        EXPECT_GT(banded.bands.load(), 0);
    }
}
