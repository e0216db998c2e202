// The long wavy free-hand path the report-rate bench paints, scaled down, with
// round tips of 5, 33 and 129 px reported every 16, 4 and 1 px: the layer
// after every report (what the view shows between two moves), the assistant
// mask the stroke keeps up to date, and after each release the undo record's
// bytes and the stroke mask, all folded into one hash per case and held
// against recorded hashes: the bytes are those the engine gave before its
// round ends and pieces were made cheaper (the table was taken anew for the
// four-lane hash from an engine that still gave the table of the one-lane
// hash). Variants cover the paths a cheaper round end must not
// change: alpha, erasing, a lower capacity, a selection, contour clipping,
// paper grain and a brush that changes size from dab to dab.
//
// To record the table anew (only when a change of pixels is intended), run
// the test with QM_RECORD_REPORT_RATE=1 and paste what it prints.
#include "ByteHash.h"
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kW = 720, kH = 420;

using bytehash::hashBytes;
using bytehash::mix;

// The layer, its alpha and the mask, after every report.
std::uint64_t hashBytes(std::uint64_t h, const std::vector<std::uint8_t>& bytes)
{
    return bytehash::hashBytesWide(h, bytes.data(), bytes.size());
}

// The bench's wave (amplitude 120, period 2 pi 150) over 640 px, starting
// just off the layer's left edge, reported every `every` px.
std::vector<std::pair<int, int>> wavyPath(int every)
{
    std::vector<std::pair<int, int>> path;
    for (int t = 0; t <= 640; t += every)
        path.push_back({-20 + t, 200 + static_cast<int>(std::lround(120.0 * std::sin(t / 150.0)))});
    return path;
}

struct Case {
    const char* name;
    int size;
    int rate;   // reports per 16 px of path
    bool alpha;
    std::function<void(TestLayer&, std::vector<std::uint8_t>& plane)> setup;
    std::uint64_t expected;
};

void softTip(int size)
{
    resetPaintState();
    kreSelectBrush(0);
    kreSetBrush(kbtNeon);
    auto* n = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
    n->FallofIndex = 0;
    n->LinearValue = 50;
    TkreBrushCommon* c = kreGetBrushCommon();
    c->Size = size;
    c->PrimaryColor = 0x2040C0;
    // The assistant mask takes up each stroke as it is painted.
    kreGetRenderParams()->MaskAutoUpdate = true;
}

std::uint64_t paintAndHash(const Case& k)
{
    TestLayer layer(kW, kH, k.alpha, 5);
    const int id = testSurfaceId();
    EXPECT_TRUE(layer.attach(id));
    softTip(k.size);
    const int maskStride = (kW + 3) & ~3;
    std::vector<std::uint8_t> mask(std::size_t(maskStride) * kH, 0);
    kreSetMask(mask.data(), 1);
    std::vector<std::uint8_t> plane(std::size_t(maskStride) * kH, 0);
    if (k.setup)
        k.setup(layer, plane);
    const auto path = wavyPath(16 / k.rate);
    std::uint64_t h = 0xC0FFEE;
    // Two strokes crossing each other, so the second starts on a coverage,
    // a mask and a back copy the first one used.
    for (int stroke = 0; stroke < 2; ++stroke) {
        const int dx = stroke * 9, dy = stroke * 37;
        kreHandMouseDown(0, path[0].first + dx, path[0].second + dy);
        h = hashBytes(h, layer.pixels);
        for (std::size_t i = 1; i < path.size(); ++i) {
            kreHandMouseMove(0, path[i].first + dx, path[i].second + dy);
            h = hashBytes(hashBytes(hashBytes(h, layer.pixels), layer.alpha), mask);
        }
        kreHandMouseUp(0, path.back().first + dx, path.back().second + dy);
        h = hashBytes(hashBytes(hashBytes(h, layer.pixels), layer.alpha), mask);
        const structUndoData* u = kreGetUndo();
        EXPECT_NE(u, nullptr);
        if (u) {
            h = mix(h, std::uint64_t(std::uint32_t(u->Region.Left)) | std::uint64_t(std::uint32_t(u->Region.Top)) << 32);
            h = mix(h, std::uint64_t(std::uint32_t(u->Region.Right)) | std::uint64_t(std::uint32_t(u->Region.Bottom)) << 32);
            if (u->Pixels && u->PixelsSize > 0)
                h = hashBytes(h, u->Pixels, std::size_t(u->PixelsSize));
            if (u->Alpha && u->AlphaSize > 0)
                h = hashBytes(h, u->Alpha, std::size_t(u->AlphaSize));
        }
        // The engine's own stroke mask, copied out through the assistant mask.
        std::vector<std::uint8_t> kept = mask;
        kreInternalToMask(0);
        h = hashBytes(h, mask);
        mask = kept;
    }
    kreDeleteMask();
    kreDeleteSelection();
    kreDeleteContour();
    kreDeleteSurfaceById(id);
    return h;
}

