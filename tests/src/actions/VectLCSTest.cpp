// The drag previews on the real page of the real main window: mouse events on the page's
// view reach a preview action through the page's action, which shows arrows, circles,
// boxes and read-out labels on the vector view and paints nothing.
#include "PageWindow.h"
#include "actions/TActionBasic.h"
#include "actions/TActionVectLCS.h"
#include "app/TDelegateAction.h"
#include "app/TDelegateOperMode.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "document/structGeneralOptions.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Counts the releases, to see that a derived preview runs its own.
class CountingVectLCS : public TActionVectLCS {
public:
    using TActionVectLCS::TActionVectLCS;
    // The count goes up before the base runs, so it tells how often the preview was asked to end,
    // whatever the base then does or returns. The tests expect exactly 1 for a gesture, which
    // catches an end that is missed as well as one that comes twice.
    bool MouseUp(TShiftState shift, int x, int y) override {
        ++Releases;
        return TActionVectLCS::MouseUp(shift, x, y);
    }
    int Releases = 0;
};

// The main window with one white page at 100 % whose action hosts a drag preview.
struct Program : PageWindow {
    // The preview made by the last host() call. It is created there and handed to the page's
    // action, and the fixture never deletes it. The pointer isn't cleared when that action goes,
    // so don't read it after FreeCurrentAction or after a further host().
    CountingVectLCS* lcs = nullptr;

    Program() : PageWindow(200, 160, QSize(1000, 700)) {
        EXPECT_TRUE(exposed);
        if (w->dataKeeper->DrawParams->DrawingMode == 0) w->dataKeeper->DrawParams->DrawingMode = 1;
    }

    // A fresh preview of the mode on the current layer, as the sub-action of the page's
    // own drawing action. The factory keeps a sub-action it has no shape of its own for,
    // as it does for the preview modes.
    CountingVectLCS* host(int mode, int penWidth = 4) {
        // The order matters: the mode is set, the factory then makes an action, and the preview is
        // attached to that action last, through page->CurrentAction. Each call asks for a new
        // action, so one case doesn't work with the preview of the case before.
        w->delegateOperMode->ActiveDrawingMode = mode;
        w->delegateAction->CreateAction(w->dataKeeper->ActionType, page);
        EXPECT_NE(page->CurrentAction, nullptr);
        lcs = new CountingVectLCS(page->CurrentContainer, w->dataKeeper);
        lcs->DrawingMode = mode;
        lcs->PreviewPenWidth = penWidth;
        page->CurrentAction->SetSubAction(lcs);
        return lcs;
    }

    TImageEnVect* view() const { return page->PaintView; }
    QWidget* viewport() const { return view()->viewport(); }
    // Takes a position in the current layer's pixels, adds the layer's place on the page and turns
    // the sum into viewport coordinates. With a layer at (30, 20), the position (10, 10) becomes
    // (40, 30) on the page before the zoom and scroll are applied.
    QPoint at(int x, int y) const {
        const TIELayer* l = view()->CurrentLayer();
        const int lx = x + (l ? l->PosX : 0), ly = y + (l ? l->PosY : 0);
        return QPoint(view()->XBmp2Scr(lx), view()->YBmp2Scr(ly));
    }
    void press(int x, int y) { QTest::mousePress(viewport(), Qt::LeftButton, {}, at(x, y)); }
    // The event is built by hand because QTest::mouseMove takes neither modifiers nor held
    // buttons, and the tests need both: Shift during a drag, and a move whose button is already
    // up. sendEvent delivers it before returning, so the objects can be read straight afterwards.
    void move(int x, int y, Qt::KeyboardModifiers mods = {}, Qt::MouseButtons buttons = Qt::LeftButton) {
        const QPoint p = at(x, y);
        QMouseEvent e(QEvent::MouseMove, QPointF(p), view()->viewport()->mapToGlobal(QPointF(p)), Qt::NoButton, buttons,
                      mods);
        QApplication::sendEvent(viewport(), &e);
    }
    void release(int x, int y) { QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at(x, y)); }

    // Goes from index to handle first, since the name is asked for by handle, and adds each
    // comparison as 0 or 1. It looks at the view itself, so it also finds objects whose handles
    // the preview has already forgotten.
    int objectsNamed(const QString& name) const {
        int n = 0;
        for (int i = 0; i < view()->ObjectsCount(); ++i) n += view()->ObjName(view()->GetObjFromIndex(i)) == name;
        return n;
    }
    // Copies the layer's own bitmap row by row, three bytes a pixel, so that padding at the end of
    // a row can't make two equal pictures differ. Objects shown on the view aren't part of these
    // bytes.
    std::vector<std::uint8_t> pixels() const {
        const TIEBitmap* b = page->CurrentContainer->Bitmap;
        std::vector<std::uint8_t> out;
        for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + b->Width() * 3);
        return out;
    }
};

