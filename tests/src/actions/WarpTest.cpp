// The warp through the real main window: the left bar's "Wa", the warp form, the warp
// action and its shapes on a real page, the engine's warps and the layer's undo; and the
// mesh and quadrangle overlays on real page views.
#include "PageWindow.h"
#include "../document/StepHeldOnce.h"
#include "actions/TActionBasic.h"
#include "actions/TActionVectMesh.h"
#include "actions/TActionVectQuadRect.h"
#include "actions/TActionWarp.h"
#include "document/TUndoStep.h"
#include "actions/TAssistorMesh.h"
#include "actions/TAssistorQuadRect.h"
#include "app/TDelegateAction.h"
#include "app/TDelegateLEB.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TQilHelper.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/actions/TFormActionWarp.h"
#include "forms/actions/TFormLayout.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "vcl/TThread.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// ---- Overlays on a bare page view ----

struct Page {
    // Declared first and therefore destroyed last: the image below is created with this view's
    // address, and the overlays in the tests are given it too. Keep the view ahead of the other
    // members.
    TImageEnVect view;
    TImageContainer c;
    TDataKeeper keeper;
    Page(int w, int h, int tilesX = 3, int tilesY = 3) {
        EXPECT_EQ(c.CreateQuillmoorImage(w, h, clWhite, false, &view), 0);
        view.resize(w, h);
        // The tile counts must be in the settings before an overlay is constructed on this page,
        // because the mesh reads them when it is built.
        keeper.WarpSettings->MeshTilesX = tilesX;
        keeper.WarpSettings->MeshTilesY = tilesY;
    }
};

}  // namespace

TEST(WarpOverlays, MeshGeometryAndObjects) {
    struct Case {
        const char* name;
        int w, h, tx, ty;
        int objects;
        std::vector<int> inner;   // inner crossing coordinates, both ways
        int gripBox;              // left/top of the first grip
    };
    // The objects are the frame, a grip at each inner crossing and the segments between crossings.
    // 3 x 3 gives 1 + 4 + 12 = 17, and 40 x 40 gives 1 + 1521 + 3120 = 4642. Counts of 0 and 99
    // become 1 and 40, which leaves no grips and 39 segments. A grip's box starts 5 before its
    // crossing: 33 - 5 = 28.
    const Case cases[] = {
        {"1 x 1: the frame only", 100, 80, 1, 1, 1, {}, 0},
        {"3 x 3 on 100 x 100", 100, 100, 3, 3, 17, {33, 67}, 28},
        {"40 x 40, the most", 400, 400, 40, 40, 4642, {}, 5},
        {"counts held to 1..40", 100, 100, 0, 99, 1 + 0 + 39 * 1 + 0, {}, 0},
    };
    for (const Case& k : cases) {
        Page p(k.w, k.h, k.tx, k.ty);
        TAssistorMesh m(&p.c, &p.view, &p.keeper);
        EXPECT_EQ(p.view.ObjectsCount(), k.objects) << k.name;
        EXPECT_EQ(m.Count, k.objects) << k.name;
        int tx = 1, ty = 1;
        // The expected sizes come from the counts after they were held to the range, not from the
        // table. For the row with 0 and 99 this gives 2 columns and 41 rows of points.
        TAssistorMesh::TilesOf(&p.keeper, tx, ty);
        EXPECT_EQ(m.PointColumns, tx + 1) << k.name;
        EXPECT_EQ(m.PointRows, ty + 1) << k.name;
        EXPECT_EQ(m.GripCount, (tx - 1) * (ty - 1)) << k.name;
        // Corners: the right-hand ones at the width itself, the lower ones at MaxY.
        EXPECT_EQ(m.SourcePoints[0][0], TPoint(0, 0)) << k.name;
        EXPECT_EQ(m.SourcePoints[std::size_t(tx)][0], TPoint(k.w, 0)) << k.name;
        EXPECT_EQ(m.SourcePoints[0][std::size_t(ty)], TPoint(0, k.h - 1)) << k.name;
        EXPECT_EQ(m.SourcePoints[std::size_t(tx)][std::size_t(ty)], TPoint(k.w, k.h - 1)) << k.name;
        // A new mesh is undistorted: its targets start as a copy of its sources, and only dragging
        // makes them differ.
        EXPECT_EQ(m.SourcePoints, m.TargetPoints) << k.name;
        for (std::size_t i = 0; i < k.inner.size(); ++i)
            for (std::size_t j = 0; j < k.inner.size(); ++j)
                EXPECT_EQ(m.SourcePoints[i + 1][j + 1], TPoint(k.inner[i], k.inner[j])) << k.name;
        if (m.GripCount > 0) {
            const structMeshGrip& g = m.Grips[0];
            EXPECT_EQ(p.view.ObjLeft(g.Handle), k.gripBox) << k.name;
            EXPECT_EQ(p.view.ObjTop(g.Handle), k.gripBox) << k.name;
            EXPECT_EQ(p.view.ObjName(g.Handle), QStringLiteral("SPEC_GRIPS")) << k.name;
        }
        if (k.inner.size() == 2) {
            // Grip (c, r) is entry InnerColumns * r + c; its segments meet at the crossing.
            const structMeshGrip& g = m.Grips[std::size_t(m.InnerColumns * 1 + 0)];
            // With two inner columns, entry 2 is the first grip of the second inner row. Column
            // and Row count the grid lines including the frame, so the inner ones begin at 1 and
            // this grip reads column 1, row 2.
            EXPECT_EQ(TPoint(g.X, g.Y), TPoint(33, 67));
            EXPECT_EQ(g.Column, 1);
            EXPECT_EQ(g.Row, 2);
            EXPECT_EQ(p.view.ObjLeft(g.RightLine), 33);
            EXPECT_EQ(p.view.ObjTop(g.LowerLine), 67);
            EXPECT_EQ(p.view.ObjLeft(g.LeftLine) + p.view.ObjWidth(g.LeftLine), 33);
            // Vertical segments are a truncated tile high, from the row line above.
            EXPECT_EQ(p.view.ObjTop(g.UpperLine), 33);
            // The rows lie at 33 and 67, which is 34 apart, but the segment's height is 100 / 3
            // cut to 33. The expected value isn't the distance between the crossings.
            EXPECT_EQ(p.view.ObjHeight(g.UpperLine), 33);
        }
    }
    // Every object goes with the overlay.
    Page p(100, 100);
    { TAssistorMesh m(&p.c, &p.view, &p.keeper); }
    EXPECT_EQ(p.view.ObjectsCount(), 0);
}

TEST(WarpOverlays, QuadRectGeometry) {
    struct Case {
        int w, h;
        TPoint quad[4];
    };
    // The corners lie at a quarter and three quarters of each side, with fractions cut off: 101
    // wide gives 25.25 and 75.75, hence 25 and 75, the same as for 100.
    const Case cases[] = {
        {100, 80, {{25, 20}, {75, 20}, {75, 60}, {25, 60}}},
        {101, 81, {{25, 20}, {75, 20}, {75, 60}, {25, 60}}},
    };
    for (const Case& k : cases) {
        Page p(k.w, k.h);
        TAssistorQuadRect a(&p.c, &p.view, &p.keeper);
        EXPECT_EQ(p.view.ObjectsCount(), 18);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(a.QuadPoints[i], k.quad[i]) << k.w << " corner " << i;
        // The rectangle runs to the full width and height, one past the last pixel both ways. The
        // mesh differs here, as its lowest row lies at height - 1.
        const TPoint rect[4] = {{0, 0}, {k.w, 0}, {k.w, k.h}, {0, k.h}};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(a.RectPoints[i], rect[i]);
        EXPECT_EQ(p.view.ObjLeft(a.QuadGripHandles[0]), 20);
        // Edge 0's grip: the midpoint, 5 up; edge 1's: the midpoint, 5 left.
        EXPECT_EQ(p.view.ObjLeft(a.MidGripHandles[0]), 50);
        EXPECT_EQ(p.view.ObjTop(a.MidGripHandles[0]), 15);
        EXPECT_EQ(p.view.ObjLeft(a.MidGripHandles[1]), 70);
        EXPECT_EQ(p.view.ObjTop(a.MidGripHandles[1]), 40);
        // A refresh keeps the figure.
        a.QuadPoints[0] = TPoint(3, 4);
        // A refresh must neither reset a moved corner nor add a second set of objects, so the
        // point and the number of objects are both checked.
        a.Refresh(&p.c);
        EXPECT_EQ(a.QuadPoints[0], TPoint(3, 4));
        EXPECT_EQ(p.view.ObjectsCount(), 18);
    }
}