// A plane of soft diagonal bands, bottom-up like the program's masks.
void bands(std::vector<std::uint8_t>& plane, int period)
{
    const int stride = (kW + 3) & ~3;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            plane[std::size_t(kH - 1 - y) * std::size_t(stride) + std::size_t(x)] =
                static_cast<std::uint8_t>(std::abs(((x + 2 * y) % (2 * period)) - period) * 255 / period);
}

TEST(ReportRateBytes, TheWavyPathShowsAndLeavesTheRecordedBytesAtEveryRate)
{
    EngineStateGuard guard;
    using Setup = std::function<void(TestLayer&, std::vector<std::uint8_t>&)>;
    const Setup plain;
    const Setup erase = [](TestLayer&, std::vector<std::uint8_t>&) { kreGetDrawParams()->DrawMode = 2; };
    const Setup capacity = [](TestLayer&, std::vector<std::uint8_t>&) { kreGetBrushCommon()->Capacity = 45; };
    const Setup selection = [](TestLayer&, std::vector<std::uint8_t>& plane) {
        bands(plane, 40);
        kreSetSelection(plane.data(), 1);
        kreGetRenderParams()->SelClipping = true;
    };
    const Setup contour = [](TestLayer&, std::vector<std::uint8_t>& plane) {
        bands(plane, 25);
        kreSetContour(plane.data(), 1);
        kreGetRenderParams()->ContourClippingOn = true;
        kreGetRenderParams()->ContourClipping = 120;
        kreGetRenderParams()->ContourClippingRadius = 3;
    };
    const Setup chalk = [](TestLayer&, std::vector<std::uint8_t>&) { kreGetBrushCommon()->ChalkOn = true; };
    const Setup sizeVary = [](TestLayer&, std::vector<std::uint8_t>&) { kreGetBrushCommon()->SizeVary = 25; };
    const Setup quadratic = [](TestLayer&, std::vector<std::uint8_t>&) {
        static_cast<TkreBrushNeon*>(kreGetBrushSpecific())->FallofIndex = 1;
    };
    const std::vector<Case> cases = {
        {"soft", 5, 1, false, plain, 0x2dacc6c68a5ba019ull},
        {"soft", 5, 4, false, plain, 0x74f89995bdd2e202ull},
        {"soft", 5, 16, false, plain, 0x36fae2cf48029b83ull},
        {"soft", 33, 1, false, plain, 0x0c8d754e7bc2c5aeull},
        {"soft", 33, 4, false, plain, 0xc3c20c2b3e93c6e3ull},
        {"soft", 33, 16, false, plain, 0x697e08865e6af211ull},
        {"soft", 129, 1, false, plain, 0x6bfc7ae0560b2fc0ull},
        {"soft", 129, 4, false, plain, 0xb80e793fbecdc012ull},
        {"soft", 129, 16, false, plain, 0x82b4a24ea45536b7ull},
        {"alpha", 129, 16, true, plain, 0x8887882db01b57a3ull},
        {"alpha", 33, 1, true, plain, 0xb50762249239a9e1ull},
        {"erase", 129, 16, true, erase, 0xb04a6c53ffde60b8ull},
        {"capacity", 129, 16, false, capacity, 0x0faa89b2420b9d0aull},
        {"selection", 129, 16, false, selection, 0xeea546b2fbea9e82ull},
        {"selection", 33, 4, false, selection, 0x9e5f9d85f117de27ull},
        {"contour", 129, 16, false, contour, 0x9d14bc14e511ebe1ull},
        {"chalk", 33, 16, false, chalk, 0x4c2d918515c70d90ull},
        {"size vary", 129, 16, false, sizeVary, 0x56f6e3d2a97728e0ull},
        {"size vary", 33, 1, false, sizeVary, 0xdd1a482c91a182c8ull},
        {"quadratic", 129, 16, false, quadratic, 0xedf2daedcadc658full},
        {"quadratic", 200, 4, false, quadratic, 0x595dd4ee597ee632ull},
    };
    const bool record = std::getenv("QM_RECORD_REPORT_RATE") != nullptr;
    for (const Case& k : cases) {
        const std::uint64_t h = paintAndHash(k);
        if (record)
            std::printf("{\"%s\", %d, %d} 0x%016" PRIx64 "ull\n", k.name, k.size, k.rate, h);
        else
            EXPECT_EQ(h, k.expected) << k.name << " " << k.size << " px reported " << k.rate << "x";
    }
}

} // namespace
