// A change of some vector objects is drawn again only where they were and are: the view then
// shows exactly what a repaint of everything shows, under and over layers, at any zoom.
#include "ViewPages.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records the size of every frame, or part of one, the objects are drawn into.
class CountingVect : public TImageEnVect {
public:
    // Holds whole frame sizes from DrawAfterLayer and clip sizes from DrawAfterLayerIn, in the
    // order of drawing, so a partial redraw can be told from a full one. It keeps growing until a
    // test clears it.
    std::vector<QSize> drawnInto;

protected:
    void DrawAfterLayer(int layer, QImage& frame, QPoint clientOrigin) override {
        drawnInto.push_back(frame.size());
        TImageEnVect::DrawAfterLayer(layer, frame, clientOrigin);
    }
    void DrawAfterLayerIn(int layer, QImage& frame, const QRect& clip) override {
        drawnInto.push_back(clip.size());
        TImageEnVect::DrawAfterLayerIn(layer, frame, clip);
    }
};

// Where two pictures of one size differ ("" when nowhere).
std::string differences(const QImage& a, const QImage& b) {
    // Starts as a null rectangle, which uniting ignores, so it ends as the smallest box around the
    // differing pixels.
    QRect where;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                where |= QRect(x, y, 1, 1);
                ++n;
            }
    if (n == 0) return "";
    return std::to_string(n) + " pixels in " + std::to_string(where.left()) + "," + std::to_string(where.top()) +
           " " + std::to_string(where.width()) + " x " + std::to_string(where.height());
}

// What a full repaint shows: the frame composed afresh, every object drawn.
QImage repaintedWhole(TImageEnVect& v) {
    // Without the Refresh, shown could give the partly redrawn picture again and the comparison
    // would prove nothing.
    v.Refresh();
    return shown(v);
}

// A view with three layers and one object of each kind the steps change. The numbers are what
// AddNewObject returned, and the steps use them to name their object.
struct Scene {
    std::unique_ptr<CountingVect> view;
    int box = 0, slanted = 0, arrow = 0, ellipse = 0, poly = 0, polygon = 0, grip = 0, upper = 0;
    TIEBitmap face, opacity;

    explicit Scene(double zoom) : view(std::make_unique<CountingVect>()) {
        TImageEnVect& v = *view;
        showThreeLayers(v, QSize(260, 180), QSize(300, 200), QSize(120, 90), QPoint(60, 40));
        v.SetZoom(zoom);
        v.Update();
        box = v.AddNewObject(iekBOX, TRect(10, 10, 60, 40), TColor(0x0000FF));
        v.SetObjBrushStyle(box, bsSolid);
        v.SetObjBrushColor(box, TColor(0x00FF00));
        slanted = v.AddNewObject(iekLINE, TRect(20, 150, 170, 60), TColor(0xFF0000));
        arrow = v.AddNewObject(iekLINE, TRect(200, 20, 240, 90), clBlack);
        v.SetObjEndShape(arrow, iesOUTARROW);
        v.SetObjPenWidth(arrow, 3);
        ellipse = v.AddNewObject(iekELLIPSE, TRect(100, 100, 180, 160), TColor(0x808000));
        v.SetObjPenWidth(ellipse, 2);
        v.SetObjTransparency(ellipse, 150);
        poly = v.AddNewObject(iekPOLYLINE, TRect(0, 0, 1, 1), TColor(0x0080FF));
        std::vector<TPoint> pts;
        // A zigzag from x = 30 to 264 with y between 120 and 169: the first points are (30, 120),
        // (36, 157) and (42, 144).
        for (int i = 0; i < 40; ++i) pts.emplace_back(30 + i * 6, 120 + ((i * 37) % 50));
        v.SetObjPolylinePoints(poly, pts);
        v.SetObjPenWidth(poly, 4);
        polygon = v.AddNewObject(iekPOLYLINE, TRect(0, 0, 1, 1), TColor(0x202020));
        v.SetObjPolylinePoints(polygon, std::vector<TPoint>{{150, 30}, {190, 50}, {170, 95}, {130, 70}});
        v.SetObjPolylineClosed(polygon, true);
        v.SetObjBrushStyle(polygon, bsSolid);
        v.SetObjBrushColor(polygon, TColor(0xC0C0FF));
        grip = v.AddNewObject(iekBOX, TRect(95, 45, 105, 55), clBlack);
        v.SetObjBrushStyle(grip, bsSolid);
        v.SetObjBrushColor(grip, TColor(0x00FFFF));
        // On the top layer, and a bitmap with an opacity plane under the top layer.
        upper = v.AddNewObject(iekBOX, TRect(70, 50, 130, 110), TColor(0xFF00FF));
        v.SetObjLayer(upper, 2);
        face.Allocate(40, 30, ie24RGB);
        face.Fill(TColor(0x3060C0));
        opacity.Allocate(40, 30, ie8g);
        // A slanted ramp of opacities that wraps in the last corner: 39 x 6 + 29 = 263 is stored
        // as 7.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) opacity.ScanLine(y)[x] = std::uint8_t(x * 6 + y);
        v.Update();
    }
};

}  // namespace

