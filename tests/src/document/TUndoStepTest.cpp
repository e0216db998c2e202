/*
 * Exercises TUndoStep, which brackets one edit of a layer: Begin records the old pixels, the test
 * changes the bitmap, and Commit keeps the record and settles the new pixels in the engine's back
 * copy. Revert, or leaving the scope while still open, puts the old pixels back. The fixture
 * commits one step beforehand, so every test can also see whether earlier history survives. Calls
 * out of order are tested by build type: counted in release builds, fatal in debug builds.
 */
#include "document/TUndoStep.h"
#include "document/TImageContainer.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "BitmapSnapshot.h"
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<std::uint8_t> snapshot(const TIEBitmap& b) { return bitmapSnapshot(b); }

// The engine's back copy of the layer at (x, y): what a rollback would bring back.
TColor backPixel(const TImageContainer& c, int x, int y) {
    // The pixel read names no surface, so the layer's own must be selected first. It stays
    // selected afterwards.
    kreSelectSurfaceById(c.SurfaceId);
    int r = 0, g = 0, b = 0;
    // The engine takes pointers, with y ahead of x.
    kreGetPixelRGB(&y, &x, &r, &g, &b);
    return RGB(r, g, b);
}

// Holds an 8 x 6 bitmap with alpha, its layer, and one step already committed. The bitmap is
// declared before the layer made from it, so it outlives the layer.
class UndoStep : public testing::Test {
protected:
    void SetUp() override {
        // Each pixel gets its own colour, and the largest values, 7 * 20 = 140 and 5 * 30 = 150,
        // fit a byte. Pixel (0, 0) is black, which later tests use to recognise that the fixture's
        // step was undone.
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) bitmap.SetPixel(x, y, RGB(x * 20, y * 30, x + y));
        bitmap.AlphaFill(200);
        layer.CreateQuillmoorImage(&bitmap);
        layer.OnImageModified = [this](void*) { ++reports; };
        // Something to keep: the step must not take what was there before.
        TUndoStep first;
        ASSERT_TRUE(first.Begin(&layer, &firstBox));
        bitmap.FillRect(firstBox, 0x112233);
        ASSERT_TRUE(first.Commit());
        // The fixture's own commit is reported too, so the counter restarts here and the tests
        // count just their own steps.
        reports = 0;
        afterFirst = snapshot(bitmap);
    }
    TIEBitmap bitmap{8, 6};
    TImageContainer layer;
    int reports = 0;
    const TRect firstBox{0, 0, 2, 2};
    // Starts at column 2, where firstBox ends, so the two steps never touch the same pixel.
    const TRect box{2, 1, 6, 4};
    std::vector<std::uint8_t> afterFirst;
};

TEST_F(UndoStep, CommitRecordsTheOldPixelsAndSettlesTheNewOnes) {
    TUndoStep step;
    ASSERT_TRUE(step.Begin(&layer, &box));
    EXPECT_TRUE(step.IsOpen());
    bitmap.FillRect(box, 0x405060);
    bitmap.AlphaFillRect(box, 17);
    const auto changed = snapshot(bitmap);
    EXPECT_TRUE(step.Commit());
    EXPECT_FALSE(step.IsOpen());
    // Two groups: the fixture's step and this one.
    EXPECT_EQ(layer.UndoGroupCount(), 2);
    EXPECT_EQ(reports, 1);
    // The back copy holds the change: a rollback keeps it.
    EXPECT_EQ(backPixel(layer, 3, 2), TColor(0x405060));
    layer.Rollback();
    EXPECT_EQ(snapshot(bitmap), changed);
    layer.Undo();
    EXPECT_EQ(snapshot(bitmap), afterFirst);
    layer.Redo();
    EXPECT_EQ(snapshot(bitmap), changed);
}

