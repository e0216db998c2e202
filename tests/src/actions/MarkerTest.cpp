// The marker action and its assistor on a real page view and a real engine surface: the
// marked-area edits code by code, their undo, the drags' rectangles, the scripts, and the
// bus commands.
#include "../document/StepHeldOnce.h"
#include "actions/TActionMarker.h"
#include "actions/TActionShapeRectangle.h"
#include "actions/TAssistorMarker.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "document/BrushDataStruct.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "document/structCommonBlock.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Both sides stay below 128 so that the ramp's doubled coordinates fit a byte: the last column
// gives 2 * 119 = 238 and the last row 2 * 89 = 178.
constexpr int W = 120;
constexpr int H = 90;
// The marked disc: centre and radius; its edge is soft over four pixels.
constexpr int CX = 50;
constexpr int CY = 40;
// With this radius the disc's bound runs from 34 to 66 across and from 24 to 56 down, well inside
// the layer. The marker is solid up to a distance of 12.
constexpr int R = 16;

// Keeps the bus open for as long as the object lives. It has to be built before anything that uses
// the three signals and destroyed after it.
struct Bus {
    Bus() {
        sigbus::Open();
        sigbus::RegisterSignal(BUS_SIGNAL_GLOBAL);
        sigbus::RegisterSignal(BUS_SIGNAL_ASSISTOR);
        sigbus::RegisterSignal(BUS_SIGNAL_HELPER);
    }
    ~Bus() { sigbus::Close(); }
};

// A page view with one layer: a colour ramp and a red blob in the middle of the disc.
struct Page {
    TImageEnVect view;
    TImageContainer c;
    // The container is declared after the view, so it is destroyed first, while the view handed to
    // it here still exists. Failures are EXPECTs because an ASSERT cannot return from a
    // constructor.
    explicit Page(int w = W, int h = H) {
        EXPECT_EQ(c.CreateQuillmoorImage(w, h, clWhite, false, &view), 0);
        view.resize(w, h);
        TIEBitmap& b = *c.Bitmap;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Bytes lie blue, green, red. Red grows with x and green with y, so a pixel's
                // colour tells where it came from: (56, 45) is red 112, green 90, blue 40.
                std::uint8_t* p = b.ScanLine(y) + 3 * x;
                p[0] = 40;
                p[1] = std::uint8_t(y * 2);
                p[2] = std::uint8_t(x * 2);
            }
        // The blob is 7 x 7 pixels of pure red, since the low byte of a TColor is red. Checks that
        // need the ramp must sample more than three pixels from the centre.
        for (int y = CY - 3; y <= CY + 3; ++y)
            for (int x = CX - 3; x <= CX + 3; ++x) b.SetPixel(x, y, 0x0000FF);
        // The pixels above were written straight into the bitmap. The sync call takes no surface,
        // so this page's surface has to be selected first.
        kreSelectSurfaceById(c.SurfaceId);
        kreSyncBackSurface();
    }
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out;
        const TIEBitmap* b = c.Bitmap;
        // The size leads the dump, so a crop and its undo are compared by dimensions as well as by
        // pixels. One byte for each is enough for the sizes used here.
        out.push_back(std::uint8_t(b->Width()));
        out.push_back(std::uint8_t(b->Height()));
        // Rows are copied one by one at three bytes a pixel, which keeps any padding at the row
        // ends out of the comparison.
        for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + b->Width() * 3);
        return out;
    }
};

struct Keeper : TDataKeeper {
    Keeper() {
        // The folder ends in a slash, and the test that swaps in its own script folder adds one
        // too.
        CommonBlock->LuaExtensionsDir = QStringLiteral(QUILLMOOR_DATA_DIR "/lua/extensions/");
        *MarkerSettings = structMarkerSettings();
        // The first slot is the engine's, as the main window binds them.
        kreSelectBrush(0);
        BrushSlots[0]->BrushCommon = kreGetBrushCommon();
    }
};

// Marker level expected at a pixel: 255 up to radius - 4, 0 from radius on, linear between. At
// distance 14 with radius 16 it is 255 * 2 / 4 = 127.5, rounded to 128.
int discLevel(int x, int y, int radius = R) {
    const double d = std::hypot(x - CX, y - CY);
    if (d <= radius - 4) return 255;
    if (d >= radius) return 0;
    return int(std::lround(255.0 * (radius - d) / 4.0));
}