// Runs the steps in order on one scene, so each starts from what the ones before left. Some rely
// on that: the selected ellipse can only be moved as such after the step that selects it.
TEST(VectPartialRedraw, ShowsWhatAWholeRepaintShows) {
    struct Step {
        const char* what;
        std::function<void(Scene&)> change;
    };
    const std::vector<Step> steps = {
        {"box moved", [](Scene& s) { s.view->MoveObj(s.box, 7, 5); }},
        {"slanted line's end dragged", [](Scene& s) { s.view->MoveObjGrip(s.slanted, 1, 181, 47); }},
        {"arrow's start dragged", [](Scene& s) { s.view->MoveObjGrip(s.arrow, 0, 190, 30); }},
        {"ellipse sized", [](Scene& s) { s.view->SetObjWidth(s.ellipse, 50); }},
        {"one point of a wide polyline moved",
         [](Scene& s) {
             std::vector<TPoint> p = s.view->GetObjPolylinePoints(s.poly);
             // Point 17 goes from (132, 149) to (141, 119), just above the old top of 120, so the
             // redrawn part has to take in the new place as well as the old.
             p[17] = TPoint(p[17].X + 9, p[17].Y - 30);
             s.view->SetObjPolylinePoints(s.poly, p);
         }},
        {"end point of a wide polyline moved out of its box",
         [](Scene& s) {
             std::vector<TPoint> p = s.view->GetObjPolylinePoints(s.poly);
             // From (264, 163) to (276, 188), beyond both the right and the bottom of the former
             // points.
             p.back() = TPoint(p.back().X + 12, p.back().Y + 25);
             s.view->SetObjPolylinePoints(s.poly, p);
         }},
        {"first point of a filled polygon moved",
         [](Scene& s) {
             std::vector<TPoint> p = s.view->GetObjPolylinePoints(s.polygon);
             // Moving the corner from (150, 30) changes both sides that meet there and the filled
             // area between them.
             p[0] = TPoint(120, 20);
             s.view->SetObjPolylinePoints(s.polygon, p);
         }},
        {"grip moved as the mesh moves it",
         [](Scene& s) {
             // Three changes come before a single paint, so what they touch has to add up: the old
             // place as well as the final one.
             s.view->SetObjStyle(s.grip, ievsAll);
             s.view->SetObjTop(s.grip, 61);
             s.view->SetObjLeft(s.grip, 88);
         }},
        {"object on the top layer moved", [](Scene& s) { s.view->MoveObj(s.upper, -20, 15); }},
        {"object sent under the others", [](Scene& s) { s.view->SendObjToBack(s.box); }},
        {"object moved to another layer", [](Scene& s) { s.view->SetObjLayer(s.box, 1); }},
        {"object selected (its grips shown)", [](Scene& s) { s.view->SelectObject(s.ellipse); }},
        {"selected object moved", [](Scene& s) { s.view->MoveObj(s.ellipse, -6, 4); }},
        {"every object unselected", [](Scene& s) { s.view->UnSelAllObjects(); }},
        {"object hidden", [](Scene& s) { s.view->SetObjStyle(s.slanted, 0); }},
        {"object removed", [](Scene& s) { s.view->RemoveObject(s.arrow); }},
        {"bitmap object added",
         [](Scene& s) {
             const int b = s.view->AddNewObject(iekBITMAP, TRect(140, 110, 180, 140), clBlack);
             s.view->SetObjBitmap(b, &s.face);
             s.view->SetObjBitmapAlpha(b, &s.opacity);
         }},
        {"new line added", [](Scene& s) { s.view->AddNewObject(iekLINE, TRect(5, 170, 90, 120), TColor(0x00A000)); }},
    };
    // At 75 and 150 % object edges can fall between pixels (10 becomes 7.5), and the partial
    // redraw has to round them as the full one does.
    for (double zoom : {100.0, 150.0, 75.0}) {
        Scene scene(zoom);
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.what) + " at " + std::to_string(int(zoom)) + " %");
            step.change(scene);
            // Has to be taken before repaintedWhole, whose Refresh would wipe out any trace of a
            // wrong partial redraw. That repaint also gives the next step a correct picture to
            // start from.
            const QImage partly = shown(*scene.view);
            ASSERT_EQ(differences(partly, repaintedWhole(*scene.view)), "");
        }
    }
}

