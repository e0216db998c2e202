// The back copy's pages an undo keeps for the redo (under the bands it made one
// value again) must go back to the system with the layer: when its surface is
// deleted (the layer or its page closed), when it is bound again, and at a
// commit on another layer. Read from the process's resident memory: each of
// these must give back at least most of the kept pages.
#include "PaintTestState.h"
#include "TestLayer.h"

#include "../../../platform/krengine/Surface.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int Band = kre::Surface::BandRows;

// The process's resident memory in bytes (/proc/self/statm).
double residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

void makeFlat(TestLayer& l) {
    std::fill(l.pixels.begin(), l.pixels.end(), std::uint8_t{0});
    std::fill(l.alpha.begin(), l.alpha.end(), std::uint8_t{0});
    l.paint({0, 0, l.width, l.height}, 30, 140, 250, 77);
}

// Marks r, writes a picture into the front there, commits; the record holds r as it was.
std::unique_ptr<CopiedUndo> pictureStep(TestLayer& l, const TkreRect& r) {
    kreSetUndoRect(&r, 1);
    auto record = std::make_unique<CopiedUndo>(kreGetUndo());
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) {
            std::uint8_t* p = l.at(x, y);
            p[0] = std::uint8_t(x * 7 + y), p[1] = std::uint8_t(x + y * 3), p[2] = std::uint8_t(x ^ y);
            *l.alphaAt(x, y) = std::uint8_t(x + y);
        }
    kreCommit();
    return record;
}

class KeptPagesRelease : public testing::Test {
protected:
    EngineStateGuard guard;
    void SetUp() override { resetPaintState(); }
};

} // namespace

TEST_F(KeptPagesRelease, TheLayerGoingOrBoundAgainOrACommitElsewhereGivesThemBack) {
    struct Release {
        const char* name;
        // Runs the release on the layer (surface id); returns the ids still to delete.
        std::function<void(TestLayer&, int, std::vector<int>&)> run;
    };
    TestLayer other(300, 200, true);
    makeFlat(other);
    const Release releases[] = {
        {"its surface deleted", [](TestLayer&, int id, std::vector<int>&) { kreDeleteSurfaceById(id); }},
        {"its surface deleted while another is current",
         [&](TestLayer&, int id, std::vector<int>& alive) {
             const int otherId = testSurfaceId();
             EXPECT_TRUE(other.attach(otherId));
             alive.push_back(otherId);
             kreDeleteSurfaceById(id);
         }},
        {"bound again",
         [](TestLayer& l, int id, std::vector<int>& alive) {
             EXPECT_TRUE(kreSetSurface(l.pixels.data(), l.alphaOrNull(), l.width, l.height, 4));
             alive.push_back(id);
         }},
        {"a commit on another layer",
         [&](TestLayer&, int id, std::vector<int>& alive) {
             const int otherId = testSurfaceId();
             EXPECT_TRUE(other.attach(otherId));
             pictureStep(other, {10, 10, 200, 150});
             alive.push_back(otherId);
             alive.push_back(id);
         }},
    };
    for (const Release& release : releases) {
        SCOPED_TRACE(release.name);
        TestLayer l(2000, 1500, true);
        makeFlat(l);
        const int id = testSurfaceId();
        ASSERT_TRUE(l.attach(id));
        const TkreRect r{0, 100, l.width, 1400};
        const auto step = pictureStep(l, r);
        // The undo makes the bands under r one value again and keeps their pages.
        ASSERT_TRUE(kreExchangeUndo(&step->record));
        const int kept = kre::currentKeptBackBands();
        const int bands = (r.Bottom - 1) / Band - r.Top / Band + 1;
        ASSERT_EQ(kept, 2 * bands);
        const double keptBytes = double(bands) * Band * (l.stride + l.alphaStride);

        const double before = residentBytes();
        std::vector<int> alive;
        release.run(l, id, alive);
        const double givenBack = before - residentBytes();
        EXPECT_GE(givenBack, 0.75 * keptBytes) << "given back " << givenBack << " of " << keptBytes << " bytes kept";
        if (kreSelectSurfaceById(id)) {
            EXPECT_EQ(kre::currentKeptBackBands(), 0);
        }
        for (int a : alive) kreDeleteSurfaceById(a);
    }
}
