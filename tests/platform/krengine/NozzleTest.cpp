// The image nozzle lays the cells of its grid along a stroke through their
// alpha, in the order its painting style says.
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace {

using Bgr = std::array<std::uint8_t, 3>;
// The image is thus 24 x 16 pixels with six cells, numbered 0 to 5 from the top left, row by row.
constexpr int kCell = 8, kRows = 2, kColumns = 3;

// Blue rises and red falls by 30 a cell, from (20, 60, 220) for cell 0 to (170, 60, 70) for cell
// 5. The six colours differ, and green 60 sets them apart from the grey ground of 128, so one
// pixel tells which cell was laid.
Bgr cellColour(int k) { return {static_cast<std::uint8_t>(20 + 30 * k), 60, static_cast<std::uint8_t>(220 - 30 * k)}; }

// SetUp leaves an opaque nozzle and a sequenced style on a grey layer. A test changes the
// parameters it is about, draws with stroke() and reads single pixels at the cells' centres.
class Nozzle : public testing::Test {
protected:
    TestLayer layer{130, 60, false};
    int id = 0;
    // The nozzle image: 2 x 3 cells of 8 x 8, cell k a solid colour, rows
    // bottom-up with 4-byte rows as the program hands it over.
    std::vector<std::uint8_t> pixels, alpha;
    int width = kColumns * kCell, height = kRows * kCell;

    void SetUp() override {
        resetPaintState();
        // Mid grey leaves room for a cell to darken blue and green and to lighten red, so partial
        // blends can be measured in either direction.
        layer.paint({0, 0, layer.width, layer.height}, 128, 128, 128);
        id = testSurfaceId();
        ASSERT_TRUE(layer.attach(id));
        makeNozzle(255);
        kreSetAction(kreActionNozzle);
        TkreNozzleParams& p = *kreGetNozzleParams();
        // Style 1 runs through the cells in order. The tests below use 2 for one fixed cell and 0
        // for a random one.
        p.PaintingStyle = 1;
        // A step of 20 with cells 8 wide leaves bare ground between neighbours, which the sequence
        // test samples.
        p.Step = 20;
        p.Capacity = 100;
        p.CellWidth = kCell;
        p.CellHeight = kCell;
        p.CellIndex = 1;
        p.Rows = kRows;
        p.Columns = kColumns;
    }
    // The nozzle and the action belong to the global engine, so they are put back here along with
    // the surface.
    void TearDown() override {
        kreDeleteNozzle();
        kreSetAction(kreActionDraw);
        kreDeleteSurfaceById(id);
    }
    void makeNozzle(std::uint8_t a) {
        // Both row lengths are rounded up to a multiple of 4: 24 * 3 = 72 bytes for colour and 24
        // for alpha, which need no padding at this size.
        const int stride = (width * 3 + 3) & ~3, aStride = (width + 3) & ~3;
        pixels.assign(static_cast<std::size_t>(stride) * height, 0);
        alpha.assign(static_cast<std::size_t>(aStride) * height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Integer division finds the cell: x = 17, y = 9 gives row 1, column 2, so cell 5.
                const Bgr c = cellColour((y / kCell) * kColumns + x / kCell);
                // y counts from the top while the buffer starts with the bottom row, so y = 0 goes
                // to buffer row 15. The alpha below is flipped alike, or the two planes would not
                // match.
                std::uint8_t* p = pixels.data() + static_cast<std::size_t>(height - 1 - y) * stride + 3 * x;
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
                alpha[static_cast<std::size_t>(height - 1 - y) * aStride + x] = a;
            }
        ASSERT_TRUE(kreSetNozzle(pixels.data(), alpha.data(), width, height, 4, 1));
    }
    Bgr pixel(int x, int y) { return {layer.at(x, y)[0], layer.at(x, y)[1], layer.at(x, y)[2]}; }
    // A stroke from x = 10 to x = 110 on row 30: cells at x = 10, 30, ..., 110.
    static void stroke() {
        // The move ends at 60, halfway between the cells at 50 and 70. The spacing has to carry
        // over into the next segment for the later cells to land on 70, 90 and 110.
        kreHandMouseDown(8, 10, 30);
        kreHandMouseMove(8, 60, 30);
        kreHandMouseUp(8, 110, 30);
    }
};

TEST_F(Nozzle, SequencedCellsFollowRowOrderFromTheIndexAndWrap) {
    const TestLayer::Snapshot before = layer.snapshot();
    stroke();
    // CellIndex 1 is the start, so the sixth cell wraps round to 0.
    const int expected[6] = {1, 2, 3, 4, 5, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pixel(10 + 20 * i, 30), cellColour(expected[i])) << "cell " << i;
    EXPECT_EQ(pixel(20, 30), (Bgr{128, 128, 128})) << "between two cells";
    EXPECT_EQ(pixel(10, 30 - 5), (Bgr{128, 128, 128})) << "above the cells";
    // Going back to the first snapshot shows that the record covers the whole stroke, not just its
    // last segment.
    CopiedUndo record(kreGetUndo());
    kreRestoreUndo(&record.record);
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(Nozzle, SingleCellAlwaysLaysTheIndexedCell) {
    kreGetNozzleParams()->PaintingStyle = 2;
    kreGetNozzleParams()->CellIndex = 4;
    stroke();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pixel(10 + 20 * i, 30), cellColour(4)) << i;
}

TEST_F(Nozzle, RandomCellsAreCellsOfTheGridInNoFixedOrder) {
    kreGetNozzleParams()->PaintingStyle = 0;
    // A step wider than a cell also keeps neighbours from overlapping, so each sampled centre
    // shows one cell's colour alone.
    kreGetNozzleParams()->Step = 9;   // 12 cells along the stroke
    stroke();
    std::set<int> seen;
    for (int i = 0; i * 9 <= 100; ++i) {
        const Bgr p = pixel(10 + 9 * i, 30);
        int found = -1;
        for (int k = 0; k < 6; ++k)
            if (p == cellColour(k)) found = k;
        ASSERT_GE(found, 0) << "not a cell's colour at " << 10 + 9 * i;
        seen.insert(found);
    }
    // If the draws are uniform, twelve of them hit fewer than three of six cells about 3 times in
    // 100,000, so a fixed or alternating choice fails while chance hardly ever does.
    EXPECT_GE(seen.size(), 3u);
}

TEST_F(Nozzle, CellsAreLaidThroughTheirAlphaAndTheCapacity) {
    makeNozzle(128);
    kreGetNozzleParams()->PaintingStyle = 2;
    kreGetNozzleParams()->CellIndex = 0;
    stroke();
    const Bgr c = cellColour(0);
    // An alpha of 128 is about half: blue goes from 128 to (128 + 20) / 2 = 74. The tolerance of 1
    // takes up 128 / 255 not being exactly one half.
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(pixel(30, 30)[static_cast<std::size_t>(ch)], (128 + c[static_cast<std::size_t>(ch)]) / 2, 1);
    CopiedUndo record(kreGetUndo());   // the stroke committed itself: undo it
    kreRestoreUndo(&record.record);
    makeNozzle(255);
    // With the alpha opaque again, the capacity alone sets the blend: a quarter of the way from
    // 128 to 20 gives 101 for blue.
    kreGetNozzleParams()->Capacity = 25;
    stroke();
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(pixel(30, 30)[static_cast<std::size_t>(ch)], 128 + (c[static_cast<std::size_t>(ch)] - 128) / 4, 1);
}

TEST_F(Nozzle, EmptyGridsNoNozzleAndWildValuesLayNothing) {
    const TestLayer::Snapshot before = layer.snapshot();
    TkreNozzleParams& p = *kreGetNozzleParams();
    // Runs both ways of drawing, the mouse stroke and the line call, against the same untouched
    // snapshot.
    auto check = [&](const char* what) {
        stroke();
        EXPECT_FALSE(kreDrawLine(5, 5, 120, 50)) << what;
        EXPECT_EQ(layer.snapshot(), before) << what;
    };
    p.Rows = 0;
    check("no rows");
    // Each bad value is put right before the next is set, so a check has a single cause for laying
    // nothing.
    p.Rows = kRows;
    p.Columns = -3;
    check("negative columns");
    p.Columns = kColumns;
    p.CellWidth = 0.0f;
    check("zero-width cells");
    p.CellWidth = kCell;
    p.Capacity = 0;
    check("no capacity");
    p.Capacity = 100;
    kreDeleteNozzle();
    check("no nozzle");
    // A missing alpha plane or a zero width is refused, and the check after it shows that neither
    // call left a usable nozzle behind.
    EXPECT_FALSE(kreSetNozzle(pixels.data(), nullptr, width, height, 4, 1));
    EXPECT_FALSE(kreSetNozzle(pixels.data(), alpha.data(), 0, height, 4, 1));
    check("refused nozzles");

    // Out-of-range values are clamped or wrapped, never read outside the image.
    makeNozzle(255);
    p.CellIndex = -7;
    p.Step = 0;
    p.Rows = 1000;
    p.Columns = 1000;
    p.CellWidth = 1e30f;
    p.CellHeight = std::nanf("");
    stroke();
    p.CellHeight = 3.5f;
    p.CellWidth = 100.0f;
    p.Step = 1000000;
    p.PaintingStyle = 77;
    stroke();
    // The ends lie 4,000,000,000 apart, more than a signed 32-bit difference can hold
    // (2,147,483,647).
    kreHandMouseDown(8, -2000000000, 30);
    kreHandMouseUp(8, 2000000000, 30);
}

// The selection holds cells back when the render block clips to it.
TEST_F(Nozzle, TheSelectionHoldsCellsBackWhenClipping) {
    kreGetNozzleParams()->PaintingStyle = 2;
    kreGetNozzleParams()->CellIndex = 2;
    const int maskStride = (layer.width + 3) & ~3;
    std::vector<std::uint8_t> selection(static_cast<std::size_t>(maskStride) * layer.height, 0);
    // Columns 0 to 59 are selected, in bottom-up rows of 132 bytes. Cells at 10, 30 and 50 fall
    // inside, those at 70, 90 and 110 outside.
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < 60; ++x) selection[static_cast<std::size_t>(layer.height - 1 - y) * maskStride + x] = 255;
    kreSetSelection(selection.data(), 1);
    kreGetRenderParams()->SelClipping = true;
    kreHandMouseDown(8, 10, 30);
    kreHandMouseUp(8, 110, 30);
    EXPECT_EQ(pixel(10, 30), cellColour(2)) << "selected";
    EXPECT_EQ(pixel(50, 30), cellColour(2)) << "selected";
    EXPECT_EQ(pixel(70, 30), (Bgr{128, 128, 128})) << "outside the selection";
    CopiedUndo record(kreGetUndo());
    kreRestoreUndo(&record.record);

    // The selection stays set for this second stroke, so the cell at 70 shows that the switch, not
    // the selection's presence, decides.
    kreGetRenderParams()->SelClipping = false;
    kreHandMouseDown(8, 10, 30);
    kreHandMouseUp(8, 110, 30);
    EXPECT_EQ(pixel(70, 30), cellColour(2)) << "no clipping asked for";
    // TearDown does not drop the selection, so the test does.
    kreDeleteSelection();
}

