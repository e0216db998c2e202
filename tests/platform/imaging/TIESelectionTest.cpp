/*
 * Checks pixel selections, their file form and the magic wand, mainly by counting mask pixels.
 * Most tests give a TIESelection an image size, apply shapes or the wand, and read the result back
 * through SelectionMask, SelectionArea and GetSelectedRect. The size has to come before the
 * shapes, which otherwise select nothing. The helpers read masks row by row through ScanLine, so
 * the bottom-up order of the buffer doesn't matter to them. The wand tests share one small picture
 * whose areas can be worked out by hand.
 */
#include "imaging/view/TIEMagicWand.h"
#include "imaging/view/TIESelection.h"
#include "imaging/view/TIESelectionFile.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// A threshold of 1 counts the pixels selected at all, 255 only the fully selected ones; the
// difference between the two is the number of soft pixels.
std::int64_t count(const TIEBitmap& m, int threshold = 1) {
    std::int64_t n = 0;
    for (int y = 0; y < m.Height(); ++y)
        for (int x = 0; x < m.Width(); ++x) n += m.ScanLine(y)[x] >= threshold;
    return n;
}

// Compares one byte a pixel and only Width() bytes of a row, so padding at the row ends can't make
// equal masks differ.
bool sameMask(const TIEBitmap& a, const TIEBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width())) != 0) return false;
    return true;
}

// Rectangles leave out their right and bottom edges: (10, 5, 30, 15) gives 20 x 10 = 200. The
// triangle gives 45, not 55, because pixel centres right on its slanted side (x + y = 9) stay out,
// which leaves rows of 9, 8, down to 1.
TEST(TIESelectionTest, ShapesSelectTheExpectedPixelCounts) {
    struct Case {
        const char* name;
        std::function<void(TIESelection&)> make;
        std::int64_t pixels;
    } cases[] = {
        {"rectangle", [](TIESelection& s) { s.SelectRect(TRect(10, 5, 30, 15)); }, 200},
        {"rectangle from its far corner", [](TIESelection& s) { s.SelectRect(TRect(30, 15, 10, 5)); }, 200},
        {"rectangle clipped at the edge", [](TIESelection& s) { s.SelectRect(TRect(-10, -10, 10, 10)); }, 100},
        {"triangle", [](TIESelection& s) { s.SelectPolygon({{0, 0}, {10, 0}, {0, 10}}); }, 45},
        {"square polygon", [](TIESelection& s) { s.SelectPolygon({{2, 2}, {12, 2}, {12, 12}, {2, 12}}); }, 100},
        {"two points select nothing", [](TIESelection& s) { s.SelectPolygon({{0, 0}, {10, 10}}); }, 0},
        // Pixel centres inside x^2/100 + y^2/100 < 1 around (50, 50): 316 of them.
        {"circle", [](TIESelection& s) { s.SelectEllipse(TRect(40, 40, 60, 60)); }, 316},
        {"add", [](TIESelection& s) {
             // The squares share columns 5 to 9, and those 50 pixels count once: 100 + 100 - 50 =
             // 150.
             s.SelectRect(TRect(0, 0, 10, 10));
             s.SelectRect(TRect(5, 0, 15, 10), iespAdd);
         }, 150},
        {"subtract", [](TIESelection& s) {
             // Only the shared columns 5 to 9 go; the right half of the second square lies where
             // nothing was selected.
             s.SelectRect(TRect(0, 0, 10, 10));
             s.SelectRect(TRect(5, 0, 15, 10), iespSubtract);
         }, 50},
        {"replace", [](TIESelection& s) {
             s.SelectRect(TRect(0, 0, 10, 10));
             s.SelectRect(TRect(50, 50, 52, 52));
         }, 4},
    };
    for (const Case& c : cases) {
        TIESelection s;
        s.SetImageSize(100, 80);
        c.make(s);
        // The mask is counted separately from SelectionArea, so a wrong area shows even when the
        // mask is right, and the other way round.
        EXPECT_EQ(count(s.SelectionMask()), c.pixels) << c.name;
        EXPECT_EQ(s.SelectionArea(), c.pixels) << c.name;
        EXPECT_EQ(s.Selected(), c.pixels > 0) << c.name;
    }
}

