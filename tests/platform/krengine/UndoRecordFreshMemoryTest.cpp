// Large undo records made in memory the engine has not used before (its pages put in
// at once, in 2 MB pages where they can be): every byte is the back copy's, the record
// handed over is the caller's to free with delete[], and the record a restore hands
// back holds the front's bytes it replaced. Sizes on both sides of the thresholds for
// putting pages in and for 2 MB pages, with and without alpha, at odd offsets.
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::uint8_t noise(unsigned& s) {
    s = s * 1664525u + 1013904223u;
    return std::uint8_t(s >> 24);
}

// The record the engine should make of `r` from the back copy: rows top to bottom, packed.
void expectedRecord(const TestLayer& layer, const std::uint8_t* back, const std::uint8_t* backAlpha,
                    const TkreRect& r, std::vector<std::uint8_t>& pixels, std::vector<std::uint8_t>& alpha) {
    const std::size_t w = std::size_t(r.Right - r.Left);
    pixels.clear();
    alpha.clear();
    for (int y = r.Top; y < r.Bottom; ++y) {
        const std::uint8_t* row = back + std::size_t(layer.height - 1 - y) * layer.stride + std::size_t(r.Left) * 3;
        pixels.insert(pixels.end(), row, row + w * 3);
        if (backAlpha) {
            const std::uint8_t* a = backAlpha + std::size_t(layer.height - 1 - y) * layer.alphaStride + r.Left;
            alpha.insert(alpha.end(), a, a + w);
        }
    }
}

// Hands the engine's record over and frees it as the program does; the engine keeps no
// room, so its next record takes new memory.
void dropRecord() {
    structUndoData taken{};
    if (kreTakeUndo(&taken)) {
        delete[] taken.Pixels;
        delete[] taken.Alpha;
    }
}

} // namespace

TEST(UndoRecordFreshMemory, NewRecordsHoldTheBackCopyAndRestoresTheFront) {
    struct Case {
        int width, height;
        TkreRect region;
        bool alpha;
    };
    const Case cases[] = {
        {2100, 1400, {0, 0, 2100, 1400}, true},    // colour 8.8 MB (2 MB pages), alpha 2.9 MB
        {2100, 1400, {3, 5, 2097, 1399}, false},   // odd offsets, just above 8 MB
        {1300, 900, {1, 2, 1299, 897}, true},      // colour 3.5 MB, alpha 1.2 MB: pages put in only
        {700, 500, {7, 3, 650, 480}, true},        // below both
    };
    unsigned seed = 4242;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.region.Left << "," << c.region.Top);
        TestLayer layer(c.width, c.height, c.alpha, seed++);
        const int id = testSurfaceId();
        ASSERT_TRUE(layer.attach(id));
        std::uint8_t* back = nullptr;
        std::uint8_t* backAlpha = nullptr;
        kreGetInternalImage(&back, &backAlpha);
        ASSERT_NE(back, nullptr);
        // Front and back differ, so a byte taken from the wrong one shows.
        for (std::size_t i = 0; i < layer.pixels.size(); ++i) back[i] = noise(seed);
        if (c.alpha) {
            ASSERT_NE(backAlpha, nullptr);
            for (std::size_t i = 0; i < layer.alpha.size(); ++i) backAlpha[i] = noise(seed);
        }
        const TkreRect& r = c.region;
        std::vector<std::uint8_t> wantPixels, wantAlpha;
        expectedRecord(layer, back, c.alpha ? backAlpha : nullptr, r, wantPixels, wantAlpha);

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            dropRecord();
            kreSetUndoRect(&r, 1);
            const structUndoData* u = kreGetUndo();
            ASSERT_NE(u->Pixels, nullptr);
            ASSERT_EQ(std::size_t(u->PixelsSize), wantPixels.size());
            EXPECT_EQ(std::memcmp(u->Pixels, wantPixels.data(), wantPixels.size()), 0);
            if (c.alpha) {
                ASSERT_EQ(std::size_t(u->AlphaSize), wantAlpha.size());
                EXPECT_EQ(std::memcmp(u->Alpha, wantAlpha.data(), wantAlpha.size()), 0);
            } else {
                EXPECT_EQ(u->AlphaSize, 0);
            }
        }
        // The record, taken, is the caller's; given back through a restore it replaces the
        // front, and the engine's new record of the replaced bytes holds the front's.
        structUndoData taken{};
        ASSERT_TRUE(kreTakeUndo(&taken));
        const std::vector<std::uint8_t> front = layer.pixels, frontAlpha = layer.alpha;
        std::vector<std::uint8_t> frontPixels, frontAlphaRecord;
        expectedRecord(layer, front.data(), c.alpha ? frontAlpha.data() : nullptr, r, frontPixels, frontAlphaRecord);
        const structUndoData* handed = kreRestoreUndo(&taken);
        ASSERT_NE(handed, nullptr);
        ASSERT_EQ(std::size_t(handed->PixelsSize), frontPixels.size());
        EXPECT_EQ(std::memcmp(handed->Pixels, frontPixels.data(), frontPixels.size()), 0);
        if (c.alpha) {
            ASSERT_EQ(std::size_t(handed->AlphaSize), frontAlphaRecord.size());
            EXPECT_EQ(std::memcmp(handed->Alpha, frontAlphaRecord.data(), frontAlphaRecord.size()), 0);
        }
        std::vector<std::uint8_t> nowFront, nowFrontAlpha;
        expectedRecord(layer, layer.pixels.data(), c.alpha ? layer.alpha.data() : nullptr, r, nowFront, nowFrontAlpha);
        EXPECT_TRUE(nowFront == wantPixels);
        EXPECT_TRUE(nowFrontAlpha == wantAlpha);
        delete[] taken.Pixels;
        delete[] taken.Alpha;
        kreDeleteSurfaceById(id);
    }
}

