// The monkey (MonkeyDriver.h) on the main window, with Qt's test events. Each run prints its
// seed; a failure replays with
//     QUILLMOOR_MONKEY_SEEDS=<seed> QUILLMOOR_MONKEY_VERBOSE=1 build/bin/test_app --gtest_filter='Monkey*'
// QUILLMOOR_MONKEY_SEEDS takes a list ("7,9") or a range ("100-199") and replaces the fixed
// seeds; QUILLMOOR_MONKEY_STEPS sets the number of moves of each run. Run many seeds in the
// sanitised build (README.md) with -D_GLIBCXX_ASSERTIONS added to the flags: a write past
// the end of a std::array member stays inside its object, where only the library's checks see it.
// The same monkey on the real X11 platform: tests/x11/MonkeyOnX11Test.cpp.
#include "MonkeyDriver.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<MonkeyHand> testEvents() { return std::make_unique<MonkeyHand>(); }

class MonkeyRun : public ::testing::TestWithParam<unsigned> {};

}  // namespace

TEST_P(MonkeyRun, RandomMovesLeaveTheWindowWorking) {
    if (!monkeySeedsFromEnvironment().empty()) GTEST_SKIP() << "QUILLMOOR_MONKEY_SEEDS chooses the seeds";
    runMonkeySeed(GetParam(), monkeyStepsFromEnvironment(300), testEvents);
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, MonkeyRun, ::testing::Values(1u, 2u, 3u, 4u, 5u));

TEST(Monkey, SeedsFromTheEnvironment) {
    const std::vector<unsigned> seeds = monkeySeedsFromEnvironment();
    if (seeds.empty()) GTEST_SKIP() << "set QUILLMOOR_MONKEY_SEEDS to run more seeds";
    for (unsigned s : seeds) {
        runMonkeySeed(s, monkeyStepsFromEnvironment(300), testEvents);
        if (::testing::Test::HasFailure()) break;
    }
}
