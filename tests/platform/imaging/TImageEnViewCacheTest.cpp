// The view keeps its composed frame between paints: a scroll moves it and composes only
// the strips that come into view, a change of vector objects alone starts again from the
// layers under them. Whatever it shows must be the same, byte for byte, as a frame
// composed whole. Two views get the same changes; the reference one composes whole before
// every look.
#include "ViewPages.h"
#include "TestBitmaps.h"
#include "imaging/view/TImageEnVect.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

struct CachedViewFixture : testing::Test {
    TImageEnVect cached, reference;
    int step = 0;

    void SetUp() override {
        for (TImageEnVect* v : {&cached, &reference}) {
            showThreeLayers(*v, {200, 120}, {420, 310}, {300, 200}, {60, 40});
            if (HasFatalFailure()) return;
        }
        expectSame("start");
    }

    // The same change on both views.
    void both(const std::function<void(TImageEnVect&)>& change) {
        change(cached);
        change(reference);
        QCoreApplication::processEvents();
    }

    void expectSame(const char* what) {
        ++step;
        ASSERT_EQ(cached.Geometry(), reference.Geometry()) << what;
        const QImage got = shown(cached);
        reference.Refresh();
        const QImage want = shown(reference);
        ASSERT_EQ(got.size(), want.size());
        int differ = 0, fx = -1, fy = -1;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                if (got.pixel(x, y) != want.pixel(x, y) && differ++ == 0) { fx = x; fy = y; }
        EXPECT_EQ(differ, 0) << "step " << step << " (" << what << "): first difference at " << fx << ", " << fy;
    }

    void scrollBy(int dx, int dy) {
        both([&](TImageEnVect& v) { v.SetViewXY(v.ViewX() + dx, v.ViewY() + dy); });
    }

    void scrollAround(const char* what) {
        const int moves[][2] = {{13, 7}, {-30, 21}, {0, -5}, {41, 0}, {-7, -9}, {150, 0}, {-199, 119}, {3, -100}};
        for (const auto& m : moves) {
            scrollBy(m[0], m[1]);
            expectSame(what);
        }
    }

    // A block of new pixels on a layer, shown through the view's partial update.
    void paintBlock(int layer, const TRect& r, std::uint8_t value) {
        both([&](TImageEnVect& v) {
            TIELayer* l = v.Layers(layer);
            TIEBitmap& b = *l->Bitmap();
            for (int y = std::max(0, r.Top); y < std::min(b.Height(), r.Bottom); ++y)
                for (int x = std::max(0, r.Left); x < std::min(b.Width(), r.Right); ++x) {
                    std::uint8_t* p = b.ScanLine(y) + x * 3;
                    p[0] = value; p[1] = std::uint8_t(value + x); p[2] = std::uint8_t(value ^ y);
                }
            v.UpdateRect(TRect(r.Left + l->PosX, r.Top + l->PosY, r.Right + l->PosX, r.Bottom + l->PosY));
        });
    }
};

}  // namespace

TEST_F(CachedViewFixture, ScrollsAtSeveralZoomsShowWhatAWholeFrameShows) {
    scrollAround("100 %");
    for (double zoom : {150.0, 33.0, 270.0, 71.5}) {
        both([&](TImageEnVect& v) { v.SetZoom(zoom); });
        expectSame("zoomed");
        scrollAround("scrolled at another zoom");
    }
}

TEST_F(CachedViewFixture, LayerChangesBetweenScrollsShowWhatAWholeFrameShows) {
    scrollBy(20, 10);
    paintBlock(1, TRect(30, 20, 90, 70), 200);
    expectSame("stroke on layer 1");
    scrollAround("after the stroke");
    // Scrolled but not yet painted, then a stroke: it lands at the present scroll.
    scrollBy(17, 9);
    paintBlock(2, TRect(10, 10, 50, 40), 30);
    expectSame("stroke right after a scroll");
    both([](TImageEnVect& v) { v.Layers(1)->Opacity = 0.8; v.Refresh(); });
    expectSame("opacity");
    both([](TImageEnVect& v) { v.Layers(2)->Operation = ielScreen; v.Update(); });
    expectSame("blend operation");
    both([](TImageEnVect& v) { v.Layers(1)->Visible = false; v.Refresh(); });
    expectSame("hidden");
    scrollAround("with a hidden layer");
    both([](TImageEnVect& v) { v.Layers(1)->Visible = true; v.Layers(2)->PosX += 11; v.Update(); });
    expectSame("layer moved");
    both([](TImageEnVect& v) { v.LayersMove(2, 1); });
    expectSame("layers reordered");
    scrollAround("after reordering");
    both([](TImageEnVect& v) { v.LayersRemove(1); });
    expectSame("layer removed");
    both([](TImageEnVect& v) { v.LayersAdd(pattern(100, 80, 7)); v.Layers(v.LayersCurrent())->PosX = 150; });
    expectSame("layer added");
    scrollAround("after adding");
}

