// The program binds the scripting engine at run time. Without the library it
// starts without the OpenCV features instead of stopping.

#include "app/TfrmQuillmoor.h"
#include "engine/VeskEngineLibrary.h"
#include "vcl/TRect.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The path set by setPath is static state of VeskEngineLibrary and outlives a test object, so
// these tests share one fixture that restores it.
class VeskBinding : public testing::Test {
protected:
    // gtest runs this even after a failed ASSERT. Without it a test that pointed the path at a bad
    // file would hand that path on to the next one.
    void TearDown() override { VeskEngineLibrary::setPath(VeskEngineLibrary::defaultPath()); }

    // The process id in the name keeps two runs at the same time from using one file. Nothing is
    // created here; a caller that writes the file also removes it.
    static std::filesystem::path tempFile(const std::string& name) {
        return std::filesystem::temp_directory_path() / ("quillmoor-vesk-" + std::to_string(::getpid()) + "-" + name);
    }
};

// What the main window decides at start-up from the engine's answers.
QString startUpCaption() {
    // The && stops at the first false answer, so initialization is asked about only when OpenCV is
    // installed.
    const bool ocv = veskOcvInstalled() && veskOcvInitialized();
    return TfrmQuillmoor::CaptionFor(true, ocv);
}

TEST_F(VeskBinding, AMissingLibraryStartsWithoutOpenCvFeatures) {
    VeskEngineLibrary::setPath("/nonexistent/folder/libveskengine.so");
    EXPECT_FALSE(veskOcvInstalled());
    EXPECT_FALSE(veskOcvInitialized());
    EXPECT_FALSE(VeskEngineLibrary::isBound());
    EXPECT_FALSE(VeskEngineLibrary::failure().empty());
    EXPECT_TRUE(startUpCaption().startsWith(QStringLiteral("  Quillmoor QW64"))) << startUpCaption().toStdString();

    // Everything else answers as a failure, and nothing crashes.
    veskInit(u"/opt/quillmoor/", true);
    EXPECT_NE(veskLoadScript(u"/opt/quillmoor/lua/scripts/blur.lua"), 0);
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with this text, whatever follows it.
    EXPECT_EQ(std::string(veskGetLastErrorMessage()).rfind("The scripting engine is not available", 0), 0u);
    unsigned char pixels[16] = {};
    veskSetTargetImage(pixels, nullptr, 1, 1, 4);
    veskSetTargetMask(pixels, 1, 1, 4);
    veskSetSilentParams(u"1, 3");
    const TRect r(0, 0, 1, 1);
    EXPECT_FALSE(veskSetTargetRoi(&r, 0));
    veskSetCbProgress(nullptr);
    veskPushImage(u"rgb24", pixels, nullptr, 1, 1, 4);
    EXPECT_NE(veskExecuteScript(nullptr), 0);
    veskClose();
}

TEST_F(VeskBinding, AFileThatIsNoLibraryIsRefusedTheSameWay) {
    const std::filesystem::path fake = tempFile("libveskengine.so");
    std::ofstream(fake) << "not a shared library";
    // Here the file exists, so the refusal comes from its content and not from a failed lookup.
    VeskEngineLibrary::setPath(fake.string());
    EXPECT_FALSE(veskOcvInstalled());
    EXPECT_NE(veskExecuteScript(u""), 0);
    std::filesystem::remove(fake);
}

TEST_F(VeskBinding, TheLibraryBesideTheExecutableIsBoundAtTheFirstCall) {
    VeskEngineLibrary::setPath(VeskEngineLibrary::defaultPath());
    EXPECT_FALSE(VeskEngineLibrary::isBound());  // nothing is loaded before the first call
    ASSERT_TRUE(veskOcvInstalled()) << VeskEngineLibrary::failure();
    EXPECT_TRUE(VeskEngineLibrary::isBound());
    EXPECT_TRUE(veskOcvInitialized());
    EXPECT_TRUE(startUpCaption().startsWith(QStringLiteral("  Quillmoor KQ64")));

    // A silent run goes through the binding to the real engine.
    const std::filesystem::path script = tempFile("invert.lua");
    // With the pixel at 5 and parameter 77, the script writes 255 - 5 = 250 to the first channel,
    // 77 to the second and 0 to the third.
    std::ofstream(script) << "function main(p) local t = vesk.target() t:set(0, 0, 255 - t:get(0, 0), p[1], 0) end\n";
    veskInit(u"/opt/quillmoor/", true);
    const std::string path = script.string();
    // Each byte of the path becomes one UTF-16 unit, which gives the right name as long as the
    // temporary path is plain ASCII.
    ASSERT_EQ(veskLoadScript(std::u16string(path.begin(), path.end()).c_str()), 0) << veskGetLastErrorMessage();
    unsigned char pixels[4] = {5, 0, 0, 0};
    veskSetTargetImage(pixels, nullptr, 1, 1, 4);
    // The image is one pixel wide, so a rectangle that reaches x = 2 must be refused, while the
    // one that covers exactly the image is accepted.
    const TRect inside(0, 0, 1, 1), crossing(0, 0, 2, 1);
    EXPECT_TRUE(veskSetTargetRoi(&inside, 0));
    EXPECT_FALSE(veskSetTargetRoi(&crossing, 0));
    veskSetSilentParams(u"77");
    ASSERT_EQ(veskExecuteScript(nullptr), 0) << veskGetLastErrorMessage();
    EXPECT_EQ(pixels[0], 250);
    EXPECT_EQ(pixels[1], 77);
    veskClose();
    std::filesystem::remove(script);
}

}  // namespace
