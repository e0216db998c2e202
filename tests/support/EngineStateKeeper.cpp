/*
 * Copies the painting engine's process-wide state into a State and writes it back through the
 * pointers its getters return. Both directions visit the nine brush slots and, inside each, select
 * every brush type in turn, because kreGetBrushSpecific takes no type and answers for the selected
 * one. That walk moves the engine's own selection, so the slot's type and the current slot are
 * selected again afterwards.
 */
#include "EngineStateKeeper.h"

#include "forms/tools/TBrushPresetFiles.h"

#include <cstring>

namespace {

// The slot whose common record the engine hands out now.
int currentSlot() {
    // Slots are told apart by the address of their common record; when none matches, the answer is
    // slot 0.
    const TkreBrushCommon* current = kreGetBrushCommon();
    int found = 0;
    for (int i = 0; i < 9; ++i) {
        kreSelectBrush(i, nullptr);
        if (kreGetBrushCommon() == current) found = i;
    }
    // The search leaves slot 8 selected, so the slot found is selected again.
    kreSelectBrush(found, nullptr);
    return found;
}

// The shape has no getter of its own: setting one reports the one before.
int currentShape() {
    const int shape = kreSetShape(kreShapeFreeHand);
    kreSetShape(shape);
    return shape;
}

// A block whose getter gives null is passed over.
template <class T> void put(T* to, const T& from) {
    if (to) *to = from;
}

// Registered before main: every test binary that links this file keeps the engine per test.
const bool registered = [] {
    // GoogleTest's listener list takes ownership of the pointer and deletes it.
    testing::UnitTest::GetInstance()->listeners().Append(new EngineStateKeeper);
    return true;
}();

} // namespace

EngineStateKeeper::State EngineStateKeeper::Take() {
    State s;
    s.action = kreGetAction();
    s.shape = currentShape();
    // Read before the slot walk below, which changes the selection.
    s.currentSlot = currentSlot();
    s.render = *kreGetRenderParams();
    s.shadow = *kreGetShadowParams();
    s.draw = *kreGetDrawParams();
    s.color = *kreGetColorParams();
    s.shift = *kreGetShiftParams();
    s.spread = *kreGetSpreadParams();
    s.filter33 = *kreGetFilter33Params();
    s.filterIpp = *kreGetFilterIppParams();
    s.colorTwist = *kreGetColorTwistIppParams();
    s.compound = *kreGetCompoundIppParams();
    s.nozzle = *kreGetNozzleParams();
    for (int i = 0; i < 9; ++i) {
        Slot& slot = s.brushSlots[std::size_t(i)];
        // The slot's type is noted here, before the inner loop selects the others.
        kreSelectBrush(i, &slot.type);
        for (int t = kbtNeon; t <= kbtPump; ++t) {
            kreSetBrush(t);
            const auto* bytes = static_cast<const std::uint8_t*>(kreGetBrushSpecific());
            // A type of size 0 leaves an empty vector, which Give skips.
            slot.specific[std::size_t(t)].assign(bytes, bytes + TBrushPresetFiles::SpecificSize(t));
        }
        // The common record is read only once the slot has its own type back.
        kreSetBrush(slot.type);
        slot.common = *kreGetBrushCommon();
        kreGetPalette(slot.palette.data());
    }
    kreSelectBrush(s.currentSlot, nullptr);
    return s;
}

void EngineStateKeeper::Give(const State& s) {
    for (int i = 0; i < 9; ++i) {
        const Slot& slot = s.brushSlots[std::size_t(i)];
        kreSelectBrush(i, nullptr);
        for (int t = kbtNeon; t <= kbtPump; ++t) {
            kreSetBrush(t);
            const std::vector<std::uint8_t>& bytes = slot.specific[std::size_t(t)];
            if (!bytes.empty()) std::memcpy(kreGetBrushSpecific(), bytes.data(), bytes.size());
        }
        kreSetBrush(slot.type);
        put(kreGetBrushCommon(), slot.common);
        kreSetPalette255C(slot.palette.data());
        // The fields the engine keeps itself (the type, whether a stamp is loaded) follow
        // the slot again.
        kreGetBrushSpecific();
    }
    kreSelectBrush(s.currentSlot, nullptr);
    put(kreGetRenderParams(), s.render);
    put(kreGetShadowParams(), s.shadow);
    put(kreGetDrawParams(), s.draw);
    put(kreGetColorParams(), s.color);
    put(kreGetShiftParams(), s.shift);
    put(kreGetSpreadParams(), s.spread);
    put(kreGetFilter33Params(), s.filter33);
    put(kreGetFilterIppParams(), s.filterIpp);
    put(kreGetColorTwistIppParams(), s.colorTwist);
    put(kreGetCompoundIppParams(), s.compound);
    put(kreGetNozzleParams(), s.nozzle);
    kreSetAction(s.action);
    kreSetShape(s.shape);
}

// GoogleTest calls this before it constructs the fixture and OnTestEnd after it destroys it, so
// changes made in SetUp and TearDown are undone too.
void EngineStateKeeper::OnTestStart(const testing::TestInfo&) { m_start = Take(); }

void EngineStateKeeper::OnTestEnd(const testing::TestInfo&) { Give(m_start); }