TEST(TIESelectionTest, QueriesAndInvert) {
    TIESelection s;
    s.SetImageSize(40, 30);
    EXPECT_TRUE(s.GetSelectedRect().IsEmpty());
    s.SelectRect(TRect(3, 4, 13, 9));
    EXPECT_EQ(s.GetSelectedRect(), TRect(3, 4, 13, 9));
    EXPECT_TRUE(s.IsPointInsideSelection(3, 4));
    // Column 13 is the rectangle's exclusive right edge, so it is the first one outside.
    EXPECT_FALSE(s.IsPointInsideSelection(13, 4));
    EXPECT_FALSE(s.IsPointInsideSelection(-1, 4));
    // Rows are bottom-up: the top row of the selection sits near the end of the buffer.
    const TIEBitmap& m = s.SelectionMask();
    // Row 4 of 30 is stored 30 - 1 - 4 = 25 rows into the buffer; 3 is the leftmost selected
    // column.
    EXPECT_EQ(m.Bits()[std::size_t(m.RowLen()) * (30 - 1 - 4) + 3], 255);
    s.InvertSelection();
    EXPECT_EQ(s.SelectionArea(), 40 * 30 - 50);
    // The 10 x 5 hole left by inverting touches no border of the image, so the bounds grow to all
    // of it.
    EXPECT_EQ(s.GetSelectedRect(), TRect(0, 0, 40, 30));
    s.Deselect();
    EXPECT_FALSE(s.Selected());
}

TEST(TIESelectionTest, OutlinesPerimeterOfARectangle) {
    TIESelection s;
    s.SetImageSize(50, 50);
    s.SelectRect(TRect(10, 20, 20, 25));
    const auto outlines = s.Outlines();
    ASSERT_EQ(outlines.size(), 1u);
    // The outline runs through the centres of the edge pixels.
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    // The starting values 99 and -1 lie outside the 50 x 50 image, so the first point replaces
    // them.
    for (const TPoint& p : outlines[0]) {
        minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
    }
    EXPECT_EQ(minX, 10);
    EXPECT_EQ(maxX, 19);
    EXPECT_EQ(minY, 20);
    EXPECT_EQ(maxY, 24);
    // Measured between pixel centres, 10 columns are 9 apart and 5 rows are 4 apart, which gives
    // 26 rather than 30.
    EXPECT_DOUBLE_EQ(s.SelectionPerimeter(), 2.0 * (9 + 4));
    // A hole is an outline of its own.
    s.SelectRect(TRect(12, 21, 14, 23), iespSubtract);
    // The hole covers columns 12 and 13 and rows 21 and 22, clear of the rectangle's edge pixels,
    // so it can't merge with the outer outline.
    EXPECT_EQ(s.Outlines().size(), 2u);
}

TEST(TIESelectionTest, FeatherSoftensTheEdgeAndRemovingItRestoresTheMask) {
    TIESelection s;
    s.SetImageSize(60, 60);
    s.SelectEllipse(TRect(10, 10, 50, 50));
    TIEBitmap before;
    before.Assign(s.SelectionMask());
    s.MakeSelectionFeather(4.0);
    EXPECT_TRUE(s.Feathered());
    const TIEBitmap& m = s.SelectionMask();
    // Soft values appear on the edge, the centre stays full and nothing outside is taken.
    EXPECT_GT(count(m, 1) - count(m, 255), 50);
    EXPECT_EQ(m.ScanLine(30)[30], 255);
    EXPECT_GT(m.ScanLine(30)[10], 0);
    EXPECT_LT(m.ScanLine(30)[10], 200);
    // Equal counts mean that the feather fades inwards only: no pixel of the circle drops to 0 and
    // none outside it becomes selected.
    EXPECT_EQ(count(m, 1), count(before, 1));
    // Feathering twice does not compound.
    s.MakeSelectionFeather(4.0);
    TIEBitmap once;
    once.Assign(s.SelectionMask());
    s.MakeSelectionFeather(4.0);
    // Had the last feather started from the softened mask instead of the hard one, the edge would
    // be softer than in the copy.
    EXPECT_TRUE(sameMask(once, s.SelectionMask()));
    s.MakeSelectionFeather(0);
    EXPECT_FALSE(s.Feathered());
    // Byte equality needs the unfeathered shape to outlive the feathering, since it can't be
    // worked out from the soft values.
    EXPECT_TRUE(sameMask(before, s.SelectionMask()));
}

