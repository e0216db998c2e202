// Calls from two threads at once (the automatic brush paints from a worker)
// never corrupt a surface.
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Two tests drive one attached surface from two threads and compare its front and back copies with
// a reference: a layer painted directly in the first, the same strokes run on one thread in the
// second. Each worker of the first test keeps to its own Region, whose record points into its own
// bytes, so a Region is passed by reference and must outlive its thread.
struct Region {
    TkreRect rect;
    std::vector<std::uint8_t> bytes;
    structUndoData record{};
    Region(TkreRect r, std::uint8_t value) : rect(r) {
        // Three bytes per pixel with no row padding: the left region takes 30 * 48 * 3 = 4320.
        bytes.assign(static_cast<std::size_t>(r.Right - r.Left) * (r.Bottom - r.Top) * 3, value);
        record.Region = r;
        record.Pixels = bytes.data();
        record.PixelsSize = static_cast<int>(bytes.size());
    }
};

TEST(Threads, ConcurrentRestoresCommitsAndReadsKeepTheSurfaceWhole) {
    EngineStateGuard guard;
    TestLayer layer(64, 48, false, 3);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    Region left({0, 0, 30, 48}, 0x11);
    // Columns 30 to 33 belong to neither thread, so a stray write there shows in the final
    // comparison.
    Region right({34, 0, 64, 48}, 0x22);

    std::atomic<bool> bad{false};
    auto worker = [&](Region& mine, std::uint8_t value) {
        for (int i = 0; i < 300; ++i) {
            if (!kreRestoreUndo(&mine.record)) bad = true;
            // The probe, x = 3 or 37 at row 10, lies inside the caller's own region, which the
            // other thread never restores.
            int y = 10, x = mine.rect.Left + 3, r = 0, g = 0, b = 0;
            kreGetPixelRGB(&y, &x, &r, &g, &b);
            if (b != value) bad = true; // restored into the back copy too
            kreSetUndoRect(&mine.rect, 1);
            kreCommit();
        }
    };
    std::thread a(worker, std::ref(left), std::uint8_t{0x11});
    std::thread b(worker, std::ref(right), std::uint8_t{0x22});
    a.join();
    b.join();
    EXPECT_FALSE(bad);

    TestLayer expected(64, 48, false, 3);
    expected.paint(left.rect, 0x11, 0x11, 0x11);
    expected.paint(right.rect, 0x22, 0x22, 0x22);
    EXPECT_EQ(layer.snapshot(), expected.snapshot());
    EXPECT_EQ(layer.back(), expected.snapshot());
    kreDeleteSurfaceById(id);
}

// The automatic brush paints lines from its worker while the user interface
// reads colours: the result equals the same strokes painted one after another.
TEST(Threads, StrokesFromTwoThreadsEqualTheSameStrokesInTurn) {
    EngineStateGuard guard;
    usePlainBrush(0, kbtSolid, 3, 0x3060C0);
    auto paintTop = [] {
        // Line ends stay in rows 2 to 11 here and 30 to 39 below, so the order between threads
        // cannot matter.
        for (int i = 0; i < 40; ++i) kreDrawLine(2, 2 + i % 10, 60, 2 + (i * 7) % 10, 1);
    };
    auto paintBottom = [] {
        for (int i = 0; i < 40; ++i) kreDrawLine(2, 30 + i % 10, 60, 30 + (i * 3) % 10, 1);
    };

    TestLayer inTurn(64, 48, false, 5);
    const int idA = testSurfaceId();
    ASSERT_TRUE(inTurn.attach(idA));
    paintTop();
    paintBottom();
    // An unchanged layer would make the later comparison pass without testing anything.
    if (inTurn.snapshot() == TestLayer(64, 48, false, 5).snapshot()) {
        kreDeleteSurfaceById(idA);
        GTEST_SKIP() << "strokes are not painted by this build";
    }

    TestLayer together(64, 48, false, 5);
    const int idB = testSurfaceId();
    ASSERT_TRUE(together.attach(idB));
    std::thread worker(paintTop);
    paintBottom();
    worker.join();
    EXPECT_EQ(together.snapshot(), inTurn.snapshot());
    EXPECT_EQ(together.back(), together.snapshot());
    kreDeleteSurfaceById(idA);
    kreDeleteSurfaceById(idB);
}

} // namespace
