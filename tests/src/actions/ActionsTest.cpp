/*
 * Drives the brush actions, the figure shapes and two worker threads through direct mouse calls,
 * then checks geometry, pixels, undo steps and ownership. The painting tests share a fixture that
 * joins an image, a view and a render block, and sets the engine's brush before each test, because
 * the engine's state is reached through free functions and outlives a single action. Freehand
 * strokes and both threads pass their work through a shared struct with a Pending flag, so those
 * tests write or move, pump the main thread, and then look at the result. Figures need no pumping:
 * press, moves and release run in order on the calling thread.
 */
#include "../document/StepHeldOnce.h"
#include "actions/TActionBasic.h"
#include "actions/TActionColors.h"
#include "actions/TActionCompound.h"
#include "actions/TActionConvolve.h"
#include "actions/TActionDraw.h"
#include "actions/TActionF33.h"
#include "actions/TActionFilterIpp.h"
#include "actions/TActionShapeEllipse.h"
#include "actions/TActionShapeHand.h"
#include "actions/TActionShapeLine.h"
#include "actions/TActionShapePoly.h"
#include "actions/TActionShapeRectangle.h"
#include "actions/TActionShapeSpline.h"
#include "actions/TActionShift.h"
#include "actions/TActionSpread.h"
#include "actions/TActionTwister.h"
#include "actions/TBrushThread.h"
#include "actions/TWarpThread.h"
#include "document/BrushDataStruct.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A shape that counts its deletions and mouse calls.
class CountingShape : public TActionBasic {
public:
    // The cursor number is a marker: SetSubAction is expected to copy it to the parent action,
    // where the ownership test reads it back.
    CountingShape(int* deleted) : TActionBasic(nullptr, nullptr), m_deleted(deleted) { CursorId = 2101; }
    ~CountingShape() override { ++*m_deleted; }
    bool MouseDown(TShiftState s, int x, int y) override {
        // Counted before the base call, which still does the normal gesture tracking and supplies
        // the return value.
        ++downs;
        return TActionBasic::MouseDown(s, x, y);
    }
    int downs = 0;

private:
    int* m_deleted;
};

// Spins the event loop until pred holds or the time runs out.
bool waitFor(const std::function<bool()>& pred, int ms = 2000) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds returns without handling
    // a single event.
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Runs the calls that worker threads have queued for the main thread. Without it a
        // condition that depends on such a call would stay false until the time ran out.
        TThread::CheckSynchronize();
    }
    // Asked once more, so a condition that came true in the very last round still counts as
    // success.
    return pred();
}

// A white 120 x 100 layer bound to the engine, painted with an opaque black 5 px brush.
class PaintFixture : public testing::Test {
protected:
    // Member order matters at teardown: the container goes first, then the view it was bound to,
    // then the keeper.
    TDataKeeper keeper;
    TImageEnVect view;
    TImageContainer c;

    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test goes on with an image
        // that was not created.
        ASSERT_EQ(c.CreateQuillmoorImage(200, 160, clWhite, false, &view), 0);
        view.resize(200, 160);
        // Engine settings carry over from test to test, so the slot, action, size, capacity and
        // colours are all set again each time.
        kreSelectBrush(0);
        kreSetAction(kreActionDraw);
        TkreBrushCommon* b = kreGetBrushCommon();
        b->Size = 5;
        b->Capacity = 100;
        b->PrimaryColor = 0x000000;
        b->PolyColor = 0x000000;
        b->PolyColorIndex = 0;
        kreGetDrawParams()->DrawMode = 0;
        keeper.RenderParams->RecordUndo = true;
        keeper.RenderParams->CommitAfterApply = true;
    }

    // Reads the middle of the three bytes of a pixel, so x = 10 gives byte 31 of the row. One
    // channel is enough while the tests paint black on white. Coordinates are not checked, so
    // callers must stay inside the image.
    int grey(int x, int y) const { return c.Bitmap->ScanLine(y)[3 * x + 1]; }
    // Blended edge pixels count as painted once they are darker than mid grey, which is why the
    // tests probe the middle of a stroke or a spot well away from it.
    bool painted(int x, int y) const { return grey(x, y) < 128; }
    int paintedCount() const {
        int n = 0;
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x) n += painted(x, y);
        return n;
    }
};

} // namespace

