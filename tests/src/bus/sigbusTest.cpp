/*
 * Exercises the global signal bus through Listener objects that write each call to a shared log
 * and return a preset pointer value. The SigBus fixture opens the bus with signals 0 and 2
 * registered and closes it after each test, so the lists start afresh. Tests connect handlers,
 * emit, and compare the order in the log, the value returned by Emit and the records in slotList.
 * The later ones change or close the bus from inside a running emission, where the walk over the
 * list has to stay correct.
 */
#include "bus/sigbus.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A listener that records its calls in a shared log and answers with its own value.
struct Listener {
    std::string name;
    // Points at the fixture's log and is not owned; slot() uses it without a check, so it must be
    // set before the listener is connected.
    std::vector<std::string>* log = nullptr;
    // Returned as a pointer value that is only compared, never dereferenced. 0 becomes a null
    // answer.
    std::intptr_t answer = 0;
    // Runs after the call is logged and before the answer is returned, so a listener that removes
    // itself or closes the bus still appears in the log.
    std::function<void()> onCall;

    void* slot(int code, void* data) {
        // The "+" marks non-null data: code 49 with a payload logs "a:49+", without one "a:49".
        log->push_back(name + ":" + std::to_string(code) + (data ? "+" : ""));
        if (onCall) onCall();
        return reinterpret_cast<void*>(answer);
    }
    void* other(int, void*) { return nullptr; }
    // The handler holds this object's address. The listener must therefore stay in place while
    // connected, and a copy yields a handler that does not match the original's.
    sigbus::TSlotMethod handler() { return sigbus::TSlotMethod(this, &Listener::slot); }
};

class SigBus : public testing::Test {
protected:
    void SetUp() override {
        sigbus::Open();
        sigbus::RegisterSignal(0);
        sigbus::RegisterSignal(2);
    }
    // Also runs after tests that closed the bus themselves, so Close has to accept a bus that is
    // already closed.
    void TearDown() override { sigbus::Close(); }

    Listener make(const std::string& name, std::intptr_t answer) { return Listener{name, &log, answer, {}}; }
    std::vector<std::string> log;
};

// Counts a closed bus, whose list pointer is null, as having no slots.
std::size_t slotCount() { return sigbus::slotList ? sigbus::slotList->size() : 0; }

}  // namespace

// Connects c to signal 2 between a and b, so the walk for signal 0 has to pass over a foreign
// record. The answer is b's 22, from the last slot called.
TEST_F(SigBus, SlotsAreCalledInConnectionOrderAndTheLastAnswers) {
    Listener a = make("a", 11), b = make("b", 22), c = make("c", 33);
    sigbus::Connect(0, a.handler());
    sigbus::Connect(2, c.handler());
    sigbus::Connect(0, b.handler());
    int payload = 0;
    EXPECT_EQ(sigbus::Emit(0, 49, &payload), reinterpret_cast<void*>(22));
    EXPECT_EQ(log, (std::vector<std::string>{"a:49+", "b:49+"}));
    // Each record keeps its own answer; the slot of the other signal kept 0.
    EXPECT_EQ((*sigbus::slotList)[0]->lastResult, reinterpret_cast<void*>(11));
    EXPECT_EQ((*sigbus::slotList)[1]->lastResult, nullptr);
    EXPECT_EQ((*sigbus::slotList)[2]->lastResult, reinterpret_cast<void*>(22));
}

// The last answer wins even when it is null; a's 5 must not show through.
TEST_F(SigBus, ANullAnswerOfTheLastSlotIsTheEmissionsAnswer) {
    Listener a = make("a", 5), b = make("b", 0);
    sigbus::Connect(0, a.handler());
    sigbus::Connect(0, b.handler());
    EXPECT_EQ(sigbus::Emit(0, 1, nullptr), nullptr);
}

// Connecting to an unregistered signal stores nothing, so registering it later does not revive
// that attempt; the handler has to be connected again. The expected 3 signals are 0 and 2 from the
// fixture plus one record for signal 3.
TEST_F(SigBus, UnknownSignalGetsNoSlot) {
    Listener a = make("a", 1);
    sigbus::Connect(3, a.handler());   // signal 3 is not registered yet
    EXPECT_EQ(slotCount(), 0u);
    EXPECT_EQ(sigbus::Emit(3, 0, nullptr), nullptr);
    EXPECT_TRUE(log.empty());
    sigbus::RegisterSignal(3);
    sigbus::RegisterSignal(3);         // no second record
    EXPECT_EQ(sigbus::signalList->size(), 3u);
    sigbus::Connect(3, a.handler());
    EXPECT_EQ(sigbus::Emit(3, 0, nullptr), reinterpret_cast<void*>(1));
}

