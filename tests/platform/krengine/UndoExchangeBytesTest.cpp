// The in-place undo exchange byte for byte against the plain loop it replaces
// (for every byte of the region: front and back take the record's byte, the
// record takes the front's), on regions small and large enough to be written
// past the cache, at every alignment of their left edge, with and without alpha,
// by the wide loop where the processor has it and by the SSE loop.
#include "TestLayer.h"
#include "../../../platform/krengine/Surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Case {
    int width, height;
    TkreRect region;
    bool alpha;
};

std::uint8_t noise(unsigned& s) {
    s = s * 1664525u + 1013904223u;
    return std::uint8_t(s >> 24);
}

} // namespace

TEST(UndoExchangeBytes, InPlaceExchangeMatchesThePlainLoopOnEveryRegion) {
    const Case cases[] = {
        {40, 30, {3, 2, 37, 29}, true},
        {40, 30, {0, 0, 40, 30}, false},
        {1100, 700, {1, 5, 1001, 455}, true},    // colour 1.2 MB: written past the cache
        {1100, 700, {2, 0, 1099, 700}, false},
        {1100, 700, {3, 7, 1100, 699}, true},
        {1100, 700, {17, 1, 18, 650}, true},     // one pixel wide
        {1500, 800, {0, 0, 1500, 800}, true},    // the whole surface, alpha 1.2 MB too
    };
    struct WideBack {
        ~WideBack() { kre::setWideExchange(true); }
    } wideBack;
    unsigned seed = 12345;
    for (const bool wide : {true, false})
    for (const Case& c : cases) {
        kre::setWideExchange(wide);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.region.Left << (wide ? " wide" : " sse"));
        TestLayer layer(c.width, c.height, c.alpha, seed++);
        std::uint8_t* alpha = layer.alphaOrNull();
        const int id = testSurfaceId();
        kreAddSurface();
        ASSERT_TRUE(kreSetSurface(layer.pixels.data(), alpha, c.width, c.height, 4));
        kreSetSurfaceId(id);
        ASSERT_TRUE(kreSelectSurfaceById(id));
        std::uint8_t* back = nullptr;
        std::uint8_t* backAlpha = nullptr;
        kreGetInternalImage(&back, &backAlpha);
        ASSERT_NE(back, nullptr);
        // Front and back differ from each other and from the record, so that a byte
        // taken from the wrong place shows.
        for (auto& b : layer.pixels) b = noise(seed);
        for (std::size_t i = 0; i < layer.pixels.size(); ++i) back[i] = noise(seed);
        if (alpha) {
            for (auto& b : layer.alpha) b = noise(seed);
            for (std::size_t i = 0; i < layer.alpha.size(); ++i) backAlpha[i] = noise(seed);
        }
        const TkreRect& r = c.region;
        const int w = r.Right - r.Left, h = r.Bottom - r.Top;
        std::vector<std::uint8_t> recPixels(std::size_t(w) * h * 3), recAlpha(alpha ? std::size_t(w) * h : 0);
        for (auto& b : recPixels) b = noise(seed);
        for (auto& b : recAlpha) b = noise(seed);

        const std::vector<std::uint8_t> front0 = layer.pixels, frontA0 = layer.alpha, recPixels0 = recPixels,
                                        recAlpha0 = recAlpha;
        // The plain loop on copies. Rows of the record run top to bottom; the surface's
        // row y is stored bottom up.
        std::vector<std::uint8_t> front = layer.pixels, backRef(back, back + layer.pixels.size()), rec = recPixels;
        std::vector<std::uint8_t> frontA = layer.alpha, backARef, recA = recAlpha;
        if (alpha) backARef.assign(backAlpha, backAlpha + layer.alpha.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                for (int k = 0; k < 3; ++k) {
                    const std::size_t s = std::size_t(c.height - 1 - (r.Top + y)) * layer.stride + std::size_t(r.Left + x) * 3 + k;
                    const std::size_t q = (std::size_t(y) * w + x) * 3 + k;
                    const std::uint8_t was = front[s];
                    front[s] = backRef[s] = rec[q];
                    rec[q] = was;
                }
                if (alpha) {
                    const std::size_t s = std::size_t(c.height - 1 - (r.Top + y)) * layer.alphaStride + std::size_t(r.Left + x);
                    const std::size_t q = std::size_t(y) * w + x;
                    const std::uint8_t was = frontA[s];
                    frontA[s] = backARef[s] = recA[q];
                    recA[q] = was;
                }
            }

        structUndoData record{};
        record.Pixels = recPixels.data();
        record.PixelsSize = std::int32_t(recPixels.size());
        record.RowBytes = w * 3;
        record.Region = r;
        record.Alpha = alpha ? recAlpha.data() : nullptr;
        record.AlphaSize = std::int32_t(recAlpha.size());
        ASSERT_TRUE(kreExchangeUndo(&record));
        EXPECT_TRUE(layer.pixels == front);
        EXPECT_TRUE(std::memcmp(back, backRef.data(), backRef.size()) == 0);
        EXPECT_TRUE(recPixels == rec);
        if (alpha) {
            EXPECT_TRUE(layer.alpha == frontA);
            EXPECT_TRUE(std::memcmp(backAlpha, backARef.data(), backARef.size()) == 0);
            EXPECT_TRUE(recAlpha == recA);
        }
        // The copying restore (kreRestoreUndo) with the record now holding the old front:
        // front and back take it, the engine's record the bytes the exchange put in.
        const std::vector<std::uint8_t> oldFront = front0, oldFrontA = frontA0;
        const structUndoData* handed = kreRestoreUndo(&record);
        ASSERT_NE(handed, nullptr);
        for (int y = 0; y < h; ++y) {
            const std::size_t s = std::size_t(c.height - 1 - (r.Top + y)) * layer.stride + std::size_t(r.Left) * 3;
            EXPECT_EQ(std::memcmp(layer.pixels.data() + s, oldFront.data() + s, std::size_t(w) * 3), 0) << y;
            EXPECT_EQ(std::memcmp(back + s, oldFront.data() + s, std::size_t(w) * 3), 0) << y;
            EXPECT_EQ(std::memcmp(handed->Pixels + std::size_t(y) * w * 3, recPixels0.data() + std::size_t(y) * w * 3,
                                  std::size_t(w) * 3),
                      0)
                << y;
            if (alpha) {
                const std::size_t a = std::size_t(c.height - 1 - (r.Top + y)) * layer.alphaStride + std::size_t(r.Left);
                EXPECT_EQ(std::memcmp(layer.alpha.data() + a, oldFrontA.data() + a, std::size_t(w)), 0) << y;
                EXPECT_EQ(std::memcmp(backAlpha + a, oldFrontA.data() + a, std::size_t(w)), 0) << y;
                ASSERT_NE(handed->Alpha, nullptr);
                EXPECT_EQ(std::memcmp(handed->Alpha + std::size_t(y) * w, recAlpha0.data() + std::size_t(y) * w,
                                      std::size_t(w)),
                          0)
                    << y;
            }
        }
        kreDeleteSurfaceById(id);
    }
}