// Narrow and wide feathers have the same profile: half way at the outline, nearly full
// two standard deviations (half the radius) inside it.
TEST(TIESelectionTest, FeatherProfileHoldsForNarrowAndWideRadii) {
    for (const double radius : {4.0, 40.0, 120.0}) {
        SCOPED_TRACE(radius);
        TIESelection s;
        s.SetImageSize(1000, 1000);
        s.SelectRect(TRect(200, 200, 800, 800));
        s.MakeSelectionFeather(radius);
        const TIEBitmap& m = s.SelectionMask();
        // Column 200 is the first one inside, its centre half a pixel from the outline. With
        // radius 4 the deviation is 2, so the value is already about 0.6 x 255 = 153; hence the
        // wide range around 128.
        EXPECT_GT(m.ScanLine(500)[200], 100);
        EXPECT_LT(m.ScanLine(500)[200], 170);
        // Two deviations inside, a Gaussian edge reaches about 0.977 x 255 = 249; 225 leaves room
        // for an approximation.
        EXPECT_GE(m.ScanLine(500)[200 + int(radius)], 225);
        EXPECT_EQ(m.ScanLine(500)[199], 0);
        // The middle is 300 pixels from each side, five deviations even at radius 120, so it has
        // to be completely full.
        EXPECT_EQ(m.ScanLine(500)[500], 255);
    }
}

TEST(TIESelectionTest, SaveAndRestoreNest) {
    TIESelection s;
    s.SetImageSize(20, 20);
    EXPECT_FALSE(s.RestoreSelection());
    s.SelectRect(TRect(0, 0, 5, 5));
    s.SaveSelection();  // outer: 25 pixels
    s.SelectRect(TRect(0, 0, 10, 10));
    s.SaveSelection();  // inner: 100 pixels
    // Feathering, unfeathering and deselecting work on the current selection and must leave both
    // saved ones alone.
    s.MakeSelectionFeather(2.0);
    s.MakeSelectionFeather(0);
    s.Deselect();
    EXPECT_EQ(s.SavedSelectionCount(), 2);
    // Saved selections come back last in, first out: the 100 pixels first, and since they are
    // removed, the next call reaches the 25.
    ASSERT_TRUE(s.RestoreSelection(true, iersMoveToAdapt));
    EXPECT_EQ(s.SelectionArea(), 100);
    ASSERT_TRUE(s.RestoreSelection());
    EXPECT_EQ(s.SelectionArea(), 25);
    EXPECT_EQ(s.SavedSelectionCount(), 0);
    // Restoring without removing keeps the memory; discard drops it.
    s.SaveSelection();
    s.Deselect();
    ASSERT_TRUE(s.RestoreSelection(false));
    EXPECT_EQ(s.SavedSelectionCount(), 1);
    s.DiscardSavedSelection();
    EXPECT_EQ(s.SavedSelectionCount(), 0);
}

