// The tessellation preview: accept and discard, redraws that keep the sites,
// the adaptive sites and the display modes, and absurd settings.
#include "FilterTestImage.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <limits>
#include <set>

namespace {

// Shared baseline: each test overrides only the fields it is about. Edge type and blur radius are
// 0 here, so cells stay flat and their colours can be counted.
TkreTessellationParams plainParams()
{
    TkreTessellationParams p{};
    p.DisplayMode = 0;
    p.Iterations = 6;
    p.StartSites = 12;
    p.EndSites = 60;
    p.FixedFactor = 2.2f;
    p.LevelError = 4;
    p.EdgeType = 0;
    p.BlurRadius = 0;
    p.EdgeColor = 0x00FF00;
    p.EdgeWidth = 1;
    return p;
}

// Google Test builds a new fixture for each test, so every test starts with its own 90 x 70 layer.
// A row holds 270 bytes of pixels and is padded to 272.
class Tessellation : public testing::Test {
protected:
    TestLayer layer{90, 70, false};
    int id = 0;

    void SetUp() override
    {
        resetPaintState();
        // The photo goes in before the surface is attached, so that the back copy starts out equal
        // to the layer. Tests that write pixels later must call kreSyncBackSurface themselves.
        fillPhoto(layer, 11);
        id = testSurfaceId();
        ASSERT_TRUE(layer.attach(id));
        // The dialog's own settings while it is open.
        kreGetRenderParams()->CommitAfterApply = false;
        kreGetRenderParams()->RecordUndo = false;
    }

    // Reads the live layer, so it describes the latest render. It visits pixels only, never the
    // row padding, and two cells of equal colour count once; the result is therefore a lower bound
    // on the number of flat cells.
    std::size_t distinctColours()
    {
        std::set<std::uint32_t> s;
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x) {
                const std::uint8_t* p = layer.at(x, y);
                // Packs B, G, R into one 24-bit key: bytes 1, 2, 3 give 1 + 512 + 196608 =
                // 0x030201.
                s.insert(static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)));
            }
        return s.size();
    }
};

TEST_F(Tessellation, DiscardRestoresTheLayerByteForByte)
{
    const auto before = layer.snapshot();
    TkreTessellationParams p = plainParams();
    ASSERT_TRUE(kreProcTessellation(&p));
    // Without this check a preview that drew nothing would also pass the final comparison.
    EXPECT_NE(layer.snapshot(), before);
    EXPECT_EQ(layer.back(), before);   // a preview: nothing committed
    kreSetUndoRect(nullptr, 0);
    kreRollback();
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(Tessellation, AcceptCommitsAndItsRecordUndoesIt)
{
    const auto before = layer.snapshot();
    TkreTessellationParams p = plainParams();
    p.DisplayMode = 2;
    ASSERT_TRUE(kreProcTessellation(&p));
    // Taken while the mosaic is still a preview, to check that the commit moves exactly these
    // bytes into the back copy.
    const auto mosaic = layer.snapshot();
    kreSetUndoRect(nullptr, 1);
    // The record is copied deeply before the commit. Its pointers then lead into the copy's own
    // vectors, so the undo below does not rely on the engine keeping its buffers unchanged.
    CopiedUndo record(kreGetUndo());
    kreCommit();
    EXPECT_EQ(layer.back(), mosaic);
    kreRestoreUndo(&record.record);
    EXPECT_EQ(layer.snapshot(), before);
}

TEST_F(Tessellation, RedrawKeepsTheSitesAndChangesOnlyTheDisplay)
{
    TkreTessellationParams p = plainParams();
    ASSERT_TRUE(kreProcTessellation(&p));
    const auto voronoi = layer.snapshot();
    EXPECT_LE(distinctColours(), static_cast<std::size_t>(p.EndSites));   // one flat colour a cell, the corners' cells counted
    p.DisplayMode = 1;
    ASSERT_TRUE(kreProcTessellRedraw(&p));
    const auto delaunay = layer.snapshot();
    EXPECT_NE(delaunay, voronoi);
    // The site settings do not matter to a redraw: the same cells come back.
    p.DisplayMode = 0;
    p.StartSites = 3;
    p.EndSites = 5;
    p.Iterations = 0;
    ASSERT_TRUE(kreProcTessellRedraw(&p));
    EXPECT_EQ(layer.snapshot(), voronoi);
    // A fresh tessellation with the first settings makes the same sites again.
    kreRollback();
    // The site settings were overwritten with 3, 5 and 0 above, so they must be put back before
    // the sites can match.
    p = plainParams();
    p.DisplayMode = 1;
    ASSERT_TRUE(kreProcTessellation(&p));
    // Compares a full run in display mode 1 with the earlier redraw in that mode, which checks
    // both that the sites are repeatable and that the two entry points draw alike.
    EXPECT_EQ(layer.snapshot(), delaunay);
}

TEST_F(Tessellation, EndSitesLimitsTheCellsCornersIncluded)
{
    // A busy layer, so every round splits cells up to the limit.
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            std::uint8_t* q = layer.at(x, y);
            // The remainders make neighbouring pixels jump: x = 10, y = 20 gives 2190 % 256 = 142
            // here, then 104 and 120 for the other channels.
            q[0] = static_cast<std::uint8_t>((x * 37 + y * 91) % 256);
            q[1] = static_cast<std::uint8_t>((x * x + y * 13) % 256);
            q[2] = static_cast<std::uint8_t>((x * y * 7) % 256);
        }
    // The loop wrote straight into the attached layer, so the back copy still holds the photo.
    // Syncing makes the pattern the state that each rollback below returns to.
    kreSyncBackSurface();
    // The pairs cover ordinary growth, a start already at the limit, and a limit of 3, which is
    // below the layer's four corners.
    for (const auto& [start, end] : {std::pair{12, 40}, std::pair{40, 40}, std::pair{2, 3}}) {
        TkreTessellationParams p = plainParams();
        p.StartSites = start;
        p.EndSites = end;
        p.Iterations = 20;
        p.LevelError = 0;
        ASSERT_TRUE(kreProcTessellation(&p));
        EXPECT_LE(distinctColours(), static_cast<std::size_t>(end)) << start << ".." << end;
        if (end == 40) {
            // A lower bound, so that a nearly uniform result cannot pass. It is 30 and not 40
            // because cells may share a colour; the 2..3 case could never reach it.
            EXPECT_GE(distinctColours(), 30u);
        }
        kreRollback();
    }
}

