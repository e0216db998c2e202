#include "ShownWhiteView.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TIEMouseInteract.h"
#include "imaging/view/TImageEnView.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A 200 x 100 client area showing a 200 x 100 white image at 100 %: client and bitmap
// pixels coincide.
struct InteractFixture : testing::Test {
    TImageEnView view;
    std::unique_ptr<TIEMouseInteract> owned;
    int changes = 0;
    std::vector<std::pair<int, TIELayerEvent>> layerEvents;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(showWhiteView(view));
        ASSERT_EQ(view.XScr2Bmp(10), 10);
        mi().OnSelectionChange = [this] { ++changes; };
        view.OnLayerNotify = [this](TImageEnView*, int layer, TIELayerEvent e) { layerEvents.emplace_back(layer, e); };
    }
    void TearDown() override {
        if (owned) view.RemoveOverlay(owned.get());
    }
    TIEMouseInteract& mi() {
        if (!owned) owned = std::make_unique<TIEMouseInteract>(view);
        return *owned;
    }
    TIESelection& sel() { return mi().Selection(); }
    QWidget* vp() { return view.viewport(); }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(vp(), Qt::LeftButton, mods, from);
        QTest::mouseMove(vp(), (from + to) / 2);
        QTest::mouseMove(vp(), to);
        QTest::mouseRelease(vp(), Qt::LeftButton, mods, to);
    }
};

}  // namespace

TEST_F(InteractFixture, RectangleSelectionAddsWithShiftAndSubtractsWithAlt) {
    mi().SetItems(miSelect);
    drag(QPoint(10, 10), QPoint(30, 20));
    EXPECT_EQ(sel().GetSelectedRect(), TRect(10, 10, 30, 20));
    EXPECT_EQ(sel().SelectionArea(), 200);
    EXPECT_GT(changes, 0);
    drag(QPoint(40, 40), QPoint(50, 50), Qt::ShiftModifier);
    EXPECT_EQ(sel().SelectionArea(), 300);
    drag(QPoint(10, 10), QPoint(20, 20), Qt::AltModifier);
    EXPECT_EQ(sel().SelectionArea(), 200);
    // Dragged up and left works the same.
    drag(QPoint(30, 20), QPoint(10, 10));
    EXPECT_EQ(sel().GetSelectedRect(), TRect(10, 10, 30, 20));
    // A plain click drops the selection.
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_FALSE(sel().Selected());
}

TEST_F(InteractFixture, EllipseSelectionMatchesTheShape) {
    mi().SetItems(miSelectCircle);
    drag(QPoint(40, 40), QPoint(60, 60));
    TIESelection ref;
    ref.SetImageSize(200, 100);
    ref.SelectEllipse(TRect(40, 40, 60, 60));
    EXPECT_EQ(sel().SelectionArea(), ref.SelectionArea());
    EXPECT_EQ(sel().GetSelectedRect(), ref.GetSelectedRect());
}

TEST_F(InteractFixture, LassoAndPolygonSelections) {
    mi().SetItems(miSelectLasso);
    QTest::mousePress(vp(), Qt::LeftButton, {}, QPoint(10, 10));
    for (QPoint p : {QPoint(30, 10), QPoint(50, 10), QPoint(50, 30), QPoint(50, 50), QPoint(30, 50), QPoint(10, 50)})
        QTest::mouseMove(vp(), p);
    QTest::mouseRelease(vp(), Qt::LeftButton, {}, QPoint(10, 50));
    // The square (10,10)-(50,50) by its pixel centres.
    EXPECT_EQ(sel().SelectionArea(), 40 * 40);

    mi().SetItems(miSelectPolygon);
    for (QPoint p : {QPoint(100, 10), QPoint(140, 10), QPoint(100, 50)}) QTest::mouseClick(vp(), Qt::LeftButton, {}, p);
    EXPECT_EQ(sel().SelectionArea(), 1600);  // still open: the old selection stays
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(101, 10));  // on the first corner: closes
    EXPECT_EQ(sel().GetSelectedRect().Left, 100);
    EXPECT_NEAR(double(sel().SelectionArea()), 40 * 40 / 2.0, 40);

    // Esc drops a polygon in progress; a right click closes one.
    for (QPoint p : {QPoint(10, 60), QPoint(60, 60), QPoint(60, 90)}) QTest::mouseClick(vp(), Qt::LeftButton, {}, p);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(sel().GetSelectedRect().Left, 100);
    for (QPoint p : {QPoint(10, 60), QPoint(60, 60), QPoint(60, 90)}) QTest::mouseClick(vp(), Qt::LeftButton, {}, p);
    QTest::mouseClick(vp(), Qt::RightButton, {}, QPoint(60, 90));
    // The left corner's own pixel centre lies outside the slanted edge.
    EXPECT_EQ(sel().GetSelectedRect(), TRect(11, 60, 60, 90));
}

