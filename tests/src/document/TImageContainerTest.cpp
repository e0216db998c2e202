#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "document/structGeneralOptions.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "BitmapSnapshot.h"
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

std::vector<std::uint8_t> snapshot(const TIEBitmap& b) { return bitmapSnapshot(b); }

TEST(QlImage, RowArithmetic) {
    struct Case { int width; TIEPixelFormat format; int stride, padding; };
    const Case cases[] = {{5, ie24RGB, 16, 1}, {4, ie24RGB, 12, 0}, {5, ie8g, 8, 3}, {8, ie8g, 8, 0}, {1, ie24RGB, 4, 1}};
    for (const Case& c : cases) {
        TIEBitmap b(c.width, 3, c.format);
        TQlImage view(&b, mhBorrow);
        EXPECT_EQ(view.RowStride, c.stride) << c.width;
        EXPECT_EQ(view.RowPadding, c.padding) << c.width;
        EXPECT_EQ(view.Pixels, b.Bits());
        EXPECT_EQ(view.AlphaPixels, nullptr);
        EXPECT_FALSE(view.OwnsBitmap);
    }
}

TEST(QlImage, CopyAndOwnership) {
    auto* b = new TIEBitmap(6, 4);
    b->Fill(0x102030);
    b->AlphaFill(77);
    TQlImage owner(b, mhOwn);
    EXPECT_TRUE(owner.OwnsBitmap);
    EXPECT_EQ(owner.AlphaPixels, b->AlphaChannel()->Bits());
    TQlImage copy(&owner);
    EXPECT_TRUE(copy.OwnsBitmap);
    EXPECT_NE(copy.Bitmap, b);
    EXPECT_EQ(snapshot(*copy.Bitmap), snapshot(*b));
    EXPECT_NE(copy.Pixels, owner.Pixels);
}

class ImageContainer : public testing::Test {
protected:
    // A 24-bit bitmap with an alpha plane and a pattern in both.
    static void pattern(TIEBitmap& b, int seed) {
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) b.SetPixel(x, y, RGB(x * 20 + seed, y * 30, (x + y + seed) * 7));
        TIEBitmap* a = b.AlphaChannel();
        for (int y = 0; y < a->Height(); ++y)
            for (int x = 0; x < a->Width(); ++x) a->ScanLine(y)[x] = std::uint8_t(x * 11 + y * 3 + seed);
    }
    // One undoable step: mark the rectangle, record it, paint it, commit.
    void paintStep(TImageContainer& c, const TRect& r, TColor colour, bool newGroup = true) {
        kreSelectSurfaceById(c.SurfaceId);
        const TkreRect kr = toKre(r);
        kreSetUndoRect(&kr, 1);
        if (newGroup) c.UndoBufferNewGroup();
        c.UndoBufferAdd();
        c.Bitmap->FillRect(r, colour);
        c.Bitmap->AlphaFillRect(r, std::uint8_t(colour & 0xFF));
        c.Commit();
    }
    // A crop to the rectangle, recorded as a whole-image step.
    void cropStep(TImageContainer& c, const TRect& r) {
        kreSelectSurfaceById(c.SurfaceId);
        kreSetUndoRect(nullptr, 1);
        c.UndoBufferNewGroup();
        c.UndoBufferAdd();
        TIEBitmap cropped(r.Width(), r.Height());
        c.Bitmap->CopyRectTo(cropped, r.Left, r.Top, 0, 0, r.Width(), r.Height(), true);
        *c.Bitmap = std::move(cropped);
        c.ReCreateQuillmoorImage();
    }
    QTemporaryDir dir;
};

