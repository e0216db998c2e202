// Brush slots: nine slots, each with its own type, common record, ten
// type-specific records and images.
#include "TestLayer.h"

#include "../BrushSlot.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// All nine slots are written before any is read back. If slots shared a record, the last write
// would win and slot 0 would show size 18 instead of 10.
TEST(BrushSlots, EachSlotKeepsItsTypeAndRecords) {
    EngineStateGuard guard;
    kreInit();
    for (int slot = 0; slot < 9; ++slot) {
        ASSERT_TRUE(kreSelectBrush(slot, nullptr));
        kreSetBrush(slot); // type = slot number
        kreGetBrushCommon()->Size = 10 + slot;
        // A different colour per slot with no carry between its bytes: slot 8 gives 0x081018.
        kreGetBrushCommon()->PrimaryColor = 0x010203 * slot;
    }
    for (int slot = 0; slot < 9; ++slot) {
        // Reset to -1 in each round, so the type compared must have come from this selection and
        // not from the previous slot.
        int type = -1;
        ASSERT_TRUE(kreSelectBrush(slot, &type));
        EXPECT_EQ(type, slot);
        EXPECT_EQ(kreGetBrushCommon()->Size, 10 + slot);
        EXPECT_EQ(kreGetBrushCommon()->PrimaryColor, 0x010203 * slot);
        // The type is kept in the common record too, and must agree with the one kreSelectBrush
        // reports.
        EXPECT_EQ(kreGetBrushCommon()->BrushType, slot);
    }
}

// The specific record returned depends on the current type, so the pointer has to be fetched after
// kreSetBrush and cast to the matching struct. The record of each type stays at its own address
// while another type is selected, which is why the solid pointer can still be compared and read
// after switching away and back.
TEST(BrushSlots, EveryTypeKeepsItsOwnSpecificRecord) {
    EngineStateGuard guard;
    kreInit();
    ASSERT_TRUE(kreSelectBrush(3));
    kreSetBrush(kbtSolid);
    auto* solid = static_cast<TkreBrushSolid*>(kreGetBrushSpecific());
    solid->Thickness = 7;
    kreSetBrush(kbtParallel);
    auto* parallel = static_cast<TkreBrushParallel*>(kreGetBrushSpecific());
    EXPECT_NE(static_cast<void*>(parallel), static_cast<void*>(solid));
    parallel->Spacing = 8;
    kreSetBrush(kbtSolid);
    EXPECT_EQ(kreGetBrushSpecific(), static_cast<void*>(solid));
    EXPECT_EQ(solid->Thickness, 7) << "switching types keeps each type's values";
    kreSetBrush(kbtParallel);
    EXPECT_EQ(static_cast<TkreBrushParallel*>(kreGetBrushSpecific())->Spacing, 8);

    kreSetBrush(42); // unknown type: ignored
    int type = -1;
    // Selecting the slot that is already current serves to read its type: it is still the last
    // valid one.
    kreSelectBrush(3, &type);
    EXPECT_EQ(type, kbtParallel);
}

TEST(BrushSlots, InitialRecordsPaintSomething) {
    EngineStateGuard guard;
    // Built directly instead of taken from the engine, whose slots may carry values written by
    // earlier tests.
    const kre::BrushSlot fresh;
    EXPECT_EQ(fresh.type(), kbtNeon);
    EXPECT_EQ(fresh.palette[0], 0xFF0000);
    EXPECT_EQ(fresh.palette[255], 0x0000FF);
    // Most numeric settings are held to a minimum of 1 rather than an exact default, so defaults
    // can be tuned without touching the test.
    EXPECT_GE(fresh.neon.LinearValue, 1);
    EXPECT_TRUE(fresh.solid.Filled);
    EXPECT_GE(fresh.parallel.Spacing, 1);
    EXPECT_GE(fresh.cml.Iterations, 1);
    const TkreBrushCommon& c = fresh.common;
    EXPECT_GE(c.Size, 1);
    EXPECT_GE(c.Step, 1);
    EXPECT_GT(c.Capacity, 0);
    EXPECT_FALSE(c.JitterOn);
    EXPECT_FALSE(c.BumpOn);
    EXPECT_EQ(c.ScratchStyle, 0);
}