// Paints the soft disc into the marker and grows the engine's bound as a stroke would.
void markDisc(TAssistorMarker& a, TImageContainer& c, int radius = R) {
    // A null marker ends this helper alone; the calling test carries on with a recorded failure.
    TIEBitmap* m = a.MarkerAlpha();
    ASSERT_NE(m, nullptr);
    for (int y = 0; y < m->Height(); ++y)
        for (int x = 0; x < m->Width(); ++x) m->ScanLine(y)[x] = std::uint8_t(discLevel(x, y, radius));
    // The bound belongs to the engine's selected surface, and creating another page changes that
    // selection, so the layer is selected again before its bound grows.
    kreSelectSurfaceById(c.SurfaceId);
    // Right and bottom are exclusive, hence the + 1: the default disc gives 34, 24, 67, 57, a
    // square of 33 pixels.
    const TkreRect r{CX - radius, CY - radius, CX + radius + 1, CY + radius + 1};
    kreAddBigBoundRect(&r);
}

TColor px(const TImageContainer& c, int x, int y) { return c.Bitmap->Pixel(x, y); }
TColor orig(const Page& p0, int x, int y) { return p0.c.Bitmap->Pixel(x, y); }

// Member order matters. The action is destroyed first, while the page, the keeper and the bus it
// works with are still alive, and the bus closes last.
struct Fixture {
    Bus bus;
    Keeper keeper;
    Page page;
    Page reference;   // the untouched image, for expectations
    std::unique_ptr<TActionMarker> action;
    Fixture() {
        keeper.RenderParams->RecordUndo = true;
        keeper.RenderParams->CommitAfterApply = true;
        // Building the reference page left its surface selected in the engine. The action has to
        // be created with the edited page's surface selected instead.
        kreSelectSurfaceById(page.c.SurfaceId);
        action = std::make_unique<TActionMarker>(&page.c, &keeper);
    }
    // The reference points into the action, so it must not be kept once the action is replaced or
    // destroyed.
    TAssistorMarker& a() { return *action->MarkerAssistor(); }
    void mark(int radius = R) { markDisc(a(), page.c, radius); }
};

} // namespace

TEST(MarkerAssistor, BuildsTwoLayerSizedBitmapObjectsAndHandsTheMarkerToTheEngine) {
    Fixture f;
    TAssistorMarker& a = f.a();
    EXPECT_EQ(a.ClassName(), QStringLiteral("TAssistorMarker"));
    EXPECT_EQ(a.Count, 2);
    for (int h : {a.MarkerHandle, a.CloneHandle}) {
        EXPECT_EQ(f.page.view.ObjKind(h), iekBITMAP);
        EXPECT_EQ(f.page.view.ObjRect(h), TRect(0, 0, W, H));
    }
    // Only the marker object starts out visible; the clone object has no style bits set until a
    // drag needs it.
    EXPECT_EQ(f.page.view.ObjStyle(a.MarkerHandle), TIEVStyle(ievsVisible));
    EXPECT_EQ(f.page.view.ObjStyle(a.CloneHandle), TIEVStyle(0));
    EXPECT_EQ(f.page.view.ObjBlendOperation(a.MarkerHandle), ielXOR);
    EXPECT_FALSE(a.IsMarked());
    // With nothing marked, Prepare returns false and also leaves the refusal in PrepareFailed,
    // which later tests read to learn whether a preparation went through.
    EXPECT_FALSE(f.action->Prepare(true));
    EXPECT_TRUE(f.action->PrepareFailed);
    // Nothing marked: every numbered edit is refused and the layer stays.
    const auto before = f.page.bytes();
    // The list holds the eleven edit codes and 50, which is no edit at all. On an unmarked layer
    // they are all refused alike.
    for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100, 50}) EXPECT_FALSE(f.action->Apply(code)) << code;
    EXPECT_EQ(f.page.bytes(), before);
    EXPECT_EQ(f.page.c.UndoCount(), 0);
}

