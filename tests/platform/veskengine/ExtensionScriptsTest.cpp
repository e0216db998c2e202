// The three extension scripts run silently, as the marker, the layer menu and
// the automatic brush run them, on small images made here.

#include "VeskTestSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A smooth picture the inpainting can rebuild from the surroundings.
HostBitmap gradient(int w, int h) {
    // The values stay within a byte at the sizes used here: at 48 x 40 blue ends at 40 + 47 * 3 =
    // 181 and green at 60 + 39 * 2 = 138.
    HostBitmap b(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setBgr(x, y, uint8_t(40 + x * 3), uint8_t(60 + y * 2), 100);
    return b;
}

// Sum of the absolute differences of the three channels, from 0 for equal pixels to 765. The bytes
// are promoted to int first, so a negative difference does not wrap.
int channelDistance(const uint8_t* a, const uint8_t* b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

struct InpaintCase {
    int method;
    int radius;
};

class Inpainting : public testing::TestWithParam<InpaintCase> {
protected:
    // Each method starts from a reset engine, so that no state of one run reaches the next.
    void SetUp() override { resetEngine(); }
};

TEST_P(Inpainting, FillsTheMarkedHoleAndNothingElse) {
    const int method = GetParam().method;
    const HostBitmap original = gradient(48, 40);
    HostBitmap layer = original;
    HostBitmap marker(48, 40, 1, 0);
    // The right and bottom edges are exclusive, so the hole is 10 x 10. Mirrored top to bottom,
    // rows 10..19 of 40 would become 20..29 and miss the hole entirely.
    const int x0 = 18, y0 = 10, x1 = 28, y1 = 20;  // off centre, so a flipped hole shows
    layer.fillRect(x0, y0, x1, y1, 255, 0, 255);
    marker.fillRect(x0, y0, x1, y1, 255, 0, 0);
    // The script reads this copy while it writes to the layer. The copy also keeps the magenta
    // hole for the comparison below.
    HostBitmap snapshot = layer;

    SilentRun run;
    run.script = extensionScript("EXT OpenCV Inpainting.lua");
    run.source = &snapshot;
    run.target = &layer;
    run.sourceMask = &marker;
    // Parameters reach the script as text, for example "2, 8" for method 2 with radius 8.
    run.params = std::to_string(method) + ", " + std::to_string(GetParam().radius);
    std::string error;
    ASSERT_EQ(run.run(error), 0) << error;

    long before = 0, after = 0;
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            const bool hole = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (!hole) {
                // An assertion ends the test at the first wrong pixel; otherwise up to 1820 pixels
                // could each report a failure.
                ASSERT_EQ(channelDistance(layer.at(x, y), original.at(x, y)), 0) << "outside pixel " << x << "," << y;
                continue;
            }
            // Both sums measure the distance to the untouched gradient, before and after the fill.
            // Asking for after * 4 < before means that more than three quarters of the difference
            // must be gone.
            before += channelDistance(snapshot.at(x, y), original.at(x, y));
            after += channelDistance(layer.at(x, y), original.at(x, y));
        }
    // The magenta hole moves most of the way to the gradient around it.
    EXPECT_LT(after * 4, before) << "method " << method;
}

// The fuzzy one-step method reaches only about its radius into the hole.
INSTANTIATE_TEST_SUITE_P(AllMarkerMethods, Inpainting,
                         testing::Values(InpaintCase{0, 3}, InpaintCase{1, 3}, InpaintCase{2, 8}, InpaintCase{3, 3},
                                         InpaintCase{4, 3}, InpaintCase{5, 3}, InpaintCase{6, 3}, InpaintCase{7, 3}),
                         [](const testing::TestParamInfo<InpaintCase>& info) {
                             // Test names must be unique within the suite. Only the method goes
                             // into the name, so a second case with the same method would need its
                             // radius in it too.
                             return "Method" + std::to_string(info.param.method);
                         });

// The source is a snapshot that may no longer match the layer around the hole
// (a dragged preview, for one); the layer keeps its own pixels there.
TEST(InpaintingScript, LeavesTheTargetAloneOutsideTheHoleWhenTheSourceDiffers) {
    resetEngine();
    HostBitmap layer = gradient(48, 40);
    const HostBitmap original = layer;
    HostBitmap marker(48, 40, 1, 0);
    marker.fillRect(18, 10, 28, 20, 255, 0, 0);
    HostBitmap snapshot = layer;
    snapshot.fillRect(18, 10, 28, 20, 255, 0, 255);
    // This black block exists in the source but not in the layer. A script that copied its whole
    // result back would carry the block into the layer and fail the check outside the hole.
    snapshot.fillRect(10, 24, 16, 30, 0, 0, 0);  // near the hole, outside it
    SilentRun run;
    run.script = extensionScript("EXT OpenCV Inpainting.lua");
    run.source = &snapshot;
    run.target = &layer;
    run.sourceMask = &marker;
    run.params = "1, 3";
    std::string error;
    ASSERT_EQ(run.run(error), 0) << error;
    // The layer's own hole still shows the gradient, so a good fill may reproduce some pixels
    // exactly. One changed pixel is enough to show that the hole was written.
    int changedInside = 0;
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            const int d = channelDistance(layer.at(x, y), original.at(x, y));
            if (x >= 18 && x < 28 && y >= 10 && y < 20)
                changedInside += d != 0;
            else
                ASSERT_EQ(d, 0) << "outside pixel " << x << "," << y;
        }
    EXPECT_GT(changedInside, 0);
}

