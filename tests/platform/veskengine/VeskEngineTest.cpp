// The C interface of the scripting engine: loading and running, failures,
// parameter texts, regions, callbacks and the picture orientation scripts see.

#include "BoundedChild.h"
#include "VeskTestSupport.h"

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Fixture for the tests of the C interface. The engine keeps one state for the whole process, so
// each test starts from a reset and ends with a close. A test registers callbacks and images
// first, then calls runCode, and reads the outcome from the return code, from lastError and from
// the messages the script sent.
class VeskApi : public testing::Test {
protected:
    void SetUp() override {
        // The reset comes before the test sets anything, and the message list is emptied as well
        // because it is static and would still hold the previous test's messages.
        resetEngine();
        messages().clear();
    }
    void TearDown() override { veskClose(); }

    // Static, since recordMessage is handed over as a plain function pointer and has no fixture
    // object to write to.
    static std::vector<std::string>& messages() {
        static std::vector<std::string> list;
        return list;
    }
    // Stores a copy of the text, so the list does not depend on how long the engine keeps the
    // string it passes.
    static void recordMessage(const char* text) { messages().emplace_back(text); }

    // Loads code and runs it with a panel parameter text (null: silently).
    int runCode(const std::string& code, const char16_t* params = u"") {
        // Each call writes the same file name again, which is why error messages can be expected
        // to start with "script.lua:" and a line number. A second call in one test replaces the
        // first script.
        const std::string path = folder.write("script.lua", code);
        const int rc = loadScript(path);
        // A load that fails returns its code without a run. Callers expecting a failure therefore
        // accept it from either stage, as the failure cases do for syntax errors and for errors
        // raised in main.
        if (rc != 0) return rc;
        return veskExecuteScript(params);
    }
    // Returns a copy, so a later engine call cannot change a message a test is still looking at.
    std::string lastError() const { return veskGetLastErrorMessage(); }

    ScriptFolder folder;
};

TEST_F(VeskApi, ReportsOpenCvAsInstalledAndWorking) {
    EXPECT_TRUE(veskOcvInstalled());
    EXPECT_TRUE(veskOcvInitialized());
}

// --- Failures ----------------------------------------------------------------

struct FailureCase {
    // Becomes part of the test's name, so it has to be unique within the list and made of letters,
    // digits and underscores.
    const char* name;
    const char* code;
    const char* expected;  // part of the message
};

class ScriptFailures : public VeskApi, public testing::WithParamInterface<FailureCase> {};