// (left, top, width, height) of an object.
struct Box {
    int left, top, width, height;
};
// Width and height are signed: a line or box dragged up or left keeps its start as left and top
// and gets negative sizes. An arrow from (50, 50) to (50, 10) is {50, 50, 0, -40}.
void expectBox(const TImageEnVect* v, int h, Box b) {
    EXPECT_EQ(v->ObjLeft(h), b.left);
    EXPECT_EQ(v->ObjTop(h), b.top);
    EXPECT_EQ(v->ObjWidth(h), b.width);
    EXPECT_EQ(v->ObjHeight(h), b.height);
}

} // namespace

// Runs each mode through press, drag and release and checks the objects at each stage: created
// with no size at the press, grown to the end point by the moves, and gone at the release with the
// layer's bytes untouched.
TEST(DragPreviews, EachModeShowsItsObjectsAndLabelWhileDraggingAndLeavesNothing) {
    Program p;
    // A TColor holds red in its lowest byte, so this value is pure red. It is set before the first
    // press, so the objects made by that press can be compared with it.
    p.w->dataKeeper->GeneralOptions->PreviewPenColor = 0x0000FF;
    struct Case {
        int mode;
        const char* name;
        QPoint from, to;
        TIEVObjectKind kind;
        Box main;
        bool dotted;
        Box dottedBox;
        QString label;
        Box labelBox;
    };
    const QString deg = QString(QChar(0x00B0));
    // A circle is centred on the start with the drag's length as radius: (10, 10) to (13, 14) is 5
    // long, hence {5, 5, 10, 10}. From (50, 50) to (80, 80) the length is 42.4, hence left 8 and
    // width 84. Angles count upwards as positive, so a drag up reads 90 and one down to the right
    // -45. The angle label stays at the start; the length labels move to the pointer.
    const Case cases[] = {
        {70, "arrow", {40, 40}, {70, 80}, iekLINE, {40, 40, 30, 40}, false, {}, {}, {}},
        {71, "circle", {10, 10}, {13, 14}, iekELLIPSE, {5, 5, 10, 10}, false, {}, {}, {}},
        {72, "no kind", {40, 40}, {70, 80}, iekNONE, {40, 40, 0, 0}, false, {}, {}, {}},
        {73, "dashed circle", {50, 50}, {50, 80}, iekELLIPSE, {20, 20, 60, 60}, false, {}, {}, {}},
        {74, "arrow with angle, right", {50, 50}, {80, 50}, iekLINE, {50, 50, 30, 0}, true, {20, 20, 60, 60}, "0" + deg,
         {50, 50, 40, 30}},
        {74, "arrow with angle, up", {50, 50}, {50, 10}, iekLINE, {50, 50, 0, -40}, true, {10, 10, 80, 80}, "90" + deg,
         {50, 50, 40, 30}},
        {74, "arrow with angle, down right", {50, 50}, {80, 80}, iekLINE, {50, 50, 30, 30}, true, {8, 8, 84, 84},
         "-45" + deg, {50, 50, 40, 30}},
        {75, "circle with radius", {10, 10}, {13, 14}, iekELLIPSE, {5, 5, 10, 10}, false, {}, "d = 5", {13, 14, 60, 30}},
        {76, "arrow with length", {10, 10}, {13, 14}, iekLINE, {10, 10, 3, 4}, false, {}, "L = 5", {13, 14, 60, 30}},
        {77, "box dragged up and left", {100, 100}, {70, 60}, iekBOX, {100, 100, -30, -40}, false, {}, "D = 50",
         {70, 60, 60, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingVectLCS* a = p.host(c.mode);
        const std::vector<std::uint8_t> before = p.pixels();
        p.press(c.from.x(), c.from.y());
        // Kept in a local so that the drag is checked on the very object the press made. The value
        // -99 means that there is no object, and the release sets the field back to it.
        const int main = a->ObjectHandle;
        ASSERT_NE(main, -99);
        const TIEVectObject* o = p.view()->Object(main);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->Kind, c.kind);
        EXPECT_EQ(o->PenWidth, 4);
        EXPECT_EQ(o->PenColor, TColor(0x0000FF));
        EXPECT_EQ(o->Style, ievsVisible);
        EXPECT_EQ(o->Layer, p.view()->LayersCurrent());
        // Lines carry an arrow head, which needs a solid brush to be filled. The closed shapes
        // have a clear brush, so the picture stays visible through them while dragging.
        if (c.kind == iekLINE) {
            EXPECT_EQ(o->EndShape, iesOUTARROW);
            EXPECT_EQ(o->ShapeHeight, 20);
            EXPECT_EQ(o->ShapeWidth, 10);
            EXPECT_EQ(o->BrushStyle, bsSolid);
            EXPECT_EQ(o->BrushColor, TColor(0xFF0000));
        } else if (c.kind != iekNONE) {
            EXPECT_EQ(o->BrushStyle, bsClear);
        }
        EXPECT_EQ(o->PenStyle, c.mode == 73 ? psDash : psSolid);
        expectBox(p.view(), main, {c.from.x(), c.from.y(), 0, 0});
        EXPECT_EQ(a->SecondHandle != -99, c.dotted);
        EXPECT_EQ(a->LabelHandle != -99, !c.label.isEmpty());
        // Counting by name checks what the handles can't show: that the press made one main object
        // plus the circle and label this mode calls for, and no further ones.
        EXPECT_EQ(p.objectsNamed(QStringLiteral("VectLCS")), 1 + int(c.dotted) + int(!c.label.isEmpty()));
        if (a->LabelHandle != -99) {
            const TIEVectObject* l = p.view()->Object(a->LabelHandle);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->Kind, iekTEXT);
            EXPECT_EQ(l->Text, QString());
            EXPECT_EQ(l->FontName, QStringLiteral("Tahoma"));
            EXPECT_EQ(l->FontHeight, -15);
            EXPECT_EQ(l->TextAlign, iejCenter);
            EXPECT_EQ(l->PenStyle, psClear);
            EXPECT_EQ(l->PenColor, TColor(0x00FF00));
            EXPECT_EQ(l->BrushStyle, bsClear);
        }
        // Drag in steps to the end point.
        for (int k = 1; k <= 4; ++k)
            p.move(c.from.x() + (c.to.x() - c.from.x()) * k / 4, c.from.y() + (c.to.y() - c.from.y()) * k / 4);
        // The fourth step lands exactly on the end point, because the difference times 4 / 4 loses
        // nothing. The earlier steps may be cut by the integer division, which does no harm as
        // only the final box is compared.
        expectBox(p.view(), main, c.main);
        if (c.dotted) {
            const TIEVectObject* d = p.view()->Object(a->SecondHandle);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->Kind, iekELLIPSE);
            EXPECT_EQ(d->PenStyle, psDot);
            EXPECT_EQ(d->PenColor, TColor(0x0000FF));
            expectBox(p.view(), a->SecondHandle, c.dottedBox);
        }
        if (!c.label.isEmpty()) {
            EXPECT_EQ(p.view()->ObjText(a->LabelHandle), c.label);
            expectBox(p.view(), a->LabelHandle, c.labelBox);
        }
        p.release(c.to.x(), c.to.y());
        EXPECT_EQ(a->Releases, 1);
        // Both the handles and the view are checked. A handle set back to -99 would not by itself
        // prove that its object was removed from the view.
        EXPECT_EQ(a->ObjectHandle, -99);
        EXPECT_EQ(a->SecondHandle, -99);
        EXPECT_EQ(a->LabelHandle, -99);
        EXPECT_EQ(p.objectsNamed(QStringLiteral("VectLCS")), 0);
        EXPECT_EQ(p.pixels(), before);
    }
}