// A disabled record stays in the list but is neither called nor given a new lastResult, and it
// works again once enabled. Signal 5 covers the case of no record at all.
TEST_F(SigBus, NoMatchingEnabledSlotAnswersNullAndChangesNothing) {
    Listener a = make("a", 9), b = make("b", 8);
    sigbus::Connect(0, a.handler());
    sigbus::Connect(2, b.handler());
    (*sigbus::slotList)[0]->enabled = 0;
    EXPECT_EQ(sigbus::Emit(0, 14, nullptr), nullptr);
    EXPECT_EQ(sigbus::Emit(5, 1, nullptr), nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ((*sigbus::slotList)[0]->lastResult, nullptr);
    (*sigbus::slotList)[0]->enabled = 1;
    EXPECT_EQ(sigbus::Emit(0, 14, nullptr), reinterpret_cast<void*>(9));
}

TEST_F(SigBus, DeleteSlotRemovesOnlyTheFirstMatchingRecord) {
    Listener a = make("a", 1), b = make("b", 2);
    sigbus::Connect(0, a.handler());
    sigbus::Connect(2, a.handler());
    sigbus::Connect(0, b.handler());
    // Another method of the same object, and the same method of another object, do not match.
    EXPECT_FALSE(sigbus::DeleteSlot(sigbus::TSlotMethod(&a, &Listener::other)));
    // The twin holds the same name, log and answer but lives at another address, so only an
    // identity match on the object can tell the two apart.
    Listener twin = a;
    EXPECT_FALSE(sigbus::DeleteSlot(twin.handler()));
    // Listener a is connected twice. The first record, for signal 0, goes, and the one for signal
    // 2 moves to the front and still answers below.
    EXPECT_TRUE(sigbus::DeleteSlot(a.handler()));
    ASSERT_EQ(slotCount(), 2u);
    EXPECT_EQ((*sigbus::slotList)[0]->signal, 2);
    sigbus::Emit(0, 7, nullptr);
    sigbus::Emit(2, 8, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"b:7", "a:8"}));
}

// The two slots of signal 10 are adjacent, so a removal loop that stepped forward after erasing
// would leave the second behind. The signal itself stays registered.
TEST_F(SigBus, DeleteSignalSlotsRemovesEverySlotOfThatSignal) {
    sigbus::RegisterSignal(10);
    Listener a = make("a", 1), b = make("b", 2), c = make("c", 3);
    sigbus::Connect(0, a.handler());
    sigbus::Connect(10, b.handler());
    sigbus::Connect(10, c.handler());
    sigbus::DeleteSignalSlots(10);
    ASSERT_EQ(slotCount(), 1u);
    EXPECT_EQ((*sigbus::slotList)[0]->signal, 0);
    EXPECT_TRUE(sigbus::IsSignalRegistered(10));
    EXPECT_EQ(sigbus::Emit(10, 1, nullptr), nullptr);
}

TEST_F(SigBus, ClosedBusAnswersNothing) {
    Listener a = make("a", 1);
    sigbus::Connect(0, a.handler());
    sigbus::Close();
    EXPECT_EQ(sigbus::signalList, nullptr);
    EXPECT_EQ(sigbus::slotList, nullptr);
    EXPECT_EQ(sigbus::Emit(0, 1, nullptr), nullptr);
    EXPECT_FALSE(sigbus::DeleteSlot(a.handler()));
    // Connecting and registering on a closed bus must do nothing rather than create the lists
    // again or touch null ones.
    sigbus::Connect(0, a.handler());
    sigbus::RegisterSignal(0);
    sigbus::DeleteSignalSlots(0);
    EXPECT_TRUE(log.empty());
}

// Changes to the list while an emission runs.
struct EmissionCase {
    const char* name;
    int remover;          // index of the slot (a, b, c) that removes
    int removed;          // index of the slot it removes
    std::vector<std::string> calls;
};
// Runs the same body for every pairing of remover and removed slot, on top of the fixture's open
// bus.
class SigBusRemovalDuringEmission : public SigBus, public testing::WithParamInterface<EmissionCase> {};

TEST_P(SigBusRemovalDuringEmission, NoOtherSlotIsSkipped) {
    const EmissionCase& c = GetParam();
    // All three listeners are in the vector before a handler is taken; growing it later would move
    // them and break the addresses held by the bus.
    std::vector<Listener> listeners{make("a", 1), make("b", 2), make("c", 3)};
    for (Listener& l : listeners) sigbus::Connect(0, l.handler());
    Listener& remover = listeners[std::size_t(c.remover)];
    Listener& removed = listeners[std::size_t(c.removed)];
    remover.onCall = [&] { EXPECT_TRUE(sigbus::DeleteSlot(removed.handler())); };
    sigbus::Emit(0, 1, nullptr);
    EXPECT_EQ(log, c.calls);
    EXPECT_EQ(slotCount(), 2u);
    // The next emission sees the list without the removed slot.
    log.clear();
    // The slot is already gone, so a second DeleteSlot would return false and fail the check
    // inside the callback.
    remover.onCall = nullptr;
    sigbus::Emit(0, 2, nullptr);
    EXPECT_EQ(log.size(), 2u);
}

