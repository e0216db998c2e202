// Every calling pattern the program uses for undo: after the pattern, undo and
// redo through kreRestoreUndo must give back the bytes before and after,
// byte for byte, in the image and in the engine's back copy.
#include "TestLayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

constexpr TkreRect kRegion{3, 2, 11, 7};

struct Pattern {
    std::string name;
    // Runs the pattern on the current surface over `layer`; returns the
    // container's copy of the record it adds.
    std::function<std::unique_ptr<CopiedUndo>(TestLayer&)> run;
};

std::unique_ptr<CopiedUndo> addRecord() { return std::make_unique<CopiedUndo>(kreGetUndo()); }

const Pattern kPatterns[] = {
    {"MarkAddChangeCommit",
     [](TestLayer& l) {
         kreSetUndoRect(&kRegion, 1);
         auto rec = addRecord();
         l.paint(kRegion, 10, 20, 30);
         kreCommit();
         return rec;
     }},
    {"MarkChangeAddCommit",
     [](TestLayer& l) {
         kreSetUndoRect(&kRegion, 1);
         l.paint(kRegion, 40, 50, 60);
         auto rec = addRecord();
         kreCommit();
         return rec;
     }},
    {"ChangeFirstThenMarkAddCommit",
     [](TestLayer& l) {
         l.paint(kRegion, 70, 80, 90);
         kreSetUndoRect(&kRegion, 1);
         auto rec = addRecord();
         kreCommit();
         return rec;
     }},
    {"WholeImageMarkAfterChange",
     [](TestLayer& l) {
         l.paint({0, 0, l.width, l.height}, 1, 2, 3);
         kreSetUndoRect(nullptr, 1);
         auto rec = addRecord();
         kreCommit();
         return rec;
     }},
    {"PreviewRolledBackThenMarkChangeCommit",
     [](TestLayer& l) {
         // A preview that is thrown away must leave no trace in the record.
         l.paint({0, 0, 6, 6}, 200, 200, 200);
         kreSetUndoRect(nullptr, 0);
         kreRollback();
         kreSetUndoRect(&kRegion, 1);
         auto rec = addRecord();
         l.paint(kRegion, 5, 6, 7);
         kreCommit();
         return rec;
     }},
    {"ApplyOnSelectionRollbackRectDrawBack",
     [](TestLayer& l) {
         kreSetUndoRect(&kRegion, 1);
         l.paint(kRegion, 99, 98, 97); // the run over the rectangle
         kreRollbackRect(&kRegion);
         l.paint({4, 3, 8, 6}, 11, 12, 13); // the selected part drawn back
         auto rec = addRecord();
         kreCommit();
         return rec;
     }},
};

class UndoPatterns : public testing::TestWithParam<std::tuple<Pattern, bool>> {};

TEST_P(UndoPatterns, UndoAndRedoAreByteExact) {
    const auto& [pattern, withAlpha] = GetParam();
    TestLayer layer(13, 9, withAlpha, 3);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    // Something committed before the pattern, so the back copy is not fresh.
    kreSetUndoRect(nullptr, 1);
    layer.paint({0, 0, 2, 2}, 1, 1, 1);
    kreCommit();

    const TestLayer::Snapshot before = layer.snapshot();
    ASSERT_EQ(layer.back(), before);
    std::unique_ptr<CopiedUndo> undo = pattern.run(layer);
    const TestLayer::Snapshot after = layer.snapshot();
    ASSERT_NE(after, before);
    EXPECT_EQ(layer.back(), after) << "the commit made the change final";

    const structUndoData* redoRecord = kreRestoreUndo(&undo->record);
    ASSERT_NE(redoRecord, nullptr);
    CopiedUndo redo(redoRecord);
    EXPECT_EQ(layer.snapshot(), before) << "undo";
    EXPECT_EQ(layer.back(), before) << "undo writes the back copy too";

    const structUndoData* again = kreRestoreUndo(&redo.record);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(layer.snapshot(), after) << "redo";
    EXPECT_EQ(layer.back(), after);

    // A second undo after the redo still works (the records stay valid).
    CopiedUndo undoAgain(again);
    ASSERT_NE(kreRestoreUndo(&undoAgain.record), nullptr);
    EXPECT_EQ(layer.snapshot(), before);

    kreDeleteSurfaceById(id);
}

INSTANTIATE_TEST_SUITE_P(AllPatterns, UndoPatterns,
                         testing::Combine(testing::ValuesIn(kPatterns), testing::Bool()),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_Alpha" : "_NoAlpha");
                         });