TEST(InpaintingScript, WithoutAMarkReportsTheError) {
    resetEngine();
    HostBitmap layer = gradient(20, 20);
    SilentRun run;
    run.script = extensionScript("EXT OpenCV Inpainting.lua");
    // Source and target are the same bitmap and sourceMask is left unset, so the script has no
    // region to work on and must report that.
    run.source = &layer;
    run.target = &layer;
    run.params = "1, 3";
    std::string error;
    EXPECT_NE(run.run(error), 0);
    EXPECT_EQ(error, "No marked region to fill.");
}

// --- Seamless cloning -------------------------------------------------------

HostBitmap checkerTarget() {
    // Blue wraps past 255: column 36 gives 252 and column 37 gives 259 - 256 = 3, a sharp edge.
    // Green ends at 47 * 5 = 235 without wrapping, and red alternates between 40 and 120 in
    // squares of 4 x 4.
    HostBitmap b(64, 48, 3);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            b.setBgr(x, y, uint8_t(x * 7), uint8_t(y * 5), uint8_t(((x / 4 + y / 4) % 2) * 80 + 40));
    return b;
}

HostBitmap stripedPiece(int w, int h) {
    // At 21 x 17 blue falls from 200 to 140 and green rises from 30 to 158. At 64 x 48 green
    // passes 255 and wraps, which is harmless because only differences from the background are
    // counted.
    HostBitmap b(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setBgr(x, y, uint8_t(200 - x * 3), uint8_t(30 + y * 8), uint8_t((x + y) % 3 * 50));
    return b;
}

// Mirrored top to bottom in the 48 rows of the target, rows 20..35 would become 12..27, so a
// flipped write would show up as a change outside the region.
const TVeskRect kCloneRegion{30, 20, 50, 36};  // 20 x 16

bool insideRegion(int x, int y, const TVeskRect& r) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; }

