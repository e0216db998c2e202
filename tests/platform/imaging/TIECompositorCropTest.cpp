// A cropped layer that is the lowest one shown (layer 0 hidden), opaque and upright, is
// copied straight into the frame. Where the crop cuts it, the frame must get the
// background, never keep what it held before.
#include "ViewPages.h"
#include "TestBitmaps.h"
#include "imaging/view/TIECompositor.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnView.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace {

std::string firstDifference(const QImage& a, const QImage& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return std::to_string(x) + ", " + std::to_string(y);
    return "none";
}

struct Placement {
    const char* name;
    int x, y, w, h;  // shown rectangle; the bitmap is 23 x 17 (stretched when w, h differ)
    bool filtered;
};

}  // namespace

// Frames that held different pixels before end up the same, and the same as the slow path
// (the layer given a wholly opaque alpha channel, which blends it over a background fill).
TEST(TIECompositorCrop, HiddenPageUnderCroppedOpaqueLayerShowsTheBackgroundOutsideTheCrop) {
    const Placement placements[] = {
        {"inside the page", 10, 8, 23, 17, false},
        {"past the bottom", 20, 30, 23, 17, false},
        {"past the top", 5, -9, 23, 17, false},
        {"past the right", 50, 12, 23, 17, false},
        {"past the left", -11, 3, 23, 17, false},
        {"over the whole page", -7, -6, 80, 55, false},
        {"stretched past a corner", 41, 27, 37, 29, false},
        {"resampled past a corner", 41, 27, 37, 29, true},
        {"resampled inside", 12, 9, 30, 20, true},
    };
    struct View {
        double zoom;
        int viewX, viewY, offsetX, offsetY;
    };
    const View views[] = {{1.0, 0, 0, 4, 3}, {1.0, 9, 5, 0, 0}, {0.37, 0, 0, 6, 3}, {2.5, 17, 23, 0, 0},
                          {1.3, 3, 0, 2, 5}};
    std::mt19937 rng(5);
    for (const Placement& p : placements) {
        TIELayer page(nullptr), layer(nullptr), opaque(nullptr);
        page.Bitmap()->Allocate(60, 40);
        fillRandom(*page.Bitmap(), rng);
        page.Visible = false;
        for (TIELayer* l : {&layer, &opaque}) {
            l->Bitmap()->Allocate(23, 17);
            l->PosX = p.x;
            l->PosY = p.y;
            l->SetWidth(p.w);
            l->SetHeight(p.h);
            l->Cropped = true;
            l->UseResampleFilter = p.filtered;
            l->ResampleFilter = rfBicubic;
        }
        fillRandom(*layer.Bitmap(), rng);
        opaque.Bitmap()->Assign(*layer.Bitmap());
        TIEBitmap* a = opaque.Bitmap()->AlphaChannel();
        ASSERT_NE(a, nullptr);
        for (int y = 0; y < a->Height(); ++y) std::fill_n(a->ScanLine(y), a->Width(), std::uint8_t(255));
        ASSERT_FALSE(layer.Bitmap()->HasAlphaChannel());

        for (const View& v : views) {
            TIEViewGeometry g;
            g.ZoomX = g.ZoomY = v.zoom;
            g.ViewX = v.viewX;
            g.ViewY = v.viewY;
            g.OffsetX = v.offsetX;
            g.OffsetY = v.offsetY;
            const TColor background = RGB(12, 34, 56);
            QImage expected(71, 53, QImage::Format_RGB32);
            expected.fill(qRgb(1, 2, 3));
            TIECompositor::Compose(expected, QPoint(0, 0), {&page, &opaque}, g, background);
            // The crop is layer 0's rectangle: outside it only the background shows.
            for (int y = 0; y < expected.height(); ++y)
                for (int x = 0; x < expected.width(); ++x) {
                    const int bx = g.XScr2Bmp(x), by = g.YScr2Bmp(y);
                    if (bx < 0 || by < 0 || bx >= 60 || by >= 40) {
                        ASSERT_EQ(expected.pixel(x, y), TColorToQRgb(background))
                            << p.name << ", zoom " << v.zoom << " at " << x << ", " << y;
                    }
                }
            for (QRgb before : {qRgb(255, 0, 255), qRgb(0, 0, 0), qRgb(7, 200, 99)}) {
                QImage frame(71, 53, QImage::Format_RGB32);
                frame.fill(before);
                TIECompositor::Compose(frame, QPoint(0, 0), {&page, &layer}, g, background);
                ASSERT_EQ(frame, expected) << p.name << ", zoom " << v.zoom << ", frame held " << std::hex << before
                                           << ", first difference at " << firstDifference(frame, expected);
                // A part of the frame composed again in place, as a partial update does.
                QImage sub(frame.bits() + 9 * frame.bytesPerLine() + 13 * 4, 40, 30, frame.bytesPerLine(),
                           QImage::Format_RGB32);
                sub.fill(before ^ 0x00FFFFFFu);
                TIECompositor::Compose(sub, QPoint(13, 9), {&page, &layer}, g, background);
                ASSERT_EQ(frame, expected) << p.name << ", zoom " << v.zoom << ", in part, first difference at "
                                           << firstDifference(frame, expected);
            }
        }
    }
}

namespace {

}  // namespace

// The same in a view that keeps its frame between paints: a layer over a hidden page,
// shown whole and then cropped, at several places and zooms.
TEST(TIECompositorCrop, ViewWithHiddenPageRepaintsTheBackgroundWhereACroppedLayerLeft) {
    TImageEnView view;
    view.SetScrollBars(false);
    view.resize(200, 120);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.SetBackground(clGreen);
    view.IEBitmap()->Allocate(150, 90);
    view.IEBitmap()->Fill(clWhite);
    view.Layers(0)->Visible = false;
    TIEBitmap red(40, 40);
    red.Fill(clRed);
    const int l = view.LayersAdd(ielkImage, &red);
    for (double zoom : {100.0, 250.0, 61.0}) {
        view.SetZoom(zoom);
        for (auto [x, y] : {std::pair{30, 20}, std::pair{60, 70}, std::pair{130, 30}, std::pair{-20, -15},
                            std::pair{100, 80}, std::pair{55, 25}}) {
            // First shown whole, then cropped: where the crop cuts it the layer must go.
            view.Layers(l)->PosX = x;
            view.Layers(l)->PosY = y;
            view.Layers(l)->Cropped = false;
            view.Update();
            QCoreApplication::processEvents();
            shown(view);
            view.Layers(l)->Cropped = true;
            view.Update();
            QCoreApplication::processEvents();
            const QImage got = shown(view);
            const TRect inside = TRect(x, y, x + 40, y + 40).Intersected(TRect(0, 0, 150, 90));
            int wrong = 0, fx = -1, fy = -1;
            for (int cy = 0; cy < got.height(); ++cy)
                for (int cx = 0; cx < got.width(); ++cx) {
                    const int bx = view.XScr2Bmp(cx), by = view.YScr2Bmp(cy);
                    const bool red = bx >= inside.Left && bx < inside.Right && by >= inside.Top && by < inside.Bottom;
                    const QRgb want = red ? qRgb(255, 0, 0) : TColorToQRgb(clGreen);
                    if (got.pixel(cx, cy) != want && wrong++ == 0) { fx = cx; fy = cy; }
                }
            EXPECT_EQ(wrong, 0) << "zoom " << zoom << ", layer at " << x << ", " << y << ": first wrong at " << fx
                                << ", " << fy;
        }
    }
}