TEST(WarpOverlays, MeshSurvivesRefreshesAndOtherAssistantsRequests) {
    // The bus has to be open and the signal registered before the shape is made, since the shape
    // joins the bus by itself. The inner block destroys it again before the bus is looked at and
    // closed.
    sigbus::Open();
    sigbus::RegisterSignal(BUS_SIGNAL_ASSISTOR);
    {
        Page p(100, 100);
        TActionVectMesh shape(&p.c, &p.keeper);
        TAssistorMesh* m = shape.Mesh;
        // A crossing moved by hand serves as the marker: if it is still at (40, 41) after a
        // signal, the mesh was kept, and if not, it was rebuilt.
        m->TargetPoints[1][1] = TPoint(40, 41);
        char grid[] = "GRID";
        char meshText[] = "MESH";
        struct Step {
            const char* what;
            int code;
            void* data;
            bool keeps;
        };
        // All the requests that must keep the mesh come before the one that rebuilds it, because
        // the marker isn't set again between the steps. The create signal is shared, and its text
        // says whose overlay is meant.
        const Step steps[] = {
            {"a refresh of the same size", BUS_ASSISTOR_REFRESH, &p.c, true},
            {"a second refresh", BUS_ASSISTOR_REFRESH, nullptr, true},
            {"the ornament grid's create", BUS_ASSISTOR_CREATE, grid, true},
            {"a create without text", BUS_ASSISTOR_CREATE, nullptr, true},
            {"the mesh's own create", BUS_ASSISTOR_CREATE, meshText, false},
        };
        for (const Step& s : steps) {
            sigbus::Emit(BUS_SIGNAL_ASSISTOR, s.code, s.data);
            EXPECT_EQ(m->TargetPoints[1][1] == TPoint(40, 41), s.keeps) << s.what;
        }
        // A new tile count reaches the mesh through its create.
        p.keeper.WarpSettings->MeshTilesX = 5;
        sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_CREATE, meshText);
        // Five tiles across need six columns of points.
        EXPECT_EQ(m->PointColumns, 6);
        // A layer of another size rebuilds on refresh.
        m->TargetPoints[1][1] = TPoint(1, 1);
        // The layer becomes 120 x 90 while the mesh was built for 100 x 100, so the same refresh
        // that kept the points before must now build them again.
        EXPECT_EQ(p.c.ReCreateQuillmoorImage(120, 90), 0);
        sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_REFRESH, &p.c);
        EXPECT_EQ(m->BuiltWidth, 120);
        EXPECT_NE(m->TargetPoints[1][1], TPoint(1, 1));
    }
    EXPECT_EQ(sigbus::slotList->size(), 0u) << "the shape left the bus";
    sigbus::Close();
}

namespace {

// ---- The real window ----

struct Program : PageWindow {
    // Counts the messages the form wants to show. The constructor puts its own function in
    // ShowInfo, so a command that fails leaves a number and a text to check here.
    int infos = 0;
    QString lastInfo;

    explicit Program(int width = 200, int height = 150) : PageWindow(width, height, QSize(1300, 900)) {
        EXPECT_TRUE(exposed);
        TkreBrushCommon* b = kreGetBrushCommon();
        b->Size = 41;
        loadBrush();
        // A picture whose every pixel differs from its neighbours: blue = x, green = y.
        TIEBitmap* bmp = layer()->Bitmap;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The bytes of a pixel are blue, green, red. Up to 256 pixels each way, blue and
                // green name the pixel's original place, so a test can tell from a warped pixel
                // where it came from. Beyond that the values wrap and places repeat.
                std::uint8_t* px = bmp->ScanLine(y) + 3 * x;
                px[0] = std::uint8_t(x);
                px[1] = std::uint8_t(y);
                px[2] = std::uint8_t((x * 7 + y * 3) & 0xFF);
            }
        // The loop wrote straight into the bitmap's rows, so the surface is brought up to date
        // before any warp is chosen.
        layer()->UpdateSurface();
        // The warp through the left bar's "Wa".
        QTest::mouseClick(w->lebWarp, Qt::LeftButton, {}, QPoint(10, 10));
        QApplication::processEvents();
        // The function refers to this fixture, so it must not be called after the fixture is gone.
        // The form is checked first, so that a failed choice shows in the test's own checks and
        // not as a crash here.
        if (form()) form()->ShowInfo = [this](const QString&, const QString& text) {
            ++infos;
            lastInfo = text;
        };
    }
    // A derived destructor runs before its base's, so the dialog is deleted while the window of
    // PageWindow still stands.
    ~Program() { delete qilDialog; }

    structWarpSettings* settings() const { return w->dataKeeper->WarpSettings; }
    // Looked up anew at each call, like the action and the shape below, because choosing a tool or
    // a mode can replace them. A form or action of another kind gives null, so tests check the
    // result before using it.
    TFormActionWarp* form() const { return qobject_cast<TFormActionWarp*>(w->delegateLEB->CurrentForm); }
    TActionWarp* action() const { return dynamic_cast<TActionWarp*>(page->CurrentAction); }
    TActionBasic* shape() const { return page->CurrentAction ? page->CurrentAction->GetSubAction() : nullptr; }
    QPoint at(int x, int y) const { return QPoint(page->PaintView->XBmp2Scr(x), page->PaintView->YBmp2Scr(y)); }

