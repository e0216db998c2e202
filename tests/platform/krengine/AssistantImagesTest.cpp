// The assistant images the program lends a surface (mask, contour, stencil,
// sidekick), the selection as a stroke clip, and the drop shadow.
#include "PaintTestState.h"
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bgr = std::array<std::uint8_t, 3>;

// An 8-bit plane laid out as the program hands it over: bottom row first, rows padded to 4 bytes.
struct Plane {
    int width, height, stride;
    std::vector<std::uint8_t> bytes;
    Plane(int w, int h, std::uint8_t v = 0) : width(w), height(h), stride((w + 3) & ~3), bytes(std::size_t(stride) * h, v) {}
    std::uint8_t& at(int x, int y) { return bytes[std::size_t(height - 1 - y) * stride + x]; }
    std::uint8_t* data() { return bytes.data(); }
};

class AssistantImages : public testing::Test {
protected:
    TestLayer layer{48, 32, false};
    int id = testSurfaceId();
    int otherId = testSurfaceId();

    void SetUp() override {
        resetPaintState();
        layer.paint({0, 0, layer.width, layer.height}, 128, 128, 128);
        ASSERT_TRUE(layer.attach(id));
        kreGetBrushCommon()->Size = 7;
    }
    void TearDown() override {
        kreDeleteMask();
        kreDeleteContour();
        kreDeleteSidekick();
        kreSetStencil(nullptr, 0, 0, 4, 1);
        kreDeleteSelection();
        kreGetShadowParams()->ShadowType = 0;
    }
    Bgr pixel(int x, int y) { return {layer.at(x, y)[0], layer.at(x, y)[1], layer.at(x, y)[2]}; }
    bool untouched(int x, int y) { return pixel(x, y) == Bgr{128, 128, 128}; }
    // A horizontal stroke along row y from x0 to x1 (red, hard, 7 px).
    void strokeAcross(int y, int x0, int x1) {
        kreHandMouseDown(0, x0, y);
        kreHandMouseMove(0, (x0 + x1) / 2, y);
        kreHandMouseUp(0, x1, y);
    }
};

// ---- the setters: borrowed memory, inverted in place

struct InvertCase {
    std::string name;
    int bytesPerPixel;
    std::function<void(std::uint8_t*)> handOver;
    std::function<void()> invert;
    std::function<void()> drop;
};
void PrintTo(const InvertCase& c, std::ostream* os) { *os << c.name; }

class InvertInPlace : public AssistantImages, public testing::WithParamInterface<InvertCase> {};

TEST_P(InvertInPlace, InvertsEveryPixelOfTheProgramsBufferAndNothingBeyondIt) {
    const InvertCase& c = GetParam();
    const int stride = (layer.width * c.bytesPerPixel + 3) & ~3;
    // One guard row beyond the image: the engine must not write it.
    std::vector<std::uint8_t> buffer(std::size_t(stride) * (layer.height + 1), 0);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<std::uint8_t> before = buffer;
    c.handOver(buffer.data());
    c.invert();
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width * c.bytesPerPixel; ++x) {
            const std::size_t i = std::size_t(y) * stride + x;
            ASSERT_EQ(buffer[i], 255 - before[i]) << x << "," << y;
        }
    for (std::size_t i = std::size_t(stride) * layer.height; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], before[i]);
    c.invert();
    EXPECT_EQ(buffer, before);
    // After the delete the buffer is no longer the engine's.
    c.drop();
    c.invert();
    EXPECT_EQ(buffer, before);
}