TEST(MarkerAssistor, PrepareCutsTheClipExactlyOverTheBound) {
    Fixture f;
    f.mark();
    ASSERT_TRUE(f.action->Prepare(false));
    TAssistorMarker& a = f.a();
    EXPECT_EQ(a.BoundRect, TRect(CX - R, CY - R, CX + R + 1, CY + R + 1));
    EXPECT_EQ(a.PlaceRect, a.BoundRect);
    ASSERT_NE(a.Clip, nullptr);
    EXPECT_EQ(a.Clip->Width(), a.BoundRect.Width());
    EXPECT_EQ(a.Clip->Height(), a.BoundRect.Height());
    // Clip pixel (0, 5) is layer pixel (34, 29), about 19 pixels from the centre and so unmarked.
    // The clip carries the layer's colour even there; just its alpha is zero.
    EXPECT_EQ(a.Clip->Pixel(0, 5), px(f.page.c, a.BoundRect.Left, a.BoundRect.Top + 5));
    // Clip position (16, 16) is the disc's centre, at full level, while the corner (0, 0) lies
    // outside the disc.
    EXPECT_EQ(a.Clip->AlphaChannel()->ScanLine(R)[R], 255);
    EXPECT_EQ(a.Clip->AlphaChannel()->ScanLine(0)[0], 0);
    EXPECT_EQ(f.action->ObjectHandle, a.CloneHandle);
    // Reset by mode: clone and resize-inside clear the clone object's alpha, resize fills it.
    for (auto [mode, level] : {std::pair{1, 0}, {2, 255}, {3, 0}, {0, 255}}) {
        // Mode 0 behaves as resize does here and fills the alpha. The clone bitmap is as large as
        // the layer, so it is sampled at layer coordinates, not clip coordinates.
        f.keeper.MarkerSettings->Mode = mode;
        ASSERT_TRUE(f.action->Prepare(true));
        EXPECT_EQ(a.CloneBitmap()->AlphaChannel()->ScanLine(CY)[CX], level) << mode;
    }
}

