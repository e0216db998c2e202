// A frame composed for a paint is written straight into the painted image as its rows are
// finished, and a frame resumed from the one kept under changed layers starts each row from
// it in the same pass. What lands in the painted image must be, byte for byte, what
// drawImage of the kept frame puts there, and what a whole composition of the layers gives.
#include "TestBitmaps.h"
#include "imaging/view/TIECompositor.h"
#include "imaging/view/TImageEnVect.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// How a test paints the view: into what image, where, through which painter state.
struct Target {
    const char* name;
    QImage::Format format;
    QPoint offset;        // the painter's translation
    QRect clientRect;     // painted part of the client area (null: all of it)
    bool clipped = false; // a clip that cuts into the painted part (drawImage must do it)
};

// Paints v's clientRect through a painter set up as t says, into an image filled with
// magenta first; returns the image.
QImage paint(TImageEnView& v, const Target& t) {
    const QRect rect = t.clientRect.isNull() ? QRect(QPoint(0, 0), v.viewport()->size()) : t.clientRect;
    QImage img(v.viewport()->width() + 40, v.viewport()->height() + 30, t.format);
    img.fill(QColor(Qt::magenta));
    QPainter p(&img);
    p.translate(t.offset);
    if (t.clipped) p.setClipRect(rect.adjusted(5, 3, -7, -2));
    v.PaintTo(p, rect);
    return img;
}

// First difference of two images of the same size and format, as text ("" when equal).
std::string difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return "size or format differ";
    const int bytes = a.width() * a.depth() / 8;
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < bytes; ++i)
            if (a.constScanLine(y)[i] != b.constScanLine(y)[i])
                return "at byte " + std::to_string(i) + " of row " + std::to_string(y) + ": " +
                       std::to_string(a.constScanLine(y)[i]) + " against " + std::to_string(b.constScanLine(y)[i]);
    return {};
}

struct DirectPaintFixture : testing::Test {
    TImageEnVect view;

    void SetUp() override {
        view.SetScrollBars(false);
        view.resize(230, 140);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        *view.IEBitmap() = pattern(420, 310, 1);
        const int a = view.LayersAdd(pattern(420, 310, 50));
        view.Layers(a)->Opacity = 0.5;
        TIEBitmap top = pattern(300, 200, 90);
        TIEBitmap* alpha = top.AlphaChannel();
        for (int y = 0; y < alpha->Height(); ++y)
            for (int x = 0; x < alpha->Width(); ++x) alpha->ScanLine(y)[x] = std::uint8_t((x * 3 + y) & 255);
        const int b = view.LayersAdd(std::move(top));
        view.Layers(b)->Operation = ielMul;
        view.Layers(b)->PosX = 60;
        view.Layers(b)->PosY = 40;
        const int c = view.LayersAdd(pattern(200, 150, 33));
        view.Layers(c)->PosX = 150;
        view.Layers(c)->PosY = 70;
        view.Layers(c)->Operation = ielScreen;
        view.Layers(c)->Cropped = true;
        view.SetZoom(100);
        view.Update();
        QCoreApplication::processEvents();
    }

    // The layers composed whole into a plain image, as the client area shows them.
    QImage wholeComposition() {
        std::vector<const TIELayer*> layers;
        for (int i = 0; i < view.LayersCount(); ++i) layers.push_back(view.Layers(i));
        QImage frame(view.viewport()->size(), QImage::Format_RGB32);
        TIECompositor::Compose(frame, QPoint(0, 0), layers, view.Geometry(), view.Background());
        return frame;
    }
};

const std::vector<Target> targets = {
    {"RGB32", QImage::Format_RGB32, QPoint(0, 0), QRect()},
    {"premultiplied ARGB32", QImage::Format_ARGB32_Premultiplied, QPoint(0, 0), QRect()},
    {"moved painter", QImage::Format_ARGB32_Premultiplied, QPoint(17, 9), QRect()},
    {"part of the client area", QImage::Format_RGB32, QPoint(3, 4), QRect(20, 11, 131, 77)},
    {"clipped painter", QImage::Format_RGB32, QPoint(0, 0), QRect(), true},
    {"non-premultiplied ARGB32", QImage::Format_ARGB32, QPoint(0, 0), QRect()},
    {"24-bit image", QImage::Format_RGB888, QPoint(2, 1), QRect()},
};