// Removing a slot that was already called must not make the walk skip one: with a gone, b and c
// move down a place and are still called. Removing one not yet reached means it is not called in
// this emission, as in a removing c, which leaves "a:1", "b:1".
INSTANTIATE_TEST_SUITE_P(Cases, SigBusRemovalDuringEmission, testing::Values(
    EmissionCase{"FirstRemovesItself", 0, 0, {"a:1", "b:1", "c:1"}},
    EmissionCase{"MiddleRemovesItself", 1, 1, {"a:1", "b:1", "c:1"}},
    EmissionCase{"LastRemovesItself", 2, 2, {"a:1", "b:1", "c:1"}},
    EmissionCase{"RemovesAnEarlierSlot", 1, 0, {"a:1", "b:1", "c:1"}},
    EmissionCase{"RemovesALaterSlot", 0, 2, {"a:1", "b:1"}},
    EmissionCase{"RemovesTheNextSlot", 0, 1, {"a:1", "c:1"}}),
    [](const testing::TestParamInfo<EmissionCase>& info) { return std::string(info.param.name); });

// The new record goes to the end of the list, ahead of the running walk, so it is reached and its
// 2 becomes the answer of the emission.
TEST_F(SigBus, SlotConnectedDuringEmissionIsCalledInTheSameEmission) {
    Listener a = make("a", 1), late = make("late", 2);
    a.onCall = [&] {
        a.onCall = nullptr;
        sigbus::Connect(0, late.handler());
    };
    sigbus::Connect(0, a.handler());
    EXPECT_EQ(sigbus::Emit(0, 4, nullptr), reinterpret_cast<void*>(2));
    EXPECT_EQ(log, (std::vector<std::string>{"a:4", "late:4"}));
}

// The list starts as a, b, c, d. The outer walk is at a and the inner one at b when a is removed,
// leaving b, c, d. Both positions have to move back by one: the inner walk goes on to d, then the
// outer one to c. Correcting only the inner walk would make the outer one skip c.
TEST_F(SigBus, NestedEmissionAndRemovalKeepBothWalksInStep) {
    Listener a = make("a", 1), b = make("b", 2), c = make("c", 3), d = make("d", 4);
    sigbus::Connect(0, a.handler());
    sigbus::Connect(2, b.handler());
    sigbus::Connect(0, c.handler());
    sigbus::Connect(2, d.handler());
    // a emits signal 2; b removes a during that inner emission.
    a.onCall = [&] { sigbus::Emit(2, 9, nullptr); };
    b.onCall = [&] { sigbus::DeleteSlot(a.handler()); };
    EXPECT_EQ(sigbus::Emit(0, 1, nullptr), reinterpret_cast<void*>(3));
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:9", "d:9", "c:1"}));
}

// Closing frees the list under the walk, so Emit may not touch it afterwards, yet it still returns
// the answer a gave.
TEST_F(SigBus, SlotThatClosesTheBusEndsTheEmission) {
    Listener a = make("a", 1), b = make("b", 2);
    a.onCall = [] { sigbus::Close(); };
    sigbus::Connect(0, a.handler());
    sigbus::Connect(0, b.handler());
    EXPECT_EQ(sigbus::Emit(0, 1, nullptr), reinterpret_cast<void*>(1));
    EXPECT_EQ(log, (std::vector<std::string>{"a:1"}));
}

// Both records of signal 10 go while the first is being called, with c's record between them. The
// walk must end without reaching b, and c's record is the one left.
TEST_F(SigBus, SlotThatClearsItsSignalDuringEmissionEndsItCleanly) {
    sigbus::RegisterSignal(10);
    Listener a = make("a", 1), b = make("b", 2), c = make("c", 3);
    a.onCall = [] { sigbus::DeleteSignalSlots(10); };
    sigbus::Connect(10, a.handler());
    sigbus::Connect(0, c.handler());
    sigbus::Connect(10, b.handler());
    EXPECT_EQ(sigbus::Emit(10, 1, nullptr), reinterpret_cast<void*>(1));
    EXPECT_EQ(log, (std::vector<std::string>{"a:1"}));
    EXPECT_EQ(slotCount(), 1u);
}

// The exception passes through Emit to the caller, so whatever the bus tracks for the running walk
// has to be undone on that path as well.
TEST_F(SigBus, ExceptionFromASlotLeavesTheBusUsable) {
    Listener a = make("a", 1), b = make("b", 2);
    a.onCall = [] { throw std::runtime_error("slot failed"); };
    sigbus::Connect(0, a.handler());
    sigbus::Connect(0, b.handler());
    EXPECT_THROW(sigbus::Emit(0, 1, nullptr), std::runtime_error);
    a.onCall = nullptr;
    // Removal after the failed emission must not be confused by its position.
    EXPECT_TRUE(sigbus::DeleteSlot(a.handler()));
    log.clear();
    EXPECT_EQ(sigbus::Emit(0, 2, nullptr), reinterpret_cast<void*>(2));
    EXPECT_EQ(log, (std::vector<std::string>{"b:2"}));
}