// Clones the striped piece into a fresh target and returns that target. Either pointer may be
// null; a bitmap that is given has the piece's size, 21 x 17. The check of the run is an EXPECT
// because ASSERT macros cannot be used in a function that returns a value.
HostBitmap cloneWithMode(int mode, HostBitmap* alpha, HostBitmap* mask) {
    resetEngine();
    HostBitmap layer = checkerTarget();
    HostBitmap piece = stripedPiece(21, 17);  // one column and row larger, as the marker cuts it
    SilentRun run;
    run.script = extensionScript("EXT OpenCV Seamless Cloning.lua");
    run.source = &piece;
    run.target = &layer;
    run.targetRoi = &kCloneRegion;
    run.custom = &piece;
    run.customAlpha = alpha;
    run.customMask = mask;
    run.params = std::to_string(mode);
    std::string error;
    EXPECT_EQ(run.run(error), 0) << error;
    return layer;
}

TEST(SeamlessCloning, WritesOnlyInsideTheTargetRegionAndEachModeDiffers) {
    const HostBitmap original = checkerTarget();
    // Opaque everywhere, and used as both alpha and mask, so the region is the only limit on what
    // may be written.
    HostBitmap fullAlpha(21, 17, 1, 255);
    std::vector<HostBitmap> results;
    for (int mode = 1; mode <= 3; ++mode) {
        HostBitmap result = cloneWithMode(mode, &fullAlpha, &fullAlpha);
        int changedInside = 0;
        for (int y = 0; y < result.height; ++y)
            for (int x = 0; x < result.width; ++x) {
                const int d = channelDistance(result.at(x, y), original.at(x, y));
                if (insideRegion(x, y, kCloneRegion))
                    changedInside += d != 0;
                else
                    ASSERT_EQ(d, 0) << "mode " << mode << " wrote outside at " << x << "," << y;
            }
        // The region has 20 * 16 = 320 pixels. Fewer than a third need to change, which leaves
        // room for pixels that happen to come out the same.
        EXPECT_GT(changedInside, 100) << "mode " << mode;
        results.push_back(std::move(result));
    }
    // Index 0 holds mode 1. Comparing all three pairs shows that the mode number really reaches
    // the clone.
    EXPECT_NE(results[0].data, results[1].data);
    EXPECT_NE(results[0].data, results[2].data);
    EXPECT_NE(results[1].data, results[2].data);
}

TEST(SeamlessCloning, TheAlphaLimitsTheClonedPart) {
    const HostBitmap original = checkerTarget();
    HostBitmap alpha(21, 17, 1, 0);
    // In the piece this covers columns 10..17 and rows 2..11, 80 pixels. Moved by the region's
    // corner at 30, 20 they are columns 40..47 and rows 22..31 of the target.
    alpha.fillRect(10, 2, 18, 12, 255, 0, 0);  // right part of the piece only
    // The mask is left out, so the alpha alone has to hold the clone back.
    const HostBitmap result = cloneWithMode(1, &alpha, nullptr);
    int changed = 0;
    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x) {
            const bool underAlpha = x >= kCloneRegion.Left + 10 && x < kCloneRegion.Left + 18 &&
                                    y >= kCloneRegion.Top + 2 && y < kCloneRegion.Top + 12;
            const int d = channelDistance(result.at(x, y), original.at(x, y));
            if (underAlpha)
                changed += d != 0;
            else
                ASSERT_EQ(d, 0) << "changed outside the alpha at " << x << "," << y;
        }
    EXPECT_GT(changed, 20);
}

// The common layer clone: an opaque layer as large as the background, at 0, 0.
TEST(SeamlessCloning, ALayerCoveringTheWholeBackgroundIsCloned) {
    resetEngine();
    HostBitmap background = checkerTarget();
    const HostBitmap original = background;
    HostBitmap layer = stripedPiece(background.width, background.height);
    // The region reaches all four edges of the target, so there is no background pixel around it.
    const TVeskRect whole{0, 0, background.width, background.height};
    SilentRun run;
    run.script = extensionScript("EXT OpenCV Seamless Cloning.lua");
    run.source = &layer;
    run.target = &background;
    run.targetRoi = &whole;
    run.custom = &layer;
    run.params = "1";
    std::string error;
    ASSERT_EQ(run.run(error), 0) << error;
    int changed = 0;
    // The comparison adds 1 for each pixel that differs, so this counts pixels and does not sum
    // distances.
    for (int y = 0; y < background.height; ++y)
        for (int x = 0; x < background.width; ++x) changed += channelDistance(background.at(x, y), original.at(x, y)) != 0;
    EXPECT_GT(changed, 100);
}