TEST(ActionBasic, GestureGeometry) {
    TActionBasic a(nullptr, nullptr);
    a.MouseDown({}, 10, 20);
    a.MouseUp({}, 10, 20);
    EXPECT_EQ(a.StartPoint, TPoint(10, 20));
    EXPECT_EQ(a.EndPoint, TPoint(10, 20));
    EXPECT_EQ(a.CurrentPoint, TPoint(10, 20));
    // The box holds its extreme points themselves, so a click gives a box with zero width and
    // height instead of one pixel.
    EXPECT_EQ(a.BoundBox, TRect(10, 20, 10, 20));
    EXPECT_FALSE(a.IsDown);

    // A second press on the same object starts a new gesture; nothing of the click above may
    // remain in the points or the box.
    a.MouseDown({}, 10, 20);
    EXPECT_TRUE(a.MouseMove({}, 13, 18));
    EXPECT_FALSE(a.MouseMove({}, 13, 18));   // the same point: no repaint
    a.MouseMove({}, 16, 16);                  // a step of (3, -2)
    const TPoint prev = a.PreviousPoint, cur = a.CurrentPoint;
    const TRect box = a.BoundBox;
    // Shifts the start and the box by the last step: (10, 20) plus (3, -2) gives (13, 18). The
    // previous and current points stay, as the pointer itself has not moved again.
    a.MouseTranslate();
    EXPECT_EQ(a.StartPoint, TPoint(13, 18));
    EXPECT_EQ(a.BoundBox, TRect(box.Left + 3, box.Top - 2, box.Right + 3, box.Bottom - 2));
    EXPECT_EQ(a.PreviousPoint, prev);
    EXPECT_EQ(a.CurrentPoint, cur);
}

TEST(ActionBasic, SubActionsAreBoundKeptAndFreedOnce) {
    int deleted = 0;
    {
        TActionBasic a(nullptr, nullptr);
        EXPECT_FALSE(a.OnMouseDown({}, 1, 1));   // unset: a no-op, never a crash
        auto* first = new CountingShape(&deleted);
        a.SetSubAction(first);
        EXPECT_EQ(a.CursorId, 2101);
        // Setting the shape already held must not free it, or the press below would go to a
        // deleted object.
        a.SetSubAction(first);   // the same shape is kept
        EXPECT_EQ(deleted, 0);
        a.OnMouseDown({}, 4, 5);
        EXPECT_EQ(first->downs, 1);
        auto* second = new CountingShape(&deleted);
        // The parent owns its shape, so a replacement deletes the old one, and setting null
        // deletes the current one and leaves the mouse calls returning false again.
        a.SetSubAction(second);
        EXPECT_EQ(deleted, 1);
        a.SetSubAction(nullptr);
        EXPECT_EQ(deleted, 2);
        EXPECT_FALSE(a.OnMouseUp({}, 1, 1));
    }
    {
        TActionDraw draw(nullptr, nullptr);
        draw.SetSubAction(new CountingShape(&deleted));
    }
    EXPECT_EQ(deleted, 3);   // the brush action frees its shape
}

TEST(ActionBasic, BrushActionsSelectTheirEngineActionAndAgainAtEveryPress) {
    struct Case {
        std::function<TActionBasic*()> make;
        const char* name;
        int engine;
    };
    const Case cases[] = {
        {[] { return new TActionDraw(nullptr, nullptr); }, "TActionDraw", 0},
        {[] { return new TActionColors(nullptr, nullptr); }, "TActionColors", 1},
        {[] { return new TActionShift(nullptr, nullptr); }, "TActionShift", 2},
        {[] { return new TActionF33(nullptr, nullptr); }, "TActionF33", 3},
        {[] { return new TActionSpread(nullptr, nullptr); }, "TActionSpread", 4},
        {[] { return new TActionFilterIpp(nullptr, nullptr); }, "TActionFilterIpp", 5},
        {[] { return new TActionConvolve(nullptr, nullptr); }, "TActionConvolve", 5},
        {[] { return new TActionTwister(nullptr, nullptr); }, "TActionTwister", 6},
        {[] { return new TActionCompound(nullptr, nullptr); }, "TActionCompound", 7},
    };
    for (const Case& k : cases) {
        // No row of the table expects 9, so a match afterwards proves that the constructor itself
        // selected the action.
        kreSetAction(9);
        std::unique_ptr<TActionBasic> a(k.make());
        EXPECT_EQ(a->ClassName(), k.name);
        EXPECT_EQ(kreGetAction(), k.engine) << k.name;
        int deleted = 0;
        a->SetSubAction(new CountingShape(&deleted));
        kreSetAction(9);   // another page's action took the engine meanwhile
        // The press has to select the engine action again; relying on the constructor would leave
        // 9 in force and paint with the wrong action.
        a->OnMouseDown({}, 1, 1);
        EXPECT_EQ(kreGetAction(), k.engine) << k.name;
    }
}

