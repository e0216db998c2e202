// Envelope texts as the brush panel passes them: comma-separated percentages.
#include "../BrushSlot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    std::u16string text;
    std::vector<int> values;
};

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
    for (const Case& c : cases) EXPECT_EQ(kre::parseEnvelope(c.text.c_str()), c.values) << std::string(c.text.begin(), c.text.end());
    EXPECT_TRUE(kre::parseEnvelope(nullptr).empty());
}

} // namespace