TEST_F(ImageContainer, LoadBindsTheViewBitmapToASurface) {
    QImage png(9, 7, QImage::Format_RGB888);
    png.fill(QColor(10, 200, 30));
    png.setPixelColor(2, 1, QColor(255, 0, 128));
    ASSERT_TRUE(png.save(dir.filePath("a.png")));
    TImageEnVect view;
    TImageContainer c;
    EXPECT_EQ(c.LoadQuillmoorImage(dir.filePath("a.png"), &view, 0), 0);
    EXPECT_EQ(c.Bitmap, view.IEBitmap());
    EXPECT_EQ(c.Width, 9);
    EXPECT_EQ(c.Height, 7);
    EXPECT_EQ(c.MaxX, 8);
    EXPECT_EQ(c.RowStride, 28);
    EXPECT_EQ(c.RowPadding, 1);
    EXPECT_EQ(c.Bitmap->Pixel(2, 1), RGB(255, 0, 128));
    EXPECT_EQ(c.FileName, dir.filePath("a.png"));
    EXPECT_FALSE(c.NoFile);
    EXPECT_NE(c.SurfaceId, 0);
    EXPECT_TRUE(kreSelectSurfaceById(c.SurfaceId));
    // The engine reads the layer's own memory: its back copy matches the file.
    int y = 1, x = 2, r = 0, g = 0, b = 0;
    kreGetPixelRGB(&y, &x, &r, &g, &b);
    EXPECT_EQ(RGB(r, g, b), RGB(255, 0, 128));
    // Undo right after loading does nothing.
    c.Undo();
    EXPECT_EQ(c.UndoIndex, -1);
}

TEST_F(ImageContainer, LoadFromABitmapCopiesIt) {
    TIEBitmap source(4, 4);
    pattern(source, 9);
    TImageEnVect view;
    TImageContainer c;
    EXPECT_EQ(c.LoadQuillmoorImage(&source, &view), 0);
    EXPECT_EQ(c.Bitmap, view.IEBitmap());
    EXPECT_NE(c.Bitmap, &source);
    EXPECT_EQ(snapshot(*c.Bitmap), snapshot(source));
    EXPECT_TRUE(c.NoFile);
    TImageContainer withoutView;
    EXPECT_EQ(withoutView.LoadQuillmoorImage(&source, nullptr), 0);
    EXPECT_EQ(snapshot(*withoutView.Bitmap), snapshot(source));
    // Reloading from the bitmap the container itself owns, with or without a view.
    EXPECT_EQ(withoutView.LoadQuillmoorImage(withoutView.Bitmap, nullptr), 0);
    EXPECT_EQ(snapshot(*withoutView.Bitmap), snapshot(source));
    TImageEnVect other;
    EXPECT_EQ(withoutView.LoadQuillmoorImage(withoutView.Bitmap, &other), 0);
    EXPECT_EQ(withoutView.Bitmap, other.IEBitmap());
    EXPECT_EQ(snapshot(*withoutView.Bitmap), snapshot(source));
    TImageContainer empty;
    EXPECT_EQ(empty.LoadQuillmoorImage(nullptr, &view), -2);
}

TEST_F(ImageContainer, GreyFilesBecome24Bit) {
    QImage grey(4, 3, QImage::Format_Grayscale8);
    grey.fill(90);
    ASSERT_TRUE(grey.save(dir.filePath("g.png")));
    TImageContainer c;
    EXPECT_EQ(c.LoadQuillmoorImage(dir.filePath("g.png"), nullptr, 0), 0);
    ASSERT_NE(c.Bitmap, nullptr);
    EXPECT_EQ(c.Bitmap->PixelFormat(), ie24RGB);
    EXPECT_EQ(c.Bitmap->Pixel(3, 2), RGB(90, 90, 90));
    EXPECT_NE(c.SurfaceId, 0);
}