INSTANTIATE_TEST_SUITE_P(
    Setters, InvertInPlace,
    testing::Values(InvertCase{"Mask", 1, [](std::uint8_t* p) { kreSetMask(p, 1); }, [] { kreInvertMask(); }, [] { kreDeleteMask(); }},
                    InvertCase{"Contour", 1, [](std::uint8_t* p) { kreSetContour(p, 1); }, [] { kreInvertContour(); },
                               [] { kreDeleteContour(); }},
                    InvertCase{"Sidekick", 3, [](std::uint8_t* p) { kreSetSidekick(p, 1); }, [] { kreInvertSidekick(); },
                               [] { kreDeleteSidekick(); }},
                    InvertCase{"Stencil", 1, [](std::uint8_t* p) { kreSetStencil(p, 48, 32, 4, 1); }, [] { kreInvertStencil(); },
                               [] { kreSetStencil(nullptr, 0, 0, 4, 1); }}),
    [](const testing::TestParamInfo<InvertCase>& i) { return i.param.name; });

TEST_F(AssistantImages, StencilKeepsItsOwnSize) {
    // A 5 x 3 stencil: rows of 8 bytes; the ninth byte of a row is padding and stays.
    std::vector<std::uint8_t> st(8 * 3, 10);
    kreSetStencil(st.data(), 5, 3, 4, 1);
    kreInvertStencil();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(st[std::size_t(y) * 8 + x], x < 5 ? 245 : 10) << x << "," << y;
}

TEST_F(AssistantImages, ImagesBelongToTheSurfaceTheyWereGivenFor) {
    Plane mask(layer.width, layer.height, 0);
    kreSetMask(mask.data(), 1);
    TestLayer other(20, 20, false);
    ASSERT_TRUE(other.attach(otherId));
    kreInvertMask();   // the other surface has no mask
    EXPECT_EQ(mask.at(0, 0), 0);
    kreDeleteSurfaceById(otherId);
    ASSERT_TRUE(kreSelectSurfaceById(id));
    kreInvertMask();
    EXPECT_EQ(mask.at(0, 0), 255);
}

TEST_F(AssistantImages, SettersWithoutASurfaceOrWithBadSizesChangeNothing) {
    std::vector<std::uint8_t> st(64, 0);
    kreSetStencil(st.data(), -4, 4, 4, 1);
    kreSetStencilPositionStatus(0, 0, true);
    kreInvertStencil();   // no stencil was taken
    EXPECT_EQ(st, std::vector<std::uint8_t>(64, 0));
    kreSetStencil(st.data(), 4, 0, 4, 1);
    kreInvertStencil();
    EXPECT_EQ(st, std::vector<std::uint8_t>(64, 0));
    // Extreme positions do not overflow the placement.
    kreSetStencil(st.data(), 4, 4, 4, 1);
    kreSetStencilPositionStatus(2147483647, -2147483647 - 1, true);
    strokeAcross(16, 5, 40);
    EXPECT_FALSE(untouched(20, 16));
    kreSetMask(nullptr, 1);
    kreInvertMask();
    kreInvertSidekick();
    kreInvertContour();
}

// ---- clipping of strokes

TEST_F(AssistantImages, SelectionClipsAStrokeAndWeighsItAtAFeatheredEdge) {
    Plane sel(layer.width, layer.height, 0);
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) sel.at(x, y) = x < 20 ? 255 : (x < 24 ? 128 : 0);
    kreSetSelection(sel.data(), 1);
    kreGetRenderParams()->SelClipping = true;
    strokeAcross(16, 4, 44);
    EXPECT_EQ(pixel(10, 16), (Bgr{0, 0, 255}));   // fully selected: full paint
    // Feathered: half way between the grey and the red.
    EXPECT_NEAR(pixel(22, 16)[2], 128 + (255 - 128) * 128 / 255, 2);
    EXPECT_NEAR(pixel(22, 16)[0], 128 - 128 * 128 / 255, 2);
    for (int y = 0; y < layer.height; ++y)
        for (int x = 24; x < layer.width; ++x) ASSERT_TRUE(untouched(x, y)) << x << "," << y;
    // Without clipping the same stroke crosses the edge.
    kreGetRenderParams()->SelClipping = false;
    strokeAcross(16, 4, 44);
    EXPECT_EQ(pixel(30, 16), (Bgr{0, 0, 255}));
}