    // Sets the row and then calls the form's handler itself, so the choice doesn't depend on the
    // list reporting a row that was set from code.
    void chooseMode(int mode) {
        form()->listBoxModes->SetItemIndex(mode);
        form()->listBoxModesItemSelected(mode);
    }
    // Triggers the entry of the warp's shape menu that carries this tag. In the tests, 60 is the
    // live drawing with a worker and 61 the delayed one. A tag that isn't in the menu triggers
    // nothing and reports nothing.
    void chooseDrawing(int tag) {
        for (QAction* a : w->menuHolder->popShapeWarp->actions())
            if (TfrmMenuHolder::TagOf(a) == tag) a->trigger();
        QApplication::processEvents();
    }
    void press(int x, int y) { QTest::mousePress(viewport(), Qt::LeftButton, {}, at(x, y)); }
    void mouse(int x, int y, Qt::MouseButtons buttons) {
        const QPoint p = at(x, y);
        QMouseEvent e(QEvent::MouseMove, QPointF(p), viewport()->mapToGlobal(QPointF(p)), Qt::NoButton, buttons, {});
        QApplication::sendEvent(viewport(), &e);
    }
    void move(int x, int y) { mouse(x, y, Qt::LeftButton); }
    void hover(int x, int y) { mouse(x, y, Qt::NoButton); }
    void release(int x, int y) { QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at(x, y)); }
    // The path needs at least one point; a single point makes a plain click. The moves follow each
    // other without a wait, so a test that needs the worker to serve each position must send the
    // moves itself.
    void drag(const std::vector<QPoint>& path) {
        press(path.front().x(), path.front().y());
        for (std::size_t i = 1; i < path.size(); ++i) move(path[i].x(), path[i].y());
        release(path.back().x(), path.back().y());
        QApplication::processEvents();
    }

    std::vector<std::uint8_t> pixels() const {
        const TIEBitmap* b = layer()->Bitmap;
        std::vector<std::uint8_t> out;
        for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + b->Width() * 3);
        return out;
    }
    const std::uint8_t* px(int x, int y) const { return layer()->Bitmap->ScanLine(y) + 3 * x; }
    // The copy made by pixels() has no padding, so pixel (x, y) starts at (y * width + x) * 3; on
    // a layer 120 wide, (60, 50) is at byte 18180. The copy must come from a layer of the same
    // size.
    bool samePixel(const std::vector<std::uint8_t>& before, int x, int y) const {
        const std::size_t i = (std::size_t(y) * std::size_t(layer()->Width) + std::size_t(x)) * 3;
        return std::equal(px(x, y), px(x, y) + 3, before.data() + i);
    }
    bool menuOpens() const { return w->menuHolder->ShapePopup->property("AutoPopup").toBool(); }
    // Takes the step back on the layer itself, without going through the window's keys or menus.
    void undo() { layer()->Undo(); }
};

}  // namespace

TEST(WarpInWindow, TheLeftBarChoosesTheWarpWithItsFormAndAction) {
    Program p;
    ASSERT_NE(p.form(), nullptr);
    EXPECT_EQ(p.w->dataKeeper->ActionType, 8);
    EXPECT_EQ(p.form()->ActionName(), QStringLiteral("Image warping"));
    ASSERT_NE(p.action(), nullptr);
    EXPECT_EQ(p.action()->ClassName(), QStringLiteral("TActionWarp"));
    EXPECT_EQ(p.form()->listBoxModes->Count(), 20);
    // The blank at the end belongs to the expected caption.
    EXPECT_EQ(p.form()->listBoxModes->Caption(2), QStringLiteral("Blob (pop) "));
}

// Warp mode x drawing mode: the shape, the preview kind, the cursor, the popup, the worker.
TEST(WarpInWindow, BindingTable) {
    Program p;
    struct Row {
        int mode, drawing;
        const char* shape;   // empty: the preview shape
        int preview;         // the shape's drawing mode after a press (0: not written)
        int cursor;
        bool menu;
        bool worker;
    };
    // The worker follows the drawing alone: the rows with 60 have one and the rows with 61 don't,
    // whatever the mode. The menu opens for the rows of modes 0 to 7 except mode 1, and stays shut
    // from mode 8 on.
    const Row rows[] = {
        {0, 60, "", 0, 2101, true, true},      {0, 61, "", 70, 2006, true, false},
        {1, 60, "", 70, 2006, false, true},    {1, 61, "", 70, 2006, false, false},
        {2, 60, "", 73, 2101, true, true},     {3, 61, "", 71, 2002, true, false},
        {6, 60, "", 0, 2101, true, true},      {7, 61, "", 70, 2006, true, false},
        {8, 60, "", 71, 2000, false, true},    {9, 60, "", 74, 2006, false, true},
        {11, 61, "", 74, 2006, false, false},  {12, 61, "", 71, 2000, false, false},
        {14, 60, "", 70, 2006, false, true},   {17, 60, "", 71, 2000, false, true},
        {18, 60, "TActionVectQuadRect", 0, 2101, false, true},
        {19, 61, "TActionVectMesh", 0, 2101, false, false},
    };
    for (const Row& r : rows) {
        // The drawing and the mode are both set before the action and its shape are fetched, as
        // either choice may replace them.
        p.chooseDrawing(r.drawing);
        p.chooseMode(r.mode);
        TActionWarp* a = p.action();
        ASSERT_NE(a, nullptr);
        TActionBasic* s = p.shape();
        const QString what = QStringLiteral("mode %1 in %2").arg(r.mode).arg(r.drawing);
        if (*r.shape) {
            ASSERT_NE(s, nullptr) << what.toStdString();
            EXPECT_EQ(s->ClassName(), QLatin1String(r.shape)) << what.toStdString();
        } else if (s) {
            EXPECT_EQ(s->ClassName(), QStringLiteral("TActionVectLCS")) << what.toStdString();
        }
        EXPECT_EQ(a->CursorId, r.cursor) << what.toStdString();
        EXPECT_EQ(p.menuOpens(), r.menu) << what.toStdString();
        EXPECT_EQ(a->HoverMoves, r.mode >= 18) << what.toStdString();
        p.press(20, 20);
        // The preview's mode is compared after the press, since the table gives its value for that
        // moment. A 0 in the row means that the press isn't expected to write it.
        if (s && r.preview) {
            EXPECT_EQ(s->DrawingMode, r.preview) << what.toStdString();
        }
        EXPECT_EQ(a->WarpThread != nullptr, r.worker) << what.toStdString();
        // Releasing on the pressed point makes this a click, so no row leaves a drag open for the
        // next one.
        p.release(20, 20);
        QApplication::processEvents();
    }
}

TEST(WarpInWindow, LiveSmearFollowsThePointerAndUndoesAsOneStep) {
    Program p;
    p.chooseDrawing(60);
    p.chooseMode(0);
    const std::vector<std::uint8_t> before = p.pixels();
    TActionWarp* a = p.action();
    ASSERT_NE(a, nullptr);
    p.press(60, 70);
    ASSERT_NE(a->WarpThread, nullptr);
    for (int x = 64; x <= 100; x += 6) {
        const int n = a->StrokeExecutes;
        // The worker runs beside the test, so the counter is read before the move and the loop
        // waits until it rises. Each of the seven positions from 64 to 100 is thus warped before
        // the next is sent.
        p.move(x, 70);
        ASSERT_TRUE(waitUntil([&] { return a->StrokeExecutes > n; }, 3000)) << x;
    }
    EXPECT_NE(p.pixels(), before) << "the layer changes during the drag";
    // The layer is already changed, yet no step may be counted until the release: the whole drag
    // has to become one step.
    EXPECT_EQ(p.layer()->UndoCount(), 0);
    // Released further on: that position is warped before the end.
    p.move(130, 75);
    p.release(130, 75);
    // Copied straight after the release, before any event is served. The wait and CheckSynchronize
    // below then let through whatever the worker may still have queued, and the picture must not
    // change any more.
    const std::vector<std::uint8_t> after = p.pixels();
    QApplication::processEvents();
    QTest::qWait(250);
    TThread::CheckSynchronize();
    EXPECT_EQ(p.pixels(), after) << "nothing of the stroke arrives after its release";
    EXPECT_EQ(p.layer()->UndoCount(), 1);
    EXPECT_TRUE(stepHeldOnce(p.layer()));
    // The release point was executed: the same drag delayed gives the same picture.
    p.undo();
    EXPECT_EQ(p.pixels(), before);
    p.chooseDrawing(61);
    p.drag({{60, 70}, {130, 75}});
    // The live stroke warped several times on its way and the delayed one just once, from the same
    // start to the same end. Equal bytes mean that the positions in between leave no trace in the
    // result.
    EXPECT_EQ(p.pixels(), after);
    EXPECT_EQ(p.action()->WarpThread, nullptr) << "61 after 60 ends the worker";
}