TEST_F(PaintFixture, UndoStepFollowsTheRenderBlock) {
    TActionBasic a(&c, &keeper);
    // Drawn straight through the engine to give doUndo something to record. Nothing is drawn
    // between the two doUndo calls, so their different outcome comes from RecordUndo alone.
    kreDrawLine(10, 10, 50, 10, 1);
    keeper.RenderParams->RecordUndo = false;
    a.doUndo();
    EXPECT_EQ(c.UndoCount(), 0);
    keeper.RenderParams->RecordUndo = true;
    a.doUndo();
    EXPECT_EQ(c.UndoCount(), 1);
}

TEST_F(PaintFixture, FreeHandDragPaintsAlongItsPathAndUndoesExactly) {
    // On the heap because the brush action takes ownership. The raw pointer stays usable for as
    // long as draw lives.
    auto* hand = new TActionShapeHand(&c, &keeper);
    TActionDraw draw(&c, &keeper);
    draw.SetSubAction(hand);
    // Copies whole rows of the bitmap, so the comparison after Undo covers each byte and not just
    // the probed pixels.
    const std::vector<std::uint8_t> before(c.Bitmap->Bits(), c.Bitmap->Bits() + c.Bitmap->RowLen() * c.Height);
    draw.OnMouseDown({TShiftFlag::ssLeft}, 20, 80);
    for (int x = 25; x <= 180; x += 5) {
        draw.OnMouseMove({TShiftFlag::ssLeft}, x, 80);
        // Each move must be taken before the next is sent. Otherwise a later move would replace
        // the waiting one and part of the path would go unchecked.
        ASSERT_TRUE(waitFor([&] { return !hand->HandData.Pending; }));
        // Only the part of the view near the handed-over move is repainted.
        EXPECT_LT(hand->LastRepaint.Width(), 60);
        EXPECT_LT(hand->LastRepaint.Height(), 30);
    }
    draw.OnMouseUp({}, 180, 80);
    // The 5 px stroke is centred on row 80, so rows 70 and 90 stay white. The probe at x = 22 lies
    // between the press at 20 and the first move to 25, which shows that painting starts at the
    // press.
    EXPECT_TRUE(painted(100, 80));
    EXPECT_TRUE(painted(22, 80));
    EXPECT_TRUE(painted(178, 80));
    EXPECT_FALSE(painted(100, 70));
    EXPECT_FALSE(painted(100, 90));
    EXPECT_FALSE(painted(5, 80));
    // All 32 moves together make one step, so a single Undo has to bring back the whole picture.
    ASSERT_EQ(c.UndoCount(), 1);
    c.Undo();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), c.Bitmap->Bits()));
}