TEST(DragPreviews, TheArrowShowsOnThePageWhileDraggedAndGoesAtTheRelease) {
    Program p;
    p.w->dataKeeper->GeneralOptions->PreviewPenColor = 0x0000FF;   // red
    p.host(70);
    p.press(20, 80);
    for (int x = 30; x <= 180; x += 10) p.move(x, 80);
    QApplication::processEvents();
    const QImage shown = p.viewport()->grab().toImage();
    // The point (100, 80) lies on the shaft, half-way between 20 and 180 and well away from the
    // head. The limits leave room for smoothed edges, while the white page, with its high green,
    // can't pass.
    const QRgb mid = shown.pixel(p.at(100, 80));
    EXPECT_GT(qRed(mid), 200);
    EXPECT_LT(qGreen(mid), 80);
    p.release(180, 80);
    QApplication::processEvents();
    EXPECT_EQ(p.viewport()->grab().toImage().pixel(p.at(100, 80)), qRgb(255, 255, 255));
}

TEST(DragPreviews, ShiftMovesOnlyTheMainObject) {
    Program p;
    CountingVectLCS* a = p.host(74);
    p.press(50, 50);
    p.move(60, 50);
    p.move(70, 50);
    expectBox(p.view(), a->ObjectHandle, {50, 50, 20, 0});
    expectBox(p.view(), a->SecondHandle, {30, 30, 40, 40});
    // The pointer was last at (70, 50), so the two Shift moves shift the arrow by (10, 6) in all:
    // its start goes from (50, 50) to (60, 56) and its size stays (20, 0). The circle and label
    // keep their places, and StartPoint moves along with the arrow.
    p.move(75, 53, Qt::ShiftModifier);
    p.move(80, 56, Qt::ShiftModifier);
    expectBox(p.view(), a->ObjectHandle, {60, 56, 20, 0});
    expectBox(p.view(), a->SecondHandle, {30, 30, 40, 40});
    expectBox(p.view(), a->LabelHandle, {50, 50, 40, 30});
    EXPECT_EQ(a->StartPoint, TPoint(60, 56));
    p.release(80, 56);
    EXPECT_EQ(p.objectsNamed(QStringLiteral("VectLCS")), 0);
}