TEST(WarpInWindow, DelayedModesWarpOnceAtTheRelease) {
    struct Case {
        const char* what;
        int mode, drawing;
    };
    // Modes 1 and 9 are run in the live drawing, where a worker exists, and must still wait for
    // the release. Mode 11 is run in the delayed one.
    const Case cases[] = {{"Move in 60", 1, 60}, {"Full twirl in 61", 11, 61}, {"Inside twirl in 60", 9, 60}};
    for (const Case& k : cases) {
        Program p;
        p.chooseDrawing(k.drawing);
        p.chooseMode(k.mode);
        const std::vector<std::uint8_t> before = p.pixels();
        p.press(80, 70);
        for (int x = 85; x <= 120; x += 5) p.move(x, 72);
        // Gives a warp that was wrongly started during the drag time to finish and report, so that
        // the checks below would see it.
        QTest::qWait(250);
        TThread::CheckSynchronize();
        EXPECT_EQ(p.pixels(), before) << k.what << ": nothing before the release";
        EXPECT_EQ(p.action()->StrokeExecutes, 0) << k.what;
        p.release(120, 72);
        EXPECT_EQ(p.action()->StrokeExecutes, 1) << k.what;
        EXPECT_NE(p.pixels(), before) << k.what;
        EXPECT_EQ(p.layer()->UndoCount(), 1) << k.what;
        EXPECT_TRUE(stepHeldOnce(p.layer())) << k.what;
        p.undo();
        EXPECT_EQ(p.pixels(), before) << k.what;
    }
}

TEST(WarpInWindow, StraightDragsWarpClicksAndDragsOffTheLayerDoNot) {
    struct Case {
        const char* what;
        int drawing;
        std::vector<QPoint> path;
        bool warps;
    };
    // The straight drags have no extent in one direction and must still warp. A click has no
    // movement at all. The last two paths start at x = 260 on a page 200 wide, so they never touch
    // the layer.
    const Case cases[] = {
        {"horizontal, delayed", 61, {{10, 50}, {35, 50}, {60, 50}}, true},
        {"vertical, live", 60, {{90, 20}, {90, 60}, {90, 90}}, true},
        {"a click, delayed", 61, {{50, 50}}, false},
        {"a click, live", 60, {{50, 50}}, false},
        {"beyond the right edge, delayed", 61, {{260, 40}, {300, 80}}, false},
        {"beyond the right edge, live", 60, {{260, 40}, {280, 60}, {300, 80}}, false},
    };
    for (const Case& k : cases) {
        Program p;
        p.chooseDrawing(k.drawing);
        p.chooseMode(0);
        const std::vector<std::uint8_t> before = p.pixels();
        p.press(k.path.front().x(), k.path.front().y());
        for (std::size_t i = 1; i < k.path.size(); ++i) {
            p.move(k.path[i].x(), k.path[i].y());
            // The wait lets the live worker take up each position before the next one. The delayed
            // cases go through the same waits, which must make no difference to them.
            QTest::qWait(120);
            TThread::CheckSynchronize();
        }
        p.release(k.path.back().x(), k.path.back().y());
        QApplication::processEvents();
        EXPECT_EQ(p.pixels() != before, k.warps) << k.what;
        // A drag that changed nothing must not leave an empty step that the user would have to
        // undo.
        EXPECT_EQ(p.layer()->UndoCount(), k.warps ? 1 : 0) << k.what;
    }
}

// A grip drag redraws only the grip and its segments: the page shows what a whole repaint
// shows, and nothing the drag does asks the page for a whole repaint.
TEST(WarpInWindow, AGripDragShowsAsAWholeRepaintShowsIt) {
    Program p(160, 120);
    // The tiling is set before the mode is chosen, because choosing the mesh is what builds it.
    p.settings()->MeshTilesX = p.settings()->MeshTilesY = 8;
    p.chooseMode(19);
    auto* mesh = dynamic_cast<TActionVectMesh*>(p.shape());
    ASSERT_NE(mesh, nullptr);
    TImageEnVect* v = p.page->PaintView;
    const QImage built = shownByView(v);
    // Eight tiles give seven inner columns, so entry 7 + 2 is the third grip of the second inner
    // row. It has other grips on all four sides, and so its four segments all end at neighbours
    // that stay where they are.
    const structMeshGrip& grip = mesh->Mesh->Grips[std::size_t(mesh->Mesh->InnerColumns + 2)];
    const QPoint from(grip.X, grip.Y);
    p.hover(from.x(), from.y());
    ASSERT_GE(mesh->SelectedGrip, 0);
    p.press(from.x(), from.y());
    // Each target is counted from the starting point, which was copied beforehand, because the
    // grip's own position changes with the drag.
    for (const QPoint& to : {from + QPoint(3, 2), from + QPoint(9, -4), from + QPoint(-12, 15)}) {
        p.move(to.x(), to.y());
        // The same position is handed to the shape once more, directly, to read its answer: false
        // means that it doesn't ask its caller for a repaint. The mesh doesn't move by this.
        EXPECT_FALSE(mesh->MouseMove(TShiftState{TShiftFlag::ssLeft}, to.x(), to.y()));
        const QImage partly = shownByView(v);
        // Repaints the whole view after the partial picture was taken. If the drag had left an old
        // line behind or missed a new one, the two pictures would differ.
        v->Refresh();
        ASSERT_EQ(partly, shownByView(v)) << to.x() << "," << to.y();
    }
    p.release(from.x() - 12, from.y() + 15);
    EXPECT_NE(shownByView(v), built) << "the mesh moved";
}