TEST_F(PaintFixture, MovesWithinOneIntervalHandOverOnlyTheLastAndNoneAfterTheRelease) {
    TActionShapeHand hand(&c, &keeper);
    hand.MouseDown({TShiftFlag::ssLeft}, 20, 20);
    // Three moves before the worker can look: one hand-over, to the third point.
    hand.MouseMove({TShiftFlag::ssLeft}, 40, 20);
    hand.MouseMove({TShiftFlag::ssLeft}, 60, 20);
    hand.MouseMove({TShiftFlag::ssLeft}, 80, 50);
    ASSERT_TRUE(waitFor([&] { return hand.HandedMoves() == 1 && !hand.HandData.Pending; }));
    // Gives the worker time to hand over a second move by mistake; the count is meaningful only
    // after that chance has passed.
    QTest::qWait(20);
    TThread::CheckSynchronize();
    EXPECT_EQ(hand.HandedMoves(), 1);
    // Halfway along the line in x, 20 + 30 * 30 / 60 gives y = 35.
    EXPECT_TRUE(painted(50, 35));    // the straight line from (20,20) to (80,50)
    EXPECT_FALSE(painted(60, 20));   // the skipped positions were never painted to
    // A move still waiting at the release goes in before the stroke ends, never after.
    hand.MouseMove({TShiftFlag::ssLeft}, 120, 50);
    // No events are pumped between the move and the release, so the second hand-over must come
    // from MouseUp itself.
    hand.MouseUp({}, 120, 50);
    EXPECT_EQ(hand.HandedMoves(), 2);
    // The last piece bends with the path through the last three points: it crosses x = 100
    // near y = 50.
    bool crossed = false;
    // The exact height of the curve is not fixed here, so any painted pixel from row 42 to row 58
    // will do.
    for (int y = 42; y <= 58; ++y) crossed = crossed || painted(100, y);
    EXPECT_TRUE(crossed);
    const int after = paintedCount();
    // Fills the hand-over fields directly, as though a move had arrived after the release. Neither
    // the count nor the picture may change.
    hand.HandData.X = 150;
    hand.HandData.Y = 120;
    hand.HandData.Pending = true;
    QTest::qWait(30);
    TThread::CheckSynchronize();
    EXPECT_EQ(hand.HandedMoves(), 2);
    EXPECT_EQ(paintedCount(), after);
}

TEST_F(PaintFixture, HandShapesStopCleanlyEvenWhileDrawing) {
    // Repeating the round varies how far the worker has got when the delete comes.
    for (int i = 0; i < 5; ++i) {
        auto* hand = new TActionShapeHand(&c, &keeper);
        hand->MouseDown({TShiftFlag::ssLeft}, 10, 10);
        hand->MouseMove({TShiftFlag::ssLeft}, 30 + i, 30);
        delete hand;   // with a move waiting and the button still down
    }
    // The engine's stroke was ended: a figure call works at once.
    EXPECT_TRUE(kreDrawLine(100, 100, 150, 100, 1));
}

namespace {

// One row of the figure table. The first point of drag is the press and the last is also the
// release; inked and clean list pixels that must be dark or white afterwards.
struct FigureCase {
    const char* name;
    std::function<TActionVectLine*(TImageContainer*, TDataKeeper*)> make;
    bool filled, outlined, closed;
    std::vector<TPoint> drag;
    std::vector<TPoint> inked, clean;
};

} // namespace