TEST_F(AssistantImages, ContourStopsAStrokeAtAWall) {
    Plane contour(layer.width, layer.height, 0);
    for (int y = 0; y < layer.height; ++y) contour.at(24, y) = 255;   // a wall down column 24
    kreSetContour(contour.data(), 1);
    TkreRenderParams& r = *kreGetRenderParams();
    r.ContourClippingOn = true;
    r.ContourClipping = 100;
    r.ContourClippingRadius = 2;
    // Dabs left of the wall paint up to it; their tips do not reach past it.
    strokeAcross(16, 8, 22);
    EXPECT_EQ(pixel(20, 16), (Bgr{0, 0, 255}));
    for (int y = 0; y < layer.height; ++y)
        for (int x = 25; x < layer.width; ++x) ASSERT_TRUE(untouched(x, y)) << x << "," << y;
    r.ContourClippingOn = false;
    strokeAcross(16, 8, 22);
    EXPECT_FALSE(untouched(25, 16));
}

TEST_F(AssistantImages, StencilHoldsPaintBackWhereOpaqueOnlyWhileActive) {
    // A 10 x 10 stencil placed at (15, 11): opaque left half, clear right half.
    Plane st(10, 10, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x) st.at(x, y) = 255;
    kreSetStencil(st.data(), 10, 10, 4, 1);
    kreSetStencilPositionStatus(15, 11, true);
    strokeAcross(16, 4, 44);
    EXPECT_EQ(pixel(10, 16), (Bgr{0, 0, 255}));   // outside the stencil
    for (int x = 15; x < 20; ++x) EXPECT_TRUE(untouched(x, 16)) << x;   // held back
    EXPECT_EQ(pixel(22, 16), (Bgr{0, 0, 255}));   // the stencil's clear part
    // Inactive: it holds nothing back.
    kreSetStencilPositionStatus(15, 11, false);
    strokeAcross(16, 4, 44);
    EXPECT_EQ(pixel(17, 16), (Bgr{0, 0, 255}));
}

// ---- drop shadow

class DropShadow : public AssistantImages {
protected:
    Plane sel{48, 32, 0};
    void SetUp() override {
        AssistantImages::SetUp();
        for (int y = 8; y < 16; ++y)
            for (int x = 8; x < 20; ++x) sel.at(x, y) = 255;
        kreSetSelection(sel.data(), 1);
        TkreShadowParams& p = *kreGetShadowParams();
        p.ShadowType = 1;
        p.OffsetX = 4;
        p.OffsetY = 3;
        p.BlurInPixels = true;
        p.Blur = 0;
        p.ShadowCapacity = 100;
        p.ShadowColor = 0x000000;
    }
    const TkreRect bounds{8, 8, 20, 16};
};

TEST_F(DropShadow, SimpleShadowLiesOffsetBesideTheSelectionNotUnderIt) {
    ASSERT_TRUE(kreDropShadow(&bounds, 1));
    EXPECT_EQ(pixel(22, 17), (Bgr{0, 0, 0}));   // inside the shifted area, outside the selection
    EXPECT_TRUE(untouched(15, 12));              // the selected area itself
    EXPECT_TRUE(untouched(10, 9));               // not reached by the shifted area
    EXPECT_TRUE(untouched(25, 17));              // beyond it
    const TkreRect u = kreGetUndo()->Region;
    EXPECT_EQ(u.Left, 12);
    EXPECT_EQ(u.Top, 11);
    EXPECT_EQ(u.Right, 24);
    EXPECT_EQ(u.Bottom, 19);
}

