// The on-canvas assistants on real page views: the base's bookkeeping, the tile grid and
// the stencil overlay, with real containers bound to the engine.
#include "actions/TAssistorBasic.h"
#include "actions/TAssistorGrid.h"
#include "actions/TAssistorStencil.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <QImage>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

namespace {

// An assistor that adds n boxes; Capacity is what it announces.
class BoxesAssistor : public TAssistorBasic {
public:
    // Create is called here and not in the base's constructor, because the virtual call reaches
    // this override only once the base part is complete, and N and Announce are set by then. A
    // null container is allowed and gives a null view.
    BoxesAssistor(TImageContainer* c, TDataKeeper* k, int n, int announce)
        : TAssistorBasic(c, c ? c->View : nullptr, k), N(n), Announce(announce) {
        Create();
    }
    QString ClassName() const override { return QStringLiteral("BoxesAssistor"); }
    void Create() override {
        // Starting with Delete makes Create repeatable: a second call replaces the boxes instead
        // of adding to them. Without a view it stops there and leaves an empty assistor.
        Delete();
        if (!View()) return;
        reserve(Announce);
        // N may exceed what reserve was told, so Add has to make room by itself: announcing 2 and
        // adding 5 must still record 5 handles.
        for (int i = 0; i < N; ++i) {
            const int h = View()->AddNewObject(false);
            View()->SetObjKind(h, iekBOX);
            Add(h, true);
        }
    }
    int N;
    int Announce;
};

struct Page {
    // The view is declared before the container and so outlives it: members are destroyed in
    // reverse order, and the container was given a pointer to the view.
    TImageEnVect view;
    TImageContainer c;
    explicit Page(int w = 100, int h = 100) {
        EXPECT_EQ(c.CreateQuillmoorImage(w, h, clWhite, false, &view), 0);
        view.resize(w, h);
    }
};

// Gathers the handles by index into a set, so that two moments can be compared without regard to
// order. Equal sets show that the same handles are still there, which an equal count would not.
std::set<int> handlesOf(const TImageEnVect& v) {
    std::set<int> s;
    for (int i = 0; i < v.ObjectsCount(); ++i) s.insert(v.GetObjFromIndex(i));
    return s;
}

// A grey stencil with a ramp, owned by the container.
void giveStencil(TImageContainer& c, int w, int h) {
    auto* b = new TIEBitmap(w, h, ie8g);
    // Integer steps from 0 at the left to 255 at the last column: for a width of 40, x = 20 gives
    // 5100 / 39 = 130 and x = 39 gives 255. The max keeps a width of one from dividing by zero.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->ScanLine(y)[x] = std::uint8_t((x * 255) / std::max(1, w - 1));
    delete c.StencilImage;
    c.StencilImage = new TQlImage(b, mhOwn);
}

}  // namespace