// Runs each edit code on a fresh fixture: the edit, a check against the untouched reference, then
// undo and redo compared byte by byte.
TEST(MarkerAction, EveryMarkedAreaEditChangesThePixelsItShouldAndUndoesByteExact) {
    struct Case {
        int code;
        const char* name;
        // Checks the layer against the untouched reference.
        void (*check)(const TImageContainer& c, const Page& ref, const TDataKeeper& k);
    };
    static const Case cases[] = {
        {0, "Copy", [](const TImageContainer& c, const Page& ref, const TDataKeeper&) {
             // Copy must leave the layer alone; its result is the clipboard image, as large as the
             // bound, 2 * 16 + 1 = 33 pixels a side.
             EXPECT_EQ(px(c, CX, CY), orig(ref, CX, CY));
             const QImage clip = QApplication::clipboard()->image();
             EXPECT_EQ(clip.width(), 2 * R + 1);
             EXPECT_EQ(clip.height(), 2 * R + 1);
         }},
        {1, "Cut", [](const TImageContainer& c, const Page&, const TDataKeeper&) {
             // Five pixels from the centre is clear of the blob and still at full marker level, so
             // the fill colour arrives there unblended.
             EXPECT_EQ(px(c, CX + 5, CY), TColor(0x123456));
             EXPECT_EQ(QApplication::clipboard()->image().width(), 2 * R + 1);
         }},
        {2, "Crop", [](const TImageContainer& c, const Page& ref, const TDataKeeper&) {
             EXPECT_EQ(c.Width, 2 * R + 1);
             EXPECT_EQ(c.Height, 2 * R + 1);
             // Crop moves the bound's corner (34, 24) to the origin, so the centre (50, 40) lands
             // at (16, 16), and (58, 38) in the next check lands at (24, 14).
             EXPECT_EQ(px(c, R, R), orig(ref, CX, CY));
             EXPECT_EQ(px(c, R + 8, R - 2), orig(ref, CX + 8, CY - 2));
             // Where nothing was marked, the new image starts as the fill colour.
             EXPECT_EQ(px(c, 0, 0), TColor(0x123456));
         }},
        {3, "Paste into", [](const TImageContainer& c, const Page& ref, const TDataKeeper&) {
             // This pixel is about 5.7 from the centre, in the solid part of the marker, so the
             // pasted green shows pure.
             EXPECT_EQ(px(c, CX + 4, CY + 4), TColor(0x00FF00));
             // Pixel (35, 25) is inside the bound but about 21 from the centre, so it is unmarked.
             // It shows that the paste follows the marker and not the rectangle.
             EXPECT_EQ(px(c, CX - R + 1, CY - R + 1), orig(ref, CX - R + 1, CY - R + 1));
         }},
        {4, "Mirror", [](const TImageContainer& c, const Page& ref, const TDataKeeper&) {
             // The bound has an odd width, so it mirrors about column 50 exactly: (44, 45) takes
             // the colour of (56, 45), whose red is 112 where its own was 88.
             EXPECT_EQ(px(c, CX - 6, CY + 5), orig(ref, CX + 6, CY + 5));
             EXPECT_EQ(px(c, CX + 6, CY - 5), orig(ref, CX - 6, CY - 5));
         }},
        {5, "Mirror in", [](const TImageContainer& c, const Page& ref, const TDataKeeper&) {
             EXPECT_EQ(px(c, CX - 6, CY + 5), orig(ref, CX + 6, CY + 5));
             // The variant that stays in the marker leaves the unmarked corner of the bound as it
             // was.
             EXPECT_EQ(px(c, CX - R + 1, CY - R + 1), orig(ref, CX - R + 1, CY - R + 1));
         }},
        {6, "Flip", [](const TImageContainer& c, const Page& ref, const TDataKeeper&) {
             // Flipping swaps rows about row 40: (55, 34) takes green 92 from row 46 in place of
             // its own 68.
             EXPECT_EQ(px(c, CX + 5, CY - 6), orig(ref, CX + 5, CY + 6));
         }},
        {7, "Flip in", [](const TImageContainer& c, const Page& ref, const TDataKeeper&) {
             EXPECT_EQ(px(c, CX + 5, CY - 6), orig(ref, CX + 5, CY + 6));
             EXPECT_EQ(px(c, CX + R, CY + R), orig(ref, CX + R, CY + R));
         }},
        {8, "Clear in", [](const TImageContainer& c, const Page& ref, const TDataKeeper&) {
             EXPECT_EQ(px(c, CX, CY), TColor(0x123456));
             EXPECT_EQ(px(c, CX + R + 2, CY), orig(ref, CX + R + 2, CY));
             // The soft edge blends by the marker level.
             const int x = CX + R - 2, y = CY;
             // At x = 64 the distance is 14 and the level 128, in the middle of the soft edge. The
             // two asserts below keep the blend check from passing on a solid or empty pixel.
             const int level = discLevel(x, y);
             ASSERT_GT(level, 0);
             ASSERT_LT(level, 255);
             const int red = GetRValue(orig(ref, x, y));
             // The low byte of the fill colour, 0x56 = 86, is its red. The old red is 128, so the
             // blend is 128 - 42 * 128 / 255 = 107; the tolerance of 2 allows for other rounding.
             const int want = red + (0x56 - red) * level / 255;
             EXPECT_NEAR(GetRValue(px(c, x, y)), want, 2);
         }},
        {9, "Clear out", [](const TImageContainer& c, const Page& ref, const TDataKeeper&) {
             // The area outside the marker goes to black, not to the fill colour set for this run.
             EXPECT_EQ(px(c, 2, 2), TColor(0));
             EXPECT_EQ(px(c, CX + 3, CY + 3), orig(ref, CX + 3, CY + 3));
         }},
        {100, "OpenCV Inpaint", [](const TImageContainer& c, const Page& ref, const TDataKeeper&) {
             // The red blob is healed from its surroundings; nothing outside the marker moves.
             EXPECT_NE(px(c, CX, CY), TColor(0x0000FF));
             // The ramp's red within the bound runs from 68 to 132, so a value under 200 means the
             // blob's 255 was replaced by something like its surroundings.
             EXPECT_LT(GetRValue(px(c, CX, CY)), 200);
             EXPECT_EQ(px(c, CX + R + 2, CY), orig(ref, CX + R + 2, CY));
             EXPECT_EQ(px(c, 3, 3), orig(ref, 3, 3));
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture f;
        f.keeper.MarkerSettings->FillColor = 0x123456;
        f.mark();
        // Earlier cases leave their own picture on the clipboard, so the paste gets a known one of
        // a single colour.
        if (k.code == 3) {
            QImage green(10, 10, QImage::Format_RGB888);
            green.fill(QColor(0, 255, 0));
            QApplication::clipboard()->setImage(green);
        }
        const auto before = f.page.bytes();
        ASSERT_TRUE(f.action->Apply(k.code));
        k.check(f.page.c, f.reference, f.keeper);
        ASSERT_EQ(f.page.c.UndoCount(), k.code == 0 ? 0 : 1);
        if (k.code != 0) {
            EXPECT_TRUE(stepHeldOnce(&f.page.c));
            // Taken before the undo, so the redo is measured against what the edit itself
            // produced.
            const auto after = f.page.bytes();
            f.page.c.Undo();
            EXPECT_EQ(f.page.bytes(), before);
            f.page.c.Redo();
            EXPECT_EQ(f.page.bytes(), after);
        }
    }
}

TEST(MarkerAction, ApplyOfAnUnknownCodePreparesAndRefuses) {
    Fixture f;
    f.mark();
    const auto before = f.page.bytes();
    EXPECT_FALSE(f.action->Apply(50));
    // A false PrepareFailed shows that the marked area was prepared and that the code alone was
    // refused, unlike on an unmarked layer.
    EXPECT_FALSE(f.action->PrepareFailed);
    EXPECT_EQ(f.page.bytes(), before);
    EXPECT_EQ(f.page.c.UndoCount(), 0);
}

namespace {

// A hard square marker over r, the engine's bound grown by it.
void markSquare(TAssistorMarker& a, TImageContainer& c, const TRect& r) {
    TIEBitmap* m = a.MarkerAlpha();
    ASSERT_NE(m, nullptr);
    // The whole marker is emptied first so that r alone is marked. The engine's bound is only
    // added to below, so a larger bound from before would remain.
    m->Fill(0);
    m->FillRect(r, TColor(0xFFFFFF));
    kreSelectSurfaceById(c.SurfaceId);
    const TkreRect k = toKre(r);
    kreAddBigBoundRect(&k);
}

} // namespace

TEST(MarkerAssistor, DragRectangles) {
    Fixture f;
    TAssistorMarker& a = f.a();
    markSquare(a, f.page.c, TRect(20, 20, 60, 60));
    f.keeper.MarkerSettings->Mode = 2;
    ASSERT_TRUE(f.action->Prepare(true));
    // The left edge moves out by dx and the right edge by twice dx: 20 - 10 = 10 and 60 + 20 = 80.
    // With dy at 0, top and bottom stay.
    a.Resize(10, 0, false);
    EXPECT_EQ(a.PlaceRect, TRect(10, 20, 80, 60));
    // Resizing inside moves opposite edges by the same amount. A negative value shrinks: -5 and 3
    // turn 20..60 into 25..55 across and 17..63 down.
    EXPECT_EQ(a.InsideRect(10, 0), TRect(10, 20, 70, 60));
    EXPECT_EQ(a.InsideRect(-5, 3), TRect(25, 17, 55, 63));
    // The move starts from the bound, not from the rectangle the resize left: 20 - 7 = 13 and 20 +
    // 12 = 32.
    a.Clone(-7, 12, false);
    EXPECT_EQ(a.PlaceRect, TRect(13, 32, 53, 72));

    QImage img(50, 30, QImage::Format_RGB888);
    img.fill(QColor(10, 200, 30));
    QApplication::clipboard()->setImage(img);
    // The 50 x 30 picture is centred on the point: 100 - 25 = 75 and 100 - 15 = 85. The rectangle
    // is not clipped, although it passes the layer's edges at 120 and 90.
    ASSERT_TRUE(a.Check4Paste(100, 100));
    EXPECT_EQ(a.BoundRect, TRect(75, 85, 125, 115));
    EXPECT_EQ(a.PlaceRect, a.BoundRect);
    QApplication::clipboard()->clear();
    EXPECT_FALSE(a.Check4Paste(100, 100));
}

TEST(MarkerAssistor, DragsOffTheLayerAndInvertedStretchesDrawOnlyWhatLands) {
    struct Case {
        const char* name;
        int mode;
        int dx, dy;
        bool changes;
    };
    // The bound is 34..67 across. Cloning by 80 puts it at 114..147, so six columns still land;
    // resizing by -30 gives left 64 and right 7, and resizing inside by -20 gives 54 and 47, both
    // inverted and not drawn.
    const Case cases[] = {
        {"clone far off the layer", 1, -300, -300, false},
        {"clone partly off the right edge", 1, 80, 0, true},
        {"clone partly off the top", 1, 0, -40, true},
        {"clone that never moves", 1, 0, 0, false},   // the piece lands where it was: no step
        {"resize inverted", 2, 30, 0, true},   // grows: right edge by 60
        {"resize turned inside out", 2, -30, 0, false},
        {"resize inside turned inside out", 3, -20, -20, false},
        {"resize inside growing past the layer", 3, 60, 60, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture f;
        f.mark();
        f.keeper.MarkerSettings->Mode = k.mode;
        ASSERT_TRUE(f.action->Prepare(true));
        const auto before = f.page.bytes();
        TAssistorMarker& a = f.a();
        if (k.mode == 1) a.Clone(k.dx, k.dy, true);
        else if (k.mode == 2) a.Resize(k.dx, k.dy, true);
        else a.ResizeInside(k.dx, k.dy, true);
        // A drag that changes nothing must not leave an empty undo step either.
        if (!k.changes) {
            EXPECT_EQ(f.page.bytes(), before);
            EXPECT_EQ(f.page.c.UndoCount(), 0);
            continue;
        }
        ASSERT_EQ(f.page.c.UndoCount(), 1);
        EXPECT_TRUE(stepHeldOnce(&f.page.c));
        f.page.c.Undo();
        EXPECT_EQ(f.page.bytes(), before);
    }
}

TEST(MarkerAssistor, ClonePlacesThePieceWithSimpleCloneAndThroughTheSeamlessScript) {
    for (int option : {0, 1, 2, 3}) {
        SCOPED_TRACE(option);
        Fixture f;
        f.mark();
        f.keeper.MarkerSettings->Mode = 1;
        f.keeper.MarkerSettings->CloneOption = option;
        QString box;
        // Catches the message a script failure would show, so an empty text afterwards means no
        // error was reported.
        f.a().ShowInfo = [&](const QString&, const QString& t) { box = t; };
        ASSERT_TRUE(f.action->Prepare(true));
        const auto before = f.page.bytes();
        const TColor blob = px(f.page.c, CX, CY);
        // The disc moves to columns 74..106 and rows 34..66, wholly on the layer, with its centre
        // at (90, 50).
        f.a().Clone(40, 10, true);
        EXPECT_TRUE(box.isEmpty()) << box.toStdString();
        EXPECT_NE(f.page.bytes(), before);
        // The plain clone copies the pixels as they are. The other options may recolour the piece,
        // so they are only held to changing the layer.
        if (option == 0) {
            EXPECT_EQ(px(f.page.c, CX + 40, CY + 10), blob);
        }
        // Outside the target nothing moves.
        EXPECT_EQ(px(f.page.c, 2, 2), orig(f.reference, 2, 2));
        ASSERT_EQ(f.page.c.UndoCount(), 1);
        EXPECT_TRUE(stepHeldOnce(&f.page.c));
        f.page.c.Undo();
        EXPECT_EQ(f.page.bytes(), before);
    }
}

TEST(MarkerAssistor, EveryInpaintingMethodHealsTheBlobAndAFailedScriptLeavesTheLayer) {
    // A smaller disc than the other tests': the best of the frequency-selective methods takes
    // long over a larger hole.
    constexpr int Small = 10;
    for (int method = 0; method <= 7; ++method) {
        SCOPED_TRACE(method);
        Fixture f;
        // Radius 10 is still solid up to 6, which covers the blob: its corners are about 4.2 from
        // the centre.
        f.mark(Small);
        f.keeper.MarkerSettings->InpaintMethod = method;
        f.keeper.MarkerSettings->InpaintRadius = 5;
        QString box;
        f.a().ShowInfo = [&](const QString&, const QString& t) { box = t; };
        const auto before = f.page.bytes();
        ASSERT_TRUE(f.action->Apply(100));
        EXPECT_TRUE(box.isEmpty()) << box.toStdString();
        EXPECT_NE(px(f.page.c, CX, CY), TColor(0x0000FF));
        // Column 63 lies just past the small disc's bound, which ends at 60.
        EXPECT_EQ(px(f.page.c, CX + Small + 3, CY), orig(f.reference, CX + Small + 3, CY));
        ASSERT_EQ(f.page.c.UndoCount(), 1);
        EXPECT_TRUE(stepHeldOnce(&f.page.c));
        f.page.c.Undo();
        EXPECT_EQ(f.page.bytes(), before);
    }
    // A method the script does not know: the box, and the layer as it was, no step.
    Fixture f;
    f.mark();
    f.keeper.MarkerSettings->InpaintMethod = 9;
    QString title, text;
    f.a().ShowInfo = [&](const QString& t, const QString& x) { title = t, text = x; };
    const auto before = f.page.bytes();
    // Apply returns true even though the script fails: the result says that the code was known and
    // the area prepared. The failure itself comes through ShowInfo.
    ASSERT_TRUE(f.action->Apply(100));
    EXPECT_EQ(title, QStringLiteral("Error"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Lua extension: ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(" Inpainting not performed.")));
    EXPECT_EQ(f.page.bytes(), before);
    EXPECT_EQ(f.page.c.UndoCount(), 0);
}

TEST(MarkerAssistor, AnInpaintingScriptThatNeverEndsIsStoppedAndLeavesTheLayer) {
    Fixture f;
    QTemporaryDir extensions;
    QFile script(extensions.filePath("EXT OpenCV Inpainting.lua"));
    // The file name has to be the one the inpainting edit looks for, so that this script runs in
    // place of the real one.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script blackens its target before it loops. An unchanged layer at the end therefore
    // shows that the work done before the stop was thrown away.
    script.write("function main()\n  vesk.target():fill({0, 0, 0})\n  while true do end\nend\n");
    script.close();
    f.keeper.CommonBlock->LuaExtensionsDir = extensions.path() + u'/';
    f.mark();
    QString title, text;
    f.a().ShowInfo = [&](const QString& t, const QString& x) { title = t, text = x; };
    const auto before = f.page.bytes();
    // Stop on the box the long run shows.
    QTimer stop;
    QString label;
    stop.setInterval(5);
    // Apply blocks below until the script ends, so the click has to come from a timer that fires
    // while the stop box is handling events.
    QObject::connect(&stop, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QStringLiteral("scriptRunStop")) return;
        // The timer stops before the click so that a further tick cannot press the button again,
        // and the label is read while the box surely still exists.
        stop.stop();
        label = box->labelText();
        QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
    });
    stop.start();
    ASSERT_TRUE(f.action->Apply(100));
    EXPECT_EQ(label, QStringLiteral("Running the script \"EXT OpenCV Inpainting\"..."));
    EXPECT_EQ(title, QStringLiteral("Error"));
    EXPECT_EQ(text, QStringLiteral("Lua extension: The script was stopped. Inpainting not performed."));
    EXPECT_EQ(f.page.bytes(), before);
    EXPECT_EQ(f.page.c.UndoCount(), 0);
}

TEST(MarkerAssistor, SelectionBecomesTheMarkerAndTheSelectionGoes) {
    Fixture f;
    // With no selection there is nothing to convert, and the call says so.
    EXPECT_FALSE(f.a().MarkerFromSelection());
    f.page.view.Selection().SelectRect(TRect(30, 20, 70, 50));
    ASSERT_TRUE(f.page.view.Selected());
    // The signal carries the layer's container, by which the assistor knows that it is meant.
    sigbus::Emit(BUS_SIGNAL_HELPER, BUS_MARKER_FROM_SELECTION, &f.page.c);
    EXPECT_FALSE(f.page.view.Selected());
    const TIEBitmap* m = f.a().MarkerAlpha();
    EXPECT_EQ(m->ScanLine(35)[50], 255);
    EXPECT_EQ(m->ScanLine(10)[10], 0);
    EXPECT_EQ(m->ScanLine(55)[50], 0);
    // The bound becomes the selection's rectangle, and the area is already prepared, without a
    // separate Prepare call from the test.
    EXPECT_EQ(f.a().BoundRect, TRect(30, 20, 70, 50));
    EXPECT_FALSE(f.action->PrepareFailed);
    // Another layer's container: nothing happens.
    Page other;
    sigbus::Emit(BUS_SIGNAL_HELPER, BUS_MARKER_CLEAR, &other.c);
    EXPECT_EQ(f.a().MarkerAlpha()->ScanLine(35)[50], 255);
    sigbus::Emit(BUS_SIGNAL_HELPER, BUS_MARKER_CLEAR, &f.page.c);
    EXPECT_FALSE(f.a().IsMarked());
}

TEST(MarkerAction, CreateAndDeleteForGridsAndMeshesLeaveTheMarkerAndRefreshPrepares) {
    Fixture f;
    f.mark();
    for (int code : {BUS_ASSISTOR_CREATE, BUS_ASSISTOR_DELETE}) {
        // The payload is a text naming the kind of assistor, or null. Neither names the marker, so
        // its assistor must survive both.
        sigbus::Emit(BUS_SIGNAL_ASSISTOR, code, const_cast<char*>("GRID"));
        sigbus::Emit(BUS_SIGNAL_ASSISTOR, code, nullptr);
    }
    ASSERT_NE(f.action->MarkerAssistor(), nullptr);
    EXPECT_TRUE(f.a().IsMarked());
    // Marking alone prepares nothing, so the flag still holds the failure until the refresh below.
    EXPECT_TRUE(f.action->PrepareFailed);
    sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_REFRESH, &f.page.c);
    EXPECT_FALSE(f.action->PrepareFailed);
}