// Grips by the real mouse: hover picks, a drag moves what was picked.
TEST(WarpInWindow, GripsByTheMouse) {
    Program p(100, 100);
    p.settings()->MeshTilesX = p.settings()->MeshTilesY = 3;
    p.chooseMode(19);
    auto* mesh = dynamic_cast<TActionVectMesh*>(p.shape());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->Mesh->PointColumns, 4);
    ASSERT_EQ(mesh->Mesh->GripCount, 4);
    struct Pick {
        const char* what;
        int x, y;
        int grip;
    };
    // A grip is picked up to 5 pixels away in each direction separately: (38, 28) is 5 off both
    // ways and counts, while (39, 33) is 6 off in one and doesn't. With four grips in rows of two,
    // the lower right one is entry 3.
    const Pick picks[] = {
        {"on the crossing", 33, 33, 0},
        {"5 px off both ways", 38, 28, 0},
        {"6 px off", 39, 33, -1},
        {"the lower right crossing", 67, 67, 3},
        {"between crossings", 50, 50, -1},
    };
    for (const Pick& k : picks) {
        p.hover(k.x, k.y);
        EXPECT_EQ(mesh->SelectedGrip, k.grip) << k.what;
        EXPECT_EQ(p.page->PaintView->CursorId(), k.grip >= 0 ? -21 : 1784) << k.what;
    }
    // Dragging the picked crossing moves its grip, its segments and its target point only.
    const std::vector<std::uint8_t> before = p.pixels();
    // The hover selects the grip and the press then drags what is selected, so each drag in this
    // test starts with a hover.
    p.hover(67, 33);
    const int g = mesh->SelectedGrip;
    ASSERT_GE(g, 0);
    p.press(67, 33);
    p.move(72, 40);
    p.move(75, 41);
    p.release(75, 41);
    const structMeshGrip& grip = mesh->Mesh->Grips[std::size_t(g)];
    EXPECT_EQ(mesh->Mesh->TargetPoints[std::size_t(grip.Column)][std::size_t(grip.Row)], TPoint(75, 41));
    EXPECT_EQ(mesh->Mesh->SourcePoints[std::size_t(grip.Column)][std::size_t(grip.Row)], TPoint(67, 33));
    TImageEnVect* v = p.page->PaintView;
    // The grip's box starts 5 before the crossing, so (75, 41) gives (70, 36).
    EXPECT_EQ(v->ObjLeft(grip.Handle), 70);
    EXPECT_EQ(v->ObjTop(grip.Handle), 36);
    // The segments to the right and below start at the crossing, and those to the left and above
    // end there. For the latter, the far end is checked as position plus size.
    EXPECT_EQ(v->ObjLeft(grip.RightLine), 75);
    EXPECT_EQ(v->ObjLeft(grip.LeftLine) + v->ObjWidth(grip.LeftLine), 75);
    EXPECT_EQ(v->ObjTop(grip.UpperLine) + v->ObjHeight(grip.UpperLine), 41);
    EXPECT_EQ(p.pixels(), before) << "grips paint nothing";
    EXPECT_EQ(p.layer()->UndoCount(), 0);
    // A press over empty canvas drags nothing.
    const auto targets = mesh->Mesh->TargetPoints;
    p.hover(50, 50);
    p.press(50, 50);
    p.move(60, 60);
    p.release(60, 60);
    // With nothing selected, the press must not fall back on the grip of the drag before, so the
    // whole table of targets is compared with its copy.
    EXPECT_EQ(mesh->Mesh->TargetPoints, targets);
    // A refresh keeps the moved crossing.
    sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_REFRESH, p.layer());
    EXPECT_EQ(mesh->Mesh->TargetPoints, targets);

    // Two crossings within the tolerance: the earlier record is picked.
    p.settings()->MeshTilesX = 40;
    p.form()->editMeshTilesX->setIntValue(40);
    // The argument tells which count was edited, true for X and false for Y. The mesh is rebuilt,
    // so the shape is fetched anew before it is read.
    p.form()->editMeshTilesValueChange(true);
    mesh = dynamic_cast<TActionVectMesh*>(p.shape());
    ASSERT_EQ(mesh->Mesh->PointColumns, 41);
    // The tiles are 2.5 wide and the crossings are rounded with halves going to the even number:
    // 2.5 gives 2 and 7.5 gives 8. From 6, the crossing at 5 is the nearest, yet the one at 2 is
    // taken because its record comes first.
    p.hover(6, 33);   // crossings at x = 2, 5, 8 and 10 are all within 5 px
    ASSERT_GE(mesh->SelectedGrip, 0);
    EXPECT_EQ(mesh->Mesh->Grips[std::size_t(mesh->SelectedGrip)].X, 2) << "the first in record order";
    EXPECT_EQ(mesh->SelectedGrip, 0);

    // Quadrangle.
    p.chooseMode(18);
    auto* quad = dynamic_cast<TActionVectQuadRect*>(p.shape());
    ASSERT_NE(quad, nullptr);
    ASSERT_EQ(quad->Q[0], TPoint(25, 25));
    // Rectangle corner 0 dragged by (+10, +5): R1 down by 5, R3 right by 10, R2 stays.
    p.hover(2, 1);
    EXPECT_EQ(quad->SelectedR, 0);
    EXPECT_EQ(quad->SelectedQ, -1);
    // The corner goes to the pointer itself: pressed at (2, 1) and dragged to (10, 5) it ends at
    // (10, 5), and isn't moved by the difference (8, 4). Its two neighbours each take over one
    // coordinate, which keeps the figure a rectangle.
    p.press(2, 1);
    p.move(10, 5);
    p.release(10, 5);
    EXPECT_EQ(quad->R[0], TPoint(10, 5));
    EXPECT_EQ(quad->R[1], TPoint(100, 5));
    EXPECT_EQ(quad->R[2], TPoint(100, 100));
    EXPECT_EQ(quad->R[3], TPoint(10, 100));
    // Edge grip 1 (right edge, drawn 5 left of its midpoint) moves Q1 and Q2 by the movement.
    const TPoint m = quad->midGrip(1);
    EXPECT_EQ(m, TPoint(70, 50));
    p.hover(m.X, m.Y);
    EXPECT_EQ(quad->SelectedC, 1);
    p.press(m.X, m.Y);
    // An edge grip works by movement. The two moves add up to (7, 3), so Q1 goes from (75, 25) to
    // (82, 28) and Q2 from (75, 75) to (82, 78). Adding the second move's full distance to the
    // first would give (11, 5).
    p.move(m.X + 4, m.Y + 2);
    p.move(m.X + 7, m.Y + 3);
    p.release(m.X + 7, m.Y + 3);
    EXPECT_EQ(quad->Q[1], TPoint(82, 28));
    EXPECT_EQ(quad->Q[2], TPoint(82, 78));
    EXPECT_EQ(quad->Q[0], TPoint(25, 25));
    // A quadrangle corner dragged onto a rectangle corner; then both are under the
    // pointer and the quadrangle corner wins.
    p.hover(25, 75);
    ASSERT_EQ(quad->SelectedQ, 3);
    p.press(25, 75);
    p.move(12, 98);
    p.release(12, 98);
    EXPECT_EQ(quad->Q[3], TPoint(12, 98));
    p.hover(11, 99);
    EXPECT_EQ(quad->SelectedQ, 3);
    EXPECT_EQ(quad->SelectedR, 3);
    // Both corners are selected by the hover, but the drag takes just the quadrangle's one: Q3
    // follows to (20, 90) and R3 stays at (10, 100).
    p.press(11, 99);
    p.move(20, 90);
    p.release(20, 90);
    EXPECT_EQ(quad->Q[3], TPoint(20, 90));
    EXPECT_EQ(quad->R[3], TPoint(10, 100));
    EXPECT_EQ(p.layer()->UndoCount(), 0);
}