TEST_F(Tessellation, EdgesAndBlurChangeTheRedraw)
{
    TkreTessellationParams p = plainParams();
    p.DisplayMode = 1;
    ASSERT_TRUE(kreProcTessellation(&p));
    const auto plain = layer.snapshot();
    p.EdgeType = 1;
    // Pure green reads the same with red and blue swapped, so the count below does not depend on
    // the channel order of the setting.
    p.EdgeColor = 0x00FF00;   // green edges
    p.EdgeWidth = 2;
    ASSERT_TRUE(kreProcTessellRedraw(&p));
    int green = 0;
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) green += layer.at(x, y)[1] == 255 && layer.at(x, y)[0] == 0 && layer.at(x, y)[2] == 0;
    EXPECT_GT(green, 100);
    for (int edge : {2, 3}) {
        p.EdgeType = edge;
        ASSERT_TRUE(kreProcTessellRedraw(&p));
        EXPECT_NE(layer.snapshot(), plain) << edge;
    }
    // Edges go off first, so that edge pixels add nothing to the colour count. Blurring mixes
    // colours across cell borders, which should take the count far past the 60 sites.
    p.EdgeType = 0;
    p.BlurRadius = 3;
    ASSERT_TRUE(kreProcTessellRedraw(&p));
    EXPECT_GT(distinctColours(), 200u);
}

TEST_F(Tessellation, MoreSitesFollowTheImageMoreClosely)
{
    // Taken before the first preview, so both runs are measured against the untouched photo.
    const cv::Mat input = topDown(layer);
    double error[2];
    int i = 0;
    for (int end : {15, 400}) {
        TkreTessellationParams p = plainParams();
        p.EndSites = end;
        p.LevelError = 0;
        p.Iterations = 10;
        p.DisplayMode = 2;
        ASSERT_TRUE(kreProcTessellation(&p));
        // Sum of absolute differences over all pixels and channels; slot 0 is for 15 sites, slot 1
        // for 400.
        error[i++] = cv::norm(topDown(layer), input, cv::NORM_L1);
        kreRollback();
    }
    // Asks for a clear gain, not just any: an error of 1000 with few sites must fall below 800
    // with many.
    EXPECT_LT(error[1], error[0] * 0.8);
}

TEST_F(Tessellation, SitesGoWhereTheDetailIs)
{
    // Left half flat, right half busy: with the error level above zero the flat
    // half stays one colour and the busy half gets many cells.
    layer.paint({0, 0, 45, layer.height}, 90, 120, 150);
    kreSyncBackSurface();
    TkreTessellationParams p = plainParams();
    p.StartSites = 4;
    p.EndSites = 120;
    p.LevelError = 2;
    p.Iterations = 12;
    ASSERT_TRUE(kreProcTessellation(&p));
    // The flat area ends at x = 45 but the left set stops at x = 40, which leaves a margin for
    // cells that straddle the border and mix both halves.
    std::set<std::uint32_t> left, right;
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            const std::uint8_t* q = layer.at(x, y);
            (x < 40 ? left : right).insert(static_cast<std::uint32_t>(q[0] | (q[1] << 8) | (q[2] << 16)));
        }
    // Integer division: 43 colours on the right allow at most 9 on the left. The left has at least
    // one, so the right needs at least 8.
    EXPECT_LT(left.size(), right.size() / 4);
}

