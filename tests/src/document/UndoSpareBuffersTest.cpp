// The large undo buffers the history lets go are kept for the next records, several at a
// time and within a bound, and a record taken from the engine leaves the engine room of its
// size; a small record the engine made in the room of a large one is copied, the room
// staying the engine's. The records, the layer and undo and redo are those of plain copies.
#include "document/TImageContainer.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "UndoTestBytes.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <set>
#include <vector>

namespace {

constexpr int W = 700, H = 600;   // a whole-layer record of 1.26 MB: large enough to be kept

// A layer without alpha and its container on the engine's current surface.
struct Layer {
    TIEBitmap bitmap{W, H};
    TImageContainer c;
    explicit Layer(int seed) {
        bitmap.RemoveAlphaChannel();
        pattern(bitmap, seed);
        EXPECT_EQ(c.CreateQuillmoorImage(&bitmap), 0);
        bind();
    }
    void bind() { kreSelectSurfaceById(c.SurfaceId); }
    // One step: the record of `r` (null: the whole layer), then the region filled.
    void step(const TkreRect* r, bool take, int k) {
        bind();
        kreSetUndoRect(r, 1);
        c.UndoBufferNewGroup();
        if (take) c.UndoBufferTake();
        else c.UndoBufferAdd();
        const TRect tr = r ? TRect(r->Left, r->Top, r->Right, r->Bottom) : TRect(0, 0, W, H);
        bitmap.FillRect(tr, TColor(0x10203 * (k + 1)));
        kreSetUndoRect(r, 0);
        c.Commit();
    }
};

} // namespace

// Several records let go at once (the redo steps a new step drops, a history emptied) are
// all kept, and the next steps of their size are made in them: none in fresh memory.
TEST(UndoSpareBuffers, RecordsLetGoTogetherAreAllKeptForTheNextSteps) {
    for (bool take : {false, true}) {
        SCOPED_TRACE(take ? "taken" : "copied");
        Layer l(3);
        // Four steps let go leave only buffers of this size kept; four more use them up.
        for (int k = 0; k < 4; ++k) l.step(nullptr, false, k);
        l.c.DeleteUndoData(0);
        ASSERT_EQ(TImageContainer::KeptSpareBuffers(), 4);
        for (int k = 0; k < 4; ++k) l.step(nullptr, false, k);
        ASSERT_EQ(TImageContainer::KeptSpareBuffers(), 0);
        for (int k = 0; k < 3; ++k) l.step(nullptr, take, k);
        ASSERT_EQ(l.c.UndoCount(), 7);
        std::set<const std::uint8_t*> buffers;
        for (int i = 4; i < 7; ++i) buffers.insert(l.c.UndoRecord(i)->Pixels);
        l.c.DeleteUndoData(4);
        EXPECT_EQ(TImageContainer::KeptSpareBuffers(), 3);
        // A copy is made in a kept buffer; a take hands one to the engine as room for the
        // next record, which is then made in it.
        for (int k = 0; k < 3; ++k) {
            l.step(nullptr, take, k + 3);
            EXPECT_EQ(TImageContainer::KeptSpareBuffers(), 2 - k) << k;
        }
        for (int i = take ? 5 : 4; i < 7; ++i) EXPECT_TRUE(buffers.count(l.c.UndoRecord(i)->Pixels)) << i;
    }
}

// However many records are let go, at most four buffers and 128 MiB stay kept.
TEST(UndoSpareBuffers, KeptBuffersAreBounded) {
    Layer l(5);
    for (int k = 0; k < 7; ++k) l.step(nullptr, false, k);
    l.c.DeleteUndoData(0);
    EXPECT_EQ(TImageContainer::KeptSpareBuffers(), 4);
    EXPECT_LE(TImageContainer::KeptSpareBytes(), std::size_t(128) << 20);
    EXPECT_EQ(TImageContainer::KeptSpareBytes(), std::size_t(4) * W * H * 3);
    // Records under 1 MB are never kept.
    const TkreRect small{0, 0, 100, 100};
    l.step(&small, false, 9);
    const std::size_t bytesBefore = TImageContainer::KeptSpareBytes();
    l.c.DeleteUndoData(0);
    EXPECT_EQ(TImageContainer::KeptSpareBytes(), bytesBefore);
}

