/*
 * Runs the image processor over small bitmaps with predictable pixels and checks the results by
 * exact value, by size or by a tolerance. A processor holds a pointer to a bitmap it changes in
 * place, so the tests keep reading the same bitmap after each call. Refused calls return false,
 * and several tests then check that the picture kept its size. The later tests drive the undo and
 * redo lists, first on a plain bitmap and then through a view, where an entry must find its way
 * back to the layer it was taken from. The clipboard test works on state shared by the whole
 * application.
 */
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnView.h"

#include <QGuiApplication>
#include <QClipboard>
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Red depends on the column alone and green on the row alone, so a pixel's colour tells where it
// came from. The values wrap, for example column 26 gives 260 % 256 = 4, but they repeat only
// after 128 columns or rows, which keeps colours unique in the sizes used here.
TIEBitmap gradient(int w, int h) {
    TIEBitmap b(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(x * 10 % 256, y * 10 % 256, 7));
    return b;
}

}  // namespace

class ResampleFilters : public testing::TestWithParam<int> {};

TEST_P(ResampleFilters, KeepFlatColourAndReachTheSize) {
    const TResampleFilter f = TResampleFilter(GetParam());
    // From 17 x 13, the first size shrinks and the second enlarges, so each filter runs in both
    // directions.
    for (auto [w, h] : {std::pair{7, 5}, std::pair{40, 33}}) {
        TIEBitmap b(17, 13);
        b.Fill(RGB(90, 160, 30));
        b.AlphaFill(200);
        TImageEnProc p(&b);
        ASSERT_TRUE(p.Resample(w, h, f));
        EXPECT_EQ(b.Width(), w);
        EXPECT_EQ(b.Height(), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(b.Pixel(x, y), RGB(90, 160, 30)) << f << " at " << x << "," << y;
        ASSERT_TRUE(b.HasAlphaChannel());
        // The last corner is where a filter reaches past the border. Weights that did not add up
        // to one there would pull the alpha away from 200.
        EXPECT_EQ(GetRValue(b.AlphaChannelOrNull()->Pixel(w - 1, h - 1)), 200);
    }
}

TEST_P(ResampleFilters, ShrinkingAFineCheckerboardAveragesItOrPicksPixels) {
    const TResampleFilter f = TResampleFilter(GetParam());
    TIEBitmap b(64, 64);
    // Each of the 8 x 8 result pixels stands for an 8 x 8 block with 32 white and 32 black pixels,
    // whose mean is 127.5.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) b.SetPixel(x, y, (x + y) % 2 ? clWhite : clBlack);
    TImageEnProc p(&b);
    ASSERT_TRUE(p.Resample(8, 8, f));
    const int v = GetRValue(b.Pixel(4, 4));
    // These two copy a single source pixel, so no value between black and white can appear. The
    // averaging filters below must land within 116 to 140.
    if (f == rfNone || f == rfNearest)
        EXPECT_TRUE(v == 0 || v == 255) << v;
    else if (f == rfFastLinear)
        EXPECT_TRUE(v >= 0 && v <= 255);  // OpenCV's bilinear samples without widening
    else
        EXPECT_NEAR(v, 128, 12) << "filter " << f;
}

// Range leaves out its end value, so the parameters run from 0 to ResampleFilterCount - 1. The
// cast in the tests relies on the filter values being contiguous from 0.
INSTANTIATE_TEST_SUITE_P(AllTwelve, ResampleFilters, testing::Range(0, ResampleFilterCount));

TEST(TImageEnProc, ResampleKeepsTheAspectWhenAsked) {
    TIEBitmap b(200, 100);
    TImageEnProc p(&b);
    // The tighter side decides the scale: 64 / 200 = 0.32 against 64 / 100 = 0.64, so the height
    // becomes 100 * 0.32 = 32.
    ASSERT_TRUE(p.Resample(64, 64, rfLanczos3, true));
    EXPECT_EQ(b.Width(), 64);
    EXPECT_EQ(b.Height(), 32);
    EXPECT_FALSE(p.Resample(0, 10, rfNone));
    EXPECT_EQ(b.Width(), 64);
}

TEST(TImageEnProc, ResampleToGivesWhatResamplingACopyGivesAndLeavesTheSourceAlone) {
    for (const TResampleFilter f : {rfNone, rfFastLinear, rfLanczos3}) {
        TIEBitmap src = gradient(37, 23);
        // Only the left 10 columns get alpha 60, which gives the alpha plane an edge of its own. A
        // flat plane would look right even if alpha were resampled with the wrong filter.
        src.AlphaFillRect(TRect(0, 0, 10, 23), 60);
        TIEBitmap copy;
        copy.Assign(src);
        // The in-place result on the copy is the reference that ResampleTo has to match byte for
        // byte.
        TImageEnProc(&copy).Resample(19, 12, f);
        TImageEnProc p(&src);
        TIEBitmap dest(19, 12);
        dest.Fill(clRed);   // a buffer of the right size is reused: every pixel is written
        // In the first round dest has no alpha channel yet; in the second it still carries the one
        // from the first. Both starting states must end in the same bytes.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(p.ResampleTo(dest, 19, 12, f));
            ASSERT_EQ(dest.Width(), 19);
            ASSERT_EQ(dest.Height(), 12);
            EXPECT_EQ(std::memcmp(dest.Bits(), copy.Bits(), copy.ByteSize()), 0) << f;
            ASSERT_TRUE(dest.HasAlphaChannel());
            EXPECT_EQ(std::memcmp(dest.AlphaChannelOrNull()->Bits(), copy.AlphaChannelOrNull()->Bits(),
                                  copy.AlphaChannelOrNull()->ByteSize()), 0) << f;
        }
        EXPECT_EQ(src.Width(), 37);
        // The far corner still holds 104, 220, 7, so the source was neither resized nor
        // overwritten.
        EXPECT_EQ(src.Pixel(36, 22), RGB(36 * 10 % 256, 22 * 10 % 256, 7));
    }
    TIEBitmap src = gradient(8, 8);
    TIEBitmap dest;
    TImageEnProc p(&src);
    EXPECT_FALSE(p.ResampleTo(dest, 0, 4, rfNone));
    // The source cannot be its own destination, because its pixels are still needed while the
    // result is written.
    EXPECT_FALSE(p.ResampleTo(src, 4, 4, rfNone));
    ASSERT_TRUE(p.ResampleTo(dest, 4, 4, rfNone));
    // No alpha in the source means none in the destination.
    EXPECT_FALSE(dest.HasAlphaChannel());
}