TEST(SeamlessCloning, RefusesAnUnknownMode) {
    resetEngine();
    HostBitmap layer = checkerTarget();
    HostBitmap piece = stripedPiece(21, 17);
    SilentRun run;
    run.script = extensionScript("EXT OpenCV Seamless Cloning.lua");
    run.source = &piece;
    run.target = &layer;
    run.targetRoi = &kCloneRegion;
    run.custom = &piece;
    // The first number past the modes 1 to 3 used above.
    run.params = "4";
    std::string error;
    EXPECT_NE(run.run(error), 0);
    EXPECT_NE(error.find("Unknown clone mode 4"), std::string::npos) << error;
    // checkerTarget gives the same pixels on each call, so a fresh one serves as the copy of the
    // untouched layer.
    EXPECT_EQ(layer.data, checkerTarget().data);
}

// --- Find contours ----------------------------------------------------------

std::vector<std::pair<std::string, std::string>> gCommands;
// The callbacks are plain functions without a pointer to the test, so they leave their results in
// globals, which SetUp empties before each test.
std::vector<std::vector<std::pair<int, int>>> gContours;

bool recordCommand(const char* command, const char* arguments) {
    gCommands.emplace_back(command, arguments);
    return true;
}

bool recordContour(void* data, int kind) {
    // The type behind data depends on kind, so this check has to come before the cast. Kind 0
    // carries points.
    if (kind != 0) return false;
    const auto* points = static_cast<const TExportPoints*>(data);
    std::vector<std::pair<int, int>> list;
    // Points holds x and y in turn and Count is the number of pairs, so point i is at 2 * i and 2
    // * i + 1. They are copied, so the record does not depend on the caller's buffer.
    for (int i = 0; i < points->Count; ++i) list.emplace_back(points->Points[2 * i], points->Points[2 * i + 1]);
    gContours.push_back(std::move(list));
    return true;
}

struct Box {
    int x0, y0, x1, y1;  // right and bottom exclusive
    bool onBorder(int x, int y) const {
        const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
        // The last column and row inside are x1 - 1 and y1 - 1 because the far edges are
        // exclusive.
        return inside && (x == x0 || x == x1 - 1 || y == y0 || y == y1 - 1);
    }
};

class FindContours : public testing::Test {
protected:
    void SetUp() override {
        resetEngine();
        gCommands.clear();
        gContours.clear();
        // The callbacks are installed for each test, since a test may replace or drop them.
        veskSetCbCommand(recordCommand);
        veskSetCbExportRawData(recordContour);
    }
    // The boxes are 20 x 15 and 25 x 22 and do not overlap, so a border point belongs to one of
    // them at most.
    const Box a{10, 5, 30, 20};
    const Box b{45, 30, 70, 52};
};