TEST_F(CachedViewFixture, TurnedStretchedMaskedAndCroppedLayersScroll) {
    both([](TImageEnVect& v) {
        TIELayer& l = *v.Layers(1);
        l.Rotate = 23;
        v.LayersRotationUseFilterOnPreview = true;
        TIELayer& t = *v.Layers(2);
        t.SetWidth(410);
        t.SetHeight(180);
        t.UseResampleFilter = true;
        t.ResampleFilter = rfLanczos3;
        t.Cropped = true;
        const int m = v.LayersAdd(pattern(420, 310, 3));
        v.Layers(m)->SetIsMask(true);
        v.Layers(m)->PosX = -20;
        v.Update();
    });
    expectSame("turned, stretched, masked");
    scrollAround("turned, stretched, masked");
    both([](TImageEnVect& v) { v.SetZoom(57); });
    scrollAround("turned, stretched, masked, zoomed out");
}

TEST_F(CachedViewFixture, PhotoLikeBackdropScrolls) {
    both([](TImageEnVect& v) {
        v.SetBackgroundStyle(TImageEnView::iebsPhotoLike);
        v.SetBackground(TColor(0x80C0A0));
        v.SetZoom(52);
    });
    expectSame("photo-like");
    scrollAround("photo-like, zoomed out");
    both([](TImageEnVect& v) { v.SetZoom(300); });
    scrollAround("photo-like, zoomed in");
}

TEST_F(CachedViewFixture, ObjectChangesShowWhatAWholeFrameShows) {
    int line = 0, box = 0;
    both([&](TImageEnVect& v) {
        line = v.AddNewObject(iekLINE, TRect(10, 10, 150, 90), clRed);
        v.SetObjLayer(line, 1);
        v.SetObjPenWidth(line, 5);
        box = v.AddNewObject(iekBOX, TRect(40, 30, 120, 100), clBlue);
        v.SetObjLayer(box, 2);
        v.SetObjBrushStyle(box, bsSolid);
        v.SetObjBrushColor(box, TColor(0x00FFFF));
    });
    expectSame("objects added");
    for (int i = 0; i < 6; ++i) {
        both([&](TImageEnVect& v) { v.MoveObj(line, 3, -2); v.SetObjLeft(box, v.ObjLeft(box) + 5); });
        expectSame("objects moved");
    }
    both([&](TImageEnVect& v) { v.SetObjLayer(box, 0); });
    expectSame("object to a lower layer");
    both([&](TImageEnVect& v) { v.MoveObj(line, -4, 4); });
    expectSame("line moved, box under it");
    both([&](TImageEnVect& v) { v.SetObjLayer(box, 5); });  // past the top: over every layer
    expectSame("object over all");
    both([&](TImageEnVect& v) { v.SetObjGraphicRender(true); v.MoveObj(line, 1, 1); });
    expectSame("antialiased");
    // Layer pixels change between object changes: the layers kept under the objects are
    // composed again.
    paintBlock(1, TRect(0, 0, 120, 60), 90);
    both([&](TImageEnVect& v) { v.MoveObj(line, 2, 0); });
    expectSame("stroke, then an object change");
    both([&](TImageEnVect& v) { v.Layers(1)->Opacity = 0.3; v.Refresh(); v.MoveObj(box, 0, 3); });
    expectSame("opacity, then an object change");
    scrollBy(25, 12);
    both([&](TImageEnVect& v) { v.MoveObj(box, -3, 0); });
    expectSame("scroll, then an object change");
    scrollAround("scrolls with objects");
    both([&](TImageEnVect& v) { v.SetObjectsVisible(false); });
    expectSame("objects hidden");
    both([&](TImageEnVect& v) { v.SetObjectsVisible(true); v.RemoveObject(box); });
    expectSame("box removed");
    both([&](TImageEnVect& v) { v.RemoveAllObjects(); });
    expectSame("all removed");
}

