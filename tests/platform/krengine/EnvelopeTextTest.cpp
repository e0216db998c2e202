// Envelope texts as the brush panel passes them: comma-separated percentages.
#include "../BrushSlot.h"
#include "../paint/Envelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    std::u16string text;
    std::vector<int> values;
};

// A piece that is not a whole non-negative number is dropped without leaving a gap, so
// "abc,20,-5,1.5,30" gives {20, 30}; spaces and a trailing percent sign are accepted.
TEST(EnvelopeText, ParsesPercentagesAndSkipsWhatIsNotOne) {
    const Case cases[] = {
        {u"10,40,80,100", {10, 40, 80, 100}},
        {u" 5 , 50% ,500", {5, 50, 500}},
        {u"", {}},
        {u",,,", {}},
        {u"abc,20,-5,1.5,30", {20, 30}},
        {u"99999999999999999999", {1000}}, // clamped, no overflow
        {u"0", {0}},
    };
    // Copying char16_t to char for the failure message loses nothing, as these texts are all
    // ASCII.
    for (const Case& c : cases) EXPECT_EQ(kre::parseEnvelope(c.text.c_str()), c.values) << std::string(c.text.begin(), c.text.end());
    EXPECT_TRUE(kre::parseEnvelope(nullptr).empty());
}

struct FactorCase {
    const char* name;
    std::vector<int> values;
    bool repeat;
    // Dabs from one entry to the next: with 10, dab 5 lies half way from 10 to 40, giving 25
    // percent, or 0.25.
    double dabsPerEntry;
    int dab;
    double factor;
};

// When repeating, the last entry's dab is already the first of the next round: four entries 10
// dabs apart repeat every 30 dabs, not 40, so dab 35 equals dab 5.
TEST(Envelope, FactorRunsLinearlyBetweenEntriesThenStaysOrRepeats) {
    const FactorCase cases[] = {
        {"first entry at the first dab", {10, 40, 80, 100}, false, 10, 0, 0.10},
        {"half way to the second entry", {10, 40, 80, 100}, false, 10, 5, 0.25},
        {"third entry", {10, 40, 80, 100}, false, 10, 20, 0.80},
        {"last value stays", {10, 40, 80, 100}, false, 10, 500, 1.00},
        {"repeat starts over", {10, 40, 80, 100}, true, 10, 30, 0.10},
        {"repeat runs on in the next round", {10, 40, 80, 100}, true, 10, 35, 0.25},
        {"one entry everywhere", {250}, false, 10, 77, 2.50},
        {"one dab per entry", {100, 300}, false, 1, 1, 3.00},
        {"values above 1000 are cut", {5000}, false, 10, 0, 10.0},
        {"no entries change nothing", {}, false, 10, 3, 1.00},
    };
    for (const FactorCase& c : cases) {
        const Envelope e(c.values, c.repeat, c.dabsPerEntry);
        EXPECT_NEAR(e.factor(c.dab), c.factor, 1e-9) << c.name;
    }
    // The peak is the middle entry, so taking the first or last would fail.
    EXPECT_DOUBLE_EQ(Envelope({10, 300, 40}, false, 10).maxFactor(), 3.0);
}

} // namespace
