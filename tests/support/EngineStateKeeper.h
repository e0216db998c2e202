#pragma once
// The painting engine is one for the whole process: its parameter blocks and brush slots
// outlive every window and every test. This listener notes them as each test starts and
// puts them back when it ends, so that no test paints with what an earlier one set
// (shuffled runs put any test after any other).
#include "engine/KREngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

class EngineStateKeeper : public testing::EmptyTestEventListener {
public:
    struct Slot {
        int type = 0;
        TkreBrushCommon common{};
        std::array<std::vector<std::uint8_t>, 10> specific;   // the record of each brush type
        std::array<TkreColor, 256> palette{};
    };
    struct State {
        int action = 0, shape = 0, currentSlot = 0;
        TkreRenderParams render{};
        TkreShadowParams shadow{};
        TkreDrawParams draw{};
        TkreColorParams color{};
        TkreShiftParams shift{};
        TkreSpreadParams spread{};
        TkreFilter33Params filter33{};
        TkreFilterIppParams filterIpp{};
        TkreColorTwistIppParams colorTwist{};
        TkreCompoundIppParams compound{};
        TkreNozzleParams nozzle{};
        std::array<Slot, 9> brushSlots;
    };

    // The engine's state now, and the engine set back to a state taken before.
    static State Take();
    static void Give(const State& s);

    void OnTestStart(const testing::TestInfo&) override;
    void OnTestEnd(const testing::TestInfo&) override;

private:
    State m_start;
};