TEST(TIESelectionTest, RestoreMovesToAdaptAfterTheImageShrank) {
    TIESelection s;
    s.SetImageSize(20, 20);
    s.SelectRect(TRect(10, 10, 20, 20));
    s.SaveSelection();
    s.SetImageSize(15, 12);
    // A new image size drops the current selection, while the saved one stays and can still be
    // restored.
    EXPECT_FALSE(s.Selected());
    ASSERT_TRUE(s.RestoreSelection());
    // The saved square keeps its place and is cut at the new edges: of 10 to 20 each way, 5
    // columns and 2 rows are left.
    EXPECT_EQ(s.GetSelectedRect(), TRect(10, 10, 15, 12));
}

TEST(TIESelectionTest, SelFileRoundTripIsByteEqual) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath("a.sel"), b = dir.filePath("b.sel");
    TIESelection s;
    s.SetImageSize(64, 48);
    s.SelectEllipse(TRect(5, 7, 40, 30));
    s.SelectRect(TRect(50, 40, 60, 48), iespAdd);
    s.MakeSelectionFeather(3);
    ASSERT_TRUE(s.SaveSelectionToFile(a));
    // No image size is set here, so the comparison of masks also proves that loading takes the
    // size from the file.
    TIESelection t;
    ASSERT_TRUE(t.LoadSelectionFromFile(a));
    EXPECT_TRUE(sameMask(s.SelectionMask(), t.SelectionMask()));
    ASSERT_TRUE(t.SaveSelectionToFile(b));
    QFile fa(a), fb(b);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly));
    ASSERT_TRUE(fb.open(QIODevice::ReadOnly));
    EXPECT_EQ(fa.readAll(), fb.readAll());

    // An empty selection round-trips too.
    TIESelection e;
    e.SetImageSize(8, 8);
    TIESelection f;
    f.SetImageSize(8, 8);
    f.SelectRect(TRect(0, 0, 8, 8));
    // Everything is selected beforehand, so the load has to clear it. True means the data was
    // good, not that something is selected.
    ASSERT_TRUE(f.LoadFromBytes(e.SaveToBytes()));
    EXPECT_FALSE(f.Selected());
}

TEST(TIESelectionTest, StreamsCarryTheSelectionInsideLongerData) {
    TIESelection s;
    s.SetImageSize(30, 30);
    s.SelectRect(TRect(1, 2, 3, 4));
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    ASSERT_TRUE(s.SaveToStream(buf));
    buf.write("tail");
    buf.seek(0);
    TIESelection t;
    t.SetImageSize(30, 30);
    ASSERT_TRUE(t.LoadFromStream(buf));
    EXPECT_EQ(t.GetSelectedRect(), TRect(1, 2, 3, 4));
    // Reading the tail right after the load shows that the loader stops at the end of its own data
    // and doesn't swallow what follows.
    EXPECT_EQ(buf.read(4), QByteArray("tail"));
}

// Each case spoils good data in one way and must be refused without touching the selection already
// there. Unlike LoadFromStream, LoadFromBytes refuses extra bytes, because the array has to be
// exactly one selection.
TEST(TIESelectionTest, DamagedSelFilesFailCleanly) {
    TIESelection s;
    s.SetImageSize(32, 32);
    s.SelectEllipse(TRect(2, 2, 30, 30));
    const QByteArray good = s.SaveToBytes();
    auto patched = [&](int at, char v) {
        // Writing to b detaches it from good, so the cases don't affect each other.
        QByteArray b = good;
        b[at] = v;
        return b;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"header only", good.left(TIESelectionFile::HeaderSize)},
        {"truncated", good.left(good.size() - 3)},
        {"trailing bytes", good + "x"},
        {"magic", patched(0, 'X')},
        {"version", patched(8, 2)},
        {"flags", patched(10, 1)},
        {"huge width", patched(15, char(0x7F))},
        {"rectangle outside", patched(20, char(30))},
        {"crc", patched(36, char(good[36] ^ 1))},
        {"payload", patched(good.size() - 5, char(good[good.size() - 5] ^ 0x55))},
        {"stored length", patched(TIESelectionFile::HeaderSize + 3, char(good[TIESelectionFile::HeaderSize + 3] + 1))},
    };
    for (const Case& c : cases) {
        TIESelection t;
        t.SetImageSize(32, 32);
        t.SelectRect(TRect(0, 0, 4, 4));
        EXPECT_FALSE(t.LoadFromBytes(c.bytes)) << c.name;
        EXPECT_EQ(t.SelectionArea(), 16) << c.name << ": the old selection must stay";
    }
    TIESelection t;
    EXPECT_FALSE(t.LoadSelectionFromFile("/nonexistent/x.sel"));
}

