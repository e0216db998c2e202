// Moves and releases that reach a shape with no press of its own: a page in special-shape
// mode hands every move to the action, pressed or not, and the shape chosen may be one
// that is dragged out. Such moves and releases change nothing and paint nothing.
#include "PageProgram.h"
#include "actions/TActionShapeEllipse.h"
#include "actions/TActionShapeLine.h"
#include "actions/TActionShapePoly.h"
#include "actions/TActionShapeRectangle.h"
#include "actions/TActionShapeSpline.h"
#include "actions/TActionShapeText.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <functional>

namespace {

struct StrayPage : PageProgram {
    StrayPage() : PageProgram(240, 180) {}
    void chooseShape(int tag) { EXPECT_TRUE(trigger(w->menuHolder->popShapeClassic, tag)) << tag; }
    void key(int k) {
        QApplication::setActiveWindow(w.get());
        QTest::keyClick(w.get(), Qt::Key(k));
    }
};

} // namespace

// The filled polygon chosen from the page's menu, then "Sp" and the pixel shifter: moves
// on the page before the press reach the polygon. The drags that follow build their figure
// (the moves before the first press overwrote nothing).
TEST(ShapeStrayMoves, APolygonGivenMovesBeforeItsPressInSpecialModeKeepsItsViewAndItsDrags) {
    StrayPage p;
    p.chooseShape(12);
    PageProgram::click(p.w->omSpecial);
    p.key(Qt::Key_F3);
    ASSERT_NE(p.page->CurrentAction, nullptr);
    auto* poly = dynamic_cast<TActionShapePoly*>(p.page->CurrentAction->GetSubAction());
    ASSERT_NE(poly, nullptr) << "the pixel shifter's shape is the polygon";
    TImageEnVect* view = poly->View;
    const std::vector<std::uint8_t> before = p.pixels();
    for (int i = 0; i < 5; ++i) p.hover(40 + 7 * i, 40 + 3 * i);
    EXPECT_EQ(poly->View, view);
    EXPECT_EQ(poly->PointCount, 0);
    EXPECT_EQ(p.pixels(), before) << "a move without a press paints nothing";
    for (int round = 0; round < 2; ++round) {
        p.press(60, 60);
        p.drag({60, 60}, {160, 70});
        p.drag({160, 70}, {120, 140});
        EXPECT_GT(poly->PointCount, 2) << round;
        EXPECT_EQ(p.objectsNamed(QStringLiteral("VectLine")), 1) << round;
        p.release(120, 140);
        QApplication::processEvents();
        EXPECT_EQ(poly->View, view) << round;
    }
    EXPECT_EQ(p.objectsNamed(QStringLiteral("VectLine")), 0);
}

// Each shape dragged out as a figure, given moves and a release with no press before
// them (a fresh shape, and one after a whole drag): its points, its preview and the layer
// stay as they were.
TEST(ShapeStrayMoves, EveryDraggedShapeIgnoresMovesAndReleasesWithoutAPress) {
    struct Case {
        const char* name;
        int mode;
        std::function<TActionBasic*(TImageContainer*, TDataKeeper*)> make;
    };
    const Case cases[] = {
        {"line", 13, [](auto* c, auto* k) { return new TActionShapeLine(c, k); }},
        {"polyline", 8, [](auto* c, auto* k) { return new TActionShapePoly(c, k); }},
        {"polygon", 12, [](auto* c, auto* k) { return new TActionShapePoly(c, k); }},
        {"spline", 9, [](auto* c, auto* k) { return new TActionShapeSpline(c, k); }},
        {"rectangle", 3, [](auto* c, auto* k) { return new TActionShapeRectangle(c, k); }},
        {"ellipse", 6, [](auto* c, auto* k) { return new TActionShapeEllipse(c, k); }},
        {"text guide", 17, [](auto* c, auto* k) { return new TActionShapeText(c, k); }},
    };
    for (const Case& c : cases) {
        for (bool afterDrag : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (afterDrag ? " after a drag" : " fresh"));
            StrayPage p;
            p.chooseShape(c.mode);
            TImageContainer* container = p.page->CurrentAction->Container;
            std::unique_ptr<TActionBasic> s(c.make(container, p.w->dataKeeper));
            ASSERT_NE(s, nullptr);
            if (afterDrag) {
                s->MouseDown(TShiftState(), 30, 30);
                for (int i = 1; i <= 10; ++i) s->MouseMove(TShiftState{TShiftFlag::ssLeft}, 30 + 8 * i, 30 + 5 * i);
                s->MouseUp(TShiftState(), 110, 80);
            }
            auto* vect = dynamic_cast<TActionVectLine*>(s.get());
            const int count = vect ? vect->PointCount : 0;
            const std::vector<TPoint> points =
                vect ? std::vector<TPoint>(vect->Points.begin(), vect->Points.begin() + 8) : std::vector<TPoint>();
            const int objects = p.view()->ObjectsCount();
            const std::vector<std::uint8_t> before = p.pixels();
            for (int i = 0; i < 6; ++i) {
                for (TShiftState sh : {TShiftState(), TShiftState{TShiftFlag::ssLeft},
                                       TShiftState{TShiftFlag::ssShift}, TShiftState{TShiftFlag::ssCtrl}})
                    EXPECT_FALSE(s->MouseMove(sh, 150 + 3 * i, 20 + 11 * i));
            }
            s->MouseUp(TShiftState(), 200, 150);
            if (vect) {
                EXPECT_EQ(vect->PointCount, count);
                EXPECT_EQ(vect->View, container->View);
                EXPECT_EQ(std::vector<TPoint>(vect->Points.begin(), vect->Points.begin() + 8), points);
            }
            EXPECT_EQ(p.view()->ObjectsCount(), objects);
            EXPECT_EQ(p.pixels(), before);
            EXPECT_FALSE(s->IsDown);
        }
    }
}
