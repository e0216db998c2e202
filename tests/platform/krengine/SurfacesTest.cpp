// Surfaces: ids, selection, the back copy, deletion, and two surfaces that
// never reach into each other.
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Checks the engine's surfaces by attaching test layers under ids, painting their memory directly
// and comparing the result with the back copy. Commit, rollback and undo calls take no id and act
// on the current surface, so a test with two surfaces must select one before each group of calls.
// Commit makes painted pixels the new back copy, while rollback returns the layer to the last
// committed state. The tests delete the surfaces they attach, since the engine's state outlives a
// single test.
TEST(Surfaces, AddedSurfaceIdsAreUniqueAndNeverZero) {
    kreInit();
    std::set<int> ids;
    std::vector<int> made;
    for (int i = 0; i < 50; ++i) {
        // No surface is deleted until all fifty exist, so the ids must differ while they are all
        // in use.
        const int id = kreAddSurface();
        EXPECT_NE(id, 0);
        EXPECT_TRUE(ids.insert(id).second) << "id " << id << " handed out twice";
        made.push_back(id);
    }
    for (int id : made) kreDeleteSurfaceById(id);
}

TEST(Surfaces, BackCopyHasTheLayerLayoutAndContent) {
    TestLayer layer(7, 5, true, 3); // 21 bytes a row: padded to 24
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    EXPECT_EQ(layer.back(), layer.snapshot());
    std::uint8_t* back = nullptr;
    std::uint8_t* backAlpha = nullptr;
    kreGetInternalImage(&back, &backAlpha);
    EXPECT_NE(back, layer.pixels.data()) << "the back copy is the engine's own memory";
    EXPECT_NE(backAlpha, nullptr);

    // The call takes y before x and returns r, g, b, while the layer stores its bytes as b, g, r.
    // Starting at -1, which no byte can equal, shows up a colour that was not written.
    int y = 1, x = 4, r = -1, g = -1, b = -1;
    kreGetPixelRGB(&y, &x, &r, &g, &b);
    EXPECT_EQ(b, layer.at(4, 1)[0]);
    EXPECT_EQ(g, layer.at(4, 1)[1]);
    EXPECT_EQ(r, layer.at(4, 1)[2]);
    kreDeleteSurfaceById(id);
}