// A small record the engine made in the room a whole-layer record left is copied into the
// step, the engine keeping its room; a record that fills its room is moved. Either way the
// step holds the record's bytes and fields, the engine's record is empty afterwards, and
// undo and redo give the layer a plain copy gives.
TEST(UndoSpareBuffers, SmallRecordsInLargeRoomAreCopiedAndTheRoomStays) {
    Layer taken(7), copied(7);
    struct Step {
        const char* name;
        bool whole;
        TkreRect region;
        bool moved;
    };
    const Step steps[] = {{"whole", true, {}, true},
                          {"small", false, {10, 10, 30, 25}, false},
                          {"most rows", false, {0, 0, W, H - 20}, true},
                          {"half", false, {0, 0, W, H / 2}, false},
                          {"whole again", true, {}, true},
                          {"corner", false, {690, 590, 700, 600}, false}};
    // Room of this layer's size, whatever room earlier records left the engine.
    taken.bind();
    taken.c.PrepareWholeUndo();
    int k = 0;
    std::vector<std::vector<std::uint8_t>> states{snapshot(taken.bitmap)};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const TkreRect* r = s.whole ? nullptr : &s.region;
        const TRect tr = r ? TRect(r->Left, r->Top, r->Right, r->Bottom) : TRect(0, 0, W, H);
        // The engine's room: where a whole-layer record is made now.
        taken.bind();
        kreSetUndoRect(nullptr, 1);
        const std::uint8_t* room = kreGetUndo()->Pixels;
        kreSetUndoRect(r, 1);
        ASSERT_EQ(kreGetUndo()->Pixels, room);
        const std::vector<std::uint8_t> record = bytes(kreGetUndo());
        taken.c.UndoBufferNewGroup();
        taken.c.UndoBufferTake();
        EXPECT_EQ(kreGetUndo()->Pixels, nullptr);
        const structUndoData* step = taken.c.UndoRecord(taken.c.UndoIndex);
        EXPECT_TRUE(bytes(step) == record);
        EXPECT_EQ(step->Pixels == room, s.moved);
        if (!s.moved) {
            kreSetUndoRect(nullptr, 1);
            EXPECT_EQ(kreGetUndo()->Pixels, room);
        }
        taken.bitmap.FillRect(tr, TColor(0x30507 * (k + 1)));
        kreSetUndoRect(r, 0);
        taken.c.Commit();

        copied.bind();
        kreSetUndoRect(r, 1);
        copied.c.UndoBufferNewGroup();
        copied.c.UndoBufferAdd();
        copied.bitmap.FillRect(tr, TColor(0x30507 * (k + 1)));
        kreSetUndoRect(r, 0);
        copied.c.Commit();
        const structUndoData* other = copied.c.UndoRecord(copied.c.UndoIndex);
        EXPECT_TRUE(bytes(other) == bytes(step));
        EXPECT_EQ(other->PixelsSize, step->PixelsSize);
        EXPECT_EQ(other->RowBytes, step->RowBytes);
        EXPECT_EQ(other->SizeChanged, step->SizeChanged);
        ASSERT_EQ(snapshot(taken.bitmap), snapshot(copied.bitmap));
        states.push_back(snapshot(taken.bitmap));
        ++k;
    }
    for (int i = int(states.size()) - 2; i >= 0; --i) {
        taken.bind();
        taken.c.Undo();
        copied.bind();
        copied.c.Undo();
        ASSERT_EQ(snapshot(taken.bitmap), states[std::size_t(i)]) << "undo to " << i;
        ASSERT_EQ(snapshot(copied.bitmap), states[std::size_t(i)]) << "undo to " << i;
    }
    for (std::size_t i = 1; i < states.size(); ++i) {
        taken.bind();
        taken.c.Redo();
        copied.bind();
        copied.c.Redo();
        ASSERT_EQ(snapshot(taken.bitmap), states[i]) << "redo to " << i;
        ASSERT_EQ(snapshot(copied.bitmap), states[i]) << "redo to " << i;
    }
}