TEST_F(CachedViewFixture, ChangesOfUpperLayersShowWhatAWholeFrameShows) {
    // A fourth layer, so that the layers kept under a change hold more than the background.
    both([](TImageEnVect& v) {
        const int d = v.LayersAdd(pattern(200, 150, 33));
        v.Layers(d)->PosX = 100;
        v.Layers(d)->PosY = 90;
        v.Layers(d)->Operation = ielAdd;
        v.Update();
    });
    expectSame("four layers");
    const double opacities[] = {0.9, 0.2, 0.55, 1.0, 0.0, 0.7};
    for (double o : opacities) {
        both([&](TImageEnVect& v) { v.Layers(3)->Opacity = o; v.RefreshLayers(3); });
        expectSame("top layer's opacity");
    }
    for (int op : {int(ielScreen), int(ielNormal), int(ielMul)}) {
        both([&](TImageEnVect& v) { v.Layers(2)->Operation = TIERenderOperation(op); v.RefreshLayers(2); });
        expectSame("third layer's operation");
    }
    both([](TImageEnVect& v) { v.Layers(2)->Visible = false; v.RefreshLayers(2); });
    expectSame("third layer hidden");
    both([](TImageEnVect& v) { v.Layers(2)->Visible = true; v.Layers(3)->PosX -= 13; v.RefreshLayers(2); });
    expectSame("top layer moved");
    // Pixels of a lower layer change in between: what was kept under is not used again.
    paintBlock(0, TRect(100, 80, 260, 200), 77);
    both([](TImageEnVect& v) { v.Layers(3)->Opacity = 0.4; v.RefreshLayers(3); });
    expectSame("stroke on the background, then the top layer");
    both([](TImageEnVect& v) { v.Layers(1)->Opacity = 0.9; v.Layers(3)->Opacity = 0.8; v.RefreshLayers(3); v.RefreshLayers(1); });
    expectSame("two layers, the lower told last");
    scrollBy(31, 17);
    both([](TImageEnVect& v) { v.Layers(3)->Opacity = 0.65; v.RefreshLayers(3); });
    expectSame("scroll, then the top layer");
    both([](TImageEnVect& v) { v.SetZoom(61); });
    for (double o : opacities) {
        both([&](TImageEnVect& v) { v.Layers(2)->Opacity = o; v.RefreshLayers(2); });
        expectSame("zoomed out, third layer's opacity");
    }
    // With objects between the layers: kept under the lowest of them.
    int line = 0;
    both([&](TImageEnVect& v) {
        line = v.AddNewObject(iekLINE, TRect(5, 5, 300, 200), clLime);
        v.SetObjLayer(line, 1);
        v.SetObjPenWidth(line, 7);
    });
    expectSame("object on layer 1");
    for (int i = 0; i < 3; ++i) {
        both([&](TImageEnVect& v) { v.Layers(3)->Opacity = 0.3 + 0.2 * i; v.RefreshLayers(3); });
        expectSame("top layer with an object under it");
        both([&](TImageEnVect& v) { v.MoveObj(line, 4, 2); });
        expectSame("object moved between layer changes");
    }
    both([&](TImageEnVect& v) { v.SetObjLayer(line, 3); v.Layers(2)->Opacity = 0.35; v.RefreshLayers(2); });
    expectSame("object up, third layer changed");
    both([&](TImageEnVect& v) { v.Layers(3)->Opacity = 0.95; v.RefreshLayers(3); });
    expectSame("top layer under its object");
    // The whole view told changed: everything again.
    both([](TImageEnVect& v) { v.RefreshLayers(0); });
    expectSame("from layer 0");
}