TEST_F(PaintFixture, EachFigureModePaintsItsFigureWithARubberBandDuringTheDrag) {
    // The probes are chosen to tell figures apart. The corner (42, 32) would be dark if the
    // ellipse were a rectangle. In the filled polygon (30, 80) lies on the closing edge. In the
    // open polyline (100, 80) is the midpoint from (170, 130) back to (30, 30), so it turns dark
    // if the line is closed.
    const FigureCase cases[] = {
        {"line", [](TImageContainer* c, TDataKeeper* k) { return new TActionShapeLine(c, k); }, false, true, false,
         {{20, 20}, {60, 60}, {100, 100}}, {{20, 20}, {60, 60}, {100, 100}}, {{100, 20}, {20, 100}}},
        {"rectangle outlined", [](TImageContainer* c, TDataKeeper* k) { return new TActionShapeRectangle(c, k); },
         false, true, true, {{40, 30}, {100, 80}, {160, 130}}, {{40, 80}, {160, 80}, {100, 30}, {100, 130}},
         {{100, 80}, {20, 20}}},
        {"rectangle filled", [](TImageContainer* c, TDataKeeper* k) { return new TActionShapeRectangle(c, k); }, true,
         true, true, {{40, 30}, {160, 130}}, {{100, 80}, {40, 30}}, {{20, 20}, {180, 150}}},
        {"ellipse outlined", [](TImageContainer* c, TDataKeeper* k) { return new TActionShapeEllipse(c, k); }, false,
         true, true, {{40, 30}, {160, 130}}, {{40, 80}, {160, 80}, {100, 30}, {100, 130}}, {{100, 80}, {42, 32}}},
        {"polygon filled", [](TImageContainer* c, TDataKeeper* k) { return new TActionShapePoly(c, k); }, true, true,
         true, {{30, 30}, {170, 30}, {170, 130}, {30, 130}}, {{100, 80}, {30, 80}}, {{10, 10}, {190, 150}}},
        {"polyline open", [](TImageContainer* c, TDataKeeper* k) { return new TActionShapePoly(c, k); }, false, true,
         false, {{30, 30}, {170, 30}, {170, 130}}, {{100, 30}, {170, 80}}, {{100, 80}, {100, 130}}},
    };
    for (const FigureCase& f : cases) {
        SCOPED_TRACE(f.name);
        // All rows share one layer, and a figure left from the previous row would break the check
        // that nothing is painted during the drag.
        c.Bitmap->Fill(clWhite);
        c.Commit();
        std::unique_ptr<TActionVectLine> shape(f.make(&c, &keeper));
        shape->ShapeParams.Filled = f.filled;
        shape->ShapeParams.Outlined = f.outlined;
        shape->ShapeParams.Closed = f.closed;
        shape->PreviewPenWidth = 4;
        // Counted relative to what the view already holds, so the check does not depend on the
        // view being empty.
        const int objects = view.ObjectsCount();
        shape->MouseDown({TShiftFlag::ssLeft}, f.drag[0].X, f.drag[0].Y);
        // The pointer passes through every pixel between the corners, as a hand would.
        for (std::size_t i = 1; i < f.drag.size(); ++i) {
            const TPoint a = f.drag[i - 1], b = f.drag[i];
            // The longer side sets the number of steps, so neither coordinate jumps by more than a
            // pixel. From (40, 30) to (160, 130) that is 120 steps, and the last lands exactly on
            // the corner. Equal points would give zero steps and skip the division.
            const int steps = std::max(std::abs(b.X - a.X), std::abs(b.Y - a.Y));
            for (int k = 1; k <= steps; ++k)
                shape->MouseMove({TShiftFlag::ssLeft}, a.X + (b.X - a.X) * k / steps, a.Y + (b.Y - a.Y) * k / steps);
        }
        EXPECT_EQ(view.ObjectsCount(), objects + 1);   // the rubber band
        EXPECT_EQ(paintedCount(), 0);                  // nothing painted yet
        shape->MouseUp({}, f.drag.back().X, f.drag.back().Y);
        EXPECT_EQ(view.ObjectsCount(), objects);   // gone after the release
        for (const TPoint& p : f.inked) EXPECT_TRUE(painted(p.X, p.Y)) << p.X << "," << p.Y;
        for (const TPoint& p : f.clean) EXPECT_FALSE(painted(p.X, p.Y)) << p.X << "," << p.Y;
    }
}

TEST_F(PaintFixture, RectangleModifiers) {
    TActionShapeRectangle r(&c, &keeper);
    r.MouseDown({TShiftFlag::ssLeft}, 100, 100);
    r.MouseMove({TShiftFlag::ssLeft, TShiftFlag::ssAlt}, 40, 130);
    // The pointer is 60 left of the press and 30 below it, yet Alt yields a 30 x 30 square running
    // right and down. Corners are stored clockwise on screen from the press point.
    EXPECT_EQ(r.Corners[0], TPoint(100, 100));
    EXPECT_EQ(r.Corners[1], TPoint(130, 100));
    EXPECT_EQ(r.Corners[2], TPoint(130, 130));
    EXPECT_EQ(r.Corners[3], TPoint(100, 130));
    // Alt and Ctrl together freeze the figure.
    EXPECT_FALSE(r.MouseMove({TShiftFlag::ssLeft, TShiftFlag::ssAlt, TShiftFlag::ssCtrl}, 10, 10));
    r.MouseUp({}, 10, 10);

    // A quarter turn with Ctrl: the angle is 90 degrees about the unturned centre.
    TActionShapeRectangle t(&c, &keeper);
    t.MouseDown({TShiftFlag::ssLeft}, 50, 50);
    t.MouseMove({TShiftFlag::ssLeft}, 90, 50);   // plain: the diagonal points right
    // Seen from the press at (50, 50), the pointer goes from due right to straight up, which is a
    // quarter turn.
    t.MouseMove({TShiftFlag::ssLeft, TShiftFlag::ssCtrl}, 50, 10);
    t.MouseUp({}, 50, 10);
    // The absolute value accepts either sign of turn. The centre stays at (50 + 90) / 2 = 70,
    // where the plain move put it, so turning does not shift the figure.
    EXPECT_NEAR(std::abs(t.ShapeParams.Rotation), 90.0, 1e-9);
    EXPECT_EQ(t.ShapeParams.Centre.X, 70);
    EXPECT_EQ(t.ShapeParams.Centre.Y, 50);
}