// A stroke builds its own record; the program adds it after the call.
TEST(UndoStroke, StrokeRecordUndoesAndRedoesTheStroke) {
    EngineStateGuard guard;
    TestLayer layer(40, 30, true, 5);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    usePlainBrush(0, kbtSolid, 5, 0x0000FF);
    const TestLayer::Snapshot before = layer.snapshot();
    if (!kreDrawLine(5, 5, 30, 20, 1)) {
        kreDeleteSurfaceById(id);
        GTEST_SKIP() << "strokes are not painted by this build";
    }
    const TestLayer::Snapshot after = layer.snapshot();
    ASSERT_NE(after, before);
    CopiedUndo undo(kreGetUndo());
    kreCommit(); // harmless when the stroke committed itself
    CopiedUndo redo(kreRestoreUndo(&undo.record));
    EXPECT_EQ(layer.snapshot(), before);
    EXPECT_EQ(layer.back(), before);
    ASSERT_NE(kreRestoreUndo(&redo.record), nullptr);
    EXPECT_EQ(layer.snapshot(), after);
    EXPECT_EQ(layer.back(), after);
    kreDeleteSurfaceById(id);
}

// Applies of the draw action: the record the engine builds, the preview with
// commit off thrown away by a rollback, and the apply on a selection.
class UndoApply : public testing::Test {
protected:
    void SetUp() override {
        id = testSurfaceId();
        ASSERT_TRUE(layer.attach(id));
        usePlainBrush(0, kbtNeon, 9, 0x00FF00);
        before = layer.snapshot();
    }
    void TearDown() override { kreDeleteSurfaceById(id); }
    // Skips when this build paints no applies.
    bool apply(const TkreRect* r) { return kreApplyOnImage(r, katWholeImage); }

    EngineStateGuard guard;
    TestLayer layer{24, 16, true, 8};
    int id = 0;
    TestLayer::Snapshot before;
};

TEST_F(UndoApply, ApplyRecordUndoesAndRedoes) {
    if (!apply(nullptr)) GTEST_SKIP() << "applies are not painted by this build";
    const TestLayer::Snapshot after = layer.snapshot();
    ASSERT_NE(after, before);
    CopiedUndo undo(kreGetUndo());
    kreCommit(); // the program commits an apply when the render block says so
    CopiedUndo redo(kreRestoreUndo(&undo.record));
    EXPECT_EQ(layer.snapshot(), before);
    EXPECT_EQ(layer.back(), before);
    ASSERT_NE(kreRestoreUndo(&redo.record), nullptr);
    EXPECT_EQ(layer.snapshot(), after);
    EXPECT_EQ(layer.back(), after);
}

TEST_F(UndoApply, PreviewWithCommitOffIsRolledBackExactly) {
    kreGetRenderParams()->CommitAfterApply = false;
    const TkreRect preview{2, 2, 20, 12};
    if (!apply(&preview)) GTEST_SKIP() << "applies are not painted by this build";
    EXPECT_NE(layer.snapshot(), before);
    EXPECT_EQ(layer.back(), before) << "a preview is not committed";
    kreRollback();
    EXPECT_EQ(layer.snapshot(), before);
    EXPECT_EQ(layer.back(), before);
}

TEST_F(UndoApply, EmptyPreviewRectangleDoesNothing) {
    const TkreRect empty{0, 0, 0, 0};
    EXPECT_FALSE(apply(&empty));
    EXPECT_EQ(layer.snapshot(), before) << "an empty rectangle is never the whole image";
}

TEST_F(UndoApply, ApplyOnSelectionRollsBackTheRectangleAndKeepsTheSelectedPart) {
    const TkreRect bound{4, 4, 16, 12};
    kreGetRenderParams()->CommitAfterApply = false;
    kreSetUndoRect(&bound, 1);
    if (!apply(&bound)) GTEST_SKIP() << "applies are not painted by this build";
    // Keep the selected part of the result, roll the rectangle back, draw the part back.
    std::vector<std::uint8_t> part;
    for (int y = 6; y < 10; ++y)
        for (int x = 6; x < 12; ++x) part.insert(part.end(), layer.at(x, y), layer.at(x, y) + 3);
    kreRollbackRect(&bound);
    EXPECT_EQ(layer.snapshot(), before);
    std::size_t i = 0;
    for (int y = 6; y < 10; ++y)
        for (int x = 6; x < 12; ++x, i += 3) std::memcpy(layer.at(x, y), &part[i], 3);
    CopiedUndo undo(kreGetUndo());
    kreCommit();
    const TestLayer::Snapshot after = layer.snapshot();
    EXPECT_EQ(layer.back(), after);
    CopiedUndo redo(kreRestoreUndo(&undo.record));
    EXPECT_EQ(layer.snapshot().pixels, before.pixels);
    EXPECT_EQ(layer.back().pixels, before.pixels);
    ASSERT_NE(kreRestoreUndo(&redo.record), nullptr);
    EXPECT_EQ(layer.snapshot().pixels, after.pixels);
}

// Undo and redo of a crop, as the container does them: a record whose size
// differs from the image's has the image re-created at the record's size
// first, after the current whole image was taken as the record for the way back.
void restoreAcrossSizes(std::unique_ptr<TestLayer>& layer, std::unique_ptr<CopiedUndo>& record, int id) {
    kreSetUndoRect(nullptr, 1);
    auto wayBack = std::make_unique<CopiedUndo>(kreGetUndo());
    ASSERT_TRUE(wayBack->record.SizeChanged);
    const TkreRect r = record->record.Region;
    kreDeleteSurfaceById(id);
    layer = std::make_unique<TestLayer>(r.Right - r.Left, r.Bottom - r.Top, true, 77); // blank stand-in
    ASSERT_TRUE(layer->attach(id));
    ASSERT_NE(kreRestoreUndo(&record->record), nullptr);
    record = std::move(wayBack);
}

