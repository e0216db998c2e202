// Room handed to the engine before a whole-layer record (the stamp does it) changes nothing
// the painter could see: the records, the layer and every undo and redo are byte for byte
// those made without it, with and without alpha, for records taken and copied, and whether
// the engine held large room of its own already.
#include "document/TImageContainer.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "UndoTestBytes.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <vector>

namespace {

std::vector<long long> fields(const structUndoData* r) {
    return {r->PixelsSize, r->RowBytes,      r->Region.Left, r->Region.Top, r->Region.Right,
            r->Region.Bottom, r->SizeChanged, r->AlphaSize,   r->Group};
}

} // namespace

TEST(WholeUndoRoom, RecordsAndUndoAreTheSameWithAndWithoutTheRoom) {
    constexpr int W = 700, H = 600;   // past the size the spare buffer keeps
    for (const bool withAlpha : {true, false}) {
        SCOPED_TRACE(withAlpha ? "alpha" : "no alpha");
        TIEBitmap a(W, H), b(W, H);
        if (withAlpha) {
            a.AlphaFill(255);
            b.AlphaFill(255);
        }
        pattern(a, 5);
        pattern(b, 5);
        TImageContainer plain, prepared;
        ASSERT_EQ(plain.CreateQuillmoorImage(&a), 0);
        ASSERT_EQ(prepared.CreateQuillmoorImage(&b), 0);
        // Whole records taken and copied, a region record between them (which leaves the
        // engine large room of its own), and whole records again; records taken without
        // giving the engine room for its next one (as the stamp takes its record), followed
        // by records with and without room handed over first.
        struct Step {
            bool whole, take, room = true;
        };
        const Step steps[] = {{true, true},         {true, false},       {false, false},
                              {true, true},         {true, true},        {true, false},
                              {true, true, false},  {true, true, false}, {false, true, false},
                              {true, false},        {true, true, false}, {true, true}};
        std::vector<std::vector<std::uint8_t>> states{snapshot(a)};
        int k = 0;
        for (const Step& s : steps) {
            SCOPED_TRACE(k);
            const TkreRect part{10, 20, 690, 580};
            for (TImageContainer* c : {&plain, &prepared}) {
                kreSelectSurfaceById(c->SurfaceId);
                if (c == &prepared && s.whole) {
                    c->PrepareWholeUndo();
                    // The room was traded for a record: the engine holds none now.
                    EXPECT_EQ(kreGetUndo()->Pixels, nullptr);
                }
                kreSetUndoRect(s.whole ? nullptr : &part, 1);
                c->UndoBufferNewGroup();
                if (s.take) c->UndoBufferTake(s.room);
                else c->UndoBufferAdd();
                const TRect r = s.whole ? TRect(0, 0, W, H) : TRect(part.Left, part.Top, part.Right, part.Bottom);
                c->Bitmap->FillRect(TRect(r.Left + k * 9, r.Top + k * 5, r.Right - k * 3, r.Bottom - k * 7),
                                    TColor(0x203040 * (k + 1)));
                if (withAlpha)
                    c->Bitmap->AlphaFillRect(TRect(r.Left, r.Top + k, r.Right, r.Top + 40 + k), std::uint8_t(40 * k + 1));
                kreSetUndoRect(s.whole ? nullptr : &part, 0);
                c->Commit();
            }
            ASSERT_EQ(plain.UndoCount(), prepared.UndoCount());
            const structUndoData* rp = plain.UndoRecord(plain.UndoIndex);
            const structUndoData* rr = prepared.UndoRecord(prepared.UndoIndex);
            EXPECT_EQ(fields(rp), fields(rr));
            EXPECT_TRUE(bytes(rp) == bytes(rr));
            ASSERT_TRUE(snapshot(a) == snapshot(b));
            states.push_back(snapshot(a));
            ++k;
        }
        for (int step = int(states.size()) - 2; step >= 0; --step) {
            plain.Undo();
            prepared.Undo();
            ASSERT_TRUE(snapshot(b) == states[size_t(step)]) << "undo to " << step;
            ASSERT_TRUE(snapshot(a) == snapshot(b));
        }
        for (std::size_t step = 1; step < states.size(); ++step) {
            plain.Redo();
            prepared.Redo();
            ASSERT_TRUE(snapshot(b) == states[step]) << "redo to " << step;
        }
        // The engine's back copy follows: a rollback changes nothing.
        kreSelectSurfaceById(prepared.SurfaceId);
        prepared.Rollback();
        EXPECT_TRUE(snapshot(b) == states.back());
    }
}

// A small layer, or one without a surface, is left alone.
TEST(WholeUndoRoom, SmallLayersAndLayersWithoutSurfaceAreLeftAlone) {
    TImageContainer none;
    none.PrepareWholeUndo();
    EXPECT_EQ(none.UndoCount(), 0);
    TIEBitmap small(40, 30);
    pattern(small, 1);
    TImageContainer c;
    ASSERT_EQ(c.CreateQuillmoorImage(&small), 0);
    kreSelectSurfaceById(c.SurfaceId);
    const TkreRect r{1, 2, 5, 6};
    kreSetUndoRect(&r, 1);
    const std::vector<std::uint8_t> record = bytes(kreGetUndo());
    c.PrepareWholeUndo();
    // The engine's record is untouched.
    EXPECT_TRUE(bytes(kreGetUndo()) == record);
    EXPECT_EQ(kreGetUndo()->Region.Right, 5);
}

// The room is the container's spare buffer when it has one of the size: the whole-layer
// record is made in memory already in use, not in fresh memory.
TEST(WholeUndoRoom, TheWholeRecordLiesInTheSpareBuffer) {
    TIEBitmap bitmap(700, 600);
    pattern(bitmap, 3);
    TImageContainer c;
    ASSERT_EQ(c.CreateQuillmoorImage(&bitmap), 0);
    kreSelectSurfaceById(c.SurfaceId);
    kreSetUndoRect(nullptr, 1);
    const std::vector<std::uint8_t> whole = bytes(kreGetUndo());
    c.UndoBufferNewGroup();
    c.UndoBufferAdd();
    const std::uint8_t* kept = c.UndoRecord(0)->Pixels;
    // Dropping the step keeps its buffer as the spare one.
    c.DeleteUndoData(0);
    c.PrepareWholeUndo();
    kreSetUndoRect(nullptr, 1);
    EXPECT_EQ(kreGetUndo()->Pixels, kept);
    EXPECT_TRUE(bytes(kreGetUndo()) == whole);
}
