#include "ShownWhiteView.h"
#include "imaging/view/TIESelection.h"
#include "imaging/view/TIEVectRenderer.h"
#include "imaging/view/TImageEnVect.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A vector view whose 200 x 100 white image fills its 200 x 100 client area at 100 %, so
// client and bitmap pixels coincide.
struct VectFixture : testing::Test {
    TImageEnVect view;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(showWhiteView(view));
        ASSERT_EQ(view.viewport()->size(), QSize(200, 100));
        ASSERT_EQ(view.XScr2Bmp(10), 10);
    }
    int add(TIEVObjectKind kind, TRect box, TColor pen = clBlack) { return view.AddNewObject(kind, box, pen); }
    QImage frame() {
        QImage img(200, 100, QImage::Format_RGB32);
        QPainter p(&img);
        view.PaintTo(p, QRect(0, 0, 200, 100));
        return img;
    }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(view.viewport(), Qt::LeftButton, mods, from);
        QTest::mouseMove(view.viewport(), (from + to) / 2);
        QTest::mouseMove(view.viewport(), to);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, mods, to);
    }
};

std::int64_t count(const TIEBitmap& m) {
    std::int64_t n = 0;
    for (int y = 0; y < m.Height(); ++y)
        for (int x = 0; x < m.Width(); ++x) n += m.ScanLine(y)[x] != 0;
    return n;
}

}  // namespace

TEST_F(VectFixture, HandlesIndexesIdsAndZOrder) {
    const int a = add(iekBOX, TRect(0, 0, 10, 10));
    const int b = add(iekLINE, TRect(0, 0, 10, 10));
    const int c = add(iekELLIPSE, TRect(0, 0, 10, 10));
    EXPECT_EQ(view.ObjectsCount(), 3);
    EXPECT_NE(a, ievNoObject);
    EXPECT_EQ(view.GetObjFromIndex(0), a);
    EXPECT_EQ(view.GetObjFromIndex(3), ievNoObject);
    view.SetObjID(b, 77);
    view.SetObjName(b, "SPEC_GRIPS");
    EXPECT_EQ(view.FindObjectByID(77), b);
    EXPECT_EQ(view.FindObjectByID(78), ievNoObject);
    EXPECT_EQ(view.ObjName(b), "SPEC_GRIPS");
    view.SendObjBehind(c, a);
    EXPECT_EQ(view.GetIndexFromObj(c), 0);
    view.BringObjToFront(c);
    EXPECT_EQ(view.GetIndexFromObj(c), 2);
    view.SendObjToBack(b);
    EXPECT_EQ(view.GetObjFromIndex(0), b);
    view.RemoveObject(a);
    EXPECT_EQ(view.ObjectsCount(), 2);
    EXPECT_FALSE(view.ObjectExists(a));
    // A removed handle is ignored, never reused.
    view.SetObjLeft(a, 5);
    EXPECT_EQ(view.ObjLeft(a), 0);
    EXPECT_GT(view.AddNewObject(), c);
    view.RemoveAllObjects();
    EXPECT_EQ(view.ObjectsCount(), 0);
}

TEST_F(VectFixture, CopiesObjectsBetweenViews) {
    TImageEnVect other;
    const int h = add(iekPOLYLINE, TRect(0, 0, 1, 1), TColor(0x00FF00));
    view.SetObjPolylinePoints(h, {{1, 1}, {20, 5}, {3, 30}});
    view.SetObjPenWidth(h, 3);
    view.SetObjName(h, "RAY");
    TIEBitmap bmp(4, 4);
    const int bo = add(iekBITMAP, TRect(0, 0, 4, 4));
    view.SetObjBitmap(bo, &bmp);  // not shared: a copy
    const int c = view.CopyObjectTo(h, other);
    EXPECT_EQ(other.ObjectsCount(), 1);
    EXPECT_EQ(other.ObjPenColor(c), TColor(0x00FF00));
    EXPECT_EQ(other.ObjPenWidth(c), 3);
    EXPECT_EQ(other.ObjName(c), "RAY");
    EXPECT_EQ(other.GetObjPolylinePoints(c), view.GetObjPolylinePoints(h));
    // Within the same view.
    const int d = view.CopyObjectTo(h, view);
    EXPECT_NE(d, h);
    EXPECT_EQ(view.GetObjPolylinePoints(d), view.GetObjPolylinePoints(h));
    const int cb = view.CopyObjectTo(bo, other);
    EXPECT_NE(other.ObjBitmap(cb), view.ObjBitmap(bo));
    EXPECT_EQ(other.ObjBitmap(cb)->Width(), 4);
}