// A stroke still open when the action changes is ended where it stands: its
// record covers what it laid and the next stroke starts clean.
TEST_F(Nozzle, AStrokeOpenWhenTheActionChangesIsEnded) {
    const TestLayer::Snapshot before = layer.snapshot();
    kreHandMouseDown(8, 10, 30);
    kreHandMouseMove(8, 60, 30);
    kreSetAction(kreActionDraw);
    EXPECT_EQ(layer.back(), layer.snapshot()) << "committed at its end";
    CopiedUndo record(kreGetUndo());
    // Cells were laid at 10, 30 and 50, each reaching 4 to either side, so the region has to span
    // at least 6 to 54.
    EXPECT_LE(record.record.Region.Left, 10 - 4);
    EXPECT_GE(record.record.Region.Right, 50 + 4);
    kreRestoreUndo(&record.record);
    EXPECT_EQ(layer.snapshot(), before);
    kreHandMouseMove(8, 110, 30);   // a late move of the ended stroke paints nothing
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(Nozzle, FiguresLayCellsAlongTheirOutline) {
    kreGetNozzleParams()->PaintingStyle = 2;
    kreGetNozzleParams()->CellIndex = 5;
    EXPECT_TRUE(kreDrawLine(10, 20, 110, 20));
    // The line is 100 long, so step 20 puts six cells on it, both ends included.
    for (int x = 10; x <= 110; x += 20) EXPECT_EQ(pixel(x, 20), cellColour(5)) << x;
}

} // namespace