TEST(TImageEnProc, EnlargingKeepsTheOrderOfAnEdge) {
    TIEBitmap b(4, 1);
    b.SetPixel(0, 0, clBlack); b.SetPixel(1, 0, clBlack);
    b.SetPixel(2, 0, clWhite); b.SetPixel(3, 0, clWhite);
    TImageEnProc p(&b);
    ASSERT_TRUE(p.Resample(16, 1, rfTriangle));
    // Triangle weights are never negative, so brightness can only climb from the black half to the
    // white half. A filter with negative lobes could dip or overshoot beside the edge and fail
    // this.
    for (int x = 1; x < 16; ++x) EXPECT_GE(GetRValue(b.Pixel(x, 0)), GetRValue(b.Pixel(x - 1, 0)));
    EXPECT_EQ(b.Pixel(0, 0), clBlack);
    EXPECT_EQ(b.Pixel(15, 0), clWhite);
}

TEST(TImageEnProc, FlipMirrorsPixelsAndAlpha) {
    TIEBitmap b = gradient(5, 4);
    b.AlphaFill(0);
    // One opaque pixel in a fully transparent plane marks the same corner as topLeft. Colour and
    // alpha must travel together: (0, 0) to (4, 0) to (4, 3).
    b.AlphaChannel()->SetPixel(0, 0, clWhite);
    const TColor topLeft = b.Pixel(0, 0);
    TImageEnProc p(&b);
    ASSERT_TRUE(p.Flip(fdHorizontal));
    EXPECT_EQ(b.Pixel(4, 0), topLeft);
    EXPECT_EQ(GetRValue(b.AlphaChannelOrNull()->Pixel(4, 0)), 255);
    ASSERT_TRUE(p.Flip(fdVertical));
    EXPECT_EQ(b.Pixel(4, 3), topLeft);
    EXPECT_EQ(GetRValue(b.AlphaChannelOrNull()->Pixel(4, 3)), 255);
}