TEST(DragPreviews, AMoveWithoutTheButtonEndsTheGestureOnce) {
    Program p;
    CountingVectLCS* a = p.host(77);
    p.press(30, 30);
    p.move(60, 70);
    // Mode 77 shows a box and a label, hence two objects.
    EXPECT_EQ(p.objectsNamed(QStringLiteral("VectLCS")), 2);
    // The release was lost: the next move comes without the button.
    p.move(61, 71, {}, Qt::NoButton);
    EXPECT_EQ(a->Releases, 1);
    EXPECT_EQ(a->ObjectHandle, -99);
    EXPECT_EQ(a->LabelHandle, -99);
    EXPECT_EQ(p.objectsNamed(QStringLiteral("VectLCS")), 0);
    // The gesture is already over, so further moves without the button must not end it again: the
    // count stays at 1.
    p.move(62, 72, {}, Qt::NoButton);
    p.move(63, 75, {}, Qt::NoButton);
    EXPECT_EQ(a->Releases, 1);
    // A press afterwards starts a fresh preview.
    p.release(63, 75);
    p.press(10, 10);
    EXPECT_EQ(p.objectsNamed(QStringLiteral("VectLCS")), 2);
    p.release(20, 20);
    EXPECT_EQ(p.objectsNamed(QStringLiteral("VectLCS")), 0);
}