TEST_F(DropShadow, PlusShadowMultipliesAndCapacityAndBlurSoftenIt) {
    layer.paint({0, 0, 48, 32}, 200, 100, 50);
    kreSyncBackSurface();
    TkreShadowParams& p = *kreGetShadowParams();
    p.ShadowType = 2;
    p.ShadowColor = 0x808080;
    p.ShadowCapacity = 50;
    ASSERT_TRUE(kreDropShadow(&bounds, 1));
    // Half way towards the pixel times 128/255.
    const Bgr b = pixel(22, 17);
    EXPECT_NEAR(b[0], (200 + 200 * 128 / 255) / 2, 1);
    EXPECT_NEAR(b[2], (50 + 50 * 128 / 255) / 2, 1);
    // A blurred shadow reaches beyond the offset area and fades.
    layer.paint({0, 0, 48, 32}, 200, 100, 50);
    kreSyncBackSurface();
    p.Blur = 3;
    p.ShadowCapacity = 100;
    ASSERT_TRUE(kreDropShadow(&bounds, 1));
    EXPECT_LT(pixel(25, 17)[0], 200);
    EXPECT_GT(pixel(25, 17)[0], pixel(22, 17)[0]);
}

TEST_F(DropShadow, UndoRestoresByteForByteAndAPreviewRollbackKeepsIt) {
    layer.paint({30, 0, 48, 4}, 10, 20, 30);   // something the preview below changes
    kreSyncBackSurface();
    const TestLayer::Snapshot before = layer.snapshot();
    ASSERT_TRUE(kreDropShadow(&bounds, 1));
    const TestLayer::Snapshot after = layer.snapshot();
    CopiedUndo undo(kreGetUndo());
    // A preview: apply with commit off, then roll back.
    kreGetRenderParams()->CommitAfterApply = false;
    kreSetAction(kreActionColors);
    TkreColorParams& colours = *kreGetColorParams();
    colours.ColorMode = 8;   // exchange the largest and smallest channel
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    kreSetUndoRect(nullptr, 0);
    kreRollback();
    EXPECT_EQ(layer.snapshot(), after);
    // Undo of the shadow's record.
    kreRestoreUndo(&undo.record);
    EXPECT_EQ(layer.snapshot(), before);
    EXPECT_EQ(layer.back(), before);
}

TEST_F(DropShadow, WithoutCommitItStaysPendingUntilTheProgramCommits) {
    kreGetRenderParams()->CommitAfterApply = false;
    const TestLayer::Snapshot before = layer.snapshot();
    ASSERT_TRUE(kreDropShadow(&bounds, 1));
    EXPECT_EQ(layer.back(), before);
    kreCommit();
    EXPECT_EQ(layer.back(), layer.snapshot());
}

TEST_F(DropShadow, RefusesWithoutASelectionOfThisSurfaceOrWithTypeOff) {
    const TestLayer::Snapshot before = layer.snapshot();
    kreGetShadowParams()->ShadowType = 0;
    EXPECT_FALSE(kreDropShadow(&bounds, 1));
    kreGetShadowParams()->ShadowType = 7;
    EXPECT_FALSE(kreDropShadow(&bounds, 1));
    kreGetShadowParams()->ShadowType = 1;
    const TkreRect empty{5, 5, 5, 5}, outside{100, 100, 120, 120};
    EXPECT_FALSE(kreDropShadow(&empty, 1));
    EXPECT_FALSE(kreDropShadow(&outside, 1));
    // A selection handed over for a surface of another size.
    TestLayer other(10, 10, false);
    ASSERT_TRUE(other.attach(otherId));
    Plane small(10, 10, 255);
    kreSetSelection(small.data(), 1);
    kreDeleteSurfaceById(otherId);
    ASSERT_TRUE(kreSelectSurfaceById(id));
    EXPECT_FALSE(kreDropShadow(&bounds, 1));
    kreSetSelection(sel.data(), 1);
    // Extreme block values are clamped, never read past the image.
    TkreShadowParams& p = *kreGetShadowParams();
    p.OffsetX = 2147483647;
    p.OffsetY = -2147483647 - 1;
    p.Blur = 2147483647;
    p.ShadowCapacity = -5;
    EXPECT_FALSE(kreDropShadow(nullptr, 1));
    kreDeleteSelection();
    EXPECT_FALSE(kreDropShadow(&bounds, 1));
    EXPECT_EQ(layer.snapshot(), before);
}

} // namespace