// One change of the view, as a painter would make it.
struct Change {
    const char* what;
    std::function<void(TImageEnVect&)> apply;
    bool plainLayers;  // the view shows the layers alone (no objects, no backdrop)
};

}  // namespace

// Each change, then a paint (the frame composed now, straight into the painted image where
// the painter allows it), then a paint of the kept frame as it is (drawImage): the two are
// the same, byte for byte, and, where the view shows only layers, the same as a whole
// composition.
TEST_F(DirectPaintFixture, PaintsAfterAChangeEqualTheKeptFrameDrawnAndAWholeComposition) {
    int line = -1;
    const std::vector<Change> changes = {
        {"whole refresh", [](TImageEnVect& v) { v.Layers(1)->Opacity = 0.52; v.Refresh(); }, true},
        {"layer 1 from the kept frame", [](TImageEnVect& v) { v.Layers(1)->Opacity = 0.3; v.RefreshLayers(1); }, true},
        {"layer 2 from the kept frame", [](TImageEnVect& v) { v.Layers(2)->Opacity = 0.7; v.RefreshLayers(2); }, true},
        {"layer 2 again", [](TImageEnVect& v) { v.Layers(2)->Operation = ielNormal; v.RefreshLayers(2); }, true},
        {"layer 3 over a frame kept under layer 2",
         [](TImageEnVect& v) { v.Layers(3)->Opacity = 0.4; v.RefreshLayers(3); }, true},
        {"scrolled", [](TImageEnVect& v) { v.SetViewXY(37, 21); }, true},
        {"layer 3 moved after the scroll", [](TImageEnVect& v) { v.Layers(3)->PosX -= 11; v.RefreshLayers(3); }, true},
        {"background hidden", [](TImageEnVect& v) { v.Layers(0)->Visible = false; v.Refresh(); }, true},
        {"layer 1 over a hidden background", [](TImageEnVect& v) { v.Layers(1)->Opacity = 0.8; v.RefreshLayers(1); },
         true},
        {"background shown again", [](TImageEnVect& v) { v.Layers(0)->Visible = true; v.Refresh(); }, true},
        {"zoomed out", [](TImageEnVect& v) { v.SetZoom(47); }, true},
        {"zoomed out, layer 2", [](TImageEnVect& v) { v.Layers(2)->Opacity = 0.45; v.RefreshLayers(2); }, true},
        {"zoomed in", [](TImageEnVect& v) { v.SetZoom(230); v.SetViewXY(90, 60); }, true},
        {"coloured background", [](TImageEnVect& v) { v.SetZoom(100); v.SetBackground(TColor(0x2040A0)); }, true},
        {"object on layer 1",
         [&](TImageEnVect& v) {
             line = v.AddNewObject(iekLINE, TRect(5, 5, 200, 120), clLime);
             v.SetObjLayer(line, 1);
             v.SetObjPenWidth(line, 5);
         },
         false},
        {"layer 2 over the object", [](TImageEnVect& v) { v.Layers(2)->Opacity = 0.25; v.RefreshLayers(2); }, false},
        {"object moved", [&](TImageEnVect& v) { v.MoveObj(line, 6, 3); }, false},
        {"object over all layers", [&](TImageEnVect& v) { v.SetObjLayer(line, 9); }, false},
        {"object removed", [&](TImageEnVect& v) { v.RemoveObject(line); }, true},
        {"photo-like backdrop around a small page",
         [](TImageEnVect& v) {
             v.SetBackgroundStyle(TImageEnView::iebsPhotoLike);
             v.SetZoom(40);
         },
         false},
        {"photo-like, layer 1", [](TImageEnVect& v) { v.Layers(1)->Opacity = 0.6; v.RefreshLayers(1); }, false},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        for (const Change& c : changes) {
            SCOPED_TRACE(c.what);
            c.apply(view);
            const QImage composedNow = paint(view, t);
            const QImage keptFrame = paint(view, t);
            EXPECT_EQ(difference(composedNow, keptFrame), "");
            if (c.plainLayers && t.clientRect.isNull() && t.offset.isNull() && !t.clipped &&
                t.format == QImage::Format_RGB32) {
                EXPECT_EQ(difference(composedNow.copy(QRect(QPoint(0, 0), view.viewport()->size())), wholeComposition()),
                          "");
            }
        }
        // Back to where the next target starts.
        view.SetBackgroundStyle(TImageEnView::iebsSolid);
        view.SetBackground(clWhite);
        view.SetZoom(100);
        view.SetViewXY(0, 0);
        for (int i = 1; i < view.LayersCount(); ++i) view.Layers(i)->Opacity = 1.0;
        view.Refresh();
    }
}