TEST(DragPreviews, APenWidthOfZeroIsKeptAndAnOffsetLayerGetsItsOwnObjects) {
    Program p;
    // A second layer placed at (30, 20): positions are in that layer's pixels.
    TImageEnVect* v = p.view();
    const int index = v->LayersAdd(ielkImage);
    auto* layer = new TImageContainer();
    layer->CreateQuillmoorImage(120, 90, clBlack, false, v);
    v->Layers(index)->UserData = reinterpret_cast<std::intptr_t>(new int(0));
    v->Layers(index)->PosX = 30;
    v->Layers(index)->PosY = 20;
    // The layer is placed and given to the page before it is chosen. The two checks below matter
    // to the helpers, since host() uses the page's current container while at() uses the view's
    // current layer; both must mean the new one.
    p.page->NewLayer(layer);
    p.page->SetContainer(index);
    QApplication::processEvents();
    ASSERT_EQ(p.page->CurrentContainer, layer);
    ASSERT_EQ(v->LayersCurrent(), index);
    CountingVectLCS* a = p.host(75, 0);
    p.press(10, 10);
    EXPECT_EQ(p.view()->ObjPenWidth(a->ObjectHandle), 0);
    EXPECT_EQ(p.view()->ObjLayer(a->ObjectHandle), p.view()->LayersCurrent());
    EXPECT_EQ(p.view()->ObjLayer(a->LabelHandle), p.view()->LayersCurrent());
    p.move(13, 14);
    // The box is in the layer's own pixels, the same {5, 5, 10, 10} as on a layer at the origin.
    // If the layer's place (30, 20) were added to the object as well, it would show up here.
    expectBox(p.view(), a->ObjectHandle, {5, 5, 10, 10});
    EXPECT_EQ(p.view()->ObjText(a->LabelHandle), QStringLiteral("d = 5"));
    p.release(13, 14);
    EXPECT_EQ(p.objectsNamed(QStringLiteral("VectLCS")), 0);
}

TEST(DragPreviews, AnActionDroppedMidDragTakesItsPreviewWithIt) {
    Program p;
    p.host(74);
    p.press(50, 50);
    p.move(70, 60);
    // The arrow, its dotted circle and the angle label.
    EXPECT_EQ(p.objectsNamed(QStringLiteral("VectLCS")), 3);
    p.page->FreeCurrentAction();
    EXPECT_EQ(p.objectsNamed(QStringLiteral("VectLCS")), 0);
    // The button comes up when the action is already gone. The release must pass through without
    // one, and the preview's pointer isn't read any more.
    p.release(70, 60);
}

// The warp and automatic-brush actions leave the preview's pen width at 0: a one-pixel
// line. Every object of every mode shows on the view while dragging, in the pen colour.
TEST(DragPreviews, APenWidthOfZeroDrawsEveryObjectOnePixelWide) {
    Program p;
    p.w->dataKeeper->GeneralOptions->PreviewPenColor = 0x0000FF;   // red
    struct Case {
        int mode;
        const char* name;
        QPoint from, to;
        QRect where;   // layer pixels where the object lies and nothing else red is drawn
    };
    // Each rectangle frames one object's line. The circle about (100, 80) has radius 40, so its
    // left side runs near x = 60, inside columns 55 to 84. The twirl's shaft is looked for from x
    // = 104, and its circle of radius 50 near x = 50, so that neither is counted for the other.
    const Case cases[] = {
        {70, "arrow's shaft", {20, 80}, {180, 80}, {40, 76, 100, 9}},
        {71, "circle", {100, 80}, {140, 80}, {55, 35, 30, 90}},
        {73, "dashed circle", {100, 80}, {140, 80}, {55, 35, 30, 90}},
        {74, "twirl's shaft", {100, 80}, {150, 80}, {104, 76, 20, 9}},
        {74, "twirl's dotted circle", {100, 80}, {150, 80}, {45, 25, 20, 110}},
        {75, "circle with radius", {100, 80}, {140, 80}, {55, 35, 30, 90}},
        {76, "arrow's shaft with length", {20, 80}, {180, 80}, {40, 76, 100, 9}},
        {77, "box", {40, 40}, {160, 120}, {30, 30, 100, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.host(c.mode, 0);
        p.press(c.from.x(), c.from.y());
        for (int k = 1; k <= 4; ++k)
            p.move(c.from.x() + (c.to.x() - c.from.x()) * k / 4, c.from.y() + (c.to.y() - c.from.y()) * k / 4);
        // Taken before the release, which removes the objects.
        const QImage shown = p.viewport()->grab().toImage();
        int red = 0;
        for (int y = c.where.top(); y <= c.where.bottom(); ++y)
            for (int x = c.where.left(); x <= c.where.right(); ++x) {
                const QRgb q = shown.pixel(p.at(x, y));
                red += qRed(q) > 200 && qGreen(q) < 80 && qBlue(q) < 80;
            }
        // The shaft of the twirl is looked at over 20 columns, so a line one pixel wide gives
        // about 20 red pixels there. A limit of 15 leaves room for the gaps of dotted and dashed
        // lines and for rounding.
        EXPECT_GE(red, 15);
        p.release(c.to.x(), c.to.y());
    }
}