TEST_F(FindContours, ReportsTheCountThenEachContourOnItsBorder) {
    HostBitmap layer(80, 60, 3, 90);
    HostBitmap map(80, 60, 1, 0);
    map.fillRect(a.x0, a.y0, a.x1, a.y1, 255, 0, 0);
    map.fillRect(b.x0, b.y0, b.x1, b.y1, 255, 0, 0);
    const HostBitmap before = layer;

    SilentRun run;
    run.script = extensionScript("EXT OpenCV Find Contours.lua");
    run.source = &layer;
    run.target = &layer;
    run.sourceMask = &map;
    run.params = "3, 0, 1";  // external contours, every point
    std::string error;
    ASSERT_EQ(run.run(error), 0) << error;

    ASSERT_EQ(gCommands.size(), 1u);
    EXPECT_EQ(gCommands[0].first, "numcontours");
    EXPECT_EQ(gCommands[0].second, "2");
    ASSERT_EQ(gContours.size(), 2u);
    int onA = 0, onB = 0;
    for (const auto& contour : gContours) {
        // Also guards the access to contour[0] below.
        ASSERT_GE(contour.size(), 4u);
        // The first point chooses the box and all the others must lie on the same one. A contour
        // on neither border falls to b and fails there.
        const Box& box = a.onBorder(contour[0].first, contour[0].second) ? a : b;
        (&box == &a ? onA : onB) += 1;
        // In the size check further down, each corner belongs to two sides, hence the minus 4: a
        // has 40 + 30 - 4 = 66 border pixels and b has 50 + 44 - 4 = 90.
        for (const auto& [x, y] : contour) EXPECT_TRUE(box.onBorder(x, y)) << x << "," << y;
        // Every border pixel is there once (approximation "none").
        EXPECT_EQ(contour.size(), size_t(2 * (box.x1 - box.x0) + 2 * (box.y1 - box.y0) - 4));
    }
    EXPECT_EQ(onA, 1);
    EXPECT_EQ(onB, 1);
    EXPECT_EQ(layer.data, before.data);
}

TEST_F(FindContours, TracesTheImageWithoutAMapAndDropsShortContours) {
    HostBitmap layer(80, 60, 3, 0);
    layer.fillRect(a.x0, a.y0, a.x1, a.y1, 20, 200, 240);
    layer.fillRect(b.x0, b.y0, b.x1, b.y1, 250, 250, 250);
    layer.fillRect(2, 50, 4, 52, 255, 255, 255);  // a speck with a four-point contour

    SilentRun run;
    run.script = extensionScript("EXT OpenCV Find Contours.lua");
    run.source = &layer;
    run.target = &layer;
    // The first number is the fewest points a contour may have to be reported: 5 drops all three
    // shapes, and 4 in the second run keeps them.
    run.params = "5, 0, 2";  // simple approximation: a rectangle has 4 corners, the speck too
    std::string error;
    ASSERT_EQ(run.run(error), 0) << error;
    ASSERT_EQ(gCommands.size(), 1u);
    // The count is reported even when no contour is left.
    EXPECT_EQ(gCommands[0].second, "0");
    EXPECT_TRUE(gContours.empty());

    // The callback appends, so the first run's command has to go before the second run is counted.
    gCommands.clear();
    run.params = "4, 0, 2";
    ASSERT_EQ(run.run(error), 0) << error;
    ASSERT_EQ(gCommands.size(), 1u);
    EXPECT_EQ(gCommands[0].second, "3");
    EXPECT_EQ(gContours.size(), 3u);
}

TEST_F(FindContours, StopsWhenTheHostDropsTheRawDataCallback) {
    HostBitmap layer(80, 60, 3, 0);
    HostBitmap map(80, 60, 1, 0);
    map.fillRect(a.x0, a.y0, a.x1, a.y1, 255, 0, 0);
    map.fillRect(b.x0, b.y0, b.x1, b.y1, 255, 0, 0);
    veskSetCbExportRawData([](void*, int) {
        // The callback removes itself at the first of two contours. A single recorded contour
        // shows that the script stops sending then, and the return value of 0 that stopping this
        // way is not an error.
        veskSetCbExportRawData(nullptr);  // the thread was told to stop
        gContours.emplace_back();
        return true;
    });
    SilentRun run;
    run.script = extensionScript("EXT OpenCV Find Contours.lua");
    run.source = &layer;
    run.target = &layer;
    run.sourceMask = &map;
    run.params = "1, 0, 2";
    std::string error;
    ASSERT_EQ(run.run(error), 0) << error;
    EXPECT_EQ(gContours.size(), 1u);
}

}  // namespace