TEST(VectPartialRedraw, DrawsOnlyThePartAChangeCovers) {
    Scene scene(100.0);
    CountingVect& v = *scene.view;
    // The first paint draws everything, so it is done and its records cleared before the change
    // that is measured.
    shown(v);
    v.drawnInto.clear();
    v.SetObjTop(scene.grip, 61);
    v.SetObjLeft(scene.grip, 88);
    shown(v);
    // With nothing recorded the loop below would pass without checking anything.
    ASSERT_FALSE(v.drawnInto.empty());
    for (const QSize& s : v.drawnInto) {
        // The grip is 10 x 10 and moves 7 left and 16 down, so its old and new places together
        // span 17 x 26; 40 leaves room for the pen's edge.
        EXPECT_LT(s.width(), 40);
        EXPECT_LT(s.height(), 40);
    }
    // A change of something else than objects still composes the whole frame.
    v.drawnInto.clear();
    v.Refresh();
    shown(v);
    ASSERT_FALSE(v.drawnInto.empty());
    EXPECT_EQ(v.drawnInto.front(), v.viewport()->size());
}

// A bitmap object with an opacity plane at 100 % (the stencil overlay) blends each pixel as
// the blender rounds it: bottom + round((top - bottom) x a / 255), a = round(alpha x weight / 255).
TEST(VectBitmapBlend, AnOpacityPlaneBlendsAsTheBlenderRoundsIt) {
    TImageEnVect v;
    // Without scroll bars the whole 200 x 100 view shows the image at one to one, so view and
    // image coordinates agree.
    v.SetScrollBars(false);
    v.resize(200, 100);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    *v.IEBitmap() = pattern(200, 100, 7);
    v.SetZoom(100);
    v.Update();
    // Taken before the object exists, as this is the bottom picture the expected colours are
    // worked out from.
    const QImage under = shown(v);
    TIEBitmap face = pattern(150, 70, 21);
    TIEBitmap opacity(150, 70, ie8g);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 150; ++x) opacity.ScanLine(y)[x] = std::uint8_t((x * 7 + y * 13) & 255);
    v.ShareBitmaps = true;
    const int o = v.AddNewObject(iekBITMAP, TRect(23, 17, 173, 87), clBlack);
    v.SetObjBitmap(o, &face);
    v.SetObjBitmapAlpha(o, &opacity);
    // Divides by 255 and rounds to nearest with shifts only: 127 gives 0 and 128 gives 1. It holds
    // for negative values too, which lerp passes when the top is darker than the bottom.
    auto div255 = [](int x) { return (x + 128 + ((x + 128) >> 8)) >> 8; };
    // Weight 255 leaves the plane's values as they are; weight 1 turns them into 0 or 1 (from 128
    // on), where a slip in rounding shows most easily.
    for (int weight : {255, 200, 1}) {
        SCOPED_TRACE(weight);
        v.SetObjTransparency(o, weight);
        const QImage f = shown(v);
        int wrong = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                // Pixels outside the object keep this value, so drawing past its rectangle counts
                // as wrong too.
                QRgb want = under.pixel(x, y);
                if (x >= 23 && x < 173 && y >= 17 && y < 87) {
                    const int bx = x - 23, by = y - 17;
                    const int a = div255(opacity.ScanLine(by)[bx] * weight);
                    const std::uint8_t* t = face.ScanLine(by) + bx * 3;
                    auto lerp = [&](int d, int s) { return d + div255((s - d) * a); };
                    // The face stores its pixels as blue, green, red, so red comes from t[2].
                    want = qRgb(lerp(qRed(want), t[2]), lerp(qGreen(want), t[1]), lerp(qBlue(want), t[0]));
                }
                wrong += f.pixel(x, y) != want;
            }
        EXPECT_EQ(wrong, 0);
    }
}