TEST_F(UndoStep, AStepThatChangedNothingIsDroppedUnlessKept) {
    struct Case {
        const char* name;
        bool write;           // writes the same pixels over the box
        bool keep;            // TUndoStepCommit::DropUnchanged off
    };
    const Case cases[] = {{"untouched", false, false}, {"same pixels", true, false}, {"kept", false, true}};
    for (const Case& c : cases) {
        const std::uint64_t stamp = layer.UndoStamp();
        TUndoStep step;
        ASSERT_TRUE(step.Begin(&layer, &box)) << c.name;
        // Writing identical pixels must count as no change, so the decision has to rest on
        // comparing contents and not on whether anything was written.
        if (c.write)
            for (int y = box.Top; y < box.Bottom; ++y)
                for (int x = box.Left; x < box.Right; ++x) bitmap.SetPixel(x, y, bitmap.Pixel(x, y));
        // The result tells whether the step stayed in the history, not whether the call was
        // allowed.
        const bool stays = step.Commit({.DropUnchanged = !c.keep});
        EXPECT_EQ(stays, c.keep) << c.name;
        EXPECT_EQ(layer.UndoGroupCount(), c.keep ? 2 : 1) << c.name;
        EXPECT_EQ(reports, c.keep ? 1 : 0) << c.name;
        EXPECT_EQ(snapshot(bitmap), afterFirst) << c.name;
        if (!c.keep) {
            // A dropped step must also leave the history's stamp as it was, so the history does
            // not look altered to anyone comparing stamps.
            EXPECT_EQ(layer.UndoStamp(), stamp) << c.name;
        }
        // The kept step is taken out again, so that a following case would start from one group.
        if (c.keep) layer.DropUnchangedStep();
        reports = 0;
    }
}

TEST_F(UndoStep, RevertAndAnOpenStepGoingOutOfScopePutThePixelsBack) {
    for (bool byDestructor : {false, true}) {
        {
            TUndoStep step;
            ASSERT_TRUE(step.Begin(&layer, &box));
            bitmap.FillRect(box, 0x405060);
            bitmap.AlphaFillRect(box, 3);
            // In the second round nothing closes the step, and the end of this block runs its
            // destructor before the checks below.
            if (!byDestructor) step.Revert();
        }
        EXPECT_EQ(snapshot(bitmap), afterFirst) << byDestructor;
        // The back copy has to match the bitmap too; otherwise a later rollback would bring the
        // abandoned pixels back.
        EXPECT_EQ(backPixel(layer, 3, 2), bitmap.Pixel(3, 2)) << byDestructor;
        EXPECT_EQ(layer.UndoGroupCount(), 1) << byDestructor;
        // The second round gets here after an undo and a redo, so those must not raise the counter
        // either.
        EXPECT_EQ(reports, 0);
        // The step before is still the one undo takes back.
        layer.Undo();
        EXPECT_EQ(bitmap.Pixel(0, 0), RGB(0, 0, 0));
        // Puts the fixture's step back, so that the second round starts from the same pixels as
        // the first.
        layer.Redo();
        EXPECT_EQ(snapshot(bitmap), afterFirst);
    }
}

TEST_F(UndoStep, AWholeLayerStepTakesASizeChangeBack) {
    TUndoStep step;
    // Without a box the step records the whole layer, which a change of size needs: a region
    // record could not bring back 8 x 6 from 3 x 2.
    ASSERT_TRUE(step.Begin(&layer));
    TIEBitmap cropped(3, 2);
    cropped.Fill(0x0000FF);
    layer.ReCreateQuillmoorImage(&cropped);
    EXPECT_TRUE(step.Commit());
    EXPECT_EQ(layer.Width, 3);
    layer.Undo();
    EXPECT_EQ(layer.Width, 8);
    EXPECT_EQ(snapshot(bitmap), afterFirst);
}

// Taking the alpha channel away (or giving one) keeps the colours: still a change, and a step.
TEST_F(UndoStep, AnAlphaChannelThatGoesIsAChangeThoughNoColourChanged) {
    TUndoStep step;
    ASSERT_TRUE(step.Begin(&layer));
    bitmap.RemoveAlphaChannel(false, clWhite);
    // The layer is set up again from its bitmap, which no longer has alpha, before the step is
    // committed.
    layer.ReCreateQuillmoorImage();
    EXPECT_TRUE(step.Commit());
    EXPECT_FALSE(bitmap.HasAlphaChannel());
    layer.Undo();
    EXPECT_TRUE(bitmap.HasAlphaChannel());
    EXPECT_EQ(snapshot(bitmap), afterFirst);
}