// A spline lands in the history whatever the render block says: one step that alone
// holds what the spline covered, and undo and redo give both pictures byte for byte.
TEST_F(PaintFixture, SplineIsOneStepThatAloneHoldsWhatItCovered) {
    // Takes 3 * Width bytes from each row and leaves out any padding after them, so two pictures
    // compare equal by their pixels alone.
    auto pixels = [this] {
        std::vector<std::uint8_t> out;
        for (int y = 0; y < c.Height; ++y) out.insert(out.end(), c.Bitmap->ScanLine(y), c.Bitmap->ScanLine(y) + 3 * c.Width);
        return out;
    };
    for (const bool record : {true, false}) {
        SCOPED_TRACE(record ? "recording" : "not recording");
        c.Bitmap->Fill(clWhite);
        c.Commit();
        // Each round expects exactly one step, so history left by the fill or by the previous
        // round has to go first.
        c.DeleteUndoData(0);
        keeper.RenderParams->RecordUndo = record;
        const auto before = pixels();
        TActionShapeSpline spline(&c, &keeper);
        spline.ShapeParams.Outlined = true;
        spline.MouseDown({TShiftFlag::ssLeft}, 30, 30);
        // Follows a parabola one pixel at a time in x. At x = 170 the integer division gives 30 +
        // 19600 / 160 = 152, the same point as the release.
        for (int x = 31; x <= 170; ++x) spline.MouseMove({TShiftFlag::ssLeft}, x, 30 + (x - 30) * (x - 30) / 160);
        spline.MouseUp({}, 170, 152);
        const auto after = pixels();
        // Guards the checks below: if nothing had been painted, comparing the pictures after Undo
        // and Redo would prove nothing.
        ASSERT_NE(after, before);
        ASSERT_EQ(c.UndoCount(), 1);
        EXPECT_TRUE(stepHeldOnce(&c));
        c.Undo();
        EXPECT_EQ(pixels(), before);
        c.Redo();
        EXPECT_EQ(pixels(), after);
    }
}

// A box figure whose box has no width or no height paints nothing and makes no step,
// whichever way the drag came to it.
TEST_F(PaintFixture, BoxFiguresWithAZeroSideAreNotPainted) {
    struct Drag {
        const char* name;
        std::vector<std::pair<TShiftState, TPoint>> moves;   // from a press at (50, 50)
    };
    // "out and back" passes through a 40 x 40 box, so the size at the release is what counts. In
    // "moved along" Shift carries a box of zero width by (30, 30), so it stays empty although the
    // pointer ends away from the press in both directions.
    const Drag drags[] = {
        {"a click", {}},
        {"down only", {{{TShiftFlag::ssLeft}, {50, 120}}}},
        {"across only", {{{TShiftFlag::ssLeft}, {130, 50}}}},
        {"out and back", {{{TShiftFlag::ssLeft}, {90, 90}}, {{TShiftFlag::ssLeft}, {90, 50}}}},
        {"a square of nothing", {{{TShiftFlag::ssLeft, TShiftFlag::ssAlt}, {130, 50}}}},
        {"moved along", {{{TShiftFlag::ssLeft}, {50, 90}}, {{TShiftFlag::ssLeft, TShiftFlag::ssShift}, {80, 120}}}},
    };
    const std::pair<const char*, std::function<TActionVectLine*()>> shapes[] = {
        {"ellipse", [this] { return new TActionShapeEllipse(&c, &keeper); }},
        {"rectangle", [this] { return new TActionShapeRectangle(&c, &keeper); }},
    };
    for (const auto& [shapeName, make] : shapes) {
        for (const Drag& d : drags) {
            SCOPED_TRACE(std::string(shapeName) + ", " + d.name);
            std::unique_ptr<TActionVectLine> shape(make());
            shape->MouseDown({TShiftFlag::ssLeft}, 50, 50);
            for (const auto& [keys, p] : d.moves) shape->MouseMove(keys, p.X, p.Y);
            // Releasing at the last point of the drag, or at the press for a click, keeps the
            // release from giving the box a size of its own.
            const TPoint end = d.moves.empty() ? TPoint(50, 50) : d.moves.back().second;
            shape->MouseUp({}, end.X, end.Y);
            EXPECT_EQ(paintedCount(), 0);
            EXPECT_EQ(c.UndoCount(), 0);
        }
    }
}