TEST_F(VectFixture, PolylinePointsUseTheLastIndexAndFollowTheBox) {
    const int h = view.AddNewObject();
    view.SetObjKind(h, iekPOLYLINE);
    const TPoint pts[4] = {{10, 10}, {10, 10}, {10, 10}, {99, 99}};
    view.SetObjPolylinePoints(h, pts, 2);  // points 0..2: three points
    EXPECT_EQ(view.ObjPolylinePointsCount(h), 3);
    EXPECT_EQ(view.ObjWidth(h), 0);
    // Growing from an empty box (Ctrl-grow of the line action) keeps the points at the corner.
    view.SetObjWidth(h, 10);
    EXPECT_EQ(view.ObjPolylinePoints(h, 2), TPoint(10, 10));

    const std::vector<TPoint> tri{{10, 20}, {30, 20}, {20, 40}};
    view.SetObjPolylinePoints(h, tri);
    EXPECT_EQ(view.ObjRect(h), TRect(10, 20, 30, 40));
    view.SetObjWidth(h, 40);  // twice as wide
    EXPECT_EQ(view.GetObjPolylinePoints(h), (std::vector<TPoint>{{10, 20}, {50, 20}, {30, 40}}));
    view.MoveObj(h, 5, -5);
    EXPECT_EQ(view.GetObjPolylinePoints(h), (std::vector<TPoint>{{15, 15}, {55, 15}, {35, 35}}));
    EXPECT_EQ(view.ObjPolylinePoints(h, 7), TPoint());
}

TEST_F(VectFixture, HitTestsFindTheTopmostSelectableObject) {
    const int box = add(iekBOX, TRect(10, 10, 50, 50));      // outline only
    const int filled = add(iekBOX, TRect(100, 10, 140, 50));
    view.SetObjBrushStyle(filled, bsSolid);
    const int line = add(iekLINE, TRect(60, 60, 160, 61));   // horizontal, y = 60
    const int over = add(iekBOX, TRect(120, 30, 130, 40));
    view.SetObjBrushStyle(over, bsSolid);
    const int hidden = add(iekBOX, TRect(0, 70, 20, 90));
    view.SetObjBrushStyle(hidden, bsSolid);
    view.SetObjStyle(hidden, 0);
    const int shown = add(iekBOX, TRect(30, 70, 50, 90));
    view.SetObjBrushStyle(shown, bsSolid);
    view.SetObjStyle(shown, ievsVisible);  // visible but not selectable
    const struct {
        int x, y, expected;
    } cases[] = {
        {10, 30, box},          {30, 30, ievNoObject},   {49, 30, box}, {52, 30, box},  // within 3 pixels
        {55, 30, ievNoObject},  {110, 20, filled},       {125, 35, over}, {80, 60, line},
        {80, 62, line},         {80, 65, ievNoObject},   {10, 80, ievNoObject}, {40, 80, ievNoObject},
    };
    for (const auto& c : cases) EXPECT_EQ(view.FindObjectAt(c.x, c.y), c.expected) << c.x << "," << c.y;
    view.SetObjectsVisible(false);
    EXPECT_EQ(view.FindObjectAt(110, 20), ievNoObject);
}

