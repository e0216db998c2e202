// Every form test starts from the engine records as the engine made them: the engine
// lives as long as the process, so without this a test would see what the tests before
// it left, and the order of the tests (--gtest_shuffle) would decide their outcome.
#include "FormTestSupport.h"

namespace {

class KnownEngineRecords : public testing::EmptyTestEventListener {
    void OnTestProgramStart(const testing::UnitTest&) override { formtest::pristine(); }
    void OnTestStart(const testing::TestInfo&) override { formtest::resetEngineBlocks(); }
};

[[maybe_unused]] const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new KnownEngineRecords);
    return true;
}();

}  // namespace