// The engine's colour is the committed state: the automatic brush compares it
// with the layer to find where they still differ.
TEST(Surfaces, PixelReadGivesTheCommittedColour) {
    TestLayer layer(6, 6, false, 4);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    // The bytes are copied out first, because the paint below overwrites this very pixel in the
    // layer.
    const std::uint8_t committed[3] = {layer.at(2, 3)[0], layer.at(2, 3)[1], layer.at(2, 3)[2]};
    layer.paint({2, 3, 3, 4}, 10, 20, 30);
    int y = 3, x = 2, r = 0, g = 0, b = 0;
    kreGetPixelRGB(&y, &x, &r, &g, &b);
    EXPECT_EQ(b, committed[0]);
    EXPECT_EQ(g, committed[1]);
    EXPECT_EQ(r, committed[2]);
    // Only the commit moves the new colour into the engine's state; the same read gave the old
    // colour just before it.
    kreCommit();
    kreGetPixelRGB(&y, &x, &r, &g, &b);
    EXPECT_EQ(b, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(r, 30);
    kreSidekickToBackSurface(); // no sidekick: nothing changes
    EXPECT_EQ(layer.back(), layer.snapshot());
    kreDeleteSurfaceById(id);
}

TEST(Surfaces, SurfaceWithoutAlphaHasNoBackAlpha) {
    TestLayer layer(4, 4, false, 3);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    std::uint8_t* back = nullptr;
    // Starts as a non-null address, so the null expected below has to be written by the call.
    std::uint8_t* backAlpha = reinterpret_cast<std::uint8_t*>(&back);
    kreGetInternalImage(&back, &backAlpha);
    EXPECT_NE(back, nullptr);
    EXPECT_EQ(backAlpha, nullptr);
    kreDeleteSurfaceById(id);
}

TEST(Surfaces, TwoSurfacesNeverLeakIntoEachOther) {
    TestLayer a(8, 8, true, 1);
    TestLayer b(8, 8, true, 2);
    const int idA = testSurfaceId();
    const int idB = testSurfaceId();
    ASSERT_TRUE(a.attach(idA));
    ASSERT_TRUE(b.attach(idB));
    const TestLayer::Snapshot aBefore = a.snapshot();
    const TestLayer::Snapshot bBefore = b.snapshot();

    // Change and commit on A; change B and roll back B.
    ASSERT_TRUE(kreSelectSurfaceById(idA));
    a.paint({0, 0, 8, 8}, 1, 2, 3);
    // The record is taken and copied before the commit, because it must hold the state the commit
    // replaces: restoring it later has to give aBefore.
    kreSetUndoRect(nullptr, 1);
    CopiedUndo undoA(kreGetUndo());
    kreCommit();
    const TestLayer::Snapshot aAfter = a.snapshot();

    ASSERT_TRUE(kreSelectSurfaceById(idB));
    EXPECT_EQ(b.back(), bBefore) << "B's back copy untouched by A's commit";
    b.paint({0, 0, 8, 8}, 9, 9, 9);
    kreRollback();
    EXPECT_EQ(b.snapshot(), bBefore);

    // A's record restored while A is current touches A only.
    ASSERT_TRUE(kreSelectSurfaceById(idA));
    // B's rollback ran after A's commit, so this also shows that A's back copy kept the committed
    // paint.
    EXPECT_EQ(a.back(), aAfter);
    ASSERT_NE(kreRestoreUndo(&undoA.record), nullptr);
    EXPECT_EQ(a.snapshot(), aBefore);
    EXPECT_EQ(b.snapshot(), bBefore);

    kreDeleteSurfaceById(idA);
    kreDeleteSurfaceById(idB);
}

TEST(Surfaces, ReusedIdReplacesTheOldSurface) {
    TestLayer first(5, 5, false, 1);
    // The sizes differ, 5 by 5 against 6 by 3, so a back copy left from the first layer could not
    // match the second.
    TestLayer second(6, 3, false, 2);
    const int id = testSurfaceId();
    ASSERT_TRUE(first.attach(id));
    ASSERT_TRUE(second.attach(id)); // re-created container keeps its id
    ASSERT_TRUE(kreSelectSurfaceById(id));
    EXPECT_EQ(second.back(), second.snapshot());
    kreDeleteSurfaceById(id);
    EXPECT_FALSE(kreSelectSurfaceById(id)) << "one delete removes the only surface of that id";
}

TEST(Surfaces, IdZeroIsNeverGiven) {
    TestLayer layer(4, 4, false, 1);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    kreSetSurfaceId(0); // refused: 0 means "no surface" to the program
    EXPECT_FALSE(kreSelectSurfaceById(0));
    // Selecting the real id again shows that the refused zero did not replace it.
    EXPECT_TRUE(kreSelectSurfaceById(id));
    kreDeleteSurfaceById(0); // nothing to delete
    EXPECT_TRUE(kreSelectSurfaceById(id));
    kreDeleteSurfaceById(id);
}

TEST(Surfaces, WithoutCurrentSurfaceCallsChangeNothing) {
    TestLayer layer(5, 5, true, 1);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    kreDeleteSurfaceById(id);
    // Painting after the deletion makes the layer differ from its last committed state, so a
    // rollback that still reached this memory would change it.
    layer.paint({0, 0, 5, 5}, 7, 7, 7);
    const TestLayer::Snapshot now = layer.snapshot();
    kreRollback();
    kreSyncFrontSurface();
    kreRollbackRect(nullptr);
    EXPECT_EQ(layer.snapshot(), now) << "a deleted surface's memory is not touched";
    // The value 1 only marks the pointers as non-null and is never dereferenced here; the call
    // must overwrite both with null.
    std::uint8_t* p = reinterpret_cast<std::uint8_t*>(1);
    std::uint8_t* a = reinterpret_cast<std::uint8_t*>(1);
    kreGetInternalImage(&p, &a);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(a, nullptr);
    structUndoData bogus{};
    // The region lies inside the 5 by 5 layer, so its bounds give no reason to refuse the record.
    bogus.Region = {0, 0, 1, 1};
    EXPECT_EQ(kreRestoreUndo(&bogus), nullptr);
    EXPECT_FALSE(kreSelectSurfaceById(id));
    EXPECT_FALSE(kreSelectSurfaceById(0));
}

TEST(Surfaces, UnknownIdLeavesNoCurrentSurface) {
    TestLayer layer(4, 4, false, 1);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    // A failed selection also drops the surface that was current, which is why the rollback below
    // leaves the paint in place.
    EXPECT_FALSE(kreSelectSurfaceById(id + 1000000));
    layer.paint({0, 0, 4, 4}, 1, 1, 1);
    const TestLayer::Snapshot now = layer.snapshot();
    kreRollback();
    EXPECT_EQ(layer.snapshot(), now);
    ASSERT_TRUE(kreSelectSurfaceById(id));
    // The counterpart of the rollback above: with the surface selected again the same call does
    // undo the paint, so the earlier one did nothing for want of a current surface.
    kreRollback();
    EXPECT_NE(layer.snapshot(), now);
    kreDeleteSurfaceById(id);
}

} // namespace