// A change higher up than the kept frame keeps the frame right under the changed layer on
// the way: later changes of that layer start from there, a change further down starts
// again lower. Between them, hidden and cropped layers, objects between layers (at the
// changed layer's own level too), strokes, scrolls and zooms.
TEST_F(CachedViewFixture, TheKeptFrameFollowsTheChangedLayerUpAndDown) {
    both([](TImageEnVect& v) {
        const int screen = v.LayersAdd(pattern(260, 200, 61));
        v.Layers(screen)->PosX = 30;
        v.Layers(screen)->PosY = 20;
        v.Layers(screen)->Operation = ielScreen;
        TIEBitmap painted = pattern(380, 260, 17);
        TIEBitmap* alpha = painted.AlphaChannel();
        for (int y = 0; y < alpha->Height(); ++y)
            for (int x = 0; x < alpha->Width(); ++x) alpha->ScanLine(y)[x] = std::uint8_t((x ^ (y * 3)) & 255);
        const int top = v.LayersAdd(std::move(painted));
        v.Layers(top)->PosX = -25;
        v.Layers(top)->PosY = 15;
        v.Layers(top)->Cropped = true;
        v.Layers(top)->Opacity = 0.7;
        v.Update();
    });
    expectSame("five layers");
    // Each step: which layer changes and how; the kept frame moves up or down with it.
    struct Step {
        int layer;
        std::function<void(TIELayer&)> change;
        const char* what;
    };
    const std::vector<Step> steps = {
        {1, [](TIELayer& l) { l.Opacity = 0.35; }, "layer 1"},
        {4, [](TIELayer& l) { l.Opacity = 0.55; }, "layer 4 over a frame kept under layer 1"},
        {4, [](TIELayer& l) { l.Opacity = 0.9; }, "layer 4 again, from under it"},
        {4, [](TIELayer& l) { l.Operation = ielMul; }, "layer 4's operation"},
        {3, [](TIELayer& l) { l.Visible = false; }, "layer 3 hidden, under the kept frame"},
        {4, [](TIELayer& l) { l.PosX += 9; }, "layer 4 moved"},
        {2, [](TIELayer& l) { l.Opacity = 0.6; }, "layer 2"},
        {3, [](TIELayer& l) { l.Visible = true; }, "layer 3 shown again"},
        {4, [](TIELayer& l) { l.Opacity = 0.25; }, "layer 4 once more"},
        {4, [](TIELayer& l) { l.Opacity = 0.75; }, "and again"},
    };
    auto run = [&](const char* where) {
        for (const Step& s : steps) {
            both([&](TImageEnVect& v) { s.change(*v.Layers(s.layer)); v.RefreshLayers(s.layer); });
            expectSame((std::string(where) + ": " + s.what).c_str());
        }
    };
    run("100 %");
    // A stroke on a layer under the kept frame: what was kept no longer holds.
    paintBlock(2, TRect(40, 30, 200, 120), 140);
    both([](TImageEnVect& v) { v.Layers(4)->Opacity = 0.45; v.RefreshLayers(4); });
    expectSame("stroke under the kept frame, then layer 4");
    scrollBy(23, 11);
    run("scrolled");
    both([](TImageEnVect& v) { v.SetZoom(61); });
    run("zoomed out");
    // Objects: one on layer 3, right under layer 4, and one on layer 1.
    int box = 0, line = 0;
    both([&](TImageEnVect& v) {
        v.SetZoom(100);
        box = v.AddNewObject(iekBOX, TRect(20, 20, 140, 90), clBlue);
        v.SetObjLayer(box, 3);
        v.SetObjBrushStyle(box, bsSolid);
        v.SetObjBrushColor(box, TColor(0x40A0FF));
        line = v.AddNewObject(iekLINE, TRect(0, 100, 190, 10), clRed);
        v.SetObjLayer(line, 1);
        v.SetObjPenWidth(line, 4);
    });
    expectSame("objects on layers 1 and 3");
    run("with objects");
    both([&](TImageEnVect& v) { v.RemoveObject(line); });
    expectSame("line removed");
    run("with an object on layer 3");
    both([&](TImageEnVect& v) { v.MoveObj(box, 7, 5); v.Layers(4)->Opacity = 0.15; v.RefreshLayers(4); });
    expectSame("object moved and layer 4 changed");
}