// A client area of more than a million pixels: its frame and the painted image are written
// past the caches, by whole cache lines where the processor can, and the frame kept under
// changed layers is copied by the pool. Rows of an odd width, painted images whose rows
// start off a cache line, and a part of the client area; after each change the paint, a
// paint of the kept frame and a whole composition agree byte for byte.
TEST(DirectPaintLarge, LargeFramesEqualTheKeptFrameDrawnAndAWholeComposition) {
    TImageEnView view;
    view.SetScrollBars(false);
    view.resize(1207, 871);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_GE(view.viewport()->width() * view.viewport()->height(), 1 << 20);
    *view.IEBitmap() = pattern(1500, 1100, 4);
    const int a = view.LayersAdd(pattern(1500, 1100, 61));
    view.Layers(a)->Opacity = 0.5;
    TIEBitmap top = pattern(1100, 800, 17);
    TIEBitmap* alpha = top.AlphaChannel();
    for (int y = 0; y < alpha->Height(); ++y)
        for (int x = 0; x < alpha->Width(); ++x) alpha->ScanLine(y)[x] = std::uint8_t((x * 5 + y * 3) & 255);
    const int b = view.LayersAdd(std::move(top));
    view.Layers(b)->Operation = ielMul;
    view.Layers(b)->PosX = 130;
    view.Layers(b)->PosY = 90;
    const int c = view.LayersAdd(pattern(900, 700, 29));
    view.Layers(c)->PosX = 400;
    view.Layers(c)->PosY = 200;
    view.Layers(c)->Operation = ielScreen;
    view.SetZoom(100);
    view.SetViewXY(60, 40);
    view.Update();
    QCoreApplication::processEvents();

    const auto whole = [&] {
        std::vector<const TIELayer*> layers;
        for (int i = 0; i < view.LayersCount(); ++i) layers.push_back(view.Layers(i));
        QImage frame(view.viewport()->size(), QImage::Format_RGB32);
        TIECompositor::Compose(frame, QPoint(0, 0), layers, view.Geometry(), view.Background());
        return frame;
    };
    struct Step {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Step> steps = {
        {"whole refresh", [&] { view.Layers(1)->Opacity = 0.52; view.Refresh(); }},
        {"layer 1", [&] { view.Layers(1)->Opacity = 0.3; view.RefreshLayers(1); }},
        {"layer 2, keeping the frame under it", [&] { view.Layers(2)->Opacity = 0.7; view.RefreshLayers(2); }},
        {"layer 2 from the kept frame", [&] { view.Layers(2)->Operation = ielNormal; view.RefreshLayers(2); }},
        {"layer 3 from the kept frame", [&] { view.Layers(3)->PosX += 13; view.RefreshLayers(3); }},
        {"a piece of layer 1 changed",
         [&] {
             TIEBitmap& l = *view.Layers(1)->Bitmap();
             for (int y = 300; y < 420; ++y)
                 for (int x = 250; x < 610; ++x) std::fill_n(l.ScanLine(y) + x * 3, 3, std::uint8_t(x - y));
             view.UpdateRect(TRect(250, 300, 610, 420));
         }},
        {"scrolled", [&] { view.SetViewXY(95, 61); }},
        {"zoomed out, layer 2", [&] { view.SetZoom(61); view.Layers(2)->Opacity = 0.4; view.RefreshLayers(2); }},
        {"zoomed out, layer 2 from the kept frame",
         [&] { view.Layers(2)->Opacity = 0.9; view.RefreshLayers(2); }},
        {"zoomed out, layer 1 over the background kept", [&] { view.Layers(1)->Opacity = 0.8; view.RefreshLayers(1); }},
    };
    const std::vector<Target> large = {
        {"RGB32", QImage::Format_RGB32, QPoint(0, 0), QRect()},
        {"premultiplied ARGB32, rows off a cache line", QImage::Format_ARGB32_Premultiplied, QPoint(3, 1), QRect()},
        {"part of the client area", QImage::Format_RGB32, QPoint(5, 2), QRect(33, 17, 1001, 805)},
    };
    for (const Target& t : large) {
        SCOPED_TRACE(t.name);
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            s.apply();
            const QImage composedNow = paint(view, t);
            const QImage keptFrame = paint(view, t);
            EXPECT_EQ(difference(composedNow, keptFrame), "");
            const QRect shownPart = t.clientRect.isNull() ? QRect(QPoint(0, 0), view.viewport()->size()) : t.clientRect;
            // Opaque premultiplied pixels hold the same bytes as RGB32 ones.
            EXPECT_EQ(difference(composedNow.copy(shownPart.translated(t.offset)).convertToFormat(QImage::Format_RGB32),
                                 whole().copy(shownPart)),
                      "");
        }
        view.SetZoom(100);
        view.SetViewXY(60, 40);
        for (int i = 1; i < view.LayersCount(); ++i) view.Layers(i)->Opacity = 1.0;
        view.Refresh();
    }
}

