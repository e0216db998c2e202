// The sample scripts of the script panel: they describe their parameters while
// loading and take the panel's parameter text when run.

#include "VeskTestSupport.h"

#include <string>

namespace {

// Receives the parameter description from the callback, which captures nothing and so needs a
// global. SetUp empties it, so a text found later came from the sample under test.
std::string gDescription;

class SampleScripts : public testing::Test {
protected:
    // The callback has to be in place before loadScript, because the samples send their
    // description while loading.
    void SetUp() override {
        resetEngine();
        gDescription.clear();
        veskSetCbRequireParams([](const char* d) { gDescription = d; });
    }
    void TearDown() override { veskClose(); }

    static std::string sample(const std::string& name) {
        std::string path = QUILLMOOR_DATA_DIR "/lua/scripts/";
        path += name;
        return path;
    }
};

TEST_F(SampleScripts, GaussianBlurSpreadsADot) {
    ASSERT_EQ(loadScript(sample("Gaussian blur.lua")), 0) << veskGetLastErrorMessage();
    EXPECT_EQ(gDescription, "Radius = int([1, 50] 5); Sigma = float([0.1, 20.0] 2.0);");
    HostBitmap image(21, 15, 3, 0);
    image.setBgr(10, 4, 255, 255, 255);
    veskSetTargetImage(image.bits(), nullptr, image.width, image.height, 4);
    // With a radius of 3, the dot at (10, 4) must reach (11, 4), one column away, and (10, 6), two
    // rows below. Row 12 is eight rows away and stays black.
    ASSERT_EQ(veskExecuteScript(u"Radius=int(3);Sigma=float(1.5);"), 0) << veskGetLastErrorMessage();
    EXPECT_LT(image.at(10, 4)[0], 255);
    EXPECT_GT(image.at(11, 4)[0], 0);
    EXPECT_GT(image.at(10, 6)[0], 0);
    EXPECT_EQ(image.at(10, 12)[0], 0);  // beyond the radius below the dot
}

TEST_F(SampleScripts, EdgesDrawTheOutlineOfASquare) {
    ASSERT_EQ(loadScript(sample("Edges.lua")), 0) << veskGetLastErrorMessage();
    EXPECT_NE(gDescription.find("Invert = bool(false);"), std::string::npos);
    HostBitmap image(30, 30, 3, 0);
    image.fillRect(10, 10, 20, 20, 200, 200, 200);
    veskSetTargetImage(image.bits(), nullptr, image.width, image.height, 4);
    ASSERT_EQ(veskExecuteScript(u"Low threshold=int(50);High threshold=int(150);Invert=bool(true);"), 0)
        << veskGetLastErrorMessage();
    EXPECT_EQ(image.at(2, 2)[0], 255);   // inverted: no edge is white
    EXPECT_EQ(image.at(15, 15)[0], 255);
    // The edge may be drawn on either side of the square's upper border, so a column counts once
    // if row 9 or row 10 is black. Of the 14 columns from 8 to 21, at least 6 must show it.
    int edgePixels = 0;
    for (int x = 8; x < 22; ++x) edgePixels += image.at(x, 10)[0] == 0 || image.at(x, 9)[0] == 0;
    EXPECT_GT(edgePixels, 5);
}

}  // namespace