// A 40 x 30 image: white, a red ring around (20, 15) with a white inside, and a red
// square in the corner that touches the ring nowhere.
TIEBitmap wandFixture() {
    TIEBitmap b(40, 30);
    b.Fill(clWhite);
    for (int y = 5; y < 25; ++y)
        for (int x = 10; x < 30; ++x) {
            // The ring is 3 pixels thick: a 20 x 20 square whose inside, columns 13 to 26 and rows
            // 8 to 21, stays white and measures 14 x 14.
            const bool ring = x < 13 || x >= 27 || y < 8 || y >= 22;
            if (ring) b.SetPixel(x, y, TColor(0x0000F0));  // red, slightly off pure
        }
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) b.SetPixel(x, y, TColor(0x0000FF));
    return b;
}

TEST(TIEMagicWandTest, ModesOnAKnownImage) {
    const TIEBitmap img = wandFixture();
    // 400 - 196 = 204 pixels. The ring's red 0xF0 is 15 below the corner's 0xFF, so tolerance 15
    // adds the corner's 9 pixels in global mode and 14 does not.
    const std::int64_t ring = 20 * 20 - 14 * 14;
    struct Case {
        const char* name;
        int x, y, tolerance;
        // Exclusive takes the connected area around the start, inclusive also what that area
        // encloses, and global matching pixels anywhere in the image.
        TIEMagicWandMode mode;
        // Grows the result by one pixel each way. The 3 x 3 corner square can only grow right and
        // down, hence 4 x 4 = 16.
        bool maxFilter;
        std::int64_t pixels;
    } cases[] = {
        {"exclusive ring", 11, 10, 0, iewExclusive, false, ring},
        {"inclusive ring fills its hole", 11, 10, 0, iewInclusive, false, 20 * 20},
        {"exact colour misses the corner", 11, 10, 0, iewGlobal, false, ring},
        {"tolerance takes the corner too", 11, 10, 15, iewGlobal, false, ring + 9},
        {"tolerance below the difference", 11, 10, 14, iewGlobal, false, ring},
        {"corner square alone", 1, 1, 20, iewExclusive, false, 9},
        {"maximum filter widens by one", 1, 1, 0, iewExclusive, true, 16},
        {"white outside", 0, 29, 0, iewExclusive, false, 40 * 30 - 20 * 20 - 9},
    };
    for (const Case& c : cases) {
        TIEBitmap mask;
        ASSERT_TRUE(TIEMagicWand::Select(img, c.x, c.y, c.tolerance, c.mode, c.maxFilter, mask)) << c.name;
        EXPECT_EQ(count(mask), c.pixels) << c.name;
        EXPECT_EQ(mask.ScanLine(c.y)[c.x], 255) << c.name;
    }
    TIEBitmap mask;
    EXPECT_FALSE(TIEMagicWand::Select(img, 40, 0, 0, iewExclusive, false, mask));
    EXPECT_FALSE(TIEMagicWand::Select(TIEBitmap(), 0, 0, 0, iewExclusive, false, mask));
}