// Room the program gives before a whole-layer record (new memory, as before a stamp), then
// the whole layer drawn anew in one pass with the record taken by bands on several threads:
// the record lies in the room and holds the layer as it was; front and back hold the drawing.
// Once in new room, once in the same room given again.
TEST(UndoRecordFreshMemory, GivenNewRoomHoldsTheOnePassRecord) {
    constexpr int W = 2100, H = 1400;   // colour 8.8 MB
    TestLayer layer(W, H, false, 31);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    struct Drawing {
        TestLayer* layer;
        unsigned seed;
    };
    const auto draw = [](int top, int bottom, void* context) {
        auto* d = static_cast<Drawing*>(context);
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < d->layer->width; ++x) {
                std::uint8_t* p = d->layer->at(x, y);
                p[0] = std::uint8_t(x * 3 + y + d->seed);
                p[1] = std::uint8_t(x + y * 5 + d->seed * 7);
                p[2] = std::uint8_t(x * y + d->seed * 13);
            }
    };
    const int size = W * H * 3;
    std::uint8_t* given = nullptr;
    for (unsigned round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const TestLayer::Snapshot was = layer.back();
        std::vector<std::uint8_t> wantRecord, none;
        expectedRecord(layer, was.pixels.data(), nullptr, {0, 0, W, H}, wantRecord, none);
        structUndoData room{};
        if (round == 0) {
            dropRecord();
            given = new std::uint8_t[size];
        }
        room.Pixels = given;
        room.PixelsSize = size;
        ASSERT_TRUE(kreSetUndoRoom(&room));
        Drawing d{&layer, round + 5};
        ASSERT_TRUE(kreRedrawSurface(draw, &d));
        const structUndoData* u = kreGetUndo();
        EXPECT_EQ(u->Pixels, given);
        ASSERT_EQ(u->PixelsSize, size);
        EXPECT_TRUE(u->SizeChanged);
        EXPECT_EQ(std::memcmp(u->Pixels, wantRecord.data(), wantRecord.size()), 0);
        EXPECT_TRUE(layer.back().pixels == layer.pixels);
        EXPECT_FALSE(layer.back().pixels == was.pixels);
    }
    kreDeleteSurfaceById(id);
}