TEST_F(VectFixture, GripDragsMoveTheRightPoints) {
    view.SetMouseInteractVt(true);
    const int line = add(iekLINE, TRect(10, 10, 41, 11));  // (10,10) to (40,10)
    const int box = add(iekBOX, TRect(100, 20, 140, 60));
    const int poly = add(iekPOLYLINE, TRect(0, 0, 1, 1));
    view.SetObjPolylinePoints(poly, {{60, 80}, {80, 70}, {100, 90}});
    int selected = -1;
    view.OnObjectSelect = [&](TImageEnVect*, int h) { selected = h; };

    // A click selects; dragging the line's end grip moves only the end.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(25, 10));
    EXPECT_EQ(selected, line);
    EXPECT_TRUE(view.IsSelObject(line));
    drag(QPoint(40, 10), QPoint(45, 30));
    EXPECT_EQ(view.ObjLeft(line), 10);
    EXPECT_EQ(view.ObjTop(line), 10);
    EXPECT_EQ(view.Object(line)->LineEnd(), TPoint(45, 30));

    // The box's bottom-right corner grip sizes it; the top-left corner stays.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(100, 40));
    EXPECT_EQ(selected, box);
    EXPECT_FALSE(view.IsSelObject(line));
    drag(QPoint(140, 60), QPoint(150, 70));
    EXPECT_EQ(view.ObjRect(box), TRect(100, 20, 150, 70));
    // Its right edge grip moves only the right side.
    drag(QPoint(150, 45), QPoint(160, 50));
    EXPECT_EQ(view.ObjRect(box), TRect(100, 20, 160, 70));

    // The polyline's middle point.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(70, 75));
    EXPECT_EQ(selected, poly);
    drag(QPoint(80, 70), QPoint(80, 60));
    EXPECT_EQ(view.GetObjPolylinePoints(poly), (std::vector<TPoint>{{60, 80}, {80, 60}, {100, 90}}));

    // Dragging the body moves the whole object.
    drag(QPoint(70, 70), QPoint(75, 72));
    EXPECT_EQ(view.GetObjPolylinePoints(poly), (std::vector<TPoint>{{65, 82}, {85, 62}, {105, 92}}));

    // Empty space deselects everything.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(190, 5));
    EXPECT_EQ(view.SelObjectsCount(), 0);
    EXPECT_EQ(selected, ievNoObject);
}

TEST_F(VectFixture, ObjectsWithoutTheMoveFlagOnlySize) {
    view.SetMouseInteractVt(true);
    const int box = add(iekBOX, TRect(20, 20, 60, 60));
    view.SetObjStyle(box, ievsSelectable | ievsSizeable | ievsVisible);
    view.SelectObject(box);
    drag(QPoint(20, 40), QPoint(30, 40));  // the left edge grip
    EXPECT_EQ(view.ObjRect(box), TRect(30, 20, 60, 60));
    drag(QPoint(45, 20), QPoint(45, 10));  // top edge grip
    EXPECT_EQ(view.ObjRect(box), TRect(30, 10, 60, 60));
    drag(QPoint(37, 59), QPoint(47, 69));  // body: no move
    EXPECT_EQ(view.ObjRect(box), TRect(30, 10, 60, 60));
}