TEST(WarpInWindow, FormGroupsStrengthPresetsAndTheShapeOfTheMode) {
    Program p;
    TFormActionWarp* f = p.form();
    ASSERT_NE(f, nullptr);
    struct Case {
        int mode;
        CollapsibleGroup* group;
        bool smear;
        bool selection;
        const char* shape;
    };
    // At most one of the three groups is attached for a mode, and modes 9 and 15 have none. The
    // two figure modes also hide the selection box and bring a shape of their own.
    const Case cases[] = {
        {0, f->groupStrength, true, true, ""},       {1, f->groupStrength, true, true, ""},
        {5, f->groupStrength, false, true, ""},      {9, nullptr, false, true, ""},
        {15, nullptr, false, true, ""},              {17, f->groupStrength, false, true, ""},
        {18, f->groupQuad, false, false, "TActionVectQuadRect"},
        {19, f->groupMesh, false, false, "TActionVectMesh"},
    };
    for (const Case& k : cases) {
        p.chooseMode(k.mode);
        EXPECT_EQ(p.settings()->Mode, k.mode);
        for (CollapsibleGroup* g : {f->groupStrength, f->groupQuad, f->groupMesh})
            EXPECT_EQ(f->dxLayoutControl1->IsAttached(g), g == k.group) << k.mode;
        EXPECT_TRUE(f->dxLayoutControl1->IsAttached(f->groupModes));
        EXPECT_TRUE(f->dxLayoutControl1->IsAttached(f->groupOptions));
        if (k.group == f->groupStrength) {
            // isHidden tells the panel's own state. isVisible would also depend on whether the
            // widgets around it are shown.
            EXPECT_EQ(!f->panSmearFunction->isHidden(), k.smear) << k.mode;
        }
        EXPECT_EQ(!f->comboSelection->isHidden(), k.selection) << k.mode;
        if (*k.shape) {
            ASSERT_NE(p.shape(), nullptr) << k.mode;
            EXPECT_EQ(p.shape()->ClassName(), QLatin1String(k.shape));
        }
    }
    // Strength presets: "Custom" keeps the value, "Week" sets 50 and disables.
    struct Preset {
        int index;
        int strength;
        bool enabled;
    };
    f->editStrength->setIntValue(321);
    // The custom entry, index 3, comes first, because the fixed presets write their own strength
    // over the 321 set above.
    const Preset presets[] = {{3, 321, true}, {0, 200, false}, {1, 100, false}, {2, 50, false}};
    for (const Preset& k : presets) {
        f->comboStrength->setCurrentIndex(k.index);
        EXPECT_EQ(p.settings()->StrengthMode, k.index);
        EXPECT_EQ(p.settings()->Strength, k.strength) << k.index;
        EXPECT_EQ(f->editStrength->isEnabled(), k.enabled) << k.index;
    }
    // The plain stores.
    f->chkRed->SetFChecked(false);
    // The handler is called by hand after the box was set, and only if the form has put one there.
    if (f->chkRed->OnValueChange) f->chkRed->OnValueChange(f->chkRed);
    EXPECT_FALSE(p.settings()->Red);
    f->comboSelection->setCurrentIndex(2);
    EXPECT_EQ(p.settings()->Selection, 2);
    // A page whose action is not the warp's: the form's commands leave it alone.
    const std::vector<std::uint8_t> before = p.pixels();
    p.chooseMode(19);
    TActionBasic* warp = p.page->CurrentAction;
    // The action is taken away just for the two commands, which then find a page with none. It has
    // to be put back before the fixture ends, as the page would otherwise no longer know it.
    p.page->CurrentAction = nullptr;
    f->btnMeshConApplyClick();
    f->btnQRClick(2);
    p.page->CurrentAction = warp;
    EXPECT_EQ(p.pixels(), before);
    EXPECT_EQ(p.layer()->UndoCount(), 0);
}

TEST(WarpInWindow, QuadrangleCommands) {
    Program p(120, 100);
    TFormActionWarp* f = p.form();
    p.chooseMode(18);
    auto* quad = dynamic_cast<TActionVectQuadRect*>(p.shape());
    ASSERT_NE(quad, nullptr);
    const std::vector<std::uint8_t> before = p.pixels();

    // "Rect ->Quad" with the backfill: the colour only outside the quadrangle.
    f->chkQuadColor->SetFChecked(true);
    f->comboQuadColor->SetSelectedColor(0x00FF00);   // lime
    QTest::mouseClick(f->btnRect2Quad, Qt::LeftButton);
    ASSERT_EQ(p.layer()->UndoCount(), 1);
    EXPECT_TRUE(stepHeldOnce(p.layer()));
    EXPECT_EQ(p.infos, 0);
    // In the bitmap's order of blue, green, red.
    const std::uint8_t lime[3] = {0, 255, 0};
    EXPECT_TRUE(std::equal(lime, lime + 3, p.px(5, 5))) << "outside: the backfill";
    EXPECT_TRUE(std::equal(lime, lime + 3, p.px(115, 95)));
    for (const QPoint& q : {QPoint(40, 40), QPoint(60, 50), QPoint(80, 70)})
        EXPECT_FALSE(std::equal(lime, lime + 3, p.px(q.x(), q.y()))) << "inside: the picture, not the colour";
    // The corner of the picture landed on the quadrangle's corner.
    EXPECT_EQ(p.px(30, 25)[0], 0);
    EXPECT_EQ(p.px(30, 25)[1], 0);
    p.undo();
    EXPECT_EQ(p.pixels(), before);

    // "Full House" with a right strip that collapses: the centre and the top are drawn, the
    // rest not, one step, the message.
    f->chkQuadColor->SetFChecked(false);
    // Both right-hand corners go to x = 120, the layer's edge, so the strip to the right of the
    // quadrangle has no width left. The centre and the top are drawn before it, the bottom and the
    // left are not. What was drawn still makes a single step.
    quad->Q[1] = TPoint(120, 25);
    quad->Q[2] = TPoint(120, 75);
    QTest::mouseClick(f->btnFullHouse, Qt::LeftButton);
    EXPECT_EQ(p.layer()->UndoCount(), 1);
    EXPECT_TRUE(stepHeldOnce(p.layer()));
    EXPECT_EQ(p.infos, 1);
    EXPECT_TRUE(p.lastInfo.contains(QStringLiteral("<b>full house</b>")));
    EXPECT_FALSE(p.samePixel(before, 60, 50)) << "the centre";
    EXPECT_FALSE(p.samePixel(before, 60, 10)) << "the top strip";
    EXPECT_TRUE(p.samePixel(before, 60, 90)) << "not the bottom strip";
    EXPECT_TRUE(p.samePixel(before, 10, 50)) << "not the left strip";
    p.undo();
    EXPECT_EQ(p.pixels(), before);

    // A crossed quadrangle: nothing drawn, no step, the other message.
    quad->Q[1] = TPoint(90, 75);
    quad->Q[2] = TPoint(90, 25);
    QTest::mouseClick(f->btnQuad2Rect, Qt::LeftButton);
    EXPECT_EQ(p.infos, 2);
    EXPECT_TRUE(p.lastInfo.startsWith(QStringLiteral("Quadrangle is not convex")));
    EXPECT_EQ(p.pixels(), before);
    EXPECT_EQ(p.layer()->UndoCount(), 0);
}