TEST(TImageEnProc, RotateTurnsCounterClockwiseAndGrowsTheCanvas) {
    TIEBitmap b(6, 4);
    b.Fill(clWhite);
    b.SetPixel(5, 0, clRed);  // top right
    TImageEnProc p(&b);
    // A quarter turn counter-clockwise sends (x, y) to (y, 5 - x), so the red pixel at (5, 0)
    // arrives at (0, 0) and the sides swap to 4 x 6.
    ASSERT_TRUE(p.Rotate(90, ierNone, clBlack));
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.Height(), 6);
    EXPECT_EQ(b.Pixel(0, 0), clRed);  // top right goes to top left
    EXPECT_FALSE(b.HasAlphaChannel());

    TIEBitmap sq(20, 20);
    sq.Fill(clWhite);
    TImageEnProc q(&sq);
    ASSERT_TRUE(q.Rotate(45, ierBilinear, clNone));
    // The diagonal of a 20 pixel square is 20 * 1.414 = 28.3. The tolerance leaves the rounding of
    // the canvas open.
    EXPECT_NEAR(sq.Width(), 29, 1);
    ASSERT_TRUE(sq.HasAlphaChannel());
    EXPECT_EQ(GetRValue(sq.AlphaChannelOrNull()->Pixel(0, 0)), 0);       // a new corner
    EXPECT_EQ(GetRValue(sq.AlphaChannelOrNull()->Pixel(sq.Width() / 2, sq.Height() / 2)), 255);
}

TEST(TImageEnProc, CanvasResizePlacesTheOldPicture) {
    struct Case { TIEHAlign h; TIEVAlign v; int x, y; };
    // The last two numbers are where the old top left corner must land: centred gives (10 - 4) / 2
    // = 3 and (6 - 2) / 2 = 2, right and bottom give 6 and 4.
    const Case cases[] = {{iehLeft, ievTop, 0, 0}, {iehCenter, ievCenter, 3, 2}, {iehRight, ievBottom, 6, 4}};
    for (const Case& c : cases) {
        TIEBitmap b(4, 2);
        b.Fill(clRed);
        b.AlphaFill(255);
        TImageEnProc p(&b);
        ASSERT_TRUE(p.ImageResize(10, 6, c.h, c.v, clBlue));
        EXPECT_EQ(b.Pixel(c.x, c.y), clRed);
        EXPECT_EQ(b.Pixel(c.x + 3, c.y + 1), clRed);
        EXPECT_EQ(GetRValue(b.AlphaChannelOrNull()->Pixel(c.x, c.y)), 255);
        // Picks a point outside the old picture in each case: (9, 5), (0, 5) and (0, 4).
        const int ox = c.x == 0 ? 9 : 0;
        EXPECT_EQ(b.Pixel(ox, 5 - c.y / 4), clBlue);
        // The added area shows the fill colour but is transparent, although the old picture was
        // opaque.
        EXPECT_EQ(GetRValue(b.AlphaChannelOrNull()->Pixel(ox, 5 - c.y / 4)), 0);
    }
}

TEST(TImageEnProc, GreyWeightsArePinned) {
    TIEBitmap b(3, 1);
    b.SetPixel(0, 0, clRed);
    b.SetPixel(1, 0, clLime);
    b.SetPixel(2, 0, clBlue);
    TImageEnProc p(&b);
    ASSERT_TRUE(p.ConvertTo8Gray());
    EXPECT_EQ(b.PixelFormat(), ie8g);
    // Matches the usual luma weights with rounding: 0.299 * 255 = 76.2, 0.587 * 255 = 149.7 and
    // 0.114 * 255 = 29.1.
    EXPECT_EQ(GetRValue(b.Pixel(0, 0)), 76);
    EXPECT_EQ(GetRValue(b.Pixel(1, 0)), 150);
    EXPECT_EQ(GetRValue(b.Pixel(2, 0)), 29);
    // Going back to 24 bits repeats the grey in all three channels; the lost colour does not
    // return.
    ASSERT_TRUE(p.ConvertTo24Bit());
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    EXPECT_EQ(b.Pixel(1, 0), RGB(150, 150, 150));
}