// Taking the record hands over exactly the bytes and fields kreGetUndo showed,
// leaves the engine's record empty, and the room handed in is used for the next
// record, which is whole again; nothing to take gives false and changes nothing.
TEST(UndoExchangeBytes, TakenRecordHoldsWhatTheEngineRecordHeld) {
    for (bool withAlpha : {true, false}) {
        SCOPED_TRACE(withAlpha);
        TestLayer layer(300, 200, withAlpha, 7);
        const int id = testSurfaceId();
        kreAddSurface();
        ASSERT_TRUE(kreSetSurface(layer.pixels.data(), layer.alphaOrNull(), 300, 200, 4));
        kreSetSurfaceId(id);
        ASSERT_TRUE(kreSelectSurfaceById(id));
        const TkreRect r{10, 20, 250, 190};
        kreSetUndoRect(&r, 1);
        const structUndoData shown = *kreGetUndo();
        const std::vector<std::uint8_t> pixels(shown.Pixels, shown.Pixels + shown.PixelsSize);
        const std::vector<std::uint8_t> alpha(shown.Alpha, shown.Alpha + shown.AlphaSize);

        structUndoData taken{};
        taken.Group = 77;
        const int roomSize = 240 * 170 * 3;
        taken.Pixels = new std::uint8_t[roomSize];
        taken.PixelsSize = roomSize;
        std::uint8_t* room = taken.Pixels;
        ASSERT_TRUE(kreTakeUndo(&taken));
        EXPECT_EQ(taken.Pixels, shown.Pixels);
        EXPECT_EQ(taken.PixelsSize, shown.PixelsSize);
        EXPECT_EQ(taken.RowBytes, shown.RowBytes);
        EXPECT_EQ(taken.Region.Left, shown.Region.Left);
        EXPECT_EQ(taken.Region.Top, shown.Region.Top);
        EXPECT_EQ(taken.Region.Right, shown.Region.Right);
        EXPECT_EQ(taken.Region.Bottom, shown.Region.Bottom);
        EXPECT_EQ(taken.SizeChanged, shown.SizeChanged);
        EXPECT_EQ(taken.AlphaSize, shown.AlphaSize);
        EXPECT_EQ(taken.Group, 77);
        EXPECT_TRUE(std::vector<std::uint8_t>(taken.Pixels, taken.Pixels + taken.PixelsSize) == pixels);
        if (withAlpha) EXPECT_TRUE(std::vector<std::uint8_t>(taken.Alpha, taken.Alpha + taken.AlphaSize) == alpha);
        else EXPECT_EQ(taken.Alpha, nullptr);
        EXPECT_EQ(kreGetUndo()->Pixels, nullptr);
        EXPECT_EQ(kreGetUndo()->PixelsSize, 0);

        // Nothing left to take.
        structUndoData again{};
        EXPECT_FALSE(kreTakeUndo(&again));
        EXPECT_EQ(again.Pixels, nullptr);

        // The next record lives in the room handed in and holds the back copy's bytes.
        kreSetUndoRect(&r, 1);
        EXPECT_EQ(kreGetUndo()->Pixels, room);
        EXPECT_TRUE(std::vector<std::uint8_t>(kreGetUndo()->Pixels, kreGetUndo()->Pixels + kreGetUndo()->PixelsSize) ==
                    pixels);
        // A larger record than the room: fresh room, whole bytes.
        kreSetUndoRect(nullptr, 1);
        EXPECT_EQ(kreGetUndo()->PixelsSize, 300 * 200 * 3);
        EXPECT_TRUE(std::memcmp(kreGetUndo()->Pixels + 20 * 900 + 30, pixels.data(), 240 * 3) == 0);
        delete[] taken.Pixels;
        delete[] taken.Alpha;
        kreDeleteSurfaceById(id);
    }
}