// Changes that keep coming, each painted once, go to the painted image alone, without the
// view's own frame. Whatever then reads the frame as it is (a paint with no change, a paint
// of a part, a scroll, a piece composed again, a paint while locked) must show the layers
// as they are, not an older frame: after each, the painted pixels equal a whole composition.
TEST_F(DirectPaintFixture, FramesPaintedAloneAreComposedAgainWhereTheFrameIsRead) {
    const Target whole = targets[0];
    const QRect client(QPoint(0, 0), view.viewport()->size());
    const auto shown = [&](const QImage& painted) { return painted.copy(client); };
    struct Use {
        const char* what;
        std::function<QImage()> paintAfter;  // returns the client area as painted
    };
    const std::vector<Use> uses = {
        {"painted again with no change", [&] { return shown(paint(view, whole)); }},
        {"a part painted",
         [&] {
             const Target part{"part", QImage::Format_RGB32, QPoint(0, 0), QRect(20, 11, 131, 77)};
             QImage painted = paint(view, part);
             QImage want = wholeComposition();
             // Outside the part the image keeps its fill.
             for (int y = 0; y < want.height(); ++y)
                 for (int x = 0; x < want.width(); ++x)
                     if (!part.clientRect.contains(x, y)) want.setPixel(x, y, painted.pixel(x, y));
             EXPECT_EQ(difference(shown(painted), want), "");
             return shown(paint(view, whole));
         }},
        {"scrolled",
         [&] {
             view.SetViewXY(view.Geometry().ViewX + 13, view.Geometry().ViewY + 7);
             return shown(paint(view, whole));
         }},
        {"a piece of layer 1 changed",
         [&] {
             TIEBitmap& l = *view.Layers(1)->Bitmap();
             for (int y = 60; y < 90; ++y)
                 for (int x = 40; x < 140; ++x) std::fill_n(l.ScanLine(y) + x * 3, 3, std::uint8_t(x + y));
             view.UpdateRect(TRect(40, 60, 140, 90));
             return shown(paint(view, whole));
         }},
        {"painted while paint is locked",
         [&] {
             view.LockPaint();
             const QImage painted = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
             view.UnLockPaint();
             return painted;
         }},
        {"painted while updates are locked",
         [&] {
             view.LockUpdate();
             const QImage painted = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
             view.UnLockUpdate();
             return painted;
         }},
    };
    int turn = 0;
    for (const Use& u : uses) {
        SCOPED_TRACE(u.what);
        // Whole changes and changes of upper layers, each painted once.
        for (int i = 0; i < 3; ++i) {
            ++turn;
            view.Layers(1)->Opacity = 0.2 + 0.05 * (turn % 9);
            view.Refresh();
            EXPECT_EQ(difference(shown(paint(view, whole)), wholeComposition()), "") << "whole change " << i;
            view.Layers(2)->Opacity = 0.3 + 0.07 * (turn % 7);
            view.RefreshLayers(2);
            EXPECT_EQ(difference(shown(paint(view, whole)), wholeComposition()), "") << "change of layer 2, " << i;
        }
        const QImage painted = u.paintAfter();
        EXPECT_EQ(difference(painted, wholeComposition()), "");
        // And once more after it, painted as usual.
        EXPECT_EQ(difference(shown(paint(view, whole)), wholeComposition()), "") << "the paint after";
    }
}
