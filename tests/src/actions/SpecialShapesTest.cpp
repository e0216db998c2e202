// The special shapes through the real main window: "Sp", the special-shape popup, clicks,
// double clicks and drags on the page's view, the apply and clear items, the engine and
// the layer's undo.
#include "PageProgram.h"
#include "actions/TActionShapeDPoly.h"

#include <gtest/gtest.h>

namespace {

struct Special : PageProgram {
    explicit Special(int width = 240, int height = 180) : PageProgram(width, height) { click(w->omSpecial); }
    void mode(int tag) { EXPECT_TRUE(trigger(w->menuHolder->popSpecial, tag)) << tag; }
    bool item(int tag) { return trigger(w->menuHolder->popSpecial, tag); }
    TActionShapeDPoly* shape() const {
        return page->CurrentAction ? dynamic_cast<TActionShapeDPoly*>(page->CurrentAction->GetSubAction()) : nullptr;
    }
    // Clicks at each point and finishes with a double click at the last.
    void build(const std::vector<QPoint>& pts) {
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            hover(pts[i].x(), pts[i].y());
            press(pts[i].x(), pts[i].y());
            release(pts[i].x(), pts[i].y());
        }
        hover(pts.back().x(), pts.back().y());
        doubleClick(pts.back().x(), pts.back().y());
    }
    std::vector<TPoint> points() const {
        const DPolyFigure* f = shape()->Figure;
        return std::vector<TPoint>(f->Points.begin(), f->Points.begin() + f->LastIndex + 1);
    }
};

} // namespace

TEST(SpecialShapes, TheFactoryKeepsOneShapeWithItsFigureAcrossTheSpecialModes) {
    Special p;
    TActionShapeDPoly* s = p.shape();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->CursorId, 2101);
    EXPECT_EQ(s->PreviewPenWidth, 4);
    p.build({{20, 20}, {100, 20}, {100, 100}});
    for (int tag : {31, 32, 33, 34, 30}) {
        p.mode(tag);
        EXPECT_EQ(p.shape(), s) << tag;
        ASSERT_NE(s->Figure, nullptr);
    }
    // Back to the ordinary shapes: the figure goes with its shape.
    p.click(p.w->omStandard);
    EXPECT_EQ(p.objectsNamed(QStringLiteral("TEMP")), 0);
    EXPECT_EQ(p.objectsNamed(QStringLiteral("SPEC_GRIPS")), 0);
}

TEST(SpecialShapes, ClicksAndADoubleClickBuildAFigureWithGripsInEachMode) {
    struct Case {
        int mode;
        bool closed, spline, engineClosed;
    };
    const Case cases[] = {{30, false, false, false},
                          {31, true, false, false},
                          {32, false, true, false},
                          {33, true, true, false},
                          {34, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Special p;
        p.mode(c.mode);
        const std::vector<QPoint> pts{{30, 30}, {150, 40}, {160, 140}, {40, 130}};
        p.build(pts);
        TActionShapeDPoly* s = p.shape();
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->Figure, nullptr);
        EXPECT_EQ(s->ClosedMode, c.closed);
        EXPECT_EQ(s->SplineMode, c.spline);
        EXPECT_EQ(s->EngineClosed, c.engineClosed);
        EXPECT_TRUE(s->Figure->Finished);
        ASSERT_EQ(s->Figure->LastIndex, 3);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s->Figure->Points[i], TPoint(pts[i].x(), pts[i].y())) << i;
        if (c.closed) {
            EXPECT_EQ(s->Figure->Points[4], TPoint(30, 30));
        }
        EXPECT_EQ(p.objectsNamed(QStringLiteral("TEMP")), 1);
        EXPECT_EQ(p.objectsNamed(QStringLiteral("SPEC_GRIPS")), 4);
        // Every grip sits on its point.
        const int t = p.w->dataKeeper->GeneralOptions->GripTolerance;
        for (int i = 0; i < 4; ++i) {
            const int h = s->Figure->GripHandles[i];
            EXPECT_EQ(p.view()->ObjLeft(h), pts[i].x() - t);
            EXPECT_EQ(p.view()->ObjTop(h), pts[i].y() - t);
            EXPECT_EQ(p.view()->ObjBrushColor(h), TColor(0x00FFFF));
        }
        const int shown = p.view()->ObjPolylinePointsCount(s->FigureHandle);
        if (c.spline) EXPECT_GT(shown, 10);
        else EXPECT_EQ(shown, 4);
        EXPECT_EQ(p.view()->ObjPolylineClosed(s->FigureHandle), c.closed);
        // Nothing is painted until an apply item.
        const std::vector<std::uint8_t> blank(p.pixels().size(), 255);
        EXPECT_EQ(p.pixels(), blank);
        ASSERT_TRUE(p.item(36));
        const std::vector<std::uint8_t> once = p.pixels();
        EXPECT_NE(once, blank);
        for (const QPoint& q : pts) EXPECT_TRUE(p.painted(q.x(), q.y())) << q.x() << "," << q.y();
        if (!c.spline) {
            EXPECT_TRUE(p.painted(90, 35));   // on the first edge
            EXPECT_EQ(p.painted(35, 80), c.closed);   // on the closing edge
        }
        EXPECT_FALSE(p.painted(100, 90));   // inside: outlined only
        // The figure stays for the next apply; one undo takes one apply off exactly.
        EXPECT_EQ(p.objectsNamed(QStringLiteral("TEMP")), 1);
        p.undoByKey();
        EXPECT_EQ(p.pixels(), blank);
    }
}