// Loading and running share this one check, so a case need not say at which stage it fails. The
// message is searched for a part, which leaves room for a path in front and details behind.
TEST_P(ScriptFailures, ReturnNonZeroWithTheReason) {
    const FailureCase& c = GetParam();
    EXPECT_NE(runCode(c.code), 0);
    EXPECT_NE(lastError().find(c.expected), std::string::npos) << lastError();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptFailures,
    testing::Values(
        FailureCase{"SyntaxError", "-- line 1\nfunction main()\n  local x = = 1\nend\n", "script.lua:3:"},
        FailureCase{"RaisedError", "function main()\n  local a = 1\n  error('boom')\nend\n", "script.lua:3: boom"},
        FailureCase{"ErrorAtLoad", "\n\nlocal t = nil\nprint(t.x)\n", "script.lua:4:"},
        FailureCase{"NoMain", "local x = 1\n", "no main function"},
        FailureCase{"AnsweredFalse", "function main() return false, 'not today' end", "not today"},
        FailureCase{"RunawayRecursion", "local function f(n) return 1 + f(n + 1) end\nfunction main() f(1) end",
                    "stack overflow"},
        FailureCase{"RunawayMemory",
                    "function main()\n local huge = string.rep('x', 3 << 29)\nend",
                    "not enough memory"},
        FailureCase{"OpenCvFailure", "function main()\n local m = cv.new(8, 8, 3)\n cv.GaussianBlur(m, m, 4, 1)\nend",
                    "script.lua:3: cv.GaussianBlur:"},
        FailureCase{"ResultDoesNotFit",
                    "function main()\n local m = cv.new(8, 8, 3)\n local g = cv.new(8, 8, 3)\n"
                    " cv.cvtColor(m, g, cv.COLOR_BGR2GRAY)\nend",
                    "does not fit the destination"},
        FailureCase{"PixelOutside", "function main()\n cv.new(4, 4, 1):get(4, 0)\nend", "script.lua:2: pixel (4, 0)"},
        FailureCase{"HugeImage", "function main() cv.new(100000, 100000, 3) end", "out of range"},
        FailureCase{"ExitEndsOnlyTheRun", "function main()\n os.exit(3)\nend", "script.lua:2: os.exit is not available"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(VeskApi, MissingScriptAndRunWithoutScriptFail) {
    // The failed load must name the file it could not open, and it must leave nothing behind to
    // run: the execute call afterwards fails with its own message.
    EXPECT_NE(loadScript("/nonexistent/folder/none.lua"), 0);
    EXPECT_NE(lastError().find("none.lua"), std::string::npos);
    EXPECT_NE(veskExecuteScript(u""), 0);
    EXPECT_EQ(lastError(), "No script is loaded.");
}

// A script that is a pipe, or a link to a pipe or to /dev/zero: refused at once with the
// reason (in a child with a second of processor time: a load that waits or reads without
// end fails there), and the engine loads the next script as before.
TEST_F(VeskApi, PipesAndDevicesAreNoScripts) {
    const std::string real = folder.write("real.lua", "function main() return true end");
    // The name "real.lua" has 8 characters, so cutting them off leaves the folder with its
    // trailing separator, ready for the other names.
    const std::string base = real.substr(0, real.size() - 8);
    const std::string fifo = base + "fifo.lua", fifoLink = base + "fifolink.lua", zeroLink = base + "zero.lua";
    // The pipe has to exist under its own name before it is tried through a link, as both ways of
    // reaching it are tested. A file system that refuses any of these skips the test.
    if (::mkfifo(fifo.c_str(), 0600) != 0 || ::symlink(fifo.c_str(), fifoLink.c_str()) != 0 ||
        ::symlink("/dev/zero", zeroLink.c_str()) != 0)
        GTEST_SKIP() << "no pipes here";
    for (const std::string& path : {fifo, fifoLink, zeroLink}) {
        SCOPED_TRACE(path);
        const BoundedResult r = runBounded(
            [&] {
                // The message is checked inside the child, because the engine's last error lives
                // in the memory of the process that did the load.
                return loadScript(path) != 0 &&
                       std::string(veskGetLastErrorMessage()).find("not a regular file") != std::string::npos;
            },
            256, 1);
        EXPECT_TRUE(r.exited);
        EXPECT_TRUE(r.passed);
    }
    EXPECT_EQ(loadScript(real), 0);
    EXPECT_EQ(veskExecuteScript(u""), 0);
}

// A raised error unwinds the script in the middle of main. The second script must load and run in
// the same engine without a reset in between.
TEST_F(VeskApi, TheEngineStaysUsableAfterAFailure) {
    ASSERT_NE(runCode("function main() error('first') end"), 0);
    EXPECT_EQ(runCode("function main() return true end"), 0);
}

// Two scripts are kept apart by how they are loaded: with the parameter callback set, the script
// is the panel's; without it, a silent one. A run with a null text takes the silent script, and
// one with a text, even an empty one, takes the panel's. The messages prove which ran: silent for
// the null text, then panel twice, the second time although another silent load lies in between.
TEST_F(VeskApi, ASilentRunLeavesThePanelsScriptInPlace) {
    veskSetCbMessage(recordMessage);
    veskSetCbRequireParams([](const char*) {});  // the panel registers its callbacks before it loads
    ASSERT_EQ(loadScript(folder.write("panel.lua", "function main() vesk.message('panel') end")), 0);
    const std::string silent = folder.write("silent.lua", "function main() vesk.message('silent') end");

    veskSetCbRequireParams(nullptr);  // a silent run clears them
    ASSERT_EQ(loadScript(silent), 0);
    // The null pointer is what selects the silent script here; the empty text in the next run is
    // not the same thing.
    ASSERT_EQ(veskExecuteScript(nullptr), 0);
    ASSERT_EQ(veskExecuteScript(u""), 0);

    // A silent load that never ran (its region was refused) does not take the panel's place either.
    ASSERT_EQ(loadScript(silent), 0);
    ASSERT_EQ(veskExecuteScript(u""), 0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"silent", "panel", "panel"}));
}

// --- Parameter texts ---------------------------------------------------------

// The script sends every parameter back through the message callback.
const char* kEchoScript = R"(
function main(p)
  local keys = {}
  for k in pairs(p) do keys[#keys + 1] = tostring(k) end
  table.sort(keys)
  for _, k in ipairs(keys) do vesk.message(k .. '=' .. tostring(math.type(p[k])) .. ':' .. tostring(p[k])) end
  if type(p.s) == 'string' then vesk.message(p.s) end
end
)";

TEST_F(VeskApi, PanelStatementsArriveAsTypedValues) {
    veskSetCbMessage(recordMessage);
    ASSERT_EQ(runCode(kEchoScript, u"radius=int(5);w=float(2,5); gamma = float(0.25);soft=bool(true);"), 0)
        << lastError();
    const std::vector<std::string> expected{"gamma=float:0.25", "radius=integer:5", "soft=nil:true", "w=float:2.5"};
    EXPECT_EQ(messages(), expected);
}

TEST_F(VeskApi, AStringValueCannotInjectCode) {
    veskSetCbMessage(recordMessage);
    const std::string nasty = R"(He said "hi" [[x]] ]] ]=] ); os.exit(1) --)";
    std::string quoted;
    // A quoted value needs a backslash before each quote and each backslash, or the value would
    // end at the first inner quote.
    for (char c : nasty) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    const std::string statement = "s=string(\"" + quoted + "\");n=int(3);";
    ASSERT_EQ(runCode(kEchoScript, u16(statement).c_str()), 0) << lastError();
    ASSERT_FALSE(messages().empty());
    // The echo script sends p.s once more by itself after the sorted list, so the last message is
    // the bare value. The first is n, which sorts before s.
    EXPECT_EQ(messages().back(), nasty);
    EXPECT_EQ(messages().front(), "n=integer:3");
}

// Without quotes around it, a value is taken as it stands: the single backslash stays, quotes and
// square brackets are ordinary characters, and the bracket closing "(x)" belongs to the value. The
// next one ends it, and the bool statement follows.
TEST_F(VeskApi, ARawStringRunsToItsClosingBracket) {
    veskSetCbMessage(recordMessage);
    ASSERT_EQ(runCode(kEchoScript, u"s=string(C:\\data [1] \"q\" ]] (x));b=bool(false);"), 0) << lastError();
    EXPECT_EQ(messages().back(), "C:\\data [1] \"q\" ]] (x)");
}

// Silent parameters are a list separated by commas, so "2, 5" is two values here, where the
// panel's float(2,5) is one. Blanks are dropped, and 2 without a decimal point arrives as an
// integer. They are set before a run with a null text, in which vesk.silent is true.
TEST_F(VeskApi, SilentParametersArriveAsNumberedValues) {
    veskSetCbMessage(recordMessage);
    veskSetSilentParams(u" 2, 5 ,0.5");
    ASSERT_EQ(runCode(R"(function main(p)
      vesk.message(tostring(vesk.silent) .. ' ' .. #p .. ' ' .. p[1] .. ' ' .. p[2] .. ' ' .. p[3] .. ' ' .. math.type(p[1]))
    end)", nullptr), 0) << lastError();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "true 3 2 5 0.5 integer");
}

// The text goes to the engine as UTF-16, while the reason is compared with the narrow error
// message.
struct BadText {
    const char16_t* text;
    const char* reason;
};

class BadParameterTexts : public VeskApi, public testing::WithParamInterface<BadText> {};

// The script itself is sound, so loading succeeds and the 4 comes from the execute call. The empty
// message list shows that main was not entered.
TEST_P(BadParameterTexts, AreRefusedBeforeTheScriptRuns) {
    veskSetCbMessage(recordMessage);
    EXPECT_EQ(runCode("function main() vesk.message('ran') end", GetParam().text), 4);
    EXPECT_NE(lastError().find(GetParam().reason), std::string::npos) << lastError();
    EXPECT_TRUE(messages().empty());
}

// Statements are counted from 1: in "a=int(1);b=float(1e);" the first is fine and the exponent
// without digits makes it statement 2. The code(...) case shows that a type name outside the known
// ones is refused, not evaluated.
INSTANTIATE_TEST_SUITE_P(Cases, BadParameterTexts,
                         testing::Values(BadText{u"a=int(x);", "statement 1: invalid integer"},
                                         BadText{u"a=int(1);b=float(1e);", "statement 2: invalid float"},
                                         BadText{u"a=bool(yes);", "invalid bool"},
                                         BadText{u"=int(1);", "name missing"},
                                         BadText{u"a=code(os.exit());", "invalid type"},
                                         BadText{u"a=string(\"open);", "unterminated"}));

// --- Images and orientation -------------------------------------------------

TEST_F(VeskApi, ScriptsSeePictureCoordinatesOnBottomUpImages) {
    HostBitmap target(5, 3, 3, 0);  // 15-byte rows padded to 16
    target.setBgr(1, 0, 10, 20, 30);
    veskSetTargetImage(target.bits(), nullptr, 5, 3, 4);
    veskSetCbMessage(recordMessage);
    // The script reads row 0 and writes row 2, so a picture handed over upside down would be
    // noticed at both ends. Colours are given in the order blue, green, red. The region (0, 1, 2,
    // 1) covers columns 0 and 1 of row 1.
    ASSERT_EQ(runCode(R"(function main()
      local t = vesk.target()
      local b, g, r = t:get(1, 0)
      vesk.message(t:width() .. 'x' .. t:height() .. ' ' .. b .. ',' .. g .. ',' .. r)
      t:set(4, 2, 1, 2, 3)
      t:roi(0, 1, 2, 1):fill({7, 8, 9})
    end)"), 0) << lastError();
    EXPECT_EQ(messages().at(0), "5x3 10,20,30");
    EXPECT_EQ(std::vector<uint8_t>(target.at(4, 2), target.at(4, 2) + 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<uint8_t>(target.at(1, 1), target.at(1, 1) + 3), (std::vector<uint8_t>{7, 8, 9}));
    // Neighbours that must stay black: (2, 1) lies just right of the two filled columns. Row 1 is
    // the middle of three and looks the same flipped or not, so the orientation is proved by rows
    // 0 and 2 above.
    EXPECT_EQ(target.at(0, 0)[0], 0);
    EXPECT_EQ(target.at(2, 1)[0], 0);
}

TEST_F(VeskApi, DrawingAndCloningLandOnPictureCoordinates) {
    HostBitmap target(40, 30, 3, 0);
    // A gradient gives neighbouring pixels different values, so something drawn one pixel off
    // shows up. The largest values, 39 * 5 = 195 and 29 * 7 = 203, still fit a byte.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) target.setBgr(x, y, uint8_t(x * 5), uint8_t(y * 7), 60);
    // Taken before the script runs, because the script draws into the target's own pixels.
    const HostBitmap before = target;
    veskSetTargetImage(target.bits(), nullptr, 40, 30, 4);
    // The rectangle is given as x, y, width and height, so (2, 20, 4, 2) fills columns 2 to 5 of
    // rows 20 and 21. The cloned piece is centred on (20, 8) and written back into the target
    // itself.
    ASSERT_EQ(runCode(R"(function main()
      local t = vesk.target()
      cv.rectangle(t, 2, 20, 4, 2, {9, 9, 9}, -1)
      local piece = cv.new(11, 11, 3, {250, 20, 200})
      cv.circle(piece, 5, 5, 3, {10, 240, 30}, -1)
      cv.seamlessClone(piece, t, nil, 20, 8, t, cv.NORMAL_CLONE)
    end)"), 0) << lastError();
    int cloned = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // Ends are exclusive. For the clone below, four pixels on each side of the centre (20,
            // 8) give columns 16 to 24 and rows 4 to 12.
            const bool rect = x >= 2 && x < 6 && y >= 20 && y < 22;
            // The mask's outer ring is not cloned: its inner 9 x 9 lands centred on (20, 8).
            const bool clone = x >= 16 && x < 25 && y >= 4 && y < 13;
            const bool same = std::memcmp(target.at(x, y), before.at(x, y), 3) == 0;
            if (rect)
                EXPECT_EQ(target.at(x, y)[0], 9) << x << "," << y;
            else if (clone)
                cloned += !same;
            else
                EXPECT_TRUE(same) << x << "," << y;
        }
    // Blending may leave a pixel at its old value by chance, so changed pixels are counted instead
    // of each being required to differ. More than 40 of the 81 must have changed. Outside both
    // areas every pixel has to be equal.
    EXPECT_GT(cloned, 40);
}

// The global kept survives between runs because the script is loaded once and run twice. The first
// run finds it nil and stores the view; the second tries to write through it and must get an
// error, as the host may have replaced or freed the pixels by then.
TEST_F(VeskApi, AViewKeptFromAnEarlierRunIsRefused) {
    HostBitmap target(4, 4, 3, 0);
    veskSetTargetImage(target.bits(), nullptr, 4, 4, 4);
    ASSERT_EQ(runCode("function main() if kept then kept:set(0, 0, 1) end kept = vesk.target() end"), 0);
    EXPECT_NE(veskExecuteScript(u""), 0);
    EXPECT_NE(lastError().find("no longer valid"), std::string::npos) << lastError();
}

// The counterpart to the refused view: images a script made for itself must stay readable. The
// first run keeps a plain copy and the result of a clone, and the second reads both after the
// bitmap has been destroyed.
TEST_F(VeskApi, CopiesOfHostImagesOutliveTheHostsMemory) {
    veskSetCbMessage(recordMessage);
    {
        HostBitmap target(4, 4, 3, 0);
        target.setBgr(1, 2, 11, 22, 33);
        veskSetTargetImage(target.bits(), nullptr, 4, 4, 4);
        ASSERT_EQ(runCode(R"(function main()
          if kept then vesk.message(table.concat({kept:get(1, 2)}, ',') .. ' ' .. table.concat({other:get(1, 2)}, ','))
          else
            local t = vesk.target()
            kept = t:copy_to(nil)
            other = cv.seamlessClone(t, t, cv.new(4, 4, 1), nil, nil, nil, cv.NORMAL_CLONE)
          end
        end)"), 0) << lastError();
        // The engine was given a bare pointer to the bitmap, so the target is cleared while the
        // pixels still exist.
        veskSetTargetImage(nullptr, nullptr, 0, 0, 4);
    }  // the host frees its bitmap
    // Same script, not loaded again, so kept and other still hold what the first run stored, and
    // the script takes its reading branch.
    ASSERT_EQ(veskExecuteScript(u""), 0) << lastError();
    EXPECT_EQ(messages(), (std::vector<std::string>{"11,22,33 11,22,33"}));
}

// Alpha and mask carry one marked pixel each, in opposite corners, so mixing them up or turning
// them over gives a wrong number. No target and no custom mask were set, and the script must see
// nil for both.
TEST_F(VeskApi, TheAlphaChannelAndMasksAreHandedOver) {
    HostBitmap image(6, 4, 3, 0);
    HostBitmap alpha(6, 4, 1, 0);
    HostBitmap mask(6, 4, 1, 0);
    alpha.at(5, 0)[0] = 200;
    mask.at(0, 3)[0] = 77;
    veskSetSourceImage(image.bits(), alpha.bits(), 6, 4, 4);
    veskSetTargetMask(mask.bits(), 6, 4, 4);
    veskSetCbMessage(recordMessage);
    ASSERT_EQ(runCode(R"(function main()
      vesk.message(vesk.source_alpha():get(5, 0) .. ' ' .. vesk.target_mask():get(0, 3) .. ' ' ..
                   tostring(vesk.target()) .. ' ' .. tostring(vesk.custom_mask()))
    end)"), 0) << lastError();
    EXPECT_EQ(messages().at(0), "200 77 nil nil");
}

TEST_F(VeskApi, APushedTableImageArrivesUpright) {
    HostBitmap grey(3, 2, 1, 0);
    // The marked pixel is in the upper right corner of a picture two rows high; read upside down,
    // it would be in row 1 and the script would get 0.
    grey.at(2, 0)[0] = 99;
    veskPushTableImage(u"map", u"grayscale", grey.bits(), nullptr, 3, 2, 4);
    veskPushTableImage(u"other", u"bgra32", grey.bits(), nullptr, 3, 2, 4);  // unknown type: not read
    veskSetCbMessage(recordMessage);
    ASSERT_EQ(runCode(R"(function main()
      local m = vesk.table_image('map')
      vesk.message(m:channels() .. ' ' .. m:get(2, 0) .. ' ' .. tostring(vesk.table_image('other')))
    end)"), 0) << lastError();
    EXPECT_EQ(messages().at(0), "1 99 nil");
}

// --- Regions -----------------------------------------------------------------

struct RoiCase {
    // Right and Bottom are exclusive: {0, 0, 50, 40} is the whole 50 x 40 image and is accepted.
    TVeskRect rect;
    bool accepted;
};

class Regions : public VeskApi, public testing::WithParamInterface<RoiCase> {};

// Source and target get the same image and the same rectangle, so both setters must decide alike.
// The script then shows what became of the target's region: accepted, it can be read back;
// refused, there is none.
TEST_P(Regions, AreRefusedWhenTheyCrossTheBorders) {
    HostBitmap image(50, 40, 3);
    veskSetSourceImage(image.bits(), nullptr, 50, 40, 4);
    veskSetTargetImage(image.bits(), nullptr, 50, 40, 4);
    // The interface takes a TRect pointer while the test fills a TVeskRect, so the cast relies on
    // both laying out their four borders in the same way.
    const TRect* r = reinterpret_cast<const TRect*>(&GetParam().rect);
    EXPECT_EQ(veskSetSourceRoi(r, 0), GetParam().accepted);
    EXPECT_EQ(veskSetTargetRoi(r, 0), GetParam().accepted);
    veskSetCbMessage(recordMessage);
    // target_roi gives its numbers as separate results, which the table constructor gathers. With
    // no region set, the table is empty and concat gives an empty text.
    ASSERT_EQ(runCode("function main() vesk.message(table.concat({vesk.target_roi()}, ',')) end"), 0);
    const TVeskRect& c = GetParam().rect;
    // Scripts get a position and a size instead of two corners: {10, 5, 20, 30} becomes
    // "10,5,10,25".
    const std::string expected = GetParam().accepted ? std::to_string(c.Left) + "," + std::to_string(c.Top) + "," +
                                                           std::to_string(c.Right - c.Left) + "," +
                                                           std::to_string(c.Bottom - c.Top)
                                                     : "";
    EXPECT_EQ(messages().at(0), expected);
}

// The refused ones pass the right and lower borders, start left of column 0, reach one column too
// far with 51, or have no width at all, as in {5, 5, 5, 9}.
INSTANTIATE_TEST_SUITE_P(Cases, Regions,
                         testing::Values(RoiCase{{0, 0, 50, 40}, true}, RoiCase{{10, 5, 20, 30}, true},
                                         RoiCase{{40, 30, 60, 45}, false}, RoiCase{{-1, 0, 10, 10}, false},
                                         RoiCase{{0, 0, 51, 40}, false}, RoiCase{{5, 5, 5, 9}, false}));

// No image has been set, so there are no borders to check a rectangle against and it is refused.
// Clearing needs no image and succeeds.
TEST_F(VeskApi, ANullRegionClearsAndARegionWithoutImageIsRefused) {
    const TVeskRect r{0, 0, 4, 4};
    EXPECT_FALSE(veskSetTargetRoi(reinterpret_cast<const TRect*>(&r), 0));
    EXPECT_TRUE(veskSetTargetRoi(nullptr, 0));
}

// --- Callbacks ---------------------------------------------------------------

int gCalls = 0;

// Reaches each of the eight callbacks, the message callback twice. The answers are turned into
// text by tostring, so a nil or false from a function without a callback does not raise an error.
const char* kCallEverything = R"(
vesk.parameters('a = int([1, 10] 5);')
function main()
  vesk.progress(1, 2)
  vesk.message('hello')
  local loaded = vesk.load_image('/tmp/x.png', 'rgb24')
  local exported = vesk.export_image('asTarget', cv.new(2, 2, 3))
  local answered = vesk.dialog('sure?', 1)
  local commanded = vesk.command('selection', 'disableroi')
  local sent = vesk.export_points({{x = 1, y = 2}})
  vesk.message(tostring(loaded) .. tostring(exported) .. tostring(answered) .. tostring(commanded) .. tostring(sent))
end
)";

// Each callback counts itself. Those that must answer return ++gCalls > 0, which counts and says
// true in one expression.
void setAllCallbacks() {
    veskSetCbProgress([](int, int) { ++gCalls; });
    veskSetCbMessage([](const char*) { ++gCalls; });
    veskSetCbRequireParams([](const char*) { ++gCalls; });
    veskSetCbLoadImage([](const char*, const char*) { return ++gCalls > 0; });
    veskSetCbExportImage([](TExportImage*, bool) { return ++gCalls > 0; });
    veskSetCbHostDialog([](const char*, int) { return ++gCalls > 0; });
    veskSetCbCommand([](const char*, const char*) { return ++gCalls > 0; });
    veskSetCbExportRawData([](void*, int) { return ++gCalls > 0; });
}

// The callbacks are first set and then cleared, which tests the clearing itself and not merely an
// engine that had none. The script must also finish without error while nobody listens.
TEST_F(VeskApi, ClearedCallbacksAreNeverCalled) {
    setAllCallbacks();
    veskSetCbProgress(nullptr);
    veskSetCbMessage(nullptr);
    veskSetCbRequireParams(nullptr);
    veskSetCbLoadImage(nullptr);
    veskSetCbExportImage(nullptr);
    veskSetCbHostDialog(nullptr);
    veskSetCbCommand(nullptr);
    veskSetCbExportRawData(nullptr);
    // Reset after the setters and before the load, because the script's vesk.parameters call
    // already happens while loading.
    gCalls = 0;
    EXPECT_EQ(runCode(kCallEverything), 0) << lastError();
    EXPECT_EQ(gCalls, 0);
}

TEST_F(VeskApi, SetCallbacksAreEachCalled) {
    setAllCallbacks();
    gCalls = 0;
    EXPECT_EQ(runCode(kCallEverything), 0) << lastError();
    EXPECT_EQ(gCalls, 9);  // the parameters while loading, then eight calls in the run
}

// Collects what the callbacks are given, so the test can compare it after the run. The numbers for
// progress and dialog start at -1, which tells a callback that was not called from one that
// received 0.
struct Received {
    std::string description, loadPath, loadType, exportName, dialogText, command, arguments;
    int progressDone = -1, progressTotal = -1, dialogType = -1, exportW = 0, exportH = 0, exportChannels = 0;
    bool exportFlip = false;
    std::vector<uint8_t> exportTopRow;
    std::vector<int> points;
};
// Global because the callbacks are plain function pointers and cannot capture anything.
Received gReceived;

// Each callback stores its arguments in gReceived, and some answer back, so data is followed in
// both directions: from the script to the host, and from the host's loaded image and dialog answer
// to the script.
TEST_F(VeskApi, CallbacksReceiveWhatTheScriptSends) {
    gReceived = Received();
    veskSetCbRequireParams([](const char* d) { gReceived.description = d; });
    veskSetCbProgress([](int done, int total) {
        gReceived.progressDone = done;
        gReceived.progressTotal = total;
    });
    veskSetCbLoadImage([](const char* path, const char* type) {
        gReceived.loadPath = path;
        gReceived.loadType = type;
        // The callback hands its image over with veskPushImage before it returns true, and
        // load_image then gives that image to the script. The bitmap is static so that its pixels
        // are still there after the callback has returned.
        static HostBitmap grey(2, 2, 1, 0);
        grey.at(0, 0)[0] = 111;  // top left of the picture
        veskPushImage(u"grayscale", grey.bits(), nullptr, 2, 2, 4);
        return true;
    });
    veskSetCbExportImage([](TExportImage* image, bool flip) {
        gReceived.exportName = image->Name;
        gReceived.exportW = image->Width;
        gReceived.exportH = image->Height;
        gReceived.exportChannels = image->Channels;
        gReceived.exportFlip = flip;
        // Copies the first row while the callback runs. At three channels and a width of 3 these
        // are 9 bytes. They must begin with the pixel set at (0, 0), so an exported picture starts
        // with its top row, unlike the bottom-up bitmaps the host passes in.
        gReceived.exportTopRow.assign(image->Pixels, image->Pixels + 3 * image->Width);
        return true;
    });
    veskSetCbHostDialog([](const char* text, int type) {
        gReceived.dialogText = text;
        gReceived.dialogType = type;
        // Answers false on purpose: the script must report "false", which shows that the answer is
        // passed on and not replaced by a fixed true.
        return false;
    });
    veskSetCbCommand([](const char* c, const char* a) {
        gReceived.command = c;
        gReceived.arguments = a;
        return true;
    });
    veskSetCbExportRawData([](void* data, int kind) {
        const auto* p = static_cast<const TExportPoints*>(data);
        // Points are stored flat as x, y, x, y, so there are twice as many numbers as points. The
        // script writes one point with named fields and one by position, and both must arrive as
        // 3, 4, 5, 6.
        for (int i = 0; i < 2 * p->Count; ++i) gReceived.points.push_back(p->Points[i]);
        return kind == 0;
    });
    veskSetCbMessage(recordMessage);
    HostBitmap target(3, 2, 3, 0);
    target.setBgr(0, 0, 5, 6, 7);
    veskSetTargetImage(target.bits(), nullptr, 3, 2, 4);

    ASSERT_EQ(runCode(R"(
vesk.parameters('radius = int([1, 9] 3);')
function main()
  vesk.progress(3, 8)
  local img = vesk.load_image('/pictures/a b.png', 'grayscale')
  vesk.message(img:get(0, 0))
  vesk.export_image('asTarget', vesk.target(), true)
  vesk.message(tostring(vesk.dialog('Proceed?', 1)))
  vesk.command('selection', 'disableroi')
  vesk.export_points({{x = 3, y = 4}, {5, 6}})
end)"), 0) << lastError();
    EXPECT_EQ(gReceived.description, "radius = int([1, 9] 3);");
    EXPECT_EQ(gReceived.progressDone, 3);
    EXPECT_EQ(gReceived.progressTotal, 8);
    EXPECT_EQ(gReceived.loadPath, "/pictures/a b.png");
    EXPECT_EQ(gReceived.loadType, "grayscale");
    EXPECT_EQ(gReceived.exportName, "asTarget");
    EXPECT_EQ(gReceived.exportW, 3);
    EXPECT_EQ(gReceived.exportH, 2);
    EXPECT_EQ(gReceived.exportChannels, 3);
    EXPECT_TRUE(gReceived.exportFlip);
    EXPECT_EQ(gReceived.exportTopRow, (std::vector<uint8_t>{5, 6, 7, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(gReceived.dialogText, "Proceed?");
    EXPECT_EQ(gReceived.dialogType, 1);
    EXPECT_EQ(gReceived.command, "selection");
    EXPECT_EQ(gReceived.arguments, "disableroi");
    EXPECT_EQ(gReceived.points, (std::vector<int>{3, 4, 5, 6}));
    // The 111 is the pixel pushed by the load callback, read by the script at (0, 0); the false is
    // the dialog's answer.
    EXPECT_EQ(messages(), (std::vector<std::string>{"111", "false"}));
}

// The message callback runs in the middle of a script, and from there a second thread tries to
// start another run. It must be turned away with 5 at once.
TEST_F(VeskApi, ARunFromAnotherThreadIsRefusedWhileOneIsInside) {
    static int rcOther = -1;
    // The static keeps its value if the test is repeated in one process, so it is set back before
    // use.
    rcOther = -1;
    veskSetCbMessage([](const char*) {
        std::thread other([] { rcOther = veskExecuteScript(u""); });
        // The first run waits here for the other thread. If the second call waited for the first
        // run to finish instead of refusing, neither could go on.
        other.join();
    });
    ASSERT_EQ(runCode("function main() vesk.message('x') end"), 0) << lastError();
    EXPECT_EQ(rcOther, 5);
}

// --- Stopping ----------------------------------------------------------------

// Scripts that would never end, each in its own way of holding on.
struct EndlessCase {
    // Used in the test's name once its hyphens have been replaced.
    const char* name;
    // Must do three things: send a message when it is about to hold on, not end by itself
    // afterwards, and return early when the parameter stop is set.
    const char* code;
};

class EndlessScripts : public VeskApi, public testing::WithParamInterface<EndlessCase> {};

// Runs the script, stops it from another thread once it has said "go", and checks that the run
// ends at once, that the script runs again unstopped, and that closing the engine ends too.
bool stopEndsTheRun(const std::string& path) {
    bool ok = true;
    // Writes to the error output and remembers the failure instead of using the test framework's
    // checks, since this runs in a child process that reports back a single true or false. All
    // checks are made even after one has failed.
    auto check = [&](bool condition, const char* what) {
        if (!condition) std::fprintf(stderr, "failed: %s\n", what);
        ok = ok && condition;
    };
    if (loadScript(path) != 0) {
        std::fprintf(stderr, "load failed: %s\n", veskGetLastErrorMessage());
        return false;
    }
    std::atomic<bool> running{false};
    // The callback cannot capture the local flag, so it reaches it through this static pointer.
    // The pointer is valid as long as this function runs, which is one reason the callback is
    // cleared before the second run.
    static std::atomic<bool>* started = nullptr;
    started = &running;
    veskSetCbMessage([](const char*) { started->store(true); });
    // Written by the stopping thread and read here after join, so it needs no lock.
    std::chrono::steady_clock::time_point stopAt;
    std::thread stopper([&] {
        while (!running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The script says "go" just before it starts its endless part, so the stop waits a little
        // longer to find it inside. A stop that came too early would test a simpler situation.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Taken before the call, so the time veskStop itself needs counts towards the limit.
        stopAt = std::chrono::steady_clock::now();
        veskStop();
    });
    const int rc = veskExecuteScript(u"");
    const auto ended = std::chrono::steady_clock::now();
    // Joining comes before the first check: it makes stopAt readable and ends the thread's use of
    // the local flag.
    stopper.join();
    if (rc != 6) std::fprintf(stderr, "the run answered %d: %s\n", rc, veskGetLastErrorMessage());
    check(rc == 6, "the run answers that it was stopped");
    check(std::string(veskGetLastErrorMessage()) == "The script was stopped.", "the message says so");
    // Measured from the request to the return of veskExecuteScript, so it includes closing
    // variables, handlers and finalizers that the stop has to cut short.
    check(std::chrono::duration_cast<std::chrono::milliseconds>(ended - stopAt).count() < 100, "at once");
    veskSetCbMessage(nullptr);
    // The text makes p.stop true, and main returns before its endless part. A stop still in force
    // from the first run would show up here as a code other than 0.
    check(veskExecuteScript(u"stop=bool(true);") == 0, "the script stays loaded and runs again, unstopped");
    // Closed here and not left to the fixture, so that a finalizer which loops during the close is
    // caught by the child's time limit.
    veskClose();
    return ok;
}

// Each run goes in a child process with bounded time: a run that no stop ends fails the test
// instead of holding up every test after it.
TEST_P(EndlessScripts, StopFromAnotherThreadEndsTheRunAtOnce) {
    // The file is written by the parent before the child starts, and the child loads it by its
    // path.
    const std::string path = folder.write("endless.lua", GetParam().code);
    const BoundedResult r = runBounded([&] { return stopEndsTheRun(path); }, 1024, 5);
    EXPECT_TRUE(r.exited) << "the run or the close did not end";
    EXPECT_TRUE(r.passed);
}

// Both pieces are macros because the compiler joins adjacent string literals, which would not work
// with constants. The start leaves main open, so each case that uses it has to add the closing
// "end" itself.
#define ENDLESS_START "function main(p) if p.stop then return end vesk.message('go'); "
#define ENDLESS_LOOP "function() while true do end end"

// Some numbers behind the long C calls: the plain search tries about 1.9 million positions and
// compares 100000 letters at each before the final b fails. In the gsub case none of the 100000
// opening brackets is ever closed, so each start scans to the end of the text. A repetition of the
// empty string has no length however large the count, yet a loop of 1 << 62 rounds would not end.
// The unhooking case tries to remove the debug hook and then loops.
INSTANTIATE_TEST_SUITE_P(
    Engine, EndlessScripts,
    testing::Values(
        EndlessCase{"loop", ENDLESS_START "while true do end end"},
        EndlessCase{"catching", ENDLESS_START "while true do pcall(" ENDLESS_LOOP ") end end"},
        EndlessCase{"unhooking", ENDLESS_START "pcall(debug.sethook) while true do end end"},
        EndlessCase{"coroutine", ENDLESS_START "local c = coroutine.wrap(" ENDLESS_LOOP ") c() end"},
        EndlessCase{"closing", ENDLESS_START "local t <close> = setmetatable({}, {__close = " ENDLESS_LOOP "}) "
                               "while true do end end"},
        EndlessCase{"closing-in-a-coroutine", ENDLESS_START "coroutine.wrap(function() local t <close> = "
                                              "setmetatable({}, {__close = " ENDLESS_LOOP "}) while true do end end)() end"},
        // A coroutine the stop ended keeps its variables to close, also when closed in a later run.
        EndlessCase{"closing-a-stopped-coroutine", "function main(p) if p.stop then coroutine.close(kept) return end "
                                                   "vesk.message('go'); kept = coroutine.create(function() local t "
                                                   "<close> = setmetatable({}, {__close = " ENDLESS_LOOP "}) while "
                                                   "true do end end) coroutine.resume(kept) coroutine.close(kept) end"},
        // Message handlers: of an ordinary error, of the stop itself, caught again and again.
        EndlessCase{"handler", ENDLESS_START "xpcall(error, " ENDLESS_LOOP ") end"},
        EndlessCase{"handling-the-stop", ENDLESS_START "xpcall(" ENDLESS_LOOP ", " ENDLESS_LOOP ") end"},
        EndlessCase{"handling-in-a-loop", ENDLESS_START "while true do xpcall(" ENDLESS_LOOP ", " ENDLESS_LOOP
                                          ") end end"},
        EndlessCase{"nested-handlers", ENDLESS_START "xpcall(error, function() xpcall(error, " ENDLESS_LOOP
                                       ") while true do end end) end"},
        EndlessCase{"handler-in-a-coroutine", ENDLESS_START "coroutine.wrap(function() xpcall(" ENDLESS_LOOP
                                              ", " ENDLESS_LOOP ") end)() end"},
        // Finalizers: of a table, one given its __gc later, of files and matrices, one kept until the close.
        EndlessCase{"finalizer", ENDLESS_START "(function() setmetatable({}, {__gc = " ENDLESS_LOOP "}) end)() "
                                 "collectgarbage() while true do end end"},
        EndlessCase{"late-finalizer", ENDLESS_START "local mt = {__gc = true} (function() setmetatable({}, mt) end)() "
                                      "mt.__gc = " ENDLESS_LOOP " collectgarbage() while true do end end"},
        EndlessCase{"file-finalizer", ENDLESS_START "pcall(function() getmetatable(io.stdout).__gc = " ENDLESS_LOOP
                                      " end); (function() io.tmpfile() end)() collectgarbage() while true do end end"},
        EndlessCase{"matrix-finalizer", ENDLESS_START "pcall(function() getmetatable(cv.new(2, 2)).__gc = "
                                        ENDLESS_LOOP " end) pcall(function() debug.getmetatable(cv.new(2, 2)).__gc = "
                                        ENDLESS_LOOP " end) pcall(function() debug.getregistry()['vesk.Mat'].__gc = "
                                        ENDLESS_LOOP " end) pcall(debug.setmetatable, cv.new(2, 2), {__gc = "
                                        ENDLESS_LOOP "}) collectgarbage() while true do end end"},
        EndlessCase{"kept-finalizer", "keep = setmetatable({}, {__gc = " ENDLESS_LOOP "}) " ENDLESS_START
                                      "while true do end end"},
        // A finalizer whose table is still alive at the stop: the collection after the run runs
        // it, and the stop must still be in force there.
        EndlessCase{"finalizer-alive-at-the-stop", ENDLESS_START "local keep = setmetatable({}, {__gc = "
                                                   ENDLESS_LOOP "}) while true do end end"},
        // Finalizers that loop, made without end, and a handler that collects and loops.
        EndlessCase{"finalizers-without-end", ENDLESS_START "xpcall(function() for i = 1, 1e9 do setmetatable({}, "
                                              "{__gc = " ENDLESS_LOOP "}) end end, function(e) collectgarbage() "
                                              "while true do end end) end"},
        // C calls that would work for hours without an instruction: patterns that backtrack,
        // in each pattern function, and a plain search for a long text that almost matches.
        EndlessCase{"backtracking-find", ENDLESS_START "local s = string.rep('a', 100000) "
                                         "s:find(string.rep('a-', 30) .. 'b') end"},
        EndlessCase{"backtracking-match", ENDLESS_START "string.rep('a', 100000):match(string.rep('a*', 30) .. 'b') end"},
        EndlessCase{"backtracking-gmatch", ENDLESS_START "for _ in string.rep('a', 100000):gmatch(string.rep('a?', 25) "
                                           ".. string.rep('a', 25) .. 'b') do end end"},
        EndlessCase{"backtracking-gsub", ENDLESS_START "string.rep('(', 100000):gsub('%b()', '') end"},
        EndlessCase{"plain-search", "function main(p) if p.stop then return end local s, n = string.rep('a', 2e6), "
                                    "string.rep('a', 1e5) .. 'b' vesk.message('go') s:find(n, 1, true) end"},
        EndlessCase{"empty-repetition", ENDLESS_START "string.rep('', 1 << 62) while true do end end"},
        // Table functions over ranges of 2^62 elements, given or answered by a __len.
        EndlessCase{"moving-elements", ENDLESS_START "table.move({}, 1, 1 << 62, 2) while true do end end"},
        EndlessCase{"inserting-elements", ENDLESS_START "table.insert(setmetatable({}, {__len = function() return "
                                          "1 << 62 end}), 1, 0) while true do end end"},
        EndlessCase{"removing-elements", ENDLESS_START "table.remove(setmetatable({}, {__len = function() return "
                                         "1 << 62 end}), 1) while true do end end"}),
    [](const testing::TestParamInfo<EndlessCase>& info) {
        // Test names may hold letters, digits and underscores, so "plain-search" becomes
        // "plain_search".
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

// What the stop's guards stand in for still works as Lua has it: handlers with their
// arguments and yields across xpcall, coroutine.wrap and coroutine.close with the variables
// they close, finalizers also when the __gc comes later, each once.
TEST_F(VeskApi, HandlersAndFinalizersWorkAsInLua) {
    // The endless cases show that the stop gets through; this one shows that ordinary scripts
    // notice nothing of it. The script gathers its results in a log and sends it as one message,
    // so that finalizers, which run at collection time, need not call back into the host.
    veskSetCbMessage(recordMessage);
    // Some entries traced: the first co() runs up to the yield and gives 5, and co(6) resumes with
    // 6 and returns 7, so "5,7" shows a yield crossing xpcall. gen(1) yields 1 + 1 and gen(5)
    // returns 5 * 2, giving "2,10". The error in the wrapped coroutine closes its variable first,
    // and coroutine.close then closes the suspended one, hence "wrap,close". Calling xpcall
    // without a handler must be an error, which gives the plain "true".
    ASSERT_EQ(runCode(R"(
function main()
    local log = {}
    local ok, m = xpcall(function(a, b) error(a .. b, 0) end, function(m) return 'handled ' .. m end, 'x', 'y')
    log[#log + 1] = tostring(ok) .. ' ' .. m
    local all = {xpcall(function(...) return ... end, print, 1, 2)}
    log[#log + 1] = tostring(all[1]) .. ',' .. all[2] .. ',' .. all[3] .. ',' .. #all
    local co = coroutine.wrap(function()
        local _, v = xpcall(function() return coroutine.yield(5) + 1 end, print)
        return v
    end)
    log[#log + 1] = co() .. ',' .. co(6)
    log[#log + 1] = tostring(select(2, pcall(xpcall, print)) ~= nil)
    local t = {}
    log[#log + 1] = tostring(setmetatable(t, {}) == t)
    local closed = {}
    local closing = function(name) return setmetatable({}, {__close = function() closed[#closed + 1] = name end}) end
    local gen = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)
    log[#log + 1] = gen(1) .. ',' .. gen(5)
    local _, e = pcall(coroutine.wrap(function() local c <close> = closing('wrap') error('boom', 0) end))
    local co = coroutine.create(function() local c <close> = closing('close') coroutine.yield() end)
    coroutine.resume(co)
    log[#log + 1] = e .. ' ' .. tostring(coroutine.close(co)) .. ' ' .. table.concat(closed, ',') .. ' ' ..
                    coroutine.status(co)
    ;(function() setmetatable({}, {__gc = function() log[#log + 1] = 'finalized' end}) end)()
    local mt = {__gc = true}
    ;(function() setmetatable({name = 'late'}, mt) end)()
    mt.__gc = function(o) log[#log + 1] = o.name end
    local kept
    ;(function() setmetatable({name = 'again'}, {__gc = function(o) kept = o log[#log + 1] = o.name end}) end)()
    collectgarbage()
    collectgarbage()
    log[#log + 1] = kept.name
    kept = nil
    collectgarbage()
    local protected = pcall(setmetatable, setmetatable({}, {__metatable = 1}), {})
    log[#log + 1] = tostring(protected) .. ' ' .. tostring(getmetatable(cv.new(1, 1)))
    vesk.message(table.concat(log, ';'))
end)"), 0) << lastError();
    ASSERT_EQ(messages().size(), 1u);
    std::vector<std::string> log;
    std::stringstream entries(messages()[0]);
    // The semicolon joins the log entries, so no entry may contain one.
    for (std::string entry; std::getline(entries, entry, ';');) log.push_back(entry);
    // The count is also the proof that each finalizer ran once: a second call for any object would
    // add an entry. It has to be an assertion, as the lines below read up to index 11.
    ASSERT_EQ(log.size(), 12u) << messages()[0];
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 7),
              (std::vector<std::string>{"false handled xy", "true,1,2,3", "5,7", "true", "true", "2,10",
                                        "boom true wrap,close dead"}));
    // The finalizers in any order, each once: the table one brought back is not finalized again.
    EXPECT_EQ(std::set<std::string>(log.begin() + 7, log.begin() + 10), (std::set<std::string>{"finalized", "late", "again"}));
    // The finalizer stored its object in kept, and the script can still read the name after the
    // collection. Letting go of it and collecting again must add nothing to the log.
    EXPECT_EQ(log[10], "again");
    // A table with a __metatable field refuses a new metatable, so the protected call answers
    // false. For a matrix, getmetatable gives the name "vesk.Mat" instead of the table, so scripts
    // do not get hold of its metatable this way.
    EXPECT_EQ(log[11], "false vesk.Mat");
}

// The engine calls the idle callback by itself while a script runs, on a loop that calls nothing.
// The host can stop the run from there without a second thread.
TEST_F(VeskApi, TheIdleCallbackComesDuringARunAndMayStopIt) {
    static int idles = 0;
    idles = 0;
    veskSetCbIdle([] {
        if (++idles == 3) veskStop();
    });
    EXPECT_EQ(runCode("function main() while true do end end"), 6);
    // Exactly three: the third call asks for the stop, and no further one may follow before the
    // run returns.
    EXPECT_EQ(idles, 3);
    // A load whose top level never ends is stopped the same way, and loads nothing.
    idles = 0;
    const std::string path = folder.write("endless.lua", "while true do end");
    // The stop ends a load with the same 6 and the same message as a run. Nothing is loaded
    // afterwards, so the execute call answers 1, and the script loaded before does not come back.
    EXPECT_EQ(loadScript(path), 6);
    EXPECT_EQ(lastError(), "The script was stopped.");
    EXPECT_EQ(veskExecuteScript(u""), 1);
    veskSetCbIdle(nullptr);
    // A stop asked for between runs does not reach the next one.
    veskStop();
    EXPECT_EQ(runCode("function main() local n = 0 for i = 1, 100000 do n = n + i end end"), 0) << lastError();
}

// The callback runs on the engine's own thread in the middle of a run, so a nested start must be
// refused just as one from another thread is, with the same 5.
TEST_F(VeskApi, TheIdleCallbackCannotStartAnotherRun) {
    static int nested = -1;
    veskSetCbIdle([] {
        // The start value -1 marks that no attempt was made yet, so the nested run is tried in the
        // first idle call and its answer is not overwritten later.
        if (nested == -1) nested = veskExecuteScript(u"");
        // Ends the endless outer run. The 6 it then returns shows that the refused nested call did
        // not disturb the stop.
        veskStop();
    });
    EXPECT_EQ(runCode("function main() while true do end end"), 6);
    EXPECT_EQ(nested, 5);
    veskSetCbIdle(nullptr);
}

}  // namespace