TEST_F(VectFixture, DrawsBoxesLinesAndBlendedBitmaps) {
    const int box = add(iekBOX, TRect(10, 10, 20, 15), TColor(0x0000FF));
    view.SetObjBrushStyle(box, bsSolid);
    view.SetObjBrushColor(box, TColor(0x00FF00));
    add(iekLINE, TRect(30, 5, 31, 25), TColor(0xFF0000));  // vertical: width 1
    QImage f = frame();
    EXPECT_EQ(f.pixel(10, 10) & 0xFFFFFF, 0xFF0000u);   // red outline (ARGB)
    EXPECT_EQ(f.pixel(19, 14) & 0xFFFFFF, 0xFF0000u);   // last pixel of the box
    EXPECT_EQ(f.pixel(20, 14) & 0xFFFFFF, 0xFFFFFFu);   // outside
    EXPECT_EQ(f.pixel(15, 12) & 0xFFFFFF, 0x00FF00u);   // green fill
    EXPECT_EQ(f.pixel(30, 5) & 0xFFFFFF, 0x0000FFu);    // blue line, both ends
    EXPECT_EQ(f.pixel(30, 24) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(f.pixel(31, 15) & 0xFFFFFF, 0xFFFFFFu);

    // A black bitmap object with a shared alpha (left half opaque, right half clear) at
    // half transparency.
    TIEBitmap black(10, 10);
    TIEBitmap alpha(10, 10, ie8g);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x) alpha.ScanLine(y)[x] = 255;
    view.ShareBitmaps = true;
    const int bo = add(iekBITMAP, TRect(100, 50, 110, 60));
    view.SetObjBitmap(bo, &black);
    view.SetObjBitmapAlpha(bo, &alpha);
    view.SetObjTransparency(bo, 128);
    EXPECT_EQ(view.ObjBitmapAlpha(bo), &alpha);
    f = frame();
    EXPECT_NEAR(qRed(f.pixel(101, 55)), 127, 2);
    EXPECT_EQ(qRed(f.pixel(108, 55)), 255);
    // The shared alpha is live: the owner's change shows at the next paint.
    alpha.ScanLine(5)[8] = 255;
    f = frame();
    EXPECT_NEAR(qRed(f.pixel(108, 55)), 127, 2);
    // Multiply with white leaves black; difference-like operations differ from normal.
    view.SetObjTransparency(bo, 255);
    view.SetObjBlendOperation(bo, ielMul);
    f = frame();
    EXPECT_EQ(qRed(f.pixel(101, 55)), 0);
    // Hidden objects and hidden object sets are not drawn.
    view.SetObjectsVisible(false);
    f = frame();
    EXPECT_EQ(f.pixel(15, 12) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(VectFixture, XorLinesInvertWhatIsUnder) {
    view.IEBitmap()->FillRect(TRect(0, 0, 100, 100), TColor(0x404040));
    const int h = add(iekLINE, TRect(0, 50, 200, 51), clWhite);
    view.SetObjBlendOperation(h, ielXOR);
    const QImage f = frame();
    EXPECT_EQ(f.pixel(50, 50) & 0xFFFFFF, 0xBFBFBFu);
    EXPECT_EQ(f.pixel(150, 50) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(f.pixel(150, 49) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(VectFixture, ObjectsFollowTheirLayerAndTheZoom) {
    const int l = view.LayersAdd();
    view.Layers(l)->PosX = 40;
    view.Layers(l)->PosY = 20;
    const int h = add(iekBOX, TRect(0, 0, 10, 10), TColor(0x0000FF));
    view.SetObjLayer(h, l);
    view.SetObjBrushStyle(h, bsSolid);
    view.SetObjBrushColor(h, TColor(0x0000FF));
    QImage f = frame();
    EXPECT_EQ(f.pixel(45, 25) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(view.FindObjectAt(45, 25), h);
    view.SetZoom(200);
    view.SetViewXY(0, 0);
    f = frame();
    const QPoint c = view.LayerToClient(l).map(QPoint(5, 5));
    EXPECT_EQ(f.pixel(c) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(view.FindObjectAt(c.x(), c.y()), h);
    // A layer shown at twice its width takes its objects along: layer pixel 15 is shown at
    // bitmap x 40 + 30, where the layer's own conversion puts it.
    view.SetZoom(100);
    view.SetViewXY(0, 0);
    view.Layers(l)->SetWidth(view.Layers(l)->Bitmap()->Width() * 2);
    view.SetObjRect(h, TRect(10, 0, 20, 10));
    view.Update();
    f = frame();
    EXPECT_EQ(f.pixel(40 + 30, 25) & 0xFFFFFF, 0xFF0000u);
    EXPECT_NE(f.pixel(40 + 15, 25) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(view.Layers(l)->ConvXScr2Bmp(70), 15);
    EXPECT_EQ(view.FindObjectAt(70, 25), h);
}

// Each object goes right after its layer: an opaque layer above covers it, objects on
// that layer (or past the top layer) show, and a partial update keeps the order.
TEST_F(VectFixture, ObjectsAreDrawnRightAfterTheirLayer) {
    TIEBitmap grey(60, 60);
    grey.Fill(TColor(0x808080));
    const int l1 = view.LayersAdd(ielkImage, &grey);
    view.Layers(l1)->PosX = 40;
    view.Layers(l1)->PosY = 20;
    auto solidBox = [&](TRect r, TColor c, int layer) {
        const int h = add(iekBOX, r, c);
        view.SetObjBrushStyle(h, bsSolid);
        view.SetObjBrushColor(h, c);
        view.SetObjLayer(h, layer);
        return h;
    };
    const int hidden = solidBox(TRect(45, 25, 55, 35), TColor(0x0000FF), 0);  // red, under layer 1
    solidBox(TRect(5, 5, 15, 15), TColor(0x00FF00), 0);                       // green, beside layer 1
    solidBox(TRect(30, 30, 40, 40), TColor(0xFF0000), l1);                    // blue, on layer 1
    solidBox(TRect(55, 5, 65, 15), TColor(0x00FFFF), 7);                      // yellow, past the top
    auto check = [&](const char* when) {
        const QImage f = frame();
        EXPECT_EQ(f.pixel(50, 30) & 0xFFFFFF, 0x808080u) << when;  // covered by layer 1
        EXPECT_EQ(f.pixel(10, 10) & 0xFFFFFF, 0x00FF00u) << when;
        EXPECT_EQ(f.pixel(75, 55) & 0xFFFFFF, 0x0000FFu) << when;  // layer pixel (35, 35)
        EXPECT_EQ(f.pixel(60, 10) & 0xFFFFFF, 0xFFFF00u) << when;
    };
    check("composed");
    // Layer 0 changed under the objects and recomposed in part.
    view.Layers(0)->Bitmap()->FillRect(TRect(0, 0, 100, 100), TColor(0x404040));
    view.UpdateRect(TRect(0, 0, 100, 100));
    check("partly updated");
    EXPECT_EQ(frame().pixel(30, 50) & 0xFFFFFF, 0x404040u);
    // Moved onto layer 1 the red box shows over it.
    view.SetObjLayer(hidden, l1);
    view.SetObjRect(hidden, TRect(5, 5, 15, 15));
    const QImage f = frame();
    EXPECT_EQ(f.pixel(50, 30) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(VectFixture, OneObjectDrawnIntoAMask) {
    // A box outline into an 8-bit mask: exactly its frame.
    const int box = add(iekBOX, TRect(2, 3, 12, 8), TColor(0x123456));
    TIEBitmap mask(20, 20, ie8g);
    ASSERT_TRUE(view.DrawOneObjectToBitmap(box, mask));
    EXPECT_EQ(count(mask), 2 * 10 + 2 * 3);
    EXPECT_EQ(mask.ScanLine(3)[2], 255);
    EXPECT_EQ(mask.ScanLine(5)[5], 0);
    // Drawn even when hidden, and never darkens what is already there.
    view.SetObjStyle(box, 0);
    mask.ScanLine(5)[5] = 200;
    ASSERT_TRUE(view.DrawOneObjectToBitmap(box, mask));
    EXPECT_EQ(mask.ScanLine(5)[5], 200);
    EXPECT_FALSE(view.DrawOneObjectToBitmap(ievNoObject, mask));
}

TEST_F(VectFixture, TextDrawnIntoAMaskCoversItsBox) {
    auto textMask = [&](int fontHeight, TIEFontQuality q) {
        const int h = view.AddNewObject();
        view.SetObjKind(h, iekTEXT);
        view.SetObjText(h, "HHHH");
        view.SetObjFontHeight(h, fontHeight);
        view.SetObjFontQuality(h, q);
        view.SetObjPenStyle(h, psClear);
        view.SetObjRect(h, TRect(10, 10, 10 + 4 * -fontHeight, 10 - fontHeight + 10));
        TIEBitmap mask(300, 200, ie8g);
        view.DrawOneObjectToBitmap(h, mask);
        const TRect box = view.ObjRect(h);
        std::int64_t inside = 0, outside = 0, partial = 0;
        for (int y = 0; y < mask.Height(); ++y)
            for (int x = 0; x < mask.Width(); ++x) {
                const int v = mask.ScanLine(y)[x];
                if (!v) continue;
                (box.Contains(TPoint(x, y)) ? inside : outside) += 1;
                partial += v < 255;
            }
        EXPECT_EQ(outside, 0) << fontHeight;
        // "H" covers a good part of its cell, but not all of it.
        EXPECT_GT(inside, box.Width() * box.Height() / 10) << fontHeight;
        EXPECT_LT(inside, box.Width() * box.Height() / 2) << fontHeight;
        return std::make_pair(inside, partial);
    };
    const auto small = textMask(-20, iefqDraft);
    const auto big = textMask(-40, iefqDraft);
    // Twice the height, about four times the ink.
    EXPECT_GT(big.first, small.first * 3);
    EXPECT_LT(big.first, small.first * 5);
    // Draft quality draws hard edges, proof quality soft ones.
    EXPECT_EQ(small.second, 0);
    EXPECT_GT(textMask(-20, iefqProof).second, 0);
}

// A memo's brush fills its box; its character background, when on, fills only behind
// the lines of text.
TEST_F(VectFixture, MemoBrushFillsTheBoxAndCharacterBackgroundTheLines) {
    const int h = add(iekMEMO, TRect(10, 10, 190, 90), clBlue);
    view.SetObjText(h, "ab\r\nc");
    view.SetObjFontHeight(h, -12);
    view.SetObjTextAlign(h, iejLeft);
    view.SetObjMemoBorderStyle(h, psClear);
    view.SetObjBrushStyle(h, bsSolid);
    view.SetObjBrushColor(h, RGB(255, 255, 0));
    view.Update();
    EXPECT_EQ(frame().pixel(150, 70), qRgb(255, 255, 0));  // far from the text, inside the box
    EXPECT_EQ(frame().pixel(195, 70), qRgb(255, 255, 255));

    view.SetObjBrushStyle(h, bsClear);
    view.SetObjMemoCharsBrushStyle(h, bsSolid);
    view.Update();
    const QImage f = frame();
    EXPECT_EQ(f.pixel(150, 70), qRgb(255, 255, 255));  // the box stays clear
    int yellow = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 40; ++x) yellow += f.pixel(x, y) == qRgb(255, 255, 0);
    EXPECT_GT(yellow, 20);  // behind "ab" and "c"
}

TEST_F(VectFixture, TextAlongAPolylineFollowsIt) {
    const int guide = add(iekPOLYLINE, TRect(0, 0, 1, 1));
    view.SetObjPolylinePoints(guide, {{10, 150}, {150, 10}, {290, 150}});
    const int t = view.AddNewObject();
    view.SetObjKind(t, iekTEXT);
    view.SetObjText(t, "ALONG THE CURVE");
    view.SetObjFontHeight(t, -16);
    view.SetObjFontQuality(t, iefqDraft);
    view.SetObjPenStyle(t, psClear);
    view.SetObjTextAlign(t, iejCenter);
    ASSERT_TRUE(view.SetObjTextCurveFromPolyline(t, guide));
    EXPECT_FALSE(view.SetObjTextCurveFromPolyline(t, ievNoObject));
    TIEBitmap mask(300, 200, ie8g);
    ASSERT_TRUE(view.DrawOneObjectToBitmap(t, mask));
    const TIEVectObject* guideObj = view.Object(guide);
    TIEVectObject probe;
    probe.Kind = iekPOLYLINE;
    probe.SetPolylinePoints(guideObj->PolylinePointsF());
    std::int64_t ink = 0, far = 0;
    for (int y = 0; y < mask.Height(); ++y)
        for (int x = 0; x < mask.Width(); ++x)
            if (mask.ScanLine(y)[x]) {
                ++ink;
                far += TIEVectRenderer::DistanceTo(probe, x, y) > 20;
            }
    EXPECT_GT(ink, 200);
    EXPECT_EQ(far, 0);
    // A curve shape inside the box works the same way.
    view.SetObjRect(t, TRect(20, 20, 220, 120));
    view.SetObjTextCurve(t, iecArc, 180, true);
    TIEBitmap arc(300, 200, ie8g);
    ASSERT_TRUE(view.DrawOneObjectToBitmap(t, arc));
    EXPECT_GT(count(arc), 200);
}

// Letters along a sharp bend, their tops on its inner side, keep clear of each other:
// the text covers as much as the same text along a straight guide.
TEST_F(VectFixture, LettersAlongASharpBendDoNotPileUp) {
    auto inkAlong = [&](std::vector<TPoint> points) {
        const int guide = add(iekPOLYLINE, TRect(0, 0, 1, 1));
        view.SetObjPolylinePoints(guide, points);
        const int t = view.AddNewObject();
        view.SetObjKind(t, iekTEXT);
        view.SetObjText(t, "HHHHHH");
        view.SetObjFontHeight(t, -48);
        view.SetObjFontStyles(t, fsBold);
        view.SetObjFontQuality(t, iefqDraft);
        view.SetObjPenStyle(t, psClear);
        view.SetObjTextAlign(t, iejCenter);
        EXPECT_TRUE(view.SetObjTextCurveFromPolyline(t, guide));
        TIEBitmap mask(400, 300, ie8g);
        EXPECT_TRUE(view.DrawOneObjectToBitmap(t, mask));
        return count(mask);
    };
    // Both guides are 354 pixels long.
    const std::int64_t straight = inkAlong({{23, 150}, {377, 150}});
    const std::int64_t bent = inkAlong({{70, 60}, {200, 180}, {330, 60}});
    EXPECT_GT(straight, 3000);
    EXPECT_GT(bent, straight * 97 / 100) << straight;
}

// A shaped text's bend follows its degrees both ways: more degrees bend it further, fewer
// straighten it, below zero it bends the other way; the whole text shows at every bend.
TEST_F(VectFixture, ShapedTextBendsWithItsDegreesAndAlwaysShowsWhole) {
    const int t = view.AddNewObject();
    view.SetObjKind(t, iekTEXT);
    view.SetObjText(t, "Sample text");
    view.SetObjFontHeight(t, -27);
    view.SetObjFontStyles(t, fsBold);
    view.SetObjFontQuality(t, iefqDraft);
    view.SetObjPenStyle(t, psClear);
    view.SetObjTextAlign(t, iejCenter);
    view.SetObjRect(t, TRect(100, 100, 270, 132));   // the text's own size
    auto draw = [&](double degrees) {
        view.SetObjTextCurve(t, iecArc, degrees, true);
        auto mask = std::make_unique<TIEBitmap>(400, 300, ie8g);
        EXPECT_TRUE(view.DrawOneObjectToBitmap(t, *mask));
        return mask;
    };
    auto differing = [](const TIEBitmap& a, const TIEBitmap& b) {
        std::int64_t n = 0;
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x) n += (a.ScanLine(y)[x] != 0) != (b.ScanLine(y)[x] != 0);
        return n;
    };
    view.SetObjTextCurve(t, iecNone, 180, true);
    TIEBitmap straight(400, 300, ie8g);
    ASSERT_TRUE(view.DrawOneObjectToBitmap(t, straight));
    const std::int64_t whole = count(straight);
    ASSERT_GT(whole, 500);
    const auto half = draw(180);
    struct Case {
        double degrees;
        bool changes;   // against the half circle
    };
    for (const Case c : {Case{180, false}, Case{210, true}, Case{300, true}, Case{360, true}, Case{90, true},
                         Case{1, true}, Case{0, true}, Case{-120, true}, Case{-360, true}, Case{-1000, true},
                         Case{1000, true}}) {
        SCOPED_TRACE(c.degrees);
        const auto m = draw(c.degrees);
        // Every letter shows: about the ink of the straight text.
        EXPECT_GT(count(*m), whole * 85 / 100);
        if (c.changes) {
            EXPECT_GT(differing(*m, *half), whole / 4);
        }
    }
}

TEST_F(VectFixture, PolygonsFromTheSelection) {
    TIESelection sel;
    sel.SetImageSize(200, 100);
    sel.SelectRect(TRect(10, 10, 30, 30));
    sel.SelectRect(TRect(50, 50, 60, 60), iespAdd);
    const int before = view.ObjectsCount();
    EXPECT_EQ(view.CreatePolygonsFromSelection(sel), 2);
    EXPECT_EQ(view.ObjectsCount(), before + 2);
    const int h = view.GetObjFromIndex(before);
    EXPECT_EQ(view.ObjKind(h), iekPOLYLINE);
    EXPECT_TRUE(view.ObjPolylineClosed(h));
    EXPECT_GE(view.ObjPolylinePointsCount(h), 4);
}

TEST_F(VectFixture, DirectPixelPathMatchesQPainter) {
    // Lines and boxes go straight into 32-bit frames; any other target goes through QPainter.
    for (int i = 0; i < 12; ++i) {
        const int h = add(i % 3 == 0 ? iekBOX : iekLINE, TRect(5 + i * 15, 5 + i * 3, 5 + i * 15 + (i % 3 == 1 ? 1 : 12), 60),
                          TColor(0x102030 * (i + 1)));
        if (i % 3 == 0) {
            view.SetObjBrushStyle(h, bsSolid);
            view.SetObjBrushColor(h, TColor(0x00FFFF));
        }
    }
    add(iekLINE, TRect(0, 70, 200, 71), clBlack);  // horizontal, clipped at the right edge
    for (double zoom : {100.0, 250.0}) {
        view.SetZoom(zoom);
        view.SetViewXY(0, 0);
        const QImage direct = frame();
        QImage viaPainter(200, 100, QImage::Format_RGB888);
        {
            QPainter p(&viaPainter);
            view.PaintTo(p, QRect(0, 0, 200, 100));
        }
        const QImage a = direct.convertToFormat(QImage::Format_RGB888);
        int differ = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                const bool d = a.pixel(x, y) != viaPainter.pixel(x, y);
                if (d && differ < 8)
                    ADD_FAILURE() << x << "," << y << " " << std::hex << a.pixel(x, y) << " " << viaPainter.pixel(x, y);
                differ += d;
            }
        EXPECT_EQ(differ, 0) << zoom;
    }
}

TEST_F(VectFixture, WildObjectsAreDrawnOrSkippedWithoutHarm) {
    const int text = view.AddNewObject();
    view.SetObjKind(text, iekTEXT);
    view.SetObjText(text, "X");
    view.SetObjFontHeight(text, -100000000);
    view.SetObjRect(text, TRect(0, 0, 50, 50));
    const int empty = view.AddNewObject();
    view.SetObjKind(empty, iekMEMO);
    const int onePoint = add(iekPOLYLINE, TRect(0, 0, 1, 1));
    view.SetObjPolylinePoints(onePoint, {{5, 5}});
    const int huge = add(iekBOX, TRect(-2000000000 / 2, -5, 2000000000 / 2, 5));
    view.SetObjBrushStyle(huge, bsSolid);
    const int noBitmap = add(iekBITMAP, TRect(0, 0, 10, 10));
    const int badLayer = add(iekLINE, TRect(0, 0, 10, 10));
    view.SetObjLayer(badLayer, 99);
    const QImage f = frame();
    EXPECT_EQ(f.size(), QSize(200, 100));
    TIEBitmap mask(60, 60, ie8g);
    for (int h : {text, empty, onePoint, huge, noBitmap, badLayer}) EXPECT_TRUE(view.DrawOneObjectToBitmap(h, mask)) << h;
    EXPECT_EQ(view.FindObjectAt(100, 2), huge);
    // A removed object during a drag of its grip ends the drag quietly.
    view.SetMouseInteractVt(true);
    const int line = add(iekLINE, TRect(150, 80, 181, 81));
    view.SelectObject(line);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(180, 80));
    view.RemoveObject(line);
    QTest::mouseMove(view.viewport(), QPoint(185, 85));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(185, 85));
    EXPECT_FALSE(view.ObjectExists(line));
}