TEST(SpecialShapes, ApplyItemsPaintOutlinedOrFilledAsOftenAsAskedAndClearShapeRemovesTheFigure) {
    Special p;
    p.mode(31);
    // Without a figure the items do nothing.
    const std::vector<std::uint8_t> blank = p.pixels();
    EXPECT_FALSE(p.shape()->Apply(0));
    EXPECT_FALSE(p.shape()->Reset());
    p.item(37);
    p.item(39);
    EXPECT_EQ(p.pixels(), blank);
    EXPECT_EQ(p.layer()->UndoCount(), 0);

    p.build({{40, 40}, {200, 40}, {200, 140}, {40, 140}});
    p.item(38);   // filled without border
    EXPECT_TRUE(p.painted(120, 90));
    const int afterOne = p.layer()->UndoCount();
    EXPECT_GE(afterOne, 1);
    p.item(37);   // again, filled with the border
    EXPECT_EQ(p.layer()->UndoCount(), afterOne + 1);
    EXPECT_TRUE(p.painted(120, 90));
    EXPECT_TRUE(p.painted(40, 90));
    ASSERT_TRUE(p.item(39));
    EXPECT_EQ(p.shape()->Figure, nullptr);
    EXPECT_EQ(p.objectsNamed(QStringLiteral("TEMP")), 0);
    EXPECT_EQ(p.objectsNamed(QStringLiteral("SPEC_GRIPS")), 0);
    p.undoByKey();
    p.undoByKey();
    EXPECT_EQ(p.pixels(), blank);
}

TEST(SpecialShapes, EditingAFinishedFigure) {
    Special p;
    p.mode(31);
    p.build({{30, 30}, {130, 30}, {130, 130}});
    TActionShapeDPoly* s = p.shape();
    const int t = p.w->dataKeeper->GeneralOptions->GripTolerance;
    // Hover: the point under the pointer, and the hand cursor; elsewhere the cross.
    p.hover(130 + t, 30 - t);
    EXPECT_EQ(s->Figure->SelectedPoint, 1);
    EXPECT_EQ(p.view()->CursorId(), -21);
    p.hover(80, 80);
    EXPECT_EQ(s->Figure->SelectedPoint, -1);
    EXPECT_EQ(p.view()->CursorId(), 1784);
    // Dragging point 0 moves the closing copy with it.
    p.hover(30, 30);
    p.press(30, 30);
    p.drag({30, 30}, {20, 50});
    p.release(20, 50);
    EXPECT_EQ(s->Figure->Points[0], TPoint(20, 50));
    EXPECT_EQ(s->Figure->Points[3], TPoint(20, 50));
    EXPECT_EQ(p.view()->ObjLeft(s->Figure->GripHandles[0]), 20 - t);
    // Shift-drag moves the whole figure.
    p.hover(200, 150);
    p.press(200, 150, Qt::ShiftModifier);
    p.drag({200, 150}, {210, 160}, Qt::ShiftModifier);
    p.release(210, 160, Qt::ShiftModifier);
    EXPECT_EQ(s->Figure->Points[0], TPoint(30, 60));
    EXPECT_EQ(s->Figure->Points[1], TPoint(140, 40));
    EXPECT_EQ(s->Figure->Points[2], TPoint(140, 140));
    EXPECT_EQ(s->Figure->Points[3], TPoint(30, 60));
    // A polygon applied outlined paints its closing edge.
    p.item(36);
    EXPECT_TRUE(p.painted(85, 100));   // on the edge from (140, 140) back to (30, 60)
}

