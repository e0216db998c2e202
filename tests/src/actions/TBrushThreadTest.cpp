/*
 * Steps one brush record by one held key at a time and checks the new capacity and size, and
 * whether the step reports a change. A and S lower and raise the capacity, Q and W the size, whose
 * upper limit comes in as an argument; a value already at its limit stays and reports false.
 */
#include "actions/TBrushThread.h"
#include "document/BrushDataStruct.h"
#include "engine/KREngine.h"
#include <gtest/gtest.h>

TEST(TBrushThread, EachHeldKeyStepsItsValueWithinItsLimits) {
    struct Case { char key; int capacity, size, maximum; int expectCapacity, expectSize; bool changed; };
    const Case cases[] = {
        {'A', 50, 10, 300, 49, 10, true},   {'A', 1, 10, 300, 1, 10, false},
        {'S', 99, 10, 300, 100, 10, true},  {'S', 100, 10, 300, 100, 10, false},
        {'Q', 50, 2, 300, 50, 1, true},     {'Q', 50, 1, 300, 50, 1, false},
        {'W', 50, 299, 300, 50, 300, true}, {'W', 50, 300, 300, 50, 300, false},
        {'W', 50, 600, 500, 50, 500, true},  // a limit lowered since: back inside it
        {'X', 50, 10, 300, 50, 10, false},
    };
    for (const Case& c : cases) {
        TkreBrushCommon common{};
        common.Capacity = c.capacity;
        common.Size = c.size;
        BrushDataStruct slot;
        slot.BrushCommon = &common;
        EXPECT_EQ(TBrushThread::StepRecord(&slot, c.key, c.maximum), c.changed) << c.key << " " << c.size;
        EXPECT_EQ(common.Capacity, c.expectCapacity) << c.key;
        EXPECT_EQ(common.Size, c.expectSize) << c.key;
        // The record is a local of this loop, so the slot lets go of it before the slot is
        // destroyed.
        slot.BrushCommon = nullptr;
    }
    EXPECT_FALSE(TBrushThread::StepRecord(nullptr, 'A', 300));
    BrushDataStruct unbound;
    EXPECT_FALSE(TBrushThread::StepRecord(&unbound, 'A', 300));
}