TEST_F(Tessellation, AbsurdSettingsAreClampedAndNothingRunsAway)
{
    TkreTessellationParams p{};
    p.DisplayMode = 99;
    p.Iterations = 1000000000;
    p.StartSites = -5;
    p.EndSites = 1000000000;
    // Every ordered comparison with NaN is false, so a plain minimum and maximum test would let it
    // through.
    p.FixedFactor = std::numeric_limits<float>::quiet_NaN();
    p.LevelError = -7;
    p.EdgeType = 42;
    // Doubling this radius for a kernel width already overflows a 32-bit int.
    p.BlurRadius = 1 << 30;
    p.EdgeWidth = -3;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(kreProcTessellation(&p));
    // A valid edge type this time, so that the huge width is not passed over just because the type
    // is unknown. The other absurd values stay in place.
    p.EdgeType = 1;
    p.EdgeWidth = 1 << 30;
    EXPECT_TRUE(kreProcTessellRedraw(&p));
    // One limit for both calls together. It is checked after they return, so it catches slow work
    // but cannot stop an endless loop.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(kreProcTessellation(nullptr));
    EXPECT_FALSE(kreProcTessellRedraw(nullptr));
}

// Xor, then multiply, with unsigned wraparound, so byte order matters. The recorded hashes hold
// only for this exact start value and multiplier; changing either invalidates the whole table.
std::uint64_t hashOf(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const std::uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// Every display, edge type and blur, on a layer with padded rows and on one large enough
// for the sites to be placed on a smaller copy: the mosaic, byte for byte, as recorded,
// and the back copy (the layer before the preview) untouched.
TEST(TessellationPixels, EveryDisplayEdgeAndBlurAsRecorded)
{
    struct Size {
        int w, h, endSites;
        std::uint64_t hashes[3][4][2];   // display, edge type, blur 0 / 2
    };
    const Size sizes[] = {
        {91, 67, 60,
         {{{0x4139ed394aeb3ffaull, 0x96c1490f43a4b055ull},
           {0x287b0bc11fe21f2dull, 0xeb06f5c80792984eull},
           {0xe5b84b919ec52693ull, 0xa0b6a0c7f374d262ull},
           {0x001b24252450a805ull, 0x38857d32822819aaull}},
          {{0xf5e344c865c9b84aull, 0x9c456cb5747ca79aull},
           {0x175cfaf8ad7f5e8cull, 0x7a20d1eeaaaf8facull},
           {0x076409e55f27e930ull, 0xa3ad5443177e805aull},
           {0x1dec860a7fb709d6ull, 0xb03a6f4816c00b0full}},
          {{0x56fa1000ff97e9bbull, 0x98c9ae06c7e08381ull},
           {0x6b98f228ef9b4e64ull, 0x2429056de98f0fa0ull},
           {0xe12c596cbd6ec82cull, 0x1572dee38042568dull},
           {0xc1a2ac51d86818d9ull, 0xc4f6fe0e471c185aull}}}},
        {1101, 601, 400,
         {{{0x7eb904913bf38428ull, 0xb8e10544aebffc27ull},
           {0x6462013549009285ull, 0x27b6bc5c3d633d05ull},
           {0xc42b20aaf171d342ull, 0xf6af56e617782489ull},
           {0x11e2e7d43a266540ull, 0x40dc966ba93a8142ull}},
          {{0xf4e0fa3d56872446ull, 0xe3cda7eb81a1a740ull},
           {0xdc3108f557718b30ull, 0x78ec4620c34af44eull},
           {0x4251476746414c91ull, 0x36ed8bb1096b95fbull},
           {0x04d79da6a62588a5ull, 0x4d5dd9aef981aaaaull}},
          {{0xca7465b665d6694bull, 0x22d520f78f4976f0ull},
           {0x57ddf3759ea692f3ull, 0x1bafe704ec92bd25ull},
           {0x4aa14f35938a4795ull, 0x4e815e2562ae3c78ull},
           {0x4c3e3ac7322e1036ull, 0xaa8501ad21d11de5ull}}}},
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.w);
        resetPaintState();
        // Brush settings are process-wide, so they are pinned here; any display or edge that draws
        // with the brush then gives the same bytes whatever ran before.
        TkreBrushCommon* brush = kreGetBrushCommon();
        brush->Size = 3;
        brush->Capacity = 70;
        brush->PrimaryColor = 0x2040C0;
        TestLayer layer(size.w, size.h, false);
        fillPhoto(layer, 5);
        ASSERT_TRUE(layer.attach(testSurfaceId()));
        kreGetRenderParams()->CommitAfterApply = false;
        kreGetRenderParams()->RecordUndo = false;
        const auto before = layer.snapshot();
        TkreTessellationParams p = plainParams();
        p.EndSites = size.endSites;
        p.EdgeColor = 0x3366CC;
        p.EdgeWidth = 2;
        // The sites are made once per size; the 3 x 4 x 2 = 24 combinations below are all redraws
        // of them.
        ASSERT_TRUE(kreProcTessellation(&p));
        for (int display = 0; display < 3; ++display)
            for (int edge = 0; edge < 4; ++edge)
                for (int blur = 0; blur < 2; ++blur) {
                    SCOPED_TRACE(testing::Message() << "display " << display << " edge " << edge << " blur " << blur);
                    p.DisplayMode = display;
                    p.EdgeType = edge;
                    p.BlurRadius = blur * 2;
                    ASSERT_TRUE(kreProcTessellRedraw(&p));
                    // The hash covers row padding too: 91 pixels take 273 bytes in a 276-byte row,
                    // so a stray write into the last 3 shows up. Display 1, edge 2, radius 2 looks
                    // up hashes[1][2][1].
                    EXPECT_EQ(hashOf(layer.snapshot().pixels), size.hashes[display][edge][blur]);
                    EXPECT_EQ(layer.back(), before);
                }
        kreRollback();
        EXPECT_EQ(layer.snapshot(), before);
    }
}