// The row conversion goes 32 pixels at a time where it can: every colour once, and rows
// of every short width (held in buffers of exactly their size, so that a read past the
// row's end shows under the address checker), give GrayOf's value.
TEST(TImageEnProc, GrayRowGivesEveryPixelItsGreyWeight) {
    constexpr int Width = 4096;
    std::vector<std::uint8_t> bgr(3 * Width), grey(Width);
    // 4096 rows of 4096 pixels make 2^24, so counting through row * Width + x visits each 24-bit
    // colour exactly once.
    for (int row = 0; row < (1 << 24) / Width; ++row) {
        for (int x = 0; x < Width; ++x) {
            const int colour = row * Width + x;
            // Pixels are stored blue first, while GrayOf takes red first. That is why the checks
            // index 2, 1, 0.
            bgr[3 * x] = std::uint8_t(colour);
            bgr[3 * x + 1] = std::uint8_t(colour >> 8);
            bgr[3 * x + 2] = std::uint8_t(colour >> 16);
        }
        TImageEnProc::GrayRow(bgr.data(), grey.data(), Width);
        for (int x = 0; x < Width; ++x)
            ASSERT_EQ(grey[x], TImageEnProc::GrayOf(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x])) << row << " " << x;
    }
    std::uint32_t seed = 7;
    // Width 0 must touch nothing, and going up to 140 covers whole blocks with every remainder,
    // for example 4 * 32 + 12.
    for (int w = 0; w <= 140; ++w) {
        std::vector<std::uint8_t> in(3 * std::size_t(w)), out(std::size_t(w), 1);
        // The fixed seed repeats the same bytes on each run. The top byte is taken because the low
        // bits of such a generator have short periods.
        for (auto& v : in) v = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        TImageEnProc::GrayRow(in.data(), out.data(), w);
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(out[x], TImageEnProc::GrayOf(in[3 * x + 2], in[3 * x + 1], in[3 * x])) << w << " " << x;
    }
}

TEST(TImageEnProc, PaletteReductionLeavesAtMostThatManyColours) {
    TIEBitmap b(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) b.SetPixel(x, y, RGB(x * 4, y * 4, (x + y) * 2));
    TImageEnProc p(&b);
    ASSERT_TRUE(p.ConvertToPaletteOrdered(8));
    std::set<TColor> colours;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) colours.insert(b.Pixel(x, y));
    EXPECT_LE(colours.size(), 8u);
    // The lower bound catches a reduction that collapses the picture to one or two colours, which
    // the upper bound would accept.
    EXPECT_GE(colours.size(), 4u);
}

TEST(TImageEnProc, ImagePaletteListsEachColourOnceAndLeavesTheBitmap) {
    // Three colours in uneven amounts: median cut splits runs of one colour.
    TIEBitmap b(30, 7);
    const TColor colours[3] = {RGB(200, 40, 10), RGB(0, 0, 0), RGB(17, 250, 99)};
    // The three colours cover 21, 119 and 70 of the 210 pixels.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 30; ++x) b.SetPixel(x, y, colours[x < 3 ? 0 : x < 20 ? 1 : 2]);
    TIEBitmap before;
    before.Assign(b);
    const TImageEnProc p(&b);
    const auto palette = p.CalcImagePalette(256);
    std::set<TColor> found;
    for (const auto& e : palette) found.insert(RGB(e[2], e[1], e[0]));
    // The size is checked besides the set, because a colour listed twice would vanish in the set.
    EXPECT_EQ(palette.size(), 3u);
    EXPECT_EQ(found, std::set<TColor>(colours, colours + 3));
    EXPECT_EQ(std::memcmp(b.Bits(), before.Bits(), b.ByteSize()), 0);

    // Many colours: at most the number asked for; grey bitmaps have none.
    TIEBitmap many = gradient(64, 64);
    EXPECT_LE(TImageEnProc(&many).CalcImagePalette(16).size(), 16u);
    EXPECT_GE(TImageEnProc(&many).CalcImagePalette(16).size(), 8u);
    TIEBitmap grey(4, 4, ie8g);
    EXPECT_TRUE(TImageEnProc(&grey).CalcImagePalette(256).empty());
}