TEST(TIEMagicWandTest, SelectionCombinesTheWand) {
    const TIEBitmap img = wandFixture();
    TIESelection s;
    // No image size was set before, so the wand takes it from the image.
    ASSERT_TRUE(s.SelectMagicWand(img, 1, 1, 0, iewExclusive, false));
    EXPECT_EQ(s.SelectionArea(), 9);
    ASSERT_TRUE(s.SelectMagicWand(img, 11, 10, 0, iewInclusive, false, iespAdd));
    EXPECT_EQ(s.SelectionArea(), 409);
    // Starts in the white hole, where the closed ring holds the area to 14 x 14, leaving 409 - 196
    // = 213.
    ASSERT_TRUE(s.SelectMagicWand(img, 20, 15, 0, iewExclusive, false, iespSubtract));
    EXPECT_EQ(s.SelectionArea(), 409 - 14 * 14);
}

}  // namespace

TEST(TIESelectionTest, CopySelectedTakesTheMaskAsAlpha) {
    TIESelection s;
    s.SetImageSize(20, 20);
    EXPECT_TRUE(s.CopySelected(TIEBitmap(20, 20)).isNull());
    s.SelectRect(TRect(2, 3, 8, 6));
    TIEBitmap layer(10, 10);
    layer.Fill(TColor(0x0000FF));
    layer.SetPixel(0, 0, TColor(0x00FF00));
    layer.AlphaFill(128);
    // The layer sits at (2, 3): its pixel (0, 0) is the selection's top-left.
    const QImage img = s.CopySelected(layer, 2, 3, true);
    ASSERT_EQ(img.size(), QSize(6, 3));
    EXPECT_EQ(qGreen(img.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 128);
    EXPECT_EQ(qRed(img.pixel(1, 0)), 255);
    // With the last argument false the layer's own alpha of 128 is ignored and only the mask
    // counts.
    EXPECT_EQ(qAlpha(s.CopySelected(layer, 2, 3, false).pixel(1, 0)), 255);
    // Outside the layer: transparent.
    const QImage shifted = s.CopySelected(layer, 5, 3, false);
    // With the layer at x = 5 and the selection at x = 2, the first three columns of the result
    // lie off the layer; column 3 is the layer's column 0.
    EXPECT_EQ(qAlpha(shifted.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(shifted.pixel(3, 0)), 255);
}

TEST(TIESelectionTest, WildInputIsClippedNotFatal) {
    TIESelection s;
    // Nothing to select on before the image size is known.
    s.SelectRect(TRect(0, 0, 10, 10));
    s.MakeSelectionFeather(5);
    s.InvertSelection();
    EXPECT_FALSE(s.Selected());
    EXPECT_FALSE(s.RestoreSelection());
    s.SetImageSize(30, 20);
    s.SelectPolygon({{-1000000, -1000000}, {1000000, -1000000}, {0, 1000000}});
    EXPECT_EQ(s.SelectionArea(), 30 * 20);
    s.SelectEllipse(TRect(-500000, -500000, 500000, 500000));
    EXPECT_EQ(s.SelectionArea(), 30 * 20);
    s.SelectRect(TRect(5, 5, 5, 50));  // no width
    EXPECT_FALSE(s.Selected());
    s.SelectRect(TRect(0, 0, 30, 20));
    s.MakeSelectionFeather(1e12);  // far wider than the image
    EXPECT_TRUE(s.Selected());
    s.MakeSelectionFeather(0);
    // Taking off even an absurdly wide feather has to bring back all 600 pixels.
    EXPECT_EQ(s.SelectionArea(), 600);
    TIEBitmap img(30, 20);
    TIEBitmap mask;
    EXPECT_TRUE(TIEMagicWand::Select(img, 0, 0, -5, iewExclusive, false, mask));
    // A negative tolerance still matches the start's own colour, which the whole unpainted bitmap
    // shares.
    EXPECT_EQ(count(mask), 600);
    EXPECT_TRUE(TIEMagicWand::Select(img, 29, 19, 999, iewInclusive, true, mask));
    EXPECT_FALSE(TIEMagicWand::Select(img, -1, 0, 10, iewGlobal, false, mask));
    // A refused start also empties the mask, so the result of the call before can't be taken for a
    // new one.
    EXPECT_TRUE(mask.IsEmpty());
}