// The blur, small to the largest, is the blur of the whole unblurred mosaic at once, byte
// for byte, on a layer tall enough to be blurred in several parts.
TEST(TessellationPixels, TheBlurIsThatOfTheWholeMosaic)
{
    resetPaintState();
    TestLayer layer(1101, 601, false);
    fillPhoto(layer, 9);
    ASSERT_TRUE(layer.attach(testSurfaceId()));
    kreGetRenderParams()->CommitAfterApply = false;
    kreGetRenderParams()->RecordUndo = false;
    TkreTessellationParams p = plainParams();
    p.EndSites = 300;
    p.DisplayMode = 2;
    ASSERT_TRUE(kreProcTessellation(&p));
    // A view over the layer's own bytes, not a copy, so it shows each later redraw. The clone
    // below is what keeps the unblurred mosaic.
    const cv::Mat stored(layer.height, layer.width, CV_8UC3, layer.pixels.data(), static_cast<std::size_t>(layer.stride));
    const cv::Mat mosaic = stored.clone();
    for (int radius : {1, 7, 50}) {
        SCOPED_TRACE(radius);
        cv::Mat expected;
        // Radii 1, 7 and 50 give kernels of 3, 15 and 101. A sigma of 0 lets OpenCV derive it from
        // the kernel size, for example 15.5 for radius 50. The source is always the unblurred
        // mosaic, so blurs must not build up from one redraw to the next.
        cv::GaussianBlur(mosaic, expected, cv::Size(2 * radius + 1, 2 * radius + 1), 0, 0, cv::BORDER_REPLICATE);
        p.BlurRadius = radius;
        ASSERT_TRUE(kreProcTessellRedraw(&p));
        // The largest single difference must be zero, so one byte off by one fails.
        EXPECT_EQ(cv::norm(stored, expected, cv::NORM_INF), 0.0);
    }
    kreRollback();
}

TEST(TessellationRedraw, NeedsATessellationOfThisSurface)
{
    resetPaintState();
    TestLayer a(30, 20, false), b(30, 20, false);
    const int ida = testSurfaceId(), idb = testSurfaceId();
    ASSERT_TRUE(a.attach(ida));
    ASSERT_TRUE(b.attach(idb));
    TkreTessellationParams p = plainParams();
    // Attaching b left it current, so a has to be selected again before it is tessellated.
    ASSERT_TRUE(kreSelectSurfaceById(ida));
    ASSERT_TRUE(kreProcTessellation(&p));
    ASSERT_TRUE(kreSelectSurfaceById(idb));
    const auto before = b.snapshot();
    // Only a has been tessellated. The redraw must refuse rather than draw a's cells into b, and
    // must leave b's pixels alone.
    EXPECT_FALSE(kreProcTessellRedraw(&p));
    EXPECT_EQ(b.snapshot(), before);
    // Test ids count up from 0x10001, so -1 matches neither layer and the call after it has no
    // surface to work on.
    kreSelectSurfaceById(-1);
    EXPECT_FALSE(kreProcTessellation(&p));
}

} // namespace