// A slow hand reports every pixel; released a pixel from the press, the loop stays whole
// (the ends near the closing edge are left out, never the loop that leaves them).
TEST_F(InteractFixture, ADenseLassoReleasedBesideItsPressKeepsItsLoop) {
    mi().SetItems(miSelectLasso);
    QTest::mousePress(vp(), Qt::LeftButton, {}, QPoint(10, 10));
    for (int x = 11; x <= 50; ++x) QTest::mouseMove(vp(), QPoint(x, 10));
    for (int y = 11; y <= 50; ++y) QTest::mouseMove(vp(), QPoint(50, y));
    for (int x = 49; x >= 10; --x) QTest::mouseMove(vp(), QPoint(x, 50));
    for (int y = 49; y >= 11; --y) QTest::mouseMove(vp(), QPoint(10, y));
    QTest::mouseRelease(vp(), Qt::LeftButton, {}, QPoint(10, 11));
    EXPECT_EQ(sel().GetSelectedRect(), TRect(10, 10, 50, 50));
    EXPECT_NEAR(double(sel().SelectionArea()), 40 * 40, 4);
}

TEST_F(InteractFixture, MagicWandClickUsesTheViewsSettings) {
    view.IEBitmap()->FillRect(TRect(20, 20, 40, 30), TColor(0x0000F0));
    view.IEBitmap()->FillRect(TRect(60, 20, 70, 30), TColor(0x0000FF));
    mi().SetItems(miSelectMagicWand);
    mi().MagicWandMaxFilter = false;
    mi().MagicWandMode = iewExclusive;
    mi().MagicWandTolerance = 0;
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_EQ(sel().SelectionArea(), 200);
    mi().MagicWandMode = iewGlobal;
    mi().MagicWandTolerance = 20;
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_EQ(sel().SelectionArea(), 300);
    mi().MagicWandMaxFilter = true;
    mi().MagicWandMode = iewExclusive;
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_EQ(sel().SelectionArea(), 22 * 12);
}