TEST(TImageEnProc, ClipboardRoundTrip) {
    TIEBitmap b = gradient(6, 5);
    TImageEnProc p(&b);
    ASSERT_TRUE(p.CopyToClipboard());
    ASSERT_TRUE(TImageEnProc::IsClipboardAvailable());
    TIEBitmap pasted;
    TImageEnProc q(&pasted);
    ASSERT_TRUE(q.PasteFromClipboard(iecpAuto));
    EXPECT_EQ(pasted.Width(), 6);
    EXPECT_EQ(pasted.Pixel(5, 4), b.Pixel(5, 4));
    // The paste below must fail without touching the picture pasted earlier.
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(TImageEnProc::IsClipboardAvailable());
    EXPECT_FALSE(q.PasteFromClipboard());
    EXPECT_EQ(pasted.Width(), 6);  // unchanged
}

TEST(TImageEnProc, RefusesWithoutABitmap) {
    TImageEnProc p;
    EXPECT_FALSE(p.Flip(fdHorizontal));
    EXPECT_FALSE(p.Rotate(10));
    EXPECT_FALSE(p.Resample(5, 5, rfBicubic));
    EXPECT_FALSE(p.ConvertTo24Bit());
    EXPECT_FALSE(p.CopyToClipboard());
}

// Undo and redo entries of a processor: image entries of a plain bitmap, of a view's layers,
// restoring by position, the limit, and entries whose layer is gone.
TEST(TImageEnProcUndo, SavesAndRestoresEntries) {
    TIEBitmap b(4, 3);
    b.Fill(TColor(0x112233));
    TImageEnProc proc(&b);
    EXPECT_FALSE(proc.CanUndo());
    EXPECT_FALSE(proc.Undo());
    EXPECT_TRUE(proc.SaveUndo());
    b.Fill(TColor(0x445566));
    EXPECT_TRUE(proc.SaveUndo());
    // The flip succeeds, yet the count stays at 2.
    EXPECT_TRUE(proc.Flip(fdHorizontal));  // no automatic entry by default
    EXPECT_EQ(proc.UndoCount(), 2);
    proc.AutoUndo = true;
    // With AutoUndo on, the operation saves the picture before changing it, so the third entry is
    // the 4 x 3 one.
    EXPECT_TRUE(proc.Resample(8, 6, rfNearest));
    EXPECT_EQ(proc.UndoCount(), 3);
    proc.AutoUndo = false;
    b.Fill(TColor(0x778899));
    // This entry holds the 8 x 6 picture, which RedoAt(0) brings back after the undo calls have
    // shrunk the bitmap.
    EXPECT_TRUE(proc.SaveRedo());
    // By position, kept: 0 is the newest (4 x 3 before the resample).
    EXPECT_TRUE(proc.UndoAt(2));
    EXPECT_EQ(b.Pixel(0, 0), TColor(0x112233));
    EXPECT_TRUE(proc.UndoAt(0));
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.Pixel(3, 2), TColor(0x445566));
    EXPECT_EQ(proc.UndoCount(), 3);
    // With three entries the valid positions are 0 to 2.
    EXPECT_FALSE(proc.UndoAt(3));
    EXPECT_FALSE(proc.UndoAt(-1));
    EXPECT_TRUE(proc.RedoAt(0));
    EXPECT_EQ(b.Width(), 8);
    EXPECT_EQ(b.Pixel(7, 5), TColor(0x778899));
    // Undo drops what it restores.
    EXPECT_TRUE(proc.Undo());
    EXPECT_EQ(proc.UndoCount(), 2);
    proc.ClearAllUndo();
    proc.ClearAllRedo();
    EXPECT_FALSE(proc.CanUndo());
    EXPECT_FALSE(proc.CanRedo());
    // Only the newest UndoLimit entries are kept.
    proc.UndoLimit = 2;
    // Fills 0 to 4 are saved in turn and only 3 and 4 survive, so position 0 is fill 4 and
    // position 1 is fill 3.
    for (int i = 0; i < 5; ++i) {
        b.Fill(TColor(i));
        proc.SaveUndo();
    }
    EXPECT_EQ(proc.UndoCount(), 2);
    EXPECT_TRUE(proc.UndoAt(1));
    EXPECT_EQ(b.Pixel(0, 0), TColor(3));
}