TEST(ActionShapes, PolylinePointsStopAtTheBuffer) {
    // Without a view there is no preview to redraw at every move.
    auto poly = std::make_unique<TActionShapePoly>(nullptr, nullptr);
    poly->MouseDown({TShiftFlag::ssLeft}, 0, 0);
    // The x value alternates between 1 and 0, so no two successive points are equal and no move
    // can be dropped as a repeat.
    for (int i = 1; i <= TActionVectLine::MaxPoints + 50; ++i) poly->MouseMove({TShiftFlag::ssLeft}, i % 2, i % 3 + i / 1000);
    // Points stop one short of MaxPoints, and the surplus moves are ignored without disturbing
    // those already stored.
    EXPECT_EQ(poly->PointCount, TActionVectLine::MaxPoints - 1);
    int count = 0;
    // Hands out the shape's own array instead of a copy, and reports its length through the
    // argument.
    EXPECT_EQ(poly->GetPolyPts(count), poly->Points.data());
    EXPECT_EQ(count, TActionVectLine::MaxPoints - 1);
}

TEST(BrushThread, HeldKeysStepWithinTheirBounds) {
    BrushDataStruct slot;
    TkreBrushCommon common{};
    slot.BrushCommon = &common;
    struct Case { char key; int size, capacity; int expectSize, expectCapacity; };
    // The W and Q rows check Size against 300 and 1, the A and S rows check Capacity against 1 and
    // 100. Both values are compared each time, so a key that altered the other one would fail too.
    const Case cases[] = {
        {'W', 299, 50, 300, 50},   // one step to the maximum, then it stays
        {'A', 10, 1, 10, 1},       // capacity stays at 1
        {'S', 10, 100, 10, 100},
        {'Q', 1, 50, 1, 50},
    };
    for (const Case& k : cases) {
        common.Size = k.size;
        common.Capacity = k.capacity;
        {
            TBrushThread t(false, &slot, k.key, 300, nullptr);
            // Stands for the key being held. Without the upper bound, a second step in the first
            // row would show as 301.
            QTest::qWait(350);
            TThread::CheckSynchronize();
        }
        EXPECT_EQ(common.Size, k.expectSize) << k.key;
        EXPECT_EQ(common.Capacity, k.expectCapacity) << k.key;
    }
    // A tap shorter than one interval still steps once.
    common.Size = 40;
    { TBrushThread t(false, &slot, 'Q', 300, nullptr); }
    // There is no wait and no CheckSynchronize here, so the step from 40 to 39 must be complete
    // once the thread object has been created and destroyed.
    EXPECT_EQ(common.Size, 39);
}

TEST(WarpThread, HandsOverTheNewestDragOnce) {
    // The struct and the counter are declared before the thread and so destroyed after it; the
    // thread keeps a pointer to one and its callback writes the other.
    TWarpThread::TWarpThData box;
    int warps = 0;
    TWarpThread t(false, &box, nullptr);
    t.OnWarped = [&] { ++warps; };
    box.X0 = 1;
    box.Y0 = 1;
    // Equal numbers mark the drag as belonging to the stroke that is open now, which is the
    // condition for executing it.
    box.Stroke = box.Open = 1;
    for (int i = 0; i < 3; ++i) {
        box.X1 = 10 + i;
        box.Pending = true;
    }
    ASSERT_TRUE(waitFor([&] { return warps == 1; }));
    // Leaves time for a second warp, which would show that the three quick writes were queued
    // instead of overwriting each other.
    QTest::qWait(150);
    TThread::CheckSynchronize();
    EXPECT_EQ(warps, 1);
    // A hand-over of a stroke that has ended, or of another stroke, executes nothing.
    for (int open : {0, 2}) {
        // Stroke is still 1, so 0 stands for no open stroke and 2 for a different one.
        box.Open = open;
        box.Pending = true;
        // Pending must be cleared even though nothing is executed, or the outdated drag would stay
        // waiting.
        ASSERT_TRUE(waitFor([&] { return !box.Pending; }));
        QTest::qWait(150);
        TThread::CheckSynchronize();
        EXPECT_EQ(warps, 1) << open;
    }
}