TEST(UndoSizeChange, CropUndoneAndRedoneAcrossSizes) {
    const int id = testSurfaceId();
    auto layer = std::make_unique<TestLayer>(12, 8, true, 7);
    ASSERT_TRUE(layer->attach(id));
    const TestLayer::Snapshot big = layer->snapshot();

    // The crop: whole image marked, record added, image re-created smaller.
    kreSetUndoRect(nullptr, 1);
    auto record = std::make_unique<CopiedUndo>(kreGetUndo());
    EXPECT_TRUE(record->record.SizeChanged);
    EXPECT_EQ(record->record.Region.Right, 12);
    EXPECT_EQ(record->record.Region.Bottom, 8);
    kreDeleteSurfaceById(id);
    layer = std::make_unique<TestLayer>(7, 5, true, 9);
    ASSERT_TRUE(layer->attach(id));
    kreCommit();
    const TestLayer::Snapshot small = layer->snapshot();

    restoreAcrossSizes(layer, record, id); // undo
    EXPECT_EQ(layer->snapshot(), big);
    EXPECT_EQ(layer->back(), big);

    restoreAcrossSizes(layer, record, id); // redo
    EXPECT_EQ(layer->snapshot(), small);
    EXPECT_EQ(layer->back(), small);

    restoreAcrossSizes(layer, record, id); // undo again
    EXPECT_EQ(layer->snapshot(), big);
    kreDeleteSurfaceById(id);
}

// Commit and rollback without any mark cover the whole surface; after a
// commit a rollback changes nothing.
TEST(CommitRollback, UnmarkedChangesAreSettledWhole) {
    TestLayer layer(9, 6, false, 2);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    const TestLayer::Snapshot original = layer.snapshot();
    layer.paint({0, 0, 9, 6}, 1, 2, 3);
    kreRollback();
    EXPECT_EQ(layer.snapshot(), original);

    layer.paint({1, 1, 8, 5}, 4, 5, 6);
    const TestLayer::Snapshot changed = layer.snapshot();
    kreCommit();
    EXPECT_EQ(layer.back(), changed);
    kreRollback();
    EXPECT_EQ(layer.snapshot(), changed);
    kreDeleteSurfaceById(id);
}

// A mark limits what the commit makes final: changes outside it are rolled
// back later; the rollback of a rectangle leaves everything else alone.
TEST(CommitRollback, MarkedRegionLimitsCommitAndRollbackRect) {
    TestLayer layer(10, 10, true, 4);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    const TestLayer::Snapshot original = layer.snapshot();
    const TkreRect inside{2, 2, 5, 5};
    kreSetUndoRect(&inside, 0);
    layer.paint(inside, 9, 9, 9);
    layer.paint({7, 7, 9, 9}, 8, 8, 8); // outside the mark
    kreCommit();
    TestLayer::Snapshot expected = original;
    {
        TestLayer ref(10, 10, true, 4);
        ref.paint(inside, 9, 9, 9);
        expected = ref.snapshot();
    }
    EXPECT_EQ(layer.back(), expected) << "only the marked region is committed";
    kreRollback(); // nothing marked since: whole surface from the back copy
    EXPECT_EQ(layer.snapshot(), expected);

    layer.paint({0, 0, 10, 10}, 1, 1, 1);
    const TkreRect part{0, 0, 4, 10};
    kreRollbackRect(&part);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool restoredHere = x < 4;
            const std::uint8_t* p = layer.at(x, y);
            if (restoredHere) {
                TestLayer ref(10, 10, true, 4);
                ref.paint(inside, 9, 9, 9);
                EXPECT_EQ(0, std::memcmp(p, ref.at(x, y), 3)) << x << "," << y;
            } else {
                EXPECT_EQ(p[0], 1) << x << "," << y;
            }
        }
    kreDeleteSurfaceById(id);
}

// Sync back takes the painted image; sync front discards a change.
TEST(CommitRollback, SyncBackAndFront) {
    TestLayer layer(6, 4, true, 1);
    const int id = testSurfaceId();
    ASSERT_TRUE(layer.attach(id));
    const TestLayer::Snapshot original = layer.snapshot();
    layer.paint({0, 0, 6, 4}, 3, 3, 3);
    kreSyncFrontSurface();
    EXPECT_EQ(layer.snapshot(), original);
    layer.paint({1, 1, 3, 3}, 5, 5, 5);
    const TestLayer::Snapshot changed = layer.snapshot();
    kreSyncBackSurface();
    EXPECT_EQ(layer.back(), changed);
    kreDeleteSurfaceById(id);
}

} // namespace
