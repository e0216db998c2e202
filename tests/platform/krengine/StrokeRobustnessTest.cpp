// Brush records, draw blocks and shape records can hold anything a brush file
// or the program wrote. Whatever they hold, strokes, figures and applies stay
// inside the surface and leave the bytes around it untouched.
#include "PaintTestState.h"

#include <krengine.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Runs 150 rounds that fill the brush, draw and shape records with random bytes, then draw one
// figure, apply or hand stroke per round on a small surface. Pixels and alpha each sit between two
// guard blocks, which are checked after every round. Records are scrambled first and chosen fields
// set afterwards, so the later writes decide those fields.
constexpr int kWidth = 37;
constexpr int kHeight = 23;
// Rows are padded to a multiple of four bytes: 37 pixels take 111 bytes, so the stride is 112, and
// alpha rows of 37 take 40.
constexpr int kStride = (kWidth * 3 + 3) & ~3;
constexpr int kAlphaStride = (kWidth + 3) & ~3;
constexpr size_t kGuard = 4096;
constexpr uint8_t kGuardByte = 0xA5;

struct GuardedBuffer {
    std::vector<uint8_t> bytes;
    explicit GuardedBuffer(size_t size) : bytes(size + 2 * kGuard, kGuardByte)
    {
        std::memset(bytes.data() + kGuard, 90, size);
    }
    uint8_t* data() { return bytes.data() + kGuard; }
    bool guardsIntact() const
    {
        // One index walks both guards, from the first byte forwards and from the last byte
        // backwards.
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != kGuardByte || bytes[bytes.size() - 1 - i] != kGuardByte)
                return false;
        return true;
    }
};

template <class T>
void scramble(T& record, std::mt19937& rng, size_t from = 0)
{
    // Writes raw bytes over the object, so T must be a plain record; bytes before from keep their
    // values.
    auto* p = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = from; i < sizeof(T); ++i)
        p[i] = static_cast<uint8_t>(rng());
}

TEST(StrokeRobustness, GarbageRecordsNeverWriteOutsideTheSurface)
{
    GuardedBuffer pixels(size_t(kStride) * kHeight), alpha(size_t(kAlphaStride) * kHeight);
    resetPaintState();
    kreAddSurface();
    ASSERT_TRUE(kreSetSurface(pixels.data(), alpha.data(), kWidth, kHeight, 4));
    kreSetSurfaceId(0x7A11);
    ASSERT_TRUE(kreSelectSurfaceById(0x7A11));
    kreSetAction(kreActionDraw);
    // The fixed seed gives the same sequence each run, so a reported round number can be replayed.
    std::mt19937 rng(2024);
    const float oddFloats[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e30f, 1e30f, 0.0f};
    for (int round = 0; round < 150; ++round) {
        kreSelectBrush(static_cast<int>(rng() % 9));
        kreSetBrush(static_cast<int>(rng() % 10));
        std::memset(kreGetBrushSpecific(), 0, 4);
        auto* specific = static_cast<uint8_t*>(kreGetBrushSpecific());
        for (int i = 0; i < 160; ++i)
            specific[i] = static_cast<uint8_t>(rng());
        // As 3 and 5 share no factor, all five odd floats come up here: round 0 gives NaN, round 3
        // gives 1e30.
        if (round % 3 == 0)
            std::memcpy(specific + 12, &oddFloats[round % 5], 4);
        TkreBrushCommon* c = kreGetBrushCommon();
        scramble(*c, rng, 4);
        c->Size = static_cast<int>(rng() % 3 == 0 ? int32_t(rng()) : int32_t(rng() % 60));   // huge sizes now and then
        // A draw of 2000000 becomes -5 on an odd round and 150 on an even one.
        if (std::abs(static_cast<long>(c->Size)) > 60)
            c->Size = round % 2 ? -5 : 150;   // larger than the surface
        c->Step = static_cast<int>(rng() % 4) - 1;
        c->GradientStep = oddFloats[round % 5];
        c->PolyBlurValue = int32_t(rng());
        scramble(*kreGetDrawParams(), rng);
        TkreRenderParams* r = kreGetRenderParams();
        r->BlendDirect = static_cast<int32_t>(rng() % 3);
        r->ArithDirect = static_cast<int32_t>(rng() % 3);
        r->CommitAfterApply = rng() % 2;
        r->ClearStrokeMaskAtStart = rng() % 2;
        r->StrokeMasking = static_cast<int32_t>(rng());
        TkreShapeParams shape{};
        scramble(shape, rng);
        shape.Rotation = round % 4 == 0 ? std::nan("") : static_cast<double>(int32_t(rng()) % 720);

        // x runs from -40 to 79 and y from -30 to 59, so points fall beyond every side, and the
        // box may have its corners swapped.
        const int x0 = int(rng() % 120) - 40, y0 = int(rng() % 90) - 30, x1 = int(rng() % 120) - 40, y1 = int(rng() % 90) - 30;
        const TkrePoint pts[] = {{x0, y0}, {x1, y1}, {x1, y0}, {x0 + 7, y1 - 3}};
        const TkreRect box{x0, y0, x1, y1};
        switch (round % 8) {
        case 0: kreDrawLine(x0, y0, x1, y1, 1); break;
        case 1: kreDrawPoly(pts, 4, &shape, 1); break;
        case 2: kreDrawSpline(pts, 4, &shape, 1); break;
        case 3: kreDrawRectangle(x0, y0, x1, y1, &shape, 1); break;
        case 4: kreDrawEllipseRect(&box, &shape, 1); break;
        case 5: kreApplyOnImage(round % 2 ? &box : nullptr, katWholeImage); break;
        case 6: kreDrawSplineSimple(pts, 4, 1); break;
        default:
            kreHandMouseDown(0, x0, y0);
            kreHandMouseMove(0, x1, y1);
            kreHandMouseUp(0, x1 + 3, y0);
            break;
        }
        ASSERT_TRUE(pixels.guardsIntact()) << "round " << round;
        ASSERT_TRUE(alpha.guardsIntact()) << "round " << round;
    }
    // The engine was given pointers into both buffers, so the surface goes while they still exist.
    kreDeleteSurfaceById(0x7A11);
    resetPaintState();
}

} // namespace