TEST_F(InteractFixture, ZoomToTheDraggedRectangleAndScroll) {
    mi().SetItems(miSelectZoom);
    drag(QPoint(50, 25), QPoint(100, 50));
    EXPECT_DOUBLE_EQ(view.Zoom(), 400.0);
    EXPECT_EQ(view.XScr2Bmp(0), 50);
    EXPECT_EQ(view.YScr2Bmp(0), 25);
    EXPECT_FALSE(sel().Selected());

    view.SetZoom(100);
    *view.IEBitmap() = TIEBitmap(400, 300);
    view.Update();
    view.SetViewXY(0, 0);
    mi().SetItems(miScroll);
    const int cursor = view.CursorId();
    QTest::mousePress(vp(), Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(vp(), QPoint(90, 45));
    QTest::mouseMove(vp(), QPoint(80, 40));
    EXPECT_EQ(view.CursorId(), -22);
    QTest::mouseRelease(vp(), Qt::LeftButton, {}, QPoint(80, 40));
    EXPECT_EQ(view.ViewX(), 20);
    EXPECT_EQ(view.ViewY(), 10);
    EXPECT_EQ(view.CursorId(), cursor);
}

struct LayerInteractFixture : InteractFixture {
    int layer = 0;
    void SetUp() override {
        InteractFixture::SetUp();
        view.Layers(0)->Locked = true;
        TIEBitmap b(50, 50);
        layer = view.LayersAdd(std::move(b));
        view.Layers(layer)->PosX = 20;
        view.Layers(layer)->PosY = 20;
        view.SetLayersCurrent(0);
        view.Update();
        layerEvents.clear();
    }
};

TEST_F(LayerInteractFixture, LayerDraggedWithTheMoveInteractionEndsWhereExpected) {
    mi().SetItems(miMoveLayers | miResizeLayers);
    drag(QPoint(30, 30), QPoint(60, 45));
    EXPECT_EQ(view.Layers(layer)->PosX, 50);
    EXPECT_EQ(view.Layers(layer)->PosY, 35);
    EXPECT_EQ(view.LayersCurrent(), layer);
    ASSERT_EQ(layerEvents.size(), 2u);
    EXPECT_EQ(layerEvents[0], std::make_pair(layer, ielSelected));
    EXPECT_EQ(layerEvents[1], std::make_pair(layer, ielMoved));
    // The locked background never moves.
    drag(QPoint(150, 90), QPoint(160, 95));
    EXPECT_EQ(view.Layers(0)->PosX, 0);
    // At 200 % a drag of 20 client pixels is 10 bitmap pixels.
    view.SetZoom(200);
    view.SetViewXY(0, 0);
    const QPoint in(view.XBmp2Scr(60), view.YBmp2Scr(40));
    drag(in, in + QPoint(20, 0));
    EXPECT_EQ(view.Layers(layer)->PosX, 60);
}

TEST_F(LayerInteractFixture, ResizeGripsChangeTheShownSize) {
    mi().SetItems(miMoveLayers | miResizeLayers);
    view.SetLayersCurrent(layer);
    layerEvents.clear();
    drag(QPoint(70, 70), QPoint(90, 80));  // bottom-right corner
    EXPECT_EQ(view.Layers(layer)->Rect(), TRect(20, 20, 90, 80));
    drag(QPoint(20, 50), QPoint(10, 50));  // left edge
    EXPECT_EQ(view.Layers(layer)->Rect(), TRect(10, 20, 90, 80));
    // Never below one pixel.
    drag(QPoint(90, 50), QPoint(0, 50));  // right edge past the left one
    EXPECT_EQ(view.Layers(layer)->Width(), 1);
    ASSERT_FALSE(layerEvents.empty());
    EXPECT_EQ(layerEvents.back(), std::make_pair(layer, ielResized));
    EXPECT_EQ(view.Layers(layer)->Bitmap()->Width(), 50);  // shown size only
}

TEST_F(LayerInteractFixture, RotationAroundTheLayerCentre) {
    mi().SetItems(miMoveLayers | miRotateLayers);
    view.SetLayersCurrent(layer);
    layerEvents.clear();
    // Centre (45, 45); from its right to above it is a quarter turn counter-clockwise.
    QTest::mousePress(vp(), Qt::LeftButton, {}, QPoint(95, 45));
    QTest::mouseMove(vp(), QPoint(80, 10));
    QTest::mouseMove(vp(), QPoint(45, 0));
    QTest::mouseRelease(vp(), Qt::LeftButton, {}, QPoint(45, 0));
    EXPECT_NEAR(view.Layers(layer)->Rotate, 90.0, 0.01);
    EXPECT_EQ(view.Layers(layer)->PosX, 20);
    ASSERT_FALSE(layerEvents.empty());
    EXPECT_EQ(layerEvents.back(), std::make_pair(layer, ielRotated));
}

// A layer with its visible box shows the box even when it is not the current layer.
TEST_F(LayerInteractFixture, VisibleBoxIsDrawnForItsLayer) {
    mi().SetItems(miMoveLayers);
    auto lightOnTopRow = [&] {
        QImage img(200, 100, QImage::Format_RGB32);
        QPainter p(&img);
        view.PaintTo(p, QRect(0, 0, 200, 100));
        p.end();
        int n = 0;
        for (int x = 25; x < 65; ++x) n += qGray(img.pixel(x, 20)) > 128;  // the black layer's top row
        return n;
    };
    view.Update();
    EXPECT_EQ(lightOnTopRow(), 0);
    view.Layers(layer)->VisibleBox = true;
    view.Update();
    EXPECT_GT(lightOnTopRow(), 5);
}

// A turned layer is picked where it is shown, and offers no size grips (sizing works on
// the upright box).
TEST_F(LayerInteractFixture, TurnedLayerIsHitWhereItIsShown) {
    mi().SetItems(miMoveLayers | miResizeLayers);
    view.SetLayersCurrent(layer);
    view.Layers(layer)->Rotate = 45.0;  // a diamond around (45, 45), 35 pixels to each tip
    view.Update();
    drag(QPoint(22, 22), QPoint(32, 22));  // inside the upright box, outside the diamond
    EXPECT_EQ(view.Layers(layer)->PosX, 20);
    drag(QPoint(70, 70), QPoint(90, 90));  // where the bottom-right grip would be
    EXPECT_EQ(view.Layers(layer)->Rect(), TRect(20, 20, 70, 70));
    drag(QPoint(45, 12), QPoint(55, 17));  // the top tip, above the upright box
    EXPECT_EQ(view.Layers(layer)->PosX, 30);
    EXPECT_EQ(view.Layers(layer)->PosY, 25);
    EXPECT_EQ(view.Layers(layer)->Width(), 50);
}

// With the auto-undo option each user move, resize or rotation of a layer leaves one undo
// entry in the view's processor, and undoing brings the layer back.
TEST_F(LayerInteractFixture, UserLayerChangesAreUndoneWithTheAutoUndoOption) {
    mi().SetItems(miMoveLayers | miResizeLayers);
    // Without the option nothing is recorded.
    drag(QPoint(30, 30), QPoint(40, 30));
    EXPECT_EQ(view.Proc().UndoCount(), 0);
    view.Layers(layer)->PosX = 20;

    view.LayerOptions = loAutoUndoChangesByUser;
    drag(QPoint(30, 30), QPoint(60, 45));
    ASSERT_EQ(view.Layers(layer)->PosX, 50);
    ASSERT_EQ(view.Proc().UndoCount(), 1);
    drag(QPoint(99, 84), QPoint(110, 90));  // bottom-right grip of the moved layer
    ASSERT_EQ(view.Layers(layer)->Rect(), TRect(50, 35, 111, 91));
    ASSERT_EQ(view.Proc().UndoCount(), 2);
    // A click that moves nothing leaves no entry.
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(view.Proc().UndoCount(), 2);

    EXPECT_TRUE(view.Proc().Undo());
    EXPECT_EQ(view.Layers(layer)->Rect(), TRect(50, 35, 100, 85));
    EXPECT_TRUE(view.Proc().Undo());
    EXPECT_EQ(view.Layers(layer)->Rect(), TRect(20, 20, 70, 70));
    EXPECT_EQ(view.Layers(layer)->Width(), view.Layers(layer)->Bitmap()->Width());
    EXPECT_FALSE(view.Proc().Undo());
    // What the view shows follows: the layer's black pixels are back at (25, 25).
    QImage f(200, 100, QImage::Format_RGB32);
    {
        QPainter p(&f);
        view.PaintTo(p, QRect(0, 0, 200, 100));
    }
    EXPECT_EQ(f.pixel(25, 25) & 0xFFFFFF, 0u);
    EXPECT_EQ(f.pixel(75, 75) & 0xFFFFFF, 0xFFFFFFu);

    mi().SetItems(miRotateLayers);
    view.SetLayersCurrent(layer);
    QTest::mousePress(vp(), Qt::LeftButton, {}, QPoint(95, 45));
    QTest::mouseMove(vp(), QPoint(80, 10));
    QTest::mouseMove(vp(), QPoint(45, 0));
    QTest::mouseRelease(vp(), Qt::LeftButton, {}, QPoint(45, 0));
    ASSERT_NEAR(view.Layers(layer)->Rotate, 90.0, 0.01);
    EXPECT_TRUE(view.Proc().Undo());
    EXPECT_EQ(view.Layers(layer)->Rotate, 0.0);
}

TEST_F(InteractFixture, RotateToolTurnsTheImageUntilCancelled) {
    mi().SetItems(miRotateTool);
    // Centre of the image (100, 50): from its left to below it.
    QTest::mousePress(vp(), Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(vp(), QPoint(60, 80));
    QTest::mouseMove(vp(), QPoint(100, 99));
    QTest::mouseRelease(vp(), Qt::LeftButton, {}, QPoint(100, 99));
    EXPECT_NEAR(mi().RotateToolAngle(), 90.0, 0.01);
    EXPECT_NEAR(view.Layers(0)->Rotate, 90.0, 0.01);
    mi().CancelRotateTool();
    EXPECT_EQ(mi().RotateToolAngle(), 0.0);
    EXPECT_EQ(view.Layers(0)->Rotate, 0.0);
}

TEST_F(LayerInteractFixture, CursorsFollowTheGripsAndComeBack) {
    mi().SetItems(miMoveLayers | miResizeLayers);
    view.SetCursorId(2204);
    view.SetLayersCurrent(layer);
    QTest::mouseMove(vp(), QPoint(40, 40));
    EXPECT_EQ(view.CursorId(), 1786);
    QTest::mouseMove(vp(), QPoint(70, 70));
    EXPECT_EQ(view.CursorId(), 1787);
    QTest::mouseMove(vp(), QPoint(70, 20));
    EXPECT_EQ(view.CursorId(), 1788);
    QTest::mouseMove(vp(), QPoint(150, 90));
    EXPECT_EQ(view.CursorId(), 2204);
}

TEST_F(InteractFixture, ViewEventsStillArrive) {
    int downs = 0, ups = 0;
    view.OnMouseDown = [&](TImageEnView*, TIEMouseButton, TShiftState, int, int) { ++downs; };
    view.OnMouseUp = [&](TImageEnView*, TIEMouseButton, TShiftState, int, int) { ++ups; };
    mi().SetItems(miSelect);
    drag(QPoint(10, 10), QPoint(20, 20));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    EXPECT_TRUE(sel().Selected());
}