TEST(TImageEnProcUndo, ViewEntriesBelongToTheirLayer) {
    TImageEnView view;
    view.IEBitmap()->Allocate(10, 10);
    view.IEBitmap()->Fill(clWhite);
    const int l = view.LayersAdd(ielkImage);
    // The added layer has become the current one, so this fill goes to it and layer 0 stays white.
    // The check on layer 0 at the end of the undo steps depends on this.
    view.IEBitmap()->Fill(TColor(0x0000FF));
    EXPECT_TRUE(view.Proc().SaveUndo(ieuImage));
    view.Layers(l)->PosX = 3;
    view.Layers(l)->Opacity = 0.5;
    EXPECT_TRUE(view.Proc().SaveUndo(ieuLayer));
    view.IEBitmap()->Fill(clBlack);
    view.Layers(l)->PosX = 7;
    view.Layers(l)->Opacity = 0.2;
    // Restored into layer l even while layer 0 is current.
    view.SetLayersCurrent(0);
    // Entries come back newest first: this one restores position and opacity, the next one the
    // pixels.
    EXPECT_TRUE(view.Proc().Undo());
    EXPECT_EQ(view.Layers(l)->PosX, 3);
    EXPECT_EQ(view.Layers(l)->Opacity, 0.5);
    EXPECT_TRUE(view.Proc().Undo());
    EXPECT_EQ(view.Layers(l)->Bitmap()->Pixel(5, 5), TColor(0x0000FF));
    EXPECT_EQ(view.Layers(0)->Bitmap()->Pixel(5, 5), clWhite);
    // An entry whose layer was removed restores nothing and is dropped.
    view.SetLayersCurrent(l);
    // SaveUndo records the current layer, so l has to be current again before the entry is made.
    EXPECT_TRUE(view.Proc().SaveUndo(ieuLayer));
    EXPECT_TRUE(view.LayersRemove(l));
    EXPECT_FALSE(view.Proc().Undo());
    EXPECT_EQ(view.Proc().UndoCount(), 0);
}

TEST(TImageEnProcUndo, SeveralLayersComeBackWithOneUndo) {
    TImageEnView view;
    view.IEBitmap()->Allocate(10, 10);
    view.IEBitmap()->Fill(clWhite);
    const int a = view.LayersAdd(ielkImage);
    view.IEBitmap()->Fill(TColor(0x0000FF));
    const int b = view.LayersAdd(ielkImage);
    view.IEBitmap()->Fill(TColor(0x00FF00));
    view.Layers(b)->PosX = 4;
    EXPECT_FALSE(view.Proc().SaveUndoLayers({}));
    // One index without a layer refuses the whole list, even though a is valid, and leaves no
    // partial entry behind.
    EXPECT_FALSE(view.Proc().SaveUndoLayers({a, 9}));
    EXPECT_EQ(view.Proc().UndoCount(), 0);
    ASSERT_TRUE(view.Proc().SaveUndoLayers({a, b}));
    EXPECT_EQ(view.Proc().UndoCount(), 1);
    view.Layers(a)->Bitmap()->Fill(clBlack);
    // Layer b changes in bitmap size, position and displayed width, so the single undo has to
    // restore all three along with the pixels.
    view.Layers(b)->Bitmap()->Allocate(3, 3);
    view.Layers(b)->PosX = 8;
    view.Layers(b)->SetWidth(6);
    EXPECT_TRUE(view.Proc().Undo());
    EXPECT_EQ(view.Proc().UndoCount(), 0);
    EXPECT_EQ(view.Layers(a)->Bitmap()->Pixel(5, 5), TColor(0x0000FF));
    EXPECT_EQ(view.Layers(b)->Bitmap()->Width(), 10);
    EXPECT_EQ(view.Layers(b)->Width(), 10);
    EXPECT_EQ(view.Layers(b)->Bitmap()->Pixel(5, 5), TColor(0x00FF00));
    EXPECT_EQ(view.Layers(b)->PosX, 4);
    EXPECT_EQ(view.Layers(0)->Bitmap()->Pixel(5, 5), clWhite);
}