// A quadrangle lying on its rectangle leaves the picture byte for byte as it was, with every
// button and either transformation: the rectangle on the layer's edges (the first figure) and
// the rectangle dragged onto the quadrangle inside the layer. A moved corner still warps, and
// the rectangle's corner pixel lands on it.
TEST(WarpInWindow, AQuadrangleOnItsRectangleChangesNothing) {
    const int width = 120, height = 100;
    Program p(width, height);
    TFormActionWarp* f = p.form();
    p.chooseMode(18);
    auto* quad = dynamic_cast<TActionVectQuadRect*>(p.shape());
    ASSERT_NE(quad, nullptr);
    const std::vector<std::uint8_t> before = p.pixels();
    // The points are taken by value, because the callers pass the figure's own corners and the
    // drag changes those. The hover comes first, since it selects the corner that the press then
    // drags.
    auto dragTo = [&](TPoint from, TPoint to) {
        p.hover(from.X, from.Y);
        p.press(from.X, from.Y);
        p.move(to.X, to.Y);
        p.release(to.X, to.Y);
    };
    struct Button {
        const char* name;
        TqlButton* button;
    };
    const Button buttons[] = {{"Rect ->Quad", f->btnRect2Quad}, {"Quad -> Rect", f->btnQuad2Rect}, {"Full House", f->btnFullHouse}};
    auto applyEach = [&](const char* figure) {
        for (int transformation = 0; transformation < 2; ++transformation) {
            // Index 0 is the perspective transformation and 1 the bilinear one. The radio's
            // handler is called by hand after the index was set.
            f->rgpQuadTransform->SetItemIndex(transformation);
            f->rgpQuadTransform->OnPropertiesChange(f->rgpQuadTransform);
            for (const Button& b : buttons) {
                SCOPED_TRACE(std::string(figure) + ", " + b.name + (transformation ? ", bilinear" : ", perspective"));
                QTest::mouseClick(b.button, Qt::LeftButton);
                const std::vector<std::uint8_t> after = p.pixels();
                ASSERT_EQ(after.size(), before.size());
                std::size_t changed = 0, first = 0;
                for (std::size_t i = 0; i < after.size(); ++i) {
                    // The position is recorded while no change has been counted, so it stops at
                    // the first byte that differs. On a width of 120, byte 18180 is reported as
                    // (60, 50): 18180 / 3 % 120 and 18180 / 360.
                    if (changed == 0) first = i;
                    changed += after[i] != before[i];
                }
                EXPECT_EQ(changed, 0u) << "bytes changed, the first at (" << first / 3 % width << ", "
                                       << first / (3 * width) << ")";
                EXPECT_EQ(p.layer()->UndoCount(), 0);
                // A step found here has already failed the check above. It is taken back so that
                // the next button starts from the untouched picture and one failure doesn't cause
                // others.
                if (p.layer()->UndoCount() > 0) p.undo();
            }
        }
    };

    // The quadrangle's corners dragged onto the rectangle's, which lie on the layer's edges.
    for (int i = 0; i < 4; ++i) dragTo(quad->Q[i], quad->R[i]);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(quad->Q[i], quad->R[i]) << "corner " << i;
    ASSERT_EQ(quad->R[2], TPoint(width, height));
    applyEach("on the layer's edges");

    // A fresh figure; its rectangle dragged onto the quadrangle, inside the layer.
    p.chooseMode(19);
    p.chooseMode(18);
    quad = dynamic_cast<TActionVectQuadRect*>(p.shape());
    ASSERT_NE(quad, nullptr);
    // Two drags set all four corners, because a rectangle corner takes its neighbours along: R0 to
    // (30, 25) and R2 to (90, 75) leave R1 at (90, 25) and R3 at (30, 75).
    dragTo(quad->R[0], quad->Q[0]);
    dragTo(quad->R[2], quad->Q[2]);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(quad->R[i], quad->Q[i]) << "corner " << i;
    ASSERT_EQ(quad->R[2], TPoint(90, 75));
    applyEach("inside the layer");

    // The top-right corner moved in: the picture changes, and the rectangle's top-right pixel
    // lands on the corner one way and comes from it the other way.
    const TPoint corner = quad->R[1], moved(80, 35);
    ASSERT_EQ(corner, TPoint(90, 25));
    // Q1 lies exactly on R1 here. The drag moves the quadrangle's corner, as that one has
    // precedence, and R1 stays where it is for the checks below.
    dragTo(quad->Q[1], moved);
    ASSERT_EQ(quad->Q[1], moved);
    for (int transformation = 0; transformation < 2; ++transformation) {
        SCOPED_TRACE(transformation ? "bilinear" : "perspective");
        f->rgpQuadTransform->SetItemIndex(transformation);
        f->rgpQuadTransform->OnPropertiesChange(f->rgpQuadTransform);
        QTest::mouseClick(f->btnRect2Quad, Qt::LeftButton);
        EXPECT_NE(p.pixels(), before);
        EXPECT_EQ(p.layer()->UndoCount(), 1);
        // Rectangle to quadrangle carries the pixel of (90, 25) to (80, 35), so blue 90 and green
        // 25 are expected at the new place.
        EXPECT_EQ(p.px(moved.X, moved.Y)[0], corner.X) << "blue is x";
        EXPECT_EQ(p.px(moved.X, moved.Y)[1], corner.Y) << "green is y";
        EXPECT_TRUE(p.samePixel(before, 30, 25));
        EXPECT_TRUE(p.samePixel(before, 90, 75)) << "the corners that stayed";
        p.undo();
        ASSERT_EQ(p.pixels(), before);
        QTest::mouseClick(f->btnQuad2Rect, Qt::LeftButton);
        EXPECT_NE(p.pixels(), before);
        EXPECT_EQ(p.layer()->UndoCount(), 1);
        // The other way round, the rectangle's corner (90, 25) now shows the pixel taken from (80,
        // 35), so blue is 80 and green 35.
        EXPECT_EQ(p.px(corner.X, corner.Y)[0], moved.X) << "the rectangle's corner comes from the moved one";
        EXPECT_EQ(p.px(corner.X, corner.Y)[1], moved.Y);
        EXPECT_TRUE(p.samePixel(before, 30, 25));
        EXPECT_TRUE(p.samePixel(before, 90, 75)) << "the corners that stayed";
        EXPECT_TRUE(p.samePixel(before, 100, 25)) << "outside the rectangle";
        p.undo();
        ASSERT_EQ(p.pixels(), before);
    }
}

TEST(WarpInWindow, MeshApplyWithEachMethod) {
    Program p(120, 100);
    TFormActionWarp* f = p.form();
    p.chooseMode(19);
    const std::vector<std::uint8_t> before = p.pixels();
    // One picture for each method and transformation, copied before the undo and compared after
    // the loops.
    std::vector<std::uint8_t> results[3][2];
    for (int method = 0; method < 3; ++method)
        for (int transformation = 0; transformation < 2; ++transformation) {
            // "Tiles X" rebuilds the mesh; the apply uses its points.
            f->editMeshTilesX->setIntValue(4);
            f->editMeshTilesValueChange(true);
            // Fetched in each round, after the tiles were set. The mesh has to be unmoved at this
            // point, because the same drag must give the same figure each time for the pictures to
            // be comparable.
            auto* mesh = dynamic_cast<TActionVectMesh*>(p.shape());
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(mesh->Mesh->PointColumns, 5);
            // Drag one crossing with the mouse.
            const structMeshGrip g = mesh->Mesh->Grips[0];
            // The grip was copied, not referred to: its position changes with the drag, and the
            // target is meant to be 8 and 6 from where it started.
            p.hover(g.X, g.Y);
            p.press(g.X, g.Y);
            p.move(g.X + 8, g.Y + 6);
            p.release(g.X + 8, g.Y + 6);
            f->rbgMeshCon->SetItemIndex(method);
            f->rbgMeshCon->OnPropertiesChange(f->rbgMeshCon);
            f->rgpQuadTransform->SetItemIndex(transformation);
            f->rgpQuadTransform->OnPropertiesChange(f->rgpQuadTransform);
            QTest::mouseClick(f->btnMeshConApply, Qt::LeftButton);
            EXPECT_NE(p.pixels(), before) << method;
            EXPECT_EQ(p.layer()->UndoCount(), 1) << method;
            EXPECT_TRUE(stepHeldOnce(p.layer())) << method;
            EXPECT_EQ(p.settings()->MeshColumns, 5);
            // The point tables are handed to the apply just for its duration and both pointers are
            // null again afterwards, while the number of columns, 4 + 1, stays in the settings.
            EXPECT_EQ(p.settings()->MeshSource, nullptr);
            EXPECT_EQ(p.settings()->MeshTarget, nullptr);
            results[method][transformation] = p.pixels();
            p.undo();
            EXPECT_EQ(p.pixels(), before) << method;
        }
    EXPECT_EQ(results[0][0], results[0][1]) << "method 0 ignores the transformation radio";
    // The method must make a difference for the moved mesh; otherwise the radio might not reach
    // the apply at all.
    EXPECT_NE(results[0][0], results[1][0]);
}