TEST_F(ImageContainer, LoadFailuresReportCodesAndRefuseSurfaceOperations) {
    QFile corrupt(dir.filePath("corrupt.png"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("\x89PNG\r\n\x1a\n this is not really a png");
    corrupt.close();
    for (const char* name : {"missing.png", "corrupt.png"}) {
        TImageEnVect view;
        TImageContainer c;
        EXPECT_EQ(c.LoadQuillmoorImage(dir.filePath(name), &view, 0), -1) << name;
        EXPECT_EQ(c.LastError, -1);
        EXPECT_EQ(c.Bitmap, nullptr);
        EXPECT_EQ(c.SurfaceId, 0);
        // No surface: these do nothing instead of touching another layer's surface.
        c.UndoBufferNewGroup();
        c.UndoBufferAdd();
        c.Commit();
        c.Rollback();
        c.Undo();
        c.Redo();
        c.ClearMask(msInternal);
        EXPECT_EQ(c.UndoCount(), 0);
        EXPECT_EQ(c.ReCreateQuillmoorImage(), -2);
    }
}

TEST_F(ImageContainer, CreateMakesAOneColourImage) {
    TImageEnVect view;
    TImageContainer c;
    EXPECT_EQ(c.CreateQuillmoorImage(7, 5, 0x3366CC, true, &view), 0);
    EXPECT_EQ(c.Bitmap, view.IEBitmap());
    EXPECT_EQ(c.Bitmap->Pixel(6, 4), 0x3366CC);
    ASSERT_TRUE(c.Bitmap->HasAlphaChannel());
    EXPECT_EQ(c.Bitmap->AlphaChannel()->ScanLine(2)[3], 0);
    EXPECT_NE(c.Image->AlphaPixels, nullptr);
    EXPECT_TRUE(c.NoFile);
    EXPECT_EQ(c.DominantColor, 0x3366CC);
    EXPECT_EQ(c.DominantShare, 100.0);

    // Sizes that give no surface are failures, and they leave the view's bitmap, to
    // which the first container is still bound, as it was.
    struct Size { int width, height; };
    for (const Size s : {Size{-3, 5}, Size{0, 5}, Size{5, 0}, Size{0, 0}, Size{70000, 2}, Size{40000, 40000}}) {
        TImageContainer bad;
        EXPECT_EQ(bad.CreateQuillmoorImage(s.width, s.height, 0, false, &view), -1) << s.width << "x" << s.height;
        EXPECT_EQ(bad.SurfaceId, 0);
        EXPECT_EQ(bad.Image, nullptr);
        TImageContainer noView;
        EXPECT_EQ(noView.CreateQuillmoorImage(s.width, s.height, 0, false, nullptr), -1);
        EXPECT_EQ(c.Bitmap->Width(), 7);
        EXPECT_EQ(c.Bitmap->Pixel(6, 4), 0x3366CC);
    }
}

TEST_F(ImageContainer, SurfaceIdsAreUniqueAndSurviveReCreation) {
    std::set<int> ids;
    std::vector<std::unique_ptr<TImageContainer>> all;
    std::vector<std::unique_ptr<TIEBitmap>> bitmaps;
    for (int i = 0; i < 20; ++i) {
        bitmaps.push_back(std::make_unique<TIEBitmap>(3, 3));
        all.push_back(std::make_unique<TImageContainer>());
        all.back()->CreateQuillmoorImage(bitmaps.back().get());
        EXPECT_NE(all.back()->SurfaceId, 0);
        ids.insert(all.back()->SurfaceId);
    }
    EXPECT_EQ(ids.size(), 20u);
    const int id = all[4]->SurfaceId;
    all[4]->ReCreateQuillmoorImage(5, 6);
    EXPECT_EQ(all[4]->SurfaceId, id);
    EXPECT_TRUE(kreSelectSurfaceById(id));
}

TEST_F(ImageContainer, UndoAndRedoAreByteExactAcrossASizeChange) {
    TIEBitmap bitmap(12, 9);
    pattern(bitmap, 1);
    TImageContainer c;
    ASSERT_EQ(c.CreateQuillmoorImage(&bitmap), 0);
    std::vector<std::vector<std::uint8_t>> states{snapshot(bitmap)};
    paintStep(c, TRect(1, 1, 5, 4), 0x0000FF);
    paintStep(c, TRect(3, 2, 6, 5), 0x00FF00, false);   // same step, second record
    states.push_back(snapshot(bitmap));
    cropStep(c, TRect(2, 0, 10, 9));                    // narrower only: the height stays
    ASSERT_EQ(c.Width, 8);
    ASSERT_EQ(c.Height, 9);
    states.push_back(snapshot(bitmap));
    paintStep(c, TRect(0, 0, 8, 2), 0xFF0000);
    states.push_back(snapshot(bitmap));
    EXPECT_EQ(c.UndoCount(), 4);
    EXPECT_EQ(c.UndoIndex, 3);

    for (int step = 3; step >= 1; --step) {
        c.Undo();
        EXPECT_EQ(snapshot(bitmap), states[size_t(step - 1)]) << "undo to " << step - 1;
    }
    EXPECT_EQ(c.UndoIndex, -1);
    EXPECT_EQ(c.Width, 12);
    c.Undo();   // nothing left
    EXPECT_EQ(snapshot(bitmap), states[0]);
    for (int step = 1; step <= 3; ++step) {
        c.Redo();
        EXPECT_EQ(snapshot(bitmap), states[size_t(step)]) << "redo to " << step;
    }
    EXPECT_EQ(c.UndoIndex, 3);
    c.Redo();   // nothing left
    EXPECT_EQ(snapshot(bitmap), states[3]);
    // A crop in both directions undoes and redoes the same way.
    cropStep(c, TRect(1, 2, 6, 7));
    const auto cropped = snapshot(bitmap);
    c.Undo();
    EXPECT_EQ(snapshot(bitmap), states[3]);
    c.Redo();
    EXPECT_EQ(snapshot(bitmap), cropped);
    // The engine's back copy follows: a rollback now changes nothing.
    c.Rollback();
    EXPECT_EQ(snapshot(bitmap), cropped);
}

// Undo and redo swap each record with the layer in place: on a large layer,
// over whole rows, a narrow column and two records in one step, the bytes come
// back exactly, and the engine's back copy follows (a rollback changes nothing).
TEST_F(ImageContainer, UndoAndRedoInPlaceAreByteExactOnALargeLayer) {
    constexpr int W = 1200, H = 1000;
    TIEBitmap bitmap(W, H);
    pattern(bitmap, 3);
    TImageContainer c;
    ASSERT_EQ(c.CreateQuillmoorImage(&bitmap), 0);
    std::vector<std::vector<std::uint8_t>> states{snapshot(bitmap)};
    paintStep(c, TRect(100, 100, 700, 400), 0x0000FF);
    paintStep(c, TRect(300, 200, 1100, 900), 0x00FF00, false);
    states.push_back(snapshot(bitmap));
    paintStep(c, TRect(0, 0, W, 20), 0xFF0000);        // whole rows
    states.push_back(snapshot(bitmap));
    paintStep(c, TRect(5, 7, 9, 990), 0x123456);       // a narrow column
    states.push_back(snapshot(bitmap));
    for (int round = 0; round < 2; ++round) {
        for (int step = 3; step >= 1; --step) {
            c.Undo();
            ASSERT_EQ(snapshot(bitmap), states[size_t(step - 1)]) << "undo to " << step - 1;
        }
        // Changes thrown away: the back copy holds the undone state.
        bitmap.FillRect(TRect(150, 150, 250, 250), 0x777777);
        bitmap.AlphaFillRect(TRect(0, 500, W, 520), 9);
        c.Rollback();
        ASSERT_EQ(snapshot(bitmap), states[0]);
        for (int step = 1; step <= 3; ++step) {
            c.Redo();
            ASSERT_EQ(snapshot(bitmap), states[size_t(step)]) << "redo to " << step;
        }
        c.Rollback();
        ASSERT_EQ(snapshot(bitmap), states[3]);
    }
}

TEST_F(ImageContainer, NewStepAfterUndoDropsTheRedoHistory) {
    TIEBitmap bitmap(6, 6);
    pattern(bitmap, 2);
    TImageContainer c;
    c.CreateQuillmoorImage(&bitmap);
    for (int i = 0; i < 3; ++i) {
        paintStep(c, TRect(i, 0, i + 1, 6), 0x111111 * (i + 1));
        paintStep(c, TRect(0, i, 6, i + 1), 0x0F0F0F * (i + 1), false);
    }
    ASSERT_EQ(c.UndoCount(), 6);
    c.Undo();
    c.Undo();
    EXPECT_EQ(c.UndoIndex, 1);
    paintStep(c, TRect(2, 2, 4, 4), 0xABCDEF);
    EXPECT_EQ(c.UndoCount(), 3);
    EXPECT_EQ(c.UndoIndex, 2);
    const auto after = snapshot(bitmap);
    c.Redo();
    EXPECT_EQ(snapshot(bitmap), after);

    // UndoRevert walks back every record to the created image.
    TIEBitmap fresh(6, 6);
    pattern(fresh, 2);
    c.UndoRevert();
    EXPECT_EQ(c.UndoIndex, -1);
    EXPECT_EQ(snapshot(bitmap), snapshot(fresh));
}

// A container of its own (no page listening) keeps the undo budget on its history: here
// two megabytes, a megabyte counted as the bytes of one group of two one-pixel records.
TEST_F(ImageContainer, UndoHistoryIsBoundedByTheUndoBudget) {
    struct UnitBack {
        std::size_t was = TImageContainer::UndoBudgetUnit;
        ~UnitBack() { TImageContainer::UndoBudgetUnit = was; }
    } unitBack;
    structGeneralOptions options;
    options.UndoBufferSize = 2;
    TIEBitmap bitmap(5, 5);
    pattern(bitmap, 3);
    TImageContainer c;
    c.GeneralOptions = &options;
    c.CreateQuillmoorImage(&bitmap);
    std::vector<std::vector<std::uint8_t>> states{snapshot(bitmap)};
    for (int i = 0; i < 4; ++i) {
        paintStep(c, TRect(i, i, i + 1, i + 1), 0x202020 * (i + 1));
        paintStep(c, TRect(4 - i, 0, 5 - i, 1), 0x303030 * (i + 1), false);
        states.push_back(snapshot(bitmap));
        if (i == 0) {
            ASSERT_GT(c.UndoBytes(), 0u);
            TImageContainer::UndoBudgetUnit = c.UndoBytes();
        }
    }
    EXPECT_EQ(c.UndoCount(), 4);   // two groups of two records
    EXPECT_EQ(c.UndoIndex, 3);
    EXPECT_EQ(c.UndoBytes(), 2 * TImageContainer::UndoBudgetUnit);
    c.UndoRevert();
    EXPECT_EQ(snapshot(bitmap), states[2]);
    c.Redo();
    c.Redo();
    EXPECT_EQ(snapshot(bitmap), states[4]);
    // A step larger than the whole budget still stays, alone.
    paintStep(c, TRect(0, 0, 5, 5), 0x404040);
    EXPECT_EQ(c.UndoCount(), 1);
    EXPECT_GT(c.UndoBytes(), 2 * TImageContainer::UndoBudgetUnit);
    c.Undo();
    EXPECT_EQ(snapshot(bitmap), states[4]);
}

TEST_F(ImageContainer, ReCreationKeepsAssistantsOnlyAtTheSameSize) {
    TIEBitmap bitmap(8, 8);
    TImageContainer c;
    c.CreateQuillmoorImage(&bitmap);
    c.MaskImage = new TQlImage(new TIEBitmap(8, 8, ie8g), mhOwn);
    c.ContourImage = new TQlImage(new TIEBitmap(8, 8, ie8g), mhOwn);
    c.StencilImage = new TQlImage(new TIEBitmap(3, 3, ie8g), mhOwn);
    kreSetMask(c.MaskImage->Pixels, 1);
    paintStep(c, TRect(0, 0, 2, 2), 0x445566);
    EXPECT_EQ(c.ReCreateQuillmoorImage(), 0);
    EXPECT_NE(c.MaskImage, nullptr);
    EXPECT_NE(c.ContourImage, nullptr);
    EXPECT_NE(c.StencilImage, nullptr);
    EXPECT_EQ(c.UndoCount(), 1);   // the history stays
    EXPECT_EQ(c.ReCreateQuillmoorImage(10, 4), 0);
    EXPECT_EQ(c.MaskImage, nullptr);
    EXPECT_EQ(c.ContourImage, nullptr);
    EXPECT_EQ(c.StencilImage, nullptr);
    EXPECT_EQ(c.Width, 10);
    EXPECT_EQ(c.Height, 4);
    // The engine dropped the freed mask with the old surface: painting still works.
    paintStep(c, TRect(0, 0, 10, 4), 0x010203);
    c.Undo();
    EXPECT_EQ(bitmap.Pixel(9, 3), clBlack);
}

TEST_F(ImageContainer, ReCreationAtAnotherSizeDropsTheViewSelection) {
    TImageEnVect view;
    TImageContainer c;
    c.CreateQuillmoorImage(8, 6, clWhite, false, &view);
    view.Selection().SetImageSize(8, 6);
    view.Selection().SelectRect(TRect(1, 1, 4, 4));
    kreSetSelection(view.SelectionMask()->Bits(), 1);
    ASSERT_TRUE(view.Selected());
    EXPECT_EQ(c.ReCreateQuillmoorImage(), 0);
    EXPECT_TRUE(view.Selected());
    EXPECT_EQ(c.ReCreateQuillmoorImage(5, 5), 0);
    EXPECT_FALSE(view.Selected());
}

TEST_F(ImageContainer, ReCreationFromALayerEmptiesItsHistory) {
    TImageEnVect view;
    TImageContainer c;
    c.CreateQuillmoorImage(6, 6, clWhite, false, &view);
    paintStep(c, TRect(0, 0, 3, 3), clRed);
    ASSERT_EQ(c.UndoCount(), 1);
    EXPECT_EQ(c.ReCreateQuillmoorImage(0), 0);
    EXPECT_EQ(c.UndoCount(), 0);
    EXPECT_EQ(c.UndoIndex, -1);
    EXPECT_EQ(c.ReCreateQuillmoorImage(7), -2);   // no such layer
}

}  // namespace

// Steps of two layers on one clock: the later step has the larger stamp, undo and redo
// move the stamps with them, and a step that changed nothing is taken back without a trace.
TEST_F(ImageContainer, StepsCarryStampsAndUnchangedStepsDrop) {
    TIEBitmap first(6, 6), second(6, 6);
    pattern(first, 1);
    pattern(second, 5);
    TImageContainer a, b;
    a.CreateQuillmoorImage(&first);
    b.CreateQuillmoorImage(&second);
    EXPECT_EQ(a.UndoStamp(), 0u);
    EXPECT_EQ(a.RedoStamp(), 0u);
    int recorded = 0;
    a.OnUndoRecorded = [&recorded] { ++recorded; };
    paintStep(a, TRect(0, 0, 2, 2), 0x102030);
    paintStep(b, TRect(1, 1, 3, 3), 0x405060);
    paintStep(a, TRect(2, 2, 4, 4), 0x708090);
    paintStep(a, TRect(3, 3, 5, 5), 0x0A0B0C, false);   // joins the step before
    EXPECT_EQ(recorded, 3);
    const std::uint64_t a2 = a.UndoStamp(), b1 = b.UndoStamp();
    EXPECT_GT(a2, b1);
    a.Undo();
    const std::uint64_t a1 = a.UndoStamp();
    EXPECT_LT(a1, b1);
    EXPECT_EQ(a.RedoStamp(), a2);
    a.Redo();
    EXPECT_EQ(a.UndoStamp(), a2);
    EXPECT_EQ(a.RedoStamp(), 0u);

    // A step around a region that then stays as it was.
    const auto before = snapshot(first);
    kreSelectSurfaceById(a.SurfaceId);
    const TkreRect r{1, 1, 5, 5};
    kreSetUndoRect(&r, 1);
    a.UndoBufferNewGroup();
    a.UndoBufferAdd();
    EXPECT_EQ(a.UndoCount(), 4);
    EXPECT_TRUE(a.DropUnchangedStep());
    EXPECT_EQ(a.UndoCount(), 3);
    EXPECT_EQ(a.UndoStamp(), a2);
    EXPECT_EQ(snapshot(first), before);
    // The newest step did change something: it stays.
    EXPECT_FALSE(a.DropUnchangedStep());
    EXPECT_EQ(a.UndoCount(), 3);
}

// Taking the engine's record (no copy) gives the step the same bytes and fields
// as copying it, whole-layer and region records alike, large enough to be
// handed the spare buffer; undo and redo then bring back the same pixels. The
// engine's record is empty after a take, and the next record it makes is whole.
TEST_F(ImageContainer, TakenRecordsEqualCopiedRecordsAndUndoTheSame) {
    constexpr int W = 700, H = 600;
    auto fields = [](const structUndoData* r) {
        std::vector<long long> f{r->PixelsSize, r->RowBytes, r->Region.Left, r->Region.Top, r->Region.Right,
                                 r->Region.Bottom, r->SizeChanged, r->AlphaSize, r->Group};
        return f;
    };
    auto bytes = [](const structUndoData* r) {
        std::vector<std::uint8_t> b;
        if (r->Pixels) b.insert(b.end(), r->Pixels, r->Pixels + r->PixelsSize);
        if (r->Alpha) b.insert(b.end(), r->Alpha, r->Alpha + r->AlphaSize);
        return b;
    };
    for (bool withAlpha : {true, false}) {
        SCOPED_TRACE(withAlpha);
        TIEBitmap a(W, H), b(W, H);
        pattern(a, 5);
        pattern(b, 5);
        if (!withAlpha) {
            a.RemoveAlphaChannel();
            b.RemoveAlphaChannel();
        }
        TImageContainer copied, taken;
        ASSERT_EQ(copied.CreateQuillmoorImage(&a), 0);
        ASSERT_EQ(taken.CreateQuillmoorImage(&b), 0);
        const TkreRect regions[] = {{0, 0, W, H}, {10, 20, 690, 580}, {0, 0, W, H}, {3, 4, 5, 600}};
        std::vector<std::vector<std::uint8_t>> states{snapshot(a)};
        int k = 0;
        for (const TkreRect& r : regions) {
            const bool whole = r.Left == 0 && r.Top == 0 && r.Right == W && r.Bottom == H;
            for (TImageContainer* c : {&copied, &taken}) {
                kreSelectSurfaceById(c->SurfaceId);
                kreSetUndoRect(whole ? nullptr : &r, 1);
                c->UndoBufferNewGroup();
                if (c == &taken) {
                    c->UndoBufferTake();
                    EXPECT_EQ(kreGetUndo()->Pixels, nullptr);
                } else {
                    c->UndoBufferAdd();
                }
                const TRect tr(r.Left, r.Top, r.Right, r.Bottom);
                c->Bitmap->FillRect(tr, TColor(0x203040 * (k + 1)));
                if (withAlpha) c->Bitmap->AlphaFillRect(tr, std::uint8_t(40 * k + 1));
                kreSetUndoRect(whole ? nullptr : &r, 0);
                c->Commit();
            }
            ++k;
            ASSERT_EQ(copied.UndoCount(), taken.UndoCount());
            const structUndoData* rc = copied.UndoRecord(copied.UndoIndex);
            const structUndoData* rt = taken.UndoRecord(taken.UndoIndex);
            EXPECT_EQ(fields(rc), fields(rt));
            EXPECT_TRUE(bytes(rc) == bytes(rt));
            EXPECT_EQ(snapshot(a), snapshot(b));
            states.push_back(snapshot(a));
            // Older steps freed by a new step feed the spare buffer the next take hands over.
            if (k == 2) {
                copied.Undo();
                taken.Undo();
                EXPECT_EQ(snapshot(b), states[1]);
                copied.Redo();
                taken.Redo();
                states.pop_back();
                states.push_back(snapshot(a));
            }
        }
        for (int step = int(states.size()) - 2; step >= 0; --step) {
            copied.Undo();
            taken.Undo();
            ASSERT_EQ(snapshot(b), states[size_t(step)]) << "undo to " << step;
            ASSERT_EQ(snapshot(a), snapshot(b));
        }
        for (std::size_t step = 1; step < states.size(); ++step) {
            copied.Redo();
            taken.Redo();
            ASSERT_EQ(snapshot(b), states[step]) << "redo to " << step;
        }
        taken.Rollback();
        EXPECT_EQ(snapshot(b), states.back());
        // A take of an empty record adds what a copy adds.
        kreSelectSurfaceById(taken.SurfaceId);
        const TkreRect none{0, 0, 0, 0};
        kreSetUndoRect(&none, 1);
        const int before = taken.UndoCount();
        taken.UndoBufferNewGroup();
        taken.UndoBufferTake();
        ASSERT_EQ(taken.UndoCount(), before + 1);
        EXPECT_EQ(taken.UndoRecord(taken.UndoIndex)->Pixels, nullptr);
    }
}