TEST(AssistorBasic, Bookkeeping) {
    struct Case {
        const char* name;
        int added;
        int announced;
        int count;     // after Create
        int capacity;  // at least
    };
    const Case cases[] = {
        {"none", 0, 0, 0, 0},
        {"exact", 3, 3, 3, 3},
        {"past capacity records anyway", 5, 2, 5, 5},
        {"fewer than announced", 1, 4, 1, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Page p;
        TDataKeeper keeper;
        // An object the assistor did not make. It has to survive each removal below, which shows
        // that Delete goes by recorded handle and does not empty the view.
        const int unrelated = p.view.AddNewObject(false);
        auto a = std::make_unique<BoxesAssistor>(&p.c, &keeper, k.added, k.announced);
        EXPECT_EQ(a->Count, k.count);
        EXPECT_GE(a->Capacity, k.capacity);
        EXPECT_LE(a->Count, a->Capacity);
        EXPECT_EQ(a->Handles == nullptr, a->Capacity == 0);
        EXPECT_EQ(p.view.ObjectsCount(), 1 + k.added);
        // Every object goes onto the view's current layer.
        for (int i = 0; i < a->Count; ++i) EXPECT_EQ(p.view.ObjLayer(a->Handles[i]), p.view.LayersCurrent());
        a->Delete();
        EXPECT_EQ(a->Count, 0);
        EXPECT_EQ(a->Capacity, 0);
        EXPECT_EQ(a->Handles, nullptr);
        EXPECT_EQ(handlesOf(p.view), std::set<int>{unrelated});
        a->Delete();   // twice: nothing more
        EXPECT_EQ(handlesOf(p.view), std::set<int>{unrelated});
        a->Create();
        EXPECT_EQ(p.view.ObjectsCount(), 1 + k.added);
        a.reset();     // the destructor removes them
        EXPECT_EQ(handlesOf(p.view), std::set<int>{unrelated});
    }
}

TEST(AssistorBasic, ClassNamesAndBaseCreate) {
    Page p;
    TDataKeeper keeper;
    TAssistorBasic base(&p.c, p.c.View, &keeper);
    base.Create();
    EXPECT_EQ(base.ClassName(), QStringLiteral("TAssistorBasic"));
    EXPECT_EQ(base.Count, 0);
    EXPECT_EQ(p.view.ObjectsCount(), 0);
    TAssistorGrid grid(&p.c, p.c.View, &keeper);
    EXPECT_EQ(grid.ClassName(), QStringLiteral("TAssistorGrid"));
    TAssistorStencil stencil(&p.c, p.c.View, &keeper);
    EXPECT_EQ(stencil.ClassName(), QStringLiteral("TAssistorStencil"));
    // No stencil image: no object, and destruction leaves the view alone.
    EXPECT_EQ(stencil.Count, 0);
    EXPECT_EQ(stencil.StencilHandle, ievNoObject);
}

TEST(AssistorBasic, RefreshToAnotherPageAndToNull) {
    Page a(100, 100);
    Page b(100, 100);
    TDataKeeper keeper;
    // Handles are numbered per view: the other page has objects with the same numbers.
    std::vector<int> bOwn;
    for (int i = 0; i < 4; ++i) bOwn.push_back(b.view.AddNewObject(false));
    BoxesAssistor as(&a.c, &keeper, 3, 3);
    const std::set<int> onA = handlesOf(a.view);
    ASSERT_EQ(onA.size(), 3u);
    // Refresh must delete from the view the handles came from before it builds on the new one.
    // Deleting by number on the new view would hit that page's own objects.
    as.Refresh(&b.c);
    EXPECT_EQ(a.view.ObjectsCount(), 0) << "the old page keeps no object";
    EXPECT_EQ(b.view.ObjectsCount(), 4 + 3);
    for (int h : bOwn) EXPECT_TRUE(b.view.ObjectExists(h)) << "the other page's own objects stay";
    EXPECT_EQ(as.HandlesView(), &b.view);
    as.Refresh(nullptr);
    EXPECT_EQ(as.Count, 0);
    EXPECT_EQ(as.Container, nullptr);
    EXPECT_EQ(b.view.ObjectsCount(), 4 + 3) << "a null refresh touches no view";
}

TEST(AssistorBasic, ViewGoneBeforeAssistor) {
    TDataKeeper keeper;
    auto p = std::make_unique<Page>();
    BoxesAssistor as(&p->c, &keeper, 2, 2);
    // The view dies with two handles still recorded. Delete then has to clear its bookkeeping
    // without touching the dead view.
    p.reset();   // the page closes before its owner lets go of the assistor
    as.Delete();
    EXPECT_EQ(as.Count, 0);
}

TEST(AssistorGrid, Lines) {
    struct Case {
        const char* name;
        int w, h, tx, ty;
        std::vector<int> xs, ys;
    };
    // Line positions are i * size / tiles, rounded: 100 / 3 gives 33 and 200 / 3 gives 67. Halves
    // go to the even neighbour, so on 10 with four tiles 2.5 becomes 2 and 7.5 becomes 8.
    const Case cases[] = {
        {"1 x 1 frame only", 100, 100, 1, 1, {}, {}},
        {"3 x 3 on 100", 100, 100, 3, 3, {33, 67}, {33, 67}},
        {"4 x 1 on 10 halves to even", 10, 10, 4, 1, {2, 5, 8}, {}},
        {"0 clamps to 1", 50, 40, 0, -3, {}, {}},
        {"99 clamps to 40", 400, 40, 99, 1, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Page p(k.w, k.h);
        TDataKeeper keeper;
        keeper.OrnaSettings->TilesX = k.tx;
        keeper.OrnaSettings->TilesY = k.ty;
        TAssistorGrid g(&p.c, p.c.View, &keeper);
        const int tx = std::clamp(k.tx, 1, 40);
        const int ty = std::clamp(k.ty, 1, 40);
        EXPECT_EQ(g.BuiltTilesX, tx);
        EXPECT_EQ(g.BuiltTilesY, ty);
        // One frame, tx - 1 vertical and ty - 1 horizontal lines: 3 x 3 tiles make 1 + 2 + 2 = 5
        // objects, and 1 x 1 makes the frame alone.
        ASSERT_EQ(g.Count, tx + ty - 1);
        EXPECT_EQ(g.Capacity, g.Count);
        const int frame = g.Handles[0];
        EXPECT_EQ(p.view.ObjKind(frame), iekBOX);
        EXPECT_EQ(p.view.ObjRect(frame), TRect(0, 0, k.w, k.h));
        EXPECT_EQ(p.view.ObjBrushStyle(frame), bsClear);
        std::vector<int> xs, ys;
        for (int i = 0; i < g.Count; ++i) {
            const int h = g.Handles[i];
            EXPECT_EQ(p.view.ObjName(h), QStringLiteral("assGrid"));
            EXPECT_EQ(p.view.ObjPenColor(h), TColor(0x008000));
            EXPECT_EQ(p.view.ObjPenWidth(h), 1);
            EXPECT_EQ(p.view.ObjStyle(h), TIEVStyle(ievsVisible));
            if (i == 0) continue;
            EXPECT_EQ(p.view.ObjKind(h), iekLINE);
            // Handles come in building order: index 0 is the frame, 1 to tx - 1 are the vertical
            // lines and the rest are horizontal.
            if (i < tx) {
                EXPECT_EQ(p.view.ObjTop(h), 0);
                EXPECT_EQ(p.view.ObjHeight(h), k.h);
                xs.push_back(p.view.ObjLeft(h));
            } else {
                EXPECT_EQ(p.view.ObjLeft(h), 0);
                EXPECT_EQ(p.view.ObjWidth(h), k.w);
                ys.push_back(p.view.ObjTop(h));
            }
        }
        // A count that gets clamped has no expected list in the table, so its positions are not
        // compared here. For 99, clamped to 40, the two end lines are checked below: 400 / 40 = 10
        // and 39 * 10 = 390.
        if (k.tx >= 1 && k.tx <= 40) {
            EXPECT_EQ(xs, k.xs);
        }
        if (k.ty >= 1 && k.ty <= 40) {
            EXPECT_EQ(ys, k.ys);
        }
        if (tx == 40) {
            EXPECT_EQ(xs.front(), 10);
            EXPECT_EQ(xs.back(), 390);
        }
    }
}

TEST(AssistorGrid, RefreshRebuildsOnlyOnChange) {
    Page p(100, 100);
    Page q(80, 60);
    Page same(100, 100);
    TDataKeeper keeper;
    TAssistorGrid g(&p.c, p.c.View, &keeper);
    const std::set<int> first = handlesOf(p.view);
    ASSERT_EQ(first.size(), 5u);
    g.Refresh(&p.c);
    EXPECT_EQ(handlesOf(p.view), first) << "unchanged: the very same objects";
    keeper.OrnaSettings->TilesX = 4;
    g.Refresh(&p.c);
    EXPECT_EQ(p.view.ObjectsCount(), 6);
    EXPECT_NE(handlesOf(p.view), first);
    g.Refresh(&q.c);
    EXPECT_EQ(p.view.ObjectsCount(), 0);
    EXPECT_EQ(q.view.ObjectsCount(), 6);
    EXPECT_EQ(g.BuiltWidth, 80);
    EXPECT_EQ(g.BuiltHeight, 60);
    // Another page of the same size and tiles: the grid moves to it all the same.
    g.Refresh(&same.c);
    EXPECT_EQ(q.view.ObjectsCount(), 0);
    EXPECT_EQ(same.view.ObjectsCount(), 6);
    g.Refresh(nullptr);
    EXPECT_EQ(g.Count, 0);
    EXPECT_EQ(same.view.ObjectsCount(), 6);
}

TEST(AssistorStencil, Overlay) {
    Page p(200, 150);
    TDataKeeper keeper;
    keeper.GeneralOptions->StencilColor = 0x00A5FF;
    keeper.GeneralOptions->StencilCapacity = 180;
    giveStencil(p.c, 40, 30);
    // A new assistor is built in each pass after the stencil state is set, as it reads that state
    // when constructed. It is destroyed at the end of the pass, which is why no object is left
    // after the loop.
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        p.c.StencilActive = active;
        p.c.StencilX = 20;
        p.c.StencilY = 25;
        const bool shareBefore = p.view.ShareBitmaps;
        TAssistorStencil s(&p.c, p.c.View, &keeper);
        EXPECT_EQ(p.view.ShareBitmaps, shareBefore) << "the view's setting is put back";
        ASSERT_EQ(s.Count, 1);
        const int h = s.StencilHandle;
        EXPECT_EQ(h, s.Handles[0]);
        EXPECT_EQ(p.view.ObjKind(h), iekBITMAP);
        EXPECT_EQ(p.view.ObjRect(h), TRect(20, 25, 60, 55));
        EXPECT_EQ(p.view.ObjTransparency(h), 180);
        EXPECT_EQ(p.view.ObjStyle(h), active ? TIEVStyle(ievsVisible) : TIEVStyle(0));
        EXPECT_EQ(p.view.ObjBitmapAlpha(h), p.c.StencilImage->Bitmap) << "shares the stencil's grey plane";
        TIEBitmap* face = p.view.ObjBitmap(h);
        ASSERT_EQ(face->PixelFormat(), ie24RGB);
        EXPECT_EQ(face->Pixel(7, 9), TColor(0x00A5FF));
        // Hidden or not, the handle addresses the object for a later move.
        p.view.MoveObj(h, 5, -5);
        EXPECT_EQ(p.view.ObjLeft(h), 25);
    }
    EXPECT_EQ(p.view.ObjectsCount(), 0);
}

TEST(AssistorStencil, OverlayPixelsOnTheView) {
    Page p(120, 100);
    TDataKeeper keeper;
    keeper.GeneralOptions->StencilColor = 0x0000FF;   // red
    keeper.GeneralOptions->StencilCapacity = 255;
    giveStencil(p.c, 50, 20);
    p.c.StencilActive = true;
    p.c.StencilX = 10;
    p.c.StencilY = 10;
    // At zoom 100 with no scroll one image pixel is one screen pixel. The stencil covers columns
    // 10 to 59, so the sampled points lie in its first and last column, with ramp values 0 and
    // 255.
    p.view.SetZoom(100);
    p.view.SetViewXY(0, 0);
    TAssistorStencil s(&p.c, p.c.View, &keeper);
    const QImage shot = p.view.grab().toImage();
    const QPoint origin = p.view.LayerToClient(0).map(QPoint(0, 0));
    // Left end of the ramp: transparent (white page); right end: opaque red.
    const QColor left = shot.pixelColor(origin + QPoint(10, 15));
    const QColor right = shot.pixelColor(origin + QPoint(59, 15));
    // Green tells the two ends apart: white and red both have a high red value, so it takes a low
    // green on the right to show that the overlay was painted.
    EXPECT_GT(left.green(), 200);
    EXPECT_GT(right.red(), 200);
    EXPECT_LT(right.green(), 60);
}

TEST(AssistorStencil, ContainerDropsOverlayBeforeStencil) {
    // The keeper is declared before the page and so outlives it, because the container may still
    // hold an assistor that was given a pointer to the keeper.
    TDataKeeper keeper;
    Page p(100, 80);
    giveStencil(p.c, 30, 30);
    p.c.StencilActive = true;
    // Handed over as a raw pointer: the container owns the assistor and drops it. It has to go
    // before the stencil image, since the overlay uses that image's bitmap as its alpha plane.
    p.c.StencilAssistor = new TAssistorStencil(&p.c, p.c.View, &keeper);
    ASSERT_EQ(p.view.ObjectsCount(), 1);
    // A re-creation at another size drops the assistant images and the overlay first.
    p.c.ReCreateQuillmoorImage(60, 50);
    EXPECT_EQ(p.c.StencilAssistor, nullptr);
    EXPECT_EQ(p.c.StencilImage, nullptr);
    EXPECT_EQ(p.view.ObjectsCount(), 0);
}