// Room given for the next record (the stamp gives it before a whole-layer
// record): the next record lies in it and holds the same bytes as one made
// without it; too small a room gives way to fresh memory; a plane not given
// keeps the room it had; the engine's own buffers handed back stay its own;
// nothing to give changes nothing.
TEST(UndoExchangeBytes, GivenRoomHoldsTheNextRecord) {
    for (bool withAlpha : {true, false}) {
        SCOPED_TRACE(withAlpha);
        TestLayer layer(300, 200, withAlpha, 9);
        const int id = testSurfaceId();
        ASSERT_TRUE(layer.attach(id));
        const int pixelsSize = 300 * 200 * 3, alphaSize = withAlpha ? 300 * 200 : 0;
        kreSetUndoRect(nullptr, 1);
        const CopiedUndo plain(kreGetUndo());

        EXPECT_FALSE(kreSetUndoRoom(nullptr));
        structUndoData none{};
        EXPECT_FALSE(kreSetUndoRoom(&none));
        EXPECT_EQ(kreGetUndo()->PixelsSize, pixelsSize);   // the record is still there

        structUndoData room{};
        room.Pixels = new std::uint8_t[pixelsSize];
        room.PixelsSize = pixelsSize;
        if (withAlpha) {
            room.Alpha = new std::uint8_t[alphaSize];
            room.AlphaSize = alphaSize;
        }
        std::uint8_t* const givenPixels = room.Pixels;
        std::uint8_t* const givenAlpha = room.Alpha;
        ASSERT_TRUE(kreSetUndoRoom(&room));
        EXPECT_EQ(room.Pixels, nullptr);
        EXPECT_EQ(room.Alpha, nullptr);
        EXPECT_EQ(room.PixelsSize, 0);
        EXPECT_EQ(room.AlphaSize, 0);
        EXPECT_EQ(kreGetUndo()->Pixels, nullptr);   // the record is emptied
        EXPECT_EQ(kreGetUndo()->PixelsSize, 0);

        kreSetUndoRect(nullptr, 1);
        const structUndoData* r = kreGetUndo();
        EXPECT_EQ(r->Pixels, givenPixels);
        if (withAlpha) {
            EXPECT_EQ(r->Alpha, givenAlpha);
        }
        const CopiedUndo inRoom(r);
        EXPECT_TRUE(inRoom.pixels == plain.pixels);
        EXPECT_TRUE(inRoom.alpha == plain.alpha);
        EXPECT_TRUE(r->SizeChanged);

        // The engine's own buffers handed back: they stay its room.
        structUndoData own = *kreGetUndo();
        ASSERT_TRUE(kreSetUndoRoom(&own));
        kreSetUndoRect(nullptr, 1);
        EXPECT_EQ(kreGetUndo()->Pixels, givenPixels);

        // Alpha room only (or colour room only): the other plane keeps its room.
        structUndoData one{};
        if (withAlpha) {
            one.Alpha = new std::uint8_t[alphaSize];
            one.AlphaSize = alphaSize;
        } else {
            one.Pixels = new std::uint8_t[pixelsSize];
            one.PixelsSize = pixelsSize;
        }
        std::uint8_t* const oneGiven = withAlpha ? one.Alpha : one.Pixels;
        ASSERT_TRUE(kreSetUndoRoom(&one));
        kreSetUndoRect(nullptr, 1);
        if (withAlpha) {
            EXPECT_EQ(kreGetUndo()->Pixels, givenPixels);
            EXPECT_EQ(kreGetUndo()->Alpha, oneGiven);
        } else {
            EXPECT_EQ(kreGetUndo()->Pixels, oneGiven);
        }
        EXPECT_TRUE(CopiedUndo(kreGetUndo()).pixels == plain.pixels);

        // Too small a room: the record takes fresh memory and is whole.
        structUndoData small{};
        small.Pixels = new std::uint8_t[16];
        small.PixelsSize = 16;
        ASSERT_TRUE(kreSetUndoRoom(&small));
        kreSetUndoRect(nullptr, 1);
        const CopiedUndo fresh(kreGetUndo());
        EXPECT_TRUE(fresh.pixels == plain.pixels);
        EXPECT_TRUE(fresh.alpha == plain.alpha);
        kreDeleteSurfaceById(id);
    }
}