TEST(MarkerAction, ATwoLayerSwitchKeepsEachLayersMarkerInTheEngine) {
    Bus bus;
    Keeper keeper;
    Page a;
    Page b;
    // The factory makes the new layer's action before the old one goes.
    kreSelectSurfaceById(a.c.SurfaceId);
    auto first = std::make_unique<TActionMarker>(&a.c, &keeper);
    kreSelectSurfaceById(b.c.SurfaceId);
    auto second = std::make_unique<TActionMarker>(&b.c, &keeper);
    // The old action goes while the new one is in use. Its clean-up must not take the other
    // layer's marker out of the engine, and the second switch repeats this the other way round.
    first.reset();
    kreSelectSurfaceById(a.c.SurfaceId);
    auto again = std::make_unique<TActionMarker>(&a.c, &keeper);
    second.reset();
    // A marker stroke on the first layer reaches its marker.
    auto* rect = new TActionShapeRectangle(&a.c, &keeper);
    again->SetSubAction(rect);
    // Destroying the second layer's action must leave the first layer's surface selected, or the
    // stroke below would go to the wrong one.
    EXPECT_EQ(kreGetSurfaceId(), a.c.SurfaceId);
    const auto before = a.bytes();
    again->OnMouseDown(TShiftState(), 30, 30);
    again->OnMouseMove(TShiftState(), 50, 45);
    again->OnMouseUp(TShiftState(), 50, 45);
    EXPECT_TRUE(again->MarkerAssistor()->IsMarked());
    // The stroke goes into the marker, so the layer's own pixels stay as they were.
    EXPECT_EQ(a.bytes(), before);
    EXPECT_EQ(keeper.BrushSlots[0]->BrushCommon->SchemeIndex, 0);
}

TEST(MarkerAction, PasteIntoWithoutAnImageOnTheClipboardDoesNothing) {
    Fixture f;
    f.mark();
    QApplication::clipboard()->clear();
    const auto before = f.page.bytes();
    // An empty clipboard is no refusal: the area was prepared and the code is known, so Apply
    // returns true with no change and no undo step.
    EXPECT_TRUE(f.action->Apply(3));
    EXPECT_EQ(f.page.bytes(), before);
    EXPECT_EQ(f.page.c.UndoCount(), 0);
    // A paste drag is refused likewise.
    f.keeper.MarkerSettings->Mode = 4;
    f.action->SetSubAction(nullptr);
    // Mode 4 is the paste drag. The refused press is remembered in PasteRefused, and the move and
    // release that follow return false as well.
    EXPECT_FALSE(f.action->OnMouseDown(TShiftState(), 10, 10));
    EXPECT_TRUE(f.action->PasteRefused);
    EXPECT_FALSE(f.action->OnMouseMove(TShiftState(), 20, 10));
    EXPECT_FALSE(f.action->OnMouseUp(TShiftState(), 20, 10));
    EXPECT_EQ(f.page.bytes(), before);
}