// A mesh whose grips were not moved leaves the picture byte for byte as it was, whatever
// the method and the tiling (the cells meet at shared grid lines; the last reaches the edge).
TEST(WarpInWindow, AnUntouchedMeshChangesNothing) {
    Program p(120, 100);
    TFormActionWarp* f = p.form();
    p.chooseMode(19);
    const std::vector<std::uint8_t> before = p.pixels();
    const char* names[] = {"Rect->Quad", "Quad->Rect", "Wolberg-Smythe"};
    // 1 x 1 has no inner line. With 7 across, a tile is 120 / 7 = 17.14 wide, so the rounded grid
    // lines give cells of unequal width, which is where gaps or shifts between cells would show.
    const std::pair<int, int> tilings[] = {{1, 1}, {3, 2}, {7, 5}};
    for (int method = 0; method < 3; ++method)
        for (const auto& [across, down] : tilings) {
            SCOPED_TRACE(std::string(names[method]) + ", tiles " + std::to_string(across) + " x " + std::to_string(down));
            f->editMeshTilesX->setIntValue(across);
            // The flag says which of the two counts was edited: true for X here, false for Y two
            // lines below.
            f->editMeshTilesValueChange(true);
            f->editMeshTilesY->setIntValue(down);
            f->editMeshTilesValueChange(false);
            f->rbgMeshCon->SetItemIndex(method);
            f->rbgMeshCon->OnPropertiesChange(f->rbgMeshCon);
            QTest::mouseClick(f->btnMeshConApply, Qt::LeftButton);
            const std::vector<std::uint8_t> after = p.pixels();
            ASSERT_EQ(after.size(), before.size());
            std::size_t changed = 0, first = 0;
            for (std::size_t i = 0; i < after.size(); ++i) {
                if (changed == 0) first = i;
                changed += after[i] != before[i];
            }
            EXPECT_EQ(changed, 0u) << "bytes changed, the first at (" << first / 3 % 120 << ", " << first / 360 << ")";
            // No undo follows in this loop, so each round relies on the rounds before having left
            // neither a change nor a step.
            EXPECT_EQ(p.layer()->UndoCount(), 0);
        }
}

// Without the image operations the quadrangle cannot be chosen and the mesh keeps to the
// method that needs none.
TEST(WarpInWindow, WithoutImageOperations) {
    Program p;
    // The flag is static and shared by the whole program, so its value is kept here and put back
    // at the end for the tests that follow.
    const bool ipp = TQilHelper::IppInstalled;
    p.chooseMode(18);
    // Mode 18 and method 0 are stored while the operations are still there. The form built below
    // thus finds settings that it can no longer serve and has to replace.
    p.settings()->MeshConMode = 0;
    TQilHelper::IppInstalled = false;
    {
        // A second form on the same settings, built while the flag is off; the window's own form
        // was built before that. What it corrects can be read through the fixture.
        TFormActionWarp f(p.w.get(), nullptr, p.w->dataKeeper);
        EXPECT_FALSE(f.listBoxModes->ItemEnabled(18));
        EXPECT_TRUE(f.listBoxModes->ItemEnabled(19));
        EXPECT_EQ(p.settings()->Mode, 0) << "a kept quadrangle falls back to smear";
        EXPECT_EQ(f.listBoxModes->ItemIndex(), 0);
        EXPECT_EQ(p.settings()->MeshConMode, 2);
        EXPECT_EQ(f.rbgMeshCon->ItemIndex(), 2);
        // The handler is called directly for the disabled row, so the refusal is tested in the
        // handler and not just in the list. The mode stays at 0.
        f.listBoxModesItemSelected(18);
        EXPECT_EQ(p.settings()->Mode, 0);
        f.rbgMeshCon->SetItemIndex(0);
        // The radio shows 0 for a moment. The handler must keep the stored 2 and also turn the
        // radio back, or the form would show a method that isn't used.
        f.rbgMeshCon->OnPropertiesChange(f.rbgMeshCon);
        EXPECT_EQ(p.settings()->MeshConMode, 2);
        EXPECT_EQ(f.rbgMeshCon->ItemIndex(), 2);
        f.PrepareToClose();
    }
    // Comes after the inner block, so the form is destroyed with the flag still off. The checks in
    // that block are EXPECTs, which carry on after a failure; an ASSERT there would leave the test
    // without putting the flag back.
    TQilHelper::IppInstalled = ipp;
}

// Live and delayed strokes one after the other, and a page closed while a live stroke is
// still handing positions to the worker.
TEST(WarpInWindow, WorkerBetweenStrokesAndAPageClosedMidStroke) {
    Program p;
    p.chooseMode(0);
    for (int round = 0; round < 2; ++round)
        for (int drawing : {60, 61, 60}) {
            p.chooseDrawing(drawing);
            p.press(40, 40 + round * 30);
            for (int x = 45; x <= 80; x += 7) {
                p.move(x, 42 + round * 30);
                QTest::qWait(30);
            }
            TThread::CheckSynchronize();
            p.release(80, 42 + round * 30);
            // Checked after the release: in the live drawing the worker outlasts the stroke, and
            // in the delayed one there is none.
            EXPECT_EQ(p.action()->WarpThread != nullptr, drawing == 60);
        }
    // Two rounds of three strokes, each of them one step.
    EXPECT_EQ(p.layer()->UndoCount(), 6);
    p.chooseDrawing(60);
    // This stroke isn't released. The page is closed with the button still down and positions
    // perhaps waiting for the worker.
    p.press(60, 60);
    for (int x = 65; x <= 120; x += 5) {
        p.move(x, 61);
        QTest::qWait(20);
    }
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(p.w->paintBook->ClosePage(0));
    // Closing has to stop the worker in the middle of its work. The limit turns a very long wait
    // for it into a failure.
    EXPECT_LT(t.elapsed(), 5000);
    // Gives calls the worker had queued the chance to arrive now that their page is closed. From
    // here on the fixture's page is the closed one, so the test goes on with the new page's own
    // pointer.
    QTest::qWait(250);
    TThread::CheckSynchronize();
    // A new page warps at once.
    TfrmPaint* next = p.w->paintBook->AddImage(120, 100, clWhite, false);
    // AddImage is called directly, so the test itself announces the new page on the bus; that is
    // the point at which the page is expected to get its action.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, next);
    QApplication::processEvents();
    EXPECT_NE(dynamic_cast<TActionWarp*>(next->CurrentAction), nullptr);
}

// A warp over a layer of one colour changes no pixel and drops its own step when it commits;
// the page's check at the release then leaves the step before alone, even one that changed
// nothing itself (such a step stays where it belongs to a layer command).
TEST(WarpInWindow, AStepThatDroppedItselfInThePressLeavesTheStepBeforeAlone) {
    Program p;
    TImageContainer* layer = p.layer();
    // With one colour everywhere, a warp moves equal pixels onto equal pixels, so it runs in full
    // and still changes nothing.
    layer->Bitmap->Fill(clBlack);
    kreSelectSurfaceById(layer->SurfaceId);
    layer->UpdateSurface();
    TUndoStep kept;
    const TRect box(0, 0, 40, 30);
    ASSERT_TRUE(kept.Begin(layer, &box));
    // DropUnchanged is off, so this step stays although no pixel was touched between Begin and
    // Commit. It is the step that must survive the drag below.
    ASSERT_TRUE(kept.Commit({.DropUnchanged = false}));
    // Three values tell the outcomes apart. The group goes up when a step is opened, even if that
    // step is dropped later. The count and the stamp must be the same afterwards, so the older
    // step was neither removed nor replaced by another.
    const int undo = layer->UndoCount();
    const std::uint64_t stamp = layer->UndoStamp();
    const int group = layer->UndoGroup;
    p.chooseDrawing(61);
    p.chooseMode(0);
    const std::vector<std::uint8_t> before = p.pixels();
    p.drag({{60, 70}, {130, 75}});
    EXPECT_GT(layer->UndoGroup, group) << "the warp opened a step";
    EXPECT_EQ(p.pixels(), before);
    EXPECT_EQ(layer->UndoCount(), undo);
    EXPECT_EQ(layer->UndoStamp(), stamp);
}