// A record the engine made itself joins the newest step; giving it up takes back only it.
TEST_F(UndoStep, ARecordedStepCanJoinTheNewestGroupAndRevertsOnlyItself) {
    // The record is made on the current surface, so the layer's must be selected first. It must
    // also be made before the fill, or it would hold the new pixels.
    kreSelectSurfaceById(layer.SurfaceId);
    const TkreRect r{2, 1, 6, 4};
    kreSetUndoRect(&r, 1);
    bitmap.FillRect(box, 0x405060);
    TUndoStep joined;
    // BeginRecorded adopts the record the engine already holds, after the pixels have changed.
    // Joined to the newest group it adds a record but no group: two records, one group.
    ASSERT_TRUE(joined.BeginRecorded(&layer, {.JoinGroup = true}));
    EXPECT_EQ(layer.UndoGroupCount(), 1);
    EXPECT_EQ(layer.UndoCount(), 2);
    joined.Revert();
    EXPECT_EQ(snapshot(bitmap), afterFirst);
    EXPECT_EQ(layer.UndoCount(), 1);
    // The record left is the fixture's, so this undo turns (0, 0) black again.
    layer.Undo();
    EXPECT_EQ(bitmap.Pixel(0, 0), RGB(0, 0, 0));
}

TEST_F(UndoStep, WithoutASurfaceNothingOpens) {
    TImageContainer none;
    TUndoStep step;
    // A Begin that fails for want of a surface is an ordinary outcome: the Commit and Revert after
    // it do nothing and are not counted as misuse, so callers need not test the result first.
    const int misuses = TUndoStep::Misuses();
    EXPECT_FALSE(step.Begin(&none, &box));
    EXPECT_FALSE(step.Commit());
    step.Revert();
    EXPECT_FALSE(step.Begin(nullptr));
    EXPECT_EQ(TUndoStep::Misuses(), misuses);
}

#ifdef QT_NO_DEBUG
// Release builds let a misuse through without harm, and count it.
TEST_F(UndoStep, MisuseIsCaughtAndChangesNothing) {
    TImageEnVect view;
    TIEBitmap otherBitmap(4, 4);
    TImageContainer other;
    other.CreateQuillmoorImage(&otherBitmap);
    layer.View = other.View = &view;   // two layers of one page
    // Returns the increase and not the total, because the counter is static and may already hold
    // misuses from other tests.
    const auto misuse = [](const std::function<void()>& f) {
        const int before = TUndoStep::Misuses();
        f();
        return TUndoStep::Misuses() - before;
    };
    TUndoStep step;
    EXPECT_EQ(misuse([&] { step.Commit(); }), 1) << "commit without begin";
    ASSERT_TRUE(step.Begin(&layer, &box));
    EXPECT_EQ(misuse([&] { step.Begin(&layer, &box); }), 1) << "begin on an open step";
    // The second step is destroyed inside the lambda, before the counter is read again. One misuse
    // in all means that its refused Begin counts and its destructor does not.
    EXPECT_EQ(misuse([&] {
                  TUndoStep second;
                  second.Begin(&other);
              }),
              1)
        << "a second open step on the page";
    bitmap.FillRect(box, 0x405060);
    // The refused calls above must not have disturbed the first step: it is still open and commits
    // normally.
    EXPECT_TRUE(step.Commit());
    const int groups = layer.UndoGroupCount();
    EXPECT_EQ(misuse([&] { step.Commit(); }), 1) << "commit twice";
    // A late Revert must not take back a committed change; the group count and the pixel are
    // checked below.
    EXPECT_EQ(misuse([&] { step.Revert(); }), 1) << "revert after commit";
    EXPECT_EQ(layer.UndoGroupCount(), groups);
    EXPECT_EQ(bitmap.Pixel(3, 2), TColor(0x405060));
    TUndoStep reverted;
    ASSERT_TRUE(reverted.Begin(&layer, &box));
    reverted.Revert();
    EXPECT_EQ(misuse([&] { reverted.Commit(); }), 1) << "commit after revert";
    EXPECT_EQ(layer.UndoGroupCount(), groups);
    // Steps of different pages do not disturb each other.
    other.View = nullptr;
    TUndoStep a, b;
    EXPECT_EQ(misuse([&] {
                  a.Begin(&layer, &box);
                  b.Begin(&other);
              }),
              0);
    // The layer belongs to the fixture and outlives the local view, so its pointer is cleared
    // before the view is destroyed.
    layer.View = nullptr;
}
#else
// The death test runs its statement in a child process, so the layer here is not affected. The
// second Commit has to end that process with a message containing the class name.
TEST_F(UndoStep, MisuseAssertsInDebugBuilds) {
    EXPECT_DEATH(
        {
            TUndoStep step;
            step.Begin(&layer, &box);
            step.Commit();
            step.Commit();
        },
        "TUndoStep");
}
#endif

} // namespace