TEST(BrushSlots, StampLoadedFollowsTheStamp) {
    EngineStateGuard guard;
    kreInit();
    ASSERT_TRUE(kreSelectBrush(5));
    kreSetBrush(kbtStamp);
    auto* stamp = static_cast<TkreBrushStamp*>(kreGetBrushSpecific());
    // Cleared first because the slot may still hold a stamp from earlier. The engine updates
    // StampLoaded inside the record itself, so the pointer fetched once shows each change.
    kreClearStamp();
    EXPECT_EQ(stamp->StampLoaded, 0);
    std::vector<std::uint8_t> mask(8 * 6, 255);
    kreSetStamp(mask.data(), 6, 6, 4, 0); // 6 wide: rows of 8 bytes
    EXPECT_NE(stamp->StampLoaded, 0);
    mask.assign(mask.size(), 0); // the caller frees its image; the engine copied it
    // The sizes are valid and only the image is null, so the refusal must happen before the stamp
    // already held is dropped.
    kreSetStamp(nullptr, 6, 6, 4, 0);
    EXPECT_NE(stamp->StampLoaded, 0) << "a bad hand-over keeps the stamp";
    kreClearStamp();
    EXPECT_EQ(stamp->StampLoaded, 0);
    ASSERT_TRUE(kreSelectBrush(4));
    kreSetBrush(kbtStamp);
    EXPECT_EQ(static_cast<TkreBrushStamp*>(kreGetBrushSpecific())->StampLoaded, 0) << "stamps are per slot";
}

TEST(BrushSlots, PumpLoadedFollowsTheFrames) {
    EngineStateGuard guard;
    kreInit();
    ASSERT_TRUE(kreSelectBrush(6));
    kreSetBrush(kbtPump);
    auto* pump = static_cast<TkreBrushPump*>(kreGetBrushSpecific());
    kreClearPump();
    EXPECT_EQ(pump->PumpLoaded, 0);
    // Frames 3 pixels wide have rows padded to 4 bytes, so three rows take 12 bytes.
    std::vector<std::uint8_t> frame(4 * 3, 128);
    kreAddPumpImage(frame.data(), 3, 3, 4, 0);
    // The refused frame has zero width. It comes after a good one, so the check below also shows
    // that a refusal does not discard the frames already added.
    kreAddPumpImage(frame.data(), 0, 3, 4, 0); // empty frame refused
    EXPECT_NE(pump->PumpLoaded, 0);
    // Frame numbers start at 0 and just one frame was accepted, so 0 is the only valid choice
    // here.
    kreSelectPumpImage(0);
    kreSelectPumpImage(7); // no such frame: ignored
    kreDeselectPump();
    kreClearPump();
    EXPECT_EQ(pump->PumpLoaded, 0);
}

TEST(BrushSlots, SlotOutOfRangeChangesNothing) {
    EngineStateGuard guard;
    kreInit();
    ASSERT_TRUE(kreSelectBrush(2));
    kreSetBrush(kbtStar);
    // A value that is neither a brush type nor the usual -1, so any write by the failing calls
    // would be noticed.
    int type = 77;
    // Valid slots are 0 to 8; these are the nearest numbers outside on either side.
    EXPECT_FALSE(kreSelectBrush(9, &type));
    EXPECT_FALSE(kreSelectBrush(-1, &type));
    EXPECT_EQ(type, 77) << "failure leaves the type untouched";
    int now = -1;
    // The current slot is still 2: its type shows through the common record.
    EXPECT_EQ(kreGetBrushCommon()->BrushType, kbtStar);
    ASSERT_TRUE(kreSelectBrush(2, &now));
    EXPECT_EQ(now, kbtStar);
}

} // namespace