// A drag of one point redraws only around it: the page shows what a whole repaint shows.
TEST(SpecialShapes, ADraggedPointShowsAsAWholeRepaintShowsIt) {
    for (int tag : {30, 31, 33}) {
        SCOPED_TRACE(tag);
        Special p;
        p.mode(tag);
        p.build({{30, 30}, {130, 35}, {150, 120}, {60, 140}, {20, 90}});
        TImageEnVect* v = p.view();
        const QImage built = shownByView(v);
        p.hover(150, 120);
        p.press(150, 120);
        for (const QPoint& to : {QPoint(158, 112), QPoint(170, 100), QPoint(175, 60)}) {
            p.drag({150, 120}, to);
            const QImage partly = shownByView(v);
            v->Refresh();
            ASSERT_EQ(partly, shownByView(v)) << to.x() << "," << to.y();
        }
        p.release(175, 60);
        EXPECT_NE(shownByView(v), built) << "the figure moved";
    }
}

TEST(SpecialShapes, EdgeCases) {
    // Hovering near two points selects the one with the lower index.
    {
        Special p;
        p.build({{50, 50}, {54, 52}, {150, 100}});
        p.hover(52, 51);
        EXPECT_EQ(p.shape()->Figure->SelectedPoint, 0);
    }
    // Shift-drag on an unfinished figure changes nothing.
    {
        Special p;
        p.click(40, 40);
        p.click(100, 40);
        const std::vector<TPoint> before = p.points();
        p.press(100, 80, Qt::ShiftModifier);
        p.drag({100, 80}, {120, 100}, Qt::ShiftModifier);
        p.release(120, 100, Qt::ShiftModifier);
        // The press added its point; the shifted drag moved nothing.
        std::vector<TPoint> now = p.points();
        ASSERT_EQ(now.size(), before.size() + 1);
        now.pop_back();
        EXPECT_EQ(now, before);
    }
    // A spline of two points is shown and painted as a straight line.
    {
        Special p;
        p.mode(32);
        p.build({{20, 90}, {220, 90}});
        EXPECT_EQ(p.shape()->Figure->LastIndex, 1);
        EXPECT_EQ(p.view()->ObjPolylinePointsCount(p.shape()->FigureHandle), 2);
        p.item(36);
        EXPECT_TRUE(p.painted(120, 90));
        EXPECT_FALSE(p.painted(120, 100));
    }
    // A polygon applied before it is finished is painted open through its rubber point.
    {
        Special p;
        p.mode(31);
        p.click(30, 30);
        p.click(200, 30);
        p.hover(200, 150);
        p.item(36);
        EXPECT_TRUE(p.painted(200, 90));
        EXPECT_FALSE(p.painted(115, 90));   // no closing edge back to (30, 30)
    }
    // Further double clicks drop the last point, but a figure keeps two.
    {
        Special p;
        p.mode(31);
        p.build({{30, 30}, {130, 30}, {130, 130}, {30, 130}});
        ASSERT_EQ(p.shape()->Figure->LastIndex, 3);
        p.doubleClick(80, 80);
        EXPECT_EQ(p.shape()->Figure->LastIndex, 2);
        EXPECT_EQ(p.shape()->Figure->Points[3], TPoint(30, 30));   // the closing copy moved onto it
        EXPECT_EQ(p.objectsNamed(QStringLiteral("SPEC_GRIPS")), 3);
        for (int i = 0; i < 5; ++i) p.doubleClick(80, 80);
        EXPECT_EQ(p.shape()->Figure->LastIndex, 1);
        EXPECT_EQ(p.objectsNamed(QStringLiteral("SPEC_GRIPS")), 2);
        p.item(36);
        EXPECT_TRUE(p.painted(80, 30));
    }
    // A figure takes no press beyond 1024 points.
    {
        Special p(300, 300);
        TActionShapeDPoly* s = p.shape();
        for (int i = 0; i < 1100; ++i) {
            const int x = 10 + (i % 28) * 10, y = 10 + (i / 28) * 7;
            p.press(x, y);
            p.release(x, y);
        }
        ASSERT_NE(s->Figure, nullptr);
        EXPECT_LE(s->Figure->LastIndex, DPolyFigure::MaxPoints - 2);
        EXPECT_GE(s->Figure->LastIndex, DPolyFigure::MaxPoints - 3);
        p.mode(31);
        p.doubleClick(5, 5);
        EXPECT_TRUE(s->Figure->Finished);
        EXPECT_EQ(s->Figure->Points[std::size_t(s->Figure->LastIndex + 1)], s->Figure->Points[0]);
        EXPECT_TRUE(p.item(36));
    }
}
